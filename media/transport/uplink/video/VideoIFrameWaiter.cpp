#include "media/transport/uplink/video/VideoIFrameWaiter.h"

#include "media/transport/bridge/BridgeModule.h"
#include "media/transport/bridge/NotifyEvent.h"
#include "media/transport/bridge/TransRequests.h"
#include "media/transport/common/log/Logger.h"
#include "media/transport/common/utils/FrameUtils.h"
#include "media/transport/uplink/common/UplinkSupport.h"

namespace {
const char* const kTag = "[IFrameWaiter]";
VideoIFrameWaiter* g_instance = nullptr;

bool isKeyFrame(uint32_t type) {
    FrameUtils* f = FrameUtils::instance();
    return f != nullptr ? f->isVideoKeyFrame(type) : (type == 0 || type == 4);
}
}  // namespace

void VideoIFrameWaiter::create() {
    if (g_instance == nullptr) g_instance = new VideoIFrameWaiter();
}
void VideoIFrameWaiter::release() {
    delete g_instance;
    g_instance = nullptr;
}
VideoIFrameWaiter* VideoIFrameWaiter::instance() { return g_instance; }

bool VideoIFrameWaiter::spacingForbids(uint32_t now) const {
    if (m_reason != kWaitFlowCtrlDrop) return false;
    uint32_t d = now - m_requestStamp;
    return m_requestStamp != now && d <= 0x7FFFFFFEu && d <= 5000;
}

void VideoIFrameWaiter::request(uint32_t now) {
    Logger::m_instance.logger(2, "%s requestIFrame now %u for reason %u.", kTag, now, m_reason.load());
    m_requested = true;
    m_requestStamp = now;
    BridgeModule* b = BridgeModule::instance();
    if (NotifyEvent* n = b != nullptr ? b->notify() : nullptr) n->requestEncodeIFrame(now);
}

void VideoIFrameWaiter::setWaitIFrame(uint32_t reason, uint32_t now) {
    if (reason == m_reason) {
        Logger::m_instance.logger(2, "%s setWaitIFrame already set in %u for reason %u, now %u.", kTag,
                                  m_waitStamp.load(), reason, now);
        return;
    }
    Logger::m_instance.logger(2, "%s setWaitIFrame for reason %u, now %u.", kTag, reason, now);
    m_discarded = 0;
    m_waitStamp = now;
    m_reason = reason;
    if ((reason == kWaitFlowCtrlDrop || reason == kWaitAtOnce) && !m_requested && !spacingForbids(now)) request(now);
}

bool VideoIFrameWaiter::checkWaitIFrame(QVideoUploadData* frame, IVideoPublishDelegate* delegate) {
    return checkWaitIFrame(frame, delegate, uplink::tickCount());
}

bool VideoIFrameWaiter::checkWaitIFrame(QVideoUploadData* frame, IVideoPublishDelegate* delegate, uint32_t now) {
    if (m_reason == kWaitNone) return false;
    if (isKeyFrame(frame->frameType) && (m_requested || m_reason == kWaitFlowCtrlDrop)) {
        Logger::m_instance.logger(2, "%s discard %u frames for reason %u, set wait stamp %u, request stamp %u, now %u.",
                                  kTag, m_discarded.load(), m_reason.load(), m_waitStamp.load(), m_requestStamp.load(),
                                  now);
        innerResetVideoIFrameWaiter();
        return false;
    }
    checkRequestIFrame(delegate, now);
    reportDiscard(frame, delegate, now);
    return true;
}

void VideoIFrameWaiter::reportDiscard(QVideoUploadData* frame, IVideoPublishDelegate* delegate, uint32_t now) {
    ++m_discarded;
    if (delegate == nullptr) return;
    // A channel wait counts the discarded frames as the encoder's output; a
    // flow-control wait also as frames flow control dropped. An at-once wait
    // only counts them here.
    if (m_reason == kWaitChannelNotReady) delegate->statEncoderOutput(frame, now);
    if (m_reason == kWaitFlowCtrlDrop) {
        delegate->statEncoderOutput(frame, now);
        delegate->statFrameDiscardForFlowCtrl(frame, now);
    }
}

void VideoIFrameWaiter::checkRequestIFrame(IVideoPublishDelegate* delegate, uint32_t now) {
    uint32_t r = m_reason;
    if (r == kWaitFlowCtrlDrop || r == kWaitAtOnce) {
        if (!m_requested && !spacingForbids(now)) request(now);
    } else if (r == kWaitChannelNotReady) {
        if (delegate != nullptr && delegate->isVideoChannelReady() && !m_requested) request(now);
    }
}

void VideoIFrameWaiter::tryRequestIFrame(uint32_t now) {
    if (!m_requested && !spacingForbids(now)) request(now);
}

void VideoIFrameWaiter::staticsDiscardFrame(QVideoUploadData* frame, IVideoPublishDelegate* delegate, uint32_t now) {
    reportDiscard(frame, delegate, now);
}

void VideoIFrameWaiter::resetVideoIFrameWaiter() {
    Logger::m_instance.logger(2, "%s resetVIFrameWaiter.", kTag);
    innerResetVideoIFrameWaiter();
    m_requestStamp = 0;
}

void VideoIFrameWaiter::innerResetVideoIFrameWaiter() {
    m_requested = false;
    m_waitStamp = 0;
    m_discarded = 0;
    m_reason = kWaitNone;
}
