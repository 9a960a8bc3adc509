// The detection messages read from the network (the UDP ping answer, the
// detect list, the sync answer) and the two the client writes: any bytes
// must be read without crashing, and what was read must marshal again.
#include <cstddef>
#include <cstdint>

#include "media/transport/links/module/ProxyDetectMsgs.h"

using namespace protocol::media;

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
    const uint8_t kind = data[0] % 6;
    ++data;
    --size;
    switch (kind) {
        case 0:
            roundTrip<PLiveAvpDetectPingRes>(data, size);
            break;
        case 1:
            roundTrip<PLiveStartDetect>(data, size);
            break;
        case 2:
            roundTrip<PLiveAvpDetectPing>(data, size);
            break;
        case 3:
            roundTrip<PUserReportDetectResult>(data, size);
            break;
        case 4:
            roundTrip<PUserInfoSync2PA>(data, size);
            break;
        default: {
            uint64_t paId = 0;
            mediaSox::Unpack up(data, size);
            readUserInfoSyncRes(up, paId);
        }
    }
    return 0;
}
