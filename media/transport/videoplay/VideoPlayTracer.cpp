#include "media/transport/videoplay/VideoPlayTracer.h"

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/utils/FrameUtils.h"
#include "media/transport/common/streaminfo/StreamInfoHelper.h"
#include "media/transport/videoplay/VideoPlayHandler.h"

namespace {
// a is at or after b on the wrapping tick: equal, or ahead by at most 2^31 - 2.
bool atOrAfter(uint32_t a, uint32_t b) { return a - b <= 0x7FFFFFFEu; }
}  // namespace

FrameTraceAttribute FrameTraceAttribute::fromFrame(const AVframe& f, uint32_t stamp) {
    FrameTraceAttribute a;
    a.frameId = f.frameId;
    a.frameType = f.frameType;
    a.captureStamp = f.captureStamp;
    a.recvStamp = f.recvStamp;
    a.pendingStamp = f.pendingStamp;
    a.prepareDecodeStamp = f.prepareDecodeStamp;
    a.decodedStamp = f.decodedStamp;
    a.playStamp = f.playStamp;
    a.prerenderStamp = a.inRenderQueueStamp = a.renderStamp = stamp;
    a.playFrameId = f.playFrameId;
    a.pts = f.pts;
    a.extCaptureStamp = f.extCaptureStamp;
    a.isFastAccess = f.isFastAccess;
    a.discardFlag = f.discardFlag;
    return a;
}

void VideoPlayTracer::onRecvVideoFrame(AVframe& frame) const {
    FrameUtils* frames = FrameUtils::instance();
    m_handler->holderStatics().onRecvVideoFrame(frames != nullptr && frame.frameType == frames->getIFrameType(),
                                                frame.isFastAccess != 0, frame.recvStamp, frame.pts,
                                                frame.captureStamp);
}

void VideoPlayTracer::onFrameMoveToPlay(AVframe& frame, uint32_t firstNormalIFramePts, uint32_t now) {
    notifyFirstPlayInLive(now);
    addToPlayStatics(frame, firstNormalIFramePts, now);
    staticsWatchTime(frame.frameId, now);
}

void VideoPlayTracer::staticsWatchTime(uint32_t frameId, uint32_t now) const {
    uint32_t delay = 0, subscribeDelta = 0;
    if (!m_handler->holderStatics().takeWatchDelay(now, delay, subscribeDelta)) return;
    Logger::m_instance.logger(2, "%s %u %u watch video delay %u, frameId %u, subscribeDelta %u", "[videoStatics]",
                              m_handler->videoPlayModule()->getAppId(), m_handler->getSpeakerUid(), delay, frameId,
                              subscribeDelta);
}

void VideoPlayTracer::notifyFirstPlayInLive(uint32_t now) {
    if (!m_firstPlayPending.load() || !m_handler->hasSubscribe()) return;
    m_firstFrameRenderStamp.store(now);
    m_handler->holderStatics().onFirstVideoFramePlayed(now);
    std::string key;
    m_handler->getStreamKey(key);
    uint32_t appId = 0;
    std::string name;
    StreamInfoHelper::parseKey(key, appId, name);
    if (m_handler->isEnableCallBackPlayStart(now)) {
        m_handler->videoPlayModule()->notifyStreamPlayStart(appId, name, m_handler->getStreamId());
        m_handler->holderStatics().onPlayStartToApp(now);
    }
    uint64_t id = m_handler->getStreamId();
    Logger::m_instance.logger(2, "%s %s notify video start inlive, streamid:%u-%u", "[videoPlay]", key.c_str(),
                              static_cast<uint32_t>(id >> 32), static_cast<uint32_t>(id));
    m_firstPlayPending.store(false);
}

void VideoPlayTracer::addToPlayStatics(AVframe& frame, uint32_t firstNormalIFramePts, uint32_t now) {
    tryNotifyPlayDelayToApp(now, now - frame.recvStamp);
    IVideoStreamHolderStatics& stats = m_handler->holderStatics();
    stats.addPlayCount();
    // Fast-access frames are played as they come; their delay says nothing.
    if (frame.isFastAccess == 0) stats.addPlayDelay(now - frame.recvStamp);
    // Frames before the first normal key frame belong to the start-up burst.
    if (firstNormalIFramePts == 0 || !atOrAfter(frame.pts, firstNormalIFramePts)) return;
    uint32_t noVideo = 0;
    uint32_t q = m_handler->getVideoSenceQuality().checkQuality(frame, noVideo);
    if (q == 0) return;
    m_lastBadQualityStamp.store(now);
    ++m_badQualityCount;
    stats.onBadQualityFrame(q, noVideo);
    m_handler->getViewerLossNotifier().updateSenseQualityStat5s(q, noVideo);
    m_handler->forceIncreaseJitterBufferByLoss(now);
}

void VideoPlayTracer::tryNotifyPlayDelayToApp(uint32_t now, uint32_t delay) {
    std::lock_guard<std::mutex> l(m_drawMutex);
    if (m_lastPlayDelayNotify != 0 && !atOrAfter(now, m_lastPlayDelayNotify + kPlayDelayInterval)) return;
    m_lastPlayDelayNotify = now;
    m_handler->videoPlayModule()->notifyPlayDelay(m_handler->getStreamId(), delay);
}

uint32_t VideoPlayTracer::calcNoRenderTime(const FrameTraceAttribute& attr) {
    std::lock_guard<std::mutex> l(m_drawMutex);
    if (m_lastDraw.renderStamp == 0 || (m_lastDraw.discardFlag != 0 && attr.discardFlag == 0)) {
        m_lastDraw = attr;
        return 0;
    }
    if (attr.playFrameId <= m_lastDraw.playFrameId) return 0;
    FrameTraceAttribute last = m_lastDraw;
    m_lastDraw = attr;
    if (attr.renderStamp == last.renderStamp) return 0;
    uint32_t expected;
    if (attr.playFrameId == last.playFrameId + 1)
        expected = attr.pts - last.pts;
    else
        expected =
            static_cast<uint32_t>(m_handler->getVideoStreamHolder()->getVideoFrameRateCalculator().getFrameInterval());
    // On the wrapping line of the stamps, as the steps themselves are.
    uint32_t gap = attr.renderStamp - last.renderStamp;
    if (gap < expected + kNoDrawSlack) return 0;
    return gap;
}

void VideoPlayTracer::onVideoFrameDraw(const FrameTraceAttribute& attr) {
    uint32_t gap = calcNoRenderTime(attr);
    if (gap != 0) {
        ++m_noDrawPeriods;
        m_handler->videoPlayModule()->addVideoNoDrawPeriod(m_handler->getStreamId(), gap);
        m_handler->holderStatics().addVideoNoDrawPeriod(gap);
    }
    IVideoStreamHolderStatics& stats = m_handler->holderStatics();
    stats.onVideoFrameDrawn();
    stats.onFrameRendered(attr.pendingStamp, attr.renderStamp, attr.pts);
    if (attr.isFastAccess == 0)
        stats.onFrameCaptureToRender(static_cast<uint32_t>(m_handler->getStreamId() >> 32),
                                     attr.extCaptureStamp != 0 ? attr.extCaptureStamp : attr.pts, attr.renderStamp);
    uint32_t firstPts = m_handler->getVideoStreamHolder()->getFirstNormalIFramePts();
    if (firstPts != 0 && atOrAfter(attr.pts, firstPts)) {
        uint32_t out = 0;
        RenderSenceQuality& render = m_handler->getRenderSenceQuality();
        const uint32_t stalls = render.userStallCount();
        const uint32_t q = render.checkQuality(attr, out);
        if (q != 0) {
            ++m_badRenderCount;
            stats.onRenderSenseQuality(q);
        }
        if (render.userStallCount() != stalls) stats.onUserStall();
    }
    if (attr.renderStamp == 0 || attr.pts == 0) return;
    uint32_t reset = m_renderDeltaResetStamp.load();
    if (reset != 0) {
        // Frames captured in the minute before a reset still carry the old delay.
        if (atOrAfter(reset, attr.captureStamp) && reset != attr.captureStamp &&
            atOrAfter(attr.captureStamp + 60000, reset) && attr.captureStamp + 60000 != reset)
            return;
        m_renderDeltaResetStamp.store(0);
    }
    addVideoRenderDelay(attr.renderStamp - attr.pts, attr.renderStamp);
    stats.addVideoPlayDelta(attr.renderStamp - attr.pts, attr.extCaptureStamp != 0 ? attr.extCaptureStamp : attr.pts,
                            attr.renderStamp, attr.isFastAccess != 0);
}

void VideoPlayTracer::onFrameAbortDecode(AVframe& frame, uint32_t now) {
    FrameTraceAttribute attr = FrameTraceAttribute::fromFrame(frame, now);
    {
        std::lock_guard<std::mutex> l(m_drawMutex);
        m_lastDraw = attr;
    }
    if (frame.isFastAccess != 0) return;
    m_handler->getVideoSenceQuality().onFrameAbortDecode(frame);
    m_handler->getRenderSenceQuality().onFrameAbortDecode(attr);
}

void VideoPlayTracer::addVideoRenderDelay(uint32_t delta, uint32_t stamp) {
    m_renderDelta.store(delta);
    m_renderDeltaStamp.store(stamp);
}

void VideoPlayTracer::resetVideoRenderDelta(uint32_t stamp) {
    m_renderDeltaResetStamp.store(stamp);
    m_renderDelta.store(0);
}

uint32_t VideoPlayTracer::getVideoRenderDelta(uint32_t now) const {
    uint32_t stamp = m_renderDeltaStamp.load();
    if (stamp == 0 || !atOrAfter(stamp + kRenderDeltaValidity, now)) return 0;
    return m_renderDelta.load();
}

void VideoPlayTracer::reset() {
    m_firstPlayPending.store(true);
    {
        std::lock_guard<std::mutex> l(m_drawMutex);
        m_lastDraw = FrameTraceAttribute();
    }
    m_renderDelta.store(0);
    m_renderDeltaResetStamp.store(0);
    m_renderDeltaStamp.store(0);
    m_firstFrameRenderStamp.store(0);
    m_lastBadQualityStamp.store(0);
    Logger::m_instance.logger(2, "%u %u VideoPlayTrancer::reset", m_handler->videoPlayModule()->getAppId(),
                              m_handler->getSpeakerUid());
}
