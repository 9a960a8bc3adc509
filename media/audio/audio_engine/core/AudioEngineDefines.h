#pragma once
// Types and listener interfaces shared by the engine core's pieces and the
// media engine that drives them: the engine's lock, voice-activity values,
// the capture, render, packer and player sinks, and the records a stream
// player exchanges with the jitter buffer on every pull.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "media/audio/audio_engine/webrtc/system_wrappers/SystemWrappers.h"

// Voice activity carried with every capture frame and every encoded frame.
enum VADResultKind : int { kVadActive = 0, kVadPassive = 1, kVadUnknown = 2, kVadActiveFade = 3 };

// The record mixer's mode: 0 off, 1 outer audio replaces the microphone,
// 2 outer audio is added to it.
enum AudioSourceType : int { kAudioSourceOff = 0, kAudioSourceReplace = 1, kAudioSourceMix = 2 };

enum AudioDeviceErrorType : int { kAudioDeviceFailure = 0, kAudioRecordPermissionRefused = 2 };

enum AppCommonEvent : int { kAppForeground = 0, kAppBackground = 1, kAppEvent2 = 2, kAppEvent3 = 3 };

// What the audio saver records and how it opens its file.
enum AudioSaverMode : int32_t {
    kAudioSaverCapture = 0,
    kAudioSaverPlayback = 1,
    kAudioSaverMixed = 2,
    kAudioSaverRawCapture = 3,
};

enum AudioSaverWfMode : int32_t { kAudioSaverAppend = 0, kAudioSaverOverwrite = 1 };

// Bits: 1 the observer receives the audio, 2 its block replaces the audio.
enum AUDIO_EXTERNAL_PROCESS_MODE : int {
    kExternalProcessReceive = 1,
    kExternalProcessReplace = 2,
    kExternalProcessReceiveAndReplace = 3
};

// A recursive lock with an entry depth; Enter then count, uncount then Leave.
class CLock {
public:
    CLock() : cs_(zqwebrtc::CriticalSectionWrapper::CreateCriticalSection()) {}
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;
    void Enter() {
        cs_->Enter();
        ++depth_;
    }
    void Leave() {
        --depth_;
        cs_->Leave();
    }
    int Depth() const { return depth_; }

private:
    std::unique_ptr<zqwebrtc::CriticalSectionWrapper> cs_;
    int depth_ = 0;
};

// Enters a CLock for the scope.
class CLockGuard {
public:
    explicit CLockGuard(CLock& lock) : lock_(lock) { lock_.Enter(); }
    ~CLockGuard() { lock_.Leave(); }
    CLockGuard(const CLockGuard&) = delete;
    CLockGuard& operator=(const CLockGuard&) = delete;

private:
    CLock& lock_;
};

// Calls fn for every member of a registration list, in order, over a
// snapshot of it: a callee may add or remove members (the lists' locks are
// recursive), and a member removed before its turn is skipped. The snapshot
// sits on the stack for the usual handful of members, so the capture and
// render threads do not allocate per block.
template <typename T, typename F>
void WalkRegistered(const std::vector<T*>& live, F&& fn) {
    constexpr size_t kInline = 16;
    T* inlineCopy[kInline];
    std::vector<T*> heapCopy;
    T** copy = inlineCopy;
    const size_t n = live.size();
    if (n > kInline) {
        heapCopy = live;
        copy = heapCopy.data();
    } else {
        std::copy(live.begin(), live.end(), inlineCopy);
    }
    for (size_t i = 0; i < n; ++i) {
        if (std::find(live.begin(), live.end(), copy[i]) == live.end()) continue;
        fn(copy[i]);
    }
}

// Listener of the engine's device and stream events.
class IAudioEngineNotify {
public:
    virtual ~IAudioEngineNotify() = default;
    virtual void OnAudioCaptureError(AudioDeviceErrorType) {}
    virtual void OnAudioRenderError(AudioDeviceErrorType) {}
    virtual void OnReceivePhoneCall(bool) {}
    virtual void OnAudioModeChange() {}
    virtual void OnHeadsetPlug(bool) {}
    virtual void OnInterruptStatus(bool) {}
    virtual void OnAudioRenderSpectrumData(float*, int) {}
    virtual void OnAudioCapturePcmData(char*, unsigned, unsigned, unsigned) {}
    virtual void OnAudioRenderPcmData(char*, unsigned, unsigned, unsigned) {}
    virtual void OnAudioCapturePcmDataVolume(unsigned) {}
};

// An application processor that sees (and may change) both paths' PCM.
class IExternalAudioProcessor {
public:
    virtual ~IExternalAudioProcessor() = default;
    virtual void OnCaptureStart() {}
    virtual void OnCaptureData(void* pcm, unsigned bytes, unsigned sampleRate, unsigned channels,
                               unsigned bitsPerSample) = 0;
    virtual void OnCaptureStop() {}
    virtual void OnRenderStart() {}
    virtual void OnRenderData(void* pcm, unsigned bytes, unsigned sampleRate, unsigned channels,
                              unsigned bitsPerSample) = 0;
    virtual void OnRenderStop() {}
};

// Sink of a capture consumer: processed 10 ms capture frames in the format
// the consumer was opened with.
class IAudioCaptureNotify {
public:
    virtual ~IAudioCaptureNotify() = default;
    virtual void OnCaptureAudioData(const void* data, uint32_t bytes, uint8_t bytesPerSampleFrame, VADResultKind vad,
                                    uint32_t timestamp) = 0;
    virtual bool OnCaptureVolumeVisual(const uint32_t& level) {
        (void)level;
        return true;
    }
};

// Producer behind a render source.
class IAudioRenderNotify {
public:
    virtual ~IAudioRenderNotify() = default;
    virtual bool OnRenderAudioData(void* buffer, unsigned bytes, uint8_t bytesPerSampleFrame, uint16_t flags) = 0;
    virtual void OnRenderAudioFormatChange(unsigned& fs, unsigned& ch) {
        (void)fs;
        (void)ch;
    }
    virtual void OnAudioVolumeData(const unsigned& level) { (void)level; }
    virtual bool OnRenderPostProcess(void* data, unsigned bytes, unsigned ch, unsigned fs) {
        (void)data, (void)bytes, (void)ch, (void)fs;
        return true;
    }
};

// Where the packer hands each encoded frame.
class IAudioFramePackerNotify {
public:
    virtual ~IAudioFramePackerNotify() = default;
    virtual void OnPackAudioFrame(const uint8_t* data, uint32_t bytes, VADResultKind vad, uint32_t timestamp,
                                  uint8_t ssrc) = 0;
    virtual void OnAudioCaptureVolume(uint32_t level) { (void)level; }
};

// One encoded frame as the jitter buffer hands it to a stream player.
struct AudioFrameData {
    uint8_t data[1024];
    uint16_t length;  // 0: a frame without payload
    uint32_t captureTs;
    uint8_t ssrc;
    uint32_t index;
    uint8_t codec;
    uint8_t keyFrame;
    uint8_t discard;
};

// Exchanged both ways on every pull.
struct FramePlayerFeedbackInfo {
    bool acceleratePlay = false;
    bool fastAccelerate = false;
    bool stretchPlay = false;
    bool noPayload = false;
    double accelerateMS = 0;
    double stretchMS = 0;
    double playDelayMS = 0;
};

class IAudioFramePlayerNotify {
public:
    virtual ~IAudioFramePlayerNotify() = default;
    virtual bool OnPullAudioFrame(unsigned streamId, AudioFrameData& frame, bool forcePull,
                                  FramePlayerFeedbackInfo& feedback) = 0;
    virtual void OnAudioVolume(unsigned streamId, unsigned level) { (void)streamId, (void)level; }
    virtual void OnAudioRenderPTS(unsigned streamId, unsigned pts) { (void)streamId, (void)pts; }
    virtual void OnAudioAncData(unsigned streamId, char** data, int* lengths, int* types, int count) {
        (void)streamId, (void)data, (void)lengths, (void)types, (void)count;
    }
};
