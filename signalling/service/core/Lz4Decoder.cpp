#include "signalling/service/core/Lz4Decoder.h"

#include <lz4.h>

#include <cstdlib>

namespace lz4 {

bool Lz4Decoder::init() {
    if (m_stream) LZ4_freeStreamDecode(m_stream);
    m_stream = LZ4_createStreamDecode();
    if (!m_stream) {
        m_pos = 0;
        destroy();
        return false;
    }
    if (!m_ring) m_ring = static_cast<char*>(std::malloc(kRingSize));
    if (!m_ring) {
        destroy();
        return false;
    }
    m_pos = 0;
    m_ready = true;
    return true;
}

int Lz4Decoder::decompress(char*& out, const char* in, int len) {
    if (!m_ready) return -1;
    out = m_ring + m_pos;
    int r = LZ4_decompress_safe_continue(m_stream, in, out, len, kBlockMax);
    if (r <= 0) {
        out = nullptr;
        return r;
    }
    m_pos = (m_pos + r <= kWrapAfter) ? m_pos + r : 0;
    return r;
}

void Lz4Decoder::destroy() {
    if (m_stream) LZ4_freeStreamDecode(m_stream);
    m_stream = nullptr;
    std::free(m_ring);
    m_ring = nullptr;
    m_ready = false;
}

}  // namespace lz4
