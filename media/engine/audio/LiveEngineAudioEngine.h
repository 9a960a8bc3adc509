#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "media/audio/audio_engine/core/AudioChannel.h"
#include "media/audio/audio_engine/core/AudioEngine.h"
#include "media/audio/audio_engine/core/AudioEngineDefines.h"
#include "media/audio/audio_engine/core/extern/AudioExternProcessor.h"
#include "media/engine/base/MediaMutex.h"
#include "media/engine/engine/ILiveEngineAudioCapture.h"
#include "media/engine/engine/ILiveEngineAudioEngine.h"
#include "media/engine/engine/ILiveEngineAudioExternalProcessor.h"

// Counters of one stream (or of the published audio) between statistics
// passes, with its volume state.
struct ZQRuntimeStatics {
    ZQRuntimeStatics() { stream.lineSeq = 0xFFFFFFFFu; }
    YStreamInfo stream;
    std::atomic<uint32_t> frameCount{0};
    std::atomic<uint32_t> byteCount{0};
    std::vector<uint32_t> actualSpeakers;
    uint32_t pts = 0;
    uint32_t lastVolume = 0;
    uint32_t lastVolumeTick = 0;
    bool bLoud = false;

    // Stores the volume; true when it crosses into or out of "speaking".
    bool updateVolume(uint32_t volume, int32_t moreThanThd, int32_t lessThanThd, uint32_t tick);
};

// The media engine's wrapper of the audio engine: one engine object and one
// channel (the packer that encodes the capture, one pull-mode player per
// received stream). Encoded frames, pulls, volumes and device events go to
// the media engine on the audio engine's threads. The capture proxy says
// what the attached capture is; the processor bridge carries the engine's
// processing hooks to the application's processor and frame observer.
class LiveEngineAudioEngine : public ILiveEngineAudioEngine,
                              public IAudioFramePackerNotify,
                              public IAudioEngineNotify,
                              public IAudioFramePlayerNotify,
                              public IAudioCaptureNotify,
                              public IExternalAudioProcessor,
                              public IExternProcessor {
public:
    // Makes ILiveEngineAudioEngine::createAudioEngine build this wrapper.
    static void install();
    static const char* getAudioEngineVersion();

    LiveEngineAudioEngine();
    ~LiveEngineAudioEngine() override;

    bool startAudioEngine() override;
    bool stopAudioEngine() override;
    void setAudioEngineCallBack(ILiveEngineAudioEngineCallBack* callback) override;
    void waitForCallBacks() override;
    void attachCapture(void* capture, void (*release)(void*)) override;
    void pushCaptureSample(void* capture, uint8_t* data, uint32_t length, uint32_t timestamp) override;
    int32_t startCapture(YAudioCodecConfig codec, YAudioPreProcConfig preproc, uint32_t audioEngineMode) override;
    int32_t stopCapture() override;
    bool setMicVolume(uint32_t volume) override;
    bool enableVad(bool enable) override;
    int32_t convertPublishAudioModeToConfigInfo(int32_t mode, uint32_t& codecId, uint32_t& second, uint32_t& third,
                                                uint32_t& fourth, uint32_t& audioEngineMode) override;
    void PushPcmData(uint32_t uid, const char* data, uint32_t length, uint32_t sampleRate, uint32_t channels) override;
    int32_t convertAudioProfileToConf(int32_t channelProfile, int32_t audioProfile, int32_t commutMode,
                                      int32_t scenarioMode, YAudioCodecConfig& codec, YAudioPreProcConfig& preproc,
                                      uint32_t& audioEngineMode) override;
    int32_t getAudioPreproProfileDefaultConf(int32_t profile, YAudioPreProcConfig& preproc) override;
    bool notifyAudioChatting(bool chatting) override;
    bool resetAudioEngineMode() override;
    void setAudioSourceType(int32_t type) override;
    void enableInEarMonitor(bool enable) override;
    int32_t startPlayAudio(const YStreamInfo& stream) override;
    int32_t stopPlayAudio(const YStreamInfo& stream) override;
    bool setPlayVolume(const char* uidText, uint32_t uid, uint32_t volume) override;
    bool setRemoteUidVoicePosition(const char* uidText, uint32_t uid, int32_t azimuth, int32_t gain) override;
    bool setSpeakerVolume(uint32_t volume) override;
    void enableLoudSpeaker(bool enable) override;
    bool getLoudSpeakerEnabled() override;
    void startPlayRuntimeStatics(const YStreamInfo& stream) override;
    void stopPlayRuntimeStatics(const YStreamInfo& stream) override;
    void updateActualSpeakers(const YStreamInfo& stream, const std::vector<uint32_t>& speakers) override;
    void setPlayVolumeInterval(int32_t interval, int32_t moreThanThd, int32_t lessThanThd) override;
    void setCaptureVolumeInterval(int32_t interval, int32_t moreThanThd, int32_t lessThanThd) override;
    bool startAudioSaver(std::string& path, int32_t saverMode, int32_t fileMode) override;
    bool stopAudioSaver() override;
    void startPacker() override;
    void stopPacker() override;
    uint32_t getAudioFrameLength(uint32_t codecId, const void* data, uint32_t length) override;
    int64_t getAudioFrameDuration(uint32_t codecId) override;
    uint32_t getAudioFrameBitRate(uint32_t codecId) override;
    bool IsSupportCodec(uint32_t codecId) override;
    uint32_t getAllSupportedAudioCodec(uint32_t* codecs, uint32_t capacity) override;
    bool getAudioCaptureAndEncodeStatvoStatInfo(char*& text, int32_t& length) override;
    bool getAudioRenderStatvoStatInfo(char*& text, int32_t& length) override;
    bool getAudioStreamDecodeStatvoStatInfo(uint32_t uid, char*& text, int32_t& length) override;
    bool getPublishRuntimeInfo(ZQNotificationPublishRunTimeInfo& info, uint32_t intervalMs) override;
    bool getPlayRuntimeInfo(std::vector<ZQNotificationPlayRunTimeInfo>& out, uint32_t intervalMs) override;
    void enableCapturePcmDataCallBack(bool enable, int32_t sampleRate, int32_t channels) override;
    void enableRenderPcmDataCallBack(bool enable, int32_t sampleRate, int32_t channels) override;
    void enableCaptureVolumeCallBack(bool enable) override;
    void enableVoicePosition(bool enable) override;
    void enableDebugLoopDelay(bool enable) override;
    void setPlayerMixerCompValue(int32_t ms) override;
    void EnableRenderSpectrum(bool enable) override;
    void SetRenderSpectrumUpdateIntervalMS(uint32_t intervalMs) override;
    void SetRenderSpectrumLen(uint32_t count) override;
    ILiveEngineAudioFilePlayer* createAudioFilePlayer(void* context, ILiveEngineAudioFilePlayer::StateCallback state,
                                                      ILiveEngineAudioFilePlayer::VolumeCallback volume) override;
    void destroyAudioFilePlayer(ILiveEngineAudioFilePlayer* player) override { delete player; }
    void EnableEqualizer(bool enable) override;
    void SetEqGains(float* gains, bool withPreamp) override;
    void EnableCompressor(bool enable) override;
    void SetCompressorParam(ZQCprParam param) override;
    void EnableReverb(bool enable) override;
    void SetReverbParam(ZQReverbExParam param) override;
    void SetLimitParam(LimiterParam param) override;
    void EnableLimiter(bool enable) override;
    bool registerAudioFrameObserver(void* observer) override;
    void setRecordingAudioFrameParameters(uint32_t sampleRate, uint32_t channels, uint32_t mode,
                                          uint32_t samplesPerCall) override;
    void setPlaybackAudioFrameParameters(uint32_t sampleRate, uint32_t channels, uint32_t mode,
                                         uint32_t samplesPerCall) override;
    void setExternalAudioProcessor(void** processor) override;
    void setExternalAudioProcessor(void* processor) override;

    void setSoundEffect(int32_t effect) override;
    void setVoiceChanger(int32_t changer) override;
    void setAudioEffectEnable(const YAudioEffectConfig& config);
    void setAudioEffectConfig(const YAudioEffectConfig& config);
    bool isSoundEffectOn() const { return m_bSoundEffectOn; }

    void clearAudioPlayerVol();
    uint32_t getAudioPlayerVol(uint32_t uid);
    void addAudioPlayerVol(uint32_t uid, uint32_t volume);
    // The remote configuration's entries for a profile (false when none).
    bool getServerAudioEncodeConfig(int32_t profile, YAudioCodecConfig& config);
    bool getServerAudioPreproConfig(int32_t profile, YAudioPreProcConfig& config);
    bool getServerAudioEffectConfig(int32_t profile, YAudioEffectConfig& config);
    void convertAudioProfileToEncodeConfig(int32_t channelProfile, int32_t audioProfile, YAudioCodecConfig& codec);
    void convertAudioProfileToPreproConfig(int32_t channelProfile, YAudioPreProcConfig& preproc);
    uint32_t convertAudioProfileToAudioMode(int32_t profile, uint32_t& mode);
    bool isCapturing() const override { return m_bCapturing; }
    bool isPackerStarted() const { return m_bPackerStarted; }
    // The codec the packer really runs (after the SILK stand-in).
    const YAudioCodecConfig& codecConfig() const { return m_codecConfig; }

    // IAudioFramePackerNotify
    void OnPackAudioFrame(const uint8_t* data, uint32_t length, VADResultKind vad, uint32_t timestamp,
                          uint8_t ssrc) override;
    void OnAudioCaptureVolume(uint32_t volume) override;
    // IAudioEngineNotify
    void OnAudioCaptureError(AudioDeviceErrorType err) override;
    void OnAudioRenderError(AudioDeviceErrorType err) override;
    void OnReceivePhoneCall(bool inCall) override;
    void OnAudioModeChange() override;
    void OnHeadsetPlug(bool plugged) override;
    void OnInterruptStatus(bool interrupted) override;
    void OnAudioRenderSpectrumData(float* values, int length) override;
    void OnAudioCapturePcmData(char* data, unsigned length, unsigned sampleRate, unsigned channels) override;
    void OnAudioRenderPcmData(char* data, unsigned length, unsigned sampleRate, unsigned channels) override;
    void OnAudioCapturePcmDataVolume(unsigned volume) override { m_pcmDataVolume = volume; }
    // IAudioFramePlayerNotify
    bool OnPullAudioFrame(unsigned uid, AudioFrameData& frame, bool forcePull,
                          FramePlayerFeedbackInfo& feedback) override;
    void OnAudioVolume(unsigned uid, unsigned volume) override;
    void OnAudioRenderPTS(unsigned uid, unsigned pts) override;
    void OnAudioAncData(unsigned uid, char** data, int* lengths, int* types, int count) override;
    // IAudioCaptureNotify: the microphone's samples for a capture owner that wants them.
    void OnCaptureAudioData(const void* data, uint32_t length, uint8_t bytesPerSample, VADResultKind vad,
                            uint32_t timestamp) override;
    bool OnCaptureVolumeVisual(const uint32_t& level) override;
    // IExternalAudioProcessor and IExternProcessor: to the processor bridge.
    void OnCaptureStart() override;
    void OnCaptureData(void* pcm, unsigned bytes, unsigned sampleRate, unsigned channels,
                       unsigned bitsPerSample) override;
    void OnCaptureStop() override;
    void OnRenderStart() override;
    void OnRenderData(void* pcm, unsigned bytes, unsigned sampleRate, unsigned channels,
                      unsigned bitsPerSample) override;
    void OnRenderStop() override;
    void OnCaptureProcessData(void* data, uint32_t samples, uint32_t bytesPerSample, uint32_t channels,
                              uint32_t sampleRate) override;
    void OnRenderProcessData(void* data, uint32_t samples, uint32_t bytesPerSample, uint32_t channels,
                             uint32_t sampleRate) override;

private:
    // One call into the media engine's callback from an audio engine thread:
    // the callback found at its start (null when none is set), counted as
    // running until the scope ends, so that waitForCallBacks can wait for it.
    class CallBackScope {
    public:
        explicit CallBackScope(LiveEngineAudioEngine& wrapper);
        ~CallBackScope();
        CallBackScope(const CallBackScope&) = delete;
        CallBackScope& operator=(const CallBackScope&) = delete;
        ILiveEngineAudioEngineCallBack* get() const { return m_callBack; }

    private:
        LiveEngineAudioEngine& m_wrapper;
        ILiveEngineAudioEngineCallBack* m_callBack;
    };

    void deviceEvent(uint32_t type, uint8_t value);

    IAudioEngine* m_pEngine = nullptr;
    IAudioChannel* m_pChannel = nullptr;
    IAudioCapture* m_pMicCapture = nullptr;
    // The callback and the number of calls running through it.
    std::mutex m_callBackMutex;
    std::condition_variable m_callBacksDone;
    ILiveEngineAudioEngineCallBack* m_pCallBack = nullptr;
    uint32_t m_runningCallBacks = 0;
    ILiveEngineAudioCapture* m_pCaptureProxy = nullptr;
    ILiveEngineAudioExternalProcessor* m_pExternalProcessor = nullptr;
    bool m_bCapturing = false;
    bool m_bPackerStarted = false;
    bool m_bSoundEffectOn = false;
    std::atomic<uint32_t> m_codecId{0};
    std::atomic<uint32_t> m_bitRate{0};
    std::atomic<int32_t> m_playVolumeInterval{0};
    std::atomic<int32_t> m_playMoreThanThd{0};
    std::atomic<int32_t> m_playLessThanThd{0};
    uint32_t m_lastPlayVolumeTick = 0;
    std::atomic<int32_t> m_captureVolumeInterval{0};
    std::atomic<int32_t> m_captureMoreThanThd{0};
    std::atomic<int32_t> m_captureLessThanThd{0};
    uint32_t m_lastCaptureVolumeTick = 0;
    std::atomic<uint32_t> m_pcmDataVolume{0};
    uint32_t m_externalChannels = 0;
    uint32_t m_externalSampleRate = 0;
    ZQRuntimeStatics m_publishStatics;
    std::map<uint32_t, ZQRuntimeStatics*> m_playStatics;
    MediaMutex m_staticsMutex;
    std::atomic<uint32_t> m_lastCaptureTimestamp{0};
    uint32_t m_audioEngineMode = 0;
    bool m_bAudioModeChanged = false;
    MediaMutex m_playerVolMutex;
    std::map<uint32_t, uint32_t> m_playerVolumes;
    std::atomic<void*> m_pAttachedCapture{nullptr};
    uint8_t* m_pSpectrumBuffer = nullptr;
    uint32_t m_spectrumCapacity = 0;
    bool m_bVoicePosition = false;
    YAudioCodecConfig m_codecConfig;
};
