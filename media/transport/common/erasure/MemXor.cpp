#include "media/transport/common/erasure/MemXor.h"

#include <cstdint>
#include <cstring>

namespace {

// 16-byte lanes through GCC's vector extension; loads and stores go through
// memcpy so that unaligned blocks are handled by the same code (the compiler
// emits plain unaligned vector moves).
typedef uint64_t V16 __attribute__((vector_size(16)));

inline V16 load(const uint8_t* p) {
    V16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store(uint8_t* p, V16 v) { std::memcpy(p, &v, sizeof v); }
inline uint64_t load8(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store8(uint8_t* p, uint64_t v) { std::memcpy(p, &v, sizeof v); }

}  // namespace

void memxor(void* dstv, const void* srcv, int bytes) {
    auto* d = static_cast<uint8_t*>(dstv);
    auto* s = static_cast<const uint8_t*>(srcv);
    while (bytes >= 128) {
        for (int i = 0; i < 128; i += 16) store(d + i, load(d + i) ^ load(s + i));
        d += 128, s += 128, bytes -= 128;
    }
    while (bytes >= 16) {
        store(d, load(d) ^ load(s));
        d += 16, s += 16, bytes -= 16;
    }
    while (bytes >= 8) {
        store8(d, load8(d) ^ load8(s));
        d += 8, s += 8, bytes -= 8;
    }
    while (bytes-- > 0) *d++ ^= *s++;
}

void memxor_set(void* dstv, const void* av, const void* bv, int bytes) {
    auto* d = static_cast<uint8_t*>(dstv);
    auto* a = static_cast<const uint8_t*>(av);
    auto* b = static_cast<const uint8_t*>(bv);
    while (bytes >= 128) {
        for (int i = 0; i < 128; i += 16) store(d + i, load(a + i) ^ load(b + i));
        d += 128, a += 128, b += 128, bytes -= 128;
    }
    while (bytes >= 16) {
        store(d, load(a) ^ load(b));
        d += 16, a += 16, b += 16, bytes -= 16;
    }
    while (bytes >= 8) {
        store8(d, load8(a) ^ load8(b));
        d += 8, a += 8, b += 8, bytes -= 8;
    }
    while (bytes-- > 0) *d++ = *a++ ^ *b++;
}

void memxor_add(void* dstv, const void* av, const void* bv, int bytes) {
    auto* d = static_cast<uint8_t*>(dstv);
    auto* a = static_cast<const uint8_t*>(av);
    auto* b = static_cast<const uint8_t*>(bv);
    while (bytes >= 128) {
        for (int i = 0; i < 128; i += 16) store(d + i, load(d + i) ^ load(a + i) ^ load(b + i));
        d += 128, a += 128, b += 128, bytes -= 128;
    }
    while (bytes >= 16) {
        store(d, load(d) ^ load(a) ^ load(b));
        d += 16, a += 16, b += 16, bytes -= 16;
    }
    while (bytes >= 8) {
        store8(d, load8(d) ^ load8(a) ^ load8(b));
        d += 8, a += 8, b += 8, bytes -= 8;
    }
    while (bytes-- > 0) *d++ ^= *a++ ^ *b++;
}

void memswap(void* av, void* bv, int bytes) {
    auto* a = static_cast<uint8_t*>(av);
    auto* b = static_cast<uint8_t*>(bv);
    while (bytes >= 32) {
        uint8_t t[32];
        std::memcpy(t, a, 32);
        std::memcpy(a, b, 32);
        std::memcpy(b, t, 32);
        a += 32, b += 32, bytes -= 32;
    }
    while (bytes >= 8) {
        uint64_t x = load8(a), y = load8(b);
        store8(a, y);
        store8(b, x);
        a += 8, b += 8, bytes -= 8;
    }
    while (bytes-- > 0) {
        uint8_t t = *a;
        *a++ = *b;
        *b++ = t;
    }
}

namespace {
typedef uint64_t V32 __attribute__((vector_size(32)));

template <class T>
inline void xorTail(uint8_t* d, const uint8_t* const* src, int n, int off, bool accumulate) {
    T acc = 0;
    if (accumulate) std::memcpy(&acc, d + off, sizeof acc);
    for (int s = 0; s < n; ++s) {
        T v;
        std::memcpy(&v, src[s] + off, sizeof v);
        acc ^= v;
    }
    std::memcpy(d + off, &acc, sizeof acc);
}
}  // namespace

namespace {

// One body, compiled twice: for the baseline and for AVX2; the first call
// picks the variant the processor supports.
__attribute__((always_inline)) inline void xorManyBody(void* dstv, const uint8_t* const* src, int n, int bytes,
                                                       bool accumulate) {
    auto* d = static_cast<uint8_t*>(dstv);
    // One 64-byte window: plain memcpy in and out, so that 32-byte values
    // never cross a function boundary and both builds keep one convention.
    auto window = [&](int off, bool acc) __attribute__((always_inline)) {
        V32 a0 = {}, a1 = {}, t0, t1;
        if (acc) {
            std::memcpy(&a0, d + off, 32);
            std::memcpy(&a1, d + off + 32, 32);
        }
        for (int s = 0; s < n; ++s) {
            std::memcpy(&t0, src[s] + off, 32);
            std::memcpy(&t1, src[s] + off + 32, 32);
            a0 ^= t0;
            a1 ^= t1;
        }
        std::memcpy(d + off, &a0, 32);
        std::memcpy(d + off + 32, &a1, 32);
    };
    int off = 0;
    for (; off + 64 <= bytes; off += 64) window(off, accumulate);
    if (off == bytes) return;
    if (!accumulate && bytes >= 64) {
        // Recomputing the last 64 bytes over the ones already written gives
        // the same values: one more window instead of a ladder of tails.
        window(bytes - 64, false);
        return;
    }
    for (; off + 16 <= bytes; off += 16) {
        V16 a = {};
        if (accumulate) a = load(d + off);
        for (int s = 0; s < n; ++s) a ^= load(src[s] + off);
        store(d + off, a);
    }
    for (; off + 8 <= bytes; off += 8) xorTail<uint64_t>(d, src, n, off, accumulate);
    if (off + 4 <= bytes) xorTail<uint32_t>(d, src, n, off, accumulate), off += 4;
    if (off + 2 <= bytes) xorTail<uint16_t>(d, src, n, off, accumulate), off += 2;
    if (off < bytes) xorTail<uint8_t>(d, src, n, off, accumulate);
}

__attribute__((target("avx2"))) void xorManyAvx2(void* d, const uint8_t* const* s, int n, int b, bool acc) {
    xorManyBody(d, s, n, b, acc);
}

void xorManyBase(void* d, const uint8_t* const* s, int n, int b, bool acc) { xorManyBody(d, s, n, b, acc); }

using XorMany = void (*)(void*, const uint8_t* const*, int, int, bool);

XorMany pickXorMany() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? xorManyAvx2 : xorManyBase;
}

}  // namespace

void memxor_many(void* dst, const uint8_t* const* src, int n, int bytes, bool accumulate) {
    static const XorMany impl = pickXorMany();
    impl(dst, src, n, bytes, accumulate);
}
