#pragma once
// Processing hooks for an outside observer of the engine's processed capture
// signal and its render signal: each direction converts the engine's frames
// to the observer's rate and channels, cuts them into blocks of the length
// the observer asked for, hands each block over and, in replace mode, puts
// the observer's result back in place of the engine's audio.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "media/audio/audio_engine/core/AudioEngineDefines.h"

class CCycBuffer;
class ISpeexConvert;

// The observer registered through the engine (not owned by the engine).
class IExternProcessor {
public:
    virtual ~IExternProcessor() = default;
    // samples counts all channels; bytesPerSample is always 2. The observer
    // may change the data in place.
    virtual void OnCaptureProcessData(void* data, uint32_t samples, uint32_t bytesPerSample, uint32_t channels,
                                      uint32_t sampleRate) = 0;
    virtual void OnRenderProcessData(void* data, uint32_t samples, uint32_t bytesPerSample, uint32_t channels,
                                     uint32_t sampleRate) = 0;
};

namespace ZQAudio {

// One direction's conversion, blocking and replacement.
class CAudioExternalProcessBuffer {
public:
    CAudioExternalProcessBuffer(uint32_t sampleRate, uint32_t channels, uint32_t samplesPerCall,
                                AUDIO_EXTERNAL_PROCESS_MODE mode, IExternProcessor* observer);
    ~CAudioExternalProcessBuffer();
    CAudioExternalProcessBuffer(const CAudioExternalProcessBuffer&) = delete;
    CAudioExternalProcessBuffer& operator=(const CAudioExternalProcessBuffer&) = delete;

    bool IsFormatChange(uint32_t sampleRate, uint32_t channels, AUDIO_EXTERNAL_PROCESS_MODE mode,
                        uint32_t samplesPerCall) const;
    // flag 0: capture, 1: render.
    void Process(void* data, uint32_t bytes, uint32_t sampleRate, uint32_t channels, int flag);
    // The frame straight to the observer, in its own format.
    void ExtProcess(void* data, uint32_t bytes, uint32_t sampleRate, uint32_t channels, int flag);

private:
    void feed(const char* data, uint32_t bytes, int flag);
    void call(void* block, uint32_t bytes, int flag, uint32_t channels, uint32_t rate);
    void destroyConverters();

    uint32_t rate_, channels_, samplesPerCall_;
    AUDIO_EXTERNAL_PROCESS_MODE mode_;
    IExternProcessor* observer_;
    uint32_t blockSize_;
    uint32_t lastRate_ = 0, lastChannels_ = 0;
    ISpeexConvert* toTarget_ = nullptr;
    ISpeexConvert* toSource_ = nullptr;
    std::string toTargetOut_, toSourceOut_;
    std::unique_ptr<CCycBuffer> in_, out_;
    std::string scratch_, block_;
};

class CAudioExternProcessor {
public:
    CAudioExternProcessor();
    ~CAudioExternProcessor();
    CAudioExternProcessor(const CAudioExternProcessor&) = delete;
    CAudioExternProcessor& operator=(const CAudioExternProcessor&) = delete;

    bool SetExternCaptureParameter(uint32_t sampleRate, uint32_t channels, AUDIO_EXTERNAL_PROCESS_MODE mode,
                                   uint32_t samplesPerCall);
    bool SetExternRenderParameter(uint32_t sampleRate, uint32_t channels, AUDIO_EXTERNAL_PROCESS_MODE mode,
                                  uint32_t samplesPerCall);
    static bool CheckParameter(uint32_t sampleRate, uint32_t channels, AUDIO_EXTERNAL_PROCESS_MODE mode,
                               uint32_t samplesPerCall);
    void SetExternProcessor(IExternProcessor* observer);
    void ExternCaptureProcess(void* data, uint32_t bytes, uint32_t sampleRate, uint32_t channels);
    void ExternRenderProcess(void* data, uint32_t bytes, uint32_t sampleRate, uint32_t channels);

private:
    struct Params {
        uint32_t rate = 44100, channels = 1;
        AUDIO_EXTERNAL_PROCESS_MODE mode = kExternalProcessReceive;
        uint32_t samplesPerCall = 441;
    };
    bool set(Params& p, uint32_t rate, uint32_t channels, AUDIO_EXTERNAL_PROCESS_MODE mode, uint32_t spc,
             const char* name);
    void process(Params& p, std::unique_ptr<CAudioExternalProcessBuffer>& buffer, void* data, uint32_t bytes,
                 uint32_t rate, uint32_t channels, int flag);

    Params capture_, render_;
    std::unique_ptr<CAudioExternalProcessBuffer> captureBuffer_, renderBuffer_;
    std::atomic<IExternProcessor*> observer_{nullptr};
    CLock lock_;
};

}  // namespace ZQAudio
