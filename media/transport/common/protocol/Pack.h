#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "media/transport/common/protocol/BlockBuffer.h"

namespace mediaSox {

// Writer of the media marshalling: appends little-endian fields to a
// BlockBuffer from a start position on. Nothing is thrown: every failure
// (string too long, buffer limit, allocation) sets the sticky error flag.
class Pack {
public:
    explicit Pack(Buffer& buffer, size_t start = 0) : m_buffer(buffer), m_start(start) {}
    Pack(const Pack&) = delete;
    Pack& operator=(const Pack&) = delete;
    virtual ~Pack() = default;

    const char* data() const { return m_buffer.data() == nullptr ? nullptr : m_buffer.data() + m_start; }
    char* data() { return m_buffer.data() == nullptr ? nullptr : m_buffer.data() + m_start; }
    size_t size() const { return m_buffer.size() > m_start ? m_buffer.size() - m_start : 0; }
    size_t start() const { return m_start; }
    Buffer& buffer() { return m_buffer; }

    bool hasError() const { return m_error; }
    bool isValid() const { return !m_error; }
    void setError() { m_error = true; }
    void clearError() { m_error = false; }

    // Room for n more bytes (n > 0) for the caller to fill; nullptr when the
    // buffer cannot grow by that much, which changes nothing and sets no
    // error.
    char* tryExtend(size_t n) { return m_buffer.extend(n); }

    Pack& push(const void* bytes, size_t n) {
        if (!m_buffer.append(bytes, n)) m_error = true;
        return *this;
    }

    Pack& push_uint8(uint8_t v) { return push(&v, 1); }
    Pack& push_uint16(uint16_t v) {
        unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
        return push(b, 2);
    }
    Pack& push_uint32(uint32_t v) {
        unsigned char b[4];
        for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
        return push(b, 4);
    }
    Pack& push_uint64(uint64_t v) {
        unsigned char b[8];
        for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
        return push(b, 8);
    }

    // u16-length string; longer than 65535 bytes is written as count 0.
    Pack& push_varstr(const void* bytes, size_t len) {
        if (len > 0xFFFF) {
            m_error = true;
            return push_uint16(0);
        }
        push_uint16(static_cast<uint16_t>(len));
        return push(bytes, len);
    }
    Pack& push_varstr(const std::string& s) { return push_varstr(s.data(), s.size()); }

    // u32-length string; 2^32 bytes or more is written as count 0.
    Pack& push_varstr32(const void* bytes, size_t len) {
        if (static_cast<uint64_t>(len) > 0xFFFFFFFFull) {
            m_error = true;
            return push_uint32(0);
        }
        push_uint32(static_cast<uint32_t>(len));
        return push(bytes, len);
    }
    Pack& push_varstr32(const std::string& s) { return push_varstr32(s.data(), s.size()); }

    // Absolute positions in the buffer (the start position is not added).
    void replace_uint32(size_t pos, uint32_t v) {
        unsigned char b[4];
        for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
        if (!m_buffer.replace(pos, b, 4)) m_error = true;
    }
    void replace_uint16(size_t pos, uint16_t v) {
        unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
        if (!m_buffer.replace(pos, b, 2)) m_error = true;
    }

private:
    Buffer& m_buffer;
    size_t m_start;
    bool m_error = false;
};

template <class T, std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>, int> = 0>
inline Pack& operator<<(Pack& p, T v) {
    if constexpr (std::is_same_v<T, bool>) {
        return p.push_uint8(v ? 1 : 0);
    } else if constexpr (std::is_enum_v<T>) {
        return p << static_cast<std::underlying_type_t<T>>(v);
    } else if constexpr (sizeof(T) == 1) {
        return p.push_uint8(static_cast<uint8_t>(v));
    } else if constexpr (sizeof(T) == 2) {
        return p.push_uint16(static_cast<uint16_t>(v));
    } else if constexpr (sizeof(T) == 4) {
        return p.push_uint32(static_cast<uint32_t>(v));
    } else {
        static_assert(sizeof(T) == 8);
        return p.push_uint64(static_cast<uint64_t>(v));
    }
}

inline Pack& operator<<(Pack& p, const std::string& s) { return p.push_varstr(s); }

template <class A, class B>
Pack& operator<<(Pack& p, const std::pair<A, B>& v) {
    p << v.first;
    return p << v.second;
}

template <class C>
Pack& marshal_container(Pack& p, const C& c);

template <class T, class A>
Pack& operator<<(Pack& p, const std::vector<T, A>& v) {
    return marshal_container(p, v);
}
template <class T, class C, class A>
Pack& operator<<(Pack& p, const std::set<T, C, A>& v) {
    return marshal_container(p, v);
}
template <class K, class V, class C, class A>
Pack& operator<<(Pack& p, const std::map<K, V, C, A>& v) {
    return marshal_container(p, v);
}

namespace detail {
// The bytes an element takes when it is a plain integer (not bool nor an
// enum) or a pair of them, else 0.
template <class T>
constexpr size_t fixedWidth() {
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) return sizeof(T);
    return 0;
}
template <class T>
struct FixedWidth {
    static constexpr size_t value = fixedWidth<T>();
};
template <class A, class B>
struct FixedWidth<std::pair<A, B>> {
    static constexpr size_t value =
        fixedWidth<A>() != 0 && fixedWidth<B>() != 0 ? fixedWidth<A>() + fixedWidth<B>() : 0;
};
// Little-endian, as the push_uintN writers.
template <class T>
void putFixed(char*& out, T v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &v, sizeof(T));
        out += sizeof(T);
    } else {
        for (size_t i = 0; i < sizeof(T); ++i) *out++ = static_cast<char>(static_cast<uint64_t>(v) >> (8 * i));
    }
}
template <class A, class B>
void putFixed(char*& out, const std::pair<A, B>& v) {
    putFixed(out, v.first);
    putFixed(out, v.second);
}
}  // namespace detail

// u32 count, then every element in the container's iteration order. A
// container of plain integers (or pairs of them: sequence numbers, counts)
// takes its room at once and is written without a check per field; where
// that room cannot be had, element by element as any other, so that what
// is written and the error flag are the same either way.
template <class C>
Pack& marshal_container(Pack& p, const C& c) {
    p << static_cast<uint32_t>(c.size());
    using E = std::remove_cv_t<typename C::value_type>;
    if constexpr (detail::FixedWidth<E>::value != 0) {
        if (!c.empty())
            if (char* out = p.tryExtend(c.size() * detail::FixedWidth<E>::value)) {
                for (const auto& e : c) detail::putFixed(out, e);
                return p;
            }
    }
    for (const auto& e : c) p << e;
    return p;
}

}  // namespace mediaSox
