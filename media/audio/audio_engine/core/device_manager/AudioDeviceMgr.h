#pragma once
// The one object through which the engine core reaches the sound hardware.
// Its thread "ZQ_Aud_DevMgr" creates, configures and releases the device
// module; callers post small messages to it, and about 20 times a second it
// runs the device processor (which directions run for the profile), the
// peripherals listener and the statistics' health check. Stop ends recording
// on the next pass and playout then, or 5 s later when only playout ran.

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "media/audio/audio_engine/base/AudioFrame.h"
#include "media/audio/audio_engine/base/AudioTypes.h"
#include "media/audio/audio_engine/core/device_manager/AudioDeviceMonitor.h"
#include "media/audio/audio_engine/webrtc/modules/audio_device/AudioDeviceModule.h"
#include "media/audio/audio_engine/webrtc/system_wrappers/SystemWrappers.h"

class DeviceProcessor;
class DeviceStatistics;
class PeripheralsListener;

class CAudioDeviceMgr : public HeadsetChangeHanleCallback {
public:
    enum State : uint32_t { IDLE = 0, INITIALIZED = 1, RECORDING = 2, PLAYING = 3, RECORDING_PLAYING = 4 };
    enum DoWhat : uint32_t {
        DoInit = 0,
        DoUnInit = 1,
        DoRecoverAudioMode = 2,
        DoSetSpeakerVolume = 3,
        DoSetPlayBackModeOn = 4,
        DoSetBuildInMicLocation = 5,
        DoSetPlayBackVolume = 6,
        DoFlushOutputBuffer = 7,
        DoPauseOutputBuffer = 8,
        DoPauseInputBuffer = 9,
        DoResumeOutputPlay = 10,
    };
    struct DeviceMsg {
        uint32_t what;
        uint32_t payload;
    };

    // Device module layer and id the manager creates (the voice-processing
    // back end); tests may pick the dummy layer.
    CAudioDeviceMgr(zqwebrtc::AudioTransport* transport, zqwebrtc::IAudioDeviceNotify* notify,
                    zqwebrtc::AudioDeviceModule::AudioLayer layer = zqwebrtc::AudioDeviceModule::kMacosVOIPAudio);
    ~CAudioDeviceMgr() override;

    // Posted to the thread.
    void Init();
    void Uninit();
    void RecoverAudioMode();
    void SetSpeakerVolume(unsigned int volume);
    void SetPlayBackModeOn(bool on);
    void SetBuildInMicLocation(int location);
    void SetPlayBackVolume(unsigned int volume);

    // Acting on the device module from the caller's thread.
    void FlushOutputBuffer(bool flag);
    void PauseOutputPlay();
    void ResumeOutputPlay();
    void PauseInputRecord();

    void Start(AudioEngineFeature_t feature);
    void Stop();
    void Reset();
    void SetAudioProfile(AudioEngineFeature_t feature);
    AudioEngineFeature_t GetAudioProfile() const { return profile_.load(); }

    // The device module, or null. The pointer is only safe on the manager's
    // thread; elsewhere use WithAudioDevice, which holds a reference.
    zqwebrtc::AudioDeviceModule* GetAudioDevice() const { return device_.load(); }
    // Runs fn with the device module while holding a reference on it; false
    // (fn not run) without a module.
    bool WithAudioDevice(const std::function<void(zqwebrtc::AudioDeviceModule*)>& fn) const;

    bool IsPlaying();
    bool IsRecording();
    void SetSpeakerChanged(bool changed);
    int GetAudioConfigFeature();
    void EnableReleaseWhenCloseMic(bool enable);
    void EnableStereoPlayWhenHeadsetIn(bool enable);
    bool IsStereoPlayWhenHeadsetInOn();
    void EnableStereoPlayWhenSoundPositionProcess(bool enable);
    bool IsStereoPlayWhenSoundPositionPorcess();
    void SetFirstRecFlag(bool v);
    bool IsFirstRec();
    void SetFirstPlayFlag(bool v);
    bool IsFirstPlay();
    void SetInputActive(bool v);
    bool IsInputActive();
    void SetOutputActive(bool v);
    bool IsOutputActive();
    int GetOpenscrapreduction();
    void OnBluetoothPlug(bool plugged);
    void OnReceivePhoneCall(bool inCall);
    void SetLoudSpeakerOn(bool on);
    bool GetLoudSpeakerOn();
    bool isSystemLoudSpeakerOn();
    bool CheckPhoneCallState();
    bool GetBluetoothConnectStatus();
    bool isBluetoothConnectedOnce();
    bool IsPlayBackEnabled();
    void StartRecordCallbackStatis(zqwebrtc::AudioFrame& frame, unsigned int);
    void LogRecordOutEnergy(zqwebrtc::AudioFrame& frame);
    void StartPlayCallbackStatis(zqwebrtc::AudioFrame& frame);
    bool GetHeadSetMode() const { return headsetMonitor_.GetHeadsetStatus(); }
    void ChangeHeadsetStatus(bool in) { headsetMonitor_.ChangeHeadsetStatus(in); }
    DeviceStatistics* GetDeviceStatis() const { return statistics_.get(); }
    CAudioDeviceMonitor* GetDeviceMonitor() const { return monitor_.get(); }
    DeviceProcessor* GetDeviceProcessor() const { return processor_.get(); }
    PeripheralsListener* GetPeripheralsListener() const { return listener_.get(); }
    void SetAndroidAudioLayer(int layer);
    int GetAndroidAudioLayer() const { return audioLayer_.load(); }
    void SetPlayPos(int pos) { playPos_ = pos; }
    int GetPlayPos() const { return playPos_.load(); }
    void EnablephoneAdaptation(bool) {}
    bool IsJavaOutput() const { return false; }
    State state() const { return state_.load(); }
    // Turns of the thread's loop so far (each wake-up is one).
    uint64_t passes() const { return passes_.load(); }

    void HeadsetChangeProcess(bool in) override;

    static const char* StateString(uint32_t state);
    static const char* CmdString(uint32_t cmd);
    bool CheckMessageValidation(uint32_t what) const;

private:
    static bool ThreadFunc(void* obj);
    bool ThreadProcess();
    void post(uint32_t what, uint32_t payload);
    void ProcessMessage(const DeviceMsg& msg);
    void InitAudioDevice();
    void UninitAudioDevice();
    void CheckIfNeedResetPlayorRecord();
    void ReleaseDeviceMgrThread();

    std::unique_ptr<zqwebrtc::CriticalSectionWrapper> queueLock_;
    std::atomic<bool> stop_{false};
    std::unique_ptr<zqwebrtc::ThreadWrapper> thread_;
    std::unique_ptr<zqwebrtc::EventWrapper> wakeEvent_;
    std::deque<std::unique_ptr<DeviceMsg>> queue_;
    bool speakerVolumeAvailable_ = false;
    uint32_t speakerVolumeRange_ = 0;
    uint32_t requestedSpeakerVolume_ = 0;
    uint32_t lastSpeakerVolume_ = 0;
    std::atomic<bool> isAudioDeviceInit_{false};
    std::atomic<zqwebrtc::AudioDeviceModule*> device_{nullptr};
    mutable std::mutex deviceLock_;  // guards handing out references to device_
    zqwebrtc::AudioTransport* transport_;
    zqwebrtc::IAudioDeviceNotify* notify_;
    zqwebrtc::AudioDeviceModule::AudioLayer layer_;
    std::atomic<State> state_{IDLE};
    std::atomic<bool> resetRecording_{false}, resetPlayout_{false};
    std::atomic<bool> stopped_{true};
    std::atomic<uint32_t> delayStopTime_{0};
    int requestedMicLocation_ = 0;
    int appliedMicLocation_ = 0;
    AudioHeadsetMonitor headsetMonitor_;
    std::unique_ptr<CAudioDeviceMonitor> monitor_;
    std::unique_ptr<DeviceProcessor> processor_;
    std::unique_ptr<DeviceStatistics> statistics_;
    std::unique_ptr<PeripheralsListener> listener_;
    std::atomic<int> audioLayer_{0};
    std::atomic<int> playPos_{0};
    std::atomic<AudioEngineFeature_t> profile_{kAudioEngineFeatureCommon};
    std::atomic<uint64_t> passes_{0};
};
