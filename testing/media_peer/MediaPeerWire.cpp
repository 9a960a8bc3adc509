#include "testing/media_peer/MediaPeerWire.h"

#include <cstring>

namespace orvane::testing::media {

namespace {
void putLE(std::string& s, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
uint64_t getLE(const std::string& s, size_t at, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<uint64_t>(static_cast<uint8_t>(s[at + i])) << (8 * i);
    return v;
}
}  // namespace

std::string packet(uint32_t uri, const std::string& body, uint16_t resCode) {
    std::string s;
    putLE(s, body.size() + 10, 4);
    putLE(s, uri, 4);
    putLE(s, resCode, 2);
    return s + body;
}

std::string compactPacket(uint32_t uri, const std::string& body) {
    // The client tells the compact form by the top bit of the first 32-bit
    // word, which lies in the bytes after the 2-byte header: those two bytes
    // are 0x00 0x80 and count as part of the packet.
    std::string rest = std::string("\x00\x80", 2) + body;
    std::string s;
    uint16_t v = static_cast<uint16_t>(((rest.size() + 2) << 4) | (uri & 0xF));
    putLE(s, v, 2);
    return s + rest;
}

bool parse(const std::string& bytes, Frame& out) {
    if (bytes.size() < 10) return false;
    uint32_t len = static_cast<uint32_t>(getLE(bytes, 0, 4));
    if (len != bytes.size()) return false;
    out.uri = static_cast<uint32_t>(getLE(bytes, 4, 4));
    out.resCode = static_cast<uint16_t>(getLE(bytes, 8, 2));
    out.body = bytes.substr(10);
    return true;
}

bool StreamCutter::next(std::string& packetBytes) {
    if (m_broken || m_buf.size() < 4) return false;
    uint32_t len = static_cast<uint32_t>(getLE(m_buf, 0, 4));
    if (len < 10 || len > (1u << 20)) {
        m_broken = true;
        return false;
    }
    if (m_buf.size() < len) return false;
    packetBytes = m_buf.substr(0, len);
    m_buf.erase(0, len);
    return true;
}

}  // namespace orvane::testing::media
