#pragma once

#include <cstdint>
#include <string>

#include "media/transport/common/protocol/Marshallable.h"

namespace protocol::media {

// The voice payload carried as the chat string of audio messages: a session
// byte, a packed byte (frame count in bits 0-3, variant - 1 in bits 4-5, two
// flags in bits 6 and 7), the network codec, the first frame's index, the
// frames (each one index byte and its data) and an optional voice-activity
// byte.
struct VoiceChatEx : public mediaSox::Marshallable {
    uint8_t segmentSeq = 0;
    uint8_t frameCount = 0;
    uint16_t codecType = 0;
    uint32_t frameSeq = 0;
    bool extFlag7 = false;
    std::string payload;
    uint8_t variant = 1;
    bool extFlag6 = false;
    uint8_t keyFlag = 1;
    bool withKeyFlag = false;  // not on the wire

    uint8_t packedByte() const;
    void marshal(mediaSox::Pack& p) const override;
    // Reads what is there: missing fields keep 0 (the key flag 1) and the
    // unpacker's error flag tells that the record was short.
    void unmarshal(const mediaSox::Unpack& up) override;
    // The marshalled bytes alone (no packet header).
    std::string toString() const;
};

}  // namespace protocol::media
