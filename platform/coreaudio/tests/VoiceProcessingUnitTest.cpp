#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/AudioUnit.h"
#include "platform/coreaudio/VirtualAudioDevice.h"

namespace {

using coreaudio::HalDeviceConfig;
using coreaudio::VirtualAudioDevice;

// A voice-like test signal: harmonics of a gliding pitch under a syllable
// envelope with pauses.
struct SpeechLike {
    double f0Low, f0High, amplitude, phase = 0;
    uint64_t n = 0;
    float next(double rate) {
        double t = static_cast<double>(n++) / rate;
        double f0 = f0Low + (f0High - f0Low) * (0.5 + 0.5 * std::sin(2 * M_PI * 0.7 * t));
        phase += 2 * M_PI * f0 / rate;
        double syllable = std::sin(M_PI * std::fmod(t * 4.0, 1.0));
        double pause = std::fmod(t, 3.0) < 2.4 ? 1.0 : 0.0;
        double v = 0;
        for (int h = 1; h * f0 < 3500; ++h) v += std::sin(h * phase) / (1.0 + 0.35 * h);
        return static_cast<float>(amplitude * 0.35 * v * syllable * syllable * pause);
    }
};

AudioStreamBasicDescription clientFormat(double rate) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = rate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    f.mBitsPerChannel = 16;
    f.mChannelsPerFrame = 1;
    f.mBytesPerFrame = 2;
    f.mBytesPerPacket = 2;
    f.mFramesPerPacket = 1;
    return f;
}

struct Client {
    AudioUnit unit = nullptr;
    SpeechLike far{110, 170, 0.35};
    bool farOn = true;
    std::vector<float> out;    // processed capture
    std::vector<UInt32> told;  // the frames each input callback was told of
    UInt32 shortBy = 0;        // frames pulled fewer than told of
    static OSStatus input(void* c, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* ts, UInt32 bus,
                          UInt32 frames, AudioBufferList*) {
        auto* self = static_cast<Client*>(c);
        self->told.push_back(frames);
        frames -= std::min(frames, self->shortBy);
        if (!frames) return noErr;
        std::vector<int16_t> buf(frames);
        struct {
            UInt32 n;
            AudioBuffer b;
        } list{1, {1, frames * 2, buf.data()}};
        OSStatus st = AudioUnitRender(self->unit, flags, ts, bus, frames, reinterpret_cast<AudioBufferList*>(&list));
        for (int16_t v : buf) self->out.push_back(v / 32768.0f);
        return st;
    }
    static OSStatus render(void* c, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                           AudioBufferList* io) {
        auto* self = static_cast<Client*>(c);
        auto* s = static_cast<int16_t*>(io->mBuffers[0].mData);
        for (UInt32 i = 0; i < frames; ++i)
            s[i] = self->farOn ? static_cast<int16_t>(self->far.next(48000) * 32767) : 0;
        return noErr;
    }
};

double energy(const std::vector<float>& x, size_t from, size_t to) {
    double e = 0;
    for (size_t i = from; i < to && i < x.size(); ++i) e += static_cast<double>(x[i]) * x[i];
    return e;
}

class VoiceProcessingUnitTest : public ::testing::Test {
protected:
    void SetUp() override {
        HalDeviceConfig cfg;
        cfg.name = "Loudspeaker and microphone";
        cfg.inputChannels = 1;
        cfg.outputChannels = 2;
        cfg.sampleRate = 48000;
        cfg.bufferFrames = 480;
        cfg.outputLatencyFrames = 1440;  // 30 ms
        cfg.inputLatencyFrames = 960;    // 20 ms
        device = VirtualAudioDevice::create(cfg, VirtualAudioDevice::Clock::Manual);
        device->setPlayedLimitSeconds(120);
        // Loudspeaker to microphone: 60 ms away (matching the reported latencies
        // plus room), a short filtered path about 8 dB down.
        device->setEchoPath(2880, {0.3f, 0.15f, -0.08f, 0.05f, 0.02f});
        device->setCaptureNoise(0.0005f);

        AudioComponentDescription d{kAudioUnitType_Output, kAudioUnitSubType_VoiceProcessingIO,
                                    kAudioUnitManufacturer_Apple, 0, 0};
        AudioComponent comp = AudioComponentFindNext(nullptr, &d);
        ASSERT_NE(comp, nullptr);
        ASSERT_EQ(AudioComponentInstanceNew(comp, &client.unit), noErr);
        AudioDeviceID id = device->id();
        ASSERT_EQ(AudioUnitSetProperty(client.unit, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Global, 1,
                                       &id, sizeof id),
                  noErr);
        ASSERT_EQ(AudioUnitSetProperty(client.unit, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Global, 0,
                                       &id, sizeof id),
                  noErr);
        setClientRate(48000);
        if (HasFatalFailure()) return;
        AURenderCallbackStruct in{&Client::input, &client}, out{&Client::render, &client};
        ASSERT_EQ(AudioUnitSetProperty(client.unit, kAudioOutputUnitProperty_SetInputCallback, kAudioUnitScope_Global,
                                       1, &in, sizeof in),
                  noErr);
        ASSERT_EQ(AudioUnitSetProperty(client.unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0,
                                       &out, sizeof out),
                  noErr);
    }
    void TearDown() override {
        if (client.unit) AudioComponentInstanceDispose(client.unit);
        device->unplug();
    }
    void setClientRate(double rate) {
        auto fmt = clientFormat(rate);
        ASSERT_EQ(AudioUnitSetProperty(client.unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 1, &fmt,
                                       sizeof fmt),
                  noErr);
        ASSERT_EQ(AudioUnitSetProperty(client.unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &fmt,
                                       sizeof fmt),
                  noErr);
    }
    void start(bool bypass) {
        UInt32 b = bypass ? 1 : 0;
        ASSERT_EQ(AudioUnitSetProperty(client.unit, kAUVoiceIOProperty_BypassVoiceProcessing, kAudioUnitScope_Global, 0,
                                       &b, sizeof b),
                  noErr);
        ASSERT_EQ(AudioUnitInitialize(client.unit), noErr);
        ASSERT_EQ(AudioOutputUnitStart(client.unit), noErr);
    }
    double erleOverLast(size_t seconds) {
        auto mic = device->captured();
        size_t n = std::min(mic.size(), client.out.size());
        size_t from = n - seconds * 48000;
        return 10 * std::log10(energy(mic, from, n) / energy(client.out, from, n));
    }

    std::shared_ptr<VirtualAudioDevice> device;
    Client client;
};

TEST_F(VoiceProcessingUnitTest, BypassedUnitPassesTheEchoThrough) {
    start(true);
    device->runCycles(300);
    EXPECT_LT(std::abs(erleOverLast(2)), 1.0);
    EXPECT_EQ(coreaudio::voiceProcessingStats(client.unit).captureChunks, 0u);
}

TEST_F(VoiceProcessingUnitTest, EchoIsCancelledAndNearEndSpeechSurvivesDoubleTalk) {
    start(false);
    device->runCycles(1200);  // 12 s of far-end speech only
    auto stats = coreaudio::voiceProcessingStats(client.unit);
    EXPECT_GE(stats.captureChunks, 1190u);
    EXPECT_GE(stats.renderChunks, 1190u);
    EXPECT_EQ(stats.captureDropped, 0u);
    double erle = erleOverLast(4);
    EXPECT_GE(erle, 20.0) << "echo return loss enhancement after convergence";

    // Double talk: the near end speaks while the far end goes on.
    SpeechLike near{210, 290, 0.4};
    auto nearSignal = std::make_shared<std::vector<float>>();
    device->setCaptureSource([&near, nearSignal](float* out, UInt32 frames, UInt32, uint64_t) {
        for (UInt32 i = 0; i < frames; ++i) {
            out[i] = near.next(48000);
            nearSignal->push_back(out[i]);
        }
    });
    size_t startOut = client.out.size();
    device->runCycles(400);
    // Compare against the near end alone, at the lag the path introduces.
    const std::vector<float>& e = client.out;
    const std::vector<float>& s = *nearSignal;
    double best = 0;
    for (int lag = 0; lag <= 2400; lag += 16) {
        double xy = 0, xx = 0, yy = 0;
        for (size_t i = 48000; i + lag < s.size() && startOut + i + lag < e.size(); ++i) {
            double x = s[i], y = e[startOut + i + lag];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        if (xx > 0 && yy > 0) best = std::max(best, xy / std::sqrt(xx * yy));
    }
    double kept = 10 * std::log10(energy(e, startOut + 48000, e.size()) / energy(s, 48000, s.size()));
    EXPECT_GE(best, 0.6) << "near-end speech correlates with the processed capture";
    // Suppression during double talk lowers the near end (about 11 dB with
    // this path) but does not remove it.
    EXPECT_GE(kept, -15.0) << "near-end level kept within 15 dB";
    std::printf("ERLE %.1f dB, double-talk correlation %.2f, level %.1f dB, delay %d ms\n", erle, best, kept,
                stats.lastDelayMs);
}

// The client moves whole 10 ms blocks at its own rate while the device runs
// at 48 kHz: from the first device cycle on, each capture hands the client
// exactly one block and nothing stays queued toward the device (a part block
// left standing by the resampler's start would delay each way by up to 10 ms
// for the whole call). The delay handed to the echo canceller is then the
// device's latencies alone (30 + 20 ms).
class VoiceProcessingUnitRates : public VoiceProcessingUnitTest, public ::testing::WithParamInterface<double> {};

TEST_P(VoiceProcessingUnitRates, EveryCycleMovesOneWholeBlockAtTheClientsRate) {
    const double rate = GetParam();
    ASSERT_NO_FATAL_FAILURE(setClientRate(rate));
    ASSERT_NO_FATAL_FAILURE(start(false));
    device->runCycles(50);
    const auto block = static_cast<UInt32>(rate / 100);
    ASSERT_EQ(client.told.size(), 50u);
    for (std::size_t i = 0; i < client.told.size(); ++i) EXPECT_EQ(client.told[i], block) << "cycle " << i;
    EXPECT_EQ(coreaudio::voiceProcessingStats(client.unit).lastDelayMs, 50);
}

INSTANTIATE_TEST_SUITE_P(ClientRates, VoiceProcessingUnitRates, ::testing::Values(44100.0, 32000.0, 48000.0));

// What a client leaves unpulled is told of again with the next cycle, up to
// the newest 10 ms: a client a frame short each time (as one converting the
// rate may be) loses nothing, one that pulls nothing lags by 10 ms at most.
TEST_F(VoiceProcessingUnitTest, FramesLeftUnpulledAreToldOfAgainUpToTenMilliseconds) {
    struct Case {
        UInt32 shortBy;
        UInt32 toldLater;
        uint64_t dropped;
    } cases[] = {{1, 481, 0}, {100000, 960, 99 * 480}};
    ASSERT_NO_FATAL_FAILURE(start(true));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "short by " << c.shortBy);
        client.told.clear();
        client.shortBy = c.shortBy;
        const uint64_t droppedBefore = coreaudio::voiceProcessingStats(client.unit).captureDropped;
        device->runCycles(100);
        ASSERT_EQ(client.told.size(), 100u);
        for (std::size_t i = 1; i < client.told.size(); ++i) EXPECT_EQ(client.told[i], c.toldLater) << "cycle " << i;
        EXPECT_EQ(coreaudio::voiceProcessingStats(client.unit).captureDropped - droppedBefore, c.dropped);
        // Back to whole pulls: what was left goes with the next cycle.
        client.shortBy = 0;
        device->runCycles(1);
        client.told.clear();
        device->runCycles(1);
        EXPECT_EQ(client.told.at(0), 480u);
    }
}

}  // namespace
