#pragma once

#include <cstdint>

#include "media/transport/common/memory/MemPacketPool.h"
#include "media/transport/common/protocol/VideoStreamMsgs.h"
#include "media/transport/uplink/video/VideoUplinkSupport.h"

// One packet of the published video: the wire fields of the client's packet
// record plus the bookkeeping the uplink keeps beside them (never on the
// wire as such). Owned in turn by the preparer's list, the policy's upload
// list, the sender's resend map and the pool; a non-zero firstSendStamp
// means the resend map owns it.
struct VideoUpPacket : public protocol::media::PStreamData3 {
    uint8_t lastPacketOfFrame = 0;
    uint32_t frameDts = 0;
    uint32_t plannedSendStamp = 0;  // earliest normal send, 0 = at once
    uint32_t lastIFrameIndex = 0;
    uint32_t firstSendStamp = 0;  // entered the resend map; 0 = never sent
    uint32_t flowQueueEnterStamp = 0;
    uint32_t resendTimes = 0;
    uint32_t frameStamp = 0;  // the frame was packetised
    uint32_t normalSendStamp = 0;
    uint32_t pushToSendStamp = 0;  // last queued into a send list
    uint32_t frameFirstSeq = 0;

    uint32_t payloadSize() const { return static_cast<uint32_t>(data.size()); }
    uint32_t frameLastSeq() const { return frameFirstSeq + 2u * frameNum - 2u; }
    // Back to the constructed state, keeping the payload's storage.
    void reset() {
        std::string keep;
        keep.swap(data);
        keep.clear();
        *this = VideoUpPacket();
        data.swap(keep);
    }
};

// Flags of a prepared packet.
namespace video_flags {
constexpr uint16_t kFirstPacket = 0x1101;
constexpr uint16_t kOtherPacket = 0x0101;
constexpr uint16_t kResent = 0x8000;
constexpr uint16_t kPadding = 0x0200;
}  // namespace video_flags

namespace video_uplink {

// Packets come from the process-wide pool when it exists (the publish
// module creates it), else from the heap.
inline VideoUpPacket* takePacket() {
    MemPacketPool<VideoUpPacket>* pool = MemPacketPool<VideoUpPacket>::m_pInstance;
    return pool != nullptr ? pool->getPacket() : new VideoUpPacket();
}
inline void givePacket(VideoUpPacket* p) {
    if (p == nullptr) return;
    MemPacketPool<VideoUpPacket>* pool = MemPacketPool<VideoUpPacket>::m_pInstance;
    if (pool != nullptr)
        pool->pushPacket(p);
    else
        delete p;
}

}  // namespace video_uplink
