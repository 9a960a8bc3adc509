#pragma once
// The audio engine core: the one object of the engine every other piece
// hangs on. It owns the processing module, the capture and render managers,
// the notification fan-out, the record mixer and the device manager, and it
// is the device layer's callback target: every 10 ms the capture thread
// pushes a block through the capture chain to the consumers and the render
// thread pulls the mix of all render sources for the loudspeaker.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "media/audio/audio_engine/base/AudioFrame.h"
#include "media/audio/audio_engine/base/AudioTypes.h"
#include "media/audio/audio_engine/core/AudioCapture.h"
#include "media/audio/audio_engine/core/AudioEngineDefines.h"
#include "media/audio/audio_engine/core/AudioFileHelper.h"
#include "media/audio/audio_engine/core/AudioNotifyMgr.h"
#include "media/audio/audio_engine/core/AudioRecordMixer.h"
#include "media/audio/audio_engine/core/AudioRender.h"
#include "media/audio/audio_engine/core/apm/PreProcessingControl.h"
#include "media/audio/audio_engine/core/detectors/CVoiceDetectionEx.h"
#include "media/audio/audio_engine/core/extern/AudioExternProcessor.h"
#include "media/audio/audio_engine/webrtc/modules/audio_device/AudioDeviceDefines.h"

class AudioSaver;
class CAudioPreview;
class CAudioDeviceMgr;
class AudioPlatformModule;
class AudioEffectModule;
class KaraokeScoreWrapper;
class CPreamp;
class CVoiceDetectionEx;
class IAudioLevel;
class IAudioResamplerEx;
namespace zqwebrtc {
class AudioDeviceModule;
}
namespace zqaudio {
class Spectrum;
}

class CAudioCore : public zqwebrtc::AudioTransport, public zqwebrtc::IAudioDeviceNotify {
public:
    // ---- lifetime: one core per process ----
    static CAudioCore* Instance();
    // The core that is there now, or nullptr: brings none up and takes no
    // lock, for a caller that holds a lock the core's teardown takes.
    static CAudioCore* Peek();
    // Reference count of the engine objects; the core goes with the last one.
    static void AddRef();
    static void Release();
    static void Destroy();
    static bool IsNULL();
    static int RefCount();
    // True while the last release takes the core down: what is made then
    // (a file players' manager started by another thread) must take nothing
    // of the core, which it would reach after the core has gone.
    static bool IsTearingDown();
    static void SetKaraokeOffLineFlag(bool on);
    static bool GetKaraokeOffLineFlag();

    // ---- engine switch and profile ----
    int EnableEngine();
    int DisableEngine();
    bool IsEngineEnabled() const { return enabled_.load(); }
    int SetAudioProfile(AudioEngineFeature_t feature);
    AudioEngineFeature_t CurAudioProfile();
    AudioEngineFeature_t GetAudioProfile() const { return profile_.load(); }
    void Reset();
    void CheckResetRecErrorFlag();
    void NotifyAppCommonEvent(AppCommonEvent event);

    // ---- components ----
    CAudioDeviceMgr* GetAudioDeviceMgr() const { return deviceMgr_.load(); }
    zqwebrtc::AudioDeviceModule* GetAudioDevice() const;
    CAudioCaptureMgr* GetAudioCaptureMgr() { return &captureMgr_; }
    CAudioRenderMgr* GetAudioRenderMgr() { return &renderMgr_; }
    AudioNotifyMgr* GetAudioNotifyMgr() { return &notifyMgr_; }
    AudioRecordMixer* GetRecordMixer() { return &recordMixer_; }
    AudioPlatformModule* GetProcessingModule() { return apm_.get(); }
    // The voice effects every captured frame goes through.
    AudioEffectModule* GetEffectModule() { return effectModule_.get(); }
    // Karaoke scoring: true creates the one scorer feed when there is none,
    // false deletes it. The other calls reach it under its lock and answer
    // false (or do nothing) without one.
    void EnableKaraokeScore(bool on);
    bool WithKaraokeScore(const std::function<void(KaraokeScoreWrapper&)>& f);
    CAudioCapture* CreateAudioCapture();
    CAudioRender* CreateAudioRender();

    // ---- one-step operations ----
    void AddAudioEngineNotify(IAudioEngineNotify* l) { notifyMgr_.AddAudioNotify(l); }
    void RemoveAudioEngineNotify(IAudioEngineNotify* l) { notifyMgr_.RemoveAudioNotify(l); }
    void SetAudioSourceType(AudioSourceType type) { recordMixer_.SetMixerMode(type); }
    AudioSourceType GetAudioSourceType() { return static_cast<AudioSourceType>(recordMixer_.GetMixerMode()); }
    // Raw PCM of the application for the record mixer; false (nothing taken)
    // while the device does not record or when the block does not fit a frame.
    bool PushOuterAudioData(const char* pcm, int bytes, int sampleRate, int channels, uint32_t sourceId);
    // A frame of a local source; true: the mixer owns it.
    bool PushOuterAudioData(zqwebrtc::AudioFrame* frame, uint32_t sourceId);
    bool FlushOuterAudioData(uint32_t sourceId) { return recordMixer_.FlushOuterAudioData(sourceId); }
    // The same on the core that lives now, if one does, under the class
    // lock: a source stopping on its own thread must not reach a core another
    // thread is releasing, and a stop brings no core up.
    static bool FlushOuterAudioDataOfLiveCore(uint32_t sourceId);
    // The same for a source that stops inside a render pass, on the playout
    // thread: without the class lock, which the core's teardown holds while
    // it waits for that pass to end (taking the file players' render off the
    // render list). The core cannot go while one of its passes runs.
    static bool FlushOuterAudioDataFromRenderPass(uint32_t sourceId);
    void FlushMixerBuffer() { recordMixer_.Flush(); }
    void SetPlayerMixerCompValue(int ms);
    bool SetSpeakerVolume(uint32_t volume);
    int GetSpeakerVolumeRange() { return 0; }
    int GetSpeakerVolume() { return 0; }
    bool SetMicrophoneVolume(uint32_t) { return true; }
    bool SetVirtualSpeakerVolume(uint32_t percent);
    int GetVirtualSpeakerVolume();
    bool SetVirtualMicVolume(uint32_t percent);
    int GetVirtualMicVolume() const;
    void SetMicMute(bool mute) { micMuted_.store(mute); }
    bool isMicMute() const { return micMuted_.load(); }
    void SetVoiceDetectionMode(VoiceDetectionMode mode);
    void EnableAutoGainControl(bool on);
    void SetNewNsOn(bool on);
    void EnableDenoise(bool on);
    bool IsDenoiseEnabled();
    // Starts pre-processing and echo cancellation over, and tells it the
    // loudspeaker route changed.
    void ResetPreProc(int mode);
    void NotifySpeekerRouting();
    void EnableAudioProcessingModule(bool on);
    void EnableDebugLoopDelay(bool on);
    bool RecoverAudioMode();
    void EnableReleaseWhenCloseMic(bool on);
    void EnableStereoPlayWhenHeadsetIn(bool on);
    void EnableSoundPositionIndication(bool on);
    bool IsSoundPositionIndicationEnabled();
    void FlushOutputBuffer(bool flag);
    void PauseOutputPlay();
    uint8_t GetHeadSetMode();
    bool IsRecording();
    bool IsPlayout();
    int GetOpenscrapreduction();
    bool IsInterrupted() const { return interrupted_.load(); }
    bool IsKaraokePaused() const { return karaokePaused_.load(); }
    bool IsInBackground() const { return inBackground_.load(); }
    bool IsRecErrorOccured() const { return captureError_.load(); }
    void OnKaraokePause(bool paused);
    void EnableRenderVolumeVisual(bool on);
    void EnableCaptureVolumeVisual(bool on);
    void EnableNotifyErrorAgain(bool on) { notifyErrorAgain_.store(on); }

    // ---- capture and render taps, external processor ----
    void SetExternalAudioProcessor(IExternalAudioProcessor* processor);
    void SetExternalCaptureParameter(uint32_t rate, uint32_t channels);
    void SetExternalRenderParameter(uint32_t rate, uint32_t channels);
    // Processing hooks of an outside observer, in a format of its own.
    ZQAudio::CAudioExternProcessor* GetExternProcessor() { return &externProcessor_; }
    void EnableCapturePcmDataCallBack(bool on, int rate, int channels);
    void EnableCaptureVolumeCallBack(bool on);
    void EnableRenderPcmDataCallBack(bool on, int rate, int channels);
    // Playout spectrum: computed on every block while on and the interval is
    // at least 10 ms, notified every interval / 10 blocks.
    void EnableRenderSpectrum(bool on);
    void SetRenderSpectrumUpdateIntervalMS(uint32_t ms);
    void SetRenderSpectrumLen(uint32_t count);

    // ---- debug files ----
    AudioFileHelper* GetFileHelper() { return &fileHelper_; }
    void StartLogger(const char* path) { fileHelper_.StartLogger(path); }
    void StopLogger() { fileHelper_.StopLogger(); }
    void EventLog(const char* text) { fileHelper_.WriteLogFile(text); }
    void StartLogRecorder(const char* path) { fileHelper_.StartLogRecorder(path); }
    void StopLogRecorder() { fileHelper_.StopLogRecorder(); }

    // ---- the core's own preview (false when it cannot start) ----
    bool StartAudioPreview();
    void StopAudioPreview();
    // Hands a processed capture block to the preview, when one runs.
    void GetPreviewData(const zqwebrtc::AudioFrame& frame);

    // ---- audio saver ----
    bool StartAudioSaver(const char* path, AudioSaverMode mode, AudioSaverWfMode wfMode);
    bool StopAudioSaver();
    void PauseAudioSaver(bool pause);
    void SetAudioSaverEncodeType(int type);

    // ---- decisions of the two paths ----
    bool IsUseSoftAec();
    bool IsLinkMicMode();
    bool IsUseKalaok() const { return false; }
    bool IsNoRender();
    bool IsHardWareAecOn() const;
    bool IsKalaokMode();

    // ---- zqwebrtc::AudioTransport ----
    int32_t RecordedDataIsAvailable(const void* samples, uint32_t samplesPerChannel, uint8_t bytesPerSample,
                                    uint8_t channels, uint32_t sampleRate, uint32_t totalDelayMs, int32_t clockDrift,
                                    uint32_t currentMicLevel, bool keyPressed, uint32_t& newMicLevel) override;
    int32_t NeedMorePlayData(uint32_t samplesPerChannel, uint8_t bytesPerSample, uint8_t channels, uint32_t sampleRate,
                             void* samples, uint32_t& samplesOut, int64_t* elapsedTimeMs, int64_t* ntpTimeMs) override;
    bool GetAudio(void* buffer, uint32_t samplesPerChannel, uint8_t bytesPerSampleFrame, uint8_t channels,
                  uint32_t sampleRate, uint16_t delayMs);

    // ---- device events ----
    void OnBluetoothPlug(bool plugged);
    void OnReceivePhoneCall(bool inCall);
    void OnCaptureError();
    void OnRenderError();
    void OnRecordPermission(bool granted);
    void OnAudioInterruption(bool interrupted);
    void OnCaptureStart();
    void OnCaptureStop();
    void OnRenderStart();
    void OnRenderStop();

    // ---- wiring for the device layer's own tests ----
    // A device manager the core uses instead of its own (not owned).
    void SetAudioDeviceMgr(CAudioDeviceMgr* mgr);
    // Where pre-processing resets and routing news go instead of the module.
    void SetPreProcessingControl(PreProcessingControl* control) { preProcOverride_.store(control); }
    int ResetPreProcCount() const { return resetPreProcCount_.load(); }
    int SpeakerRoutingCount() const { return routingCount_.load(); }

private:
    CAudioCore();
    ~CAudioCore() override;
    CAudioCore(const CAudioCore&) = delete;
    CAudioCore& operator=(const CAudioCore&) = delete;

    static void resetHeader(zqwebrtc::AudioFrame& f, uint32_t rate, uint32_t channels);
    void KaraokeRecordProcess(zqwebrtc::AudioFrame& f);
    void CapturePcmCallBackProcess(const int16_t* pcm, uint32_t bytes, uint32_t rate, uint32_t channels);
    void captureExternalProcess(zqwebrtc::AudioFrame& f);
    bool PlaybackConvertRate(const zqwebrtc::AudioFrame& f, void* deviceBlock, uint32_t rate, uint32_t channels);
    void RenderConvertRate(zqwebrtc::AudioFrame& f, uint32_t rate, uint32_t channels);
    void renderExternalProcess(void* deviceBuffer, uint32_t samplesPerChannel, uint32_t rate, uint32_t channels);
    void RenderPcmCallBackProcess(const int16_t* pcm, uint32_t bytes, uint32_t rate, uint32_t channels);
    void UpdateNeedFsAndCh(uint32_t& rate, uint32_t& channels);
    void SpectrumProcess(const int16_t* samples, uint32_t count, uint32_t channels);

    static std::atomic<CAudioCore*> ms_pAudioCore;
    static int ms_refCount;
    static std::atomic<bool> ms_tearingDown;
    static std::atomic<bool> ms_isKaraokeOffLine;

    IAudioResamplerEx* loopbackConv_ = nullptr;
    IAudioResamplerEx* renderConv_ = nullptr;
    CLock captureTapLock_, renderTapLock_;
    std::unique_ptr<CPreamp> micPreamp_;
    std::atomic<float> micScale_{1.0f};
    std::atomic<bool> interrupted_{false}, karaokePaused_{false};
    // A device (re)started since the last capture frame.
    std::atomic<bool> echoPathRestarted_{false};
    CAudioRenderMgr renderMgr_;
    CAudioCaptureMgr captureMgr_;
    std::unique_ptr<CAudioDeviceMgr> ownDeviceMgr_;
    std::atomic<CAudioDeviceMgr*> deviceMgr_{nullptr};
    std::unique_ptr<AudioPlatformModule> apm_;
    std::unique_ptr<AudioEffectModule> effectModule_;
    CLock karaokeLock_;
    std::unique_ptr<KaraokeScoreWrapper> karaokeScore_;
    AudioNotifyMgr notifyMgr_;
    AudioRecordMixer recordMixer_;
    std::atomic<bool> captureError_{false}, notifyErrorAgain_{false}, inBackground_{false};
    std::unique_ptr<CVoiceDetectionEx> voiceDetector_;
    AudioFileHelper fileHelper_;
    ZQAudio::CAudioExternProcessor externProcessor_;
    CLock previewLock_;
    CAudioPreview* preview_ = nullptr;
    CLock saverLock_;
    std::unique_ptr<AudioSaver> saver_;
    int saverEncodeType_ = 35;
    CLock externalLock_;
    IExternalAudioProcessor* external_ = nullptr;
    bool captureRunning_ = false, renderRunning_ = false;
    // The external processor's format on one path (0: the path's own) and the
    // converters to it and back.
    struct ExternalSide {
        uint32_t rate = 0, channels = 0;
        IAudioResamplerEx* to = nullptr;
        IAudioResamplerEx* back = nullptr;
        ~ExternalSide();
        void process(int16_t* pcm, uint32_t rate, uint32_t channels, zqwebrtc::AudioFrame& scratch, const char* place,
                     const std::function<void(void*, unsigned, unsigned, unsigned)>& call);
    };
    ExternalSide extCapture_, extRender_;
    std::atomic<bool> micMuted_{false};
    // A PCM tap: -1 as rate or channels delivers the path's own format.
    struct PcmTap {
        bool on = false;
        int tapRate = 8000, tapCh = 1;
        IAudioResamplerEx* conv = nullptr;
        std::vector<int16_t> buffer;
        ~PcmTap();
        void process(const void* owner, const char* convName, const char* bufName, const char* place,
                     const int16_t* pcm, uint32_t bytes, uint32_t rate, uint32_t channels,
                     const std::function<void(char*, unsigned, unsigned, unsigned)>& deliver);
    };
    PcmTap capturePcmTap_, renderPcmTap_;
    CLock spectrumLock_;
    bool spectrumOn_ = false;
    uint32_t spectrumLen_ = 256, spectrumInterval_ = 30, spectrumCounter_ = 0;
    std::unique_ptr<zqaudio::Spectrum> spectrum_;
    uint32_t spectrumMadeLen_ = 0;
    std::vector<float> spectrumValues_;
    std::unique_ptr<IAudioLevel> captureLevel_;
    std::atomic<bool> captureVolumeOn_{false};
    zqwebrtc::AudioFrame captureFrame_, renderFrame_, rawCaptureFrame_, extFrame_;
    std::atomic<bool> enabled_{false};
    std::atomic<AudioEngineFeature_t> profile_{kAudioEngineFeatureCommon};
    std::atomic<PreProcessingControl*> preProcOverride_{nullptr};
    std::atomic<int> resetPreProcCount_{0}, routingCount_{0};
};
