#pragma once
// Packed records of the chat-room and channel calls and pushes: flat runs of
// little-endian integers and length-prefixed byte strings, no tags, no
// header. Containers carry a u32 count; sets and maps travel in ascending
// key order and keep the first of repeated keys when read.
//
// A short input raises UnpackError inside the reader of a record, which
// catches it; a string over 65535 bytes raises PackError inside the packing
// step, which refuses the request. Neither leaves this library.

#include <cstdint>
#include <cstring>
#include <map>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ParlenSox {

struct UnpackError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct PackError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class BlockBuffer {
public:
    static constexpr std::size_t kBlockSize = 4096;
    static constexpr std::size_t kMaxBlocks = 65536;
    BlockBuffer() = default;
    ~BlockBuffer() { free(); }
    BlockBuffer(const BlockBuffer&) = delete;
    BlockBuffer& operator=(const BlockBuffer&) = delete;
    bool increase_capacity(std::size_t n);
    void free();
    bool append(const void* p, std::size_t n);
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::size_t blocks() const { return blocks_; }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0, blocks_ = 0;
};

class Pack {
public:
    explicit Pack(BlockBuffer& b) : buf_(b) {}
    Pack& push_uint8(std::uint8_t v) { return put(v); }
    Pack& push_uint16(std::uint16_t v) { return put(v); }
    Pack& push_uint32(std::uint32_t v) { return put(v); }
    Pack& push_uint64(std::uint64_t v) { return put(v); }
    Pack& push_varstr(const void* p, std::size_t n);
    Pack& push_varstr(const std::string& s) { return push_varstr(s.data(), s.size()); }
    Pack& push_varstr32(const void* p, std::size_t n);

private:
    template <class T>
    Pack& put(T v) {
        std::uint8_t b[sizeof(T)];
        for (std::size_t i = 0; i < sizeof(T); ++i) b[i] = std::uint8_t(std::uint64_t(v) >> (8 * i));
        buf_.append(b, sizeof(T));
        return *this;
    }
    BlockBuffer& buf_;
};

class Unpack {
public:
    Unpack(const void* p, std::size_t n) : cur_(static_cast<const std::uint8_t*>(p)), left_(n) {}
    std::uint8_t pop_uint8() { return std::uint8_t(get(1, "pop_uint8: not enough data")); }
    std::uint16_t pop_uint16() { return std::uint16_t(get(2, "pop_uint16: not enough data")); }
    std::uint32_t pop_uint32() { return std::uint32_t(get(4, "pop_uint32: not enough data")); }
    std::uint64_t pop_uint64() { return get(8, "pop_uint64: not enough data"); }
    const std::uint8_t* pop_fetch_ptr(std::size_t n);
    // A string's bytes where they lie in the input, without a copy; the
    // count is consumed even when the bytes then fall short.
    std::pair<const char*, std::size_t> pop_varstr_ptr() { return fetchCounted(pop_uint16()); }
    std::pair<const char*, std::size_t> pop_varstr32_ptr() { return fetchCounted(pop_uint32()); }
    std::string pop_varstr() {
        auto [p, n] = pop_varstr_ptr();
        return std::string(p, n);
    }
    std::string pop_varstr32() {
        auto [p, n] = pop_varstr32_ptr();
        return std::string(p, n);
    }
    std::size_t size() const { return left_; }
    bool empty() const { return left_ == 0; }

private:
    std::uint64_t get(std::size_t w, const char* what);
    std::pair<const char*, std::size_t> fetchCounted(std::size_t n) {
        return {reinterpret_cast<const char*>(pop_fetch_ptr(n)), n};
    }
    const std::uint8_t* cur_;
    std::size_t left_;
};

class Marshallable {
public:
    virtual ~Marshallable() = default;
    virtual void marshal(Pack& p) const = 0;
    virtual void unmarshal(Unpack& u) = 0;
    virtual std::ostream& trace(std::ostream& os) const { return os << "trace Marshallable [ not immplement ]"; }
};

class MarshallableRes : public Marshallable {
public:
    virtual std::uint32_t getRoomid() const { return 0; }
    virtual std::uint32_t getRescode() const { return 0; }
    virtual std::string getMsg() const { return {}; }
    // True once an unpack has got past the result code: an answer cut after
    // it still tells the call's outcome.
    virtual bool rescodeRead() const { return false; }
};

// ---- fields and containers ----

inline void put(Pack& p, std::uint8_t v) { p.push_uint8(v); }
inline void put(Pack& p, bool v) { p.push_uint8(v ? 1 : 0); }
inline void put(Pack& p, std::uint16_t v) { p.push_uint16(v); }
inline void put(Pack& p, std::uint32_t v) { p.push_uint32(v); }
inline void put(Pack& p, std::uint64_t v) { p.push_uint64(v); }
inline void put(Pack& p, const std::string& v) { p.push_varstr(v); }
inline void get(Unpack& u, std::uint8_t& v) { v = u.pop_uint8(); }
inline void get(Unpack& u, bool& v) { v = u.pop_uint8() != 0; }  // any non-zero byte is true
inline void get(Unpack& u, std::uint16_t& v) { v = u.pop_uint16(); }
inline void get(Unpack& u, std::uint32_t& v) { v = u.pop_uint32(); }
inline void get(Unpack& u, std::uint64_t& v) { v = u.pop_uint64(); }
inline void get(Unpack& u, std::string& v) { v = u.pop_varstr(); }

template <class T>
void put(Pack& p, const std::vector<T>& v) {
    p.push_uint32(std::uint32_t(v.size()));
    for (const T& e : v) put(p, e);
}
template <class T>
void put(Pack& p, const std::set<T>& s) {
    p.push_uint32(std::uint32_t(s.size()));
    for (auto& e : s) put(p, e);
}
template <class K, class V>
void put(Pack& p, const std::map<K, V>& m) {
    p.push_uint32(std::uint32_t(m.size()));
    for (auto& [k, v] : m) {
        put(p, k);
        put(p, v);
    }
}
template <class T>
void get(Unpack& u, std::vector<T>& v) {
    std::uint32_t n = u.pop_uint32();
    for (std::uint32_t i = 0; i < n; ++i) {
        T e{};
        get(u, e);
        v.push_back(std::move(e));
    }
}
template <class T>
void get(Unpack& u, std::set<T>& s) {
    std::uint32_t n = u.pop_uint32();
    for (std::uint32_t i = 0; i < n; ++i) {
        T e{};
        get(u, e);
        s.insert(std::move(e));
    }
}
template <class K, class V>
void get(Unpack& u, std::map<K, V>& m) {
    std::uint32_t n = u.pop_uint32();
    for (std::uint32_t i = 0; i < n; ++i) {
        K k{};
        V v{};
        get(u, k);
        get(u, v);
        m.emplace(std::move(k), std::move(v));  // the first of a repeated key wins
    }
}

template <class C>
void marshal_container(Pack& p, const C& c) {
    put(p, c);
}
template <class C>
void unmarshal_container(Unpack& u, C& c) {
    get(u, c);
}

}  // namespace ParlenSox
