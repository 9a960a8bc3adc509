// Feeds arbitrary bytes to the signalling peer's stream cutter and to every
// message decoder the peer runs on client input.
#include <cstddef>
#include <cstdint>

#include "testing/signalling_peer/PeerCodec.h"
#include "testing/signalling_peer/PeerMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvane::testing;
    std::span<const std::uint8_t> bytes(data, size);
    (void)parsePacket(bytes);
    PacketCutter cutter;
    cutter.append(bytes);
    while (auto p = cutter.next()) {
        (void)LookupRequest::decode(p->body);
        (void)KeyExchangeRequest::decode(p->uri, p->body);
        (void)PingRequest::decode(p->body);
        (void)LookupAnswer::decode(p->body);
        (void)KeyExchangeAnswer::decode(p->uri, p->body);
        (void)PingAnswer::decode(p->body);
    }
    return 0;
}
