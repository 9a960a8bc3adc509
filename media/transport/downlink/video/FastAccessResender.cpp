#include "media/transport/downlink/video/FastAccessResender.h"

#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/config/VideoProxyConfig.h"
#include "media/transport/downlink/video/VideoDownlinkMsgs.h"

bool FastAccessResender::pushToResendQueue(uint32_t seq, uint32_t times) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (m_owner->isUdpRecvTimeout() || m_queue.isQueued(seq)) return false;
    return m_queue.pushToResendQueue(seq, times);
}

void FastAccessResender::onCheckResend(uint32_t now) { onCheckResend(now, m_owner->getResendFloor()); }

void FastAccessResender::onCheckResend(uint32_t now, uint32_t floor) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_queue.clearOutdateResendInfoBelow(floor);
    if (isTimeToCheckResend(now)) sendDownlinkResend(now);
}

void FastAccessResender::sendDownlinkResend(uint32_t now) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    for (uint32_t i = 0; i < DownlinkResender::kMaxMessagesPerCheck && m_queue.queueSize() != 0; ++i)
        sendMergeResendRequest(now);
}

void FastAccessResender::sendMergeResendRequest(uint32_t now) {
    std::set<uint32_t> seqs;
    getResendSeqs(seqs, now);
    if (seqs.empty()) return;
    sendFastAccessMergeResendRequest(seqs, now);
    m_owner->addFastAccessMergeResent();
}

void FastAccessResender::getResendSeqs(std::set<uint32_t>& out, uint32_t now) {
    uint32_t limit = m_owner->videoConfig().getFastAccessMaxMergeResendNum();
    m_queue.getResendSeqs(out, now, limit == 0 ? kDefaultMerge : limit);
}

void FastAccessResender::sendFastAccessMergeResendRequest(std::set<uint32_t>& seqs, uint32_t now) {
    protocol::media::PLiveReSendFastAcceesStreamData msg;
    msg.speakerUid = static_cast<uint32_t>(m_owner->streamId() >> 32);
    msg.uid = m_owner->ownUid();
    msg.stamp = now;
    msg.seqs.swap(seqs);
    msg.reserved = 0;
    msg.streamid = m_owner->streamId();
    msg.streamKeyOrGroupKey = m_owner->streamKey();
    msg.appId = m_owner->appId();
    m_owner->sendMsg2Avp(mediaUri::PLiveMergeReSendStreamData, msg);
}
