#include "media/transport/common/protocol/Request.h"

namespace mediaCore {

void Request::head() {
    if (m_up.size() >= 4 && isCompactHeader(m_up.data())) {
        // pop_uint16 itself sets the flag and yields 0 when short.
        uint16_t v = m_up.pop_uint16();
        m_length = v >> 4;
        m_uri = v & 15;
        m_resCode = kResCodeOk;
        return;
    }
    m_length = m_up.pop_uint32();
    m_uri = m_up.pop_uint32();
    m_resCode = m_up.pop_uint16();
}

}  // namespace mediaCore
