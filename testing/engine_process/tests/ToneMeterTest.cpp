#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/VirtualAudioDevice.h"
#include "testing/engine_process/ToneMeter.h"

namespace {

using orvane::testing::engine::Clock;

constexpr double kRate = 48000;
constexpr UInt32 kBlock = 4800;  // 100 ms a cycle
// The burst starts late in the second block, so that the time of a reading
// after the cycle lies far from the moment the burst went out.
constexpr uint64_t kOnset = kBlock + 4000;

// Plays silence, then a 1 kHz tone at 0.5 of full scale from kOnset on, in
// every channel.
struct Burst {
    AudioDeviceIOProcID id = nullptr;
    uint64_t frame = 0;
    static OSStatus proc(AudioObjectID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                         AudioBufferList* out, const AudioTimeStamp*, void* c) {
        auto* self = static_cast<Burst*>(c);
        auto* dst = static_cast<float*>(out->mBuffers[0].mData);
        const UInt32 ch = out->mBuffers[0].mNumberChannels;
        const UInt32 frames = out->mBuffers[0].mDataByteSize / 4 / ch;
        for (UInt32 f = 0; f < frames; ++f, ++self->frame) {
            const float v = self->frame < kOnset
                                ? 0.0f
                                : float(0.5 * std::sin(2 * M_PI * 1000 * double(self->frame - kOnset + 12) / kRate));
            for (UInt32 k = 0; k < ch; ++k) dst[f * ch + k] = v;
        }
        return noErr;
    }
};

// An onset goes out when the device asked for the block that holds it, plus
// its place in the block: however long after the cycle the device is read.
TEST(ToneMeter, AHeardOnsetIsTimedByTheDeviceCycleNotByTheReading) {
    coreaudio::HalDeviceConfig cfg;  // 48 kHz, two channels each way
    cfg.bufferFrames = kBlock;
    auto dev = coreaudio::VirtualAudioDevice::create(cfg, coreaudio::VirtualAudioDevice::Clock::Manual);
    Burst burst;
    ASSERT_EQ(AudioDeviceCreateIOProcID(dev->id(), &Burst::proc, &burst, &burst.id), noErr);
    ASSERT_EQ(AudioDeviceStart(dev->id(), burst.id), noErr);
    dev->runCycles(1);
    const Clock::time_point before = Clock::now();
    dev->runCycles(1);
    const Clock::time_point after = Clock::now();
    const auto heard = orvane::testing::engine::heardOnsets(*dev, 2, kRate);
    ASSERT_EQ(heard.size(), 1u);
    // The tone passes the meter's threshold within the first milliseconds.
    const auto place = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(4000 / kRate));
    EXPECT_GE(heard[0], before + place);
    EXPECT_LE(heard[0], after + place + std::chrono::milliseconds(1));
    EXPECT_EQ(AudioDeviceDestroyIOProcID(dev->id(), burst.id), noErr);
    dev->unplug();
}

}  // namespace
