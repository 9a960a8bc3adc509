#include "media/transport/common/type/StrStream.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

StrStream::StrStream() : StrStream(kDefaultCapacity) {}

StrStream::StrStream(unsigned int capacity)
    : m_buffer(capacity != 0 ? static_cast<char*>(std::calloc(capacity, 1)) : nullptr),
      m_length(0),
      m_capacity(capacity) {
    if (m_buffer != nullptr) m_buffer[0] = 0;
}

StrStream::~StrStream() { std::free(m_buffer); }

template <class T>
StrStream& StrStream::append(const char* format, T v) {
    if (m_buffer == nullptr || m_length >= m_capacity) return *this;
    int n = std::snprintf(m_buffer + m_length, m_capacity - m_length, format, v);
    if (n > 0) {
        m_length += static_cast<uint32_t>(n);
        if (m_length >= m_capacity) {
            m_length = m_capacity;
            m_buffer[m_capacity - 1] = 0;
        }
    }
    return *this;
}

StrStream& StrStream::operator<<(unsigned char v) { return append("%u", static_cast<unsigned>(v)); }
StrStream& StrStream::operator<<(unsigned short v) { return append("%u", static_cast<unsigned>(v)); }
StrStream& StrStream::operator<<(unsigned int v) { return append("%u", v); }
StrStream& StrStream::operator<<(unsigned long long v) { return append("%llu", v); }
StrStream& StrStream::operator<<(int v) { return append("%d", v); }
StrStream& StrStream::operator<<(const char* v) { return append("%s", v != nullptr ? v : ""); }
StrStream& StrStream::operator<<(float v) { return append("%0.2f", static_cast<double>(v)); }

void StrStream::reset() {
    if (m_length != 0 && m_buffer != nullptr) {
        std::memset(m_buffer, 0, m_length < m_capacity ? m_length : m_capacity);
        m_length = 0;
    }
}
