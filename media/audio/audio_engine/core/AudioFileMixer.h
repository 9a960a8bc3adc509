#pragma once
// Mixes several audio files, each behind a file mixer point, into one
// encoded output file in the background and faster than real time: a mixing
// thread pulls 10 ms from every point and queues the mix, an encoding thread
// encodes whole encoder frames from the queue and appends them to the file.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <list>
#include <memory>
#include <string>

#include "media/audio/audio_engine/core/AudioEngineDefines.h"

class CAudioMixer;
class CCycBuffer;
class CFileMixerPoint;
class IFileMixerPoint;
namespace AudioLocalCodec {
class IAudioEncoder;
}
namespace zqwebrtc {
class EventWrapper;
class ThreadWrapper;
}  // namespace zqwebrtc

class IFileMixerNotify {
public:
    virtual ~IFileMixerNotify() = default;
    virtual void OnFileMixerState(unsigned encodedMs, unsigned mixMs) = 0;
    virtual void OnFinishMixer() = 0;
};

class IFileMixer {
public:
    static IFileMixer* Create();
    virtual ~IFileMixer() = default;
    virtual IFileMixerPoint* CreateMixerPoint() = 0;
    virtual void Destroy() = 0;
    virtual void SetNotify(IFileMixerNotify* notify) = 0;
    virtual uint32_t GetMixerTime() = 0;
    virtual bool Start(const char* outputPath) = 0;
    virtual void Stop() = 0;
    virtual void Pause() {}
    virtual void Resume() {}
};

class AudioFileMixer final : public IFileMixer {
public:
    AudioFileMixer();
    ~AudioFileMixer() override;
    AudioFileMixer(const AudioFileMixer&) = delete;
    AudioFileMixer& operator=(const AudioFileMixer&) = delete;

    IFileMixerPoint* CreateMixerPoint() override;
    void Destroy() override { delete this; }
    void SetNotify(IFileMixerNotify* notify) override { notify_.store(notify); }
    uint32_t GetMixerTime() override;
    bool Start(const char* outputPath) override;
    void Stop() override;

    void AddMixerPoint(CFileMixerPoint* point);
    void RemoveMixerPoint(CFileMixerPoint* point);
    int GetMixerPointSize();
    // The local-file codec of the output (AAC-LC, type 35, unless set before
    // the first Start); a type with a local encoder whose frames fit the
    // 16 KiB encoder input.
    void SetEncoderType(int type) { encoderType_ = type; }

private:
    static bool MixThreadFunc(void* self);
    static bool EncodeThreadFunc(void* self);
    bool mixOnce();
    bool encodeOnce();
    void encodeFrame(uint32_t frameBytes);

    std::list<CFileMixerPoint*> points_;
    CLock listLock_;
    std::atomic<IFileMixerNotify*> notify_{nullptr};
    std::atomic<uint32_t> mixTime_{0};
    std::FILE* output_ = nullptr;
    int encoderType_ = 35;
    AudioLocalCodec::IAudioEncoder* encoder_ = nullptr;
    int rate_ = 0, channels_ = 0;
    std::unique_ptr<CAudioMixer> mixer_;
    std::unique_ptr<CCycBuffer> queue_;
    std::unique_ptr<zqwebrtc::EventWrapper> dataEvent_;
    std::unique_ptr<zqwebrtc::ThreadWrapper> mixThread_, encodeThread_;
    std::atomic<bool> mixStop_{true}, mixExited_{true}, encodeStop_{true}, encodeExited_{true};
    std::atomic<bool> finished_{false};
    std::atomic<bool> tailWritten_{false};  // a pass begun after the mix's end has run
    std::atomic<uint32_t> encodedTime_{0};
    std::atomic<uint32_t> lastPercent_{0};
    uint32_t startTick_ = 0, mixStartTick_ = 0, encodeStartTick_ = 0;
    std::string encoderInput_;
};
