#include "signalling/netmod/ProtoHelper.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdio>

namespace BaseNetMod {

char ToHex(uint8_t n) { return n < 10 ? char('0' + n) : char('A' + (n - 10)); }

std::string ProtoHelper::ProtoToString(uint32_t uri, const Marshallable& msg) {
    MarshalBuffer buf;
    Pack pk(buf, kPacketHeaderSize);
    msg.marshal(pk);
    uint8_t hdr[10];
    uint32_t len = uint32_t(pk.size() + kPacketHeaderSize);
    for (int i = 0; i < 4; ++i) hdr[4 + i] = uint8_t(uri >> (8 * i));
    hdr[8] = uint8_t(kResOk & 0xFF);
    hdr[9] = uint8_t(kResOk >> 8);
    buf.replace(4, reinterpret_cast<const char*>(hdr + 4), 6);
    for (int i = 0; i < 4; ++i) hdr[i] = uint8_t(len >> (8 * i));
    buf.replace(0, reinterpret_cast<const char*>(hdr), 4);
    return std::string(buf.data(), buf.size());
}

std::string ProtoHelper::IPv4ToString(uint32_t addrNet) {
    char out[INET_ADDRSTRLEN] = {0};
    struct in_addr a;
    a.s_addr = addrNet;
    inet_ntop(AF_INET, &a, out, sizeof(out));
    return out;
}

uint32_t ProtoHelper::StrIPv4ToUint32(const std::string& text) {
    struct in_addr a;
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) return 0xFFFFFFFFu;
    return a.s_addr;
}

std::string ProtoHelper::toProtoUriString(uint32_t a, uint32_t b) {
    return std::to_string(a) + "|" + std::to_string(b);
}
std::string ProtoHelper::intToString(int64_t v) { return std::to_string(v); }
std::string ProtoHelper::uintToString(uint32_t v) { return std::to_string(v); }
std::string ProtoHelper::u64ToString(uint64_t v) { return std::to_string(v); }

uint32_t ProtoHelper::string2Uint32(const std::string& t) { return uint32_t(string2Uint64(t)); }

uint64_t ProtoHelper::string2Uint64(const std::string& t) {
    uint64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') break;
        v = v * 10 + uint64_t(c - '0');
    }
    return v;
}

int64_t ProtoHelper::getInteger(const std::string& t) {
    size_t i = 0;
    bool neg = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) {
        neg = t[i] == '-';
        ++i;
    }
    int64_t v = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) v = v * 10 + (t[i] - '0');
    return neg ? -v : v;
}

bool ProtoHelper::isAudioProto(const void* data, uint64_t n) {
    return data && n >= 4 && (static_cast<const uint8_t*>(data)[3] & 0x80);
}

uint32_t ProtoHelper::getUri(const void* data, uint64_t n) {
    if (!data || n < 4) return 0;
    const uint8_t* b = static_cast<const uint8_t*>(data);
    if (b[3] & 0x80) return b[0] & 0x0F;
    if (n < 10) return 0;
    return uint32_t(b[4]) | uint32_t(b[5]) << 8 | uint32_t(b[6]) << 16 | uint32_t(b[7]) << 24;
}

uint32_t ProtoHelper::PAPUrUri(const std::string& text) {
    if (text.find("zquri_") == std::string::npos || text.size() < 6) return 0;
    return string2Uint32(text.substr(6));
}

std::string ProtoHelper::IntVecToString(const int* values, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        if (i) s += "-";
        s += std::to_string(values[i]);
    }
    return s;
}

std::string ProtoHelper::bin2hex(const void* data, size_t n) {
    std::string s;
    const uint8_t* b = static_cast<const uint8_t*>(data);
    char tmp[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(tmp, sizeof(tmp), "%02x ", b[i]);
        s += tmp;
    }
    return s;
}

std::string ProtoHelper::urlEncode(const std::string& text) {
    std::string s;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            s += char(c);
        } else if (c == ' ') {
            s += '+';
        } else {
            s += '%';
            s += ToHex(c >> 4);
            s += ToHex(c & 0x0F);
        }
    }
    return s;
}

}  // namespace BaseNetMod
