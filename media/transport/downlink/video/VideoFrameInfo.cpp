#include "media/transport/downlink/video/VideoFrameInfo.h"

#include <algorithm>
#include <cstring>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/utils/FrameUtils.h"

namespace {
constexpr const char* kTag = "[videoRecv]";
constexpr uint32_t kH264 = 2000;
constexpr uint32_t kH265 = 2002;

// Sequence numbers of one frame lie close together, so the serial order is
// a strict order among them even across the 32-bit wrap.
bool seqBefore(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }
}  // namespace

void VideoFrameInfo::pushPacket(const protocol::media::PStreamData2* packet, uint32_t now) {
    if (packet == nullptr) return;
    if (m_count == 0 && m_expected == 0) {
        m_frameIndex = packet->frameIndex;
        m_packType = packet->frameType;
        m_expected = packet->packetCount;
        m_svc = packet->temporalLayer;
    } else if (packet->packetCount != m_expected) {
        Logger::m_instance.logger(
            4, "%s VideoFrameInfo packet number is not the same(frame index: %u, current: %u, received packet: %u).",
            kTag, m_frameIndex, m_expected, static_cast<uint32_t>(packet->packetCount));
        return;
    }
    auto end = m_slots.begin() + m_count;
    auto pos = std::lower_bound(m_slots.begin(), end, packet->packetSeq,
                                [](const Slot& s, uint32_t seq) { return seqBefore(s.seq, seq); });
    if (pos != end && pos->seq == packet->packetSeq) return;
    size_t at = static_cast<size_t>(pos - m_slots.begin());
    if (m_count == m_slots.size()) m_slots.emplace_back();
    Slot& fresh = m_slots[m_count];
    fresh.seq = packet->packetSeq;
    fresh.payload.assign(packet->payload);
    // Move the filled slot into place; rotating swaps strings, no copies.
    std::rotate(m_slots.begin() + at, m_slots.begin() + m_count, m_slots.begin() + m_count + 1);
    ++m_count;
    m_totalBytes += static_cast<uint32_t>(packet->payload.size());
    m_lastArrival = now;
    m_fastAccess = m_fastAccess || packet->isFastAccess;
    m_resent = m_resent || packet->isResend;
}

uint32_t VideoFrameInfo::netCodecOf(FrameUtils& fu, const uint8_t* data, uint32_t length, uint8_t packType,
                                    uint32_t& type) {
    type = fu.getVideoFrameTypeFromPackType(packType, 0);
    return fu.getVideoCodecType(data, length, static_cast<int32_t>(type), nullptr, false);
}

bool VideoFrameInfo::isPlayableCodec(uint32_t codec) { return codec == kH264 || codec == kH265; }

void VideoFrameInfo::fillNetFrame(FrameUtils& fu, AVframe& frame, uint32_t type, uint32_t codec, uint8_t packType,
                                  uint32_t frameIndex, uint32_t lastSeq, bool fastAccess, bool resent, uint8_t svcInfo,
                                  uint32_t now) {
    frame.mediaKind = 2;
    frame.frameId = frameIndex;
    frame.codecType = codec;
    frame.recvStamp = now;
    frame.frameType = type;
    frame.packType = packType;
    frame.frameUnits = 1;
    frame.packetId = lastSeq;
    frame.isFastAccess = fastAccess ? 1 : 0;
    frame.jitterAsIs = resent ? 1 : 0;
    frame.captureStamp = fu.getCapstampFromVideoStreamData(frame);
    frame.pts = frame.captureStamp + fu.getPostampFromVideoStreamData(frame);
    frame.keyFrameIdx = fu.getKeyFrameIdxFrameSEI(frame);
    frame.svcTid = svcInfo & 3;
    frame.svcPrevTids = static_cast<uint8_t>(svcInfo >> 2);
}

bool VideoFrameInfo::getNetFrame(AVframe& frame, uint32_t& count) {
    FrameUtils* fu = FrameUtils::instance();
    // No frame helper (start-up, shut-down) or nothing held: no frame.
    if (fu == nullptr || m_count == 0) {
        reset();
        return false;
    }
    // The codec is checked before a buffer is taken for the frame.
    const std::string& first = m_slots[0].payload;
    uint32_t type = 0;
    const uint32_t codec = netCodecOf(*fu, reinterpret_cast<const uint8_t*>(first.data()),
                                      static_cast<uint32_t>(first.size()), m_packType, type);
    if (!isPlayableCodec(codec)) {
        Logger::m_instance.logger(
            4, "%s VideoFrameInfo get net frame failed, as packets net codec: %d is not supported,frame index: %u",
            kTag, static_cast<int32_t>(codec), m_frameIndex);
        reset();
        return false;
    }
    uint8_t* buf = fu->allocBuffer(m_totalBytes, false, false, 0);
    if (buf == nullptr) {
        Logger::m_instance.logger(4, "%s VideoFrameInfo get frame failed, as fail to alloc buffer, frame index: %u",
                                  kTag, m_frameIndex);
        reset();
        return false;
    }
    uint32_t off = 0;
    for (uint32_t i = 0; i < m_count; ++i) {
        std::memcpy(buf + off, m_slots[i].payload.data(), m_slots[i].payload.size());
        off += static_cast<uint32_t>(m_slots[i].payload.size());
    }
    frame.data = buf;
    frame.dataSize = m_totalBytes;
    uint32_t lastSeq = getFirstPacketSeq() + 2 * (m_expected - 1);
    fillNetFrame(*fu, frame, type, codec, m_packType, m_frameIndex, lastSeq, m_fastAccess, m_resent, m_svc,
                 m_lastArrival);
    count = m_expected;
    return true;
}

void VideoFrameInfo::reset() {
    for (uint32_t i = 0; i < m_count; ++i) m_slots[i].payload.clear();
    // A pooled record keeps the slots of an ordinary frame for the next one,
    // not the memory of the largest frame it ever held.
    if (m_slots.size() > kKeptSlots) {
        m_slots.resize(kKeptSlots);
        m_slots.shrink_to_fit();
    }
    for (Slot& slot : m_slots)
        if (slot.payload.capacity() > kKeptPayloadBytes) std::string().swap(slot.payload);
    m_count = 0;
    m_expected = 0;
    m_frameIndex = 0;
    m_packType = 0;
    m_svc = 0;
    m_totalBytes = 0;
    m_lastArrival = 0;
    m_fastAccess = false;
    m_resent = false;
}
