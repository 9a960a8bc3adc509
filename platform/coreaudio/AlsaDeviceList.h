#pragma once
// The machine's sound devices, as the program finds them at start-up and
// keeps them while it runs: ALSA's "default" PCM (on a desktop it reaches
// PulseAudio or PipeWire) first, then every PCM that ALSA's name hints list
// and that opens (plugins for other uses, such as surround mixes, digital
// outputs and raw hardware that the sound server holds, are left out). Each
// becomes an AlsaAudioDevice in the HAL's device list. A watcher thread
// sleeps until something the list is made of can have changed: a node
// appearing or vanishing in the sound-device directory (/dev/snd, where a
// plugged card shows), a configuration file ALSA reads being rewritten, or
// one of the list's devices failing. Then it reads the hints again: a PCM
// that appears is opened and added, one that disappears (or failed beyond
// recovery) is taken out, so the HAL's device-list listeners hear of
// plug-in and plug-out.
//
// With no device at all, a virtual device stands in (silence captured,
// output discarded), so a meeting still runs; standingIn() tells so. The
// system's default devices become "default" (else the first device with the
// side); a default that is another driver's device keeps its place.

#include <functional>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/coreaudio/AlsaAudioDevice.h"
#include "platform/coreaudio/VirtualAudioDevice.h"

namespace coreaudio {

struct AlsaDeviceListOptions {
    Float64 sampleRate = 48000;
    UInt32 bufferFrames = 480;  // one period, 10 ms
    UInt32 channels = 2;
};

class AlsaDeviceList {
public:
    struct Entry {
        std::string pcm;  // the ALSA name
        std::shared_ptr<AlsaAudioDevice> device;
    };

    // The name of the virtual device that stands in.
    static constexpr const char* kStandInName = "无可用音频设备";

    static AlsaDeviceList& shared();
    // Opens what is there now and makes "default" (else the first device) the
    // system's default for each side. Answers the number of ALSA devices.
    int open(const AlsaDeviceListOptions& options = {});
    // Reads the hints again: adds what appeared, removes what went away.
    void refresh();
    // Starts the watcher; `nodes` is the directory where sound-device nodes
    // come and go.
    void startWatching(const std::filesystem::path& nodes = "/dev/snd");
    // How many times the list has been read (open, refresh and the watcher),
    // and how many times the watcher woke up.
    std::uint64_t refreshes() const { return refreshes_.load(); }
    std::uint64_t watcherWakeups() const { return wakeups_.load(); }
    // Stops watching and takes every device out of the HAL; returns once the
    // HAL's listeners have been told.
    void close();

    std::vector<Entry> entries();
    bool standingIn();
    // Called (on the thread that refreshed, outside the list's lock) each time
    // the stand-in takes over: at opening or when the last device went away.
    void setStandInHandler(std::function<void()> handler);
    std::shared_ptr<VirtualAudioDevice> standIn();

    // The PCM names of the system configuration (ALSA_CONFIG_PATH, or the
    // system's files with ~/.asoundrc) that are offered, "default" first, with
    // their description and the sides they serve.
    struct Hint {
        std::string pcm, description;
        bool capture = true, playback = true;
    };
    static std::vector<Hint> hintedPcms();

    // The files ALSA builds its configuration from: the files of
    // ALSA_CONFIG_PATH, or the system's main file and the files it takes in;
    // `directory` entries stand for every ".conf" file in them.
    struct ConfigSource {
        std::filesystem::path path;
        bool directory = false;
    };
    static std::vector<ConfigSource> configSources();

private:
    // Answers whether the stand-in took over.
    bool refreshLocked();
    struct Watches;
    static std::shared_ptr<Watches> armWatches(const std::filesystem::path& nodes);
    void watch(std::filesystem::path nodes, std::shared_ptr<Watches> watches);
    void wakeWatcher();
    void tellStandIn();
    void updateDefaultsLocked();
    void openLocked(const Hint& hint);
    // Devices in the HAL that are not this list's (another driver's).
    std::size_t otherDevices() const;

    std::mutex lock_;
    AlsaDeviceListOptions options_;
    std::vector<Entry> entries_;
    std::shared_ptr<VirtualAudioDevice> standIn_;
    std::function<void()> standInHandler_;
    std::thread watcher_;
    bool watching_ = false;
    std::atomic<int> wakeFd_{-1};  // an eventfd: stop, or a device failed
    std::atomic<std::uint64_t> refreshes_{0}, wakeups_{0};
};

}  // namespace coreaudio
