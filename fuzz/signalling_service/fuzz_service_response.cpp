// Arbitrary response bodies under every response URI the task manager reads
// (and one it does not), handed to a real service channel with requests
// pending, so matching, late answers and unknown ids are all exercised.
#include "FuzzChannel.h"

#include "signalling/service/core/ServiceMessages.h"

using namespace protocol::service;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint32_t uris[] = {URI_LOGIN_RES,    URI_LOGOUT_RES, URI_ROUTE_RES, URI_SUB_RES,
                                    URI_COMPRESS_RES, URI_SUB_V2_RES, svcUri(5699)};
    if (size < 1) return 0;
    Service::ServiceChannel* ch = fuzzsvc::channel();
    uint32_t uri = uris[data[0] % (sizeof(uris) / sizeof(uris[0]))];
    std::string pkt = fuzzsvc::packet(uri, data + 1, size - 1);
    BaseNetMod::AutoLock l(fuzzsvc::moduleLock());
    // A request waiting under a small id, so some inputs match it.
    if (!ch->taskManager->isPending(1)) {
        auto* t = new Service::RPCTask();
        t->reqId = 1;
        t->fromApp = false;
        t->channel = ch;
        ch->taskManager->AddRequest(t);
    }
    BaseNetMod::ProtoPacket* p = Service::gApp->packetPool().newPacket(pkt.data(), pkt.size(), 0);
    if (p) {
        ch->onData(p);
        Service::gApp->packetPool().freePacket(p);
    }
    return 0;
}
