#include "media/transport/downlink/video/VideoFastAccessHandler.h"

#include <algorithm>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/downlink/video/VideoDownlinkMsgs.h"

uint32_t VideoFastAccessHandler::bitmap(uint64_t streamId, uint32_t sendSeq) const {
    auto it = m_seen.find(streamId);
    if (it == m_seen.end()) return 0;
    uint32_t bits = 0;
    for (uint32_t l = 0; l < 32; ++l)
        if (std::binary_search(it->second.sendSeqs.begin(), it->second.sendSeqs.end(), sendSeq - 8 * (l + 1)))
            bits |= 1u << l;
    return bits;
}

void VideoFastAccessHandler::remember(uint64_t streamId, uint32_t sendSeq) {
    auto it = m_seen.find(streamId);
    if (it == m_seen.end()) {
        if (m_seen.size() >= kMaxStreams)
            m_seen.erase(std::min_element(m_seen.begin(), m_seen.end(), [](const auto& a, const auto& b) {
                return a.second.lastUse < b.second.lastUse;
            }));
        it = m_seen.emplace(streamId, Seen()).first;
        m_streams = m_seen.size();
        it->second.sendSeqs.reserve(kMaxPerStream + 1);
    }
    it->second.lastUse = ++m_uses;
    auto& seen = it->second.sendSeqs;
    auto at = std::lower_bound(seen.begin(), seen.end(), sendSeq);
    if (at != seen.end() && *at == sendSeq) return;
    seen.insert(at, sendSeq);
    if (seen.size() >= kMaxPerStream + 1) seen.erase(seen.begin());
}

template <class Ack>
void VideoFastAccessHandler::answer(uint32_t uri, Ack& ack, uint64_t streamId, uint32_t sendSeq, bool tcp) {
    ack.streamId = streamId;
    ack.appId = m_appId();
    ack.uid = m_uid();
    ack.sendSeq = sendSeq;
    ack.recvBitmap = bitmap(streamId, sendSeq);
    m_send(uri, ack, !tcp);
    remember(streamId, sendSeq);
}

void VideoFastAccessHandler::onVideoFastAccess(const protocol::media::PLiveVideoFastAccess* msg, bool tcp) {
    if (msg == nullptr) return;
    protocol::media::PLiveVideoFastAccessAck ack;
    answer(mediaUri::PLiveVideoFastAccessAck, ack, msg->streamId, msg->sendSeqNum, tcp);
}

void VideoFastAccessHandler::onVideoFastAccess(const protocol::media::PLiveVideoSimpFastAccess* msg, bool tcp) {
    if (msg == nullptr) return;
    protocol::media::PLiveVideoSimpFastAccessAck ack;
    ack.streamIndex = msg->streamIndex;
    answer(mediaUri::PLiveVideoSimpFastAccessAck, ack, msg->streamId, msg->sendSeqNum, tcp);
}

void VideoFastAccessHandler::resetVideoFastAccessHandler() {
    Logger::m_instance.logger(2, "%s reset video fast access info", "[loginAndSub]");
    m_seen.clear();
    m_streams = 0;
}
