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

// Bursts of 400 ms every 800 ms: a stretch inside a burst muted, or faded to
// a tenth, is a hole of its length; the pauses between bursts, a burst a
// little softer than the others and a tone that dips by half are none.
TEST(ToneMeter, HolesAreTheStretchesInsideABurstThatWentQuiet) {
    struct Case {
        const char* what;
        double fromMs, lengthMs, gain;
        std::vector<double> holes;
    };
    const std::vector<Case> cases = {
        {"whole bursts", 0, 0, 1, {}},
        {"30 ms muted", 1100, 30, 0, {30}},
        {"115 ms faded to a tenth", 3250, 115, 0.1, {115}},
        {"a dip to half", 1100, 100, 0.5, {}},
    };
    for (const Case& c : cases) {
        std::vector<float> samples(std::size_t(kRate * 4));
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const double ms = 1000.0 * double(i) / kRate;
            const bool on = std::fmod(ms, 800) < 400;
            const double gain = (ms >= c.fromMs && ms < c.fromMs + c.lengthMs) ? c.gain : 1;
            const double level = std::floor(ms / 800) == 2 ? 0.7 : 1.0;  // the third burst softer
            samples[i] = on ? float(0.3 * level * gain * std::sin(2 * M_PI * 1000 * double(i) / kRate)) : 0.f;
        }
        EXPECT_EQ(orvane::testing::engine::holesInBursts(samples, 1, kRate), c.holes) << c.what;
    }
}

// Two members' bursts in one mix, 400 ms every 800 ms at 1000 and 800 Hz,
// the second's 200 ms after the first's: a stretch of one tone muted is a
// hole in its own reading while the other plays on through it, and none in
// the other's.
TEST(ToneMeter, HolesOfOneToneAreReadInAMixWhileAnotherPlaysOn) {
    struct Case {
        const char* what;
        double mutedHz, fromMs, lengthMs;
        std::vector<double> at1000, at800;
    };
    const std::vector<Case> cases = {
        {"both whole", 0, 0, 0, {}, {}},
        {"40 ms of the first muted", 1000, 1850, 40, {40}, {}},
        {"120 ms of the second muted", 800, 2650, 120, {}, {120}},
    };
    for (const Case& c : cases) {
        std::vector<float> samples(std::size_t(kRate * 4));
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const double ms = 1000.0 * double(i) / kRate;
            const bool muted = ms >= c.fromMs && ms < c.fromMs + c.lengthMs;
            double v = 0;
            if (std::fmod(ms, 800) < 400 && !(muted && c.mutedHz == 1000))
                v += 0.3 * std::sin(2 * M_PI * 1000 * double(i) / kRate);
            if (ms >= 200 && std::fmod(ms - 200, 800) < 400 && !(muted && c.mutedHz == 800))
                v += 0.15 * std::sin(2 * M_PI * 800 * double(i) / kRate);
            samples[i] = float(v);
        }
        using orvane::testing::engine::holesInToneBursts;
        EXPECT_EQ(holesInToneBursts(samples, 1, kRate, 1000), c.at1000) << c.what;
        EXPECT_EQ(holesInToneBursts(samples, 1, kRate, 800), c.at800) << c.what;
    }
}

// Sound is the time above a level in 10 ms windows: 300 ms of a soft tone
// counts whole beside a moment ten times louder, which leaves the loud
// windows (those at half the loudest) at a few; silence and a hiss under
// the level count nothing.
TEST(ToneMeter, SoundIsTheTimeAboveALevelHoweverLoudAMomentInIt) {
    struct Case {
        const char* what;
        double toneAmplitude, spikeAmplitude, hissRms, seconds;
    };
    for (const Case c : {Case{"a soft tone and a loud moment", 0.05, 0.5, 0, 0.32}, Case{"silence", 0, 0, 0, 0},
                         Case{"a hiss under the level", 0, 0, 0.003, 0}}) {
        std::vector<float> samples(static_cast<std::size_t>(kRate));
        std::uint32_t noise = 1;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const double ms = 1000.0 * double(i) / kRate;
            double v = 0;
            if (ms >= 100 && ms < 400) v = c.toneAmplitude * std::sin(2 * M_PI * 1000 * double(i) / kRate);
            if (ms >= 400 && ms < 420) v = c.spikeAmplitude * std::sin(2 * M_PI * 1000 * double(i) / kRate);
            noise = noise * 1664525u + 1013904223u;
            v += (double(noise >> 8) / double(1u << 24) - 0.5) * 2 * std::sqrt(3.0) * c.hissRms;
            samples[i] = float(v);
        }
        EXPECT_NEAR(orvane::testing::engine::soundSeconds(samples, 1, kRate, samples.size(), 0.005), c.seconds, 0.011)
            << c.what;
    }
    // The loud windows alone would have it under 150 ms.
    std::vector<float> samples(static_cast<std::size_t>(kRate));
    for (std::size_t i = std::size_t(kRate * 0.1); i < std::size_t(kRate * 0.42); ++i)
        samples[i] = float((i < std::size_t(kRate * 0.4) ? 0.05 : 0.5) * std::sin(2 * M_PI * 1000 * double(i) / kRate));
    EXPECT_LT(orvane::testing::engine::measureLoudWindows(samples, 1, kRate, samples.size()).frames, kRate * 0.15);
}
