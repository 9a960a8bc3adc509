#pragma once
// The media peer's own reading and writing of media packets: the 10-byte
// header (u32 length, u32 URI, u16 result), the 2-byte compact header, and
// a stream cutter for TCP. Only the marshalling primitives are shared with
// the client; every message layout here is written from the wire tables.

#include <cstdint>
#include <string>
#include <vector>

#include "media/transport/common/protocol/Pack.h"
#include "media/transport/common/protocol/Unpack.h"

namespace orvane::testing::media {

struct Frame {
    uint32_t uri = 0;
    uint16_t resCode = 200;
    std::string body;
};

// A whole packet with the ordinary header.
std::string packet(uint32_t uri, const std::string& body, uint16_t resCode = 200);
// A packet with the compact header: u16 (length << 4 | uri & 0xF). The
// length covers the 2 header bytes and the body.
std::string compactPacket(uint32_t uri, const std::string& body);
// Parses one whole packet; false when it is malformed.
bool parse(const std::string& bytes, Frame& out);

// Cuts length-prefixed packets out of a TCP byte stream.
class StreamCutter {
public:
    void feed(const uint8_t* data, size_t n) { m_buf.append(reinterpret_cast<const char*>(data), n); }
    // The next whole packet (header included); false when none is complete.
    // A length below 10 or above 1 MiB poisons the stream.
    bool next(std::string& packetBytes);
    bool broken() const { return m_broken; }

private:
    std::string m_buf;
    bool m_broken = false;
};

// Writes fields with the shared primitives into a string.
class Writer {
public:
    Writer() : m_pack(m_buffer) {}
    template <class T>
    Writer& operator<<(const T& v) {
        m_pack << v;
        return *this;
    }
    Writer& str32(const std::string& s) {
        m_pack.push_varstr32(s);
        return *this;
    }
    std::string bytes() const { return std::string(m_pack.data() != nullptr ? m_pack.data() : "", m_pack.size()); }

private:
    mediaSox::Buffer m_buffer;
    mediaSox::Pack m_pack;
};

}  // namespace orvane::testing::media
