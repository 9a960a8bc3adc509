#pragma once
// Positional, untagged little-endian encoding of signalling messages. Writers
// and readers carry a sticky error flag instead of throwing.
#include "signalling/netmod/BlockBuffer.h"

#include <cstdint>
#include <iterator>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace BaseNetMod {

class Pack {
public:
    Pack(MarshalBuffer& buf, uint64_t reserve = 0) : m_buf(buf) {
        if (reserve) {
            std::string zeros(reserve, '\0');
            if (!m_buf.append(zeros.data(), reserve)) m_error = true;
        }
        m_offset = m_buf.size();
    }
    ~Pack() {}

    MarshalBuffer& buffer() { return m_buf; }
    const char* data() const { return m_buf.data() + m_offset; }
    uint64_t size() const { return m_buf.size() - m_offset; }
    uint64_t offset() const { return m_offset; }
    bool hasError() const { return m_error; }
    void setError() { m_error = true; }

    Pack& push(const void* p, uint64_t n) {
        if (n == 0) return *this;
        if (!m_buf.append(static_cast<const char*>(p), n)) m_error = true;
        return *this;
    }
    Pack& push_uint8(uint8_t v) { return push(&v, 1); }
    Pack& push_uint16(uint16_t v) {
        uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
        return push(b, 2);
    }
    Pack& push_uint32(uint32_t v) {
        uint8_t b[4];
        for (int i = 0; i < 4; ++i) b[i] = uint8_t(v >> (8 * i));
        return push(b, 4);
    }
    Pack& push_uint64(uint64_t v) {
        uint8_t b[8];
        for (int i = 0; i < 8; ++i) b[i] = uint8_t(v >> (8 * i));
        return push(b, 8);
    }
    Pack& push_varstr(const void* p, uint64_t n) {
        if (n > 0xFFFF) {
            m_error = true;
            n = 0;
        }
        push_uint16(uint16_t(n));
        return push(p, n);
    }
    Pack& push_varstr(const std::string& s) { return push_varstr(s.data(), s.size()); }
    Pack& push_varstr32(const void* p, uint64_t n) {
        if (n > 0xFFFFFFFFull) {
            m_error = true;
            n = 0;
        }
        push_uint32(uint32_t(n));
        return push(p, n);
    }
    Pack& push_varstr32(const std::string& s) { return push_varstr32(s.data(), s.size()); }

private:
    MarshalBuffer& m_buf;
    uint64_t m_offset = 0;
    bool m_error = false;
};

class Unpack {
public:
    Unpack(const void* p, uint64_t n) : m_cur(static_cast<const uint8_t*>(p)), m_left(n) {}

    bool hasError() const { return m_error; }
    void setError() const { m_error = true; }
    uint64_t size() const { return m_left; }
    const char* data() const { return reinterpret_cast<const char*>(m_cur); }

    uint8_t pop_uint8() const { return uint8_t(popN(1)); }
    uint16_t pop_uint16() const { return uint16_t(popN(2)); }
    uint32_t pop_uint32() const { return uint32_t(popN(4)); }
    uint64_t pop_uint64() const { return popN(8); }

    std::pair<const char*, uint64_t> pop_varstr_ptr() const { return popStr(2); }
    std::pair<const char*, uint64_t> pop_varstr32_ptr() const { return popStr(4); }
    std::string pop_varstr() const {
        auto v = popStr(2);
        return m_error ? std::string() : std::string(v.first, v.second);
    }
    std::string pop_varstr32() const {
        auto v = popStr(4);
        return m_error ? std::string() : std::string(v.first, v.second);
    }

private:
    uint64_t popN(unsigned w) const {
        if (m_left < w) {
            m_error = true;
            return 0;
        }
        uint64_t v = 0;
        for (unsigned i = 0; i < w; ++i) v |= uint64_t(m_cur[i]) << (8 * i);
        m_cur += w;
        m_left -= w;
        return v;
    }
    std::pair<const char*, uint64_t> popStr(unsigned w) const {
        if (m_left < w) {
            m_error = true;
            return {data(), 0};
        }
        uint64_t n = popN(w);
        if (n > m_left) {
            m_error = true;
            n = m_left;
        }
        const char* p = data();
        m_cur += n;
        m_left -= n;
        return {p, n};
    }

    mutable const uint8_t* m_cur;
    mutable uint64_t m_left;
    mutable bool m_error = false;
};

class Marshallable {
public:
    virtual void marshal(Pack&) const {}
    virtual void unmarshal(const Unpack&) {}
    virtual ~Marshallable() {}
    virtual std::ostream& trace(std::ostream& os) const { return os << "trace Marshallable [ not immplement ]"; }
};

// ---- writers ----
inline Pack& operator<<(Pack& p, bool v) { return p.push_uint8(v ? 1 : 0); }
inline Pack& operator<<(Pack& p, uint8_t v) { return p.push_uint8(v); }
inline Pack& operator<<(Pack& p, int8_t v) { return p.push_uint8(uint8_t(v)); }
inline Pack& operator<<(Pack& p, uint16_t v) { return p.push_uint16(v); }
inline Pack& operator<<(Pack& p, int16_t v) { return p.push_uint16(uint16_t(v)); }
inline Pack& operator<<(Pack& p, uint32_t v) { return p.push_uint32(v); }
inline Pack& operator<<(Pack& p, int32_t v) { return p.push_uint32(uint32_t(v)); }
inline Pack& operator<<(Pack& p, uint64_t v) { return p.push_uint64(v); }
inline Pack& operator<<(Pack& p, int64_t v) { return p.push_uint64(uint64_t(v)); }
inline Pack& operator<<(Pack& p, const std::string& s) { return p.push_varstr(s); }
inline Pack& operator<<(Pack& p, const Marshallable& m) {
    m.marshal(p);
    return p;
}
template <class K, class V>
Pack& operator<<(Pack& p, const std::pair<K, V>& kv) {
    return p << kv.first << kv.second;
}

template <class C>
Pack& marshal_container(Pack& p, const C& c) {
    p.push_uint32(uint32_t(c.size()));
    for (const auto& e : c) p << e;
    return p;
}
template <class T>
Pack& operator<<(Pack& p, const std::vector<T>& v) {
    return marshal_container(p, v);
}
template <class T>
Pack& operator<<(Pack& p, const std::set<T>& v) {
    return marshal_container(p, v);
}
template <class K, class V>
Pack& operator<<(Pack& p, const std::map<K, V>& v) {
    return marshal_container(p, v);
}

// ---- readers: each looks at the flag first and reads nothing once it is set;
// the read that runs short stores its zero, as the pop_ readers yield it ----
#define BNM_UNPACK_INT(T, fn)                                \
    inline const Unpack& operator>>(const Unpack& u, T& v) { \
        if (u.hasError()) return u;                          \
        v = T(u.fn());                                       \
        return u;                                            \
    }
BNM_UNPACK_INT(uint8_t, pop_uint8)
BNM_UNPACK_INT(int8_t, pop_uint8)
BNM_UNPACK_INT(uint16_t, pop_uint16)
BNM_UNPACK_INT(int16_t, pop_uint16)
BNM_UNPACK_INT(uint32_t, pop_uint32)
BNM_UNPACK_INT(int32_t, pop_uint32)
BNM_UNPACK_INT(uint64_t, pop_uint64)
BNM_UNPACK_INT(int64_t, pop_uint64)
#undef BNM_UNPACK_INT

inline const Unpack& operator>>(const Unpack& u, bool& v) {
    if (u.hasError()) return u;
    uint8_t b = u.pop_uint8();
    v = u.hasError() ? false : b != 0;
    return u;
}
inline const Unpack& operator>>(const Unpack& u, std::string& s) {
    if (u.hasError()) return u;
    s = u.pop_varstr();
    return u;
}
inline const Unpack& operator>>(const Unpack& u, Marshallable& m) {
    if (u.hasError()) return u;
    m.unmarshal(u);
    return u;
}
template <class K, class V>
const Unpack& operator>>(const Unpack& u, std::pair<K, V>& kv) {
    if (u.hasError()) return u;
    u >> kv.first;
    if (u.hasError()) return u;
    return u >> kv.second;
}
template <class K, class V>
const Unpack& operator>>(const Unpack& u, std::pair<const K, V>& kv) = delete;

template <class T>
struct unmarshal_value {
    using type = T;
};
template <class K, class V>
struct unmarshal_value<std::pair<const K, V>> {
    using type = std::pair<K, V>;
};

template <class C, class OutputIt>
const Unpack& unmarshal_container(const Unpack& u, OutputIt out) {
    if (u.hasError()) return u;
    if (u.size() < 4) {
        u.setError();
        return u;
    }
    uint32_t count = u.pop_uint32();
    for (uint32_t i = 0; i < count; ++i) {
        typename unmarshal_value<typename C::value_type>::type v{};
        u >> v;
        *out = std::move(v);
        ++out;
        if (u.hasError()) break;
    }
    return u;
}
template <class T>
const Unpack& operator>>(const Unpack& u, std::vector<T>& v) {
    return unmarshal_container<std::vector<T>>(u, std::back_inserter(v));
}
template <class T>
const Unpack& operator>>(const Unpack& u, std::set<T>& v) {
    return unmarshal_container<std::set<T>>(u, std::inserter(v, v.end()));
}
template <class K, class V>
const Unpack& operator>>(const Unpack& u, std::map<K, V>& v) {
    return unmarshal_container<std::map<K, V>>(u, std::inserter(v, v.end()));
}

}  // namespace BaseNetMod
