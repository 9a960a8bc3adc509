// The whole engine on the virtual device: a 1 kHz sine captured at 48 kHz
// stereo goes through the capture chain, the capture manager and the packer
// thread into Opus frames, across an in-memory loop into stream players,
// and from the render manager's mix back to the device.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "media/audio/audio_engine/base/testing/EngineLogCapture.h"
#include "media/audio/audio_engine/core/AudioChannel.h"
#include "media/audio/audio_engine/core/AudioCore.h"
#include "media/audio/audio_engine/core/AudioEngine.h"
#include "media/audio/audio_engine/core/AudioFramePlayer.h"
#include "media/audio/audio_engine/core/device_manager/AudioDeviceMgr.h"
#include "media/audio/audio_engine/core/tests/EngineTestSupport.h"
#include "platform/coreaudio/HalDevice.h"
#include "platform/coreaudio/VirtualAudioDevice.h"
#include "testing/WaitUntil.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

using orvane::testing::waitUntil;
using namespace std::chrono_literals;

struct TapCounter : IAudioEngineNotify {
    std::mutex lock;
    std::vector<unsigned> captureBytes, renderBytes;
    void OnAudioCapturePcmData(char*, unsigned bytes, unsigned, unsigned) override {
        std::lock_guard<std::mutex> g(lock);
        captureBytes.push_back(bytes);
    }
    void OnAudioRenderPcmData(char*, unsigned bytes, unsigned, unsigned) override {
        std::lock_guard<std::mutex> g(lock);
        renderBytes.push_back(bytes);
    }
};

class SineLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        coreaudio::HalDeviceConfig cfg;
        cfg.name = "Loop device";
        cfg.inputChannels = 2;
        cfg.outputChannels = 2;
        cfg.sampleRate = 48000;
        dev = coreaudio::VirtualAudioDevice::create(cfg, coreaudio::VirtualAudioDevice::Clock::RealTime);
        dev->setCaptureSource(coreaudio::sineSource(1000, 0.3, 48000));
        dev->setPlayedLimitSeconds(3);
        coreaudio::setDefaultDevice(true, dev->id());
        coreaudio::setDefaultDevice(false, dev->id());
        audiotest::EngineLogCapture::instance().clear();
        if (ownDeviceManager()) {
            // The plain device layer: the engine's chain is measured, not the
            // voice-processing unit's suppression of a steady tone.
            CAudioCore* core = CAudioCore::Instance();
            mgr = std::make_unique<CAudioDeviceMgr>(core, core, zqwebrtc::AudioDeviceModule::kMacosDefaultAudio);
            core->SetAudioDeviceMgr(mgr.get());
            mgr->Init();
            ASSERT_TRUE(waitUntil([&] { return mgr->GetAudioDevice() != nullptr; }, 10s));
        }
        engine = CreateAudioEngine(nullptr, 0, nullptr, nullptr);
        engine->AddAudioEngineNotify(&taps);
        engine->SetAudioProfile(kAudioEngineFeatureCommon);
        // The sine must reach the packer as it was captured: no echo
        // cancellation, suppression or gain control on it.
        engine->EnableAudioProcessingModule(false);
        ASSERT_EQ(engine->EnableEngine(), 0);
        ASSERT_TRUE(engine->IsEngineEnabled());
        channel = IAudioChannel::Create();
        channel->EnablePackerVad(false);
    }
    void TearDown() override {
        channel->StopPacker();
        channel->Destroy();
        engine->DisableEngine();
        engine->RemoveAudioEngineNotify(&taps);
        if (mgr) {
            CAudioCore::Instance()->SetAudioDeviceMgr(nullptr);
            mgr.reset();
        }
        engine->Destroy();
        dev->unplug();
    }
    // The last `seconds` of a played channel (the first by default).
    std::vector<double> playedTail(double seconds, size_t channel = 0) {
        std::vector<float> p = dev->played();
        const size_t frames = p.size() / 2, want = static_cast<size_t>(seconds * 48000);
        std::vector<double> out;
        for (size_t i = frames > want ? frames - want : 0; i < frames; ++i) out.push_back(p[2 * i + channel]);
        return out;
    }
    bool playedFor(double seconds) { return dev->played().size() / 2 >= static_cast<size_t>(seconds * 48000); }

    virtual bool ownDeviceManager() const { return true; }

    std::shared_ptr<coreaudio::VirtualAudioDevice> dev;
    std::unique_ptr<CAudioDeviceMgr> mgr;
    IAudioEngine* engine = nullptr;
    IAudioChannel* channel = nullptr;
    enginetest::LoopNetwork net;
    TapCounter taps;
};

TEST_F(SineLoopTest, ToneCrossesTheLoopWithItsFrequencyEnergyAndBoundedLatency) {
    net.Subscribe(1);
    net.Subscribe(2);
    ASSERT_TRUE(channel->StartPacker(&net, 52, 64000, 48000, 2, 0));
    ASSERT_TRUE(channel->OpenCapture());
    ASSERT_TRUE(channel->StartPlay(&net, 1, 44100, 2));
    ASSERT_TRUE(channel->StartPlay(&net, 2, 44100, 2));
    ASSERT_TRUE(channel->SetPlayVolume(2, 50));
    engine->EnableCapturePcmDataCallBack(true, 16000, 1);
    engine->EnableRenderPcmDataCallBack(true, 8000, 1);
    ASSERT_TRUE(waitUntil([&] { return net.Packed() >= 100; }, 20s)) << "frames packed: " << net.Packed();
    dev->clearPlayed();
    ASSERT_TRUE(waitUntil([&] { return playedFor(1.5); }, 20s));
    const auto tail = playedTail(1.0);
    // Frequency: nearly all the power sits at 1 kHz.
    EXPECT_GT(enginetest::ToneShare(tail, 1000, 48000), 0.9);
    // Energy: 0.3 at full volume plus 0.15 at half volume, in phase.
    const double expected = 0.45 / std::sqrt(2.0);
    EXPECT_NEAR(enginetest::Rms(tail), expected, expected * 0.2);
    // Latency from capture to the render pull, as the players report it.
    std::vector<int> lat = net.Latencies();
    ASSERT_FALSE(lat.empty());
    std::sort(lat.begin(), lat.end());
    const int median = lat[lat.size() / 2];
    RecordProperty("loop_latency_median_ms", median);
    RecordProperty("loop_latency_max_ms", lat.back());
    std::printf("capture-to-render latency: median %d ms, min %d ms, max %d ms over %zu reports\n", median, lat.front(),
                lat.back(), lat.size());
    EXPECT_LT(median, 400);
    // Taps deliver 10 ms in the formats asked for.
    {
        std::lock_guard<std::mutex> g(taps.lock);
        ASSERT_FALSE(taps.captureBytes.empty());
        ASSERT_FALSE(taps.renderBytes.empty());
        EXPECT_TRUE(
            std::all_of(taps.captureBytes.begin(), taps.captureBytes.end(), [](unsigned b) { return b == 320; }));
        EXPECT_TRUE(std::all_of(taps.renderBytes.begin(), taps.renderBytes.end(), [](unsigned b) { return b == 160; }));
    }
    if (!kSanitized) {
        EXPECT_EQ(audiotest::EngineLogCapture::instance().count("more than 30ms"), 0);
    }
}

TEST_F(SineLoopTest, MuteAndVolumesReachTheLoudspeaker) {
    net.Subscribe(7);
    ASSERT_TRUE(channel->StartPacker(&net, 52, 64000, 48000, 2, 0));
    ASSERT_TRUE(channel->OpenCapture());
    ASSERT_TRUE(channel->StartPlay(&net, 7, 44100, 2));
    ASSERT_TRUE(waitUntil([&] { return net.Packed() >= 50; }, 20s));
    dev->clearPlayed();
    ASSERT_TRUE(waitUntil([&] { return playedFor(0.6); }, 20s));
    const double full = enginetest::Rms(playedTail(0.4));
    EXPECT_NEAR(full, 0.3 / std::sqrt(2.0), 0.06);

    // The virtual speaker volume scales the whole mix.
    ASSERT_TRUE(engine->SetVirtualSpeakerVolume(25));
    dev->clearPlayed();
    ASSERT_TRUE(waitUntil([&] { return playedFor(0.6); }, 20s));
    EXPECT_NEAR(enginetest::Rms(playedTail(0.3)), full / 4, full * 0.08);
    ASSERT_TRUE(engine->SetVirtualSpeakerVolume(100));

    // A muted microphone sends silence.
    engine->SetMicMute(true);
    EXPECT_TRUE(engine->IsMicMute());
    dev->clearPlayed();
    ASSERT_TRUE(waitUntil([&] { return playedFor(1.0); }, 20s));
    EXPECT_LT(enginetest::Rms(playedTail(0.3)), 0.01);
    engine->SetMicMute(false);
}

// A remote voice placed by the engine channel's position call (the one the
// SDK's remote-voice position reaches): with sound-position indication on,
// the side it is placed on is the louder one in the headphones; with it off
// both sides play the same.
TEST_F(SineLoopTest, APositionedVoiceIsLouderOnItsSide) {
    ASSERT_TRUE(mgr);
    // A call with a headset plays in stereo.
    mgr->ChangeHeadsetStatus(true);
    ASSERT_EQ(engine->SetAudioProfile(kAudioEngineFeatureVOIP), 0);
    net.Subscribe(5);
    ASSERT_TRUE(channel->StartPacker(&net, 52, 64000, 48000, 2, 0));
    ASSERT_TRUE(channel->OpenCapture());
    ASSERT_TRUE(channel->StartPlay(&net, 5, 44100, 2));
    ASSERT_TRUE(channel->SetRemoteVoicePosition(5, 90, 0));
    ASSERT_TRUE(waitUntil([&] { return net.Packed() >= 50; }, 20s));
    auto sidesDb = [&] {  // right over left, in dB, of the last 0.4 s
        dev->clearPlayed();
        EXPECT_TRUE(waitUntil([&] { return playedFor(0.8); }, 20s));
        const double l = enginetest::Rms(playedTail(0.4, 0)), r = enginetest::Rms(playedTail(0.4, 1));
        EXPECT_GT(l + r, 0.05) << "the voice plays";
        return 20 * std::log10(std::max(r, 1e-9) / std::max(l, 1e-9));
    };
    EXPECT_NEAR(sidesDb(), 0.0, 1.0) << "indication off: the position is kept, not applied";

    engine->EnableSoundPositionIndication(true);
    EXPECT_GT(sidesDb(), 6.0) << "placed on the right";
    ASSERT_TRUE(channel->SetRemoteVoicePosition(5, -90, 0));
    EXPECT_LT(sidesDb(), -6.0) << "moved to the left";
    engine->EnableSoundPositionIndication(false);
    EXPECT_NEAR(sidesDb(), 0.0, 1.0);
    EXPECT_FALSE(channel->SetRemoteVoicePosition(99, 30, 0)) << "no player for that stream";
}

TEST_F(SineLoopTest, LostFramesAreConcealedAndTheToneSurvives) {
    net.Subscribe(3);
    // Two losses of one frame each and one of three in a row.
    net.Drop(3, {40, 60, 80, 81, 82});
    ASSERT_TRUE(channel->StartPacker(&net, 52, 64000, 48000, 2, 0));
    ASSERT_TRUE(channel->OpenCapture());
    ASSERT_TRUE(channel->StartPlay(&net, 3, 44100, 2));
    ASSERT_TRUE(waitUntil([&] { return net.Packed() >= 130; }, 30s));
    auto* player = static_cast<CAudioChannel*>(channel)->player(3);
    ASSERT_NE(player, nullptr);
    dev->clearPlayed();
    ASSERT_TRUE(waitUntil([&] { return playedFor(0.6); }, 20s));
    EXPECT_GT(enginetest::ToneShare(playedTail(0.5), 1000, 48000), 0.9);
    // Stopped, the player is no longer pulled: its counters can be read.
    player->Stop();
    EXPECT_EQ(player->statistics().gapplc, 5u);  // 1 + 1 + 3 frames
    EXPECT_EQ(player->LossCount(), 0u);
}

TEST_F(SineLoopTest, OuterAudioReplacesTheMicrophoneInTenMillisecondsOfItsFormat) {
    net.Subscribe(4);
    ASSERT_TRUE(channel->StartPacker(&net, 52, 64000, 48000, 2, 0));
    ASSERT_TRUE(channel->OpenCapture());
    ASSERT_TRUE(channel->StartPlay(&net, 4, 44100, 2));
    CAudioCore* core = CAudioCore::Instance();
    ASSERT_TRUE(waitUntil([&] { return core->IsRecording() && net.Packed() >= 20; }, 20s));
    engine->SetAudioSourceType(kAudioSourceReplace);
    // 10 ms blocks of a 440 Hz tone at 44.1 kHz stereo, one second of them.
    std::vector<int16_t> block(882);
    for (int b = 0; b < 100; ++b) {
        for (int i = 0; i < 441; ++i)
            block[2 * i] = block[2 * i + 1] =
                static_cast<int16_t>(9000 * std::sin(2 * M_PI * 440.0 * (b * 441 + i) / 44100));
        ASSERT_TRUE(core->PushOuterAudioData(reinterpret_cast<char*>(block.data()), 1764, 44100, 2, 0));
    }
    // Any channel count whose 10 ms fit a frame is taken (its frame reaches
    // the mixer, which converts it to the capture format as it can).
    std::vector<char> quad(1280, 0);
    EXPECT_TRUE(core->PushOuterAudioData(quad.data(), 1280, 16000, 4, 0));
    // A block longer than its 10 ms is taken too: the frame holds the first
    // 10 ms of it, and the tone goes on.
    std::vector<int16_t> twenty(1764);
    for (int i = 0; i < 882; ++i)
        twenty[2 * i] = twenty[2 * i + 1] =
            static_cast<int16_t>(9000 * std::sin(2 * M_PI * 440.0 * (100 * 441 + i) / 44100));
    EXPECT_TRUE(core->PushOuterAudioData(reinterpret_cast<char*>(twenty.data()), 3528, 44100, 2, 0));
    // But not a block, or a format's 10 ms, larger than a frame holds: it
    // would be written, or read by the mixer, past the frame.
    std::vector<char> big(20000, 1);
    EXPECT_FALSE(core->PushOuterAudioData(big.data(), 20000, 44100, 2, 0));
    EXPECT_FALSE(core->PushOuterAudioData(big.data(), 1764, 441000, 2, 0));
    dev->clearPlayed();
    ASSERT_TRUE(waitUntil([&] { return playedFor(0.5); }, 20s));
    const auto tail = playedTail(0.3);
    EXPECT_GT(enginetest::ToneShare(tail, 440, 48000), 0.8);
    EXPECT_LT(enginetest::ToneShare(tail, 1000, 48000), 0.05);
    engine->SetAudioSourceType(kAudioSourceOff);
}

// Onsets (first sample above the threshold after at least 50 ms below it)
// of the first channel of an interleaved stereo signal.
std::vector<size_t> onsets(const std::vector<float>& x, float threshold) {
    std::vector<size_t> out;
    size_t quiet = 0;
    for (size_t i = 0; i < x.size() / 2; ++i) {
        if (std::fabs(x[2 * i]) >= threshold) {
            if (quiet >= 2400) out.push_back(i);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return out;
}

TEST_F(SineLoopTest, MeasuresTheLoopLatencyFromMicrophoneToLoudspeaker) {
    // 100 ms bursts of the tone every 500 ms.
    dev->setCaptureSource([](float* out, UInt32 frames, UInt32 channels, uint64_t index) {
        for (UInt32 f = 0; f < frames; ++f) {
            const uint64_t t = index + f;
            const float v =
                (t % 24000) < 4800 ? static_cast<float>(0.3 * std::sin(2 * M_PI * 1000.0 * t / 48000)) : 0.0f;
            for (UInt32 c = 0; c < channels; ++c) out[f * channels + c] = v;
        }
    });
    dev->setPlayedLimitSeconds(10);
    net.Subscribe(6);
    ASSERT_TRUE(channel->StartPacker(&net, 52, 64000, 48000, 2, 0));
    ASSERT_TRUE(channel->OpenCapture());
    ASSERT_TRUE(channel->StartPlay(&net, 6, 44100, 2));
    ASSERT_TRUE(waitUntil([&] { return playedFor(4.0); }, 30s));
    // The device captures and plays in the same cycles: equal indexes are the same moment.
    const auto cap = onsets(dev->captured(), 0.05f);
    const auto play = onsets(dev->played(), 0.05f);
    std::vector<int> lagsMs;
    for (size_t c : cap) {
        auto it = std::lower_bound(play.begin(), play.end(), c);
        if (it != play.end() && *it - c < 24000) lagsMs.push_back(static_cast<int>((*it - c) / 48));
    }
    ASSERT_GE(lagsMs.size(), 3u);
    std::sort(lagsMs.begin(), lagsMs.end());
    const int median = lagsMs[lagsMs.size() / 2];
    RecordProperty("microphone_to_loudspeaker_ms", median);
    std::printf("microphone-to-loudspeaker latency on the virtual device: median %d ms (min %d, max %d, %zu bursts)\n",
                median, lagsMs.front(), lagsMs.back(), lagsMs.size());
    EXPECT_GT(median, 0);
    EXPECT_LT(median, 400);
}

// With the engine's own device manager (the voice-processing device layer,
// which suppresses a steady tone by design) the loop still carries the
// signal end to end.
class DefaultDeviceLoopTest : public SineLoopTest {
protected:
    bool ownDeviceManager() const override { return false; }
};

TEST_F(DefaultDeviceLoopTest, TheEnginesOwnDeviceManagerRunsTheLoop) {
    net.Subscribe(9);
    ASSERT_NE(CAudioCore::Instance()->GetAudioDeviceMgr(), nullptr);
    ASSERT_TRUE(channel->StartPacker(&net, 52, 64000, 48000, 2, 0));
    ASSERT_TRUE(channel->OpenCapture());
    ASSERT_TRUE(channel->StartPlay(&net, 9, 44100, 2));
    ASSERT_TRUE(waitUntil([&] { return net.Packed() >= 50; }, 20s));
    dev->clearPlayed();
    ASSERT_TRUE(waitUntil([&] { return playedFor(0.5); }, 20s));
    EXPECT_GT(enginetest::Rms(playedTail(0.3)), 0.001);
}

}  // namespace
