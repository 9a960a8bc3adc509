#include "media/transport/records/VoiceChatEx.h"

namespace protocol::media {

uint8_t VoiceChatEx::packedByte() const {
    uint8_t b = frameCount & 0x0F;
    if (variant != 0) b |= static_cast<uint8_t>(((variant - 1) & 0x03) << 4);
    if (extFlag6) b |= 0x40;
    if (extFlag7) b |= 0x80;
    return b;
}

void VoiceChatEx::marshal(mediaSox::Pack& p) const {
    p << segmentSeq << packedByte() << codecType << frameSeq << payload;
    if (withKeyFlag) p << keyFlag;
}

void VoiceChatEx::unmarshal(const mediaSox::Unpack& up) {
    segmentSeq = 0;
    frameCount = 0;
    codecType = 0;
    frameSeq = 0;
    payload.clear();
    // A packed byte the input cannot hold reads as 0, which is variant 1.
    variant = 1;
    extFlag6 = extFlag7 = false;
    keyFlag = 1;
    withKeyFlag = false;
    segmentSeq = up.pop_uint8();
    if (up.hasError()) return;
    uint8_t b = up.pop_uint8();
    if (up.hasError()) return;
    frameCount = b & 0x0F;
    variant = static_cast<uint8_t>(((b >> 4) & 0x03) + 1);
    extFlag6 = (b & 0x40) != 0;
    extFlag7 = (b & 0x80) != 0;
    codecType = up.pop_uint16();
    if (up.hasError()) {
        codecType = 0;
        return;
    }
    frameSeq = up.pop_uint32();
    if (up.hasError()) {
        frameSeq = 0;
        return;
    }
    // A payload cut short keeps the bytes that arrived; the error flag tells
    // the reader, and the frame slicing refuses a frame list that runs out.
    payload = up.pop_varstr();
    if (up.hasError()) return;
    if (up.size() >= 1) {
        keyFlag = up.pop_uint8();
        withKeyFlag = true;
    }
}

std::string VoiceChatEx::toString() const {
    mediaSox::Buffer buffer;
    mediaSox::Pack p(buffer);
    marshal(p);
    return std::string(p.data() != nullptr ? p.data() : "", p.size());
}

}  // namespace protocol::media
