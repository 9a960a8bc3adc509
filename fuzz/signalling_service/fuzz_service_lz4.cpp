// Compressed messages: the input is cut into blocks (a length byte before
// each) that continue one stream through the channel's decoder and its
// handling of the decoded inner packets.
#include "FuzzChannel.h"

#include "signalling/netmod/Marshallable.h"
#include "signalling/service/core/ServiceMessages.h"

using namespace protocol::service;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Service::ServiceChannel* ch = fuzzsvc::channel();
    BaseNetMod::AutoLock l(fuzzsvc::moduleLock());
    size_t i = 0;
    while (i < size) {
        size_t n = data[i++];
        n = std::min(n * 4, size - i);
        PCS_CompressMsg m;
        m.innerUri = URI_UNICAST;
        m.data.assign(reinterpret_cast<const char*>(data + i), n);
        m.needAck = (n & 1) != 0;
        ch->handleCompressMsg(m);
        i += n;
    }
    return 0;
}
