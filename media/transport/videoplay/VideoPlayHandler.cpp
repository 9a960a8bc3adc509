#include "media/transport/videoplay/VideoPlayHandler.h"

#include <algorithm>
#include <map>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/streaminfo/StreamInfoHelper.h"
#include "media/transport/common/utils/FrameUtils.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/playout/FrameHolder.h"
#include "media/transport/videoplay/VideoPlayMsgs.h"

namespace {
constexpr const char* kSubscribe = "[subscribe]";
constexpr const char* kVideoPlay = "[videoPlay]";
constexpr const char* kVideoJitter = "[videoJitter]";
constexpr const char* kVideoLoss = "[videoLoss]";
constexpr const char* kThread = "[thread]";
constexpr const char* kVideoDecode = "[videoDecode]";
// Streams carry no group in this system: group-keyed events name group 0.
constexpr uint64_t kNoGroup = 0;
constexpr const char* kABTest = "[ABTest]";
const char* tf(bool b) { return b ? "true" : "false"; }
}  // namespace

VideoPlayHandler::VideoPlayHandler(IVideoPlayHandlerParent* parent, uint64_t streamId, uint32_t publisherId)
    : m_parent(parent),
      m_streamId(streamId),
      m_speakerUid(static_cast<uint32_t>(streamId >> 32)),
      m_publisherId(publisherId) {
    protocol::media::registerVideoPlayPrintForms();
    m_appId = parent->getAppId();
    parent->addStatisticsStream(streamId);
    m_minBuffer = parent->getMinJitterBuffer();
    m_frameRate = parent->getPublisherFrameRate(m_speakerUid, streamId);
    m_bitRate = parent->getPublisherCurBitRate(m_speakerUid);
    m_frameBoundary = std::make_unique<FrameBoundaryWrapper>();
    m_streamErrorChecker = std::make_unique<StreamErrorChecker>(m_appId, streamId);
    // The publisher's rate as its metadata gives it at the time of asking:
    // metadata that comes after the stream was set up counts too.
    auto publisherRate = [](void* h) {
        auto* self = static_cast<VideoPlayHandler*>(h);
        return self->m_parent->getPublisherFrameRate(self->m_speakerUid, self->m_streamId);
    };
    m_videoSenceQuality = std::make_unique<VideoSenceQuality>(m_appId, m_speakerUid, publisherRate, this);
    m_renderSenceQuality = std::make_unique<RenderSenceQuality>(m_appId, m_speakerUid, publisherRate, this);
    m_playTracer = std::make_unique<VideoPlayTracer>(this);

    VideoStreamSettings s;
    s.appId = m_appId;
    s.uid = m_speakerUid;
    s.streamId = streamId;
    s.frameRate = m_frameRate;
    s.minBuffer = m_minBuffer;
    s.resendJitter = getDownlinkResendJitter();
    s.bitRate = m_bitRate;
    m_streamHolder = std::make_unique<VideoStreamHolder>(s);
    m_streamHolder->setErrorChecker(m_streamErrorChecker.get());
    m_streamHolder->setDiscardObserver(this);
    m_streamHolder->setLossObserver(this);
    m_holderStatics.attach(streamId);
    m_streamHolder->setStatics(&m_holderStatics);
    m_streamHolder->getVideoDecodeDiscard().setSlowNotice(
        [parent](uint64_t id, uint32_t bitRate, uint32_t frameRate, uint32_t decodeRate, uint32_t a, uint32_t b) {
            parent->notifyDecodeSlow(id, bitRate, frameRate, decodeRate, a, b);
        });
    m_decoder = parent->createVideoDecoder(streamId);
    refreshSyncAudio();
    m_avSyncChecker = std::make_unique<AVSyncChecker>(this, m_speakerUid);
    m_decodeThread = std::make_unique<VideoDecodeThread>(m_streamHolder.get(), m_decoder);
    m_decodeThread->setCheckThreadJoinStatus(parent->isCheckThreadJoin());
    m_decodeThread->setPushObserver(this);
    parent->setStatisticsFrameRate(streamId, m_frameRate);
    m_viewerLossNotifier = std::make_unique<ViewerLossNotifier>(this);
    m_threadsRunning = true;
    m_decodeThread->startThread();
    Logger::m_instance.logger(2, "%s creat streamManager %llu", kSubscribe, static_cast<unsigned long long>(streamId));
}

VideoPlayHandler::~VideoPlayHandler() {
    dropStrayFrames();
    // The decoder goes back before the holder it reports to: its render
    // notices must not reach a holder that is already gone.
    m_decodeThread.reset();
    if (m_decoder != nullptr) {
        m_streamHolder->setDecoder(nullptr);
        m_parent->releaseVideoDecoder(m_decoder);
        m_decoder = nullptr;
    }
    m_avSyncChecker.reset();
    m_streamHolder.reset();
    m_viewerLossNotifier.reset();
    m_playTracer.reset();
    m_streamErrorChecker.reset();
    m_frameBoundary.reset();
    m_renderSenceQuality.reset();
    m_videoSenceQuality.reset();
    m_parent->removeStatisticsStream(m_streamId);
}

uint32_t VideoPlayHandler::getDownlinkResendJitter() const {
    // One round trip per resend the link expects over 20 s of the stream's
    // packets; a clean link asks for no resend wait at all.
    uint64_t packets = std::min<uint64_t>(uint64_t{m_parent->getVideoPacketNum()} * 20, 0xFFFFFFFFu);
    uint64_t resendTimes = m_parent->getResendTimes(static_cast<uint32_t>(packets));
    uint64_t j = uint64_t{m_parent->getDownlinkRTO()} * resendTimes;
    return static_cast<uint32_t>(std::min<uint64_t>(j, kMaxResendJitter));
}

// ---------------------------------------------------------------- frames

void VideoPlayHandler::onRecvVideoFrame(AVframe& frame, uint32_t now, uint8_t fromWhere, uint32_t packetCount) {
    switch (m_restartCheck.check(frame.frameId, frame.captureStamp)) {
        case NumberingRestartCheck::Verdict::InLine:
            dropStrayFrames();
            break;
        case NumberingRestartCheck::Verdict::Stray:
            // A run of strays that does not agree with the one held starts a
            // new run: what was held goes.
            if (m_restartCheck.strays() == 1) dropStrayFrames();
            m_strayFrames.push_back({frame, fromWhere, packetCount});
            return;
        case NumberingRestartCheck::Verdict::Restart: {
            restartNumbering();
            std::vector<HeldFrame> held;
            held.swap(m_strayFrames);
            for (HeldFrame& h : held) acceptVideoFrame(h.frame, now, h.fromWhere, h.packetCount);
            break;
        }
    }
    acceptVideoFrame(frame, now, fromWhere, packetCount);
}

void VideoPlayHandler::dropStrayFrames() {
    for (HeldFrame& h : m_strayFrames) FrameHolder::release(h.frame);
    m_strayFrames.clear();
}

// The publisher's numbering started anew (he joined again, his client
// restarted): what the stream's playout knows of the old numbering would
// hold every new frame back as late or as already seen, so it starts over
// as for a new stream, keeping the subscription and the decoder.
void VideoPlayHandler::restartNumbering() {
    ++m_numberingRestarts;
    Logger::m_instance.logger(2, "%s %u %u publisher's frame numbering started anew, playout starts over", kVideoPlay,
                              m_appId, m_speakerUid);
    m_streamHolder->reset();
    m_frameBoundary->reset();
    m_avSyncChecker->reset();
}

void VideoPlayHandler::acceptVideoFrame(AVframe& frame, uint32_t now, uint8_t fromWhere, uint32_t packetCount) {
    if (!m_isSvc && (frame.svcTid != 0 || frame.svcPrevTids != 0)) {
        m_isSvc = true;
        m_streamHolder->setSvcStream(true);
    }
    m_decodeThread->setCodecType(frame.codecType);
    if (m_frameBoundary->getFrameFirstPacketSeq(frame.frameId) != 0) {
        FrameHolder::release(frame);
        return;
    }
    m_frameBoundary->addPacketBoundaryInfo(frame.frameId, frame.packetId, packetCount, frame.captureStamp);
    m_playTracer->onRecvVideoFrame(frame);
    // Every new frame counts in the rate, late ones and those the holder
    // has no room for as well: they still tell the publisher's frame spacing.
    m_streamHolder->onRecvFrame(frame);
    if (!m_streamHolder->pushRawFrame(frame)) {
        FrameHolder::release(frame);
        return;
    }
    VideoJitterBuffer& jb = m_streamHolder->getJitterBuffer();
    if (jb.isNeedUpdateParterInfo()) {
        Logger::m_instance.logger(2, "%s %u %u force updatePartnerJitterBufferInfo", kVideoJitter, m_appId,
                                  m_speakerUid);
        m_avSyncChecker->updatePartnerJitterBufferInfo(now);
        jb.setNeedUpdateParterInfoStatus(false);
    }
    if (jb.isFastAccessDecodeDeltaReady()) m_parent->setFirstStreamsReady(true);
    m_fromWhere = fromWhere;
}

void VideoPlayHandler::onRecvFlvFrame(AVframe& frame, uint32_t now, uint32_t packetCount) {
    m_parent->setRecvPacketStatus(m_streamId, true);
    m_parent->recordRecvVideoPacket(m_streamId, frame.packetId);
    onRecvVideoFrame(frame, now, 0, packetCount);
}

// ---------------------------------------------------------------- subscription

bool VideoPlayHandler::changeSubscribeStatus(bool subscribe) {
    if (subscribe == m_hasSubscribe) {
        Logger::m_instance.logger(2, "%s %u ignore duplicated subscribe video %u %u %u", kSubscribe, m_appId,
                                  m_speakerUid, static_cast<uint32_t>(m_streamId), subscribe ? 1u : 0u);
        return false;
    }
    if (subscribe) m_parent->setSubscribeStamp(m_streamId, jitterenv::now());
    Logger::m_instance.logger(2, "%s %u set subscribe status %u-%u %s", kSubscribe, m_appId, m_speakerUid,
                              static_cast<uint32_t>(m_streamId), tf(subscribe));
    m_hasSubscribe = subscribe;
    doSubscribeOperation(subscribe);
    return true;
}

void VideoPlayHandler::setSubscribeStatus(bool subscribe) {
    Logger::m_instance.logger(2, "%s %u set subscribe status %u-%u %s", kSubscribe, m_appId, m_speakerUid,
                              static_cast<uint32_t>(m_streamId), tf(subscribe));
    m_hasSubscribe = subscribe;
}

void VideoPlayHandler::logSubscribeResponse(bool received) {
    Logger::m_instance.logger(2, "%s %u set subscribe respose status %u-%u %s", kSubscribe, m_appId, m_speakerUid,
                              static_cast<uint32_t>(m_streamId), tf(received));
}

void VideoPlayHandler::treatSubscribeResponseReceived(uint32_t a, uint32_t b) {
    logSubscribeResponse(true);
    m_subscribeRes = true;
    m_parent->onSubscribeStreamRes(m_streamId, a, b);
}

void VideoPlayHandler::onSubscribeStream3(uint32_t a, uint32_t b) {
    if (!m_subscribeRes) treatSubscribeResponseReceived(a, b);
}

void VideoPlayHandler::setSubscribeResponseStatus(bool received) {
    logSubscribeResponse(received);
    m_subscribeRes = received;
}

void VideoPlayHandler::setAppSubcribeStatus(bool flag) {
    if (flag == m_appSubscribe) return;
    uint32_t now = jitterenv::now();
    Logger::m_instance.logger(2, "%s %u set app subscribe status %u-%u %s, now %u", kSubscribe, m_appId, m_speakerUid,
                              static_cast<uint32_t>(m_streamId), tf(flag), now);
    // The stamp first: the statistics' thread that sees the flag reads it.
    m_appSubscribeStamp = flag ? now : 0;
    m_appSubscribe = flag;
}

bool VideoPlayHandler::setAutoSubscrbieStatus(bool flag) {
    if (flag == m_autoSubscribe) return false;
    Logger::m_instance.logger(2, "%s %u set AutoSubscribe status %u-%u %s", kSubscribe, m_appId, m_speakerUid,
                              static_cast<uint32_t>(m_streamId), tf(flag));
    m_autoSubscribe = flag;
    return true;
}

void VideoPlayHandler::doSubscribeOperation(bool subscribe) {
    if (m_parent->isFlvMode() || m_parent->isCdnProxyMode())
        doFlvSubscribeOperation(subscribe);
    else
        doZQServerSubscribeOperation(subscribe);
}

void VideoPlayHandler::markWatchStart() {
    uint32_t now = jitterenv::now();
    m_parent->setWatchStamp(m_streamId, now);
    m_parent->setRecvStreamIdTime(m_streamId, now);
}

void VideoPlayHandler::doZQServerSubscribeOperation(bool subscribe) {
    if (subscribe) {
        if (!m_autoSubscribe) m_parent->resetFastAccessInterval(m_streamId, m_minBuffer);
        markWatchStart();
        startThreads();
        return;
    }
    m_parent->resetFastAccessInterval(m_streamId, m_minBuffer);
    m_decodeThread->stopThread();
    resetVideoPlayInfo();
}

void VideoPlayHandler::doFlvSubscribeOperation(bool subscribe) {
    if (subscribe) {
        markWatchStart();
        startThreads();
        // No server answers an FLV/CDN subscription: it counts as answered.
        if (!m_subscribeRes) treatSubscribeResponseReceived(0xFFFFFFFFu, 0xFFFFFFFFu);
        notifyAppCodecType();
        return;
    }
    m_decodeThread->stopThread();
    resetVideoPlayInfo();
}

void VideoPlayHandler::doZQP2pSubscribeOperation(bool subscribe) {
    if (subscribe) {
        if (!m_subscribeRes) treatSubscribeResponseReceived(0xFFFFFFFFu, 0xFFFFFFFFu);
        notifyAppCodecType();
        m_playTracer->reset();
        return;
    }
    Logger::m_instance.logger(2, "%s %u %u notify stream unsubscribe in p2p mode.", kSubscribe, m_appId, m_speakerUid);
    m_parent->notifyStreamUnSubscribe(kNoGroup, m_streamId);
}

void VideoPlayHandler::notifyAppCodecType() {
    if (m_decoder == nullptr || !m_decoder->isStreamOpened()) {
        Logger::m_instance.logger(2, "%s %u %u decoder not open, stop notify", kVideoDecode, m_appId, m_speakerUid);
        return;
    }
    m_parent->notifyDecoderType(kNoGroup, m_streamId, m_decoder->getDecodeType(), m_decodeThread->getCodecType());
}

void VideoPlayHandler::switchDecoderType() {
    Logger::m_instance.logger(2, "%s lowlateDecodeFlag:%hhu, bHardDecoder:%hhu switch decoder type", kVideoDecode,
                              m_parent->getVideoLowlateDecodeFlag(), static_cast<uint8_t>(1));
    m_decodeThread->setCodecChangeStatus(true);
}

void VideoPlayHandler::onNotifyDecoderChanged(bool hardware) {
    if (m_decoder != nullptr) m_decoder->onNotifyDecoderChanged(hardware);
}

void VideoPlayHandler::onNotifyAutoLowlateEvent(bool toLowlate) {
    m_streamHolder->getJitterBuffer().onNotifyAutoLowlateEvent(toLowlate, m_minBuffer);
    m_parent->onNotifyAutoLowlateChanged(m_streamId);
}

void VideoPlayHandler::switchToP2PMode() {
    if (m_hasSubscribe) {
        treatSubscribeResponseReceived(0xFFFFFFFFu, 0xFFFFFFFFu);
        sendSubscribeNotifyStreamStatusInLive();
        return;
    }
    markWatchStart();
    startThreads();
}

void VideoPlayHandler::sendSubscribeNotifyStreamStatusInLive() {
    protocol::media::PLiveSubscribeNotifyStreamStatus msg;
    msg.appId = m_appId;
    msg.uid = m_parent->ownUid();
    msg.streamNames.push_back(m_streamKey);
    m_parent->sendMsg2Avp(mediaUri::PLiveSubscribeNotifyStreamStatus, msg);
}

void VideoPlayHandler::switchToProxyMode() {
    if (!m_hasSubscribe) {
        resetVideoPlayInfo();
        return;
    }
    logSubscribeResponse(false);
    m_subscribeRes = false;
    m_parent->subscribeStreamByStreamKey(m_streamKey);
}

void VideoPlayHandler::resetVideoPlayInfo() {
    Logger::m_instance.logger(2, "%s %u %u reset video play info", kVideoPlay, m_appId, m_speakerUid);
    m_threadsRunning = false;
    m_parent->notifyStreamUnSubscribe(kNoGroup, m_streamId);
    logSubscribeResponse(false);
    m_subscribeRes = false;
    if (SyncAudioRef audio = m_parent->getSyncAudioRecvHandler(m_streamId)) audio->resetAvSyncStatus();
    // The play stopped: the audio handler goes back until the next refresh.
    dropSyncAudio();
    m_avSyncChecker->reset();
    resetStreamManager();
}

void VideoPlayHandler::resetStreamManager() {
    m_parent->resetPacketHandler(m_streamId);
    m_parent->resetStatistics(m_streamId);
    dropStrayFrames();
    m_restartCheck.reset();
    m_streamHolder->reset();
    m_lastForceIncrease.store(0);
    // A notice held back for the stopped play belongs to it: the next play
    // asks the gate again.
    m_playStartDeferred.store(false);
    m_frameBoundary->reset();
    m_streamErrorChecker->reset();
    m_playTracer->reset();
    m_videoSenceQuality->reset();
    m_renderSenceQuality->reset();
    m_streamSource = 0;
    m_viewPlayStartNotified.store(false);
    m_isSvc = false;
    m_streamHolder->setSvcStream(false);
    m_fastAccessFinished.store(false);
}

void VideoPlayHandler::stopThreads() {
    Logger::m_instance.logger(2, "%s %u stop all video threads", kThread, m_appId);
    m_threadsRunning = false;
    m_decodeThread->stopThread();
}

void VideoPlayHandler::startThreads() {
    m_threadsRunning = true;
    m_decodeThread->startThread();
}

// ---------------------------------------------------------------- ticks

void VideoPlayHandler::onTimeout(uint32_t tick, uint32_t) {
    if (tick % 26 == 0) printSubscribeStatus();
    refreshSyncAudio();
    calculatePlayDelay();
    uint32_t seq = m_parent->getLastCheckSeq(m_streamId);
    if (seq != 0) m_frameBoundary->deleteTimeoutInfo(seq);
    m_bitRate = m_parent->getPublisherCurBitRate(m_speakerUid);
}

void VideoPlayHandler::printSubscribeStatus() {
    std::string seqInfo = m_parent->dumpPacketSeqInfo(m_streamId);
    Logger::m_instance.logger(2, "%s %u %u stream status, streamId %u %u, status %s %s %s", kSubscribe, m_appId,
                              m_speakerUid, static_cast<uint32_t>(m_streamId >> 32), static_cast<uint32_t>(m_streamId),
                              tf(m_hasSubscribe), tf(m_subscribeRes), seqInfo.c_str());
    std::string resendInfo = m_parent->dumpVideoResendTraceInfo(m_streamId);
    Logger::m_instance.logger(2, "%s %u %u stream resend status %s", kSubscribe, m_appId, m_speakerUid,
                              resendInfo.c_str());
}

void VideoPlayHandler::calculatePlayDelay() {
    std::map<uint32_t, uint32_t> stamps;
    m_parent->getAndResetCapToPlayStamps(m_streamId, stamps);
    for (const auto& [capture, play] : stamps) {
        if (capture == 0) continue;
        uint32_t d = m_parent->calculateDelay(m_speakerUid, capture, play);
        if (d == 0xFFFFFFFFu) continue;
        // Delays above a second carry the clock sync's one-second offset.
        m_parent->addTotalDelay(m_streamId, d <= 1000 ? d : d - 1000);
    }
    m_holderStatics.takeCaptureToPlayDelays(m_speakerUid);
}

void VideoPlayHandler::onTaskRun(uint32_t now) {
    if (m_threadsRunning) m_avSyncChecker->onTaskRun(now);
}

void VideoPlayHandler::onTransRun(uint32_t now) {
    if (m_fastAccessFinished.exchange(false)) m_parent->onFastAccessFinish(m_streamId);
    m_lossScratch.clear();
    if (!m_streamHolder->takeLossNotices(m_lossScratch)) return;
    for (const NotifrIvoduFrameLoss& n : m_lossScratch) m_parent->onFrameLoss(m_streamId, n.firstLost, n.received, now);
    m_lossScratch.clear();
}

void VideoPlayHandler::onTransStop() {
    m_lossScratch.clear();
    m_streamHolder->takeLossNotices(m_lossScratch);
    m_lossScratch.clear();
}

// ---------------------------------------------------------------- forced increase

void VideoPlayHandler::forceIncreaseJitterBufferByLoss(uint32_t now) {
    if (m_parent->isLowLatency()) return;
    uint32_t last = m_lastForceIncrease.load();
    // Another thread's raise at a slightly later stamp counts as within the interval.
    if (last != 0 && static_cast<int32_t>(now - last) < static_cast<int32_t>(kForceIncreaseInterval)) return;
    uint32_t loss = m_parent->getLossCount(m_streamId);
    if (loss == 0) loss = m_parent->getTotalLossCount();
    if (loss == 0 && !m_parent->isCdnProxyMode()) return;
    uint32_t q = m_parent->getSenceQuality();
    if (q == 0) return;
    SyncAudioRef audio = syncAudio();
    if (!audio) return;
    VideoJitterBuffer& jb = m_streamHolder->getJitterBuffer();
    int32_t r = jb.getBufPlayTimeAndMaxJitterDelta(1, false);
    if (r >= 0) {
        Logger::m_instance.logger(2,
                                  "%s %u %u failed to force increase jitter buffer by video loss, lossCount %u, "
                                  "senceQualty %u, redundance %u",
                                  kVideoLoss, m_appId, m_speakerUid, loss, q, static_cast<uint32_t>(r));
        return;
    }
    // Negated in 64 bits: INT32_MIN has no 32-bit opposite.
    uint32_t shortBy = static_cast<uint32_t>(-static_cast<int64_t>(r));
    if (shortBy <= 499) {
        Logger::m_instance.logger(2,
                                  "%s %u %u failed to force increase jitter buffer by video loss, lossCount %u, "
                                  "senceQualty %u, force addJitter %u",
                                  kVideoLoss, m_appId, m_speakerUid, loss, q, shortBy);
        return;
    }
    uint32_t add = std::min(shortBy, kMaxForceIncrease);
    // The loss and the bad frame it shows may arrive here on two threads at once.
    if (!m_lastForceIncrease.compare_exchange_strong(last, now)) return;
    JitterBufferInfo video, audioInfo;
    jb.getJitterBufferInfo(video, now);
    audio->getJitterBufferInfo(audioInfo, now);
    Logger::m_instance.logger(2,
                              "%s %u %u force increase jitter buffer by video loss, lossCount %u, senceQualty %u, "
                              "force addJitter %u, redundance %u, decodeDelta (%u,%u)",
                              kVideoLoss, m_appId, m_speakerUid, loss, q, add, shortBy, audioInfo.decodeDelta,
                              video.decodeDelta);
    if (audioInfo.decodeDelta != 0) audio->forceIncreaseDecodeDelta(add);
    if (video.decodeDelta != 0) jb.forceIncreaseDecodeDelta(add);
}

// ---------------------------------------------------------------- play start

bool VideoPlayHandler::isPlayStartHeld(uint32_t now, uint32_t& v, uint32_t& s) {
    v = m_parent->getABTestConfig(10, 0);
    s = 0;
    if (v < 10 || v == 0xFFFFFFFFu) return false;
    s = m_parent->getABTestConfig(1, 0);
    if (s == 0) return false;
    return static_cast<int32_t>(now - s) <= 0 || now - s < v;
}

bool VideoPlayHandler::isEnableCallBackPlayStart(uint32_t now) {
    uint32_t v = 0, s = 0;
    bool held = isPlayStartHeld(now, v, s);
    if (v < 10 || v == 0xFFFFFFFFu) return true;
    if (s == 0) {
        Logger::m_instance.logger(4, "%s error!! ABTestStartStamp is zero", kABTest);
        return true;
    }
    uint32_t appId = 0;
    std::string name;
    StreamInfoHelper::parseKey(m_streamKey, appId, name);
    Logger::m_instance.logger(2, "%s appid %u streamName %s streamId %llu %s now %u ABTestStartStamp %u ABTestValue %u",
                              kABTest, appId, name.c_str(), static_cast<unsigned long long>(m_streamId),
                              held ? "DisableCallBackPlayStart" : "EnableCallBackPlayStart", now, s, v);
    if (!held) return true;
    m_playStartDeferred = true;
    m_parent->setIsSaveCallBack(true);
    return false;
}

bool VideoPlayHandler::isPlayStartReleaseDue(uint32_t now) {
    if (!m_playStartDeferred.load()) return false;
    uint32_t v = 0, s = 0;
    return !isPlayStartHeld(now, v, s);
}

void VideoPlayHandler::onCallBackPlayStart() {
    // Only a notice that was held back reaches the application now: the
    // others went out with their first picture or have none yet.
    if (!m_playStartDeferred.exchange(false)) return;
    uint32_t appId = 0;
    std::string name;
    StreamInfoHelper::parseKey(m_streamKey, appId, name);
    m_parent->notifyStreamPlayStart(appId, name, m_streamId);
    holderStatics().onPlayStartToApp(TimeUtils::readTick());
}

// ---------------------------------------------------------------- synchronised audio

void VideoPlayHandler::refreshSyncAudio() {
    SyncAudioRef fresh = m_parent->getSyncAudioRecvHandler(m_streamId);
    SyncAudioRef old;
    {
        std::lock_guard<std::mutex> l(m_syncAudioMutex);
        old = std::move(m_syncAudio);
        m_syncAudio = std::move(fresh);
    }
    // The reference replaced goes back outside the lock; a thread still
    // using it holds its own copy.
}

void VideoPlayHandler::dropSyncAudio() {
    SyncAudioRef old;
    std::lock_guard<std::mutex> l(m_syncAudioMutex);
    old.swap(m_syncAudio);
}

SyncAudioRef VideoPlayHandler::syncAudio() const {
    std::lock_guard<std::mutex> l(m_syncAudioMutex);
    return m_syncAudio;
}

namespace {
template <class R, class F>
R withAudio(const SyncAudioRef& a, R none, F f) {
    return a ? f(*a) : none;
}
}  // namespace

void VideoPlayHandler::SyncAudioView::getJitterBufferInfo(JitterBufferInfo& out, uint32_t now) {
    if (SyncAudioRef a = m_h->syncAudio())
        a->getJitterBufferInfo(out, now);
    else
        out = JitterBufferInfo{};
}
void VideoPlayHandler::SyncAudioView::setPartnerJitterBuffer(const JitterBufferInfo& info) {
    if (SyncAudioRef a = m_h->syncAudio()) a->setPartnerJitterBuffer(info);
}
bool VideoPlayHandler::SyncAudioView::isAVSync() const {
    return withAudio(m_h->syncAudio(), false, [](IAudioStreamHandler& a) { return a.isAVSync(); });
}
uint32_t VideoPlayHandler::SyncAudioView::getRenderDelta(uint32_t now) const {
    return withAudio(m_h->syncAudio(), 0u, [now](IAudioStreamHandler& a) { return a.getRenderDelta(now); });
}
uint32_t VideoPlayHandler::SyncAudioView::getLateOutBufferInterval() const {
    return withAudio(m_h->syncAudio(), 0u, [](IAudioStreamHandler& a) { return a.getLateOutBufferInterval(); });
}
uint32_t VideoPlayHandler::SyncAudioView::getBeforeHandDecodeInterval() const {
    return withAudio(m_h->syncAudio(), 0u, [](IAudioStreamHandler& a) { return a.getBeforeHandDecodeInterval(); });
}
void VideoPlayHandler::SyncAudioView::forceIncreaseDecodeDelta(uint32_t add) {
    if (SyncAudioRef a = m_h->syncAudio()) a->forceIncreaseDecodeDelta(add);
}
void VideoPlayHandler::SyncAudioView::changeDecodeDelta(uint32_t target, bool firstSync) {
    if (SyncAudioRef a = m_h->syncAudio()) a->changeDecodeDelta(target, firstSync);
}
void VideoPlayHandler::SyncAudioView::cutdownJitterBuffer(uint32_t decodeDelta, uint32_t now) {
    if (SyncAudioRef a = m_h->syncAudio()) a->cutdownJitterBuffer(decodeDelta, now);
}
void VideoPlayHandler::SyncAudioView::setAVSync(bool on) {
    if (SyncAudioRef a = m_h->syncAudio()) a->setAVSync(on);
}
int32_t VideoPlayHandler::SyncAudioView::getOverFlowBuffer(uint32_t now) {
    return withAudio(m_h->syncAudio(), 0, [now](IAudioStreamHandler& a) { return a.getOverFlowBuffer(now); });
}
void VideoPlayHandler::SyncAudioView::setCutBufferStatus(bool on) {
    if (SyncAudioRef a = m_h->syncAudio()) a->setCutBufferStatus(on);
}
uint32_t VideoPlayHandler::SyncAudioView::getReadyPlayTime() const {
    return withAudio(m_h->syncAudio(), 0u, [](IAudioStreamHandler& a) { return a.getReadyPlayTime(); });
}
uint32_t VideoPlayHandler::SyncAudioView::getReadyPlayInJitterBuffer(uint32_t now, uint32_t playBufferMs,
                                                                     uint32_t& target) const {
    return withAudio(m_h->syncAudio(), 0u,
                     [&](IAudioStreamHandler& a) { return a.getReadyPlayInJitterBuffer(now, playBufferMs, target); });
}
uint32_t VideoPlayHandler::SyncAudioView::getFristNormalCaptureStamp() {
    return withAudio(m_h->syncAudio(), 0xFFFFFFFFu,
                     [](IAudioStreamHandler& a) { return a.getFristNormalCaptureStamp(); });
}
void VideoPlayHandler::SyncAudioView::resetAudioRenderDelta(uint32_t stamp) {
    if (SyncAudioRef a = m_h->syncAudio()) a->resetAudioRenderDelta(stamp);
}
void VideoPlayHandler::SyncAudioView::setAudioAccelerate(uint32_t now, bool on, bool force, int32_t ms) {
    if (SyncAudioRef a = m_h->syncAudio()) a->setAudioAccelerate(now, on, force, ms);
}
int32_t VideoPlayHandler::SyncAudioView::getExternalJitter() const {
    return withAudio(m_h->syncAudio(), 0, [](IAudioStreamHandler& a) { return a.getExternalJitter(); });
}
void VideoPlayHandler::SyncAudioView::updateAudioSyncTargetJitter(uint32_t now, uint32_t target) {
    if (SyncAudioRef a = m_h->syncAudio()) a->updateAudioSyncTargetJitter(now, target);
}
uint32_t VideoPlayHandler::SyncAudioView::getRundantBufferTime() {
    return withAudio(m_h->syncAudio(), 0u, [](IAudioStreamHandler& a) { return a.getRundantBufferTime(); });
}
uint64_t VideoPlayHandler::SyncAudioView::getSyncVideoStreamId() const {
    return withAudio(m_h->syncAudio(), uint64_t{0}, [](IAudioStreamHandler& a) { return a.getSyncVideoStreamId(); });
}
void VideoPlayHandler::SyncAudioView::cutdownJitterBufferTime(uint32_t ms, uint32_t now) {
    if (SyncAudioRef a = m_h->syncAudio()) a->cutdownJitterBufferTime(ms, now);
}
void VideoPlayHandler::SyncAudioView::resetAvSyncStatus() {
    if (SyncAudioRef a = m_h->syncAudio()) a->resetAvSyncStatus();
}

// ---------------------------------------------------------------- jitter buffer settings

void VideoPlayHandler::onRecvFastAccessStampInfo(uint32_t first, uint32_t last) {
    Logger::m_instance.logger(2,
                              "%s %u %u recv fast access stamp info firstFastStamp %u lastFastStamp %u interval %ums",
                              kVideoJitter, m_appId, m_speakerUid, first, last, last - first);
    m_streamHolder->getJitterBuffer().setFastAccessStampInfo(first, last);
}

void VideoPlayHandler::updateFastPlayHQMode(bool on) {
    m_streamHolder->getJitterBuffer().setEnableFastPlayHighQualityMode(on);
}

void VideoPlayHandler::setWaitParnerJitter(bool on) { m_streamHolder->getJitterBuffer().setWaitParnerJitter(on); }

void VideoPlayHandler::setFrameRate(uint32_t rate) {
    if (rate == m_frameRate) return;
    Logger::m_instance.logger(2, "%s update frameRate:%u->%u", kSubscribe, m_frameRate, rate);
    m_frameRate = rate;
    m_streamHolder->setFrameRate(rate);
}

// ---------------------------------------------------------------- render

void VideoPlayHandler::onVideoRenderEvent(uint32_t renderStamp) {
    // The first render after a reset is the viewer's play start.
    if (m_viewPlayStartNotified.exchange(true)) return;
    m_parent->onViewPlayStart(renderStamp);
}

void VideoPlayHandler::setLatestPts(uint32_t pts) {
    std::lock_guard<std::recursive_mutex> l(m_ptsMutex);
    m_latestPts = pts;
}

uint32_t VideoPlayHandler::getLatestPts() {
    std::lock_guard<std::recursive_mutex> l(m_ptsMutex);
    return m_latestPts;
}

void VideoPlayHandler::setLatestRenderStamp(uint32_t stamp) {
    std::lock_guard<std::recursive_mutex> l(m_renderStampMutex);
    m_latestRenderStamp = stamp;
}

uint32_t VideoPlayHandler::getLatestRenderStamp() {
    std::lock_guard<std::recursive_mutex> l(m_renderStampMutex);
    return m_latestRenderStamp;
}

void VideoPlayHandler::addDeltaPtsAndRender(uint32_t delta, uint32_t now) {
    std::lock_guard<std::recursive_mutex> l(m_deltaMutex);
    m_ptsRenderDelta.add(delta, now);
}

uint32_t VideoPlayHandler::getDeltaPtsAndRender(uint32_t) {
    std::lock_guard<std::recursive_mutex> l(m_deltaMutex);
    return m_ptsRenderDelta.getAverage(0);
}

// ---------------------------------------------------------------- render relay

void VideoPlayHandler::onNotifySeiData(const AVframe& frame) {
    std::vector<VideoExtraInfo> extra;
    std::vector<MixVideoExtraInfo> mix;
    SEIUtility::decodeSEIPayload(m_speakerUid, frame.seiData, extra, mix);
    if (!extra.empty()) m_parent->notifyVideoExtraInfo(extra);
    if (!mix.empty()) m_parent->notifyMixVideoExtraInfo(m_speakerUid, mix);
}
