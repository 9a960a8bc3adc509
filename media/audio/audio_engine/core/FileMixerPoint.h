#pragma once
// One input of the file mixer: decodes an audio file and hands out 10 ms
// blocks in the mixer's format, after a start offset (a positive one skips
// the file's start, a negative one delays it), volume, optional denoising or
// the karaoke effect chain (44.1 kHz mono, its tail drained at the file's
// end) and an optional pitch shift; decoding may run ahead on a thread of its
// own.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "media/audio/audio_engine/core/AudioEngineDefines.h"
#include "media/audio/audio_engine/core/detectors/IAudioDenoiseEx.h"
#include "media/audio/audiodsp/include/AudioDsp.h"

class AudioFileMixer;
class AudioKaraokeEffectModule;
class CCycBuffer;
class CPreamp;
class IAudioFileDecoder;
class IAudioResamplerEx;
class ToneChanger;
namespace zqwebrtc {
class EventWrapper;
class ThreadWrapper;
}  // namespace zqwebrtc

class IFileMixerPoint {
public:
    virtual ~IFileMixerPoint() = default;
    virtual bool Open(const char* path, bool readAhead) = 0;
    virtual void Close() = 0;
    virtual void SetOffsetMs(int ms) = 0;
    virtual void EnableReverbEx(bool enable) = 0;
    virtual void EnableReverbFv3(bool enable) = 0;
    virtual void EnableEqualizerEx(bool enable) = 0;
    virtual void EnableCompressor(bool enable) = 0;
    virtual void EnableLimiter(bool enable) = 0;
    virtual void SetReverbParamEx(ReverbExParam param) = 0;
    virtual void SetReverbFv3Param(NreverbFv3Parameter param) = 0;
    // Eleven gains: the preamp, then ten bands.
    virtual void SetEqGains(const float* gains) = 0;
    virtual void SetCompressorParam(CprParam param) = 0;
    virtual void SetLimiterParameter(LimiterParameter param) = 0;
    virtual void SetVolume(unsigned volume) = 0;
    virtual void SetTrebleBassVal(unsigned value) = 0;
    virtual void SetSemitone(float semitone) = 0;
    virtual void SetDenoiseType(DenoiseModuleType type) = 0;
    virtual void EnableEtb(bool enable) = 0;
    virtual void EnableDrc(bool enable) = 0;
    virtual void EnableDenoiser(bool enable) = 0;
    virtual void EnableEqReverb(bool enable) = 0;
    virtual void EnableEffect(bool enable) = 0;
};

class CFileMixerPoint final : public IFileMixerPoint {
public:
    explicit CFileMixerPoint(AudioFileMixer* owner);
    ~CFileMixerPoint() override;
    CFileMixerPoint(const CFileMixerPoint&) = delete;
    CFileMixerPoint& operator=(const CFileMixerPoint&) = delete;

    bool Open(const char* path, bool readAhead) override;
    void Close() override { delete this; }
    void SetOffsetMs(int ms) override;
    void EnableReverbEx(bool enable) override;
    void EnableReverbFv3(bool enable) override;
    void EnableEqualizerEx(bool enable) override;
    void EnableCompressor(bool enable) override;
    void EnableLimiter(bool enable) override;
    void SetReverbParamEx(ReverbExParam param) override;
    void SetReverbFv3Param(NreverbFv3Parameter param) override;
    void SetEqGains(const float* gains) override;
    void SetCompressorParam(CprParam param) override;
    void SetLimiterParameter(LimiterParameter param) override;
    void SetVolume(unsigned volume) override;
    void SetTrebleBassVal(unsigned value) override;
    void SetSemitone(float semitone) override;
    void SetDenoiseType(DenoiseModuleType type) override;
    void EnableEtb(bool enable) override;
    void EnableDrc(bool enable) override;
    void EnableDenoiser(bool enable) override;
    void EnableEqReverb(bool enable) override;
    void EnableEffect(bool enable) override;

    void UpdateOffset();
    void Reset();
    uint32_t GetFileTimeMs();
    // The mixer's pull: samplesPerChannel × channels samples at rate, or 0
    // when not enough could be made (the end of the file or a failure).
    int GetPcmData(int16_t* destination, int samplesPerChannel, int rate, int channels);

private:
    static bool ReadThreadFunc(void* self);
    bool readLoop();
    // Up to n bytes of the file (*got of them given); true when the file is
    // finished, the last bytes of a file being given with it.
    bool takeFileData(char* destination, int n, int* got);
    void applyOffset();
    void stopReadThread();
    void recreate(IAudioResamplerEx*& conv, int srcRate, int srcCh, int dstRate, int dstCh);

    AudioFileMixer* owner_;
    IAudioFileDecoder* decoder_ = nullptr;
    std::unique_ptr<AudioKaraokeEffectModule> effects_;
    std::unique_ptr<Denoiser32k> denoiser_;
    std::unique_ptr<CPreamp> preamp_;
    std::unique_ptr<ToneChanger> toneChanger_;
    IAudioResamplerEx* outConv_ = nullptr;
    IAudioResamplerEx* inConv_ = nullptr;
    CLock effectsLock_, pitchLock_;
    std::string pending_;
    int offsetMs_ = 0;
    int silenceToInsert_ = 0;  // bytes, file format
    std::atomic<bool> effect_{false};
    float semitone_ = 0;
    int toneRate_ = 0, toneChannels_ = 0;
    uint32_t totalTime_ = 0, playedTime_ = 0;
    bool readAhead_ = false;
    std::unique_ptr<CCycBuffer> readBuffer_;
    std::unique_ptr<zqwebrtc::ThreadWrapper> readThread_;
    std::unique_ptr<zqwebrtc::EventWrapper> wake_;
    std::unique_ptr<zqwebrtc::EventWrapper> filled_;  // the reader wrote a fill or found the end
    std::atomic<bool> stop_{true}, exited_{true};
    std::atomic<bool> fileEnded_{false};   // the read thread has found the file's end
    std::atomic<uint32_t> writeCount_{0};  // filled by the read thread, logged by the puller
};
