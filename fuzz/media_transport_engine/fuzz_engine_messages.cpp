// Unmarshalling of the messages the transport engine reads and writes: the
// token update, the routed string-uid request and its body, and the encoded
// video frame record. Each must read any bytes without crashing and
// re-marshal what it read.
#include <cstddef>
#include <cstdint>

#include "media/transport/bridge/TransNotifyEvents.h"
#include "media/transport/extend/handle/RequestMsgs.h"

namespace {
template <class T>
void roundTrip(const uint8_t* data, size_t size) {
    T msg;
    mediaSox::Unpack up(data, size);
    msg.unmarshal(up);
    mediaSox::Buffer buf;
    mediaSox::Pack p(buf);
    msg.marshal(p);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t kind = data[0] % 4;
    ++data;
    --size;
    switch (kind) {
        case 0:
            roundTrip<protocol::media::PLiveUpdateToken>(data, size);
            break;
        case 1:
            roundTrip<protocol::media::PSCI_RouteRequest>(data, size);
            break;
        case 2:
            roundTrip<protocol::media::StrUidTransReq>(data, size);
            break;
        default:
            roundTrip<VideoEncodedFrame>(data, size);
            break;
    }
    return 0;
}
