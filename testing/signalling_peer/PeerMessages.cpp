#include "testing/signalling_peer/PeerMessages.h"

#include <arpa/inet.h>

namespace orvane::testing {

namespace {

template <typename T>
std::optional<T> okOr(const PeerReader& r, T value) {
    if (!r.ok()) return std::nullopt;
    return value;
}

void writeEntries(PeerWriter& w, const std::vector<AccessPointEntry>& aps) {
    w.u32(static_cast<std::uint32_t>(aps.size()));
    for (auto& ap : aps) {
        w.str16(ap.ip).u32(ap.apTag).u32(static_cast<std::uint32_t>(ap.ports.size()));
        for (auto p : ap.ports) w.u16(p);
    }
}

std::vector<AccessPointEntry> readEntries(PeerReader& r) {
    std::vector<AccessPointEntry> aps;
    std::uint32_t n = r.u32();
    for (std::uint32_t i = 0; i < n && r.ok(); ++i) {
        AccessPointEntry ap;
        ap.ip = r.str16();
        ap.apTag = r.u32();
        std::uint32_t np = r.u32();
        for (std::uint32_t k = 0; k < np && r.ok(); ++k) ap.ports.push_back(r.u16());
        aps.push_back(std::move(ap));
    }
    return aps;
}

}  // namespace

Bytes LookupRequest::encode() const {
    PeerWriter w;
    w.str16(context).u64(id64).u32(appId).u32(fixedCode).str16(hdid).str16(version).str16(extra).str16(region).map(
        props);
    return w.take();
}

std::optional<LookupRequest> LookupRequest::decode(const Bytes& body) {
    PeerReader r(body);
    LookupRequest q;
    q.context = r.str16();
    q.id64 = r.u64();
    q.appId = r.u32();
    q.fixedCode = r.u32();
    q.hdid = r.str16();
    q.version = r.str16();
    q.extra = r.str16();
    q.region = r.str16();
    q.props = r.map();
    return okOr(r, q);
}

Bytes LookupAnswer::encode() const {
    PeerWriter w;
    in_addr a{};
    ::inet_pton(AF_INET, myWanIp.c_str(), &a);
    const auto* octets = reinterpret_cast<const std::uint8_t*>(&a.s_addr);
    w.str16(context).u32(areaType).u32(ispType).raw({octets, 4}).map(props);
    writeEntries(w, tcpAps);
    writeEntries(w, transAps);
    return w.take();
}

std::optional<LookupAnswer> LookupAnswer::decode(const Bytes& body) {
    PeerReader r(body);
    LookupAnswer a;
    a.context = r.str16();
    a.areaType = r.u32();
    a.ispType = r.u32();
    std::uint8_t o[4] = {r.u8(), r.u8(), r.u8(), r.u8()};
    a.myWanIp =
        std::to_string(o[0]) + "." + std::to_string(o[1]) + "." + std::to_string(o[2]) + "." + std::to_string(o[3]);
    a.props = r.map();
    a.tcpAps = readEntries(r);
    a.transAps = readEntries(r);
    return okOr(r, a);
}

Bytes KeyExchangeRequest::encode() const {
    PeerWriter w;
    w.str16(modulus).str16(exponent);
    if (extended) w.str32(payload);
    return w.take();
}

std::optional<KeyExchangeRequest> KeyExchangeRequest::decode(std::uint32_t uri, const Bytes& body) {
    if (uri != kUriExchangeKey && uri != kUriExchangeKeyExt) return std::nullopt;
    PeerReader r(body);
    KeyExchangeRequest q;
    q.extended = uri == kUriExchangeKeyExt;
    q.modulus = r.bytes16();
    q.exponent = r.bytes16();
    if (q.extended && r.remaining() > 0) q.payload = r.str32();
    if (q.modulus.empty() || q.exponent.empty()) return std::nullopt;
    return okOr(r, q);
}

Bytes KeyExchangeAnswer::encode() const {
    PeerWriter w;
    w.str16(encryptedKey);
    if (extended && withOob) w.str32(oobPacket);
    return w.take();
}

std::optional<KeyExchangeAnswer> KeyExchangeAnswer::decode(std::uint32_t uri, const Bytes& body) {
    if (uri != kUriExchangeKeyRes && uri != kUriExchangeKeyExtRes) return std::nullopt;
    PeerReader r(body);
    KeyExchangeAnswer a;
    a.extended = uri == kUriExchangeKeyExtRes;
    a.encryptedKey = r.bytes16();
    a.withOob = a.extended && r.remaining() > 0;
    if (a.withOob) a.oobPacket = r.bytes32();
    return okOr(r, a);
}

Bytes PingRequest::encode() const {
    PeerWriter w;
    w.str16(context).u32(appId).map(props);
    return w.take();
}

std::optional<PingRequest> PingRequest::decode(const Bytes& body) {
    PeerReader r(body);
    PingRequest q;
    q.context = r.str16();
    if (r.ok() && r.remaining() == 0) return q;  // the fields after the context are optional
    q.appId = r.u32();
    q.props = r.map();
    return okOr(r, q);
}

Bytes PingAnswer::encode() const {
    PeerWriter w;
    w.str16(context).u64(serverTs).u32(heartbeatSec);
    if (withProps) w.map(props);
    return w.take();
}

std::optional<PingAnswer> PingAnswer::decode(const Bytes& body) {
    PeerReader r(body);
    PingAnswer a;
    a.context = r.str16();
    a.serverTs = r.u64();
    if (r.ok() && r.remaining() == 0) return a;
    a.heartbeatSec = r.u32();
    a.withProps = r.ok() && r.remaining() > 0;
    if (a.withProps) a.props = r.map();
    return okOr(r, a);
}

}  // namespace orvane::testing
