#include "platform/coreaudio/AudioHardware.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <thread>

#include "platform/coreaudio/HalDevice.h"

namespace coreaudio {

namespace {

// Stream objects are derived from their device: one per direction.
constexpr AudioObjectID kStreamBit = 0x40000000u;
AudioStreamID streamIdOf(AudioDeviceID device, bool input) { return kStreamBit | (device << 1) | (input ? 1u : 0u); }

bool matches(const AudioObjectPropertyAddress& want, const AudioObjectPropertyAddress& got) {
    return (want.mSelector == kAudioObjectPropertySelectorWildcard || want.mSelector == got.mSelector) &&
           (want.mScope == kAudioObjectPropertyScopeWildcard || got.mScope == kAudioObjectPropertyScopeWildcard ||
            want.mScope == got.mScope) &&
           (want.mElement == kAudioObjectPropertyElementWildcard || want.mElement == got.mElement);
}

template <typename T>
OSStatus putValue(UInt32* size, void* data, const T& value) {
    if (!size || !data) return kAudioHardwareBadPropertySizeError;
    if (*size < sizeof(T)) return kAudioHardwareBadPropertySizeError;
    std::memcpy(data, &value, sizeof(T));
    *size = sizeof(T);
    return noErr;
}

template <typename T>
OSStatus takeValue(UInt32 size, const void* data, T& value) {
    if (!data || size < sizeof(T)) return kAudioHardwareBadPropertySizeError;
    std::memcpy(&value, data, sizeof(T));
    return noErr;
}

OSStatus putString(UInt32* size, void* data, const std::string& text) {
    if (!size || !data || *size == 0) return kAudioHardwareBadPropertySizeError;
    UInt32 n = std::min<UInt32>(*size - 1, static_cast<UInt32>(text.size()));
    std::memcpy(data, text.data(), n);
    static_cast<char*>(data)[n] = '\0';
    *size = n + 1;
    return noErr;
}

struct Listener {
    AudioObjectID object;
    AudioObjectPropertyAddress address;
    AudioObjectPropertyListenerProc proc;
    void* client;
};

class System {
public:
    static System& instance() {
        static System* system = new System();  // lives for the process
        return *system;
    }

    std::mutex lock;
    std::map<AudioDeviceID, std::shared_ptr<HalDevice>> devices;
    std::vector<AudioDeviceID> order;
    AudioDeviceID nextId = 100;
    AudioDeviceID defaultInput = 0, defaultOutput = 0;
    std::vector<Listener> listeners;

    // Notifications run on one thread, in order.
    void post(std::function<void()> job) {
        {
            std::lock_guard<std::mutex> g(queueLock_);
            queue_.push_back(std::move(job));
            ++posted_;
        }
        queueCond_.notify_all();
    }
    void flush() {
        std::unique_lock<std::mutex> g(queueLock_);
        uint64_t target = posted_;
        doneCond_.wait(g, [&] { return done_ >= target; });
    }

    AudioDeviceID firstCapable(bool input) {
        for (AudioDeviceID id : order) {
            auto& d = devices[id];
            const auto& c = d->config();
            if (c.canBeDefault && !c.aggregate && (input ? c.inputChannels : c.outputChannels) > 0) return id;
        }
        return 0;
    }
    AudioDeviceID defaultOf(bool input) {
        AudioDeviceID chosen = input ? defaultInput : defaultOutput;
        if (chosen && devices.count(chosen)) return chosen;
        return firstCapable(input);
    }

private:
    System() : thread_([this] { run(); }) { thread_.detach(); }
    void run() {
        pthread_setname_np(pthread_self(), "coreaudio-notify");
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> g(queueLock_);
                queueCond_.wait(g, [this] { return !queue_.empty(); });
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            job();
            {
                std::lock_guard<std::mutex> g(queueLock_);
                ++done_;
            }
            doneCond_.notify_all();
        }
    }
    std::mutex queueLock_;
    std::condition_variable queueCond_, doneCond_;
    std::deque<std::function<void()>> queue_;
    uint64_t posted_ = 0, done_ = 0;
    std::thread thread_;
};

OSStatus systemGet(const AudioObjectPropertyAddress& a, UInt32* size, void* data, bool sizeOnly) {
    System& s = System::instance();
    std::lock_guard<std::mutex> g(s.lock);
    switch (a.mSelector) {
        case kAudioHardwarePropertyDevices: {
            UInt32 bytes = static_cast<UInt32>(s.order.size() * sizeof(AudioDeviceID));
            if (sizeOnly) {
                *size = bytes;
                return noErr;
            }
            if (!size || !data) return kAudioHardwareBadPropertySizeError;
            UInt32 n = std::min<UInt32>(*size / sizeof(AudioDeviceID), static_cast<UInt32>(s.order.size()));
            std::memcpy(data, s.order.data(), n * sizeof(AudioDeviceID));
            *size = n * sizeof(AudioDeviceID);
            return noErr;
        }
        case kAudioHardwarePropertyDefaultInputDevice:
        case kAudioHardwarePropertyDefaultOutputDevice: {
            if (sizeOnly) {
                *size = sizeof(AudioDeviceID);
                return noErr;
            }
            return putValue(size, data, s.defaultOf(a.mSelector == kAudioHardwarePropertyDefaultInputDevice));
        }
        case kAudioHardwarePropertyRunLoop:
            if (sizeOnly) {
                *size = sizeof(void*);
                return noErr;
            }
            return putValue<void*>(size, data, nullptr);
        default:
            return kAudioHardwareUnknownPropertyError;
    }
}

std::shared_ptr<HalDevice> deviceFor(AudioObjectID object, bool* isStream, bool* streamInput) {
    *isStream = (object & kStreamBit) != 0;
    AudioDeviceID id = *isStream ? (object & ~kStreamBit) >> 1 : object;
    if (*isStream) *streamInput = (object & 1u) != 0;
    return findDevice(id);
}

}  // namespace

// ------------------------------------------------------------------ registry
namespace {
// The device list changed, and with it perhaps the default devices.
void notifyDeviceListChanged(bool inputDefaultChanged, bool outputDefaultChanged) {
    notifyPropertyChanged(kAudioObjectSystemObject,
                          {kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal, 0});
    if (inputDefaultChanged)
        notifyPropertyChanged(kAudioObjectSystemObject,
                              {kAudioHardwarePropertyDefaultInputDevice, kAudioObjectPropertyScopeGlobal, 0});
    if (outputDefaultChanged)
        notifyPropertyChanged(kAudioObjectSystemObject,
                              {kAudioHardwarePropertyDefaultOutputDevice, kAudioObjectPropertyScopeGlobal, 0});
}
}  // namespace

void addDevice(const std::shared_ptr<HalDevice>& device) {
    System& s = System::instance();
    AudioDeviceID id;
    AudioDeviceID oldIn, oldOut, newIn, newOut;
    {
        std::lock_guard<std::mutex> g(s.lock);
        oldIn = s.defaultOf(true);
        oldOut = s.defaultOf(false);
        id = s.nextId++;
        s.devices[id] = device;
        s.order.push_back(id);
        device->attach(id);
        newIn = s.defaultOf(true);
        newOut = s.defaultOf(false);
    }
    notifyDeviceListChanged(oldIn != newIn, oldOut != newOut);
}

void removeDevice(AudioDeviceID id) {
    System& s = System::instance();
    std::shared_ptr<HalDevice> device;
    AudioDeviceID oldIn, oldOut, newIn, newOut;
    {
        std::lock_guard<std::mutex> g(s.lock);
        auto it = s.devices.find(id);
        if (it == s.devices.end()) return;
        oldIn = s.defaultOf(true);
        oldOut = s.defaultOf(false);
        device = it->second;
        s.devices.erase(it);
        s.order.erase(std::remove(s.order.begin(), s.order.end(), id), s.order.end());
        if (s.defaultInput == id) s.defaultInput = 0;
        if (s.defaultOutput == id) s.defaultOutput = 0;
        newIn = s.defaultOf(true);
        newOut = s.defaultOf(false);
    }
    device->detach();  // stops its I/O: its procedures are called no more
    notifyPropertyChanged(id, {kAudioDevicePropertyDeviceIsAlive, kAudioObjectPropertyScopeGlobal, 0});
    notifyDeviceListChanged(oldIn != newIn, oldOut != newOut);
}

std::shared_ptr<HalDevice> findDevice(AudioDeviceID id) {
    System& s = System::instance();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.devices.find(id);
    return it == s.devices.end() ? nullptr : it->second;
}

void setDefaultDevice(bool input, AudioDeviceID id) {
    System& s = System::instance();
    {
        std::lock_guard<std::mutex> g(s.lock);
        (input ? s.defaultInput : s.defaultOutput) = id;
    }
    notifyPropertyChanged(kAudioObjectSystemObject,
                          {input ? kAudioHardwarePropertyDefaultInputDevice : kAudioHardwarePropertyDefaultOutputDevice,
                           kAudioObjectPropertyScopeGlobal, 0});
}

void notifyPropertyChanged(AudioObjectID object, const AudioObjectPropertyAddress& address) {
    System& s = System::instance();
    s.post([object, address] {
        System& sys = System::instance();
        std::vector<Listener> targets;
        {
            std::lock_guard<std::mutex> g(sys.lock);
            for (const auto& l : sys.listeners)
                if (l.object == object && matches(l.address, address)) targets.push_back(l);
        }
        for (const auto& l : targets) l.proc(object, 1, &address, l.client);
    });
}

void flushNotifications() { System::instance().flush(); }

// ------------------------------------------------------------------ device
HalDevice::HalDevice(const HalDeviceConfig& config)
    : config_(config),
      inVolume_(config.inputChannels + 1, 1.0f),
      outVolume_(config.outputChannels + 1, 1.0f),
      inMute_(config.inputChannels + 1, 0),
      outMute_(config.outputChannels + 1, 0),
      bufferFrames_(config.bufferFrames),
      inRate_(config.sampleRate),
      outRate_(config.sampleRate),
      inChannels_(config.inputChannels),
      outChannels_(config.outputChannels) {}

HalDevice::~HalDevice() = default;

void HalDevice::attach(AudioDeviceID id) {
    id_.store(id);
    alive_.store(true);
}

void HalDevice::detach() {
    alive_.store(false);
    {
        std::lock_guard<std::recursive_mutex> g(procLock_);
        for (auto& p : procs_) p->started = false;
        runningProcs_.store(0);
    }
    stopIO();
}

bool HalDevice::onIOThread() const { return ioThread_.load() == static_cast<uint64_t>(pthread_self()); }

void HalDevice::markIOThread() { ioThread_.store(static_cast<uint64_t>(pthread_self())); }

AudioStreamBasicDescription HalDevice::streamFormat(bool input) const {
    AudioStreamBasicDescription f{};
    f.mSampleRate = input ? inRate_ : outRate_;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
    f.mChannelsPerFrame = input ? inChannels_ : outChannels_;
    f.mBitsPerChannel = 32;
    f.mBytesPerFrame = 4 * f.mChannelsPerFrame;
    f.mBytesPerPacket = f.mBytesPerFrame;
    f.mFramesPerPacket = 1;
    return f;
}

void HalDevice::changeStreamFormat(bool input, Float64 sampleRate, UInt32 channels) {
    {
        std::lock_guard<std::mutex> g(stateLock_);
        (input ? inRate_ : outRate_) = sampleRate;
        (input ? inChannels_ : outChannels_) = channels;
    }
    notifyPropertyChanged(id(), {kAudioDevicePropertyStreamFormat,
                                 input ? kAudioObjectPropertyScopeInput : kAudioObjectPropertyScopeOutput, 0});
}

float HalDevice::volume(bool input, UInt32 element) {
    std::lock_guard<std::mutex> g(stateLock_);
    auto& v = input ? inVolume_ : outVolume_;
    return element < v.size() ? v[element] : 0.0f;
}

namespace {
bool scopeInput(const AudioObjectPropertyAddress& a) { return a.mScope == kAudioObjectPropertyScopeInput; }
bool scopeOutput(const AudioObjectPropertyAddress& a) { return a.mScope == kAudioObjectPropertyScopeOutput; }
}  // namespace

bool HalDevice::hasProperty(const AudioObjectPropertyAddress& a) {
    UInt32 size = 0;
    return getSize(a, &size) == noErr;
}

OSStatus HalDevice::isSettable(const AudioObjectPropertyAddress& a, bool* settable) {
    if (!alive()) return kAudioHardwareBadDeviceError;
    bool in = scopeInput(a);
    UInt32 channels = in ? config_.inputChannels : config_.outputChannels;
    switch (a.mSelector) {
        case kAudioDevicePropertyVolumeScalar:
        case kAudioDevicePropertyMute:
            if (a.mElement > channels || (!scopeInput(a) && !scopeOutput(a))) return kAudioHardwareUnknownPropertyError;
            if (a.mElement == 0 ? !config_.masterVolume : !config_.channelVolumes)
                return kAudioHardwareUnknownPropertyError;
            *settable = true;
            return noErr;
        case kAudioDevicePropertyBufferSize:
        case kAudioDevicePropertyHogMode:
            *settable = true;
            return noErr;
        default:
            *settable = false;
            return hasProperty(a) ? noErr : kAudioHardwareUnknownPropertyError;
    }
}

OSStatus HalDevice::getSize(const AudioObjectPropertyAddress& a, UInt32* size) {
    if (!alive()) return kAudioHardwareBadDeviceError;
    bool in = scopeInput(a);
    UInt32 channels = in ? config_.inputChannels : config_.outputChannels;
    switch (a.mSelector) {
        case kAudioObjectPropertyClass:
        case kAudioDevicePropertyDeviceIsAlive:
        case kAudioDevicePropertyDeviceCanBeDefaultDevice:
        case kAudioDevicePropertyHogMode:
        case kAudioDevicePropertyBufferSize:
        case kAudioDevicePropertyLatency:
            *size = 4;
            return noErr;
        case kAudioDevicePropertyNominalSampleRate:
            *size = 8;
            return noErr;
        case kAudioDevicePropertyDeviceName:
        case kAudioDevicePropertyDeviceManufacturer:
            *size = 128;
            return noErr;
        case kAudioDevicePropertyBufferSizeRange:
            *size = sizeof(AudioValueRange);
            return noErr;
        case kAudioDevicePropertyStreamFormat:
            *size = sizeof(AudioStreamBasicDescription);
            return noErr;
        case kAudioDevicePropertyStreams:
            if (!in && !scopeOutput(a)) {
                *size = ((config_.inputChannels > 0) + (config_.outputChannels > 0)) * sizeof(AudioStreamID);
            } else {
                *size = channels > 0 ? sizeof(AudioStreamID) : 0;
            }
            return noErr;
        case kAudioDevicePropertyStreamConfiguration:
            *size = static_cast<UInt32>(offsetof(AudioBufferList, mBuffers) + (channels > 0 ? sizeof(AudioBuffer) : 0));
            return noErr;
        case kAudioDevicePropertyVolumeScalar:
        case kAudioDevicePropertyMute: {
            bool settable = false;
            OSStatus st = isSettable(a, &settable);
            if (st != noErr) return st;
            *size = 4;
            return noErr;
        }
        default:
            return kAudioHardwareUnknownPropertyError;
    }
}

OSStatus HalDevice::get(const AudioObjectPropertyAddress& a, UInt32* size, void* data) {
    UInt32 need = 0;
    OSStatus st = getSize(a, &need);
    if (st != noErr) return st;
    bool in = scopeInput(a);
    UInt32 channels = in ? config_.inputChannels : config_.outputChannels;
    switch (a.mSelector) {
        case kAudioObjectPropertyClass:
            return putValue<UInt32>(size, data, config_.aggregate ? kAudioAggregateDeviceClassID : kAudioDeviceClassID);
        case kAudioDevicePropertyDeviceIsAlive:
            return putValue<UInt32>(size, data, alive() ? 1 : 0);
        case kAudioDevicePropertyDeviceCanBeDefaultDevice:
            return putValue<UInt32>(size, data, config_.canBeDefault ? 1 : 0);
        case kAudioDevicePropertyHogMode:
            return putValue<pid_type>(size, data, hogOwner_.load());
        case kAudioDevicePropertyBufferSize: {
            std::lock_guard<std::mutex> g(stateLock_);
            return putValue<UInt32>(size, data, bufferFrames_ * 4 * std::max<UInt32>(1, channels));
        }
        case kAudioDevicePropertyBufferSizeRange: {
            UInt32 bpf = 4 * std::max<UInt32>(1, channels);
            return putValue(size, data, AudioValueRange{32.0 * bpf, 8192.0 * bpf});
        }
        case kAudioDevicePropertyLatency:
            return putValue<UInt32>(size, data, latencyFrames(in));
        case kAudioDevicePropertyNominalSampleRate:
            return putValue<Float64>(size, data, config_.sampleRate);
        case kAudioDevicePropertyDeviceName:
            return putString(size, data, config_.name);
        case kAudioDevicePropertyDeviceManufacturer:
            return putString(size, data, config_.manufacturer);
        case kAudioDevicePropertyStreamFormat: {
            std::lock_guard<std::mutex> g(stateLock_);
            return putValue(size, data, streamFormat(in));
        }
        case kAudioDevicePropertyStreams: {
            std::vector<AudioStreamID> ids;
            bool global = !in && !scopeOutput(a);
            if ((in || global) && config_.inputChannels > 0) ids.push_back(streamIdOf(id(), true));
            if ((scopeOutput(a) || global) && config_.outputChannels > 0) ids.push_back(streamIdOf(id(), false));
            UInt32 bytes = static_cast<UInt32>(ids.size() * sizeof(AudioStreamID));
            if (!size || *size < bytes) return kAudioHardwareBadPropertySizeError;
            if (bytes) std::memcpy(data, ids.data(), bytes);
            *size = bytes;
            return noErr;
        }
        case kAudioDevicePropertyStreamConfiguration: {
            if (!size || *size < need) return kAudioHardwareBadPropertySizeError;
            auto* list = static_cast<AudioBufferList*>(data);
            list->mNumberBuffers = channels > 0 ? 1 : 0;
            if (channels > 0) {
                list->mBuffers[0].mNumberChannels = channels;
                list->mBuffers[0].mDataByteSize = bufferFrames_ * 4 * channels;
                list->mBuffers[0].mData = nullptr;
            }
            *size = need;
            return noErr;
        }
        case kAudioDevicePropertyVolumeScalar: {
            std::lock_guard<std::mutex> g(stateLock_);
            return putValue<Float32>(size, data, (in ? inVolume_ : outVolume_)[a.mElement]);
        }
        case kAudioDevicePropertyMute: {
            std::lock_guard<std::mutex> g(stateLock_);
            return putValue<UInt32>(size, data, (in ? inMute_ : outMute_)[a.mElement]);
        }
        default:
            return kAudioHardwareUnknownPropertyError;
    }
}

OSStatus HalDevice::set(const AudioObjectPropertyAddress& a, UInt32 size, const void* data) {
    bool settable = false;
    OSStatus st = isSettable(a, &settable);
    if (st != noErr) return st;
    if (!settable) return kAudioHardwareIllegalOperationError;
    bool in = scopeInput(a);
    switch (a.mSelector) {
        case kAudioDevicePropertyVolumeScalar: {
            Float32 v = 0;
            if ((st = takeValue(size, data, v)) != noErr) return st;
            {
                std::lock_guard<std::mutex> g(stateLock_);
                (in ? inVolume_ : outVolume_)[a.mElement] = std::clamp(v, 0.0f, 1.0f);
            }
            notifyPropertyChanged(id(), a);
            return noErr;
        }
        case kAudioDevicePropertyMute: {
            UInt32 v = 0;
            if ((st = takeValue(size, data, v)) != noErr) return st;
            {
                std::lock_guard<std::mutex> g(stateLock_);
                (in ? inMute_ : outMute_)[a.mElement] = v ? 1 : 0;
            }
            notifyPropertyChanged(id(), a);
            return noErr;
        }
        case kAudioDevicePropertyBufferSize: {
            UInt32 bytes = 0;
            if ((st = takeValue(size, data, bytes)) != noErr) return st;
            UInt32 channels = in ? config_.inputChannels : config_.outputChannels;
            std::lock_guard<std::mutex> g(stateLock_);
            bufferFrames_ = std::max<UInt32>(32, bytes / (4 * std::max<UInt32>(1, channels)));
            return noErr;
        }
        case kAudioDevicePropertyHogMode: {
            pid_type pid = -1;
            if ((st = takeValue(size, data, pid)) != noErr) return st;
            pid_type owner = hogOwner_.load();
            if (owner != -1 && owner != static_cast<pid_type>(getpid())) return kAudioDevicePermissionsError;
            hogOwner_.store(pid);
            return noErr;
        }
        default:
            return kAudioHardwareIllegalOperationError;
    }
}

OSStatus HalDevice::streamProperty(bool input, const AudioObjectPropertyAddress& a, UInt32* size, void* data) {
    if (!alive()) return kAudioHardwareBadDeviceError;
    bool sizeOnly = data == nullptr;
    switch (a.mSelector) {
        case kAudioStreamPropertyDirection:
        case kAudioStreamPropertyTerminalType:
        case kAudioStreamPropertyLatency: {
            if (sizeOnly) {
                *size = 4;
                return noErr;
            }
            UInt32 v = a.mSelector == kAudioStreamPropertyDirection ? (input ? 1u : 0u)
                       : a.mSelector == kAudioStreamPropertyTerminalType
                           ? (input ? (config_.inputHasTerminalType ? FourCC("micr") : 0u) : FourCC("spkr"))
                           : 0u;
            return putValue<UInt32>(size, data, v);
        }
        default:
            return kAudioHardwareUnknownPropertyError;
    }
}

OSStatus HalDevice::createIOProc(AudioDeviceIOProc proc, void* client, AudioDeviceIOProcID* out) {
    if (!alive()) return kAudioHardwareBadDeviceError;
    if (!proc || !out) return kAudioHardwareIllegalOperationError;
    std::lock_guard<std::recursive_mutex> g(procLock_);
    procs_.emplace_back(new Proc{proc, client});
    *out = reinterpret_cast<AudioDeviceIOProcID>(procs_.back().get());
    return noErr;
}

OSStatus HalDevice::destroyIOProc(AudioDeviceIOProcID id) {
    bool last = false;
    {
        std::lock_guard<std::recursive_mutex> g(procLock_);
        auto it = std::find_if(procs_.begin(), procs_.end(), [&](const std::unique_ptr<Proc>& p) {
            return reinterpret_cast<AudioDeviceIOProcID>(p.get()) == id && !p->destroyed;
        });
        if (it == procs_.end()) return kAudioHardwareIllegalOperationError;
        if ((*it)->started) {
            (*it)->started = false;
            last = --runningProcs_ == 0;
        }
        (*it)->destroyed = true;  // freed after the cycle that may be using it
        if (!onIOThread())
            procs_.erase(std::remove_if(procs_.begin(), procs_.end(),
                                        [](const std::unique_ptr<Proc>& p) { return p->destroyed; }),
                         procs_.end());
    }
    if (last && !onIOThread()) stopIO();
    return noErr;
}

OSStatus HalDevice::start(AudioDeviceIOProcID id) {
    if (!alive()) return kAudioHardwareBadDeviceError;
    pid_type owner = hogOwner_.load();
    if (owner != -1 && owner != static_cast<pid_type>(getpid())) return kAudioDevicePermissionsError;
    bool first = false;
    {
        std::lock_guard<std::recursive_mutex> g(procLock_);
        for (auto& p : procs_) {
            if (reinterpret_cast<AudioDeviceIOProcID>(p.get()) == id && !p->destroyed) {
                if (!p->started) {
                    p->started = true;
                    first = runningProcs_++ == 0;
                }
                break;
            }
        }
    }
    if (first) startIO();
    return noErr;
}

size_t HalDevice::registeredProcs() {
    std::lock_guard<std::recursive_mutex> g(procLock_);
    size_t n = 0;
    for (auto& p : procs_) n += !p->destroyed;
    return n;
}

OSStatus HalDevice::stop(AudioDeviceIOProcID id) {
    bool last = false;
    {
        std::lock_guard<std::recursive_mutex> g(procLock_);
        for (auto& p : procs_) {
            if (reinterpret_cast<AudioDeviceIOProcID>(p.get()) == id && p->started) {
                p->started = false;
                last = --runningProcs_ == 0;
            }
        }
    }
    // A procedure stopping itself on the I/O thread: the driver notices that
    // nothing runs and idles; its thread is stopped by the next outside call.
    if (last && !onIOThread()) stopIO();
    return noErr;
}

void HalDevice::runCycle(const float* input, UInt32 inFrames, float* output, UInt32 outFrames) {
    std::lock_guard<std::recursive_mutex> g(procLock_);
    ++cycles_;
    UInt32 inCh, outCh;
    {
        std::lock_guard<std::mutex> s(stateLock_);
        inCh = inChannels_;
        outCh = outChannels_;
    }
    struct {
        UInt32 n;
        AudioBuffer b;
    } inList{}, outList{};
    inList.n = input ? 1 : 0;
    inList.b = {inCh, inFrames * 4 * inCh, const_cast<float*>(input)};
    outList.n = output ? 1 : 0;
    outList.b = {outCh, outFrames * 4 * outCh, output};
    if (output) std::memset(output, 0, outList.b.mDataByteSize);
    AudioTimeStamp now{};
    now.mSampleTime = sampleTime_;
    now.mHostTime = AudioGetCurrentHostTime();
    now.mRateScalar = 1.0;
    now.mFlags = kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid;
    AudioTimeStamp inTime = now, outTime = now;
    Float64 rate = config_.sampleRate;
    inTime.mHostTime = now.mHostTime - static_cast<uint64_t>(inFrames * 1e9 / rate);
    outTime.mHostTime = now.mHostTime + static_cast<uint64_t>(outFrames * 1e9 / rate);
    sampleTime_ += std::max(inFrames, outFrames);
    for (size_t i = 0; i < procs_.size(); ++i) {
        Proc* p = procs_[i].get();
        if (!p->started || p->destroyed) continue;
        p->proc(id(), &now, input ? reinterpret_cast<AudioBufferList*>(&inList) : nullptr, &inTime,
                output ? reinterpret_cast<AudioBufferList*>(&outList) : nullptr, &outTime, p->client);
    }
    procs_.erase(
        std::remove_if(procs_.begin(), procs_.end(), [](const std::unique_ptr<Proc>& p) { return p->destroyed; }),
        procs_.end());
    // Device volume and mute act on what the device plays.
    if (output) {
        std::lock_guard<std::mutex> s(stateLock_);
        float master = outMute_[0] ? 0.0f : outVolume_[0];
        for (UInt32 f = 0; f < outFrames; ++f)
            for (UInt32 c = 0; c < outCh; ++c) {
                float ch = c + 1 < outVolume_.size() ? (outMute_[c + 1] ? 0.0f : outVolume_[c + 1]) : 1.0f;
                output[f * outCh + c] *= master * ch;
            }
    }
}

}  // namespace coreaudio

using coreaudio::System;

// ------------------------------------------------------------------ HAL calls
bool AudioObjectHasProperty(AudioObjectID object, const AudioObjectPropertyAddress* a) {
    UInt32 size = 0;
    return a && AudioObjectGetPropertyDataSize(object, a, 0, nullptr, &size) == noErr;
}

OSStatus AudioObjectIsPropertySettable(AudioObjectID object, const AudioObjectPropertyAddress* a, bool* out) {
    if (!a || !out) return kAudioHardwareIllegalOperationError;
    if (object == kAudioObjectSystemObject) {
        *out = a->mSelector == kAudioHardwarePropertyRunLoop ||
               a->mSelector == kAudioHardwarePropertyDefaultInputDevice ||
               a->mSelector == kAudioHardwarePropertyDefaultOutputDevice;
        return noErr;
    }
    bool isStream = false, streamInput = false;
    auto d = coreaudio::deviceFor(object, &isStream, &streamInput);
    if (!d) return kAudioHardwareBadDeviceError;
    if (isStream) {
        *out = false;
        return noErr;
    }
    return d->isSettable(*a, out);
}

OSStatus AudioObjectGetPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress* a, UInt32, const void*,
                                        UInt32* outSize) {
    if (!a || !outSize) return kAudioHardwareIllegalOperationError;
    if (object == kAudioObjectSystemObject) return coreaudio::systemGet(*a, outSize, nullptr, true);
    bool isStream = false, streamInput = false;
    auto d = coreaudio::deviceFor(object, &isStream, &streamInput);
    if (!d) return kAudioHardwareBadDeviceError;
    if (isStream) return d->streamProperty(streamInput, *a, outSize, nullptr);
    return d->getSize(*a, outSize);
}

OSStatus AudioObjectGetPropertyData(AudioObjectID object, const AudioObjectPropertyAddress* a, UInt32, const void*,
                                    UInt32* ioSize, void* out) {
    if (!a || !ioSize || !out) return kAudioHardwareIllegalOperationError;
    if (object == kAudioObjectSystemObject) return coreaudio::systemGet(*a, ioSize, out, false);
    bool isStream = false, streamInput = false;
    auto d = coreaudio::deviceFor(object, &isStream, &streamInput);
    if (!d) return kAudioHardwareBadDeviceError;
    if (isStream) return d->streamProperty(streamInput, *a, ioSize, out);
    return d->get(*a, ioSize, out);
}

OSStatus AudioObjectSetPropertyData(AudioObjectID object, const AudioObjectPropertyAddress* a, UInt32, const void*,
                                    UInt32 size, const void* data) {
    if (!a) return kAudioHardwareIllegalOperationError;
    if (object == kAudioObjectSystemObject) {
        if (a->mSelector == kAudioHardwarePropertyRunLoop) return noErr;  // we always notify on our thread
        if (a->mSelector == kAudioHardwarePropertyDefaultInputDevice ||
            a->mSelector == kAudioHardwarePropertyDefaultOutputDevice) {
            AudioDeviceID id = 0;
            if (!data || size < sizeof id) return kAudioHardwareBadPropertySizeError;
            std::memcpy(&id, data, sizeof id);
            if (!coreaudio::findDevice(id)) return kAudioHardwareBadDeviceError;
            coreaudio::setDefaultDevice(a->mSelector == kAudioHardwarePropertyDefaultInputDevice, id);
            return noErr;
        }
        return kAudioHardwareUnknownPropertyError;
    }
    bool isStream = false, streamInput = false;
    auto d = coreaudio::deviceFor(object, &isStream, &streamInput);
    if (!d) return kAudioHardwareBadDeviceError;
    if (isStream) return kAudioHardwareIllegalOperationError;
    return d->set(*a, size, data);
}

OSStatus AudioObjectAddPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress* a,
                                        AudioObjectPropertyListenerProc listener, void* client) {
    if (!a || !listener) return kAudioHardwareIllegalOperationError;
    if (object != kAudioObjectSystemObject && !coreaudio::findDevice(object)) return kAudioHardwareBadObjectError;
    System& s = System::instance();
    std::lock_guard<std::mutex> g(s.lock);
    s.listeners.push_back({object, *a, listener, client});
    return noErr;
}

OSStatus AudioObjectRemovePropertyListener(AudioObjectID object, const AudioObjectPropertyAddress* a,
                                           AudioObjectPropertyListenerProc listener, void* client) {
    if (!a) return kAudioHardwareIllegalOperationError;
    System& s = System::instance();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = std::find_if(s.listeners.begin(), s.listeners.end(), [&](const coreaudio::Listener& l) {
        return l.object == object && l.proc == listener && l.client == client && l.address.mSelector == a->mSelector &&
               l.address.mScope == a->mScope && l.address.mElement == a->mElement;
    });
    if (it == s.listeners.end()) return kAudioHardwareIllegalOperationError;
    s.listeners.erase(it);
    return noErr;
}

OSStatus AudioDeviceCreateIOProcID(AudioObjectID device, AudioDeviceIOProc proc, void* client,
                                   AudioDeviceIOProcID* out) {
    auto d = coreaudio::findDevice(device);
    return d ? d->createIOProc(proc, client, out) : kAudioHardwareBadDeviceError;
}

OSStatus AudioDeviceDestroyIOProcID(AudioObjectID device, AudioDeviceIOProcID id) {
    auto d = coreaudio::findDevice(device);
    return d ? d->destroyIOProc(id) : kAudioHardwareBadDeviceError;
}

OSStatus AudioDeviceStart(AudioObjectID device, AudioDeviceIOProcID id) {
    auto d = coreaudio::findDevice(device);
    return d ? d->start(id) : kAudioHardwareBadDeviceError;
}

OSStatus AudioDeviceStop(AudioObjectID device, AudioDeviceIOProcID id) {
    auto d = coreaudio::findDevice(device);
    return d ? d->stop(id) : kAudioHardwareBadDeviceError;
}

OSStatus AudioHardwareUnload() { return noErr; }

uint64_t AudioGetCurrentHostTime() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t AudioConvertHostTimeToNanos(uint64_t hostTime) { return hostTime; }
