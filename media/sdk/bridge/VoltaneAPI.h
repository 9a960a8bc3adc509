#pragma once

#include <any>
#include <map>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "media/engine/base/PlatLog.h"
#include "media/engine/engine/ILiveEngineAudioExternalProcessor.h"
#include "media/engine/records/YStreamInfo.h"
#include "media/engine/records/ZQNotification.h"
#include "platform/net/Reachability.h"

extern const char* const kVoltaneAPINotification_PublishStatus;
extern const char* const kVoltaneAPINotification_PublishRunTimeInfo;
extern const char* const kVoltaneAPINotification_PlayStatus;
extern const char* const kVoltaneAPINotification_PlayRunTimeInfo;
extern const char* const kVoltaneAPINotification_AudioCaptureVolume;
extern const char* const kVoltaneAPINotification_AudioPlayVolume;
extern const char* const kVoltaneAPINotification_BizAuthRes;
extern const char* const kVoltaneAPINotification_SdkAuthRes;
extern const char* const kVoltaneAPINotification_StringUid;
extern const char* const kVoltaneAPINotification_AudioPlayData;
extern const char* const kVoltaneAPINotification_AudioPlaySpectrumData;
extern const char* const kVoltaneAPINotification_AudioCapturePcmData;
extern const char* const kVoltaneAPINotification_AudioRenderPcmData;
extern const char* const kVoltaneAPINotification_PublishChannelStreamInfo;
extern const char* const kVoltaneAPINotification_StreamsNotify;
extern const char* const kVoltaneAPINotification_UserJoined;
extern const char* const kVoltaneAPINotification_UserOffline;
extern const char* const kVoltaneAPINotification_JoinChannelStatus;
extern const char* const kVoltaneAPINotification_StreamInfoStatus;
extern const char* const kVoltaneAPINotification_RtmpPublishStatus;
extern const char* const kVoltaneAPINotification_ResolutionChangeInfo;
extern const char* const kVoltaneAPINotification_UserAppMsgData;
extern const char* const kVoltaneAPINotification_AppMsgDataFailedStatus;
extern const char* const kVoltaneAPINotification_PublisherLossResult;
extern const char* const kVoltaneAPINotification_PublishChannelStatus;
extern const char* const kVoltaneAPINotification_InitiateHttpsRequest;
extern const char* const kVoltaneAPINotification_NetworkStatusChangedNotify;
extern const char* const kVoltaneAPINotification_UserMuteAudio;
extern const char* const kVoltaneAPINotification_NetworkQuality;
extern const char* const kVoltaneAPINotification_RoomStatsNotify;
extern const char* const kVoltaneAPINotification_TransLinkStatus;
extern const char* const kVoltaneAPINotification_RTMPStreamsStatusNotify;
extern const char* const kVoltaneAPINotification_ServiceLinkStatus;
extern const char* const kVoltaneAPINotification_AudioExtraInfo;
extern const char* const kVoltaneAPINotification_SendAudioExtraInfoFailedStatus;
extern const char* const kVoltaneAPINotification_VideoExtraInfo;
extern const char* const kVoltaneAPINotification_MixVideoExtraInfo;
extern const char* const kVoltaneAPINotification_MixAudioExtraInfo;

// Receives the media engine's log lines when the application asks for them
// (on the log's own writer thread).
class VoltaneVideoCaptureFrameObserver;
class VoltaneVideoDecodeFrameObserver;
class VoltanePlayer;
class VoltanePublisher;
class VoltanePublishChannel;
class ZQNetStateService;

class VoltaneLogDelegate {
public:
    virtual ~VoltaneLogDelegate() = default;
    // A line that is not UTF-8 arrives with an empty message.
    virtual void onVoltaneLogWithLevel(int64_t level, const std::string& message) { (void)level, (void)message; }
};

struct VoltaneNotificationStreamNotify;

// The application's processor of the captured and the played audio, called
// on the audio engine's threads (length in bytes).
class VoltaneExternalAudioProcessor {
public:
    virtual ~VoltaneExternalAudioProcessor() = default;
    virtual void audioCaptureStart() {}
    virtual void audioCaptureData(void* data, uint32_t len, uint32_t sampleRate, uint32_t channelCount,
                                  uint32_t bitPerSample) {
        (void)data, (void)len, (void)sampleRate, (void)channelCount, (void)bitPerSample;
    }
    virtual void audioCaptureStop() {}
    virtual void audioRenderStart() {}
    virtual void audioRenderData(void* data, uint32_t len, uint32_t sampleRate, uint32_t channelCount,
                                 uint32_t bitPerSample) {
        (void)data, (void)len, (void)sampleRate, (void)channelCount, (void)bitPerSample;
    }
    virtual void audioRenderStop() {}
};

// What the bridge hands the media engine as its external processor: passes
// every call to the application's object, and nothing while there is none.
// The object changes only while the adapter is detached from the engine.
class CExternalAudioProcessor : public liveengine::IExternalAudioProcessor {
public:
    void setObject(std::shared_ptr<VoltaneExternalAudioProcessor> object) { m_object = std::move(object); }
    const std::shared_ptr<VoltaneExternalAudioProcessor>& object() const { return m_object; }
    void onAudioCaptureStart() override;
    void onAudioCaptureData(void* data, uint32_t length, uint32_t sampleRate, uint32_t channels,
                            uint32_t bitsPerSample) override;
    void onAudioCaptureStop() override;
    void onAudioRenderStart() override;
    void onAudioRenderData(void* data, uint32_t length, uint32_t sampleRate, uint32_t channels,
                           uint32_t bitsPerSample) override;
    void onAudioRenderStop() override;

private:
    std::shared_ptr<VoltaneExternalAudioProcessor> m_object;
};

// A transcoding task as the facade hands it to the bridge: the mode that
// picks the remote configuration, the layout of users, whether the mixed
// video carries the extra information, and free-form extend information.
struct VoltaneTranscodingTask {
    int64_t transCodingMode = 0;
    std::vector<YTranscodingUser> users;
    bool enableMixVideoExtraInfo = false;
    std::map<std::string, std::string> extendInfo;
};

// Whether a record's text converts to a string: a text that is not UTF-8
// reaches the application empty, as a failed conversion gives nothing.
bool isUtf8Text(std::string_view text);

// Hands one line of the media engine log to the bridge's log delegate.
void ZQLogCallBackHandler(LogLevel level, LogModule module, const char* text);

// The media engine's one notification callback: turns each record into its
// payload object and posts it under its name on the main thread.
void ZQNotificationCallBackHandler(ZQNotification* notification);

// The bridge between the media engine and the application side. This part
// holds the notification class methods: each builds the payload, logs
// (throttled for the frequent ones) and posts.
class VoltaneAPI {
public:
    static void sendNotificationPublishStatus(ZQNotification* n);
    static void sendNotificationPublishRuntimeInfo(ZQNotification* n);
    static void sendNotificationPlayStatus(ZQNotification* n);
    static void sendNotificationPlayRuntimeInfo(ZQNotification* n);
    static void sendNotificationCaptureVolume(ZQNotification* n);
    static void sendNotificationPlayVolume(ZQNotification* n);
    static void sendNotificationBizAuthResult(ZQNotification* n);
    static void sendNotificationSdkAuthResult(ZQNotification* n);
    static void sendNotificationStringUidMap(ZQNotification* n);
    static void sendNotificationAudioPlayData(ZQNotification* n);
    static void sendNotificationAudioPlaySpectrumData(ZQNotification* n);
    static void sendNotificationAudioCapturePcmData(ZQNotification* n);
    static void sendNotificationAudioRenderPcmData(ZQNotification* n);
    static void sendNotificationPublishChannelStreamInfo(ZQNotification* n);
    static void sendNotificationStreamsNotify(ZQNotification* n);
    static void sendNotificationUserJoined(ZQNotification* n);
    static void sendNotificationUserOffline(ZQNotification* n);
    static void sendNotificationJoinChannelStatus(ZQNotification* n);
    static void sendNotificationStreamInfoStatus(ZQNotification* n);
    static void sendNotificationRtmpPublishStatus(ZQNotification* n);
    static void sendNotificationResolutionChange(ZQNotification* n);
    static void sendNotificationUserAppMsgData(ZQNotification* n);
    static void sendNotificationAppMsgDataFailedStatus(ZQNotification* n);
    static void sendNotificationPublishLossResult(ZQNotification* n);
    static void sendNotificationPublishChannelStatus(ZQNotification* n);
    static void sendNotificationInitiateHttpsRequest(ZQNotification* n);
    static void sendNotificationNetworkStateChangedNotify(ZQNotification* n);
    static void sendNotificationUserMuteAudio(ZQNotification* n);
    static void sendNotificationNetworkQuality(ZQNotification* n);
    static void sendNotificationRoomStatsNotify(ZQNotification* n);
    static void sendNotificationTransLinkStatusNotify(ZQNotification* n);
    // Posted only when the status of a registered output url changes.
    static void sendNotificationRTMPStreamsStatusNotify(ZQNotification* n);
    static void sendNotificationServiceLinkStatusNotify(ZQNotification* n);
    static void sendNotificationAudioExtraInfo(ZQNotification* n);
    static void sendNotificationSendAudioExtraInfoFailedStatus(ZQNotification* n);
    static void sendNotificationVideoExtraInfo(ZQNotification* n);
    static void sendNotificationMixVideoExtraInfo(ZQNotification* n);
    static void sendNotificationMixAudioExtraInfo(ZQNotification* n);

    // Posts on the default notification center: at once on the main thread,
    // otherwise queued on the main queue (keeping name and object alive).
    static void postNotification2MainThread(const std::string& name, std::any object);

    // ---- the process-wide bridge object ----

    // The facade switches the bridge on around the engine's life; while off,
    // sharedInstance answers null.
    static void setUsableState(bool usable);
    static std::shared_ptr<VoltaneAPI> sharedInstance();
    // De-initialises and drops the shared instance; a later sharedInstance
    // (still usable) makes a new one with a new engine.
    static void destroy();
    // Bridges not yet destroyed, counting one whose last holder is a task
    // still queued on a worker (an audio file player's last task holds the
    // bridge): the engine goes with the last of them, so a program that
    // ends waits for none to be left.
    static int aliveCount();
    static std::string getVersion();
    static uint32_t getVersionInt();
    static std::string deviceVersion(const std::string& machine);
    // Configures the media engine log; a null path means "zqlivelogs" in the
    // user's caches directory.
    static void enableLog(bool enable, int level, const char* logPath, std::shared_ptr<VoltaneLogDelegate> logDelegate);
    std::shared_ptr<VoltaneLogDelegate> logDelegate() const;
    void setLogDelegate(std::shared_ptr<VoltaneLogDelegate> delegate);

    // The application notifications the bridge follows (posted by the
    // application layer on the default center).
    static constexpr const char* kApplicationWillBecomeActive = "ApplicationWillBecomeActiveNotification";
    static constexpr const char* kApplicationDidFinishLaunching = "NSApplicationDidFinishLaunchingNotification";

    // Where the network-state service of the bridges made from now on reads
    // the machine's interfaces (none: the real list); tests use their own.
    static void setNetworkSource(platform::Reachability::Source source, bool allowLoopback);

    ~VoltaneAPI();

    bool initWithAppId(uint32_t appId, uint32_t sceneId);
    void deInit();
    bool isInited() const { return m_isInited; }
    bool is32BitUid() const { return m_is32BitUid; }
    void set32BitUid(bool on) { m_is32BitUid = on; }
    // The objects the facade hands out, made with the bridge and kept for
    // its life; the publish channel follows the channel the bridge joins.
    const std::shared_ptr<VoltanePublisher>& getPublisher() const { return m_publisher; }
    const std::shared_ptr<VoltanePlayer>& getPlayer() const { return m_player; }
    const std::shared_ptr<VoltanePublishChannel>& getPublishChannel() const { return m_publishChannel; }
    // Running while the engine is initialised.
    const std::shared_ptr<ZQNetStateService>& netStateService() const { return m_netStateService; }

    void joinMedia(uint32_t uid);
    void joinMedia(uint32_t uid, uint32_t sid, uint32_t subSid);
    void joinMedia(uint32_t sid, uint32_t subSid, const std::string& uid);
    void leaveMedia();
    // Whether the media road is in a room: from its join until its leave
    // has been said to the servers.
    bool isMediaJoined() const;
    bool joinChannel(const std::string& channelId, const std::string& uid, int userRole);
    void leaveChannel();
    void updateToken(const std::vector<uint8_t>* token);
    // The application's observers of one user's decoded pictures (null
    // clears it) and of the captured frames, handed to the media engine:
    // -1 without its engine, else the engine's answer.
    int32_t setDecodeFrameCallback(const std::shared_ptr<VoltaneVideoDecodeFrameObserver>& observer,
                                   const std::string& uid);
    int32_t setVideoPreProcessCallback(const std::shared_ptr<VoltaneVideoCaptureFrameObserver>& observer);
    void setAreaType(int area);
    void setSceneId(uint32_t sceneId);
    void setUserRole(int role);
    void enableLowLatency(bool enable);
    void setChannelProfile(int profile);
    void enableAudioDataIndication(unsigned char enable);
    // The spectrum of what is played (non-zero is on), and its number of
    // bands and report interval.
    void enableAudioPlaySpectrum(unsigned char enable);
    void setAudioPlaySpectrumInfo(uint32_t length, uint32_t intervalMs);
    void enableVoicePosition(bool enable);
    // Sample rate and channel count cut to 32 bits; nothing is checked.
    void enableCapturePcmDataCallBack(bool enable, int64_t sampleRate, int64_t channels);
    // The message's bytes as they are; none does nothing.
    void sendUserAppMsgData(const std::vector<uint8_t>* data);
    // The engine's audio saver: whether it started (its file opened) and
    // whether it stopped; the modes are cut to 32 bits.
    bool startAudioSaver(const std::string& path, int64_t saverMode, int64_t fileMode);
    bool stopAudioSaver();
    bool enableRenderPcmDataCallBack(bool enable, int64_t sampleRate, int64_t channels);
    // Source stream urls of the local published stream: 0, or -2 when the
    // url is already present (add) or absent (remove).
    int32_t updateSrcStreamUrlSet(bool add, const std::string& url);
    // Task ids: 1 to 20 ASCII letters or digits.
    static bool isValidTranscoingTaskId(const std::string& taskId);
    // Output urls of a transcoding task: 0; -2 for an invalid task id, a url
    // already in the task (add) or not in it (remove); -1 when removing from
    // a task that does not exist.
    int32_t updateTranscodingStreamUrlMap(const std::string& taskId, bool add, const std::string& url);
    // The remote configuration's transcoding document for a mode.
    static std::string getTranscodingConfigJsonFromNimbo(int64_t mode);
    // Sets a task (remove false; its users replace the old ones, its urls
    // stay) or takes all users out of it (remove true, `task` may be null):
    // 0, -2 for an invalid task id, -3 when removing from a task that does
    // not exist. The engine gets the whole task map after each change.
    int32_t updateTranscodingMap(const std::string& taskId, bool remove, const VoltaneTranscodingTask* task);
    // The mixed users whose streams are looked for: a user set in a task
    // gets an empty set of stream names (an existing one keeps its set), a
    // user removed from it loses its set.
    void updateTranscodingQuerySubScribe(bool remove, const std::vector<YTranscodingUser>& users);
    // The streams of a channel's stream list that belong to mixed users of
    // that channel and were not handed over yet go to the engine's query
    // subscription.
    void handleTrancodingQuerySubscribeStream(const VoltaneNotificationStreamNotify& notify);
    // The stream names handed over for a mixed user ("uid@room"); null when
    // the user is not mixed.
    const std::set<std::string>* querySubscribedStreams(const std::string& key) const;
    // A channel's broadcast: subscribing also asks for its streams. Always 0.
    int32_t addSubscribeByChannelId(const std::string& channelId, const std::string& uid);
    int32_t removeSubscribeByChannelId(const std::string& channelId, const std::string& uid);

    // The application's external audio processor (null removes it); always 0.
    int32_t setExternalAudioProcessor(std::shared_ptr<VoltaneExternalAudioProcessor> processor);
    CExternalAudioProcessor* coreAudioProcessor() const { return m_coreAudioProcessor.get(); }
    // The formats in which the audio frame observer sees the capture and the
    // played signal; always 0.
    int32_t setRecordingAudioFrameParametersWithSampleRate(int sampleRate, int channel, int mode, int samplesPerCall);
    int32_t setPlaybackAudioFrameParametersWithSampleRate(int sampleRate, int channel, int mode, int samplesPerCall);
    void onApplicationWillEnterForeground();
    void onApplicationDidEnterBackground();

private:
    VoltaneAPI();
    struct Observers;
    // Which bridge this is since the process started: only the newest one
    // releases the media engine when it goes, so a reference to an older
    // bridge dropped late never takes the engine from its successor.
    uint64_t m_generation = 0;
    bool m_isInited = false;
    bool m_is32BitUid = false;
    std::unique_ptr<Observers> m_observers;
    std::shared_ptr<VoltanePublisher> m_publisher;
    std::shared_ptr<VoltanePlayer> m_player;
    std::shared_ptr<ZQNetStateService> m_netStateService;
    std::shared_ptr<VoltanePublishChannel> m_publishChannel;
    std::set<std::string> mSrcStreamUrlSet;
    std::map<std::string, YTranscodingParams> mTranscodingParamsMap;
    std::map<std::string, std::set<std::string>> mTranscodingStreamNotify;
    std::unique_ptr<CExternalAudioProcessor> m_coreAudioProcessor;
    mutable std::mutex m_logDelegateLock;
    std::weak_ptr<VoltaneLogDelegate> m_logDelegate;
};
