#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "media/engine/engine/ILiveEngineAudioFilePlayer.h"
#include "media/engine/nimbo/YAudioConfig.h"
#include "media/engine/records/YStreamInfo.h"
#include "media/engine/records/ZQNotification.h"
#include "media/engine/records/ZQVolumeInfo.h"

struct AVframe;
struct AudioStreamFormat;
struct LimiterParam;
struct ZQCprParam;
struct ZQReverbExParam;

namespace Ysd {
// The room's channel profile: 0 default, 1 communication, 2 live, 3 game, 4 music.
using YChannelProfileType = int32_t;
}  // namespace Ysd

namespace ZQAudio {
// A device event of the audio engine: 0 capture error, 1 render error,
// 2 incoming phone call, 3 audio mode change, 4 headset plug, 5 interruption.
struct LiveEngineAudioEngineNotify {
    uint32_t type = 0;
    uint8_t value = 0;
};
}  // namespace ZQAudio

// What the audio engine wrapper calls back into the media engine with, on
// the audio engine's threads.
class ILiveEngineAudioEngineCallBack {
public:
    virtual ~ILiveEngineAudioEngineCallBack() = default;
    virtual int32_t onAudioEncodedData(const uint8_t* data, uint32_t length, uint32_t codecId, uint32_t ssrc,
                                       uint32_t tick, uint32_t captureTimestamp, bool notSilent, uint32_t bitRate) {
        (void)data, (void)length, (void)codecId, (void)ssrc, (void)tick, (void)captureTimestamp, (void)notSilent,
            (void)bitRate;
        return 0;
    }
    virtual int32_t onPullAudioFrameToFillPlayBuffer(AVframe* frame, bool forcePull, bool& accelerate,
                                                     double accelerateMs, double playDelayMs, uint32_t uid) {
        (void)frame, (void)forcePull, (void)accelerate, (void)accelerateMs, (void)playDelayMs, (void)uid;
        return 0;
    }
    virtual int32_t onAudioCaptureVolume(uint32_t volume, uint32_t captureTimestamp, uint32_t pcmVolume) {
        (void)volume, (void)captureTimestamp, (void)pcmVolume;
        return 0;
    }
    virtual int32_t onAudioPlayVolume(std::map<uint32_t, ZQVolumeInfo>& volumes) {
        (void)volumes;
        return 0;
    }
    virtual void onAudioEngineNotify(const ZQAudio::LiveEngineAudioEngineNotify& notify) { (void)notify; }
    virtual void onAudioRenderSpectrumData(uint8_t* data, int32_t length) { (void)data, (void)length; }
    virtual void onAudioCapturePcmData(char* data, uint32_t length, uint32_t sampleRate, uint32_t channels) {
        (void)data, (void)length, (void)sampleRate, (void)channels;
    }
    virtual void onAudioRenderPcmData(char* data, uint32_t length, uint32_t durationMs, uint32_t sampleRate,
                                      uint32_t channels) {
        (void)data, (void)length, (void)durationMs, (void)sampleRate, (void)channels;
    }
    virtual void onAudioAncData(uint32_t uid, char** data, int32_t* lengths, int32_t* types, int32_t count) {
        (void)uid, (void)data, (void)lengths, (void)types, (void)count;
    }
};

// The media engine's wrapper of the audio engine: capture and encoding of
// the published audio, pull-mode playing of the received streams, their
// statistics and volumes, codec facts the transport asks for. Made by the
// installed factory (the audio engine wrapper installs itself).
class ILiveEngineAudioEngine {
public:
    using Factory = std::function<ILiveEngineAudioEngine*()>;
    static ILiveEngineAudioEngine* createAudioEngine();
    static void setFactory(Factory factory);
    // The audio engine's own version text (defined with the wrapper).
    static const char* getAudioEngineVersion();
    // The audio engine's format of a wire codec id (defined with the wrapper).
    static AudioStreamFormat getAudioFormat(int codecId);

    virtual ~ILiveEngineAudioEngine() = default;

    virtual bool startAudioEngine() = 0;
    virtual bool stopAudioEngine() = 0;
    // Takes effect for the calls that start afterwards; a call already running
    // on one of the audio engine's threads goes on with the callback it found.
    virtual void setAudioEngineCallBack(ILiveEngineAudioEngineCallBack* callback) = 0;
    // Returns once no call into a callback is running on the audio engine's
    // threads. After the callback was cleared, nothing reaches the media
    // engine from those threads any more: the render thread's pulls no longer
    // go through the transport, which may then stop. Must not be called with
    // a lock that a callback takes (the media engine's lock), nor from a
    // callback.
    virtual void waitForCallBacks() {}
    virtual void attachCapture(void* capture, void (*release)(void*)) = 0;
    virtual void pushCaptureSample(void* capture, uint8_t* data, uint32_t length, uint32_t timestamp) = 0;
    // startCapture's refusal of an encoder the packer could not start.
    static constexpr int32_t kErrorPackerFailed = -100;
    virtual int32_t startCapture(YAudioCodecConfig codec, YAudioPreProcConfig preproc, uint32_t audioEngineMode) = 0;
    virtual int32_t stopCapture() = 0;
    // Between a start of capture that found a capture attached and its stop.
    virtual bool isCapturing() const = 0;
    virtual bool setMicVolume(uint32_t volume) = 0;
    virtual bool enableVad(bool enable) = 0;
    virtual int32_t convertPublishAudioModeToConfigInfo(int32_t mode, uint32_t& codecId, uint32_t& second,
                                                        uint32_t& third, uint32_t& fourth,
                                                        uint32_t& audioEngineMode) = 0;
    virtual void PushPcmData(uint32_t uid, const char* data, uint32_t length, uint32_t sampleRate,
                             uint32_t channels) = 0;
    virtual int32_t convertAudioProfileToConf(int32_t channelProfile, int32_t audioProfile, int32_t commutMode,
                                              int32_t scenarioMode, YAudioCodecConfig& codec,
                                              YAudioPreProcConfig& preproc, uint32_t& audioEngineMode) = 0;
    virtual int32_t getAudioPreproProfileDefaultConf(Ysd::YChannelProfileType profile,
                                                     YAudioPreProcConfig& preproc) = 0;
    virtual bool notifyAudioChatting(bool chatting) = 0;
    virtual bool resetAudioEngineMode() = 0;
    virtual void setAudioSourceType(int32_t type) = 0;
    virtual void enableInEarMonitor(bool enable) = 0;
    virtual int32_t startPlayAudio(const YStreamInfo& stream) = 0;
    virtual int32_t stopPlayAudio(const YStreamInfo& stream) = 0;
    virtual bool setPlayVolume(const char* uidText, uint32_t uid, uint32_t volume) = 0;
    virtual bool setRemoteUidVoicePosition(const char* uidText, uint32_t uid, int32_t azimuth, int32_t gain) = 0;
    virtual bool setSpeakerVolume(uint32_t volume) = 0;
    virtual void enableLoudSpeaker(bool enable) = 0;
    virtual bool getLoudSpeakerEnabled() = 0;
    virtual void startPlayRuntimeStatics(const YStreamInfo& stream) = 0;
    virtual void stopPlayRuntimeStatics(const YStreamInfo& stream) = 0;
    virtual void updateActualSpeakers(const YStreamInfo& stream, const std::vector<uint32_t>& speakers) = 0;
    virtual void setPlayVolumeInterval(int32_t interval, int32_t moreThanThd, int32_t lessThanThd) = 0;
    virtual void setCaptureVolumeInterval(int32_t interval, int32_t moreThanThd, int32_t lessThanThd) = 0;
    // Records the audio into the file at `path`; false when the file cannot
    // be opened or the saver's encoder does not start.
    virtual bool startAudioSaver(std::string& path, int32_t saverMode, int32_t fileMode) = 0;
    virtual bool stopAudioSaver() = 0;
    // Sound-effect presets 1 to 9 (0 off) and the voice changer (0 off):
    // each switches the other off.
    virtual void setSoundEffect(int32_t effect) = 0;
    virtual void setVoiceChanger(int32_t changer) = 0;
    virtual void startPacker() = 0;
    virtual void stopPacker() = 0;
    virtual uint32_t getAudioFrameLength(uint32_t codecId, const void* data, uint32_t length) = 0;
    virtual int64_t getAudioFrameDuration(uint32_t codecId) = 0;
    virtual uint32_t getAudioFrameBitRate(uint32_t codecId) = 0;
    virtual bool IsSupportCodec(uint32_t codecId) = 0;
    // Writes at most `capacity` codec ids; returns how many.
    virtual uint32_t getAllSupportedAudioCodec(uint32_t* codecs, uint32_t capacity) = 0;
    virtual bool getAudioCaptureAndEncodeStatvoStatInfo(char*& text, int32_t& length) = 0;
    virtual bool getAudioRenderStatvoStatInfo(char*& text, int32_t& length) = 0;
    virtual bool getAudioStreamDecodeStatvoStatInfo(uint32_t uid, char*& text, int32_t& length) = 0;
    virtual bool getPublishRuntimeInfo(ZQNotificationPublishRunTimeInfo& info, uint32_t intervalMs) = 0;
    virtual bool getPlayRuntimeInfo(std::vector<ZQNotificationPlayRunTimeInfo>& out, uint32_t intervalMs) = 0;
    virtual void enableCapturePcmDataCallBack(bool enable, int32_t sampleRate, int32_t channels) = 0;
    virtual void enableRenderPcmDataCallBack(bool enable, int32_t sampleRate, int32_t channels) = 0;
    virtual void enableCaptureVolumeCallBack(bool enable) = 0;
    virtual void enableVoicePosition(bool enable) = 0;
    virtual void enableDebugLoopDelay(bool enable) = 0;
    virtual void setPlayerMixerCompValue(int32_t ms) = 0;
    // The spectrum of what is played, reported every interval with `count`
    // bands through onAudioRenderSpectrumData.
    virtual void EnableRenderSpectrum(bool enable) = 0;
    virtual void SetRenderSpectrumUpdateIntervalMS(uint32_t intervalMs) = 0;
    virtual void SetRenderSpectrumLen(uint32_t count) = 0;
    // A new file player; released with destroyAudioFilePlayer.
    virtual ILiveEngineAudioFilePlayer* createAudioFilePlayer(void* context,
                                                              ILiveEngineAudioFilePlayer::StateCallback state,
                                                              ILiveEngineAudioFilePlayer::VolumeCallback volume) = 0;
    virtual void destroyAudioFilePlayer(ILiveEngineAudioFilePlayer* player) = 0;

    // The capture chain's effect stages. The equaliser's gains start with
    // the pre-amplifier, then the ten bands (dB).
    virtual void EnableEqualizer(bool enable) = 0;
    virtual void SetEqGains(float* gains, bool withPreamp) = 0;
    virtual void EnableCompressor(bool enable) = 0;
    virtual void SetCompressorParam(ZQCprParam param) = 0;
    virtual void EnableReverb(bool enable) = 0;
    virtual void SetReverbParam(ZQReverbExParam param) = 0;
    virtual void SetLimitParam(LimiterParam param) = 0;
    virtual void EnableLimiter(bool enable) = 0;

    // The application's audio frame observer (a liveengine::IAudioFrameObserver,
    // null removes it) sees the processed capture and the played signal in
    // the formats set here (mode: 1 receive, 2 replace, 3 both).
    virtual bool registerAudioFrameObserver(void* observer) = 0;
    virtual void setRecordingAudioFrameParameters(uint32_t sampleRate, uint32_t channels, uint32_t mode,
                                                  uint32_t samplesPerCall) = 0;
    virtual void setPlaybackAudioFrameParameters(uint32_t sampleRate, uint32_t channels, uint32_t mode,
                                                 uint32_t samplesPerCall) = 0;
    // The older form takes nothing. The other takes a
    // liveengine::IExternalAudioProcessor (null removes it); a null argument
    // needs its type spelled out, as both forms take a pointer.
    virtual void setExternalAudioProcessor(void** processor) = 0;
    virtual void setExternalAudioProcessor(void* processor) = 0;
};
