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

void VideoPacketHandler::onRecvPacket3(protocol::media::PStreamData2& packet, uint32_t now) {
    bool duplicate = packet.isReceived || m_status.hasProperty(packet.packetSeq, SeqStatus::kReceived);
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
    m_processor.deleteStaleFrames(now);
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
