#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cmath>
#include <mutex>
#include <vector>

#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/VirtualAudioDevice.h"
#include "testing/WaitUntil.h"

namespace {

using coreaudio::HalDeviceConfig;
using coreaudio::VirtualAudioDevice;

AudioObjectPropertyAddress addr(AudioObjectPropertySelector sel,
                                AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal,
                                AudioObjectPropertyElement el = 0) {
    return {sel, scope, el};
}

std::vector<AudioDeviceID> deviceList() {
    auto a = addr(kAudioHardwarePropertyDevices);
    UInt32 size = 0;
    EXPECT_EQ(AudioObjectGetPropertyDataSize(kAudioObjectSystemObject, &a, 0, nullptr, &size), noErr);
    std::vector<AudioDeviceID> ids(size / sizeof(AudioDeviceID));
    if (size) {
        EXPECT_EQ(AudioObjectGetPropertyData(kAudioObjectSystemObject, &a, 0, nullptr, &size, ids.data()), noErr);
    }
    return ids;
}

AudioDeviceID defaultDevice(bool input) {
    auto a = addr(input ? kAudioHardwarePropertyDefaultInputDevice : kAudioHardwarePropertyDefaultOutputDevice);
    AudioDeviceID id = 0;
    UInt32 size = sizeof id;
    AudioObjectGetPropertyData(kAudioObjectSystemObject, &a, 0, nullptr, &size, &id);
    return id;
}

struct ListenerLog {
    std::mutex lock;
    std::vector<AudioObjectPropertySelector> seen;
    static OSStatus proc(AudioObjectID, UInt32 n, const AudioObjectPropertyAddress* a, void* c) {
        auto* self = static_cast<ListenerLog*>(c);
        std::lock_guard<std::mutex> g(self->lock);
        for (UInt32 i = 0; i < n; ++i) self->seen.push_back(a[i].mSelector);
        return noErr;
    }
    int count(AudioObjectPropertySelector s) {
        std::lock_guard<std::mutex> g(lock);
        return static_cast<int>(std::count(seen.begin(), seen.end(), s));
    }
};

TEST(CoreAudioHal, PlugInAndOutChangeTheListAndDefaultsAndTellListeners) {
    // What earlier tests' devices did is told before this listener comes.
    coreaudio::flushNotifications();
    ListenerLog log;
    auto devs = addr(kAudioHardwarePropertyDevices);
    ASSERT_EQ(AudioObjectAddPropertyListener(kAudioObjectSystemObject, &devs, &ListenerLog::proc, &log), noErr);
    size_t before = deviceList().size();
    HalDeviceConfig cfg;
    cfg.name = "USB Headset";
    auto dev = VirtualAudioDevice::create(cfg, VirtualAudioDevice::Clock::Manual);
    AudioDeviceID id = dev->id();
    EXPECT_EQ(deviceList().size(), before + 1);
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return log.count(kAudioHardwarePropertyDevices) == 1; }));

    char name[128] = {};
    UInt32 size = sizeof name;
    auto n = addr(kAudioDevicePropertyDeviceName, kAudioObjectPropertyScopeOutput);
    ASSERT_EQ(AudioObjectGetPropertyData(id, &n, 0, nullptr, &size, name), noErr);
    EXPECT_STREQ(name, "USB Headset");

    coreaudio::setDefaultDevice(false, id);
    EXPECT_EQ(defaultDevice(false), id);
    dev->unplug();
    EXPECT_EQ(deviceList().size(), before);
    EXPECT_NE(defaultDevice(false), id);
    UInt32 alive = 1;
    size = sizeof alive;
    auto live = addr(kAudioDevicePropertyDeviceIsAlive);
    EXPECT_EQ(AudioObjectGetPropertyData(id, &live, 0, nullptr, &size, &alive), kAudioHardwareBadDeviceError);
    coreaudio::flushNotifications();
    EXPECT_EQ(log.count(kAudioHardwarePropertyDevices), 2);
    dev->plug();
    EXPECT_NE(dev->id(), id);  // a new id, as a replugged device gets
    coreaudio::flushNotifications();
    EXPECT_EQ(log.count(kAudioHardwarePropertyDevices), 3);
    EXPECT_EQ(AudioObjectRemovePropertyListener(kAudioObjectSystemObject, &devs, &ListenerLog::proc, &log), noErr);
    dev->unplug();
}

TEST(CoreAudioHal, VolumeMuteAndHogProperties) {
    HalDeviceConfig cfg;
    cfg.masterVolume = false;  // channels only
    auto dev = VirtualAudioDevice::create(cfg, VirtualAudioDevice::Clock::Manual);
    AudioDeviceID id = dev->id();
    auto master = addr(kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput, 0);
    bool settable = true;
    EXPECT_NE(AudioObjectIsPropertySettable(id, &master, &settable), noErr);
    EXPECT_FALSE(AudioObjectHasProperty(id, &master));
    auto ch2 = addr(kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput, 2);
    ASSERT_EQ(AudioObjectIsPropertySettable(id, &ch2, &settable), noErr);
    EXPECT_TRUE(settable);
    Float32 v = 0.25f;
    ASSERT_EQ(AudioObjectSetPropertyData(id, &ch2, 0, nullptr, sizeof v, &v), noErr);
    Float32 back = 0;
    UInt32 size = sizeof back;
    ASSERT_EQ(AudioObjectGetPropertyData(id, &ch2, 0, nullptr, &size, &back), noErr);
    EXPECT_FLOAT_EQ(back, 0.25f);
    auto ch3 = addr(kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput, 3);
    EXPECT_FALSE(AudioObjectHasProperty(id, &ch3));  // a stereo device has two channels

    auto hog = addr(kAudioDevicePropertyHogMode, kAudioObjectPropertyScopeOutput);
    pid_type owner = 0;
    size = sizeof owner;
    ASSERT_EQ(AudioObjectGetPropertyData(id, &hog, 0, nullptr, &size, &owner), noErr);
    EXPECT_EQ(owner, -1);
    dev->hog(1);  // another process
    AudioDeviceIOProcID proc = nullptr;
    ASSERT_EQ(AudioDeviceCreateIOProcID(
                  id,
                  [](AudioObjectID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                     AudioBufferList*, const AudioTimeStamp*, void*) -> OSStatus { return noErr; },
                  nullptr, &proc),
              noErr);
    EXPECT_EQ(AudioDeviceStart(id, proc), kAudioDevicePermissionsError);
    EXPECT_EQ(AudioDeviceDestroyIOProcID(id, proc), noErr);
    dev->unplug();
}

struct Tone {
    std::atomic<int> calls{0};
    std::atomic<UInt32> lastFrames{0};
    float firstIn = 0;
    bool stopSelf = false;
    AudioDeviceIOProcID id = nullptr;
    static OSStatus proc(AudioObjectID dev, const AudioTimeStamp*, const AudioBufferList* in, const AudioTimeStamp*,
                         AudioBufferList* out, const AudioTimeStamp*, void* c) {
        auto* t = static_cast<Tone*>(c);
        ++t->calls;
        UInt32 frames = in->mBuffers[0].mDataByteSize / (4 * in->mBuffers[0].mNumberChannels);
        t->lastFrames = frames;
        const float* x = static_cast<const float*>(in->mBuffers[0].mData);
        float* y = static_cast<float*>(out->mBuffers[0].mData);
        for (UInt32 i = 0; i < frames * 2; ++i) y[i] = x[i] * 0.5f;  // loop the input back at half level
        if (t->stopSelf) AudioDeviceStop(dev, t->id);
        return noErr;
    }
};

TEST(CoreAudioHal, ManualClockCyclesCallTheProceduresWithOddFrameCounts) {
    HalDeviceConfig cfg;
    auto dev = VirtualAudioDevice::create(cfg, VirtualAudioDevice::Clock::Manual);
    dev->setCaptureSource(coreaudio::sineSource(1000, 0.5, 48000));
    dev->setCycleFrames({480, 512, 333});
    Tone tone;
    ASSERT_EQ(AudioDeviceCreateIOProcID(dev->id(), &Tone::proc, &tone, &tone.id), noErr);
    dev->runCycles(2);
    EXPECT_EQ(tone.calls.load(), 0);  // not started
    ASSERT_EQ(AudioDeviceStart(dev->id(), tone.id), noErr);
    dev->runCycles(3);
    EXPECT_EQ(tone.calls.load(), 3);
    EXPECT_EQ(tone.lastFrames.load(), 333u);
    auto played = dev->played();
    auto captured = dev->captured();
    ASSERT_EQ(played.size(), (480u + 512u + 333u) * 2);
    ASSERT_EQ(captured.size(), played.size());
    for (size_t i = 0; i < played.size(); i += 97) EXPECT_FLOAT_EQ(played[i], captured[i] * 0.5f);
    tone.stopSelf = true;  // a procedure may stop itself from its cycle
    dev->runCycles(3);
    EXPECT_EQ(tone.calls.load(), 4);
    EXPECT_EQ(AudioDeviceDestroyIOProcID(dev->id(), tone.id), noErr);
    dev->unplug();
}

// Plays a sparse click train (every 1000th sample, alternately +1 and
// -0.5) on the first channel.
struct Clicks {
    AudioDeviceIOProcID id = nullptr;
    uint64_t next = 0;
    static float at(uint64_t t) { return t % 1000 == 0 ? (t / 1000 % 2 ? -0.5f : 1.0f) : 0.0f; }
    static OSStatus proc(AudioObjectID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                         AudioBufferList* out, const AudioTimeStamp*, void* c) {
        auto* self = static_cast<Clicks*>(c);
        auto* dst = static_cast<float*>(out->mBuffers[0].mData);
        const UInt32 ch = out->mBuffers[0].mNumberChannels;
        const UInt32 frames = out->mBuffers[0].mDataByteSize / (4 * ch);
        for (UInt32 f = 0; f < frames; ++f, ++self->next)
            for (UInt32 k = 0; k < ch; ++k) dst[f * ch + k] = k == 0 ? at(self->next) : 0.0f;
        return noErr;
    }
};

// The microphone hears what was played before the current cycle, delayed
// and filtered exactly: sample t is the sum of taps[k] times what was played
// at t - delay - k. What the current cycle plays is not heard yet, so a
// delay shorter than the cycle loses the taps that would reach into it.
TEST(CoreAudioHal, TheEchoPathIsTheDelayedFilteredPlayedSignal) {
    const std::vector<float> taps = {0.5f, -0.25f, 0.125f, 0.0f, 0.0625f, 0.03f, 0.02f, 0.01f};
    for (UInt32 delay : {0u, 100u, 333u, 480u, 2000u, 2999u}) {
        SCOPED_TRACE(delay);
        HalDeviceConfig cfg;
        auto dev = VirtualAudioDevice::create(cfg, VirtualAudioDevice::Clock::Manual);
        dev->setEchoPath(delay, taps);
        Clicks clicks;
        ASSERT_EQ(AudioDeviceCreateIOProcID(dev->id(), &Clicks::proc, &clicks, &clicks.id), noErr);
        ASSERT_EQ(AudioDeviceStart(dev->id(), clicks.id), noErr);
        dev->runCycles(20);  // 480 frames each
        const auto captured = dev->captured();
        ASSERT_EQ(captured.size(), 20u * 480 * 2);
        for (uint64_t t = 0; t < 20u * 480; ++t) {
            const uint64_t cycleStart = t / 480 * 480;
            float want = 0;
            for (size_t k = 0; k < taps.size(); ++k)
                if (t >= delay + k && t - delay - k < cycleStart) want += taps[k] * Clicks::at(t - delay - k);
            ASSERT_NEAR(captured[2 * t], want, 1e-6f) << "sample " << t;
            ASSERT_NEAR(captured[2 * t + 1], want, 1e-6f) << "sample " << t;
        }
        EXPECT_EQ(AudioDeviceDestroyIOProcID(dev->id(), clicks.id), noErr);
        dev->unplug();
    }
}

// Plays the running sample count (interleaved samples since the start) and
// captures its negative, so any sample of either recording names its place.
struct Count {
    AudioDeviceIOProcID id = nullptr;
    float next = 0;
    static OSStatus proc(AudioObjectID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                         AudioBufferList* out, const AudioTimeStamp*, void* c) {
        auto* self = static_cast<Count*>(c);
        auto* dst = static_cast<float*>(out->mBuffers[0].mData);
        for (UInt32 i = 0; i < out->mBuffers[0].mDataByteSize / 4; ++i) dst[i] = self->next++;
        return noErr;
    }
};

// The recordings keep the last of what was played and captured up to their
// limit, whatever the cycles' lengths, and a reader may take only their end.
TEST(CoreAudioHal, RecordingsKeepTheirEndUpToTheLimitAndGiveTheLastFrames) {
    struct Row {
        std::vector<UInt32> cycles;
        int runs;
        double limitSeconds;
        size_t lastFrames;
    };
    const Row rows[] = {
        {{480}, 3, 60, SIZE_MAX},               // less than one chunk of the store
        {{480, 512, 333}, 200, 60, SIZE_MAX},   // many chunks, cycles across their ends
        {{480, 512, 333}, 200, 0.3, SIZE_MAX},  // the limit drops the oldest
        {{9000}, 40, 1.5, 24000},               // a cycle longer than a chunk; the last half second
        {{333}, 300, 60, 1},
        {{480}, 10, 60, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.cycles.size() << " cycle lengths x" << r.runs << ", limit "
                                        << r.limitSeconds << " s, last " << r.lastFrames);
        HalDeviceConfig cfg;  // 48 kHz, two channels each way
        auto dev = VirtualAudioDevice::create(cfg, VirtualAudioDevice::Clock::Manual);
        dev->setCaptureSource([](float* out, UInt32 frames, UInt32 channels, uint64_t index) {
            for (UInt32 i = 0; i < frames * channels; ++i) out[i] = -float(index * channels + i) - 1;
        });
        dev->setCycleFrames(r.cycles);
        dev->setPlayedLimitSeconds(r.limitSeconds);
        Count count;
        ASSERT_EQ(AudioDeviceCreateIOProcID(dev->id(), &Count::proc, &count, &count.id), noErr);
        ASSERT_EQ(AudioDeviceStart(dev->id(), count.id), noErr);
        dev->runCycles(r.runs);
        const size_t total = static_cast<size_t>(count.next);
        const size_t kept = std::min(total, static_cast<size_t>(r.limitSeconds * 48000 * 2));
        const size_t last = std::min(kept, r.lastFrames == SIZE_MAX ? SIZE_MAX : 2 * r.lastFrames);
        const std::vector<float> played = dev->played(r.lastFrames), captured = dev->captured(r.lastFrames);
        ASSERT_EQ(played.size(), last);
        ASSERT_EQ(captured.size(), last);
        for (size_t i = 0; i < last; ++i) {
            ASSERT_EQ(played[i], float(total - last + i)) << "sample " << i;
            ASSERT_EQ(captured[i], -float(total - last + i) - 1) << "sample " << i;
        }
        EXPECT_EQ(dev->played().size(), kept);
        dev->clearPlayed();
        EXPECT_TRUE(dev->played().empty());
        EXPECT_TRUE(dev->captured(5).empty());
        EXPECT_EQ(AudioDeviceDestroyIOProcID(dev->id(), count.id), noErr);
        dev->unplug();
    }
}

TEST(CoreAudioHal, RealTimeClockPacesCyclesAndAStallStopsThem) {
    HalDeviceConfig cfg;
    cfg.bufferFrames = 480;  // 10 ms
    auto dev = VirtualAudioDevice::create(cfg);
    Tone tone;
    ASSERT_EQ(AudioDeviceCreateIOProcID(dev->id(), &Tone::proc, &tone, &tone.id), noErr);
    ASSERT_EQ(AudioDeviceStart(dev->id(), tone.id), noErr);
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return tone.calls.load() >= 10; }));
    dev->stall(true);
    int stalledAt = tone.calls.load();
    // A stalled device makes no further calls (a cycle in progress may end).
    EXPECT_FALSE(
        orvane::testing::waitUntil([&] { return tone.calls.load() > stalledAt + 1; }, std::chrono::milliseconds(150)));
    dev->stall(false);
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return tone.calls.load() > stalledAt + 5; }));
    EXPECT_EQ(AudioDeviceStop(dev->id(), tone.id), noErr);
    EXPECT_EQ(AudioDeviceDestroyIOProcID(dev->id(), tone.id), noErr);
    dev->unplug();
}

TEST(CoreAudioHal, FormatChangeReachesStreamFormatListeners) {
    HalDeviceConfig cfg;
    auto dev = VirtualAudioDevice::create(cfg, VirtualAudioDevice::Clock::Manual);
    ListenerLog log;
    auto sfmt = addr(kAudioDevicePropertyStreamFormat, kAudioObjectPropertyScopeInput);
    ASSERT_EQ(AudioObjectAddPropertyListener(dev->id(), &sfmt, &ListenerLog::proc, &log), noErr);
    dev->changeFormat(false, 44100, 2);  // output side: not listened to
    dev->changeFormat(true, 16000, 1);
    coreaudio::flushNotifications();
    EXPECT_EQ(log.count(kAudioDevicePropertyStreamFormat), 1);
    AudioStreamBasicDescription f{};
    UInt32 size = sizeof f;
    ASSERT_EQ(AudioObjectGetPropertyData(dev->id(), &sfmt, 0, nullptr, &size, &f), noErr);
    EXPECT_EQ(f.mSampleRate, 16000);
    EXPECT_EQ(f.mChannelsPerFrame, 1u);
    EXPECT_EQ(f.mBytesPerFrame, 4u);
    EXPECT_EQ(AudioObjectRemovePropertyListener(dev->id(), &sfmt, &ListenerLog::proc, &log), noErr);
    dev->unplug();
}

}  // namespace
