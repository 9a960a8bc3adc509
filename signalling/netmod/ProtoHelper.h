#pragma once
// Packet header helpers and small text conversions of the signalling layer.
#include "signalling/netmod/Marshallable.h"

#include <cstdint>
#include <string>

namespace BaseNetMod {

constexpr uint32_t kPacketHeaderSize = 10;
constexpr uint32_t kMaxPacketSize = 4194304;  // 4 MiB
constexpr uint16_t kResOk = 200;

constexpr uint32_t makeUri(uint32_t msg, uint32_t svc) { return (msg << 8) | svc; }

// Length of a packet from its first four received bytes; the compact form
// (bit 31 set) carries a 12-bit length in bits 4 to 15.
inline uint32_t decodePacketLength(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    uint32_t w = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return (w & 0x80000000u) ? ((w >> 4) & 0xFFF) : w;
}

char ToHex(uint8_t nibble);

class ProtoHelper {
public:
    static std::string ProtoToString(uint32_t uri, const Marshallable& msg);
    static std::string IPv4ToString(uint32_t addrNet);
    static uint32_t StrIPv4ToUint32(const std::string& text);
    static std::string toProtoUriString(uint32_t a, uint32_t b);
    static std::string intToString(int64_t v);
    static std::string uintToString(uint32_t v);
    static std::string u64ToString(uint64_t v);
    static uint32_t string2Uint32(const std::string& text);
    static uint64_t string2Uint64(const std::string& text);
    static int64_t getInteger(const std::string& text);
    static bool isAudioProto(const void* data, uint64_t n);
    static uint32_t getUri(const void* data, uint64_t n);
    static uint32_t PAPUrUri(const std::string& text);
    static std::string IntVecToString(const int* values, size_t n);
    static std::string bin2hex(const void* data, size_t n);
    static std::string urlEncode(const std::string& text);
};

}  // namespace BaseNetMod
