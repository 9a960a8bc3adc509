// Unmarshalling of every message the access-point and subscribe-manager
// links read from the network: login and ping results, batch group
// results, broadcasts (with the embedded packet's header), service status,
// route data and the subscribe manager's ping answer; and the proxy logins
// and proxy-list request with their optional tails. Any bytes must be read
// without crashing and what was read must marshal again.
#include <cstddef>
#include <cstdint>

#include "media/transport/common/protocol/Request.h"
#include "media/transport/links/module/ApLinkMsgs.h"
#include "media/transport/links/module/ProxyLinkMsgs.h"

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
    const uint8_t kind = data[0] % 11;
    ++data;
    --size;
    using namespace protocol::media;
    switch (kind) {
        case 0:
            roundTrip<PApLoginRes>(data, size);
            break;
        case 1:
            roundTrip<PApPingRes>(data, size);
            break;
        case 2:
            roundTrip<PApBatchGroup>(data, size);
            break;
        case 3: {
            PApBroadcastData bc;
            mediaSox::Unpack up(data, size);
            bc.unmarshal(up);
            mediaCore::Request inner(bc.payload.data(), static_cast<uint32_t>(bc.payload.size()));
            inner.head();
            break;
        }
        case 4:
            roundTrip<PApServiceStatus>(data, size);
            break;
        case 5:
            roundTrip<PApRouteData>(data, size);
            break;
        case 6:
            roundTrip<PLiveSmServerPingRes>(data, size);
            break;
        case 7:
            roundTrip<PApLogin>(data, size);
            break;
        case 8:
            roundTrip<PLiveLoginAvpProxy>(data, size);
            break;
        case 9:
            roundTrip<PLiveLoginAndSubscribeTogether>(data, size);
            break;
        default:
            roundTrip<PLiveGetAvpProxyList>(data, size);
            break;
    }
    return 0;
}
