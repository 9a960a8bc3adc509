#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "media/engine/base/LiveEngineLogger.h"
#include "media/engine/engine/ILiveEngineAudioFilePlayer.h"
#include "media/engine/engine/ILiveEngineVideoEngine.h"
#include "media/engine/records/YPublishConfig.h"
#include "media/engine/records/YStreamInfo.h"
#include "media/engine/records/ZQNotification.h"

// What the application's device tells the engine at start-up.
struct ZQDeviceInfo {
    std::string osVersion;    // "major.minor.patch"
    std::string deviceName;   // marketing name of the machine
    std::string machine;      // machine identifier, recorded as the device model
    std::string deviceExtra;  // passed through to the transport
    std::string appVersion;   // "name-short.build"
    uint64_t imsi = 0;        // not read by the engine
    bool deviceFlag = true;   // passed through to the transport
};

struct ZQRecordingConfig {};
struct LimiterParam;
struct ZQCprParam;
struct ZQReverbExParam;

// The process-wide media engine as the media SDK sees it: every call
// becomes a numbered request to the media transport; the transport's
// notifications come back as media notification records through the one
// registered callback.
class ILiveEngine {
public:
    static constexpr const char* kVersionText = "0.9.5";
    static constexpr const char* kBuildText = "bbcddee1";
    static constexpr uint32_t kVersionNumber = 90500121;

    static ILiveEngine* createLiveEngine();
    static ILiveEngine* instance();
    static void releaseLiveEngine();
    static std::string getSdkVersion();
    static uint32_t getSdkVersionInt();
    static void setLogInfo(bool enable, LogLevel level, const std::string& path, LiveEngineLogCallback callback);
    static void writeLog(LogLevel level, const char* tag, const char* text);

    virtual ~ILiveEngine() = default;

    virtual void initSDK(uint32_t appId, uint32_t sceneId, ZQDeviceInfo& info) = 0;
    virtual void deInitSDK() = 0;
    virtual void setChannelProfile(uint32_t profile) = 0;
    virtual void setRecordingConfig(const ZQRecordingConfig& config) = 0;
    virtual void setNotificationCallBack(ZQNotificationCallBack callback) = 0;
    virtual void setVoiceOnlySdk(bool voiceOnly) = 0;
    virtual void setUserRole(int32_t role) = 0;
    virtual void setPlayVolumeInterval(int32_t interval, int32_t smooth, int32_t count) = 0;
    virtual void setCaptureVolumeInterval(int32_t interval, int32_t smooth, int32_t count) = 0;
    virtual void setSceneId(uint32_t sceneId) = 0;
    virtual void joinChannel(const std::string& channelId, const std::string& uid, bool is32Bit, uint32_t userRole) = 0;
    virtual void leaveChannel() = 0;
    virtual void joinMedia(uint32_t uid, uint32_t sid, uint32_t subSid) = 0;
    virtual void joinMedia(const std::string& uid, uint32_t sid, uint32_t subSid) = 0;
    virtual void leaveMedia() = 0;
    virtual void setChannelName(const std::string& name) = 0;
    virtual void updateToken(const std::string& token, const std::string& extra) = 0;
    virtual void setAreaType(uint32_t area) = 0;
    virtual void setHttpsResponse(const std::string& url, const std::string& content, uint32_t httpStatus,
                                  int32_t errorCode, uint32_t target) = 0;
    virtual void enableLowLatency(bool enable) = 0;
    virtual void setConfig(uint32_t key, uint32_t value) = 0;
    virtual void notifyNetworkState(uint32_t state) = 0;
    virtual void appEnterForeground() = 0;
    virtual void appEnterBackground() = 0;
    virtual void resetLiveEngine() = 0;
    virtual void switchMute(int32_t kind, bool mute) = 0;
    virtual void setNimboConfig(int32_t kind, std::map<uint32_t, uint32_t>& items) = 0;

    // Publishing.
    virtual uint32_t startPublishAudio(std::string& streamName, std::set<std::string>& groups,
                                       YPublishAudioConfig& audio) = 0;
    virtual uint32_t stopPublishAudio() = 0;
    virtual int32_t startPreview(void* view, uint32_t playType, uint32_t publishMode) = 0;
    virtual int32_t stopPreview() = 0;
    virtual uint32_t startPublishVideo(std::string& streamName, std::set<std::string>& groups,
                                       YPublishVideoConfig& video) = 0;
    virtual uint32_t stopPublishVideo() = 0;
    virtual void updatePublishStreamUrl(std::set<std::string>& urls) = 0;
    virtual int32_t startCapture() = 0;
    virtual int32_t stopCapture() = 0;
    virtual int32_t setPreviewRenderMode(uint32_t mode) = 0;
    virtual uint32_t startPublish(std::string& channelId, YPublishVideoConfig& video, YPublishLayoutConfig& layout,
                                  YPublishAudioConfig& audio) = 0;
    virtual uint32_t stopPublish(std::string& channelId) = 0;
    virtual uint32_t updatePublish(std::string& channelId, YPublishVideoConfig& video, YPublishLayoutConfig& layout,
                                   YPublishAudioConfig& audio) = 0;
    virtual uint32_t updatePublishVideoConfig(YPublishVideoConfig& video) = 0;
    // The capture object the audio is taken from; `release` hands back a
    // refused or replaced one.
    virtual void attachAudioCapture(void* capture, void (*release)(void*)) = 0;

    // Playing and subscription.
    virtual uint32_t startPlayStreams(std::set<YStreamInfo>& streams, std::set<YGroupInfo>& groups) = 0;
    virtual uint32_t stopPlayStreams(std::set<YStreamInfo>& streams, std::set<YGroupInfo>& groups) = 0;
    virtual bool enableMuteStream(YStreamInfo& stream, bool mute) = 0;
    virtual bool enableMuteStringUid(bool mute, std::string& uid) = 0;
    virtual bool enableMuteAllLiveAudio(bool mute) = 0;
    virtual bool enableHardwareDecoder(bool enable, uint32_t codecKind) = 0;
    virtual void setQuerySubscribeStream(std::set<std::string>& streamNames) = 0;
    // The whole map of transcoding tasks by task id.
    virtual void updateTranscodingParams(std::map<std::string, YTranscodingParams>& tasks) = 0;
    virtual void queryTranscodingChannelStream(std::set<std::string>& channelIds) = 0;
    virtual void onDuplicatedUid(uint32_t uid, const std::string& strUid) = 0;
    // Joins (or leaves) the service-channel broadcast group of a channel,
    // whose pushes become stream-list and RTMP-status notifications.
    virtual void subscribeBroadcast(const std::string& channelId, const std::string& uid, bool subscribe) = 0;
    virtual bool notifyStreamResolutinChange(uint64_t streamId, uint32_t width, uint32_t height) = 0;
    virtual void notifrIvoduDecoderChange(uint64_t streamId, uint32_t codecType, bool hardware) = 0;
    virtual bool enableAudioDataIndication(bool enable) = 0;

    // Messages and extra information sent with the media.
    virtual void sendUserAppMsgData(std::string& data) = 0;
    virtual void sendAudioExtraInfoData(std::string& data) = 0;
    virtual void sendAudioFilePlayerInfo(int32_t info, int32_t currentMs, int32_t totalMs) = 0;
    virtual void sendVideoExtraInfoData(std::string& data) = 0;
    virtual void enableMixVideoExtraInfo(bool enable) = 0;

    // Audio taps and settings forwarded to the audio engine wrapper.
    virtual void enableCapturePcmDataCallBack(bool enable, int32_t sampleRate, int32_t channels) = 0;
    virtual void enableRenderPcmDataCallBack(bool enable, int32_t sampleRate, int32_t channels) = 0;
    // false when the volume is not taken (no audio engine).
    virtual bool setMicVolume(uint32_t volume) = 0;
    // 0 when unchanged; all ones without an audio engine.
    virtual uint32_t enableVad(bool enable) = 0;
    virtual void enableInEarMonitor(bool enable) = 0;
    virtual void stopAudioCapture() = 0;
    virtual bool setPlayVolume(YStreamInfo& stream, uint32_t volume) = 0;
    virtual bool setRemoteUidVoicePosition(YStreamInfo& stream, int32_t azimuth, int32_t gain) = 0;
    virtual bool setSpeakerVolume(uint32_t volume) = 0;
    virtual void enableLoudSpeaker(bool enable) = 0;
    virtual bool getLoudSpeakerEnabled() = 0;
    virtual void enableVoicePosition(bool enable) = 0;
    virtual void enableDebugLoopDelay(bool enable) = 0;
    virtual void setPlayerMixerCompValue(int32_t ms) = 0;
    // Spectrum notifications of what is played: on or off, and how many
    // bands how often.
    virtual void enableAudioPlaySpectrum(bool enable) = 0;
    virtual void setAudioPlaySpectrumInfo(uint32_t length, uint32_t intervalMs) = 0;
    // Type 10 pauses the audio encoder; any other type resumes it.
    virtual void setAudioSourceType(int32_t type) = 0;
    virtual uint32_t brPublishGroup(bool enable) = 0;
    virtual void setSoundEffect(int32_t effect) = 0;
    virtual void setVoiceChanger(int32_t changer) = 0;
    // Records the audio into a file through the audio engine wrapper; false
    // before initSDK, after deInitSDK, or when the wrapper refuses.
    virtual bool startAudioSaver(std::string& path, int32_t saverMode, int32_t fileMode) = 0;
    virtual bool stopAudioSaver() = 0;
    // A file player of the audio engine (null before initSDK); released
    // with destroyAudioFilePlayer.
    virtual ILiveEngineAudioFilePlayer* createAudioFilePlayer(void* context,
                                                              ILiveEngineAudioFilePlayer::StateCallback state,
                                                              ILiveEngineAudioFilePlayer::VolumeCallback volume) = 0;
    virtual void destroyAudioFilePlayer(ILiveEngineAudioFilePlayer* player) = 0;

    // The capture chain's effect stages of the audio engine (equaliser
    // gains: the pre-amplifier, then ten bands).
    virtual void EnableEqualizer(bool enable) = 0;
    virtual void SetEqGains(float* gains, bool withPreamp) = 0;
    virtual void EnableCompressor(bool enable) = 0;
    virtual void SetCompressorParam(ZQCprParam param) = 0;
    virtual void EnableReverb(bool enable) = 0;
    virtual void SetReverbParam(ZQReverbExParam param) = 0;
    virtual void SetLimitParam(LimiterParam param) = 0;
    virtual void EnableLimiter(bool enable) = 0;
    // The application's audio frame observer and external processor (see
    // ILiveEngineAudioEngine); false or nothing before initSDK.
    virtual bool registerAudioFrameObserver(void* observer) = 0;
    virtual void setRecordingAudioFrameParameters(uint32_t sampleRate, uint32_t channels, uint32_t mode,
                                                  uint32_t samplesPerCall) = 0;
    virtual void setPlaybackAudioFrameParameters(uint32_t sampleRate, uint32_t channels, uint32_t mode,
                                                 uint32_t samplesPerCall) = 0;
    virtual void setExternalAudioProcessor(void** processor) = 0;
    virtual void setExternalAudioProcessor(void* processor) = 0;
    // Mixing of several capture sources is not done by this engine: both
    // calls change nothing.
    virtual void setAudioMixCaptures(std::set<void*> captures) { (void)captures; }
    virtual void setVideoMixCaptures(std::set<void*> captures) { (void)captures; }
    // The RTMP push of the published stream, handed to the transport.
    virtual void setPublishRtmpParam(bool enable, std::string& url, std::string& playPath) = 0;

    // Video capture, view and screen operations, passed to the video engine
    // (its result is returned). Objects of the media SDK (capture source,
    // observers) travel as shared pointers to their interface types. Without
    // a video engine: nothing, or the result named.
    virtual void setCaptureTorchMode(int64_t mode) { (void)mode; }
    virtual int32_t setCameraPosition(uint32_t position) {
        (void)position;
        return -1;
    }
    virtual int32_t setPubWatermark(float x, float y, float width, float height, const std::string& imageName) {
        (void)x, (void)y, (void)width, (void)height, (void)imageName;
        return -1;
    }
    virtual bool enableAnimation(bool on, float duration) {
        (void)on, (void)duration;
        return false;
    }
    virtual void attachVideoCapture(const std::shared_ptr<VoltaneVideoCaptureProtocol>& capture) { (void)capture; }
    virtual void liveSetVideoZoomFactor(float factor) { (void)factor; }
    virtual float liveGetVideoZoomFactor() { return 0; }
    virtual void liveFocusAndExposeTap(float x, float y) { (void)x, (void)y; }
    virtual bool setWebSdkCompatibility(bool on) {
        (void)on;
        return true;
    }
    virtual int32_t updatePlarIvoduView(void* view, uint32_t scaleMode, YStreamInfo& stream) {
        (void)view, (void)scaleMode, (void)stream;
        return 0;
    }
    virtual int32_t setDecodeFrameCallback(const std::shared_ptr<VoltaneVideoDecodeFrameObserver>& observer,
                                           const std::string& uid) {
        (void)observer, (void)uid;
        return -1;
    }
    virtual int32_t setVideoPreProcessCallback(const std::shared_ptr<VoltaneVideoCaptureFrameObserver>& observer) {
        (void)observer;
        return -1;
    }
    virtual int32_t enablePreviewMirror(bool on) {
        (void)on;
        return -1;
    }
    virtual int32_t enableEncodeMirror(bool on) {
        (void)on;
        return -1;
    }
    virtual uint32_t startScreenRecord(float x, float y, float width, float height, uint32_t playType,
                                       uint32_t publishMode) {
        (void)x, (void)y, (void)width, (void)height, (void)playType, (void)publishMode;
        return 0;
    }
    virtual void stopScreenRecord() {}
    virtual void pauseScreenRecord() {}
    virtual void resumeScreenRecord() {}
    virtual void updateScreenRecordRegion(float x, float y, float width, float height) {
        (void)x, (void)y, (void)width, (void)height;
    }
    virtual void getActiveWindowsInfo(std::vector<std::string>& names, std::vector<ZQRect>& rects,
                                      std::vector<bool>& fullScreen) {
        (void)names, (void)rects, (void)fullScreen;
    }
    // Fills the default publish record for the orientation through the
    // video engine and, while video is published, tells the transport.
    virtual uint32_t setOrientation(uint32_t orientation) {
        (void)orientation;
        return 0;
    }
    // Stops the video encoder (true) or starts it again (false), as when the
    // application goes to the background and comes back.
    virtual void stopAndRecoverVideoEncode(bool stop) { (void)stop; }
    virtual void setPubFaceBeautyLevel(float level) { (void)level; }
    virtual void changeScreenLiveMode(bool on, void* view) { (void)on, (void)view; }
    virtual void setLocalVideoMirrorMode(uint32_t mode) { (void)mode; }
    virtual int32_t setLocalVideoView(void* view) {
        (void)view;
        return -1;
    }
    // Always 0.
    virtual int32_t setPlayerViewScaleMode(void* view, uint32_t mode) {
        (void)view, (void)mode;
        return 0;
    }
    // Always true.
    virtual bool setVideoFrameObserver(const std::string& key,
                                       const std::shared_ptr<VoltaneVideoDecodeFrameObserver>& observer) {
        (void)key, (void)observer;
        return true;
    }
};
