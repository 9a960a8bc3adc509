// The machine's sound devices as start-up opens them, on ALSA's own plugins
// (no sound card needed): a configuration of the test's own, pointed to by
// ALSA_CONFIG_PATH, makes "default" file PCMs over the null PCM, which write
// what is played into one file and capture what another file holds.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/coreaudio/AlsaDeviceList.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/AudioUnit.h"
#include "testing/TempDir.h"
#include "testing/WaitUntil.h"

namespace {

using coreaudio::AlsaDeviceList;

constexpr double kRate = 48000;

// Frequency from zero crossings and level (RMS) of mono samples.
struct Reading {
    double frequency = 0, rms = 0;
};
Reading read(const std::vector<float>& x) {
    Reading r;
    if (x.size() < 2) return r;
    size_t crossings = 0;
    double sum = 0;
    for (size_t i = 1; i < x.size(); ++i) {
        if ((x[i - 1] < 0) != (x[i] < 0)) ++crossings;
        sum += double(x[i]) * x[i];
    }
    r.frequency = crossings / 2.0 / (x.size() / kRate);
    r.rms = std::sqrt(sum / x.size());
    return r;
}

void writeToneFile(const std::filesystem::path& path, double hz, double amplitude, double seconds) {
    std::vector<int16_t> s(size_t(kRate * seconds));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = int16_t(std::lround(amplitude * 32767 * std::sin(2 * M_PI * hz * i / kRate)));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(s.data()), std::streamsize(s.size() * 2));
}

std::vector<float> readS16File(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        int16_t v;
        std::memcpy(&v, bytes.data() + 2 * i, 2);
        out[i] = v / 32768.0f;
    }
    return out;
}

// "default" plays into played.raw and captures from tone.raw (16-bit mono);
// `extra` adds PCMs to the configuration.
class AlsaFiles {
public:
    explicit AlsaFiles(const std::string& extra, bool withDefault = true) {
        writeToneFile(dir / "tone.raw", 1500, 0.25, 30);
        write(extra, withDefault);
    }
    ~AlsaFiles() { unsetenv("ALSA_CONFIG_PATH"); }
    // A configuration in a file of a new name, so ALSA reads it again.
    void write(const std::string& extra, bool withDefault = true) {
        std::string text = "pcm.null { type null }\n";
        if (withDefault)
            // A capture stream of the file plugin writes what it reads into its
            // `file` as well: each direction has a PCM of its own.
            text += "pcm.toplayed { type file slave.pcm \"null\" file \"" + played().string() +
                    "\" format \"raw\" }\n"
                    "pcm.fromtone { type file slave.pcm \"null\" file \"/dev/null\" infile \"" +
                    (dir / "tone.raw").string() +
                    "\" format \"raw\" }\n"
                    "pcm.!default { type asym\n"
                    "  playback.pcm { type plug slave { pcm \"toplayed\" format S16_LE channels 1 rate 48000 } }\n"
                    "  capture.pcm { type plug slave { pcm \"fromtone\" format S16_LE channels 1 rate 48000 } } }\n";
        else
            text += "pcm.!default { type hw card 31 }\n";  // no such card
        text += extra;
        path_ = dir.write("asoundrc-" + std::to_string(++version_), text);
        setenv("ALSA_CONFIG_PATH", path_.c_str(), 1);
    }
    // The configuration's file rewritten where it is, as an editor saves it
    // (a new file renamed over the old one).
    void rewrite(const std::string& extra) {
        const std::filesystem::path current = path_;
        write(extra);
        std::filesystem::rename(path_, current);
        path_ = current;
        setenv("ALSA_CONFIG_PATH", path_.c_str(), 1);
    }
    std::filesystem::path played() const { return dir / "played.raw"; }
    orvane::testing::TempDir dir{"orvane-alsa"};

private:
    int version_ = 0;
    std::filesystem::path path_;
};

const char* kSpare = "pcm.spare { type plug slave.pcm \"null\" hint { show on description \"Spare output\" } }\n";

AudioDeviceID defaultDevice(bool input) {
    AudioObjectPropertyAddress a{
        input ? kAudioHardwarePropertyDefaultInputDevice : kAudioHardwarePropertyDefaultOutputDevice,
        kAudioObjectPropertyScopeGlobal, 0};
    AudioDeviceID id = 0;
    UInt32 size = sizeof id;
    AudioObjectGetPropertyData(kAudioObjectSystemObject, &a, 0, nullptr, &size, &id);
    return id;
}

UInt32 latency(AudioDeviceID id, bool input) {
    AudioObjectPropertyAddress a{kAudioDevicePropertyLatency,
                                 input ? kAudioObjectPropertyScopeInput : kAudioObjectPropertyScopeOutput, 0};
    UInt32 v = 0, size = sizeof v;
    EXPECT_EQ(AudioObjectGetPropertyData(id, &a, 0, nullptr, &size, &v), noErr);
    return v;
}

// Plays a 1 kHz sine at half scale on both channels and keeps the first
// channel of what it captures.
struct Loop {
    std::mutex mutex;
    std::vector<float> captured;
    double phase = 0;
    std::atomic<int> cycles{0};
    static OSStatus proc(AudioObjectID, const AudioTimeStamp*, const AudioBufferList* in, const AudioTimeStamp*,
                         AudioBufferList* out, const AudioTimeStamp*, void* c) {
        auto* self = static_cast<Loop*>(c);
        if (in && in->mNumberBuffers) {
            const auto* x = static_cast<const float*>(in->mBuffers[0].mData);
            std::lock_guard<std::mutex> g(self->mutex);
            for (UInt32 i = 0; i < in->mBuffers[0].mDataByteSize / 8; ++i) self->captured.push_back(x[2 * i]);
        }
        if (out && out->mNumberBuffers) {
            auto* y = static_cast<float*>(out->mBuffers[0].mData);
            for (UInt32 i = 0; i < out->mBuffers[0].mDataByteSize / 8; ++i) {
                y[2 * i] = y[2 * i + 1] = float(0.5 * std::sin(self->phase));
                self->phase += 2 * M_PI * 1000 / kRate;
            }
        }
        ++self->cycles;
        return noErr;
    }
};

TEST(AlsaDeviceList, StartUpOpensDefaultAndTheHintedDevicesAndRunsThemOnTheFiles) {
    AlsaFiles alsa(kSpare);
    auto& list = AlsaDeviceList::shared();
    ASSERT_EQ(list.open(), 2);
    const auto entries = list.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].pcm, "default");
    EXPECT_EQ(entries[1].pcm, "spare");
    EXPECT_EQ(entries[1].device->config().name, "Spare output");
    EXPECT_FALSE(list.standingIn());
    const AudioDeviceID dev = entries[0].device->id();
    EXPECT_EQ(defaultDevice(true), dev);
    EXPECT_EQ(defaultDevice(false), dev);
    EXPECT_TRUE(entries[0].device->paced());  // the file plugin takes everything at once

    Loop loop;
    AudioDeviceIOProcID id = nullptr;
    ASSERT_EQ(AudioDeviceCreateIOProcID(dev, &Loop::proc, &loop, &id), noErr);
    ASSERT_EQ(AudioDeviceStart(dev, id), noErr);
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return loop.cycles.load() >= 100; }));
    // Measured while it runs: the period held, and no more than the buffer.
    for (bool input : {true, false}) {
        EXPECT_GE(latency(dev, input), 480u) << input;
        EXPECT_LE(latency(dev, input), 4 * 480u) << input;
    }
    ASSERT_EQ(AudioDeviceStop(dev, id), noErr);
    ASSERT_EQ(AudioDeviceDestroyIOProcID(dev, id), noErr);
    list.close();

    // What arrived from the tone file: 1.5 kHz at its level (0.25 peak).
    std::vector<float> captured;
    {
        std::lock_guard<std::mutex> g(loop.mutex);
        captured = loop.captured;
    }
    ASSERT_GE(captured.size(), size_t(kRate / 2));
    const Reading in = read(captured);
    EXPECT_NEAR(in.frequency, 1500, 15);
    EXPECT_NEAR(in.rms, 0.25 / std::sqrt(2.0), 0.01);
    // What was played into the file: 1 kHz at half scale (the two channels
    // mixed into the file's one).
    const auto played = readS16File(alsa.played());
    ASSERT_GE(played.size(), size_t(kRate / 2));
    const Reading out = read(played);
    EXPECT_NEAR(out.frequency, 1000, 10);
    EXPECT_NEAR(out.rms, 0.5 / std::sqrt(2.0), 0.02);
}

TEST(AlsaDeviceList, FollowsDevicesThatComeAndGo) {
    AlsaFiles alsa(kSpare);
    auto& list = AlsaDeviceList::shared();
    ASSERT_EQ(list.open(), 2);
    coreaudio::flushNotifications();  // the opening's own news is told before the listener is added
    static std::atomic<int> listChanges{0};
    listChanges = 0;
    AudioObjectPropertyAddress devices{kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal, 0};
    auto listener = [](AudioObjectID, UInt32 n, const AudioObjectPropertyAddress* a, void*) -> OSStatus {
        for (UInt32 i = 0; i < n; ++i)
            if (a[i].mSelector == kAudioHardwarePropertyDevices) ++listChanges;
        return noErr;
    };
    ASSERT_EQ(AudioObjectAddPropertyListener(kAudioObjectSystemObject, &devices, listener, nullptr), noErr);
    const auto spare = list.entries()[1].device;

    alsa.write("");  // the spare device is gone
    list.refresh();
    coreaudio::flushNotifications();
    ASSERT_EQ(list.entries().size(), 1u);
    EXPECT_FALSE(spare->alive());
    EXPECT_EQ(listChanges.load(), 1);

    alsa.write(kSpare);  // and back
    list.refresh();
    coreaudio::flushNotifications();
    ASSERT_EQ(list.entries().size(), 2u);
    EXPECT_EQ(list.entries()[1].pcm, "spare");
    EXPECT_EQ(listChanges.load(), 2);

    list.refresh();  // nothing changed: nothing told
    coreaudio::flushNotifications();
    EXPECT_EQ(listChanges.load(), 2);
    AudioObjectRemovePropertyListener(kAudioObjectSystemObject, &devices, listener, nullptr);
    list.close();
}

// Counts the HAL's device-list notifications (what plug-in and plug-out are
// told from).
class DeviceListChanges {
public:
    DeviceListChanges() {
        coreaudio::flushNotifications();
        count_ = 0;
        AudioObjectAddPropertyListener(kAudioObjectSystemObject, &kDevices, &DeviceListChanges::heard, nullptr);
    }
    ~DeviceListChanges() { AudioObjectRemovePropertyListener(kAudioObjectSystemObject, &kDevices, &heard, nullptr); }
    int count() const {
        coreaudio::flushNotifications();
        return count_.load();
    }

private:
    static OSStatus heard(AudioObjectID, UInt32 n, const AudioObjectPropertyAddress* a, void*) {
        for (UInt32 i = 0; i < n; ++i)
            if (a[i].mSelector == kAudioHardwarePropertyDevices) ++count_;
        return noErr;
    }
    static constexpr AudioObjectPropertyAddress kDevices{kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal,
                                                         0};
    static inline std::atomic<int> count_{0};
};

// A write the watcher wakes for but that is not what the list is made of;
// answers once the watcher has looked at it.
void unrelatedWrite(AlsaDeviceList& list, const orvane::testing::TempDir& dir) {
    const auto woke = list.watcherWakeups();
    dir.write("played.raw", "not a configuration");
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return list.watcherWakeups() > woke; }));
}

// The watcher sleeps while nothing changes, and each change of a node or of
// the configuration reads the list once, telling the HAL what it told when
// the list was read by hand.
TEST(AlsaDeviceList, TheWatcherReadsTheListOncePerChangeAndNeverWhileNothingChanges) {
    AlsaFiles alsa(kSpare);
    orvane::testing::TempDir nodes{"orvane-snd"};
    auto& list = AlsaDeviceList::shared();
    ASSERT_EQ(list.open(), 2);
    DeviceListChanges changes;
    list.startWatching(nodes.path());
    const auto base = list.refreshes();

    // Left alone (a timer would have read the list by now), and woken by a
    // file beside the configuration: no reading.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    unrelatedWrite(list, alsa.dir);
    EXPECT_EQ(list.refreshes(), base);

    struct Step {
        const char* change;
        std::function<void()> make;
        std::size_t devices;
        int changesTold;  // so far
    };
    const Step steps[] = {
        {"a card's node appears", [&] { nodes.write("controlC1", ""); }, 2, 0},
        {"the configuration loses the spare device", [&] { alsa.rewrite(""); }, 1, 1},
        {"the configuration has it again", [&] { alsa.rewrite(kSpare); }, 2, 2},
        {"the card's node vanishes", [&] { std::filesystem::remove(nodes / "controlC1"); }, 2, 2},
    };
    std::uint64_t expected = base;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change);
        step.make();
        ++expected;
        ASSERT_TRUE(orvane::testing::waitUntil([&] { return list.refreshes() >= expected; }));
        EXPECT_EQ(list.entries().size(), step.devices);
        EXPECT_EQ(changes.count(), step.changesTold);
    }
    unrelatedWrite(list, alsa.dir);
    EXPECT_EQ(list.refreshes(), expected);  // one reading per change, none more
    EXPECT_EQ(list.entries()[1].pcm, "spare");
    list.close();
}

// Without sound hardware the node directory is missing: the watcher waits
// for it to appear, then watches what comes in it.
TEST(AlsaDeviceList, TheWatcherSeesTheNodeDirectoryAppearAndThenItsNodes) {
    AlsaFiles alsa("");
    orvane::testing::TempDir dev{"orvane-dev"};
    auto& list = AlsaDeviceList::shared();
    ASSERT_EQ(list.open(), 1);
    DeviceListChanges changes;
    list.startWatching(dev / "snd");
    const auto base = list.refreshes();
    std::filesystem::create_directory(dev / "snd");
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return list.refreshes() >= base + 1; }));
    dev.write("snd/controlC0", "");
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return list.refreshes() >= base + 2; }));
    unrelatedWrite(list, alsa.dir);
    EXPECT_EQ(list.refreshes(), base + 2);
    EXPECT_EQ(list.entries().size(), 1u);
    EXPECT_EQ(changes.count(), 0);  // the devices stayed what they were
    list.close();
}

// A device that fails beyond recovery wakes the watcher, which takes it out
// although no node and no watched file changed.
TEST(AlsaDeviceList, ADeviceThatFailsIsTakenOutAtOnce) {
    AlsaFiles alsa(kSpare);
    orvane::testing::TempDir nodes{"orvane-snd"};
    auto& list = AlsaDeviceList::shared();
    ASSERT_EQ(list.open(), 2);
    DeviceListChanges changes;
    list.startWatching(nodes.path());
    const auto spare = list.entries()[1].device;
    // The spare PCM no longer opens, in a file of a new name the watcher does
    // not watch: only the device's failure can tell.
    alsa.write("pcm.spare { type hw card 31 }\n");
    AudioDeviceIOProcID id = nullptr;
    Loop loop;
    ASSERT_EQ(AudioDeviceCreateIOProcID(spare->id(), &Loop::proc, &loop, &id), noErr);
    AudioDeviceStart(spare->id(), id);
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return list.entries().size() == 1; }));
    EXPECT_TRUE(spare->failed());
    EXPECT_FALSE(spare->alive());
    EXPECT_EQ(changes.count(), 1);
    list.close();
}

// The last device goes: the stand-in takes over (and says so once); a device
// that comes back takes its place again.
TEST(AlsaDeviceList, TheStandInTakesOverWhenTheLastDeviceGoesAndLeavesWhenOneComes) {
    AlsaFiles alsa("");
    auto& list = AlsaDeviceList::shared();
    std::atomic<int> told{0};
    list.setStandInHandler([&] { ++told; });
    ASSERT_EQ(list.open(), 1);
    EXPECT_EQ(told.load(), 0);

    alsa.write("", false);  // no device left
    list.refresh();
    list.refresh();
    ASSERT_TRUE(list.standingIn());
    EXPECT_EQ(told.load(), 1);
    EXPECT_EQ(defaultDevice(true), list.standIn()->id());
    EXPECT_EQ(defaultDevice(false), list.standIn()->id());

    alsa.write("");  // the default device is back
    list.refresh();
    EXPECT_FALSE(list.standingIn());
    ASSERT_EQ(list.entries().size(), 1u);
    EXPECT_EQ(defaultDevice(true), list.entries()[0].device->id());
    EXPECT_EQ(defaultDevice(false), list.entries()[0].device->id());
    EXPECT_EQ(told.load(), 1);
    list.setStandInHandler(nullptr);
    list.close();
}

// The voice-processing unit on the system's devices, as the engine opens it.
struct VoiceClient {
    AudioUnit unit = nullptr;
    std::mutex mutex;
    std::vector<float> captured;
    static OSStatus input(void* c, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* ts, UInt32 bus,
                          UInt32 frames, AudioBufferList*) {
        auto* self = static_cast<VoiceClient*>(c);
        std::vector<int16_t> buf(frames * 2);
        struct {
            UInt32 n;
            AudioBuffer b;
        } list{1, {2, frames * 4, buf.data()}};
        OSStatus st = AudioUnitRender(self->unit, flags, ts, bus, frames, reinterpret_cast<AudioBufferList*>(&list));
        std::lock_guard<std::mutex> g(self->mutex);
        for (UInt32 i = 0; i < frames; ++i) self->captured.push_back(buf[2 * i] / 32768.0f);
        return st;
    }
    static OSStatus render(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                           AudioBufferList* io) {
        std::memset(io->mBuffers[0].mData, 0, io->mBuffers[0].mDataByteSize);
        return noErr;
    }
    OSStatus start() {
        AudioComponentDescription d{kAudioUnitType_Output, kAudioUnitSubType_VoiceProcessingIO,
                                    kAudioUnitManufacturer_Apple, 0, 0};
        OSStatus st = AudioComponentInstanceNew(AudioComponentFindNext(nullptr, &d), &unit);
        if (st != noErr) return st;
        AURenderCallbackStruct in{&input, this}, out{&render, this};
        AudioUnitSetProperty(unit, kAudioOutputUnitProperty_SetInputCallback, kAudioUnitScope_Global, 1, &in,
                             sizeof in);
        AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &out, sizeof out);
        if ((st = AudioUnitInitialize(unit)) != noErr) return st;
        return AudioOutputUnitStart(unit);
    }
    size_t frames() {
        std::lock_guard<std::mutex> g(mutex);
        return captured.size();
    }
    ~VoiceClient() {
        if (!unit) return;
        AudioOutputUnitStop(unit);
        AudioComponentInstanceDispose(unit);
    }
};

// The echo canceller is told the delay the devices measured, not nothing.
TEST(AlsaDeviceList, TheVoiceUnitIsToldTheMeasuredDelay) {
    AlsaFiles alsa("");
    auto& list = AlsaDeviceList::shared();
    ASSERT_EQ(list.open(), 1);
    const AudioDeviceID dev = list.entries()[0].device->id();
    {
        VoiceClient client;
        ASSERT_EQ(client.start(), noErr);
        ASSERT_TRUE(orvane::testing::waitUntil([&] { return client.frames() >= size_t(44100 * 1.5); }));
        const double measuredMs = (latency(dev, true) + latency(dev, false)) * 1000.0 / kRate;
        const int told = coreaudio::voiceProcessingStats(client.unit).lastDelayMs;
        EXPECT_GE(told, int(measuredMs) - 1);
        EXPECT_GE(told, 20);  // a period each way at least
        EXPECT_LE(told, 150);
    }
    list.close();
}

// No device opens: the stand-in carries the call (silence in, output
// discarded), and the voice unit starts on it instead of failing.
TEST(AlsaDeviceList, WithoutAUsableDeviceTheStandInCarriesTheCall) {
    AlsaFiles alsa("", false);
    auto& list = AlsaDeviceList::shared();
    EXPECT_EQ(list.open(), 0);
    ASSERT_TRUE(list.standingIn());
    const AudioDeviceID standIn = list.standIn()->id();
    EXPECT_EQ(defaultDevice(true), standIn);
    EXPECT_EQ(defaultDevice(false), standIn);
    {
        VoiceClient client;
        ASSERT_EQ(client.start(), noErr);
        ASSERT_TRUE(orvane::testing::waitUntil([&] { return client.frames() >= 44100 / 2; }));
        std::lock_guard<std::mutex> g(client.mutex);
        EXPECT_EQ(read(client.captured).rms, 0.0);
    }
    list.close();
    EXPECT_FALSE(list.standingIn());
}

}  // namespace
