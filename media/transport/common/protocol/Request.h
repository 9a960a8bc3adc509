#pragma once

#include <cstddef>
#include <cstdint>

#include "media/transport/common/protocol/Unpack.h"

namespace mediaCore {

// Size of the normal media packet header: length u32, URI u32, result u16.
constexpr uint32_t kMediaHeaderSize = 10;
// Size of the compact header: one u16 of length (12 bits) and type (4 bits).
constexpr uint32_t kMediaCompactHeaderSize = 2;
constexpr uint16_t kResCodeOk = 200;

// True when the packet starting at bytes (at least 4 of them) is in compact
// form: bit 31 of its first little-endian u32.
inline bool isCompactHeader(const void* bytes) { return (static_cast<const unsigned char*>(bytes)[3] & 0x80) != 0; }

// The length a stream framer cuts at, read from the first 4 bytes.
inline uint32_t peekFramingLength(const void* bytes) {
    const unsigned char* b = static_cast<const unsigned char*>(bytes);
    uint32_t v = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    if (v & 0x80000000u) return (v >> 4) & 0xFFF;
    return v;
}

// Header reader over one received packet; reads the caller's bytes in place.
class Request {
public:
    Request(const char* data, uint32_t size) : m_up(data, size) {}

    // Reads the header and leaves `up()` over the body.
    void head();

    uint32_t getLength() const { return m_length; }
    uint32_t getUri() const { return m_uri; }
    uint16_t getResCode() const { return m_resCode; }
    const mediaSox::Unpack& up() const { return m_up; }

private:
    uint32_t m_length = 0;
    uint32_t m_uri = 0;
    uint16_t m_resCode = kResCodeOk;
    mediaSox::Unpack m_up;
};

}  // namespace mediaCore
