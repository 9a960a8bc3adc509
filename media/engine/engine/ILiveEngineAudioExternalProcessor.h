#pragma once

#include <cstdint>
#include <functional>

namespace liveengine {

// One block of audio handed to an audio frame observer: `samples` counts
// all channels, 16-bit samples; the observer may change `buffer` in place.
struct AudioFrame {
    uint32_t type = 0;
    uint32_t samples = 0;
    uint32_t bytesPerSample = 0;
    uint32_t channels = 0;
    uint32_t samplesPerSec = 0;
    void* buffer = nullptr;
    int64_t renderTimeMs = 0;
    int32_t avsyncType = 0;
};

// Sees the processed capture signal and the signal about to be played, in
// the format set with the recording and playback frame parameters.
class IAudioFrameObserver {
public:
    virtual ~IAudioFrameObserver() = default;
    virtual bool onRecordAudioFrame(AudioFrame& frame) = 0;
    virtual bool onPlaybackAudioFrame(AudioFrame& frame) = 0;
};

// An application processor of both paths' PCM (length in bytes).
class IExternalAudioProcessor {
public:
    virtual ~IExternalAudioProcessor() = default;
    virtual void onAudioCaptureStart() {}
    virtual void onAudioCaptureData(void* data, uint32_t length, uint32_t sampleRate, uint32_t channels,
                                    uint32_t bitsPerSample) = 0;
    virtual void onAudioCaptureStop() {}
    virtual void onAudioRenderStart() {}
    virtual void onAudioRenderData(void* data, uint32_t length, uint32_t sampleRate, uint32_t channels,
                                   uint32_t bitsPerSample) = 0;
    virtual void onAudioRenderStop() {}
};

}  // namespace liveengine

// The bridge between the audio engine's processing hooks and the
// application's external processor and audio frame observer. The pointers
// it keeps are not owned; the audio engine wrapper detaches the bridge from
// the audio path while either changes. Made by the installed factory (the
// media SDK's bridge); with none installed the engine's own bridge, which
// behaves the same.
class ILiveEngineAudioExternalProcessor {
public:
    using Factory = std::function<ILiveEngineAudioExternalProcessor*()>;
    // A new bridge with no processor and no observer; the caller deletes it.
    static ILiveEngineAudioExternalProcessor* createAudioExternalProcessor();
    static void setFactory(Factory factory);

    virtual ~ILiveEngineAudioExternalProcessor() = default;
    // A liveengine::IExternalAudioProcessor, or null to remove it.
    virtual void setExternalAudioProcessor(void* processor) = 0;
    // A liveengine::IAudioFrameObserver, or null to remove it.
    virtual void registerAudioFrameObserver(void* observer) = 0;
    virtual void onCaptureStart() = 0;
    virtual void onCaptureData(void* data, uint32_t length, uint32_t sampleRate, uint32_t channels,
                               uint32_t bitsPerSample) = 0;
    virtual void onCaptureStop() = 0;
    virtual void onRenderStart() = 0;
    virtual void onRenderData(void* data, uint32_t length, uint32_t sampleRate, uint32_t channels,
                              uint32_t bitsPerSample) = 0;
    virtual void onRenderStop() = 0;
    // The observer's record (capture) or playback (render) frame; false
    // without an observer.
    virtual bool onCaptureProcessData(void* data, uint32_t samples, uint32_t bytesPerSample, uint32_t channels,
                                      uint32_t sampleRate) = 0;
    virtual bool onRenderProcessData(void* data, uint32_t samples, uint32_t bytesPerSample, uint32_t channels,
                                     uint32_t sampleRate) = 0;
};
