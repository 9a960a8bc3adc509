#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <vector>

#include "platform/coreaudio/AlsaAudioDevice.h"
#include "platform/coreaudio/AudioHardware.h"
#include "testing/TempDir.h"
#include "testing/WaitUntil.h"

namespace {

struct Sine {
    double phase = 0;
    std::atomic<int> cycles{0};
    std::atomic<UInt32> lastFrames{0};
    static OSStatus proc(AudioObjectID, const AudioTimeStamp*, const AudioBufferList* in, const AudioTimeStamp*,
                         AudioBufferList* out, const AudioTimeStamp*, void* c) {
        auto* s = static_cast<Sine*>(c);
        EXPECT_NE(in, nullptr);  // the null plugin captures silence
        auto* y = static_cast<float*>(out->mBuffers[0].mData);
        UInt32 frames = out->mBuffers[0].mDataByteSize / 8;
        s->lastFrames = frames;
        for (UInt32 i = 0; i < frames; ++i) {
            float v = static_cast<float>(0.5 * std::sin(s->phase));
            s->phase += 2 * M_PI * 1000.0 / 48000.0;
            y[2 * i] = v;
            y[2 * i + 1] = v;
        }
        ++s->cycles;
        return noErr;
    }
};

// Runs the sine procedure on the device for at least this many cycles.
void runSine(AudioDeviceID dev, Sine& sine, int cycles) {
    AudioDeviceIOProcID id = nullptr;
    ASSERT_EQ(AudioDeviceCreateIOProcID(dev, &Sine::proc, &sine, &id), noErr);
    ASSERT_EQ(AudioDeviceStart(dev, id), noErr);
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return sine.cycles.load() >= cycles; }));
    ASSERT_EQ(AudioDeviceStop(dev, id), noErr);
    ASSERT_EQ(AudioDeviceDestroyIOProcID(dev, id), noErr);
}

// No sound hardware here: ALSA's file plugin (over its null plugin) stands
// for the card, defined by a configuration of the test's own.
TEST(CoreAudioAlsa, PlaysThroughTheFilePluginAndCapturesFromNull) {
    orvane::testing::TempDir dir;
    std::string file = (dir.path() / "played.raw").string();
    coreaudio::AlsaDeviceConfig cfg;
    cfg.device.name = "ALSA test card";
    cfg.device.sampleRate = 48000;
    cfg.device.bufferFrames = 480;
    cfg.capturePcm = "silence";
    cfg.playbackPcm = "tofile";
    cfg.paced = true;
    cfg.configText =
        "pcm.silence { type null }\n"
        "pcm.tofile { type file slave.pcm \"silence\" file \"" +
        file + "\" format \"raw\" }\n";
    std::string error;
    auto dev = coreaudio::AlsaAudioDevice::create(cfg, &error);
    ASSERT_TRUE(dev) << error;
    Sine sine;
    runSine(dev->id(), sine, 20);
    coreaudio::removeDevice(dev->id());

    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 20u * 480 * 8);
    const float* f = reinterpret_cast<const float*>(bytes.data());
    float peak = 0;
    for (size_t i = 0; i < bytes.size() / 4; ++i) peak = std::max(peak, std::fabs(f[i]));
    EXPECT_NEAR(peak, 0.5f, 0.01f);
}

// The device's cycle is the period the PCM grants (here as asked: the null
// and file plugins take any), its PCM buffer three of them, and the HAL
// reports that period as the device's buffer size.
TEST(CoreAudioAlsa, TheCycleIsTheGrantedPeriodAndTheBufferThreePeriods) {
    orvane::testing::TempDir dir;
    for (UInt32 cycle : {480u, 441u, 256u, 1024u}) {
        SCOPED_TRACE(cycle);
        coreaudio::AlsaDeviceConfig cfg;
        cfg.device.name = "ALSA period card";
        cfg.device.sampleRate = 48000;
        cfg.device.bufferFrames = cycle;
        cfg.capturePcm = "silence";
        cfg.playbackPcm = "tofile";
        cfg.configText =
            "pcm.silence { type null }\n"
            "pcm.tofile { type file slave.pcm \"silence\" file \"" +
            (dir.path() / "p.raw").string() + "\" format \"raw\" }\n";
        std::string error;
        auto dev = coreaudio::AlsaAudioDevice::create(cfg, &error);
        ASSERT_TRUE(dev) << error;
        EXPECT_EQ(dev->config().bufferFrames, cycle);
        EXPECT_EQ(dev->pcmBufferFrames(false), 3 * cycle);
        EXPECT_EQ(dev->pcmBufferFrames(true), 3 * cycle);
        AudioObjectPropertyAddress a{kAudioDevicePropertyBufferSize, kAudioObjectPropertyScopeOutput, 0};
        UInt32 bytes = 0, size = sizeof bytes;
        ASSERT_EQ(AudioObjectGetPropertyData(dev->id(), &a, 0, nullptr, &size, &bytes), noErr);
        EXPECT_EQ(bytes, cycle * 4 * 2);  // stereo float
        // Each I/O cycle hands the procedure one granted period.
        Sine sine;
        runSine(dev->id(), sine, 3);
        EXPECT_EQ(sine.lastFrames.load(), cycle);
        coreaudio::removeDevice(dev->id());
    }
}

TEST(CoreAudioAlsa, UnknownPcmIsReported) {
    coreaudio::AlsaDeviceConfig cfg;
    cfg.capturePcm = "";
    cfg.playbackPcm = "nosuchpcm";
    cfg.configText = "pcm.silence { type null }\n";
    std::string error;
    EXPECT_FALSE(coreaudio::AlsaAudioDevice::create(cfg, &error));
    EXPECT_NE(error.find("nosuchpcm"), std::string::npos);
}

}  // namespace
