#include "media/transport/common/type/StrStream.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "media/transport/common/type/FrameBufferSource.h"

StrStream::StrStream() : StrStream(kDefaultCapacity) {}

namespace {
// The buffer counts in the frame helper's pool counters while the helper is
// up; without it the same heap form is used uncounted.
char* takeBuffer(uint32_t capacity, bool& counted) {
    counted = false;
    if (capacity == 0) return nullptr;
    if (FrameBufferSource* source = FrameBufferSource::current()) {
        counted = true;
        return reinterpret_cast<char*>(source->allocBuffer(capacity, false, true, 0));
    }
    return reinterpret_cast<char*>(FrameBufferSource::heapBuffer(capacity));
}
}  // namespace

StrStream::StrStream(unsigned int capacity)
    : m_buffer(takeBuffer(capacity, m_counted)), m_length(0), m_capacity(capacity) {
    if (m_buffer != nullptr) m_buffer[0] = 0;
}

StrStream::~StrStream() {
    if (m_buffer == nullptr) return;
    FrameBufferSource* source = m_counted ? FrameBufferSource::current() : nullptr;
    if (source != nullptr)
        source->freeBuffer(reinterpret_cast<uint8_t*>(m_buffer), true, false);
    else
        FrameBufferSource::freeHeapBuffer(reinterpret_cast<uint8_t*>(m_buffer));
}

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
