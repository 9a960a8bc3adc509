#pragma once

#include <cstdint>

// Fixed-capacity text builder for long log lines. It never grows: text that
// does not fit is cut, keeping capacity - 1 characters and the terminator.
class StrStream {
public:
    static constexpr uint32_t kDefaultCapacity = 2048;

    StrStream();
    explicit StrStream(unsigned int capacity);
    ~StrStream();
    StrStream(const StrStream&) = delete;
    StrStream& operator=(const StrStream&) = delete;

    StrStream& operator<<(unsigned char v);
    StrStream& operator<<(unsigned short v);
    StrStream& operator<<(unsigned int v);
    StrStream& operator<<(unsigned long long v);
    StrStream& operator<<(int v);
    StrStream& operator<<(const char* v);
    StrStream& operator<<(float v);

    void reset();
    const char* str() const { return m_buffer != nullptr ? m_buffer : ""; }
    bool empty() const { return m_length == 0; }
    uint32_t size() const { return m_length; }
    uint32_t capacity() const { return m_capacity; }

private:
    template <class T>
    StrStream& append(const char* format, T v);

    bool m_counted = false;  // in the frame helper's pool counters
    char* m_buffer;
    uint32_t m_length;
    uint32_t m_capacity;
};
