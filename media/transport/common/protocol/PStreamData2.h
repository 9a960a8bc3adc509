#pragma once

#include <cstdint>
#include <string>

#include "media/transport/common/protocol/Marshallable.h"

namespace protocol::media {

// One received video packet as the per-stream handler, the frame assembler
// and the sequence bookkeeping see it. Records are pooled: the receive
// module fills one per accepted packet and hands it back when done. The
// first fifteen fields form the packed form.
struct PStreamData2 : public mediaSox::Marshallable {
    uint32_t uid = 0;  // on the receive path: 0 for a resend answer, all ones otherwise
    uint32_t extId = 0;
    uint64_t streamId = 0;  // high 32 bits: the publisher's uid
    uint32_t packetSeq = 0;
    uint8_t frameType = 0;  // packed 2-bit type history, low bits this frame
    uint32_t frameIndex = 0;
    uint16_t flags = 0;  // low byte: the proxy's packet step
    uint16_t packetCount = 0;
    uint32_t captureStamp = 0;
    std::string payload;
    uint8_t extFlag = 0;
    uint32_t extValue1 = 0;
    uint32_t extValue2 = 0;
    uint32_t extValue3 = 0;
    uint16_t extValue4 = 0;
    // Not in the packed form.
    uint8_t temporalLayer = 0;
    uint64_t extId64 = 0;
    uint32_t auxValue1 = 0;
    uint32_t auxValue2 = 0xFFFFFFFFu;
    uint32_t recvStamp = 0;
    uint32_t auxValue3 = 0;
    uint32_t peerIp = 0;
    uint16_t peerPort = 0;
    uint8_t streamSource = 0;
    bool isResend = false;
    bool isFastAccess = false;
    bool isReceived = false;
    bool isLastPacket = false;
    bool recordFlag1 = false;
    bool recordFlag2 = false;

    // Back to the construction defaults; the payload keeps its capacity so
    // a pooled record fills again without allocating.
    void reset();
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

}  // namespace protocol::media
