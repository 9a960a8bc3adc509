#pragma once

#include <cstdint>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>

#include "media/transport/bridge/TransRequestEvents.h"
#include "media/transport/config/ConfigHelper.h"
#include "media/transport/extend/handle/PlayModule.h"
#include "media/transport/downlink/AudioPullRecvHandle.h"
#include "media/transport/downlink/DownlinkResendLimit.h"
#include "media/transport/subscribe/IPlayModuleParent.h"
#include "media/transport/extend/handle/VideoDownlinkStats.h"
#include "media/transport/downlink/video/VideoRecvModule.h"
#include "media/transport/downlink/video/VideoStatusNotifier.h"
#include "media/transport/downlink/video/VideoStreamHandler.h"
#include "media/transport/playout/MetaDataHandler.h"
#include "media/transport/videoplay/IVideoPlayHandlerParent.h"
#include "media/transport/videoplay/VideoPlayHandler.h"

// The video half of the downlink: a stream manager (the stream's play
// handler with its jitter buffer and decode thread) and a packet handler
// per live video stream the server lists; routes received stream data to
// the receive module and completed frames to the stream's manager; drives
// both from the engine's ticks; owns the receive path's pools, the
// publishers' metadata, the stream status notices and the downlink resend
// budget, which it recomputes every 20 s and whenever the streams or the
// configuration change.
//
// Threads: the stream set changes only on the transport thread, under the
// manager lock's write side; other threads (the 10-ms media task, decode
// threads, the syncer) look managers up under its read side.
class VideoPlayModule : public IVideoDownlink,
                        public IVideoRecvModuleParent,
                        public IVideoPlayHandlerParent,
                        public IVideoStreamKeySource,
                        public IVideoPlayModuleParent {
public:
    // Makes the engine's downlink the downlink root, with this class as its
    // video half: the one call a program needs.
    static void install();

    explicit VideoPlayModule(IPlayModuleParent* parent);
    ~VideoPlayModule() override;

    // IVideoDownlink.
    void onTimeout(uint32_t count, uint32_t now) override;
    void onTaskRun(uint32_t now) override;
    void onRecvPacket3(protocol::media::PStreamData3* record, ILinkBase* link) override;
    void onLiveNotifyAVPDlBweStatusRes(protocol::media::PLiveNotifyAVPDlBweStatusRes& m) override {
        m_recv->onLiveNotifyAVPDlBweStatusRes(m);
    }
    void onLiveVideoFastAccess(protocol::media::PLiveVideoFastAccess* m, ILinkBase* link) override;
    void onLiveVideoSimpStreamDataDown(protocol::media::PLiveVideoSimpStreamDataDown* m, ILinkBase* link) override;
    void onLiveVideoSimpFastAccess(protocol::media::PLiveVideoSimpFastAccess* m, ILinkBase* link) override;
    void onLiveResendStreamDataFailAck(protocol::media::PLiveResendStreamDataFailAck& ack) override;
    void onLiveSimpResendStreamDataFailAck(protocol::media::PLiveSimpResendStreamDataFailAck& ack) override;
    void onLiveVideoBroadcast2(protocol::media::PLiveVideoBroadcast2& msg) override;
    // The first non-zero viewer-loss verdict among the app-subscribed
    // streams (each asked is reset); false when none is app-subscribed.
    bool checkSubscribedStreamsLossResult(uint32_t& result) override;
    // Link reports: this viewer's two directions (to the statistics and
    // every stream), a publisher's uplink (to that stream).
    void onUplinkLossInfo(uint32_t sent, uint32_t received, uint32_t c) override;
    void onDownlinkLossInfo(uint32_t sent, uint32_t received, uint32_t c) override;
    void onRecvSpeakerUplinkStatics(uint64_t streamId, uint32_t sent, uint32_t received, uint32_t rtt) override;
    void deleteStreamIdsInLive(const std::set<uint64_t>& ids) override;
    void onStreamIdToStatusInLive(const std::map<uint64_t, std::map<uint16_t, uint32_t>>& status,
                                  const std::set<uint64_t>& removed, const std::set<uint64_t>& added) override;
    void setStreamFastAccessInfoInLive(const std::set<uint64_t>& streams,
                                       std::map<uint64_t, std::map<uint16_t, uint32_t>>& status) override;
    void subscribeStreamByApp(uint64_t streamId, bool subscribe, bool autoSubscribe) override;
    void updateStreamKey(uint64_t streamId, const std::string& key) override;
    bool getStreamSyncInfo(uint64_t streamId, uint32_t& minBuffer, bool& partnerFastPlayHQ) override;
    bool getBufferPlayTimeByUid(uint32_t uid, uint32_t now, uint32_t& ms) override;
    uint32_t getVideoPacketNum() override;
    void updatePartnerJitterBufferInfo(uint32_t uid, uint64_t streamId, uint32_t value) override;
    void setAVSync(uint32_t uid, uint64_t streamId, bool on) override;
    void onDeleteAudioReceiver(uint64_t streamId) override;
    void accelerateUpdataExtJitter(uint32_t jitter, uint32_t appId, uint64_t streamId) override;
    bool hasSubscribed() override;

    void onJoinMedia() override;
    void onLeaveMedia() override;
    void onMediaDelete() override;
    void onVideoConfigChange(const ConfigChangeMap& changes) override;
    bool checkInvalidDownlinkRtt(uint32_t rtt, uint32_t now) override;
    void setViewerRtt(uint32_t rtt) override;
    void onLiveVideoSyncSpeakerTime(protocol::media::PLiveVideoSyncSpeakerTime& m) override;
    void onLiveP2pVideoPing(protocol::media::PLiveP2PVideoPing& ping) override;
    void notifrIvoduRenderEvent(std::vector<VideoRenderNotify>& notes) override;
    void getSyncRenderInfos(std::map<uint64_t, SyncRenderInfo>& out) override;
    // The render reference: the newest note of a known stream chooses it;
    // only the base-line speaker's stream takes the notes' stamps.
    void getRenderStamp(std::vector<VideoRenderNotify>& notes);

    // Start and stop; fetch restarts the proxy links first.
    void startVideoPlayModule(bool fetch, bool join, uint32_t startReason) override;
    void stopVideoPlayModule() override;
    std::shared_ptr<VideoPacketHandler> getPacketHandler(uint64_t streamId);
    // Status texts of one stream's resends and sequence checks.
    void dumpVideoResendTraceInfo(uint64_t streamId, StrStream& out);
    void dumpPacketSeqInfo(uint64_t streamId, StrStream& out);
    // The stream managers' status lines ask for the same texts as strings.
    std::string dumpVideoResendTraceInfo(uint64_t streamId) override;
    std::string dumpPacketSeqInfo(uint64_t streamId) override;
    void setFirstStreamsReady(bool ready) override;
    bool isFirstStreamsReady() const { return m_firstStreamsReady; }

    // Stream managers.
    comptr<VideoPlayHandler> getStreamManager(uint64_t streamId);
    comptr<VideoPlayHandler> createStreamManager(uint64_t streamId, uint32_t publisherId);
    void deleteStreamManager(uint64_t streamId);
    bool innerSubscribeStream(uint64_t streamId, bool subscribe);
    void checkStopStreamManagers();
    // After the proxy link logged in again: with subscribe type 1 every
    // subscribed stream subscribes once more (its normal sequence range
    // starts again); the link's relogin and proxy-switch flags are cleared.
    // Nothing at all while the link has not logged in again.
    void resubscribeOldStreams();
    void subscribeCurrentStreamIdsFromServer();
    void clearStreamManagers();
    bool isStreamIdSubscribed(uint64_t streamId) override;
    uint32_t getVideoStreamSize() override;
    size_t stopStreamManagerCount();
    bool hasSubscribeStreams() override;
    bool hasSubscribeByApp() override { return m_appSubscribed; }
    bool isStillInFastAccessStatus() override;
    // What the video statistics read of the played streams and their publishers.
    void getVideoStreams(std::vector<VideoStreamStatInfo>& out) override;
    bool getOneVideoStream(VideoStreamStatInfo& out) override;
    bool getVideoStream(uint64_t streamId, VideoStreamStatInfo& out) override;
    uint32_t assambleStreamErrorType(uint64_t streamId, std::map<uint32_t, uint32_t>& first,
                                     std::map<uint32_t, uint32_t>& second) override;
    uint32_t getPublisherResolution(uint32_t uid) override { return m_meta.getPublisherResolution(uid); }
    uint32_t getPublisherClientType(uint32_t uid) override { return m_meta.getPublisherClientType(uid); }
    uint32_t regetOneSecondMaxResendTimes() override { return m_resendLimit.regetOneSecondMaxResendTimes(); }

    // Switches fanned out to every stream manager.
    void onAppBackground(bool background) override;
    void onSwitchAppLowLate(bool on) override;
    void onFastPlayModeChannge() override;
    void switchDecoderType() override;
    void onCheckThreadJoinChanged(bool check) override;
    void prepareReopen() override;
    // The speaker's round trip to the jitter buffers of his streams, the
    // packet-loss state and fast-play high quality to every stream's.
    void setSpeakerRtt(uint32_t uid, uint32_t rtt) override;
    void setPacketLossStatus(bool lost, uint32_t value) override;
    void enableMediaFastHighQualityMode(bool on) override;
    // Lets the held-back play-start notices go. The transport thread's run
    // calls it once the A/B test no longer holds a stream's notice.
    void onCallBackPlayStart() override;
    void resetVideoFastAccessHandler() override { m_recv->resetFastAccess(); }
    void handlePublisherMetaDataInLive(uint64_t streamId, uint32_t sourceType,
                                       const std::map<uint16_t, uint32_t>& meta) override {
        m_meta.handlePublisherMetaDataInLive(streamId, sourceType, meta);
    }

    // Per-stream views for other modules; a view exists only while the
    // stream has both a manager and a packet handler. The caller holds the
    // reference it is given.
    comptr<VideoStreamHandler> getStreamHandler(uint64_t streamId);
    comptr<VideoStreamHandler> getOneStreamHandler();
    comptr<VideoStreamHandler> getStreamHandlerByUid(uint32_t uid);
    void getStreamHandlers(std::map<uint64_t, comptr<VideoStreamHandler>>& out);
    // The same views for the syncer.
    void getSyncVideoStreams(const SyncVideoTake& take) override;
    SyncVideoRef getSyncVideoStream(uint64_t streamId) override;

    // The downlink resend budget from the expected packet rate, the recent
    // loss and the configured and proxy limits.
    void resetResendLimit();
    MetaDataHandler& getMetaDataHandler() { return m_meta; }
    VideoStatusNotifier& statusNotifier() { return m_notifier; }
    DownlinkResendLimit& getDownlinkResendLimit() { return m_resendLimit; }
    VideoRecvModule& recvModule() { return *m_recv; }

    // IVideoRecvModuleParent.
    const VideoProxyConfig& videoConfig() override;
    uint32_t tick() override;
    uint32_t ownUid() override;
    uint32_t appId() override;
    void getStreamOrGroupKey(uint64_t streamId, std::string& out) override;
    uint32_t getStreamIndex(uint64_t streamId) override;
    uint32_t getLastDecodedFrameId(uint64_t streamId) override;
    uint32_t getLastDecodedFrameMaxPacketSeq(uint64_t streamId) override;
    uint32_t getSaveAliveTime(uint64_t streamId) override;
    uint32_t getBitRate(uint64_t streamId) override;
    uint32_t getDecodeRequireFrameId(uint64_t streamId, uint32_t lookahead, uint32_t now) override;
    uint32_t getFrameLastPacketSeq(uint64_t streamId, uint32_t frameId) override;
    uint32_t getEstimateCaptureStamp(uint64_t streamId, uint32_t frameId) override;
    uint32_t getDecodeDelta(uint64_t streamId) override;
    uint32_t getResendTimes(uint32_t n) override;
    void updateResendJitter(uint64_t streamId, uint32_t jitter) override;
    void updateSpeakerLossInfo(uint64_t streamId, uint32_t sent, uint32_t recv) override;
    void updateSpeakerRtt(uint64_t streamId, uint32_t rtt) override;
    void setMinAliveTime(uint32_t ms) override;
    bool parseStreamIndexMappingInfo(uint32_t index, uint32_t& appId, uint32_t& uid, uint64_t& streamId) override;
    uint32_t getPublisherResendJitter(uint32_t uid) override { return m_meta.getPublisherResendJitter(uid); }
    uint32_t getFrameFirstPacketSeq(uint64_t streamId, uint32_t frameId) override;
    bool hasAssembleFrames(uint64_t streamId, uint32_t from, uint32_t to) override;
    bool isUdpCloseRecently(uint32_t now) override;
    bool hasDownlinkStatics(uint64_t streamId) override { return m_stats->hasDLStatics(streamId); }
    uint32_t getLossReason(uint64_t streamId) override { return m_stats->getLossReason(streamId); }
    void setLossReason(uint64_t streamId, uint32_t r) override { m_stats->setLossReason(streamId, r); }
    void setLossReasonForServer(uint64_t streamId, uint32_t r) override {
        m_stats->setLossReasonForServer(streamId, r);
    }
    void getViewerLinkInfo(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e) override {
        m_stats->getViewerLinkInfo(a, b, c, d, e);
    }
    // Playout's frame losses go to the stream's receiver for analysis.
    void onFrameLoss(uint64_t streamId, uint32_t firstLost, uint32_t received, uint32_t now) override;
    uint32_t getLastCheckSeq(uint64_t streamId) override;
    uint32_t getSmoothRtt() override;
    bool isLoginAndSubscribeMode() override;
    bool isFlvMode() override;
    bool hasStreamManager(uint64_t streamId) override { return static_cast<bool>(getStreamManager(streamId)); }
    bool isStreamSubscribed(uint64_t streamId) override;
    StreamIntake streamIntake(uint64_t streamId) override;
    void onSubscribeStreamRes(uint64_t streamId, uint32_t beginSeq, uint32_t endSeq) override;
    void resetFastAccessInterval(uint64_t streamId, uint32_t interval) override;
    void onFastAccessFinish(uint64_t streamId) override;
    // SEI user data and mixing layouts of a shown frame go on to the
    // application through the bridge.
    void notifyVideoExtraInfo(std::vector<VideoExtraInfo>& infos) override;
    void notifyMixVideoExtraInfo(uint32_t uid, std::vector<MixVideoExtraInfo>& layouts) override;
    // The transport thread's run: managers hand playout's loss notices on.
    void onTransRun(uint32_t now) override;
    void onTransStop() override;
    void stopDecodeThreads() override;
    // Every packet taken in, for the syncer's loss count of low latency.
    void onRecvVideoPacket(uint64_t streamId, uint32_t now, uint32_t seq, bool resent) override {
        if (m_parent != nullptr) m_parent->onRecvVideoPacket(streamId, now, seq, resent);
    }
    // Through the root's filter into the shared estimate, which then tells
    // every stream (checkInvalidDownlinkRtt).
    void onDownlinkRttSample(uint32_t rtt, uint32_t now, bool tcp) override;
    void statRecvVideoPacket(uint64_t streamId, uint32_t seq, uint32_t bytes) override {
        m_stats->onRecvVideoPacket(streamId, seq, bytes);
    }
    void statRecvNormalVideoPacket(uint64_t streamId, uint32_t seq) override {
        m_stats->recordRecvVideoPacket(streamId, seq);
    }
    void updateStreamSource(uint64_t streamId, uint8_t source) override {
        if (comptr<VideoPlayHandler> m = getStreamManager(streamId)) m->updateStreamSource(source);
    }
    void statRecvPacketDelay(uint64_t streamId, uint32_t seq, uint32_t delay) override {
        m_stats->onRecvPacketDelay(streamId, seq, delay);
    }
    IVideoDownlinkStats& downlinkStats() override { return *m_stats; }
    // What the play handlers tell the stream's statistics.
    void resetStatistics(uint64_t id) override { m_stats->resetStreamStatics(id); }
    // A stream's statistics record is made and dropped by its manager.
    void addStatisticsStream(uint64_t id) override { m_stats->addStream(id); }
    void removeStatisticsStream(uint64_t id) override { m_stats->removeStream(id); }
    void setStatisticsFrameRate(uint64_t id, uint32_t rate) override { m_stats->setFrameRate(id, rate); }
    void setSubscribeStamp(uint64_t id, uint32_t now) override { m_stats->setSubscribeStamp(id, now); }
    void setWatchStamp(uint64_t id, uint32_t now) override { m_stats->setWatchStamp(id, now); }
    void setRecvStreamIdTime(uint64_t id, uint32_t now) override { m_stats->setRecvStreamIdTime(id, now); }
    void setRecvPacketStatus(uint64_t id, bool received) override { m_stats->setRecvPacketStatus(id, received); }
    void recordRecvVideoPacket(uint64_t id, uint32_t seq) override { m_stats->recordRecvVideoPacket(id, seq); }
    void onNotifyAutoLowlateChanged(uint64_t id) override { m_stats->onNotifyAutoLowlateChanged(id); }
    uint32_t getLossCount(uint64_t id) override { return m_stats->getLossCount(id); }
    uint32_t getTotalLossCount() override { return m_stats->getTotalLossCount(); }
    uint32_t getSenceQuality() override { return m_stats->getSenceQuality(); }
    void processVideoFrame(AVframe& frame, uint32_t packetCount, uint8_t streamSource) override;
    uint32_t sendMsg2Avp(uint32_t uri, const mediaSox::Marshallable& msg) override;
    uint32_t sendMsg2AvpOn(uint32_t uri, const mediaSox::Marshallable& msg, bool udp) override;
    bool isAvpLinkReady(bool udp) override;
    // While the proxy's UDP channel has gone silent, requests for lost
    // packets would only pile up: nothing is queued until it speaks again.
    bool isUdpRecvTimeout() override;
    // While this client publishes video on an uplink that cannot carry it,
    // lost packets are not asked for twice.
    bool isUplinkBandwidthShort() override;
    bool canSendDownlinkResend(uint32_t) override;
    void addResendCount() override { m_resendLimit.addResendCount(); }
    // The acknowledgement's bytes go on to the engine's uplink estimate.
    void onSendVideoStreamDownAck(uint32_t bytes, uint32_t now) override {
        if (m_parent != nullptr) m_parent->onSendVideoStreamDownAck(bytes, now);
    }
    uint32_t getDownlinkRTO() override;
    uint32_t getDevRttVar() override;
    uint32_t getMaxAliveTime() override;

    // IVideoPlayHandlerParent: what the stream managers ask.
    IVideoDecoder* createVideoDecoder(uint64_t streamId) override;
    void releaseVideoDecoder(IVideoDecoder* decoder) override;
    uint32_t getAppId() override { return appId(); }
    uint32_t getPublisherFrameRate(uint32_t uid, uint64_t streamId) override {
        return m_meta.getPublisherFrameRate(uid, streamId);
    }
    uint32_t getPublisherMicPos(uint32_t uid) override { return m_meta.getPublisherMicPos(uid); }
    uint32_t getPublisherCurBitRate(uint32_t uid) override { return m_meta.getPublisherCurBitRate(uid); }
    bool isCheckThreadJoin() override;
    // The audio module's counted wrapper, given back when the last holder drops it.
    SyncAudioRef getSyncAudioRecvHandler(uint64_t streamId) override;
    void resetPacketHandler(uint64_t streamId) override;
    void setIsSaveCallBack(bool save) override;
    void subscribeStreamByStreamKey(const std::string& key) override;
    // The stream's first picture plays: the application is told (status 2).
    void notifyStreamPlayStart(uint32_t appId, const std::string& name, uint64_t streamId) override;
    // The play delay of a shown frame (at most twice a second), the decoder
    // the stream opened with, and the end of a stream's subscription.
    void notifyPlayDelay(uint64_t streamId, uint32_t delay) override;
    void notifyDecoderType(uint64_t groupId, uint64_t streamId, uint32_t decodeType, uint32_t codecType) override;
    void notifyStreamUnSubscribe(uint64_t groupId, uint64_t streamId) override;
    void notifyDecodeSlow(uint64_t streamId, uint32_t bitRate, uint32_t frameRate, uint32_t decodeRate,
                          uint32_t reportA, uint32_t reportB) override;
    uint32_t getABTestConfig(uint32_t key, uint32_t def) override;

    // IVideoStreamKeySource and the metadata handler's question.
    bool getVideoStreamKeyByStreamId(uint64_t streamId, std::string& key) override;
    bool getChangedVideoStreamKeyByStreamId(uint64_t streamId, std::string& key) override;
    bool getFrameRateByStreamId(uint64_t streamId, uint32_t& rate) override;

    // Where the stream managers' decoders come from (none without a
    // factory); the media engine and tests give theirs.
    using DecoderFactory = std::function<IVideoDecoder*(uint64_t streamId)>;
    using DecoderRelease = std::function<void(IVideoDecoder*)>;
    void setDecoderFactory(DecoderFactory make, DecoderRelease release);
    // The statistics the module reports to and reads the downlink loss
    // from; none by default.
    void setStats(IVideoDownlinkStats* stats) { m_stats = stats != nullptr ? stats : &m_noStats; }

    // Frames of streams without a manager go to the sink when one is set
    // (the sink owns the frame's buffer), else they are freed.
    using FrameSink = std::function<void(AVframe& frame, uint32_t packetCount)>;
    void setFrameSink(FrameSink sink);
    uint64_t framesAssembled() const { return m_frames.load(); }

private:
    void createPools();
    void releasePools();
    void addNewStreamsInLive(const std::set<uint64_t>& added,
                             const std::map<uint64_t, std::map<uint16_t, uint32_t>>& metadata);
    void addStopStreamManager(uint64_t streamId, comptr<VideoPlayHandler> manager);
    bool isDecodeThreadJoined(VideoPlayHandler& manager);
    void stopAllSubscribe();
    void notifyAllStreamClosed();
    void tellConnector(uint64_t streamId, bool subscribe);
    comptr<VideoStreamHandler> makeView(const comptr<VideoPlayHandler>& manager,
                                        std::shared_ptr<VideoPacketHandler> packets);
    void printDownlinkResendParameters(uint32_t count);
    // The live managers, each with a reference, taken under the read lock.
    std::vector<comptr<VideoPlayHandler>> managersSnapshot();
    // The same into a list the caller keeps.
    void managersSnapshot(std::vector<comptr<VideoPlayHandler>>& out);

    IPlayModuleParent* m_parent;
    DownlinkResendLimit m_resendLimit;
    MetaDataHandler m_meta{this};
    DLStreamConfiger m_configer;
    VideoStatusNotifier m_notifier{this};
    std::unique_ptr<VideoRecvModule> m_recv;

    std::shared_mutex m_managerLock;  // the two maps below
    std::map<uint64_t, comptr<VideoPlayHandler>> m_managers;
    // The size of m_managers, stored under the write lock with every change
    // of the map. Decode and playout threads ask for it with a jitter
    // buffer's lock held, while the media task holds the map's lock and
    // waits for that jitter lock: answering from here keeps the map's lock
    // out from under the jitter buffers', so the two are only ever taken
    // map first.
    std::atomic<uint32_t> m_managerCount{0};
    std::map<uint64_t, comptr<VideoPlayHandler>> m_stopManagers;
    bool m_appSubscribed = false;
    std::atomic<bool> m_firstStreamsReady{false};

    std::mutex m_lock;  // the stream keys, the sink and the decoder factory
    std::map<uint64_t, std::string> m_keys;
    FrameSink m_sink;
    DecoderFactory m_makeDecoder;
    DecoderRelease m_releaseDecoder;
    IVideoDownlinkStats m_noStats;
    IVideoDownlinkStats* m_stats = &m_noStats;
    std::atomic<uint64_t> m_frames{0};
};
