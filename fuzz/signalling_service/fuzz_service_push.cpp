// Arbitrary bodies under every push URI (ping answer, forced log-out, both
// broadcasts, unicast), handed to a real service channel: unpacking, CRC
// checks and the duplicate windows.
#include "FuzzChannel.h"

#include "signalling/service/core/ServiceMessages.h"

using namespace protocol::service;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint32_t uris[] = {URI_PING_RES, URI_FORCE_OUT, URI_BROADCAST, URI_BROADCAST_V2, URI_UNICAST};
    if (size < 1) return 0;
    Service::ServiceChannel* ch = fuzzsvc::channel();
    uint32_t uri = uris[data[0] % (sizeof(uris) / sizeof(uris[0]))];
    std::string pkt = fuzzsvc::packet(uri, data + 1, size - 1);
    BaseNetMod::AutoLock l(fuzzsvc::moduleLock());
    BaseNetMod::ProtoPacket* p = Service::gApp->packetPool().newPacket(pkt.data(), pkt.size(), 0);
    if (p) {
        ch->onData(p);
        Service::gApp->packetPool().freePacket(p);
    }
    return 0;
}
