#include "media/transport/common/protocol/Sender.h"

namespace mediaCore {

namespace {

void writeHeader(mediaSox::Pack& head, const mediaSox::Pack& body, uint32_t uri, uint16_t resCode) {
    head.replace_uint32(4, uri);
    head.replace_uint16(8, resCode);
    head.replace_uint32(0, static_cast<uint32_t>(body.size() + kMediaHeaderSize));
}

}  // namespace

Sender::Sender() : m_head(m_buffer, 0), m_body(m_buffer, kMediaHeaderSize) { clear(); }

void Sender::clear() {
    if (m_buffer.size() < kMediaHeaderSize && !m_buffer.appendZeros(kMediaHeaderSize - m_buffer.size())) {
        m_body.setError();
    } else {
        m_buffer.truncate(kMediaHeaderSize);
        m_head.clearError();
        m_body.clearError();
    }
    m_resCode = kResCodeOk;
}

void Sender::endPack() { writeHeader(m_head, m_body, m_uri, m_resCode); }

std::string Sender::protoToString(uint32_t uri, const mediaSox::Marshallable& msg) {
    mediaSox::Buffer buffer;
    return std::string(protoToBuffer(uri, msg, buffer));
}

std::string_view Sender::protoToBuffer(uint32_t uri, const mediaSox::Marshallable& msg, mediaSox::Buffer& buffer) {
    buffer.truncate(0);
    mediaSox::Pack head(buffer, 0);
    mediaSox::Pack body(buffer, kMediaHeaderSize);
    if (!buffer.appendZeros(kMediaHeaderSize)) body.setError();
    msg.marshal(body);
    writeHeader(head, body, uri, kResCodeOk);
    uint32_t len = static_cast<uint32_t>(body.size() + kMediaHeaderSize);
    if (buffer.data() == nullptr) return std::string_view();
    return std::string_view(buffer.data(), len <= buffer.size() ? len : buffer.size());
}

}  // namespace mediaCore
