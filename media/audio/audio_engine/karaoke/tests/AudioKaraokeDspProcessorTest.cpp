// The karaoke voice chain: pass-through when idle, volume and clipping with
// their counts, the chain against its units run directly, the shared reverb
// slot, dynamic-range control and treble/bass, the voice stage, the
// equaliser-reverb mode with its delay and drain, and the locked module.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "media/audio/audio_engine/base/AudioFrame.h"
#include "media/audio/audio_engine/base/testing/EngineLogCapture.h"
#include "media/audio/audio_engine/core/fast_conv/EqReverb.h"
#include "media/audio/audio_engine/karaoke/AudioKaraokeEffectModule.h"

namespace {

auto& engineLog() { return audiotest::EngineLogCapture::instance(); }

std::vector<int16_t> noise(size_t n, int amplitude, unsigned seed = 1) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> u(-amplitude, amplitude);
    std::vector<int16_t> v(n);
    for (auto& s : v) s = static_cast<int16_t>(u(rng));
    return v;
}

std::vector<int16_t> tone(int rate, int channels, int block, double amplitude, double freq = 440) {
    const int spc = rate / 100;
    std::vector<int16_t> v(static_cast<size_t>(spc * channels));
    for (int i = 0; i < spc; ++i)
        for (int c = 0; c < channels; ++c)
            v[size_t(i * channels + c)] =
                static_cast<int16_t>(amplitude * std::sin(2 * M_PI * freq * (block * spc + i) / rate));
    return v;
}

char* bytes(std::vector<int16_t>& v) { return reinterpret_cast<char*>(v.data()); }

// A mono block of 441 samples through p at volume 50: each sample comes out
// as half its wide (x256) value, rounded, narrowed again.
void ExpectHalvedByTheVolume(CAudioKaraokeDspProcessor& p, std::vector<int16_t> block) {
    p.SetVolume(50);
    const auto in = block;
    ASSERT_EQ(p.Process(bytes(block), 441, 44100, 1, 16), 441);
    for (size_t i = 0; i < in.size(); ++i) {
        const long wide = std::lround(0.5 * in[i] * 256.0);
        ASSERT_EQ(block[i], static_cast<int16_t>(wide / 256)) << i;
    }
}

TEST(AudioKaraokeDspProcessor, IdleChainPassesTheBlockUnchanged) {
    CAudioKaraokeDspProcessor p;
    EXPECT_FALSE(p.IsNeedProcess());
    auto block = noise(882, 32767);
    const auto in = block;
    EXPECT_EQ(p.Process(bytes(block), 441, 44100, 2, 16), 441);
    EXPECT_EQ(block, in);
    EXPECT_EQ(p.OverflowCount() + p.UnderflowCount(), 0u);
}

TEST(AudioKaraokeDspProcessor, VolumeScalesTheWideSamplesAndRounds) {
    CAudioKaraokeDspProcessor p;
    ExpectHalvedByTheVolume(p, noise(441, 32767, 5));
}

// In equaliser-reverb mode with neither the unit's equaliser nor its reverb
// on, the unit has nothing to give back: the chain goes on without it, and
// the volume still applies.
TEST(AudioKaraokeDspProcessor, AnIdleEqReverbUnitLeavesTheRestOfTheChainActing) {
    CAudioKaraokeDspProcessor p;
    p.EnableEqReverb(true);
    ExpectHalvedByTheVolume(p, noise(441, 20000, 7));
}

// Doubling full-scale samples clips them; the counts reach the log after
// 2000 blocks and start again.
TEST(AudioKaraokeDspProcessor, ClippingIsCountedAndReportedEvery2000Blocks) {
    engineLog().clear();
    CAudioKaraokeDspProcessor p;
    p.SetVolume(200);
    std::vector<int16_t> block(160);
    for (int b = 0; b < 1999; ++b) {
        for (size_t i = 0; i < block.size(); ++i) block[i] = i % 2 ? -30000 : 30000;
        p.Process(bytes(block), 160, 16000, 1, 16);
        ASSERT_EQ(block[0], 32767);
        ASSERT_EQ(block[1], -32768);
    }
    EXPECT_EQ(p.OverflowCount(), 1999u * 80);
    EXPECT_EQ(p.UnderflowCount(), 1999u * 80);
    for (size_t i = 0; i < block.size(); ++i) block[i] = i % 2 ? -30000 : 30000;
    p.Process(bytes(block), 160, 16000, 1, 16);
    const std::string line = "CAudioKaraokeDspProcessor(" + std::to_string(LogTag(&p)) +
                             "): dsp log overflow=160000, underflow=160000, logNum=2000.";
    EXPECT_EQ(engineLog().count(line), 1);
    EXPECT_EQ(p.OverflowCount(), 0u);
}

// Equaliser (with its preamp), compressor off, extended reverb with the
// preset stored before it existed: the chain equals the units run directly
// on the 2^23-scaled block, truncated back to 16 bits.
TEST(AudioKaraokeDspProcessor, ChainEqualsItsUnitsRunDirectly) {
    constexpr int kRate = 44100, kSpc = 441;
    const float gains[11] = {-2, 6, 3, 0, -3, -6, 0, 4, 2, 0, -2};
    CAudioKaraokeDspProcessor p;
    EXPECT_FALSE(p.SetReverbPreset(3)) << "no reverb yet";
    p.SetReverbExEnable(true);
    p.SetEqualizerEnable(true);
    p.SetEqGains(gains, true);
    EXPECT_TRUE(p.IsNeedProcess());

    IEqualizer* eq = CreateEqualizerEx(kEqualizerExBand);
    IReverb* reverb = CreateEReverbEx();
    eq->SetEnabled(true);
    eq->SetGain(-1, gains[0]);
    for (int b = 0; b < 10; ++b) eq->SetGain(b, gains[b + 1]);
    reverb->SetPreset(3);
    reverb->SetEnabled(true);
    for (int b = 0; b < 40; ++b) {
        auto block = tone(kRate, 1, b, 12000, 700);
        std::vector<int> wide(block.begin(), block.end());
        for (int& v : wide) v *= 256;
        eq->Process(wide.data(), kSpc, kRate, 1, 16, 23);
        reverb->Process(wide.data(), kSpc, kRate, 1, 16, 23);
        ASSERT_EQ(p.Process(bytes(block), kSpc, kRate, 1, 16), kSpc);
        for (int i = 0; i < kSpc; ++i) {
            const int w = wide[size_t(i)];
            const int expected = w >= (1 << 23) ? 32767 : w < -(1 << 23) ? -32768 : w / 256;
            ASSERT_EQ(block[size_t(i)], expected) << "block " << b << " sample " << i;
        }
    }
    DestroyDsp(eq);
    DestroyDsp(reverb);
}

TEST(AudioKaraokeDspProcessor, ReverbSlotAndLimiterLookahead) {
    engineLog().clear();
    CAudioKaraokeDspProcessor p;
    p.EnableReverbFv3(true);
    p.SetReverbEnable(true);
    EXPECT_TRUE(p.IsReverbEnabled());
    EXPECT_EQ(engineLog().count("CAudioKaraokeDspProcessor::SetReverbEnable: enable = 1"), 1);
    p.SetReverbExEnable(false);
    EXPECT_FALSE(p.IsReverbEnabled()) << "switching any kind off removes the freeverb reverb";

    LimiterParameter lp;
    lp.fLookahead = 5;
    p.SetLimiterParameter(lp);
    EXPECT_EQ(engineLog().count("fLookahead="), 0) << "no limiter: nothing is passed";
    p.EnableLimiter(true);
    p.SetLimiterParameter(lp);
    EXPECT_EQ(engineLog().count("fLookahead=0.200000,"), 1);
}

TEST(AudioKaraokeDspProcessor, DrcMutesAVeryQuietVoice) {
    CAudioKaraokeDspProcessor p;
    p.EnableDrc(true);
    EXPECT_TRUE(p.IsNeedProcess());
    std::vector<int16_t> block;
    for (int b = 0; b < 50; ++b) {
        block = tone(44100, 1, b, 3);  // about -80 dBFS
        p.Process(bytes(block), 441, 44100, 1, 16);
    }
    for (int16_t v : block) EXPECT_EQ(v, 0);
    // A loud voice passes the compander nearly as it is.
    CAudioKaraokeDspProcessor loud;
    loud.EnableDrc(true);
    double in = 0, out = 0;
    for (int b = 0; b < 50; ++b) {
        block = tone(44100, 1, b, 16000);
        for (int16_t v : block) in += double(v) * v;
        loud.Process(bytes(block), 441, 44100, 1, 16);
        for (int16_t v : block) out += double(v) * v;
    }
    EXPECT_NEAR(10 * std::log10(out / in), 0.0, 1.5);
}

// The compressor measures its levels on the 16-bit scale whatever block it
// gets: in the chain a voice well below its threshold (-3 dBFS) leaves it at
// its level, while one above it is brought down. Fed the chain's wide
// samples as they stand it would take every voice for one 48 dB too hot.
TEST(AudioKaraokeDspProcessor, TheCompressorActsOnTheVoicesOwnLevel) {
    struct Row {
        double amplitude;
        double lowDb, highDb;
    } rows[] = {{1000, -0.5, 0.5}, {4000, -0.5, 0.5}, {32000, -20, -1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.amplitude);
        CAudioKaraokeDspProcessor p;
        p.SetCompressorEnable(true);
        ASSERT_TRUE(p.IsCompressorEnabled());
        double in = 0, out = 0;
        for (int b = 0; b < 100; ++b) {
            auto block = tone(44100, 1, b, r.amplitude);
            if (b >= 50)
                for (int16_t v : block) in += double(v) * v;
            p.Process(bytes(block), 441, 44100, 1, 16);
            if (b >= 50)
                for (int16_t v : block) out += double(v) * v;
        }
        const double db = 10 * std::log10(out / in);
        EXPECT_GT(db, r.lowDb);
        EXPECT_LT(db, r.highDb);
    }
}

TEST(AudioKaraokeDspProcessor, TrebleBassAtAnUnsupportedRateIsLoggedAndStillRuns) {
    engineLog().clear();
    CAudioKaraokeDspProcessor p;
    p.EnableEtb(true);
    p.SetTrebleBassVal(30);
    for (int b = 0; b < 3; ++b) {
        auto block = tone(48000, 1, b, 8000);
        EXPECT_EQ(p.Process(bytes(block), 480, 48000, 1, 16), 480);
    }
    EXPECT_EQ(engineLog().count("): error, etb is only supported 44100 and 32000, now is 48000."), 3);
    // At 44.1 kHz a positive value lifts a low tone after the gains settle.
    CAudioKaraokeDspProcessor lifted;
    lifted.EnableEtb(true);
    lifted.SetTrebleBassVal(50);
    double in = 0, out = 0;
    for (int b = 0; b < 300; ++b) {
        auto block = tone(44100, 1, b, 2000, 100);
        if (b >= 200)
            for (int16_t v : block) in += double(v) * v;
        lifted.Process(bytes(block), 441, 44100, 1, 16);
        if (b >= 200)
            for (int16_t v : block) out += double(v) * v;
    }
    EXPECT_GT(10 * std::log10(out / in), 1.0);
}

TEST(AudioKaraokeDspProcessor, VoiceChangerMakesAStereoBlockMonoOnBothChannels) {
    CAudioKaraokeDspProcessor p;
    p.SetVeoMode(static_cast<VoiceEffectOption>(5));
    ASSERT_TRUE(p.HasVoiceChanger());
    for (int b = 0; b < 20; ++b) {
        auto block = tone(44100, 2, b, 8000);
        for (size_t i = 1; i < block.size(); i += 2) block[i] = 0;
        EXPECT_EQ(p.ProcessVct(bytes(block), 441, 44100, 2, 16), 441);
        for (size_t i = 0; i < block.size(); i += 2) ASSERT_EQ(block[i], block[i + 1]);
    }
    p.SetVeoMode(static_cast<VoiceEffectOption>(0));
    EXPECT_FALSE(p.HasVoiceChanger());
}

// In equaliser-reverb mode the first block comes out after the unit's delay
// and the drain gives back exactly as many blocks as were held; outside the
// mode Flush writes nothing.
TEST(AudioKaraokeDspProcessor, EqReverbModeDelaysAndDrains) {
    CAudioKaraokeDspProcessor p;
    std::vector<int16_t> block(441, 99);
    EXPECT_EQ(p.Flush(bytes(block), 441, 44100, 1, 16), 0);
    EXPECT_EQ(block, std::vector<int16_t>(441, 99));

    p.EnableEqReverb(true);
    EXPECT_EQ(p.Process(bytes(block), 441, 44100, 1, 16), 441) << "nothing switched on in the unit: passed by";
    EXPECT_EQ(block, std::vector<int16_t>(441, 99));
    p.SetEqualizerEnable(true);
    EXPECT_TRUE(p.IsEqaulizerEnabled());
    const float flat[10] = {};
    p.SetEqGains(flat, false);
    const int zeros = EqReverb::Latency(441) / 441;
    std::vector<int16_t> out;
    int held = 0;
    for (int b = 0; b < 300; ++b) {
        auto t = tone(44100, 1, b, 8000);
        const auto in = t;
        const int r = p.Process(bytes(t), 441, 44100, 1, 16);
        if (r == 0) {
            ++held;
            EXPECT_EQ(t, in) << "a held block is left exactly as it came";
        } else {
            ASSERT_EQ(r, 441);
            out.insert(out.end(), t.begin(), t.end());
        }
    }
    EXPECT_EQ(held, zeros);
    while (p.Flush(bytes(block), 441, 44100, 1, 16) == 441) out.insert(out.end(), block.begin(), block.end());
    ASSERT_EQ(out.size(), 300u * 441);
    // A flat equaliser: the output is the input, delayed and within a step.
    for (int b = 0; b < 300; ++b) {
        const auto t = tone(44100, 1, b, 8000);
        for (int i = 0; i < 441; ++i) ASSERT_NEAR(out[size_t(b * 441 + i)], t[size_t(i)], 2) << b << ":" << i;
    }
}

TEST(AudioKaraokeEffectModule, ForwardsUnderItsLockAndIgnoresTheOldVoiceCalls) {
    AudioKaraokeEffectModule m;
    m.EnableVoiceChangerEx(true);
    m.SetSemitoneEx(5);
    EXPECT_FALSE(m.IsNeedProcess());
    auto block = noise(441, 20000, 9);
    const auto in = block;
    EXPECT_EQ(m.Process(bytes(block), 441, 44100, 1), 441);
    EXPECT_EQ(block, in);
    m.EnableLimiter(true);
    m.EnableReverbEx(true);
    EXPECT_TRUE(m.IsNeedProcess());
    EXPECT_TRUE(m.WithProcessor([](CAudioKaraokeDspProcessor& p) { return p.IsLimiterEnabled(); }));
    m.SetVolume(0);
    zqwebrtc::AudioFrame f;
    f.UpdateFrame(block.data(), 441, 44100, 1);
    m.Process(f);
    for (int i = 0; i < 441; ++i) EXPECT_EQ(f.data_[i], 0);
    EXPECT_EQ(m.Flush(bytes(block), 441, 44100, 1), 0);
}

}  // namespace
