#pragma once

#include <cstdint>

// Streaming MD5 digest (RFC 1321). The names would clash with libcrypto's own
// C symbols, so they live in a namespace.
namespace mediaEncrypted {

struct MD5_CTX {
    uint32_t lo;  // byte count, low 29 bits
    uint32_t hi;  // byte count, the bits above
    uint32_t a, b, c, d;
    uint8_t buffer[64];
    uint32_t block[16];
};

void MD5_Init(MD5_CTX* ctx);
void MD5_Update(MD5_CTX* ctx, const void* data, unsigned long size);
// Writes the 16-byte digest, then clears the whole context.
void MD5_Final(unsigned char* result, MD5_CTX* ctx);

}  // namespace mediaEncrypted
