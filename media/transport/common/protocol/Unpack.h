#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace mediaSox {

// A string read in place: pointer into the received bytes and its length.
struct Varstr {
    const char* m_data = nullptr;
    size_t m_size = 0;
    const char* data() const { return m_data; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::string str() const { return m_data == nullptr ? std::string() : std::string(m_data, m_size); }
};

// Reader of the media marshalling over bytes it does not own. Reading never
// fails loudly: running short sets the sticky error flag and yields zeros
// and empty strings. Reads are const because messages unmarshal from a
// const reference; the cursor and the flag are mutable.
class Unpack {
public:
    Unpack(const void* data, size_t size) : m_cursor(static_cast<const char*>(data)), m_size(size) {
        if (m_cursor == nullptr) m_size = 0;
    }
    Unpack(const Unpack&) = delete;
    Unpack& operator=(const Unpack&) = delete;
    virtual ~Unpack() { m_cursor = nullptr; }

    const char* data() const { return m_cursor; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    bool hasError() const { return m_error; }
    bool isValid() const { return !m_error; }
    void setError() const { m_error = true; }

    // Moves the reader over a new range; the error flag is kept.
    void reset(const void* data, size_t size) const {
        m_cursor = static_cast<const char*>(data);
        m_size = m_cursor == nullptr ? 0 : size;
    }

    uint8_t pop_uint8() const { return static_cast<uint8_t>(popLE(1)); }
    uint16_t pop_uint16() const { return static_cast<uint16_t>(popLE(2)); }
    uint32_t pop_uint32() const { return static_cast<uint32_t>(popLE(4)); }
    uint64_t pop_uint64() const { return popLE(8); }

    // u16-length string, copied.
    std::string pop_varstr() const { return pop_varstr_ptr().str(); }
    // u16-length string, in place.
    Varstr pop_varstr_ptr() const { return popString(2); }
    // u32-length string, copied / in place.
    std::string pop_varstr32() const { return pop_varstr32_ptr().str(); }
    Varstr pop_varstr32_ptr() const { return popString(4); }

    // n raw bytes in place; null (and the flag set, nothing consumed) when
    // fewer are left.
    const char* pop_fetch_ptr(size_t n) const {
        if (m_size < n) {
            m_error = true;
            return nullptr;
        }
        const char* p = m_cursor;
        m_cursor += n;
        m_size -= n;
        return p;
    }

private:
    uint64_t popLE(size_t w) const {
        if (m_size < w) {
            m_error = true;
            return 0;
        }
        const unsigned char* b = reinterpret_cast<const unsigned char*>(m_cursor);
        uint64_t v = 0;
        for (size_t i = 0; i < w; ++i) v |= static_cast<uint64_t>(b[i]) << (8 * i);
        m_cursor += w;
        m_size -= w;
        return v;
    }

    Varstr popString(size_t lenWidth) const {
        Varstr s;
        if (m_size < lenWidth) {
            m_error = true;
            return s;
        }
        size_t len = static_cast<size_t>(popLE(lenWidth));
        if (len > m_size) {
            m_error = true;
            len = m_size;
        }
        s.m_data = m_cursor;
        s.m_size = len;
        m_cursor += len;
        m_size -= len;
        return s;
    }

    mutable const char* m_cursor;
    mutable size_t m_size;
    mutable bool m_error = false;
};

template <class T, std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>, int> = 0>
inline const Unpack& operator>>(const Unpack& up, T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        v = up.pop_uint8() != 0;
    } else if constexpr (std::is_enum_v<T>) {
        std::underlying_type_t<T> u{};
        up >> u;
        v = static_cast<T>(u);
    } else if constexpr (sizeof(T) == 1) {
        v = static_cast<T>(up.pop_uint8());
    } else if constexpr (sizeof(T) == 2) {
        v = static_cast<T>(up.pop_uint16());
    } else if constexpr (sizeof(T) == 4) {
        v = static_cast<T>(up.pop_uint32());
    } else {
        static_assert(sizeof(T) == 8);
        v = static_cast<T>(up.pop_uint64());
    }
    return up;
}

inline const Unpack& operator>>(const Unpack& up, std::string& s) {
    s = up.pop_varstr();
    return up;
}

template <class A, class B>
const Unpack& operator>>(const Unpack& up, std::pair<A, B>& v) {
    up >> v.first;
    return up >> v.second;
}

namespace detail {
template <class C, class = void>
struct ElementOf {
    using type = typename C::value_type;
};
template <class C>
struct ElementOf<C, std::void_t<typename C::mapped_type>> {
    using type = std::pair<std::remove_const_t<typename C::key_type>, typename C::mapped_type>;
};
}  // namespace detail

// u32 count, then elements into the inserter. An element that leaves the
// error flag set is not inserted and ends the read; sets and maps keep the
// first of two equal keys. The count is not checked against the bytes left.
template <class Element, class OutputIt>
OutputIt unmarshal_elements(const Unpack& up, OutputIt out) {
    if (up.size() < 4) {
        up.setError();
        return out;
    }
    uint32_t count = up.pop_uint32();
    for (uint32_t i = 0; i < count; ++i) {
        Element e{};
        up >> e;
        if (up.hasError()) break;
        *out = std::move(e);
        ++out;
    }
    return out;
}

template <class C>
std::back_insert_iterator<C> unmarshal_container(const Unpack& up, std::back_insert_iterator<C> out) {
    return unmarshal_elements<typename detail::ElementOf<C>::type>(up, out);
}
template <class C>
std::insert_iterator<C> unmarshal_container(const Unpack& up, std::insert_iterator<C> out) {
    return unmarshal_elements<typename detail::ElementOf<C>::type>(up, out);
}

template <class T, class A>
const Unpack& operator>>(const Unpack& up, std::vector<T, A>& v) {
    unmarshal_container(up, std::back_inserter(v));
    return up;
}
template <class T, class C, class A>
const Unpack& operator>>(const Unpack& up, std::set<T, C, A>& v) {
    unmarshal_container(up, std::inserter(v, v.end()));
    return up;
}
template <class K, class V, class C, class A>
const Unpack& operator>>(const Unpack& up, std::map<K, V, C, A>& v) {
    unmarshal_container(up, std::inserter(v, v.end()));
    return up;
}

}  // namespace mediaSox
