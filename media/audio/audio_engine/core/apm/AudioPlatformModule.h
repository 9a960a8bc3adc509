#pragma once
// The platform processing module: a lock-protected owner of one
// echo-canceller module at a time. It remembers the processing settings and
// hands them to every module it creates, so a switch between hardware and
// software echo cancellation (decided by the core frame by frame) keeps them.

#include <memory>
#include <string>

#include "media/audio/audio_engine/base/AudioTypes.h"
#include "media/audio/audio_engine/core/apm/AecModule.h"
#include "media/audio/audio_engine/core/apm/PreProcessingControl.h"
#include "media/audio/audio_engine/webrtc/system_wrappers/SystemWrappers.h"

class ApmConfigInterface {
public:
    virtual ~ApmConfigInterface();
    virtual void SetNewNsOn(bool on);
    virtual bool SetVadMode(VoiceDetectionMode mode);
    virtual bool EnableAGC(bool enable);
    virtual bool EnableDenoise(bool enable);
    virtual bool IsDenoiseEnabled();
    virtual bool EnableLogSoftAecData(bool enable, const char* directory);
    virtual void ReconfigApm();

protected:
    ApmConfigInterface();
    // Enters the module lock and counts the depth; leaves in the destructor.
    class Locked {
    public:
        explicit Locked(ApmConfigInterface* m) : m_(m) {
            m_->lock_->Enter();
            ++m_->lockDepth_;
        }
        ~Locked() {
            --m_->lockDepth_;
            m_->lock_->Leave();
        }
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;

    private:
        ApmConfigInterface* m_;
    };

    std::unique_ptr<AecModule> aec_;
    std::unique_ptr<zqwebrtc::CriticalSectionWrapper> lock_;
    int lockDepth_ = 0;
    bool newNsOn_ = false;
    bool agcOn_ = true;
    VoiceDetectionMode vadMode_ = kVdHigh;
    bool denoiseOn_ = true;
    bool logAecData_ = false;
    std::string logDirectory_;
    bool softAec_ = false;
    bool enabled_ = true;
    AudioEngineFeature_t profile_ = kAudioEngineFeatureCommon;
};

class AudioPlatformModule : public ApmConfigInterface, public PreProcessingControl {
public:
    // An AudioIosProcessing for the desktop platform id, null for others.
    static AudioPlatformModule* Create(PlatFormID id);

    virtual void ProcessCaptureAudio(zqwebrtc::AudioFrame& frame, bool linkMic, bool renderEmpty);
    virtual void ProcessRenderAudio(zqwebrtc::AudioFrame& frame, bool linkMic);
    // Whether the call is on a headset (1) or the loudspeaker (0), as the
    // owner's device manager last said; the captured frames that follow are
    // processed for it.
    void SetHeadsetMode(int mode);
    virtual bool GetFsAndCh(unsigned& rate, unsigned& channels, PlatFormFsChSel sel);
    virtual bool IsKalaokEnabled();
    virtual bool EnableKalaok(bool enable);
    virtual int32_t GetKalaokDelay();
    bool NotifySpeekerRouting() override;
    bool ResetPreProc(unsigned hangover) override;
    virtual bool IsSoftAecEnabled();
    virtual bool EnableAudioProcessingModule(bool enable);
    virtual bool EnableSoftAec(bool soft);
    virtual void Init(AudioEngineFeature_t profile);
    virtual int32_t GetPlatFormNumber() = 0;

    // The software echo canceller's rate for an engine profile.
    static int SoftAecRate(AudioEngineFeature_t profile);
    int lockDepth() const { return lockDepth_; }

protected:
    AudioPlatformModule() = default;
    int headsetMode_ = 0;
    // The module of the remembered kind at the stored profile's rate.
    void createAecModule();
};

class AudioIosProcessing : public AudioPlatformModule {
public:
    AudioIosProcessing();
    int32_t GetPlatFormNumber() override { return 2; }
};
