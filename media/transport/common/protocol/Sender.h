#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "media/transport/common/protocol/BlockBuffer.h"
#include "media/transport/common/protocol/Marshallable.h"
#include "media/transport/common/protocol/Request.h"

namespace mediaCore {

// Header writer reused for every packet of a link. The body is marshalled
// straight behind 10 reserved bytes of the same buffer and the header is
// filled in afterwards, so a packet is never copied to prepend its header.
// Calling order: clear(), setUri(), marshal into pk(), endPack(), then check
// hasError().
class Sender {
public:
    Sender();
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    void clear();
    void endPack();

    void setUri(uint32_t uri) { m_uri = uri; }
    uint32_t getUri() const { return m_uri; }
    void setResCode(uint16_t code) { m_resCode = code; }
    uint16_t getResCode() const { return m_resCode; }

    // The body writer (position 10) and the header writer (position 0).
    mediaSox::Pack& pk() { return m_body; }
    mediaSox::Pack& hpk() { return m_head; }

    // The whole packet: header and body.
    const char* header() const { return m_head.data(); }
    size_t headerSize() const { return m_head.size(); }
    const char* body() const { return m_body.data(); }
    size_t bodySize() const { return m_body.size(); }
    bool hasError() const { return m_head.hasError() || m_body.hasError(); }

    // One whole packet (header and body) as a byte string.
    static std::string protoToString(uint32_t uri, const mediaSox::Marshallable& msg);
    // The same packet packed into `buffer`, emptied first: a caller packing
    // one packet after another keeps the buffer, where a buffer of its own
    // took and freed a block of 4 KiB for every packet. The view holds until
    // the buffer is written again.
    static std::string_view protoToBuffer(uint32_t uri, const mediaSox::Marshallable& msg, mediaSox::Buffer& buffer);

private:
    uint32_t m_uri = 0;
    uint16_t m_resCode = kResCodeOk;
    mediaSox::Buffer m_buffer;
    mediaSox::Pack m_head;
    mediaSox::Pack m_body;
};

}  // namespace mediaCore
