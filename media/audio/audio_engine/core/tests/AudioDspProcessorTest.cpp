// Voice effect processor over the effects library: stages created when
// enabled, the shared reverb slot, the 32-bit chain clipped to 16 bits, the
// switches it only keeps, and the equaliser gains read by count.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "media/audio/audio_engine/base/testing/EngineLogCapture.h"
#include "media/audio/audio_engine/core/AudioCapture.h"
#include "media/audio/audio_engine/core/AudioCore.h"
#include "media/audio/audio_engine/core/effects/AudioDspProcessor.h"
#include "media/audio/audio_engine/core/AudioEngine.h"
#include "media/audio/audio_engine/core/effects/AudioEffectModule.h"

namespace {

auto& engineLog() { return audiotest::EngineLogCapture::instance(); }

std::vector<int16_t> sine(double amplitude, int frames = 480) {
    std::vector<int16_t> s(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        s[static_cast<size_t>(i)] = static_cast<int16_t>(amplitude * std::sin(2 * M_PI * 1000 * i / 48000.0));
    return s;
}

TEST(AudioDspProcessorTest, WithoutActiveStagesBlocksPassAndSwitchesAreOnlyKept) {
    CAudioDspProcessor p;
    EXPECT_FALSE(p.IsNeedProcess());
    auto s = sine(30000), orig = s;
    p.Process(reinterpret_cast<char*>(s.data()), 480, 48000, 1, 16);
    EXPECT_EQ(s, orig);
    p.EnableDrc(true);
    p.EnableEtb(true);
    p.SetTrebleBassVal(20);
    EXPECT_TRUE(p.IsNeedProcess());
    EXPECT_TRUE(p.IsDrcEnabled());
    EXPECT_TRUE(p.IsEtbEnabled());
    p.Process(reinterpret_cast<char*>(s.data()), 480, 48000, 1, 16);
    EXPECT_EQ(s, orig);  // kept, not applied here
}

TEST(AudioDspProcessorTest, TheChainIsClippedNotWrapped) {
    CAudioDspProcessor p;
    engineLog().clear();
    p.SetEqualizerEnable(true);
    p.SetEqualizerEnable(true);
    EXPECT_EQ(engineLog().count("SetEqualizerEnable: enable = 1"), 1);
    ASSERT_TRUE(p.IsEqaulizerEnabled());
    EXPECT_TRUE(p.IsNeedProcess());
    std::vector<float> gains(11, 12.0f);  // overall and every band +12 dB
    p.SetEqGains(gains.data(), true);
    std::vector<int16_t> last;
    for (int b = 0; b < 20; ++b) {
        auto s = sine(20000);
        p.Process(reinterpret_cast<char*>(s.data()), 480, 48000, 1, 16);
        last = s;
    }
    int atCeiling = 0, wrapped = 0;
    const auto in = sine(20000);
    for (size_t i = 0; i < last.size(); ++i) {
        atCeiling += last[i] == 32767 || last[i] == -32768;
        // A wrapped value would jump to the other sign at the tone's peaks.
        wrapped += (in[i] > 19000 && last[i] < 0) || (in[i] < -19000 && last[i] > 0);
    }
    EXPECT_GT(atCeiling, 20);
    EXPECT_EQ(wrapped, 0);
    p.SetEqualizerEnable(false);
    EXPECT_FALSE(p.IsEqaulizerEnabled());
    EXPECT_FALSE(p.IsNeedProcess());
}

TEST(AudioDspProcessorTest, EqualiserGainsAreReadByCount) {
    CAudioDspProcessor p;
    p.SetEqualizerEnable(true);
    std::vector<float> ten(10, 1.5f);
    engineLog().clear();
    p.SetEqGains(ten.data(), false);  // exactly ten values, nothing read past them
    ASSERT_EQ(engineLog().count("SetEqGain: "), 1);
    const auto lines = engineLog().lines();
    for (const auto& l : lines) {
        if (l.find("SetEqGain: ") != std::string::npos) {
            EXPECT_EQ(std::count(l.begin(), l.end(), ','), 10) << l;
        }
    }
}

TEST(AudioDspProcessorTest, TheReverbKindsShareOneSlot) {
    CAudioDspProcessor p;
    EXPECT_FALSE(p.SetReverbPreset(3));
    EXPECT_FALSE(p.SetReverbParam({}));
    EXPECT_FALSE(p.SetReverbExParam({}));
    p.EnableReverbFv3(true);
    if (!p.IsReverbEnabled()) GTEST_SKIP() << "the effects library has no freeverb-based reverb yet";
    const int kind = p.ReverbKind();
    p.SetReverbEnable(true);  // another kind: the slot is taken
    EXPECT_EQ(p.ReverbKind(), kind);
    EXPECT_TRUE(p.SetReverbPreset(3));
    p.SetReverbEnable(false);  // disabling through any kind empties the slot
    EXPECT_FALSE(p.IsReverbEnabled());
    EXPECT_EQ(p.ReverbKind(), 0);
}

// Left channel a tone, right channel silent: after the voice stage both
// channels carry the same (mono) content.
std::vector<int16_t> leftTone(int rate, int block) {
    std::vector<int16_t> s(static_cast<size_t>(2 * rate / 100));
    for (int i = 0; i < rate / 100; ++i)
        s[static_cast<size_t>(2 * i)] =
            static_cast<int16_t>(8000 * std::sin(2 * M_PI * 300 * (block * rate / 100 + i) / double(rate)));
    return s;
}

bool channelsEqual(const std::vector<int16_t>& s) {
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        if (s[i] != s[i + 1]) return false;
    return true;
}

double energy(const std::vector<int16_t>& s) {
    double e = 0;
    for (int16_t v : s) e += double(v) * v;
    return e;
}

TEST(AudioDspProcessorTest, VoiceChangerRunsOnA16kMonoCopyOfAStereoBlock) {
    engineLog().clear();
    CAudioDspProcessor p;
    p.SetVeoMode(static_cast<VoiceEffectOption>(3));
    EXPECT_EQ(engineLog().count("CAudioDspProcessor::SetVeoMode val: 3"), 1);
    ASSERT_TRUE(p.HasVoiceChanger());
    EXPECT_FALSE(p.IsNeedProcess()) << "the voice stage does not count";
    double out = 0;
    for (int b = 0; b < 50; ++b) {
        auto s = leftTone(48000, b);
        const auto in = s;
        p.ProcessVct(reinterpret_cast<char*>(s.data()), 480, 48000, 2, 16);
        ASSERT_TRUE(channelsEqual(s)) << "block " << b;
        if (b >= 10) out += energy(s);
        if (b == 49) {
            EXPECT_NE(s, in);
        }
    }
    EXPECT_GT(out, 0.0);
    EXPECT_EQ(engineLog().count("rate converter failed"), 0);

    p.SetVeoMode(static_cast<VoiceEffectOption>(0));
    EXPECT_FALSE(p.HasVoiceChanger());
    auto s = leftTone(48000, 0);
    const auto in = s;
    p.ProcessVct(reinterpret_cast<char*>(s.data()), 480, 48000, 2, 16);
    EXPECT_EQ(s, in) << "no voice stage: the block is left alone";
}

TEST(AudioDspProcessorTest, BeautifierSwitchesOnceAndRunsOnAMonoCopy) {
    engineLog().clear();
    CAudioDspProcessor p;
    p.SetVoiceBeauify(static_cast<VoiceBeautifyOption>(1), 0.5f, 0.5f);
    EXPECT_EQ(engineLog().count("CAudioDspProcessor::SetVoiceBeauify success"), 0) << "no beautifier yet";
    p.SetVoiceBeauifyEnable(false);
    EXPECT_EQ(engineLog().count("SetVoiceBeauifyEnable"), 0) << "already off";
    p.SetVoiceBeauifyEnable(true);
    p.SetVoiceBeauifyEnable(true);
    EXPECT_EQ(engineLog().count("CAudioDspProcessor::SetVoiceBeauifyEnable: enable = 1"), 1);
    EXPECT_TRUE(p.IsVoiceBeauifyEnabled());
    p.SetVoiceBeauify(static_cast<VoiceBeautifyOption>(1), 0.5f, 0.5f);
    EXPECT_EQ(engineLog().count("CAudioDspProcessor::SetVoiceBeauify success"), 1);
    for (int b = 0; b < 30; ++b) {
        auto s = leftTone(44100, b);
        p.ProcessVct(reinterpret_cast<char*>(s.data()), 441, 44100, 2, 16);
        ASSERT_TRUE(channelsEqual(s)) << "block " << b;
    }
    EXPECT_EQ(engineLog().count("rate converter failed"), 0);
    // At 22050 Hz 10 ms is no whole number of samples: the converters refuse
    // the block, the refusal is logged, and the block stays as it was.
    auto odd = leftTone(22050, 0);
    const auto oddIn = odd;
    p.ProcessVct(reinterpret_cast<char*>(odd.data()), 220, 22050, 2, 16);
    EXPECT_EQ(engineLog().count("CAudioDspProcessor(" + std::to_string(LogTag(&p)) +
                                "): rate converter failed in DownSample."),
              1);
    EXPECT_EQ(odd, oddIn);
    p.SetVoiceBeauifyEnable(false);
    EXPECT_FALSE(p.IsVoiceBeauifyEnabled());
    EXPECT_EQ(engineLog().count("CAudioDspProcessor::SetVoiceBeauifyEnable: enable = 0"), 1);
}

struct LastBlock : IAudioCaptureNotify {
    std::vector<int16_t> last;
    void OnCaptureAudioData(const void* d, uint32_t b, uint8_t, VADResultKind, uint32_t) override {
        auto* p = static_cast<const int16_t*>(d);
        last.assign(p, p + b / 2);
    }
};

// The engine's voice-effect settings reach the effect module the capture
// path runs: a 12 dB cut through the equaliser's preamp shows in what the
// capture consumers receive, and switching the equaliser off restores it.
TEST(AudioDspProcessorTest, TheEnginesSettingsReachTheCapturedFrames) {
    CAudioCore::AddRef();
    CAudioCore* core = CAudioCore::Instance();
    core->EnableAudioProcessingModule(false);
    core->SetAudioProfile(kAudioEngineFeatureCommon);
    IAudioEngine* engine = CreateAudioEngine(nullptr, 0, nullptr, nullptr);
    LastBlock sink;
    std::unique_ptr<CAudioCapture> consumer(core->CreateAudioCapture());
    consumer->Open(48000, 1, 16);
    consumer->Start(&sink);
    auto levelOf = [&] {
        double e = 0;
        for (int b = 0; b < 20; ++b) {
            auto mic = sine(8000);
            uint32_t level = 0;
            core->RecordedDataIsAvailable(mic.data(), 480, 2, 1, 48000, 0, 0, 0, false, level);
            if (b >= 10)
                for (int16_t v : sink.last) e += double(v) * v;
        }
        return e;
    };
    const double plain = levelOf();
    float gains[11] = {-12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    engine->EnableEqualizer(true);
    engine->SetEqGains(gains, true);
    EXPECT_TRUE(core->GetEffectModule()->IsNeedProcess());
    const double cut = levelOf();
    EXPECT_LT(10 * std::log10(cut / plain), -6.0);
    engine->EnableEqualizer(false);
    EXPECT_NEAR(10 * std::log10(levelOf() / plain), 0.0, 0.01);
    // Records pass field by field: the compressor's six values in order.
    engineLog().clear();
    engine->EnableCompressor(true);
    ZQCprParam cpr{.threshold = -20, .makeupGain = 1, .ratio = 3, .knee = 0, .release = 100, .attack = 10};
    engine->SetCompressorParam(cpr);
    EXPECT_EQ(engineLog().count(", -20, 1, 3, 0, 100, 10"), 1);
    engine->EnableCompressor(false);
    consumer->Stop();
    consumer.reset();
    engine->Destroy();
    core->EnableAudioProcessingModule(true);
    CAudioCore::Release();
}

}  // namespace
