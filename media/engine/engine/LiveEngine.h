#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "media/engine/base/MediaMutex.h"
#include "media/engine/callback/ILiveEngineCallBackEventHandler.h"
#include "media/engine/engine/ILiveEngine.h"
#include "media/engine/engine/ILiveEngineAudioEngine.h"
#include "media/engine/engine/ILiveEngineVideoEngine.h"
#include "media/engine/nimbo/ILiveEngineConfigTarget.h"
#include "media/engine/service/ILiveServiceChannelSink.h"
#include "media/transport/bridge/TransRequestEvents.h"

class IMediaEvent;
class LiveEngineEventCallBacker;
class LiveEngineSmartDns;
class ILiveEngineDnsDelegate;
class IVideoDecoder;
class VideoStreamProcessor;

// The media engine. API calls arrive on the SDK's threads and are
// serialised by the engine lock; transport notifications arrive one at a
// time on the "SDKCallBack" thread (onTransEvent) and the transport's
// questions on the transport's own threads (onTransInvokeSdk), neither
// under the engine lock.
class LiveEngine : public ILiveEngine,
                   public ILiveEngineCallBackEventHandler,
                   public ILiveEngineAudioEngineCallBack,
                   public ILiveEngineVideoEngineCallBack,
                   public ILiveEngineConfigTarget,
                   public ILiveEngineRuntimeInfoNotifier,
                   public ILiveServiceChannelSink {
public:
    LiveEngine();
    ~LiveEngine() override;

    void initSDK(uint32_t appId, uint32_t sceneId, ZQDeviceInfo& info) override;
    void deInitSDK() override;
    void setChannelProfile(uint32_t profile) override;
    void setRecordingConfig(const ZQRecordingConfig& config) override;
    void setNotificationCallBack(ZQNotificationCallBack callback) override;
    void setVoiceOnlySdk(bool voiceOnly) override;
    void setUserRole(int32_t role) override;
    void setPlayVolumeInterval(int32_t interval, int32_t smooth, int32_t count) override;
    void setCaptureVolumeInterval(int32_t interval, int32_t smooth, int32_t count) override;
    void setSceneId(uint32_t sceneId) override;
    void joinChannel(const std::string& channelId, const std::string& uid, bool is32Bit, uint32_t userRole) override;
    void leaveChannel() override;
    void joinMedia(uint32_t uid, uint32_t sid, uint32_t subSid) override;
    void joinMedia(const std::string& uid, uint32_t sid, uint32_t subSid) override;
    void leaveMedia() override;
    void setChannelName(const std::string& name) override;
    void updateToken(const std::string& token, const std::string& extra) override;
    void setAreaType(uint32_t area) override;
    void setHttpsResponse(const std::string& url, const std::string& content, uint32_t httpStatus, int32_t errorCode,
                          uint32_t target) override;
    void enableLowLatency(bool enable) override;
    void setConfig(uint32_t key, uint32_t value) override;
    void notifyNetworkState(uint32_t state) override;
    void appEnterForeground() override;
    void appEnterBackground() override;
    void resetLiveEngine() override;
    void switchMute(int32_t kind, bool mute) override;
    void setNimboConfig(int32_t kind, std::map<uint32_t, uint32_t>& items) override;

    int32_t onAudioEncodedData(const uint8_t* data, uint32_t length, uint32_t codecId, uint32_t ssrc, uint32_t tick,
                               uint32_t captureTimestamp, bool notSilent, uint32_t bitRate) override;
    int32_t onPullAudioFrameToFillPlayBuffer(AVframe* frame, bool forcePull, bool& accelerate, double accelerateMs,
                                             double playDelayMs, uint32_t uid) override;
    int32_t onAudioCaptureVolume(uint32_t volume, uint32_t captureTimestamp, uint32_t pcmVolume) override;
    int32_t onAudioPlayVolume(std::map<uint32_t, ZQVolumeInfo>& volumes) override;

    uint32_t startPublishAudio(std::string& streamName, std::set<std::string>& groups,
                               YPublishAudioConfig& audio) override;
    uint32_t stopPublishAudio() override;
    int32_t startPreview(void* view, uint32_t playType, uint32_t publishMode) override;
    int32_t stopPreview() override;
    uint32_t startPublishVideo(std::string& streamName, std::set<std::string>& groups,
                               YPublishVideoConfig& video) override;
    uint32_t stopPublishVideo() override;
    void updatePublishStreamUrl(std::set<std::string>& urls) override;
    int32_t startCapture() override;
    int32_t stopCapture() override;
    int32_t setPreviewRenderMode(uint32_t mode) override;
    uint32_t startPublish(std::string& channelId, YPublishVideoConfig& video, YPublishLayoutConfig& layout,
                          YPublishAudioConfig& audio) override;
    uint32_t stopPublish(std::string& channelId) override;
    uint32_t updatePublish(std::string& channelId, YPublishVideoConfig& video, YPublishLayoutConfig& layout,
                           YPublishAudioConfig& audio) override;
    uint32_t updatePublishVideoConfig(YPublishVideoConfig& video) override;
    void attachAudioCapture(void* capture, void (*release)(void*)) override;
    uint32_t startPlayStreams(std::set<YStreamInfo>& streams, std::set<YGroupInfo>& groups) override;
    uint32_t stopPlayStreams(std::set<YStreamInfo>& streams, std::set<YGroupInfo>& groups) override;
    bool enableMuteStream(YStreamInfo& stream, bool mute) override;
    bool enableMuteStringUid(bool mute, std::string& uid) override;
    bool enableMuteAllLiveAudio(bool mute) override;
    bool enableHardwareDecoder(bool enable, uint32_t codecKind) override;
    void setQuerySubscribeStream(std::set<std::string>& streamNames) override;
    void updateTranscodingParams(std::map<std::string, YTranscodingParams>& tasks) override;
    void queryTranscodingChannelStream(std::set<std::string>& channelIds) override;
    void onDuplicatedUid(uint32_t uid, const std::string& strUid) override;
    void subscribeBroadcast(const std::string& channelId, const std::string& uid, bool subscribe) override;
    // What the service channel hears (on its own thread): the link status
    // becomes notification 220, a channel's stream list notification 210 and
    // an RTMP task's status notification 218.
    void onServiceLinkStatus(int status) override;
    void onPS3ChannelPushMsg(PS3ChannelPushMsg& msg) override;
    void onPRTMPStreamNotify2Service(PRTMPStreamNotify2Service& msg) override;
    bool notifyStreamResolutinChange(uint64_t streamId, uint32_t width, uint32_t height) override;
    void notifrIvoduDecoderChange(uint64_t streamId, uint32_t codecType, bool hardware) override;
    // The transport setting of hardware decoding for a decoder's codec.
    static uint32_t hardwareDecodeSettingKey(uint32_t codecType);
    // The channel publish event of startPublish and updatePublish: the
    // channel, the layout entry (all but its channel id and quality), its
    // version and speakers, and the transcoding key of the video record.
    void fillChannelPublish(QZQSdkCallTransLiveStartPublish& e, const std::string& channelId,
                            const YPublishVideoConfig& video, const YPublishLayoutConfig& layout);
    bool enableAudioDataIndication(bool enable) override;
    void enableCapturePcmDataCallBack(bool enable, int32_t sampleRate, int32_t channels) override;
    void enableRenderPcmDataCallBack(bool enable, int32_t sampleRate, int32_t channels) override;
    bool setMicVolume(uint32_t volume) override;
    uint32_t enableVad(bool enable) override;
    void enableInEarMonitor(bool enable) override;
    void stopAudioCapture() override;
    bool setPlayVolume(YStreamInfo& stream, uint32_t volume) override;
    bool setRemoteUidVoicePosition(YStreamInfo& stream, int32_t azimuth, int32_t gain) override;
    bool setSpeakerVolume(uint32_t volume) override;
    void enableLoudSpeaker(bool enable) override;
    bool getLoudSpeakerEnabled() override;
    void enableVoicePosition(bool enable) override;
    void enableDebugLoopDelay(bool enable) override;
    void setPlayerMixerCompValue(int32_t ms) override;
    void enableAudioPlaySpectrum(bool enable) override;
    void setAudioPlaySpectrumInfo(uint32_t length, uint32_t intervalMs) override;
    void setAudioSourceType(int32_t type) override;
    uint32_t brPublishGroup(bool enable) override;
    ILiveEngineDnsDelegate* dnsDelegate() const;
    void setSoundEffect(int32_t effect) override;
    void setVoiceChanger(int32_t changer) override;
    bool startAudioSaver(std::string& path, int32_t saverMode, int32_t fileMode) override;
    bool stopAudioSaver() override;
    ILiveEngineAudioFilePlayer* createAudioFilePlayer(void* context, ILiveEngineAudioFilePlayer::StateCallback state,
                                                      ILiveEngineAudioFilePlayer::VolumeCallback volume) override;
    void destroyAudioFilePlayer(ILiveEngineAudioFilePlayer* player) override;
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
    void setPublishRtmpParam(bool enable, std::string& url, std::string& playPath) override;
    void stopAndRecoverVideoEncode(bool stop) override;
    void setPubFaceBeautyLevel(float level) override;
    void changeScreenLiveMode(bool on, void* view) override;
    void setLocalVideoMirrorMode(uint32_t mode) override;
    int32_t setLocalVideoView(void* view) override;
    int32_t setPlayerViewScaleMode(void* view, uint32_t mode) override;
    bool setVideoFrameObserver(const std::string& key,
                               const std::shared_ptr<VoltaneVideoDecodeFrameObserver>& observer) override;

    // The application's log callback given with the log settings (null when
    // none); logCallback hands a line to it.
    static std::atomic<LiveEngineLogCallback> m_pLiveEngineLogCallback;
    static void logCallback(LogLevel level, LogModule module, const char* text);
    void setCaptureTorchMode(int64_t mode) override;
    int32_t setCameraPosition(uint32_t position) override;
    int32_t setPubWatermark(float x, float y, float width, float height, const std::string& imageName) override;
    bool enableAnimation(bool on, float duration) override;
    void attachVideoCapture(const std::shared_ptr<VoltaneVideoCaptureProtocol>& capture) override;
    void liveSetVideoZoomFactor(float factor) override;
    float liveGetVideoZoomFactor() override;
    void liveFocusAndExposeTap(float x, float y) override;
    bool setWebSdkCompatibility(bool on) override;
    int32_t updatePlarIvoduView(void* view, uint32_t scaleMode, YStreamInfo& stream) override;
    int32_t setDecodeFrameCallback(const std::shared_ptr<VoltaneVideoDecodeFrameObserver>& observer,
                                   const std::string& uid) override;
    int32_t setVideoPreProcessCallback(const std::shared_ptr<VoltaneVideoCaptureFrameObserver>& observer) override;
    int32_t enablePreviewMirror(bool on) override;
    int32_t enableEncodeMirror(bool on) override;
    uint32_t startScreenRecord(float x, float y, float width, float height, uint32_t playType,
                               uint32_t publishMode) override;
    void stopScreenRecord() override;
    void pauseScreenRecord() override;
    void resumeScreenRecord() override;
    void updateScreenRecordRegion(float x, float y, float width, float height) override;
    void getActiveWindowsInfo(std::vector<std::string>& names, std::vector<ZQRect>& rects,
                              std::vector<bool>& fullScreen) override;
    uint32_t setOrientation(uint32_t orientation) override;

    // The publish result besides the capture's own: no audio engine.
    static constexpr uint32_t kErrorNoAudioEngine = 0xFFFFFF9Bu;  // -101

    ILiveEngineAudioEngine* audioEngine() const { return m_pAudioEngine; }
    bool isAudioPublishing() const { return m_bAudioPublishing; }
    int32_t audioSourceType() const { return m_audioSourceType; }
    const std::string& audioStreamName() const { return m_audioStreamName; }

    void onAudioEngineNotify(const ZQAudio::LiveEngineAudioEngineNotify& notify) override;
    void onAudioRenderSpectrumData(uint8_t* data, int32_t length) override;
    void onAudioCapturePcmData(char* data, uint32_t length, uint32_t sampleRate, uint32_t channels) override;
    void onAudioRenderPcmData(char* data, uint32_t length, uint32_t durationMs, uint32_t sampleRate,
                              uint32_t channels) override;
    void onAudioAncData(uint32_t uid, char** datas, int32_t* lengths, int32_t* types, int32_t count) override;
    void onVideoEncodedFrame(const uint8_t* data, uint32_t length, uint32_t codec, uint32_t dts, uint32_t pts,
                             uint32_t svcSid, uint32_t svcTid, uint32_t frameType) override;
    void onVideoRenderedFrames(std::vector<VideoRenderNotify>& notifies) override;
    // The decoder of one played video stream, for the transport's playout.
    VideoStreamProcessor* createVideoStreamProcessor(const std::string& streamKey, uint64_t streamId);
    void releaseVideoStreamProcessor(IVideoDecoder* decoder);
    size_t videoStreamProcessorCount();
    void sendUserAppMsgData(std::string& data) override;
    void sendAudioExtraInfoData(std::string& data) override;
    void sendAudioFilePlayerInfo(int32_t info, int32_t currentMs, int32_t totalMs) override;
    void sendVideoExtraInfoData(std::string& data) override;
    void enableMixVideoExtraInfo(bool enable) override;

    // Builders of the video data path.
    static void makeAVCDecorderConfigurationRecord(const std::string& sps, const std::string& pps, std::string& out);
    static void makeSeiPlayloadByType(int32_t type, const std::string& data, std::string& out);
    static void makeFlvVideoTagData(uint32_t codec, uint32_t frameType, uint32_t dts, uint32_t pts, const uint8_t* data,
                                    uint32_t len, std::string& out);

    int32_t onTransEvent(IMediaEvent* event) override;
    int32_t onTransInvokeSdk(IMediaEvent* event) override;
    void notifyStreamRuntimeInfo(uint32_t now) override;

    // Read-only views for the SDK bridge and tests.
    uint32_t linkRtt() const { return m_linkRtt; }
    uint32_t linkLossRate() const { return m_linkLossRate; }
    uint32_t linkStatus() const { return m_linkStatus; }
    uint32_t playBitrate() const { return m_playBitrate; }
    uint32_t playQuality() const { return m_playQuality; }
    uint32_t publishQuality() const { return m_publishQuality; }
    uint32_t publishRealBitrate() const { return m_publishRealBitrate; }
    bool isLowLatency() const { return m_bLowLatency; }
    bool isAnchor() const { return m_bAnchor; }
    uint32_t appId() const { return m_appId; }
    LiveEngineSmartDns* smartDns() const { return m_pSmartDns; }

private:
    void raise(ZQNotification& record);
    void send(IMediaEvent& event);
    // The shared part of both joins: query the configuration, start the
    // audio and video engines, deliver events every 100 ms.
    void startMediaSession();
    void stopAllPlayStreams();
    void makeSeiNalu(int32_t codecKind, std::string& out);
    void audioSettingsFor(const YPublishAudioConfig& audio, YAudioCodecConfig& codec, YAudioPreProcConfig& preproc,
                          uint32_t& engineMode);
    uint32_t startAudioCapture(const YAudioCodecConfig& codec, const YAudioPreProcConfig& preproc, uint32_t engineMode);
    void pushVideoSettings(const YPublishVideoConfig& video, bool withMode);
    // A stream publish forgets the quality measured for the last stream; a
    // channel publish keeps it.
    uint32_t startVideoPublish(std::string& streamName, std::set<std::string>& groups, YPublishVideoConfig& video,
                               bool forgetQuality);
    void updateVideoTransParams(YPublishVideoConfig& video);
    void updateQuerySubscribeStreamNotify(ZQNotificationStreamsNotify& notify);
    void updateUidMapToTrans(ZQNotificationStreamsNotify& notify);
    void getVideoEncodeType(const std::map<std::string, std::map<uint32_t, uint32_t>>& streams);
    void sendSubscribeStream();
    void onTransVideoStatToApp(IMediaEvent* event);
    void onAudioStreamStatus(IMediaEvent* event);
    void onVideoStreamStatus(IMediaEvent* event);
    void onStreamInfoStatus(IMediaEvent* event);
    uint32_t audioDataDuration(int32_t codec, const uint8_t* data, uint32_t length);

    LiveEngineEventCallBacker* m_pEventCallBacker = nullptr;
    ILiveEngineAudioEngine* m_pAudioEngine = nullptr;
    ILiveEngineVideoEngine* m_pVideoEngine = nullptr;
    LiveEngineSmartDns* m_pSmartDns = nullptr;
    std::atomic<ZQNotificationCallBack> m_pNotifyCallBack{nullptr};
    uint32_t m_appId = 0;
    uint32_t m_lastRuntimeInfoTick = 0;
    std::atomic<bool> m_bAnchor{false};
    std::atomic<bool> m_bLowLatency{false};
    std::atomic<bool> m_bVideoPublishing{false};
    std::atomic<bool> m_bAudioPublishing{false};
    std::atomic<uint32_t> m_encodedAudioCount{0};
    std::atomic<bool> m_bInterruptMuted{false};
    bool m_bVadEnabled = false;
    std::atomic<bool> m_bAudioDataIndication{false};
    std::atomic<bool> m_bBrPublishGroup{false};
    std::atomic<bool> m_bExtraInfoDirty{false};
    std::atomic<uint32_t> m_encodedVideoCount{0};
    std::atomic<uint32_t> m_commutMode{0};
    std::atomic<uint32_t> m_playQuality{0};
    std::atomic<uint32_t> m_playBitrate{0};
    std::atomic<uint32_t> m_publishQuality{0};
    int32_t m_playVolumeInterval[3] = {};
    int32_t m_captureVolumeInterval[3] = {};
    int32_t m_audioSourceType = 0;
    std::string m_audioStreamName;
    // Written under the engine lock; the event thread reads it under its own
    // lock when a publish status comes, as it never takes the engine lock.
    std::string m_videoStreamName;
    MediaMutex m_videoStreamNameMutex;
    void setVideoStreamName(const std::string& name);
    uint32_t m_audioCodec = 0;
    std::map<uint32_t, std::set<QTransLiveStreamInfo>> m_subscribeStreams;
    std::map<uint32_t, std::set<QTransLiveGroupInfo>> m_subscribeGroups;
    std::string m_avcSps;
    std::string m_avcPps;
    std::string m_videoExtraInfo;
    std::string m_mixVideoExtraInfo;
    std::string m_videoSeqHeader;
    std::atomic<uint32_t> m_linkRtt{0};
    std::atomic<uint32_t> m_linkLossRate{0};
    std::atomic<uint32_t> m_linkStatus{0};
    std::atomic<uint32_t> m_publishRealBitrate{0};
    std::atomic<uint32_t> m_remoteVideoEncodeType{0};
    std::set<ZQNotificationStreamsNotify> m_channelStreamsNotifies;
    MediaMutex m_engineMutex;
    MediaMutex m_extraInfoMutex;
    // The parameter sets and the sequence header built from them: written and
    // read on the encoder's thread, cleared when publishing starts or stops.
    MediaMutex m_videoHeaderMutex;
    // The played streams' decoders by stream id; asked for and rendered to
    // from the transport's and the renderer's threads, never under the
    // engine lock.
    MediaMutex m_decodersMutex;
    std::map<uint64_t, VideoStreamProcessor*> m_videoDecoders;
};
