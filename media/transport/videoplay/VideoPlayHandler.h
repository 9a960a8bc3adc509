#pragma once

#include <atomic>
#include <deque>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/transport/common/tools/AverageCalculator.h"
#include "media/transport/jitter/NumberingRestartCheck.h"
#include "media/transport/playout/FrameBoundaryWrapper.h"
#include "media/transport/playout/StreamErrorChecker.h"
#include "media/transport/playout/VideoDecodeThread.h"
#include "media/transport/playout/VideoStreamHolder.h"
#include "media/transport/playout/ViewerLossNotifier.h"
#include "media/transport/sync/AVSyncChecker.h"
#include "media/transport/videoplay/IVideoPlayHandlerParent.h"
#include "media/transport/videoplay/SenceQuality.h"
#include "media/transport/videoplay/VideoPlayTracer.h"

// Plays one subscribed remote video stream: owns its decoder, stream holder
// (with the jitter buffer), decode thread, AV-sync checker, frame boundaries,
// error checker and viewer loss notifier; keeps the subscribe state and
// raises the jitter buffers of the video and its audio when losses hurt.
class VideoPlayHandler : public IAVSyncStream,
                         public IViewerLossSource,
                         public IDecodePushObserver,
                         public IFrameDiscardObserver,
                         public IFrameLossObserver {
public:
    static constexpr uint32_t kForceIncreaseInterval = 6000;
    static constexpr uint32_t kMaxForceIncrease = 4000;
    static constexpr uint32_t kMaxResendJitter = 20000;

    VideoPlayHandler(IVideoPlayHandlerParent* parent, uint64_t streamId, uint32_t publisherId);
    virtual ~VideoPlayHandler();
    VideoPlayHandler(const VideoPlayHandler&) = delete;
    VideoPlayHandler& operator=(const VideoPlayHandler&) = delete;

    // Reference count: starts at 0, the last release deletes the handler.
    void addRef() { m_refCount.fetch_add(1); }
    void release() {
        if (m_refCount.fetch_sub(1) == 1) delete this;
    }

    // Frame entry. `packetCount` is the number of packets the frame was
    // assembled from (its boundary spans that many sequence numbers).
    void onRecvVideoFrame(AVframe& frame, uint32_t now, uint8_t fromWhere, uint32_t packetCount);
    // How often the publisher's numbering was seen to start anew.
    uint32_t numberingRestarts() const { return m_numberingRestarts.load(); }
    void onRecvFlvFrame(AVframe& frame, uint32_t now, uint32_t packetCount);

    // Subscription.
    bool changeSubscribeStatus(bool subscribe);
    void setSubscribeStatus(bool subscribe);
    void onSubscribeStream3(uint32_t a, uint32_t b);
    void setSubscribeResponseStatus(bool received);
    void setAppSubcribeStatus(bool flag);
    bool isAppSubcribe() const { return m_appSubscribe; }
    uint32_t getAppSubscribeStamp() const override { return m_appSubscribeStamp; }
    bool setAutoSubscrbieStatus(bool flag);
    void doSubscribeOperation(bool subscribe);
    void doFlvSubscribeOperation(bool subscribe);
    void doCdnSubscribeOperation(bool subscribe) { doFlvSubscribeOperation(subscribe); }
    void doZQServerSubscribeOperation(bool subscribe);
    void doZQP2pSubscribeOperation(bool subscribe);
    void switchToP2PMode();
    void switchToProxyMode();
    // Tells the proxy this stream is still watched while a peer serves it.
    void sendSubscribeNotifyStreamStatusInLive();

    void resetVideoPlayInfo();
    void resetStreamManager();
    void stopThreads();
    void startThreads();

    // Ticks.
    void onTimeout(uint32_t tick, uint32_t now);
    void onTaskRun(uint32_t now);
    void onTransRun(uint32_t now);
    void onTransStop();
    // Every 26 s: subscribe state and the packet handler's status texts.
    void printSubscribeStatus();
    // Capture-to-play delays the tracer collected go to the statistics.
    void calculatePlayDelay();

    void forceIncreaseJitterBufferByLoss(uint32_t now);
    bool isEnableCallBackPlayStart(uint32_t now);
    // The root releases held callbacks: a play start that was held back
    // goes out now; a stream whose notice was not held back gets nothing.
    void onCallBackPlayStart();
    bool isPlayStartDeferred() const { return m_playStartDeferred.load(); }
    // A play start is held back and the A/B test no longer holds it: the
    // root may release it.
    bool isPlayStartReleaseDue(uint32_t now);

    // The publisher's audio synchronised with this stream. The transport
    // thread asks the root for it when the stream is made, subscribed or
    // unsubscribed and once a second, and keeps the counted reference; the
    // decode, render and task threads each hold a copy while they use it.
    // It is given back when the stream's play stops (the stream or the room
    // goes).
    void refreshSyncAudio();
    void dropSyncAudio();
    SyncAudioRef syncAudio() const;

    void onRecvFastAccessStampInfo(uint32_t first, uint32_t last);
    void updateFastPlayHQMode(bool on);
    void setWaitParnerJitter(bool on);
    // The application switched decoders or low-latency playout.
    void onNotifyDecoderChanged(bool hardware);
    void onNotifyAutoLowlateEvent(bool toLowlate);
    // Tells the application the decoder kind and codec once the decoder is open.
    void notifyAppCodecType();
    void onCheckThreadJoinChanged(bool check) { m_decodeThread->setCheckThreadJoinStatus(check); }
    // A different decoder kind is wanted: applied by the decode thread at the next key frame.
    void switchDecoderType();
    void setFrameRate(uint32_t rate);

    void updateStreamKey(const std::string& key) { m_streamKey = key; }
    void getStreamKey(std::string& out) const { out = m_streamKey; }
    void getGroupKey(std::string& out) const { out = m_groupKey; }
    void getStreamOrGroupKey(std::string& out) const { out = m_streamKey.empty() ? m_groupKey : m_streamKey; }
    bool checkStreamKey(const std::string& key) const { return key == m_streamKey; }
    void updateStreamSource(uint32_t source) { m_streamSource = source; }
    uint32_t getStreamSource() const { return m_streamSource; }

    // Render notices from the downlink root.
    void onVideoRenderEvent(uint32_t renderStamp);
    bool isViewPlayStartNotified() const { return m_viewPlayStartNotified; }
    void setLatestPts(uint32_t pts);
    uint32_t getLatestPts();
    void setLatestRenderStamp(uint32_t stamp);
    uint32_t getLatestRenderStamp();
    void addDeltaPtsAndRender(uint32_t delta, uint32_t now);
    uint32_t getDeltaPtsAndRender(uint32_t now);

    // Decode progress for the receive side's resend decisions.
    uint32_t getLastDecodedFrameId() { return m_streamHolder->getLastDecodedFrameId(); }
    uint32_t getLastDecodedFrameMaxPacketSeq() { return m_streamHolder->getLastDecodedFrameMaxPacketSeq(); }
    uint32_t getDecodeRequireFrameId(uint32_t lookahead, uint32_t now) {
        return m_streamHolder->getDecodeRequireFrameId(lookahead, now);
    }
    uint32_t getEstimateCaptureStamp(uint32_t frameId) {
        return m_streamHolder->getVideoFrameRateCalculator().getEstimateCaptureStamp(frameId);
    }
    uint32_t getFrameLastPacketSeq(uint32_t frameId) { return m_frameBoundary->getFrameLastPacketSeq(frameId); }
    uint32_t getDownlinkResendJitter() const;

    // Accessors.
    IVideoPlayHandlerParent* videoPlayModule() { return m_parent; }
    FrameBoundaryWrapper& getFrameBoundary() { return *m_frameBoundary; }
    StreamErrorChecker& getStreamErrorChecker() { return *m_streamErrorChecker; }
    ViewerLossNotifier& getViewerLossNotifier() { return *m_viewerLossNotifier; }
    VideoDecodeThread& getDecodeThread() { return *m_decodeThread; }
    VideoDecodeThread& getVideoDecodeThread() { return *m_decodeThread; }
    AVSyncChecker& getAVSyncChecker() { return *m_avSyncChecker; }
    VideoPlayTracer& getPlayTracer() { return *m_playTracer; }
    VideoSenceQuality& getVideoSenceQuality() { return *m_videoSenceQuality; }
    RenderSenceQuality& getRenderSenceQuality() { return *m_renderSenceQuality; }
    IVideoDecoder* getDecoder() { return m_decoder; }
    uint64_t getStreamId() const override { return m_streamId; }
    uint32_t getSpeakerUid() const { return m_speakerUid; }
    // A shown frame's SEI records go to the application.
    void onNotifySeiData(const AVframe& frame) override;
    uint32_t getPublisherId() const { return m_publisherId; }
    uint32_t getFromWhere() const { return m_fromWhere; }
    uint32_t getFrameRate() const { return m_frameRate; }
    uint32_t getBitRate() const { return m_bitRate; }
    uint32_t getMinBuffer() const { return m_minBuffer; }
    bool hasSubscribe() const { return m_hasSubscribe; }
    bool isSubscribeRes() const { return m_subscribeRes; }
    bool isAutoSubscribe() const { return m_autoSubscribe; }
    bool isThreadsRunning() const { return m_threadsRunning; }
    bool isSvc() const { return m_isSvc; }
    uint32_t getLastForceIncrease() const { return m_lastForceIncrease.load(); }
    std::string toString() const { return {}; }

    // IAVSyncStream.
    VideoStreamHolder* getVideoStreamHolder() override { return m_streamHolder.get(); }
    // The stream's statistics receiver, for the play tracer.
    IVideoStreamHolderStatics& holderStatics() { return m_holderStatics; }
    bool hasVideoDecoder() override { return m_decoder != nullptr; }
    // The checker is given a view that lives as long as this handler and
    // takes the kept reference afresh for every call.
    IAudioStreamHandler* getSyncAudioRecvHandler() override { return syncAudio() ? &m_syncAudioView : nullptr; }
    uint32_t getVideoRenderDelta(uint32_t now) override { return m_playTracer->getVideoRenderDelta(now); }
    uint32_t getLastBadQualityStamp() override { return m_playTracer->getLastBadQualityStamp(); }
    void setSyncIgnoreBadQualityStamp(uint32_t stamp) override {
        m_videoSenceQuality->setSyncIgnoreBadQualityStamp(stamp);
        m_renderSenceQuality->setSyncIgnoreBadQualityStamp(stamp);
    }
    uint32_t getAudioHardwareDelay() override { return 0; }

    // IDecodePushObserver: the scene qualities learn when each frame went to the decoder.
    void onPushFrameToDecode(uint32_t frameId, uint32_t now, uint32_t pts) override {
        m_videoSenceQuality->pushFrameToDecode(frameId, now, pts);
        m_renderSenceQuality->pushFrameToDecode(frameId, now, pts);
    }
    // Decode thread: the receive side learns on the next transport tick that
    // fast access ended.
    void onFirstNormalIFrameDecode(uint32_t) override { m_fastAccessFinished.store(true); }
    uint32_t getPublisherMicPos() override { return m_parent->getPublisherMicPos(m_speakerUid); }
    uint32_t getPublisherFrameRate() override { return m_parent->getPublisherFrameRate(m_speakerUid, m_streamId); }
    // The decode thread's render notices: the tracer follows every frame
    // shown or dropped.
    void onFrameMoveToPlay(AVframe& frame, uint32_t firstNormalIFramePts, uint32_t now) override {
        m_playTracer->onFrameMoveToPlay(frame, firstNormalIFramePts, now);
    }
    void onVideoFrameDraw(const AVframe& frame, uint32_t renderStamp) override {
        m_playTracer->onVideoFrameDraw(FrameTraceAttribute::fromFrame(frame, renderStamp));
    }
    void onFrameAbortDecode(AVframe& frame, uint32_t now) override { m_playTracer->onFrameAbortDecode(frame, now); }
    // IFrameDiscardObserver: frames dropped before the decoder are no stall of the receive path.
    void onDiscardFrame(uint32_t frameId) override {
        m_videoSenceQuality->addDiscardFrame(frameId);
        m_renderSenceQuality->addDiscardFrame(frameId);
    }
    // IFrameLossObserver: frames that never reached the decoder may call for
    // more buffer on both streams.
    void onVideoFramesLost(uint32_t now) override { forceIncreaseJitterBufferByLoss(now); }

private:
    // The kept synchronised audio as the AV-sync checker sees it: every call
    // goes to the handler kept at that moment, or does nothing without one.
    class SyncAudioView final : public IAudioStreamHandler {
    public:
        explicit SyncAudioView(VideoPlayHandler* h) : m_h(h) {}
        // The view is part of its handler: a reference to it holds the handler.
        void addRef() override { m_h->addRef(); }
        void release() override { m_h->release(); }
        void getJitterBufferInfo(JitterBufferInfo& out, uint32_t now) override;
        void setPartnerJitterBuffer(const JitterBufferInfo& info) override;
        bool isAVSync() const override;
        uint32_t getRenderDelta(uint32_t now) const override;
        uint32_t getLateOutBufferInterval() const override;
        uint32_t getBeforeHandDecodeInterval() const override;
        void forceIncreaseDecodeDelta(uint32_t add) override;
        void changeDecodeDelta(uint32_t target, bool firstSync) override;
        void cutdownJitterBuffer(uint32_t decodeDelta, uint32_t now) override;
        void setAVSync(bool on) override;
        int32_t getOverFlowBuffer(uint32_t now) override;
        void setCutBufferStatus(bool on) override;
        uint32_t getReadyPlayTime() const override;
        uint32_t getReadyPlayInJitterBuffer(uint32_t now, uint32_t playBufferMs, uint32_t& target) const override;
        uint32_t getFristNormalCaptureStamp() override;
        void resetAudioRenderDelta(uint32_t stamp) override;
        void setAudioAccelerate(uint32_t now, bool on, bool force, int32_t ms) override;
        int32_t getExternalJitter() const override;
        void updateAudioSyncTargetJitter(uint32_t now, uint32_t target) override;
        uint32_t getRundantBufferTime() override;
        uint64_t getSyncVideoStreamId() const override;
        void cutdownJitterBufferTime(uint32_t ms, uint32_t now) override;
        void resetAvSyncStatus() override;

    private:
        VideoPlayHandler* m_h;
    };

    // Whether the A/B test holds play-start notices back at `now`; `value`
    // and `start` are its hold time and start stamp.
    bool isPlayStartHeld(uint32_t now, uint32_t& value, uint32_t& start);
    void treatSubscribeResponseReceived(uint32_t a, uint32_t b);
    // Watching starts: the watch and stream-id stamps of the statistics.
    void markWatchStart();
    void logSubscribeResponse(bool received);

    IVideoPlayHandlerParent* m_parent;
    std::atomic<int32_t> m_refCount{0};
    uint32_t m_appId = 0;
    uint64_t m_streamId;
    uint32_t m_speakerUid;
    uint32_t m_publisherId;
    std::string m_streamKey;
    std::string m_groupKey;
    uint32_t m_frameRate = 0;
    uint32_t m_bitRate = 0;
    uint32_t m_minBuffer = 0;
    uint32_t m_fromWhere = 0;
    // Frames far from the stream's numbering, held until they prove a new
    // start of it (then played from the first) or a stray (then dropped).
    struct HeldFrame {
        AVframe frame;
        uint8_t fromWhere;
        uint32_t packetCount;
    };
    // The span: ten seconds of frames at up to 60 a second; four agreeing
    // frames make a new start. The capture clock alone tells nothing here:
    // a jump of it with the ids going on is the sender's clock, which the
    // jitter buffer repairs.
    NumberingRestartCheck m_restartCheck{600, 0xFFFFFFFFu, 4};
    std::vector<HeldFrame> m_strayFrames;
    std::atomic<uint32_t> m_numberingRestarts{0};
    void acceptVideoFrame(AVframe& frame, uint32_t now, uint8_t fromWhere, uint32_t packetCount);
    void dropStrayFrames();
    void restartNumbering();
    // Set by the transport thread, read by the task thread's pass.
    std::atomic<bool> m_threadsRunning{false};
    std::atomic<bool> m_hasSubscribe{false};  // the decode thread's minute report reads it
    std::atomic<bool> m_appSubscribe{false};  // the statistics read it on their thread
    bool m_autoSubscribe = false;
    bool m_subscribeRes = false;
    // Set by the decode thread's first play, cleared when the held-back
    // notice is released from the transport side.
    std::atomic<bool> m_playStartDeferred{false};
    uint32_t m_streamSource = 0;
    // Renders tell it on the media task; a stop resets it on the transport.
    std::atomic<bool> m_viewPlayStartNotified{false};
    std::atomic<uint32_t> m_appSubscribeStamp{0};
    // The decode thread (lost frames), the render thread (a bad frame shown)
    // and the transport thread (raw frames cut) may raise at once: the stamp
    // is claimed atomically so one raise happens per interval.
    std::atomic<uint32_t> m_lastForceIncrease{0};
    mutable std::mutex m_syncAudioMutex;
    SyncAudioRef m_syncAudio;
    SyncAudioView m_syncAudioView{this};
    bool m_isSvc = false;
    std::atomic<bool> m_fastAccessFinished{false};
    std::deque<NotifrIvoduFrameLoss> m_lossScratch;
    // The holder's play status goes to the application while subscribed;
    // the frame counts and milestones go to the stream's statistics
    // receiver from the process's source (none: they go nowhere). The
    // receiver is taken when the handler is made and given back when it
    // goes, after the threads that feed it.
    class HolderStatics final : public IVideoStreamHolderStatics {
    public:
        explicit HolderStatics(VideoPlayHandler* h) : m_h(h) {}
        ~HolderStatics() {
            if (m_source != nullptr && m_inner != &m_nothing) m_source->releaseStatics(m_inner);
        }
        void attach(uint64_t streamId) {
            m_source = IVideoStreamHolderStaticsSource::processSource();
            IVideoStreamHolderStatics* s = m_source != nullptr ? m_source->acquireStatics(streamId) : nullptr;
            if (s != nullptr) m_inner = s;
        }
        bool isStreamSubscribed() override { return m_h->m_hasSubscribe; }
        void notifyPlayStatus(uint64_t streamId, uint32_t elapsed, uint32_t frameRate, uint32_t played,
                              uint32_t netLoss, uint32_t discarded) override {
            m_h->m_parent->notifyPlayStatus(streamId, elapsed, frameRate, played, netLoss, discarded);
        }
        void onRecvVideoFrame(bool keyFrame, bool fastAccess, uint32_t recvStamp, uint32_t pts,
                              uint32_t captureStamp) override {
            m_inner->onRecvVideoFrame(keyFrame, fastAccess, recvStamp, pts, captureStamp);
        }
        void addRecvFrameCount(bool isBFrame) override { m_inner->addRecvFrameCount(isBFrame); }
        void addVideoLatePlayCnt() override { m_inner->addVideoLatePlayCnt(); }
        void addPendingFrameCount() override { m_inner->addPendingFrameCount(); }
        void setVideoPendingCnt(uint32_t count) override { m_inner->setVideoPendingCnt(count); }
        void addPushToDecodeFrameCount() override { m_inner->addPushToDecodeFrameCount(); }
        void addVideoDecodeDiscardCount() override { m_inner->addVideoDecodeDiscardCount(); }
        void setDiscardPFrame() override { m_inner->setDiscardPFrame(); }
        void addVideoRawDiscardCount() override { m_inner->addVideoRawDiscardCount(); }
        void addLossCount(uint32_t count) override { m_inner->addLossCount(count); }
        void addDecodedFrameCount() override { m_inner->addDecodedFrameCount(); }
        void addFrameDecodeSpent(uint32_t ms) override { m_inner->addFrameDecodeSpent(ms); }
        void addPushToRenderFrameCount() override { m_inner->addPushToRenderFrameCount(); }
        void addFrameRenderSpent(uint32_t ms) override { m_inner->addFrameRenderSpent(ms); }
        // A played frame counts for the stream's viewer-loss verdict too.
        void addRenderFrameCount() override {
            m_inner->addRenderFrameCount();
            if (m_h->m_viewerLossNotifier) m_h->m_viewerLossNotifier->addRenderFrameCount();
        }
        void addAbortDecodeFrameCount() override { m_inner->addAbortDecodeFrameCount(); }
        void addDecodeFailedFrameCount() override { m_inner->addDecodeFailedFrameCount(); }
        uint32_t regetDecodeFailedCount() override { return m_inner->regetDecodeFailedCount(); }
        void addDecodeUse(uint32_t ms) override { m_inner->addDecodeUse(ms); }
        void onFirstVideoFrameToPending(uint32_t now) override { m_inner->onFirstVideoFrameToPending(now); }
        void onFirstVideoFramePrepareDecode(uint32_t now) override { m_inner->onFirstVideoFramePrepareDecode(now); }
        void onFirstVideoFrameDecoded(uint32_t stamp) override { m_inner->onFirstVideoFrameDecoded(stamp); }
        void onFirstVideoFramePlayed(uint32_t now) override { m_inner->onFirstVideoFramePlayed(now); }
        void onPlayStartToApp(uint32_t now) override { m_inner->onPlayStartToApp(now); }
        void addPlayCount() override { m_inner->addPlayCount(); }
        void addPlayDelay(uint32_t ms) override { m_inner->addPlayDelay(ms); }
        void onVideoFrameDrawn() override { m_inner->onVideoFrameDrawn(); }
        void onBadQualityFrame(uint32_t level, uint32_t noVideo) override {
            m_inner->onBadQualityFrame(level, noVideo);
        }
        void addVideoNoDrawPeriod(uint32_t ms) override { m_inner->addVideoNoDrawPeriod(ms); }
        void onUserStall() override { m_inner->onUserStall(); }
        void onFrameRendered(uint32_t pendingStamp, uint32_t renderStamp, uint32_t pts) override {
            m_inner->onFrameRendered(pendingStamp, renderStamp, pts);
        }
        void onRenderSenseQuality(uint32_t level) override { m_inner->onRenderSenseQuality(level); }
        void takeCaptureToPlayDelays(uint32_t speakerUid) override { m_inner->takeCaptureToPlayDelays(speakerUid); }
        void onNewRecvJitter(uint32_t jitter) override { m_inner->onNewRecvJitter(jitter); }
        void updateFrameDtsAndToDecodets(uint32_t dts, uint32_t now) override {
            m_inner->updateFrameDtsAndToDecodets(dts, now);
        }
        void addVideoPlayDelta(uint32_t delta, uint32_t captureStamp, uint32_t renderStamp, bool fastAccess) override {
            m_inner->addVideoPlayDelta(delta, captureStamp, renderStamp, fastAccess);
        }
        void onFrameCaptureToRender(uint32_t speakerUid, uint32_t captureStamp, uint32_t renderStamp) override {
            m_inner->onFrameCaptureToRender(speakerUid, captureStamp, renderStamp);
        }

    private:
        struct Nothing final : IVideoStreamHolderStatics {};
        VideoPlayHandler* m_h;
        Nothing m_nothing;
        IVideoStreamHolderStaticsSource* m_source = nullptr;
        IVideoStreamHolderStatics* m_inner = &m_nothing;
    };
    HolderStatics m_holderStatics{this};

    std::recursive_mutex m_ptsMutex;
    uint32_t m_latestPts = 0;
    std::recursive_mutex m_renderStampMutex;
    uint32_t m_latestRenderStamp = 0;
    std::recursive_mutex m_deltaMutex;
    AverageCalculator m_ptsRenderDelta{100};

    std::unique_ptr<FrameBoundaryWrapper> m_frameBoundary;
    std::unique_ptr<StreamErrorChecker> m_streamErrorChecker;
    std::unique_ptr<ViewerLossNotifier> m_viewerLossNotifier;
    std::unique_ptr<VideoSenceQuality> m_videoSenceQuality;
    std::unique_ptr<RenderSenceQuality> m_renderSenceQuality;
    std::unique_ptr<VideoPlayTracer> m_playTracer;
    std::unique_ptr<VideoStreamHolder> m_streamHolder;
    IVideoDecoder* m_decoder = nullptr;
    std::unique_ptr<VideoDecodeThread> m_decodeThread;
    std::unique_ptr<AVSyncChecker> m_avSyncChecker;
};
