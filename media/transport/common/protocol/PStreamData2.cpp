#include "media/transport/common/protocol/PStreamData2.h"

#include "media/transport/common/protocol/MsgFieldHelpers.h"

namespace protocol::media {

void PStreamData2::reset() {
    std::string keep;
    keep.swap(payload);
    *this = PStreamData2();
    keep.clear();
    payload.swap(keep);
}

void PStreamData2::marshal(mediaSox::Pack& p) const {
    p << uid << extId << streamId << packetSeq << frameType << frameIndex << flags << packetCount << captureStamp;
    p.push_varstr32(payload);
    p << extFlag << extValue1 << extValue2 << extValue3 << extValue4;
}

void PStreamData2::unmarshal(const mediaSox::Unpack& up) {
    up >> uid >> extId >> streamId >> packetSeq >> frameType >> frameIndex >> flags >> packetCount >> captureStamp;
    payload = up.pop_varstr32();
    up >> extFlag >> extValue1;
    detail::readTail(up, extValue2);
    detail::readTail(up, extValue3);
    detail::readTail(up, extValue4);
    auxValue2 = uid;
    if (flags & 0x0200) {
        isFastAccess = true;
        flags = static_cast<uint16_t>(flags & ~0x0200);
    }
}

}  // namespace protocol::media
