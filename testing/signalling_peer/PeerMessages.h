#pragma once
// The messages the signalling peer reads and writes, with the peer's own
// encoders and decoders.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "testing/signalling_peer/PeerCodec.h"

namespace orvane::testing {

// URIs: message number << 8 | service number.
constexpr std::uint32_t kUriExchangeKey = (17u << 8) | 4;        // 4356
constexpr std::uint32_t kUriExchangeKeyRes = (21u << 8) | 4;     // 5380
constexpr std::uint32_t kUriExchangeKeyExt = (50u << 8) | 4;     // 12804
constexpr std::uint32_t kUriExchangeKeyExtRes = (51u << 8) | 4;  // 13060
constexpr std::uint32_t kUriLookup = (117u << 8) | 30;           // 29982
constexpr std::uint32_t kUriLookupRes = (118u << 8) | 30;        // 30238
constexpr std::uint32_t kUriPing = (5655u << 8) | 88;            // 1447768
constexpr std::uint32_t kUriPong = (5656u << 8) | 88;            // 1448024

// Access-point lookup request, as the client sends it.
struct LookupRequest {
    std::string context;
    std::uint64_t id64 = 0;
    std::uint32_t appId = 0;
    std::uint32_t fixedCode = 0;
    std::string hdid;
    std::string version;
    std::string extra;
    std::string region;
    StringMap props;
    bool viaTcp = false;  // set by the peer: which transport carried it

    Bytes encode() const;
    static std::optional<LookupRequest> decode(const Bytes& body);
};

struct AccessPointEntry {
    std::string ip;  // dotted IPv4 text
    std::uint32_t apTag = 0xFFFFFFFFu;
    std::vector<std::uint16_t> ports;
};

// Lookup answer.
struct LookupAnswer {
    std::string context;
    std::uint32_t areaType = 1;
    std::uint32_t ispType = 1;
    std::string myWanIp = "127.0.0.1";  // written as its four octets, first octet first
    StringMap props;
    std::vector<AccessPointEntry> tcpAps;
    std::vector<AccessPointEntry> transAps;

    Bytes encode() const;
    static std::optional<LookupAnswer> decode(const Bytes& body);
};

// Key-exchange request, basic (4356) or extended (12804).
struct KeyExchangeRequest {
    bool extended = false;
    Bytes modulus;        // unsigned big-endian
    Bytes exponent;       // unsigned big-endian
    std::string payload;  // extended only

    Bytes encode() const;
    static std::optional<KeyExchangeRequest> decode(std::uint32_t uri, const Bytes& body);
};

// Key-exchange answer, basic (5380) or extended (13060).
struct KeyExchangeAnswer {
    bool extended = false;
    Bytes encryptedKey;
    Bytes oobPacket;      // extended only; a whole framed packet or empty
    bool withOob = true;  // extended only: false leaves the trailing field out

    Bytes encode() const;
    static std::optional<KeyExchangeAnswer> decode(std::uint32_t uri, const Bytes& body);
};

struct PingRequest {
    std::string context;
    std::uint32_t appId = 0;
    StringMap props;

    Bytes encode() const;
    static std::optional<PingRequest> decode(const Bytes& body);
};

struct PingAnswer {
    std::string context;
    std::uint64_t serverTs = 0;
    std::uint32_t heartbeatSec = 0;
    StringMap props;
    bool withProps = true;  // false: the answer ends after the heartbeat

    Bytes encode() const;
    static std::optional<PingAnswer> decode(const Bytes& body);
};

}  // namespace orvane::testing
