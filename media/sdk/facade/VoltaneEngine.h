#pragma once
// The media SDK's one public object: created once per process with an
// application id, a scene and an event delegate, it joins one media room at
// a time and turns every media notification into a delegate call. Called on
// the main thread; its notification handling runs there too.

#include <any>
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "media/sdk/bridge/VoltaneAPI.h"
#include "media/sdk/bridge/VoltaneNotification.h"
#include "media/sdk/facade/LiveTranscoding.h"
#include "media/sdk/facade/VoltaneAudioFilePlayer.h"
#include "media/sdk/bridge/VoltaneDefaultMic.h"
#include "media/sdk/facade/VoltaneEventDelegate.h"
#include "media/sdk/bridge/VoltanePlayer.h"
#include "media/sdk/bridge/VoltanePublishChannel.h"
#include "media/sdk/bridge/VoltanePublisher.h"
#include "media/sdk/facade/VoltaneRtcEngineKit.h"
#include "media/sdk/bridge/VoltaneValues.h"
#include "media/sdk/facade/ZQLiveExternalCamera.h"
#include "platform/dispatch/DispatchTimer.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/Reachability.h"

class ZQLiveHttpsRequestHandler;
class VoltaneVideoDecodeFrameObserver;
class VoltaneVideoCaptureFrameObserver;

class VoltaneEngine : public VoltaneLogDelegate,
                      public IVoltaneRtcVideoEngineKit,
                      public IVoltaneRtcAudioEngineKit,
                      public std::enable_shared_from_this<VoltaneEngine> {
public:
    using Streams = std::vector<std::shared_ptr<VoltaneStream>>;

    // ---- creation and configuration ----
    static std::shared_ptr<VoltaneEngine> createEngine(const std::string& appId, uint32_t sceneId,
                                                       std::shared_ptr<VoltaneEventDelegate> delegate);
    static void destroyEngine();
    static std::string getVersion();
    // The existing engine, or one made with the stored id, scene and delegate.
    static std::shared_ptr<VoltaneEngine> allocWithZone();
    // A copy of the engine is the engine itself.
    std::shared_ptr<VoltaneEngine> copyWithZone() const { return allocWithZone(); }
    std::shared_ptr<VoltaneEngine> mutableCopyWithZone() const { return allocWithZone(); }
    // How long a dropped link may stay down before the connection counts as
    // lost (10 s; tests shorten it).
    static constexpr std::chrono::milliseconds kConnectionLostDelay{10000};
    static void setConnectionLostDelayForTesting(std::chrono::milliseconds delay);
    // Where the next engine's connectivity watch reads interfaces (null:
    // the machine's own).
    static void setNetworkSourceForTesting(platform::Reachability::Source source, bool allowLoopback);

    ~VoltaneEngine() override;

    void setSceneId(int64_t sceneId);
    int32_t setRoomConfig(int64_t mediaMode, int64_t roomConfig);
    int32_t setMediaMode(int64_t mediaMode);
    int32_t setRoomMode(int64_t profile);
    int32_t setArea(int64_t area);
    int32_t setParameters(const std::string& json);
    int32_t setUse64bitUid(bool use64);
    int32_t joinRoom(const std::string& roomToken, const std::string& roomName, const std::string& uid);
    int32_t leaveRoom();
    int32_t updateToken(const std::string& newToken);
    int32_t setLogFilePath(const std::string& path);
    int32_t setLogCallback(std::shared_ptr<VoltaneRtcLogDelegate> delegate);
    void setLogLevel(int64_t level);
    bool isValidUid(const std::string& uid);
    bool isValidChannelStream(const std::string& name);
    void resetRtcEngine();
    void rtcEngineLog(const std::string& text);
    void onVoltaneLogWithLevel(int64_t level, const std::string& message) override;

    // ---- notifications ----
    void registerNotify();
    void unRegisterNotify();
    void onZQLiveAPINotify(const platform::Notification& notification);
    void onNotifyTransLinkStatus(int32_t status);
    void onNotifyServiceLinkStatus(int32_t status);
    void onLinkStatusCheckTimer();
    void notifyJoinSuccess();

    // ---- remote streams ----
    void onNotifyAnchorStreamsInfo(const VoltaneNotificationStreamNotify& payload);
    void tryStartSubsribe(Streams streams);
    void tryStopSubscribe(const Streams& streams);
    void callbackJoinedUids(const Streams& streams);
    void callbackOfflineUids(const Streams& streams);
    void addUid2String(uint64_t uid, const std::string& strUid);
    bool isMuteAidioStreamWithUid(const std::string& uid);
    bool isMuteVideoStreamWithUid(const std::string& uid);
    int32_t addSubscribe(const std::string& roomName, const std::string& uid);
    int32_t removeSubscribe(const std::string& roomName, const std::string& uid);
    void brGroupSubscribe();
    void brStopGroupSubscribe();
    static uint32_t convertTo32Uid(const std::string& uid);

    // ---- audio ----
    int32_t enableAudioEngine() override;
    int32_t disableAudioEngine() override;
    int32_t stopLocalAudioStream(bool stop) override;
    int32_t stopRemoteAudioStream(const std::string& uid, bool stopped) override;
    int32_t stopAllRemoteAudioStreams(bool stopped) override;
    int32_t stopRemoteVoltaneAudioStream(uint32_t uid, const std::string& uidStr, bool stopped) override;
    int32_t setAudioConfig(int64_t audioProfile, int64_t commutMode, int64_t scenarioMode) override;
    int32_t setPlayVolume(const std::string& uid, int64_t volume) override;
    int32_t setRemoteUidVoicePosition(const std::string& uid, int64_t azimuth, int64_t gain) override;
    int32_t setLoudSpeakerVolume(int64_t volume) override;
    int32_t setMicVolume(int64_t volume) override;
    int32_t setAudioVolumeIndication(int64_t interval, int64_t moreThanThd, int64_t lessThanThd,
                                     int64_t smooth) override;
    int32_t enableCaptureVolumeIndication(int64_t interval, int64_t moreThanThd, int64_t lessThanThd,
                                          int64_t smooth) override;
    int32_t setEnableInEarMonitor(bool enable) override;
    int32_t enableLoudspeaker(bool enable) override;
    bool isLoudspeakerEnabled() override;
    void setSoundEffect(int32_t effect) override;
    void enableCapturePcmDataCallBack(bool enable, int64_t sampleRate, int64_t channels) override;
    bool enableRenderPcmDataCallBack(bool enable, int64_t sampleRate, int64_t channels) override;
    int32_t sendAudioFilePlayerInfo(int32_t info, int32_t currentMs, int32_t totalMs) override;
    void setVoiceChanger(int32_t changer) override;
    // The application's processor of the captured and played PCM (null
    // removes it) and the formats its audio frame observer sees; the
    // bridge's results.
    int32_t setExternalAudioProcessor(const std::shared_ptr<VoltaneExternalAudioProcessor>& processor) override;
    int32_t setRecordingAudioFrameParametersWithSampleRate(int64_t sampleRate, int64_t channel, int64_t mode,
                                                           int64_t samplesPerCall) override;
    int32_t setPlaybackAudioFrameParametersWithSampleRate(int64_t sampleRate, int64_t channel, int64_t mode,
                                                          int64_t samplesPerCall) override;
    // The application's own audio instead of the microphone: a new custom
    // source in the given format is attached; what is pushed to it while
    // the own audio is published is what the room hears. Disabling attaches
    // the microphone again.
    void enableCustomAudioSource(int64_t sampleRate, int64_t channelsPerFrame) override;
    void disableCustomAudioSource() override;
    // 16-bit samples (all channels counted); the timestamp is truncated.
    bool pushCustomAudioRawData(const int16_t* samples, int64_t samplesCount, double timestamp) override;
    bool pushCustomAudioSampleBuffer(const VoltaneAudioSampleBuffer& sampleBuffer) override;
    const std::shared_ptr<VoltaneExtAudio>& extAudio() const { return mExtAudio; }
    // The capture chain's effects; a value outside its range gives -1 and
    // changes nothing.
    int32_t setEnableEqualizer(bool enable) override;
    int32_t setEqGains(const std::array<float, 11>& gains) override;
    int32_t setEnableReverb(bool enable) override;
    int32_t setReverbParam(const VoltaneReverbExParamOc& param) override;
    int32_t setEnableCompressor(bool enable) override;
    int32_t setCompressorParam(const VoltaneCprParamOc& param) override;
    void enableAudioDataIndication(bool enable) override;
    void enableAudioPlaySpectrum(bool enable) override;
    void setAudioPlaySpectrumInfo(uint32_t length, uint32_t intervalMs) override;
    bool startAudioSaver(const std::string& path, int64_t saverMode, int64_t fileMode) override;
    bool stopAudioSaver() override;
    void setAudioSourceType(int64_t type) override;
    int32_t sendUserAppMsgData(const std::vector<uint8_t>& data) override;
    int32_t sendMediaExtraInfo(const std::vector<uint8_t>* data) override;
    int32_t setMediaExtraInfoDelegate(std::shared_ptr<VoltaneMediaExtraInfoDelegate> delegate) override;
    int32_t enableVoicePosition(bool enable) override;
    std::shared_ptr<VoltaneAudioFilePlayer> createAudioFilePlayer() override;
    void destroyAudioFilePlayer(const std::shared_ptr<VoltaneAudioFilePlayer>& player) override;
    size_t audioFilePlayerCount() const { return filePlayArray.size(); }

    // ---- video ----
    int32_t enableVideoEngine() override;
    int32_t disableVideoEngine() override;
    int32_t setVideoEncoderConfig(const VoltaneVideoEncoderConfiguration& config) override;
    int32_t setLocalVideoCanvas(const std::shared_ptr<VoltaneVideoCanvas>& canvas) override;
    int32_t setRemoteVideoCanvas(const std::shared_ptr<VoltaneVideoCanvas>& canvas) override;
    int32_t setLocalCanvasScaleMode(int64_t mode) override;
    int32_t setRemoteCanvasScaleMode(const std::string& uid, int64_t mode) override;
    int32_t startVideoPreview() override;
    int32_t stopVideoPreview() override;
    int32_t enableLocalVideoCapture(bool enable) override;
    int32_t stopLocalVideoStream(bool stop) override;
    int32_t stopAllRemoteVideoStreams(bool stopped) override;
    int32_t stopRemoteVideoStream(const std::string& uid, bool stopped) override;
    int32_t setLocalVideoMirrorMode(int64_t mode) override;
    int32_t setVideoCaptureOrientation(int64_t orientation) override;
    // The image's rectangle and the last path component of its URL name the
    // watermark; none clears it.
    int32_t setVideoWatermark(const std::optional<VoltaneImage>& image) override;
    // Decoded frames of one remote user's video (none: no more frames).
    int32_t registerVideoDecodeFrameObserver(const std::shared_ptr<VoltaneVideoDecodeFrameObserver>& observer,
                                             const std::string& uid) override;
    // Captured frames before they are shown and encoded (none: no more).
    int32_t registerVideoCaptureFrameObserver(
        const std::shared_ptr<VoltaneVideoCaptureFrameObserver>& observer) override;
    // The application's own video in place of the camera (none: back to
    // the camera).
    int32_t setCustomVideoSource(const std::shared_ptr<VoltaneCustomVideoSourceProtocol>& source) override;
    bool isSetExternalCapture() const { return m_isSetExternalCapture; }
    const std::shared_ptr<ZQLiveExternalCamera>& externalCamera() const { return mExternalCamera; }

    // ---- screen sharing and external publishing ----
    int32_t startScreenRecord(VoltaneRect region);
    int32_t stopScreenRecord();
    int32_t pauseScreenRecord();
    int32_t resumeScreenRecord();
    int32_t updateScreenRecordRegion(VoltaneRect region);
    // One entry per shareable window, in the engine's order: "name",
    // "region" (the rectangle's text form) and "isFullScreen".
    int32_t getActiveWindows(nlohmann::json& windows);
    int32_t addPublishOriginStreamUrl(const std::string& url);
    int32_t removePublishOriginStreamUrl(const std::string& url);
    int32_t addPublishTranscodingStreamUrl(const std::string& taskId, const std::string& url);
    int32_t removePublishTranscodingStreamUrl(const std::string& taskId, const std::string& url);
    // A server-side mix: setting a task hands its layout to the bridge,
    // removing it takes all its users out; the bridge's results.
    int32_t setLiveTranscodingTask(const std::string& taskId, const LiveTranscoding& transcoding);
    int32_t removeLiveTranscodingTask(const std::string& taskId);

    // ---- state the application and tests read ----
    bool isVoltane() const { return m_isVoltane; }
    bool isBriscaJoin() const { return m_isBriscaJoin; }
    bool use32bitUid() const { return bUse32bitUid; }
    uint32_t myUid() const { return m_myUid; }
    const std::string& myStrUid() const { return m_myStrUid; }
    const std::string& channelName() const { return m_channelName; }
    int32_t voltaneLinkStatus() const { return m_voltaneLinkStatus; }
    bool hasPendingLinkCheck() const { return linkStatusCheckTimer != nullptr; }
    bool groupParameters(bool publish) const { return publish ? bBrPublishGroup : bBrSubscribeGroup; }
    int32_t channelProfile() const { return chanProfile; }
    VoltaneVideoEncoderConfiguration encoderConfiguration() const { return zqVideoEncoderConfiguration; }
    Streams anchorStreams() const;
    Streams subscribeStreams() const;
    std::shared_ptr<VoltaneView> childView() const { return m_childView; }
    std::map<std::string, std::shared_ptr<VoltaneVideoCanvas>> remoteVideoCanvases() const {
        return remoteVideoCanvasDic;
    }
    bool isScreenRecordOpen() const { return m_isScreenRecordOpen; }
    bool isVideoPublishing() const { return m_isVideoPublishing; }
    bool isAudioPublishing() const { return m_isAudioPublishing; }
    // The bridge's player, publish channel and publisher; none while the
    // bridge is switched off, and then the calls that need one do nothing.
    static std::shared_ptr<VoltanePlayer> getPlayer();
    static std::shared_ptr<VoltanePublishChannel> getPublishChannel();
    static std::shared_ptr<VoltanePublisher> getPublisher();

private:
    VoltaneEngine();
    void initialise();
    int32_t localJoinChannelByToken(const std::string& roomToken, const std::string& roomName, const std::string& info,
                                    const std::string& uid, bool is32bitUid);
    bool joinChannelVoltane();
    bool joinChannelBrisca();
    int32_t leaveChannelVoltane();
    int32_t leaveChannelBrisca();
    void tryStopAudioPublish();
    void tryStopAudioSubscribe();
    void cleanAllAudioFilePlayer();
    // What a leave does with the file players: closes and forgets them all.
    void tryStopAudioFilePlay();
    void reportConnection(int32_t status);
    void scheduleLinkCheck();
    void cancelLinkCheck();
    void onPlayStatus(const VoltaneNotificationPlayStatusInfo& info);
    void onPlayVolume(const VoltaneAudioVolumeInfoArray& infos);
    Streams selectStreams(bool video);
    std::shared_ptr<VoltaneStream> userAudioStream(uint32_t uid) const;
    std::shared_ptr<VoltaneGroup> roomGroup() const;
    uint32_t tick() const;
    std::string uidText(uint32_t uid) const;
    void rebuildAnchorStreams();

    std::shared_ptr<VoltaneEventDelegate> delegate() const;

    mutable std::recursive_mutex m_streamsLock;
    mutable std::recursive_mutex m_muteLock;
    bool bGroupSubscribe = false;
    bool bStartStreamSubscribe = false;
    bool bAudioPublish = false;
    bool bEnableAudioPlayData = false;
    bool bBrSubscribeGroup = false;
    bool bBrPublishGroup = false;
    bool bUse32bitUid = false;
    bool bRecv64UidMap = false;
    bool needNotify = false;
    bool bIsUserBanned = false;
    bool m_isVoltane = false;
    bool m_isBriscaJoin = false;
    // A Brisca join was accepted and its first streams notification has not
    // come yet: the engine is in the room although isBriscaJoin is false.
    bool m_briscaJoinPending = false;
    bool isEnableVideo = true, isEnableAudio = true;
    bool muteAllVideo = false, muteAllAudio = false;
    bool m_isSetExternalCapture = false, isPreviewOpen = false, m_isScreenRecordOpen = false;
    bool m_isVideoPublishing = false, m_isAudioPublishing = false;
    bool isEnableLocalVideo = true;
    bool isFrontCamera = true;
    bool hasLeaveRoomBeCalledByUser = false;
    uint32_t m_myUid = 0;
    uint32_t channelAppid = 0;
    int32_t chanProfile = 0, audioProfile = 0, commutMode = 0, scenarioMode = 0;
    int32_t transLinkStatus = 2, serviceLinkStatus = 2, m_voltaneLinkStatus = 2;
    uint32_t joinChannelTimestamp = 0;
    int64_t logLevel = 0;
    std::string m_myStrUid;
    std::string logPath;
    std::string m_channelName;
    std::string streamName;
    std::string token;
    std::shared_ptr<VoltaneView> m_childView;
    std::weak_ptr<VoltaneView> parentView;
    std::map<std::string, bool> UidMuteVideoList, UidMuteAudioList;
    std::map<std::string, Streams> mChannelStreamsList;
    std::map<std::string, std::vector<std::string>> mChannelUidsListCross;
    std::set<std::string> mIgnoreUidStrSetInVoltane;
    Streams m_anchorStreams;
    Streams m_subscribeStreams;
    std::map<std::string, std::shared_ptr<VoltaneVideoCanvas>> remoteVideoCanvasDic;
    std::shared_ptr<VoltaneVideoCanvas> localCanvas;
    VoltaneVideoEncoderConfiguration zqVideoEncoderConfiguration;
    int64_t accompanyMode = 0;
    std::map<std::string, uint32_t> videoStreamFirstRenderTimeSet;
    uint32_t joinChannleElapsed = 0;
    std::map<std::string, VoltaneSize> remoteVideoResolution;
    std::shared_ptr<platform::DispatchTimer> linkStatusCheckTimer;
    std::shared_ptr<ZQLiveExternalCamera> mExternalCamera;
    std::shared_ptr<VoltaneExtAudio> mExtAudio;
    // Sources replaced while the engine may still hold them: the engine
    // refuses a new capture while it captures and keeps the old address.
    std::vector<std::shared_ptr<VoltaneExtAudio>> mReplacedExtAudio;

    std::shared_ptr<VoltaneRtcLogDelegate> m_logDelegate;
    std::shared_ptr<VoltaneMediaExtraInfoDelegate> m_mediaExtraInfoDelegate;
    std::vector<platform::ObserverToken> m_observers;
    std::vector<std::shared_ptr<VoltaneAudioFilePlayer>> filePlayArray;
};
