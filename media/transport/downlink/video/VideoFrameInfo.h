#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/transport/common/utils/AVframe.h"
#include "media/transport/common/protocol/PStreamData2.h"

class FrameUtils;

// The packets of one video frame being assembled, kept in sequence order
// until all have arrived. Records are pooled and reused: the payload slots
// keep their capacity across reset so a steady stream assembles frames
// without allocating.
class VideoFrameInfo {
public:
    static constexpr size_t kKeptSlots = 64;
    static constexpr size_t kKeptPayloadBytes = 4096;
    // Ignores a packet whose packet count disagrees with the frame's first
    // packet, or whose sequence number is already held.
    void pushPacket(const protocol::media::PStreamData2* packet, uint32_t now);
    bool isReady() const { return m_expected != 0 && m_count == m_expected; }
    // Concatenates the payloads in sequence order into a new frame; false
    // (and the record emptied) when the codec is not one we play or no
    // buffer can be had. count is the frame's packet count.
    bool getNetFrame(AVframe& frame, uint32_t& count);
    uint32_t getFirstPacketSeq() const { return m_count == 0 ? 0 : m_slots[0].seq; }
    uint32_t getLastPacketSeq() const { return m_count == 0 ? 0 : m_slots[m_count - 1].seq; }
    uint32_t getPacketCount() const { return m_expected; }
    uint32_t heldPackets() const { return m_count; }
    uint32_t heldBytes() const { return m_totalBytes; }
    uint32_t frameIndex() const { return m_frameIndex; }
    uint32_t lastArrival() const { return m_lastArrival; }
    void reset();

    // The codec a frame's video tag header names (read from the start of
    // its first payload) and the frame type of its packing type.
    static uint32_t netCodecOf(FrameUtils& fu, const uint8_t* data, uint32_t length, uint8_t packType, uint32_t& type);
    static bool isPlayableCodec(uint32_t codec);
    // Fills a network frame of a codec we play around its payload, which is
    // already in frame.data / frame.dataSize: stamps from the payload, SVC
    // bytes.
    static void fillNetFrame(FrameUtils& fu, AVframe& frame, uint32_t type, uint32_t codec, uint8_t packType,
                             uint32_t frameIndex, uint32_t lastSeq, bool fastAccess, bool resent, uint8_t svcInfo,
                             uint32_t now);

private:
    struct Slot {
        uint32_t seq = 0;
        std::string payload;
    };
    std::vector<Slot> m_slots;  // first m_count in sequence order
    uint32_t m_count = 0;
    uint32_t m_expected = 0;
    uint32_t m_frameIndex = 0;
    uint8_t m_packType = 0;
    uint8_t m_svc = 0;
    uint32_t m_totalBytes = 0;
    uint32_t m_lastArrival = 0;
    bool m_fastAccess = false;
    bool m_resent = false;
};
