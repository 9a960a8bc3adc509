#include "platform/coreaudio/AudioUnit.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include "platform/coreaudio/Resampling.h"
#include "platform/coreaudio/VoiceProcessing.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/HalDevice.h"

namespace {

// Converts interleaved audio between two formats (rate, channels, 16-bit or
// float) and keeps what it produced until it is taken.
class FormatBridge {
public:
    ~FormatBridge() { reset(); }
    bool setup(int inRate, int inCh, bool inFloat, int outRate, int outCh, bool outFloat) {
        reset();
        inCh_ = inCh;
        outCh_ = outCh;
        outBytes_ = outFloat ? 4 : 2;
        inRate_ = inRate;
        outRate_ = outRate;
        first_ = true;
        swr_ = coreaudio::createResampler(inRate, inCh, inFloat, outRate, outCh, outFloat);
        if (!swr_) {
            reset();
            return false;
        }
        return true;
    }
    void reset() {
        if (swr_) swr_free(&swr_);
        fifo_.clear();
        head_ = 0;
    }
    void push(const void* in, int frames) {
        if (!swr_ || frames <= 0) return;
        int maxOut = swr_get_out_samples(swr_, frames);
        if (maxOut <= 0) return;
        size_t old = fifo_.size();
        fifo_.resize(old + static_cast<size_t>(maxOut) * outCh_ * outBytes_);
        uint8_t* outPtr = fifo_.data() + old;
        const uint8_t* inPtr = static_cast<const uint8_t*>(in);
        int got = swr_convert(swr_, &outPtr, maxOut, &inPtr, frames);
        fifo_.resize(old + static_cast<size_t>(std::max(got, 0)) * outCh_ * outBytes_);
        if (first_) {
            // The resampler holds back its filter's length on the first call. The
            // sides that move whole 10 ms blocks would then keep a part block
            // standing for good (10 ms more delay each way): what the first call
            // gives is made a whole conversion with leading silence.
            first_ = false;
            const int expected = static_cast<int>(static_cast<int64_t>(frames) * outRate_ / inRate_);
            const int short_ = expected - std::max(got, 0);
            if (short_ > 0)
                fifo_.insert(fifo_.begin() + static_cast<std::ptrdiff_t>(old),
                             static_cast<size_t>(short_) * outCh_ * outBytes_, uint8_t{0});
        }
    }
    int frames() const { return static_cast<int>((fifo_.size() - head_) / (outCh_ * outBytes_)); }
    // Copies up to n frames out; returns the frames taken.
    int take(void* out, int n) {
        n = std::min(n, frames());
        size_t bytes = static_cast<size_t>(n) * outCh_ * outBytes_;
        if (out && bytes) std::memcpy(out, fifo_.data() + head_, bytes);
        head_ += bytes;
        if (head_ > 65536 && head_ * 2 > fifo_.size()) {
            fifo_.erase(fifo_.begin(), fifo_.begin() + static_cast<std::ptrdiff_t>(head_));
            head_ = 0;
        }
        return n;
    }
    bool ready() const { return swr_ != nullptr; }

private:
    SwrContext* swr_ = nullptr;
    int inRate_ = 48000, outRate_ = 48000;
    bool first_ = true;
    int inCh_ = 1, outCh_ = 1;
    int outBytes_ = 2;
    std::vector<uint8_t> fifo_;
    size_t head_ = 0;
};

// Collects interleaved float audio into 10 ms chunks and runs them through
// the audio processing module as capture or as echo reference.
class ChunkProcessor {
public:
    void setup(int rate, int channels) {
        rate_ = rate;
        channels_ = channels;
        chunk_ = rate / 100;
        pending_.clear();
        planar_.assign(static_cast<size_t>(channels) * chunk_, 0.0f);
    }
    template <typename Fn>
    void push(const float* in, int frames, Fn&& onChunk) {
        pending_.insert(pending_.end(), in, in + static_cast<size_t>(frames) * channels_);
        size_t chunkSamples = static_cast<size_t>(chunk_) * channels_;
        size_t offset = 0;
        while (pending_.size() - offset >= chunkSamples) {
            float* chunk = pending_.data() + offset;
            std::vector<float*> ptrs(channels_);
            for (int c = 0; c < channels_; ++c) {
                ptrs[c] = planar_.data() + static_cast<size_t>(c) * chunk_;
                for (int f = 0; f < chunk_; ++f) ptrs[c][f] = chunk[f * channels_ + c];
            }
            onChunk(ptrs.data());
            for (int c = 0; c < channels_; ++c)
                for (int f = 0; f < chunk_; ++f) chunk[f * channels_ + c] = ptrs[c][f];
            offset += chunkSamples;
        }
        processed_.assign(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(offset));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    // Interleaved chunks finished by the last push.
    const std::vector<float>& processed() const { return processed_; }
    int chunkFrames() const { return chunk_; }

private:
    int rate_ = 48000, channels_ = 1, chunk_ = 480;
    std::vector<float> pending_, planar_, processed_;
};

AudioStreamBasicDescription engineFormat(Float64 rate, UInt32 channels) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = rate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    f.mBitsPerChannel = 16;
    f.mChannelsPerFrame = channels;
    f.mBytesPerFrame = 2 * channels;
    f.mBytesPerPacket = 2 * channels;
    f.mFramesPerPacket = 1;
    return f;
}

}  // namespace

struct OpaqueAudioComponent {
    AudioComponentDescription desc;
};

struct OpaqueAudioComponentInstance {
    virtual ~OpaqueAudioComponentInstance() = default;
    virtual OSStatus setProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement el, const void* data,
                                 UInt32 size) = 0;
    virtual OSStatus getProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement el, void* data,
                                 UInt32* size) = 0;
    virtual OSStatus initialize() = 0;
    virtual OSStatus uninitialize() = 0;
    // Only I/O units run on their own.
    virtual OSStatus start() { return kAudioUnitErr_CannotDoInCurrentContext; }
    virtual OSStatus stop() { return kAudioUnitErr_CannotDoInCurrentContext; }
    virtual OSStatus render(AudioUnitRenderActionFlags* flags, const AudioTimeStamp* ts, UInt32 bus, UInt32 frames,
                            AudioBufferList* io) = 0;
};

namespace {

class VoiceProcessingUnit final : public OpaqueAudioComponentInstance {
public:
    ~VoiceProcessingUnit() override {
        stop();
        uninitialize();
    }

    OSStatus setProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement el, const void* data,
                         UInt32 size) override {
        std::lock_guard<std::recursive_mutex> g(lock_);
        auto take = [&](void* dst, UInt32 need) {
            if (!data || size < need) return false;
            std::memcpy(dst, data, need);
            return true;
        };
        switch (id) {
            case kAudioOutputUnitProperty_CurrentDevice: {
                AudioDeviceID dev = 0;
                if (!take(&dev, sizeof dev)) return kAudioUnitErr_InvalidPropertyValue;
                if (initialized_) return kAudioUnitErr_Initialized;
                if (dev && !coreaudio::findDevice(dev)) return kAudioHardwareBadDeviceError;
                (el == 1 ? inDevice_ : outDevice_) = dev;
                return noErr;
            }
            case kAudioOutputUnitProperty_EnableIO: {
                UInt32 on = 0;
                if (!take(&on, sizeof on)) return kAudioUnitErr_InvalidPropertyValue;
                if (initialized_) return kAudioUnitErr_Initialized;
                if (el == 1 && scope == kAudioUnitScope_Input)
                    inputEnabled_ = on != 0;
                else if (el == 0 && scope == kAudioUnitScope_Output)
                    outputEnabled_ = on != 0;
                else
                    return kAudioUnitErr_InvalidScope;
                return noErr;
            }
            case kAudioOutputUnitProperty_SetInputCallback:
                return take(&inputCb_, sizeof inputCb_) ? noErr : kAudioUnitErr_InvalidPropertyValue;
            case kAudioUnitProperty_SetRenderCallback:
                if (el != 0) return kAudioUnitErr_InvalidElement;
                return take(&renderCb_, sizeof renderCb_) ? noErr : kAudioUnitErr_InvalidPropertyValue;
            case kAudioUnitProperty_ShouldAllocateBuffer:
                return take(&allocate_, sizeof allocate_) ? noErr : kAudioUnitErr_InvalidPropertyValue;
            case kAudioUnitProperty_MaximumFramesPerSlice:
                if (initialized_) return kAudioUnitErr_Initialized;
                return take(&maxFrames_, sizeof maxFrames_) ? noErr : kAudioUnitErr_InvalidPropertyValue;
            case kAudioUnitProperty_StreamFormat: {
                AudioStreamBasicDescription f{};
                if (!take(&f, sizeof f)) return kAudioUnitErr_InvalidPropertyValue;
                if (initialized_) return kAudioUnitErr_Initialized;
                const bool s16 = f.mBitsPerChannel == 16 && (f.mFormatFlags & kAudioFormatFlagIsSignedInteger) &&
                                 !(f.mFormatFlags & kAudioFormatFlagIsFloat);
                const bool f32 = f.mBitsPerChannel == 32 && (f.mFormatFlags & kAudioFormatFlagIsFloat);
                const bool ok = f.mFormatID == kAudioFormatLinearPCM && (s16 || f32) &&
                                !(f.mFormatFlags & kAudioFormatFlagIsNonInterleaved) &&
                                !(f.mFormatFlags & kAudioFormatFlagIsBigEndian) && f.mChannelsPerFrame >= 1 &&
                                f.mChannelsPerFrame <= 8 &&
                                f.mBytesPerFrame == f.mChannelsPerFrame * f.mBitsPerChannel / 8 &&
                                f.mSampleRate >= 8000 && f.mSampleRate <= 192000;
                if (!ok) return kAudioUnitErr_FormatNotSupported;
                if (scope == kAudioUnitScope_Input && el == 0) {
                    clientOut_ = f;
                    clientOutSet_ = true;
                } else if (scope == kAudioUnitScope_Output && el == 1) {
                    clientIn_ = f;
                    clientInSet_ = true;
                } else {
                    return kAudioUnitErr_InvalidScope;
                }
                return noErr;
            }
            case kAUVoiceIOProperty_BypassVoiceProcessing:
                return take(&bypass_, sizeof bypass_) ? noErr : kAudioUnitErr_InvalidPropertyValue;
            case kAUVoiceIOProperty_VoiceProcessingEnableAGC:
                return take(&agc_, sizeof agc_) ? noErr : kAudioUnitErr_InvalidPropertyValue;
            default:
                return kAudioUnitErr_InvalidProperty;
        }
    }

    OSStatus getProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement el, void* data,
                         UInt32* size) override {
        std::lock_guard<std::recursive_mutex> g(lock_);
        auto give = [&](const void* src, UInt32 n) -> OSStatus {
            if (!data || !size || *size < n) return kAudioUnitErr_InvalidPropertyValue;
            std::memcpy(data, src, n);
            *size = n;
            return noErr;
        };
        switch (id) {
            case kAudioOutputUnitProperty_CurrentDevice: {
                AudioDeviceID dev = el == 1 ? inDevice_ : outDevice_;
                return give(&dev, sizeof dev);
            }
            case kAudioUnitProperty_StreamFormat: {
                AudioStreamBasicDescription f{};
                if (scope == kAudioUnitScope_Input && el == 0)
                    f = clientFormat(false);
                else if (scope == kAudioUnitScope_Output && el == 1)
                    f = clientFormat(true);
                else
                    return kAudioUnitErr_InvalidScope;
                return give(&f, sizeof f);
            }
            case kAudioUnitProperty_MaximumFramesPerSlice:
                return give(&maxFrames_, sizeof maxFrames_);
            case kAUVoiceIOProperty_BypassVoiceProcessing:
                return give(&bypass_, sizeof bypass_);
            case kAUVoiceIOProperty_VoiceProcessingEnableAGC:
                return give(&agc_, sizeof agc_);
            default:
                return kAudioUnitErr_InvalidProperty;
        }
    }

    OSStatus initialize() override {
        std::lock_guard<std::recursive_mutex> g(lock_);
        if (initialized_) return noErr;
        AudioDeviceID in = inDevice_, out = outDevice_;
        if (inputEnabled_ && !in) in = defaultDevice(true);
        if (outputEnabled_ && !out) out = defaultDevice(false);
        if ((inputEnabled_ && !in) || (outputEnabled_ && !out)) return kAudioUnitErr_FailedInitialization;
        usingIn_ = inputEnabled_ ? in : 0;
        usingOut_ = outputEnabled_ ? out : 0;
        clientIn_ = clientFormat(true);
        clientOut_ = clientFormat(false);
        apm_ = coreaudio::createVoiceProcessing(agc_ != 0);
        if (usingIn_) {
            AudioStreamBasicDescription f = deviceFormat(usingIn_, true);
            inRate_ = static_cast<int>(f.mSampleRate);
            inCh_ = static_cast<int>(f.mChannelsPerFrame);
            inLatency_ = deviceLatency(usingIn_, true);
            capture_.setup(inRate_, inCh_);
            if (!toClient_.setup(inRate_, inCh_, true, static_cast<int>(clientIn_.mSampleRate),
                                 static_cast<int>(clientIn_.mChannelsPerFrame), isFloat(clientIn_)))
                return kAudioUnitErr_FailedInitialization;
            maxFrames_ = std::max(maxFrames_, cycleInClientFrames(usingIn_, true, f, clientIn_));
        }
        if (usingOut_) {
            AudioStreamBasicDescription f = deviceFormat(usingOut_, false);
            outRate_ = static_cast<int>(f.mSampleRate);
            outCh_ = static_cast<int>(f.mChannelsPerFrame);
            outLatency_ = deviceLatency(usingOut_, false);
            reverse_.setup(outRate_, outCh_);
            if (!toDevice_.setup(static_cast<int>(clientOut_.mSampleRate),
                                 static_cast<int>(clientOut_.mChannelsPerFrame), isFloat(clientOut_), outRate_, outCh_,
                                 true))
                return kAudioUnitErr_FailedInitialization;
            maxFrames_ = std::max(maxFrames_, cycleInClientFrames(usingOut_, false, f, clientOut_));
        }
        initialized_ = true;
        return noErr;
    }

    OSStatus uninitialize() override {
        std::lock_guard<std::recursive_mutex> g(lock_);
        if (running_) stop();
        initialized_ = false;
        toClient_.reset();
        toDevice_.reset();
        apm_.reset();
        return noErr;
    }

    OSStatus start() override {
        std::lock_guard<std::recursive_mutex> g(lock_);
        if (!initialized_) return kAudioUnitErr_Uninitialized;
        if (running_) return noErr;
        OSStatus st = noErr;
        if (usingIn_ && usingIn_ == usingOut_) {
            st = open(usingIn_, &sharedProc, &inProc_);
        } else {
            if (usingIn_ && (st = open(usingIn_, &inputProc, &inProc_)) != noErr) return st;
            if (usingOut_ && (st = open(usingOut_, &outputProc, &outProc_)) != noErr) {
                close(usingIn_, inProc_);
                return st;
            }
        }
        if (st == noErr) running_ = true;
        return st;
    }

    OSStatus stop() override {
        std::lock_guard<std::recursive_mutex> g(lock_);
        if (!running_) return noErr;
        close(usingIn_, inProc_);
        close(usingOut_, outProc_);
        running_ = false;
        return noErr;
    }

    // The client pulls the captured frames it was told about (element 1).
    OSStatus render(AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32 bus, UInt32 frames,
                    AudioBufferList* io) override {
        if (bus != 1 || !io || io->mNumberBuffers < 1) return kAudioUnitErr_InvalidElement;
        if (const OSStatus e = renderFailure_.load(); e != noErr) return e;
        std::lock_guard<std::mutex> g(captureLock_);
        const UInt32 bpf = clientIn_.mBytesPerFrame;
        AudioBuffer& b = io->mBuffers[0];
        if (!b.mData) {
            scratch_.resize(static_cast<size_t>(frames) * bpf);
            b.mData = scratch_.data();
        }
        UInt32 room = b.mDataByteSize ? b.mDataByteSize / bpf : frames;
        UInt32 n = std::min(frames, room);
        int got = toClient_.take(b.mData, static_cast<int>(n));
        if (static_cast<UInt32>(got) < n)
            std::memset(static_cast<uint8_t*>(b.mData) + static_cast<size_t>(got) * bpf, 0,
                        static_cast<size_t>(n - got) * bpf);
        b.mDataByteSize = n * bpf;
        b.mNumberChannels = clientIn_.mChannelsPerFrame;
        pulled_ += n;
        return noErr;
    }

    void failRenderForTesting(OSStatus e) { renderFailure_ = e; }

    coreaudio::VoiceProcessingStats stats() {
        std::lock_guard<std::mutex> g(captureLock_);
        return stats_;
    }

private:
    std::atomic<OSStatus> renderFailure_{noErr};  // a test's forced render result
    static bool isFloat(const AudioStreamBasicDescription& f) {
        return (f.mFormatFlags & kAudioFormatFlagIsFloat) != 0;
    }
    // Until the client sets a format of its own, a side's client format is
    // its device's rate and channels in 16-bit interleaved samples (44.1 kHz
    // stereo with no device); initialisation fixes it.
    AudioStreamBasicDescription clientFormat(bool capture) {
        if (initialized_ || (capture ? clientInSet_ : clientOutSet_)) return capture ? clientIn_ : clientOut_;
        AudioDeviceID dev = capture ? inDevice_ : outDevice_;
        if (!dev) dev = defaultDevice(capture);
        const AudioStreamBasicDescription f = dev ? deviceFormat(dev, capture) : AudioStreamBasicDescription{};
        if (f.mSampleRate < 8000 || f.mSampleRate > 192000 || f.mChannelsPerFrame < 1 || f.mChannelsPerFrame > 8)
            return engineFormat(44100, 2);
        return engineFormat(f.mSampleRate, f.mChannelsPerFrame);
    }
    // A callback carries a whole device cycle, so the unit's slices are at
    // least a cycle long, counted at the client's rate.
    static UInt32 cycleInClientFrames(AudioDeviceID dev, bool capture, const AudioStreamBasicDescription& device,
                                      const AudioStreamBasicDescription& client) {
        AudioObjectPropertyAddress a{kAudioDevicePropertyBufferSize,
                                     capture ? kAudioObjectPropertyScopeInput : kAudioObjectPropertyScopeOutput, 0};
        UInt32 bytes = 0, size = sizeof bytes;
        if (AudioObjectGetPropertyData(dev, &a, 0, nullptr, &size, &bytes) != noErr || device.mBytesPerFrame == 0 ||
            device.mSampleRate <= 0)
            return 0;
        const double frames = static_cast<double>(bytes / device.mBytesPerFrame);
        return static_cast<UInt32>(std::ceil(frames * client.mSampleRate / device.mSampleRate));
    }
    static AudioDeviceID defaultDevice(bool input) {
        AudioObjectPropertyAddress a{
            input ? kAudioHardwarePropertyDefaultInputDevice : kAudioHardwarePropertyDefaultOutputDevice,
            kAudioObjectPropertyScopeGlobal, 0};
        AudioDeviceID id = 0;
        UInt32 size = sizeof id;
        return AudioObjectGetPropertyData(kAudioObjectSystemObject, &a, 0, nullptr, &size, &id) == noErr ? id : 0;
    }
    static AudioStreamBasicDescription deviceFormat(AudioDeviceID dev, bool input) {
        AudioObjectPropertyAddress a{kAudioDevicePropertyStreamFormat,
                                     input ? kAudioObjectPropertyScopeInput : kAudioObjectPropertyScopeOutput, 0};
        AudioStreamBasicDescription f{};
        UInt32 size = sizeof f;
        AudioObjectGetPropertyData(dev, &a, 0, nullptr, &size, &f);
        return f;
    }
    static UInt32 deviceLatency(AudioDeviceID dev, bool input) {
        AudioObjectPropertyAddress a{kAudioDevicePropertyLatency,
                                     input ? kAudioObjectPropertyScopeInput : kAudioObjectPropertyScopeOutput, 0};
        UInt32 v = 0, size = sizeof v;
        AudioObjectGetPropertyData(dev, &a, 0, nullptr, &size, &v);
        return v;
    }
    OSStatus open(AudioDeviceID dev, AudioDeviceIOProc proc, AudioDeviceIOProcID* id) {
        OSStatus st = AudioDeviceCreateIOProcID(dev, proc, this, id);
        if (st != noErr) return st;
        st = AudioDeviceStart(dev, *id);
        if (st != noErr) {
            AudioDeviceDestroyIOProcID(dev, *id);
            *id = nullptr;
        }
        return st;
    }
    static void close(AudioDeviceID dev, AudioDeviceIOProcID& id) {
        if (!dev || !id) return;
        AudioDeviceStop(dev, id);
        AudioDeviceDestroyIOProcID(dev, id);
        id = nullptr;
    }

    static OSStatus sharedProc(AudioObjectID, const AudioTimeStamp* now, const AudioBufferList* in,
                               const AudioTimeStamp*, AudioBufferList* out, const AudioTimeStamp*, void* c) {
        auto* u = static_cast<VoiceProcessingUnit*>(c);
        u->doCapture(in, now);
        u->doRender(out, now);
        return noErr;
    }
    static OSStatus inputProc(AudioObjectID, const AudioTimeStamp* now, const AudioBufferList* in,
                              const AudioTimeStamp*, AudioBufferList*, const AudioTimeStamp*, void* c) {
        static_cast<VoiceProcessingUnit*>(c)->doCapture(in, now);
        return noErr;
    }
    static OSStatus outputProc(AudioObjectID, const AudioTimeStamp* now, const AudioBufferList*, const AudioTimeStamp*,
                               AudioBufferList* out, const AudioTimeStamp*, void* c) {
        static_cast<VoiceProcessingUnit*>(c)->doRender(out, now);
        return noErr;
    }

    void doCapture(const AudioBufferList* in, const AudioTimeStamp* now) {
        if (!in || in->mNumberBuffers < 1 || !in->mBuffers[0].mData || inCh_ == 0) return;
        const int frames = static_cast<int>(in->mBuffers[0].mDataByteSize / (4u * inCh_));
        int available = 0;
        {
            std::lock_guard<std::mutex> g(captureLock_);
            const bool process = bypass_ == 0 && apm_;
            // Devices that measure their latency refine it as they run: read it
            // again about twice a second.
            if (++latencyAge_ >= kLatencyRefreshCycles) {
                latencyAge_ = 0;
                if (usingIn_) inLatency_ = deviceLatency(usingIn_, true);
                if (usingOut_) outLatency_ = deviceLatency(usingOut_, false);
            }
            // The echo reaches the microphone after the output and input latencies
            // and what waits in the render queue.
            int delayMs = static_cast<int>((outLatency_ + renderQueued_.load()) * 1000 / std::max(outRate_, 1) +
                                           inLatency_ * 1000 / std::max(inRate_, 1));
            capture_.push(static_cast<const float*>(in->mBuffers[0].mData), frames, [&](float* const* planar) {
                if (!process) return;
                webrtc::StreamConfig cfg(inRate_, inCh_);
                apm_->set_stream_delay_ms(delayMs);
                apm_->ProcessStream(planar, cfg, cfg, planar);
                ++stats_.captureChunks;
            });
            stats_.lastDelayMs = delayMs;
            const auto& done = capture_.processed();
            if (!done.empty()) toClient_.push(done.data(), static_cast<int>(done.size() / inCh_));
            available = toClient_.frames();
            pulled_ = 0;
        }
        if (available > 0 && inputCb_.inputProc) {
            AudioUnitRenderActionFlags flags = 0;
            inputCb_.inputProc(inputCb_.inputProcRefCon, &flags, now, 1, static_cast<UInt32>(available), nullptr);
        }
        std::lock_guard<std::mutex> g(captureLock_);
        // Frames nobody pulled are dropped, so capture never lags behind, all
        // but the newest 10 ms: a client that converts the rate pulls a frame
        // or two less or more than it was told of from one callback to the
        // next, and takes the rest with the next one.
        if (pulled_ < static_cast<UInt32>(available)) {
            const int left = available - static_cast<int>(pulled_);
            const int keep = std::min(left, static_cast<int>(clientIn_.mSampleRate) / 100);
            int dropped = toClient_.take(nullptr, left - keep);
            stats_.captureDropped += static_cast<uint64_t>(dropped);
        }
    }

    void doRender(AudioBufferList* out, const AudioTimeStamp* now) {
        if (!out || out->mNumberBuffers < 1 || !out->mBuffers[0].mData || outCh_ == 0) return;
        float* dst = static_cast<float*>(out->mBuffers[0].mData);
        const int frames = static_cast<int>(out->mBuffers[0].mDataByteSize / (4u * outCh_));
        const int clientFrames = static_cast<int>(clientOut_.mSampleRate) / 100;
        const UInt32 bpf = clientOut_.mBytesPerFrame;
        while (toDevice_.frames() < frames && renderCb_.inputProc) {
            clientBlock_.assign(static_cast<size_t>(clientFrames) * bpf, 0);
            struct {
                UInt32 n;
                AudioBuffer b;
            } list{1, {clientOut_.mChannelsPerFrame, static_cast<UInt32>(clientBlock_.size()), clientBlock_.data()}};
            AudioUnitRenderActionFlags flags = 0;
            renderCb_.inputProc(renderCb_.inputProcRefCon, &flags, now, 0, static_cast<UInt32>(clientFrames),
                                reinterpret_cast<AudioBufferList*>(&list));
            toDevice_.push(clientBlock_.data(), clientFrames);
        }
        int got = toDevice_.take(dst, frames);
        if (got < frames)
            std::memset(dst + static_cast<size_t>(got) * outCh_, 0, static_cast<size_t>(frames - got) * outCh_ * 4);
        renderQueued_.store(toDevice_.frames());
        if (bypass_ == 0 && apm_) {
            reverseCopy_.assign(dst, dst + static_cast<size_t>(frames) * outCh_);
            reverse_.push(reverseCopy_.data(), frames, [&](float* const* planar) {
                webrtc::StreamConfig cfg(outRate_, outCh_);
                apm_->ProcessReverseStream(planar, cfg, cfg, planar);
                std::lock_guard<std::mutex> g(captureLock_);
                ++stats_.renderChunks;
            });
        }
    }

    std::recursive_mutex lock_;
    AudioDeviceID inDevice_ = 0, outDevice_ = 0, usingIn_ = 0, usingOut_ = 0;
    bool inputEnabled_ = true, outputEnabled_ = true;
    AURenderCallbackStruct inputCb_{}, renderCb_{};
    UInt32 allocate_ = 1;
    UInt32 maxFrames_ = 1156;
    UInt32 bypass_ = 0, agc_ = 0;
    AudioStreamBasicDescription clientIn_ = engineFormat(44100, 2);
    AudioStreamBasicDescription clientOut_ = engineFormat(44100, 2);
    bool clientInSet_ = false, clientOutSet_ = false;
    bool initialized_ = false, running_ = false;
    AudioDeviceIOProcID inProc_ = nullptr, outProc_ = nullptr;
    int inRate_ = 0, inCh_ = 0, outRate_ = 0, outCh_ = 0;
    UInt32 inLatency_ = 0, outLatency_ = 0;
    static constexpr int kLatencyRefreshCycles = 50;
    int latencyAge_ = 0;  // capture cycles since the latencies were read
    std::unique_ptr<webrtc::AudioProcessing> apm_;

    std::mutex captureLock_;  // capture chain and the frames waiting for the client
    ChunkProcessor capture_, reverse_;
    FormatBridge toClient_, toDevice_;
    UInt32 pulled_ = 0;
    std::vector<uint8_t> scratch_, clientBlock_;
    std::vector<float> reverseCopy_;
    std::atomic<int> renderQueued_{0};
    coreaudio::VoiceProcessingStats stats_;
};

// The format converter unit: one input element (fed by a render callback or
// by a connection to another unit's output element) and one output element,
// each with its own linear-PCM format (rate, channels, 16-bit integer or
// 32-bit float, interleaved or one buffer per channel). Rendering the output
// pulls as much input as the conversion needs; what it made beyond the
// request is kept for the next render.
class ConverterUnit final : public OpaqueAudioComponentInstance {
public:
    // The largest slice the unit takes: its buffers are made for it.
    static constexpr UInt32 kLargestSlice = 4096;

    OSStatus setProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement el, const void* data,
                         UInt32 size) override {
        std::lock_guard<std::mutex> g(lock_);
        auto take = [&](void* dst, UInt32 need) {
            if (!data || size < need) return false;
            std::memcpy(dst, data, need);
            return true;
        };
        switch (id) {
            case kAudioUnitProperty_StreamFormat: {
                AudioStreamBasicDescription f{};
                if (!take(&f, sizeof f)) return kAudioUnitErr_InvalidPropertyValue;
                if (el != 0 || (scope != kAudioUnitScope_Input && scope != kAudioUnitScope_Output))
                    return kAudioUnitErr_InvalidElement;
                if (initialized_) return kAudioUnitErr_Initialized;
                if (!supported(f)) return kAudioUnitErr_FormatNotSupported;
                (scope == kAudioUnitScope_Input ? in_ : out_) = f;
                return noErr;
            }
            case kAudioUnitProperty_SetRenderCallback: {
                if (scope != kAudioUnitScope_Input || el != 0) return kAudioUnitErr_InvalidElement;
                AURenderCallbackStruct cb{};
                if (!take(&cb, sizeof cb)) return kAudioUnitErr_InvalidPropertyValue;
                callback_ = cb;
                connection_ = {};  // the input has one source
                return noErr;
            }
            case kAudioUnitProperty_MakeConnection: {
                AudioUnitConnection c{};
                if (!take(&c, sizeof c)) return kAudioUnitErr_InvalidPropertyValue;
                if (scope != kAudioUnitScope_Input || el != 0 || c.destInputNumber != 0)
                    return kAudioUnitErr_InvalidElement;
                if (c.sourceAudioUnit == this) return kAudioUnitErr_InvalidPropertyValue;
                connection_ = c;
                if (c.sourceAudioUnit) callback_ = {};
                return noErr;
            }
            case kAudioUnitProperty_MaximumFramesPerSlice: {
                UInt32 v = 0;
                if (!take(&v, sizeof v)) return kAudioUnitErr_InvalidPropertyValue;
                if (initialized_) return kAudioUnitErr_Initialized;
                if (v == 0 || v > kLargestSlice) return kAudioUnitErr_InvalidPropertyValue;
                maxFrames_ = v;
                return noErr;
            }
            case kAudioUnitProperty_ShouldAllocateBuffer:
                return take(&allocate_, sizeof allocate_) ? noErr : kAudioUnitErr_InvalidPropertyValue;
            default:
                return kAudioUnitErr_InvalidProperty;
        }
    }

    OSStatus getProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement el, void* data,
                         UInt32* size) override {
        std::lock_guard<std::mutex> g(lock_);
        auto give = [&](const void* src, UInt32 n) -> OSStatus {
            if (!data || !size || *size < n) return kAudioUnitErr_InvalidPropertyValue;
            std::memcpy(data, src, n);
            *size = n;
            return noErr;
        };
        switch (id) {
            case kAudioUnitProperty_StreamFormat:
                if (el != 0 || (scope != kAudioUnitScope_Input && scope != kAudioUnitScope_Output))
                    return kAudioUnitErr_InvalidElement;
                return give(scope == kAudioUnitScope_Input ? &in_ : &out_, sizeof in_);
            case kAudioUnitProperty_MaximumFramesPerSlice:
                return give(&maxFrames_, sizeof maxFrames_);
            case kAudioUnitProperty_MakeConnection:
                return give(&connection_, sizeof connection_);
            case kAudioUnitProperty_ShouldAllocateBuffer:
                return give(&allocate_, sizeof allocate_);
            default:
                return kAudioUnitErr_InvalidProperty;
        }
    }

    OSStatus initialize() override {
        std::lock_guard<std::mutex> g(lock_);
        if (initialized_) return noErr;
        if (!bridge_.setup(static_cast<int>(in_.mSampleRate), static_cast<int>(in_.mChannelsPerFrame), isFloat(in_),
                           static_cast<int>(out_.mSampleRate), static_cast<int>(out_.mChannelsPerFrame), isFloat(out_)))
            return kAudioUnitErr_FailedInitialization;
        // The pulls of one render are made for the largest slice, so a render
        // of the real-time thread does not allocate them.
        const size_t inFrames = pullFrames(maxFrames_, 0) + 1;
        pulled_.assign(inFrames * frameBytes(in_), 0);
        interleavedIn_.assign(inFrames * frameBytes(in_), 0);
        interleavedOut_.assign(static_cast<size_t>(maxFrames_) * frameBytes(out_), 0);
        own_.assign(static_cast<size_t>(maxFrames_) * frameBytes(out_), 0);
        initialized_ = true;
        return noErr;
    }

    OSStatus uninitialize() override {
        std::lock_guard<std::mutex> g(lock_);
        initialized_ = false;
        bridge_.reset();
        return noErr;
    }

    OSStatus render(AudioUnitRenderActionFlags* flags, const AudioTimeStamp* ts, UInt32 bus, UInt32 frames,
                    AudioBufferList* io) override {
        std::lock_guard<std::mutex> g(lock_);
        if (!initialized_) return kAudioUnitErr_Uninitialized;
        if (bus != 0) return kAudioUnitErr_InvalidElement;
        if (!io) return kAudioUnitErr_InvalidParameter;
        if (frames > maxFrames_) return kAudioUnitErr_TooManyFramesToProcess;
        if (!callback_.inputProc && !connection_.sourceAudioUnit) return kAudioUnitErr_NoConnection;
        const bool planarOut = nonInterleaved(out_);
        if (io->mNumberBuffers < (planarOut ? out_.mChannelsPerFrame : 1u)) return kAudioUnitErr_InvalidParameter;
        // At most a few pulls: the first render of a rate conversion gives a
        // whole slice, later ones fall short by a frame at most.
        for (int pulls = 0; pulls < 4 && bridge_.frames() < static_cast<int>(frames); ++pulls) {
            const UInt32 need = pullFrames(frames, static_cast<UInt32>(bridge_.frames()));
            if (const OSStatus st = pull(flags, ts, need); st != noErr) return st;
        }
        const size_t outBytes = frameBytes(out_);
        const int got = bridge_.take(interleavedOut_.data(), static_cast<int>(frames));
        std::memset(interleavedOut_.data() + static_cast<size_t>(got) * outBytes, 0,
                    static_cast<size_t>(frames - static_cast<UInt32>(got)) * outBytes);
        if (!planarOut) {
            AudioBuffer& b = io->mBuffers[0];
            if (!b.mData) b.mData = own_.data();
            std::memcpy(b.mData, interleavedOut_.data(), frames * outBytes);
            b.mDataByteSize = static_cast<UInt32>(frames * outBytes);
            b.mNumberChannels = out_.mChannelsPerFrame;
            return noErr;
        }
        const size_t sample = out_.mBitsPerChannel / 8;
        for (UInt32 c = 0; c < out_.mChannelsPerFrame; ++c) {
            AudioBuffer& b = io->mBuffers[c];
            if (!b.mData) b.mData = own_.data() + static_cast<size_t>(c) * maxFrames_ * sample;
            auto* dst = static_cast<uint8_t*>(b.mData);
            for (UInt32 f = 0; f < frames; ++f)
                std::memcpy(dst + f * sample, interleavedOut_.data() + (f * out_.mChannelsPerFrame + c) * sample,
                            sample);
            b.mDataByteSize = static_cast<UInt32>(frames * sample);
            b.mNumberChannels = 1;
        }
        return noErr;
    }

private:
    static bool isFloat(const AudioStreamBasicDescription& f) {
        return (f.mFormatFlags & kAudioFormatFlagIsFloat) != 0;
    }
    static bool nonInterleaved(const AudioStreamBasicDescription& f) {
        return (f.mFormatFlags & kAudioFormatFlagIsNonInterleaved) != 0;
    }
    // Bytes of one interleaved frame.
    static size_t frameBytes(const AudioStreamBasicDescription& f) {
        return static_cast<size_t>(f.mChannelsPerFrame) * f.mBitsPerChannel / 8;
    }
    static bool supported(const AudioStreamBasicDescription& f) {
        const bool s16 = f.mBitsPerChannel == 16 && (f.mFormatFlags & kAudioFormatFlagIsSignedInteger) && !isFloat(f);
        const bool f32 = f.mBitsPerChannel == 32 && isFloat(f);
        const UInt32 bytesPerFrame =
            nonInterleaved(f) ? f.mBitsPerChannel / 8 : f.mChannelsPerFrame * f.mBitsPerChannel / 8;
        return f.mFormatID == kAudioFormatLinearPCM && (s16 || f32) &&
               !(f.mFormatFlags & kAudioFormatFlagIsBigEndian) && f.mChannelsPerFrame >= 1 &&
               f.mChannelsPerFrame <= 8 && f.mBytesPerFrame == bytesPerFrame && f.mFramesPerPacket == 1 &&
               f.mSampleRate >= 8000 && f.mSampleRate <= 192000;
    }
    static AudioStreamBasicDescription canonical() {
        AudioStreamBasicDescription f{};
        f.mSampleRate = 44100;
        f.mFormatID = kAudioFormatLinearPCM;
        f.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
        f.mBitsPerChannel = 32;
        f.mChannelsPerFrame = 2;
        f.mBytesPerFrame = f.mBytesPerPacket = 4;
        f.mFramesPerPacket = 1;
        return f;
    }
    // Input frames that give `frames` output frames beyond the `have` waiting.
    UInt32 pullFrames(UInt32 frames, UInt32 have) const {
        if (have >= frames) return 0;
        const double need = std::ceil(static_cast<double>(frames - have) * in_.mSampleRate / out_.mSampleRate);
        return std::max<UInt32>(1, static_cast<UInt32>(need));
    }
    OSStatus pull(AudioUnitRenderActionFlags* flags, const AudioTimeStamp* ts, UInt32 need) {
        const size_t inBytes = frameBytes(in_);
        if (pulled_.size() < need * inBytes) return kAudioUnitErr_TooManyFramesToProcess;
        const bool planar = nonInterleaved(in_);
        const UInt32 buffers = planar ? in_.mChannelsPerFrame : 1;
        const size_t sample = in_.mBitsPerChannel / 8;
        list_.assign(offsetof(AudioBufferList, mBuffers) + buffers * sizeof(AudioBuffer), 0);
        auto* list = reinterpret_cast<AudioBufferList*>(list_.data());
        list->mNumberBuffers = buffers;
        for (UInt32 b = 0; b < buffers; ++b) {
            const size_t bytes = planar ? need * sample : need * inBytes;
            list->mBuffers[b] = {planar ? 1 : in_.mChannelsPerFrame, static_cast<UInt32>(bytes),
                                 pulled_.data() + b * bytes};
        }
        std::memset(pulled_.data(), 0, need * inBytes);
        AudioUnitRenderActionFlags none = 0;
        const OSStatus st =
            connection_.sourceAudioUnit
                ? AudioUnitRender(connection_.sourceAudioUnit, flags ? flags : &none, ts,
                                  connection_.sourceOutputNumber, need, list)
                : callback_.inputProc(callback_.inputProcRefCon, flags ? flags : &none, ts, 0, need, list);
        if (st != noErr) return st;
        // A source may hand its own buffers back, with fewer frames than asked.
        UInt32 got = need;
        for (UInt32 b = 0; b < buffers; ++b) {
            const size_t per = planar ? sample : inBytes;
            got = std::min<UInt32>(got, static_cast<UInt32>(list->mBuffers[b].mDataByteSize / per));
            if (!list->mBuffers[b].mData) return kAudioUnitErr_InvalidParameter;
        }
        if (!planar) {
            bridge_.push(list->mBuffers[0].mData, static_cast<int>(got));
            return noErr;
        }
        for (UInt32 c = 0; c < buffers; ++c) {
            const auto* src = static_cast<const uint8_t*>(list->mBuffers[c].mData);
            for (UInt32 f = 0; f < got; ++f)
                std::memcpy(interleavedIn_.data() + (f * buffers + c) * sample, src + f * sample, sample);
        }
        bridge_.push(interleavedIn_.data(), static_cast<int>(got));
        return noErr;
    }

    std::mutex lock_;
    AudioStreamBasicDescription in_ = canonical(), out_ = canonical();
    AURenderCallbackStruct callback_{};
    AudioUnitConnection connection_{};
    UInt32 maxFrames_ = 1156;
    UInt32 allocate_ = 1;
    bool initialized_ = false;
    FormatBridge bridge_;
    std::vector<uint8_t> pulled_, interleavedIn_, interleavedOut_, own_, list_;
};

OpaqueAudioComponent gConverter{
    {kAudioUnitType_FormatConverter, kAudioUnitSubType_AUConverter, kAudioUnitManufacturer_Apple, 0, 0}};

OpaqueAudioComponent gVoiceProcessing{
    {kAudioUnitType_Output, kAudioUnitSubType_VoiceProcessingIO, kAudioUnitManufacturer_Apple, 0, 0}};

VoiceProcessingUnit* asVpio(AudioUnit unit) { return dynamic_cast<VoiceProcessingUnit*>(unit); }

}  // namespace

AudioComponent AudioComponentFindNext(AudioComponent previous, const AudioComponentDescription* d) {
    if (!d) return nullptr;
    AudioComponent all[] = {&gVoiceProcessing, &gConverter};
    bool after = previous == nullptr;
    for (AudioComponent c : all) {
        if (!after) {
            after = c == previous;
            continue;
        }
        const auto& k = c->desc;
        if ((d->componentType == 0 || d->componentType == k.componentType) &&
            (d->componentSubType == 0 || d->componentSubType == k.componentSubType) &&
            (d->componentManufacturer == 0 || d->componentManufacturer == k.componentManufacturer))
            return c;
    }
    return nullptr;
}

OSStatus AudioComponentInstanceNew(AudioComponent component, AudioComponentInstance* out) {
    if (!out) return kAudioUnitErr_InvalidParameter;
    if (component == &gVoiceProcessing)
        *out = new VoiceProcessingUnit();
    else if (component == &gConverter)
        *out = new ConverterUnit();
    else
        return kAudioUnitErr_InvalidParameter;
    return noErr;
}

OSStatus AudioComponentInstanceDispose(AudioComponentInstance instance) {
    delete instance;
    return noErr;
}

OSStatus AudioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                              const void* data, UInt32 size) {
    if (!unit) return kAudioComponentErr_InstanceInvalidated;
    return unit->setProperty(id, scope, element, data, size);
}

OSStatus AudioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                              void* data, UInt32* size) {
    if (!unit) return kAudioComponentErr_InstanceInvalidated;
    return unit->getProperty(id, scope, element, data, size);
}

OSStatus AudioUnitInitialize(AudioUnit unit) {
    if (!unit) return kAudioComponentErr_InstanceInvalidated;
    return unit->initialize();
}

OSStatus AudioUnitUninitialize(AudioUnit unit) {
    if (!unit) return kAudioComponentErr_InstanceInvalidated;
    return unit->uninitialize();
}

OSStatus AudioOutputUnitStart(AudioUnit unit) {
    if (!unit) return kAudioComponentErr_InstanceInvalidated;
    return unit->start();
}

OSStatus AudioOutputUnitStop(AudioUnit unit) {
    if (!unit) return kAudioComponentErr_InstanceInvalidated;
    return unit->stop();
}

OSStatus AudioUnitRender(AudioUnit unit, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp, UInt32 bus,
                         UInt32 frames, AudioBufferList* io) {
    if (!unit) return kAudioComponentErr_InstanceInvalidated;
    return unit->render(flags, timeStamp, bus, frames, io);
}

namespace coreaudio {
VoiceProcessingStats voiceProcessingStats(AudioUnit unit) {
    VoiceProcessingUnit* u = asVpio(unit);
    return u ? u->stats() : VoiceProcessingStats{};
}
void failCaptureRenderForTesting(AudioUnit unit, OSStatus error) {
    if (VoiceProcessingUnit* u = asVpio(unit)) u->failRenderForTesting(error);
}
}  // namespace coreaudio
