#pragma once

#include <cstdint>

// Block XOR primitives used by the erasure code. Byte counts are int, as the
// callers compute them from block sizes.

void memxor(void* dst, const void* src, int bytes);                   // dst ^= src
void memxor_set(void* dst, const void* a, const void* b, int bytes);  // dst = a ^ b
void memxor_add(void* dst, const void* a, const void* b, int bytes);  // dst ^= a ^ b
void memswap(void* a, void* b, int bytes);

// dst = (accumulate ? dst : 0) ^ src[0] ^ ... ^ src[n-1], one pass over dst.
// The sources must not overlap dst.
void memxor_many(void* dst, const uint8_t* const* src, int n, int bytes, bool accumulate);
