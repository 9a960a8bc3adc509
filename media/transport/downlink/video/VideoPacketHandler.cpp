#include "media/transport/downlink/video/VideoPacketHandler.h"

#include <algorithm>
#include <iterator>

#include "media/transport/common/type/StrStream.h"
#include "media/transport/common/log/Logger.h"
#include "media/transport/common/utils/FrameUtils.h"
#include "media/transport/common/utils/SEIUtility.h"

VideoPacketHandler::VideoPacketHandler(IVideoRecvModuleParent* parent, uint32_t appId, uint64_t streamId)
    : m_parent(parent),
      m_appId(appId),
      m_streamId(streamId),
      m_processor(appId, static_cast<uint32_t>(streamId >> 32)),
      m_receiver(this) {}

VideoPacketHandler::~VideoPacketHandler() = default;

std::string VideoPacketHandler::streamKey() {
    std::string key;
    m_parent->getStreamOrGroupKey(m_streamId, key);
    return key;
}

void VideoPacketHandler::onRecvPacket3(protocol::media::PStreamData2& packet, uint32_t now, bool checkedNew) {
    const bool duplicate =
        !checkedNew && (packet.isReceived || m_status.hasProperty(packet.packetSeq, SeqStatus::kReceived));
    m_receiver.recvVideo(&packet, duplicate, now);
    if (duplicate) return;
    m_parent->onRecvVideoPacket(m_streamId, now, packet.packetSeq, packet.isResend);
    m_parent->statRecvVideoPacket(m_streamId, packet.packetSeq, static_cast<uint32_t>(packet.payload.size()));
    if (!packet.isResend && !packet.isFastAccess) {
        m_normalRange.add(packet.packetSeq);
        m_parent->statRecvNormalVideoPacket(m_streamId, packet.packetSeq);
    }
    AVframe frame;
    uint32_t count = 0;
    if (!m_processor.processVideoPacket(&packet, frame, now, count)) return;
    extractSeiData(frame);
    m_parent->processVideoFrame(frame, count, packet.streamSource);
    frame.seiData.clear();
    frame.seiData.shrink_to_fit();
}

void VideoPacketHandler::extractSeiData(AVframe& frame) {
    constexpr uint32_t kH264 = 2000, kH265 = 2002;
    if (frame.codecType == kH264) {
        SEIUtility::decodeUserDataFromH264FlvPayloadBuffer(frame.data, frame.dataSize, frame.seiData);
    } else if (frame.codecType == kH265) {
        SEIUtility::decodeUserDataFromH265FlvPayloadBuffer(frame.data, frame.dataSize, frame.seiData);
    } else {
        Logger::m_instance.logger(2,
                                  "sei: error frame.m_netCodec:%d, not NET_VIDEO_H264:%d, or NET_VIDEO_H265:%d, "
                                  "frame.data.size:%u, pts%u, sei.length:%u",
                                  static_cast<int32_t>(frame.codecType), kH264, kH265, frame.dataSize, frame.pts,
                                  static_cast<uint32_t>(frame.seiData.size()));
    }
}

void VideoPacketHandler::onTimeout(uint32_t count, uint32_t now) {
    m_receiver.onTimeout(count, now, 0);
    if (uint32_t id = m_parent->getLastDecodedFrameId(m_streamId); id != 0) m_processor.deleteTimeoutInfo(id);
}

void VideoPacketHandler::resetPacketHandler() {
    m_processor.reset();
    m_receiver.reset();
    m_status.reset();
    m_normalRange.reset();
    m_frameIds.reset();
    m_strayPackets = 0;
    m_rejectedTotal = 0;
    std::fill(std::begin(m_rejected), std::end(m_rejected), 0u);
}

void VideoPacketHandler::restart() {
    resetPacketHandler();
    m_processor.restart();
    m_receiver.restart();
    m_status.restart();
    m_started.store(true);
}

void VideoPacketHandler::retire() {
    m_receiver.retire();
    restart();
    m_processor.fillSpares();
    m_receiver.fillSpares();
    m_parent = nullptr;
}

void VideoPacketHandler::takeBack(IVideoRecvModuleParent* parent) {
    m_parent = parent;
    m_receiver.resume();
}

void VideoPacketHandler::onLiveResendStreamDataFailAck(const protocol::media::PLiveResendStreamDataFailAck& ack) {
    m_parent->downlinkStats().setResendFailReason(m_streamId, ack.failReason);
    for (uint32_t seq : ack.seqNums) m_status.addProperty(seq, SeqStatus::kResendFailed);
    auto n = static_cast<uint32_t>(ack.seqNums.size());
    m_rejectedTotal += n;
    m_rejected[ack.failReason < 5 ? ack.failReason : 5] += n;
}

void VideoPacketHandler::dumpVideoResendTraceInfo(StrStream& out) {
    out << "resendReject " << m_rejectedTotal << " rejectReason ";
    for (uint32_t c : m_rejected) out << c << " ";
    m_receiver.getVideoResendTrace().toStr(out);
    m_rejectedTotal = 0;
    std::fill(std::begin(m_rejected), std::end(m_rejected), 0u);
}

// ---------------------------------------------------------------- kept handlers

KeptVideoPacketHandlers::~KeptVideoPacketHandlers() {
    for (VideoPacketHandler* h : m_kept) delete h;
}

std::shared_ptr<VideoPacketHandler> KeptVideoPacketHandlers::make(IVideoRecvModuleParent* parent, uint32_t appId,
                                                                  uint64_t streamId) {
    VideoPacketHandler* handler = nullptr;
    if (KeptVideoPacketHandlers* kept = m_pInstance.load()) {
        std::lock_guard<std::mutex> g(kept->m_lock);
        auto it = std::find_if(kept->m_kept.begin(), kept->m_kept.end(), [&](VideoPacketHandler* h) {
            return h->getStreamId() == streamId && h->appId() == appId;
        });
        if (it != kept->m_kept.end()) {
            handler = *it;
            kept->m_kept.erase(it);
        }
    }
    if (handler != nullptr)
        handler->takeBack(parent);
    else
        handler = new VideoPacketHandler(parent, appId, streamId);
    return std::shared_ptr<VideoPacketHandler>(handler, &KeptVideoPacketHandlers::give);
}

void KeptVideoPacketHandlers::give(VideoPacketHandler* handler) {
    KeptVideoPacketHandlers* kept = m_pInstance.load();
    auto room = [&] {
        const bool sameStream = std::any_of(kept->m_kept.begin(), kept->m_kept.end(), [&](VideoPacketHandler* h) {
            return h->getStreamId() == handler->getStreamId() && h->appId() == handler->appId();
        });
        return !sameStream && kept->m_kept.size() < kMaxKept;
    };
    if (kept != nullptr) {
        std::unique_lock<std::mutex> g(kept->m_lock);
        if (room()) {
            g.unlock();
            // Made as new before it is kept: what the stream left (requests,
            // frames, traced losses) goes back to its pools now, while they
            // are there.
            handler->retire();
            g.lock();
            if (room()) {
                kept->m_kept.push_back(handler);
                return;
            }
        }
    }
    delete handler;
}

size_t KeptVideoPacketHandlers::size() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_kept.size();
}
