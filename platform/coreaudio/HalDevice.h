#pragma once
// Base of every device of the layer: its HAL properties (names, streams and
// formats, volumes and mute per element, hog owner, buffer size, latency,
// liveness) and its I/O procedures. A driver owns the I/O thread and calls
// runCycle once per period; the layer registers devices with addDevice and
// takes them away with removeDevice (plug-in and plug-out).

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/coreaudio/CoreAudioTypes.h"

namespace coreaudio {

struct HalDeviceConfig {
    std::string name = "Virtual Device";
    std::string manufacturer = "Orvane";
    UInt32 inputChannels = 2;
    UInt32 outputChannels = 2;
    Float64 sampleRate = 48000;
    UInt32 bufferFrames = 480;      // frames per cycle
    UInt32 inputLatencyFrames = 0;  // device plus stream latency reported
    UInt32 outputLatencyFrames = 0;
    bool canBeDefault = true;
    bool aggregate = false;
    bool masterVolume = true;          // a settable master volume and mute
    bool channelVolumes = true;        // settable per-channel volume and mute
    bool inputHasTerminalType = true;  // the input stream names its terminal (a microphone); 0 when not
};

class HalDevice : public std::enable_shared_from_this<HalDevice> {
public:
    explicit HalDevice(const HalDeviceConfig& config);
    virtual ~HalDevice();

    AudioDeviceID id() const { return id_.load(); }
    const HalDeviceConfig& config() const { return config_; }
    bool alive() const { return alive_.load(); }
    bool running() const { return runningProcs_.load() > 0; }
    uint64_t cycles() const { return cycles_.load(); }

    // Property access; scope decides input or output where it matters.
    virtual bool hasProperty(const AudioObjectPropertyAddress& a);
    virtual OSStatus isSettable(const AudioObjectPropertyAddress& a, bool* settable);
    virtual OSStatus getSize(const AudioObjectPropertyAddress& a, UInt32* size);
    virtual OSStatus get(const AudioObjectPropertyAddress& a, UInt32* size, void* data);
    virtual OSStatus set(const AudioObjectPropertyAddress& a, UInt32 size, const void* data);
    OSStatus streamProperty(bool input, const AudioObjectPropertyAddress& a, UInt32* size, void* data);

    OSStatus createIOProc(AudioDeviceIOProc proc, void* client, AudioDeviceIOProcID* out);
    OSStatus destroyIOProc(AudioDeviceIOProcID id);
    OSStatus start(AudioDeviceIOProcID id);
    OSStatus stop(AudioDeviceIOProcID id);
    // The I/O procedures created on the device and not destroyed.
    size_t registeredProcs();

    // The stream format of one side (32-bit float, interleaved).
    AudioStreamBasicDescription streamFormat(bool input) const;
    // Changes a side's format (rate and channels) and tells the listeners.
    void changeStreamFormat(bool input, Float64 sampleRate, UInt32 channels);
    // Another process holds the device exclusively (-1: nobody).
    void setHogOwner(pid_type pid) { hogOwner_.store(pid); }
    float volume(bool input, UInt32 element);
    // The latency a side reports (device plus stream, frames); drivers that
    // measure it override the configured figure.
    virtual UInt32 latencyFrames(bool input) const {
        return input ? config_.inputLatencyFrames : config_.outputLatencyFrames;
    }

    // Called by the layer when the device is added or taken away.
    void attach(AudioDeviceID id);
    void detach();

protected:
    // Calls every started procedure with one cycle of interleaved float audio
    // (input may be null for an output-only device, output null for input-only).
    void runCycle(const float* input, UInt32 inFrames, float* output, UInt32 outFrames);
    // The driver starts its I/O thread when the first procedure starts and
    // stops it when the last one stops (never from the I/O thread itself).
    virtual void startIO() = 0;
    virtual void stopIO() = 0;
    bool onIOThread() const;
    void markIOThread();

    HalDeviceConfig config_;

private:
    struct Proc {
        AudioDeviceIOProc proc;
        void* client;
        bool started = false;
        bool destroyed = false;
    };
    std::atomic<AudioDeviceID> id_{0};
    std::atomic<bool> alive_{false};
    std::atomic<int> runningProcs_{0};
    std::atomic<uint64_t> cycles_{0};
    std::atomic<pid_type> hogOwner_{-1};
    std::atomic<uint64_t> ioThread_{0};
    std::recursive_mutex procLock_;
    std::vector<std::unique_ptr<Proc>> procs_;
    std::mutex stateLock_;
    std::vector<float> inVolume_, outVolume_;  // element 0 = master
    std::vector<UInt32> inMute_, outMute_;
    UInt32 bufferFrames_;
    // Read by the I/O cycle while a test changes the stream format.
    std::atomic<Float64> inRate_, outRate_;
    std::atomic<UInt32> inChannels_, outChannels_;
    double sampleTime_ = 0;
};

// The registry of devices behind the system object.
void addDevice(const std::shared_ptr<HalDevice>& device);
void removeDevice(AudioDeviceID id);
std::shared_ptr<HalDevice> findDevice(AudioDeviceID id);
// Makes a device the system default for input and/or output (tests and
// settings); tells the default-device listeners.
void setDefaultDevice(bool input, AudioDeviceID id);
// Tells listeners of an object that a property changed (asynchronously, on
// the notification thread).
void notifyPropertyChanged(AudioObjectID object, const AudioObjectPropertyAddress& address);
// Waits until every queued notification has been delivered.
void flushNotifications();

}  // namespace coreaudio
