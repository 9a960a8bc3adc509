#pragma once
// Decides per engine profile which directions of the audio device run and
// with which settings, by comparing what runs with what the core's capture
// consumers and playout sources want, on every pass of the device manager's
// thread; every change stops both directions first (restart recipes).

#include <atomic>
#include <cstdint>

#include "media/audio/audio_engine/base/AudioTypes.h"
#include "media/audio/audio_engine/core/device_manager/AdaptMachineModule.h"

class CAudioDeviceMgr;

class DeviceProcessor {
public:
    static DeviceProcessor* Create(PlatFormID platform, CAudioDeviceMgr* mgr);
    explicit DeviceProcessor(CAudioDeviceMgr* mgr);
    virtual ~DeviceProcessor() = default;

    virtual void Init();
    virtual void ResetStatus();
    virtual bool IsRecording() { return m_bRecording.load(); }
    virtual bool IsPlaying() { return m_bPlaying.load(); }
    virtual void SetSpeakerChange(bool v) { m_bSpeakerChange = v; }
    virtual bool Process(AudioEngineFeature_t feature);
    virtual bool SetMicrophoneMute(bool mute);
    virtual bool SetStereoPlayout(bool stereo);
    virtual bool StartPlayout();
    virtual bool StopPlayout();
    virtual bool StartRecording();
    virtual bool StopRecording();
    virtual bool StopPlayoutRecording();
    virtual bool StartPlayoutRecording();
    virtual void FindAdaptationParam(AudioAdaptationParam& param) { param = AudioAdaptationParam{}; }
    virtual int GetAudioConfigFeature() { return 0; }
    virtual bool SetPlayoutSampleRate(unsigned rate);
    virtual bool SetPlayoutChannel(unsigned channels);
    virtual bool SetRecordingSampleRate(unsigned rate);
    virtual bool SetLoudspeakerStatus(bool on);
    virtual bool SetPlayBackOn(bool on);
    virtual void EnableReleaseWhenCloseMic(bool) {}
    virtual void EnableStereoPlayWhenHeadsetIn(bool enable);
    virtual bool IsStereoPlayWhenHeadsetInOn() { return m_bStereoPlayWhenHeadsetIn.load(); }
    virtual void EnableStereoPlayWhenSoundPositionProcess(bool enable);
    virtual bool IsStereoPlayWhenSoundPositionPorcess() { return m_bStereoPlayWhenSoundPosition.load(); }
    virtual void SetFirstRecFlag(bool v) { m_bFirstRec = v; }
    virtual bool IsFirstRec() { return m_bFirstRec.load(); }
    virtual void SetFirstPlayFlag(bool v) { m_bFirstPlay = v; }
    virtual bool IsFirstPlay() { return m_bFirstPlay.load(); }
    virtual void SetInputActive(bool v) { m_bInputActive = v; }
    virtual bool IsInputActive() { return m_bInputActive.load(); }
    virtual void SetOutputActive(bool v) { m_bOutputActive = v; }
    virtual bool IsOutputActive() { return m_bOutputActive.load(); }
    virtual void DoVOIPDeviceActiveLogic() {}
    virtual void DoCommonDeviceActiveLogic() {}
    virtual void DoLiveBroadcastDeviceActiveLogic() {}
    virtual void DoSpeechMsgDeviceActiveLogic() {}
    virtual void DoHDVOIPDeviceActiveLogic() {}
    virtual void DoKaraokeOffLineLogic() {}
    virtual void ResetDeviceChecker();

protected:
    bool noDevice();
    CAudioDeviceMgr* m_pDeviceManager;
    std::atomic<bool> m_bRecording{false}, m_bPlaying{false}, m_bSpeakerChange{false};
    std::atomic<uint32_t> record_count{0}, playout_count{0};
    std::atomic<bool> m_bStereoPlayWhenHeadsetIn{false}, m_bStereoPlayWhenSoundPosition{false};
    std::atomic<bool> m_bInputActive{false}, m_bOutputActive{false};
    std::atomic<bool> m_bFirstRec{true}, m_bFirstPlay{true};
    std::atomic<AudioEngineFeature_t> m_feature{kAudioEngineFeatureCommon};
};

class DeviceProcessorMac final : public DeviceProcessor {
public:
    using DeviceProcessor::DeviceProcessor;
    bool Process(AudioEngineFeature_t feature) override;
    void DoVOIPDeviceActiveLogic() override { voipLogic(false); }
    void DoCommonDeviceActiveLogic() override;
    void DoLiveBroadcastDeviceActiveLogic() override;
    void DoSpeechMsgDeviceActiveLogic() override;
    void DoHDVOIPDeviceActiveLogic() override { voipLogic(true); }

private:
    void CheckIfNeedResetDevice();
    void voipLogic(bool hd);
    enum class Restart { Both, PlayoutOnly, RecordOnly };
    // Stops both directions, applies the settings (a negative value leaves
    // one alone), starts what is asked, resets the checker and logs.
    void restart(Restart what, int micMute, int stereo, const char* logFormat, bool stereoFirst = false);
    void logStart(const char* format);
    std::atomic<bool> m_lastHeadsetMode{false};
};
