#include "media/transport/common/encrypted/MD5.h"

// The compression function comes from libcrypto's legacy MD5 interface.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/md5.h>

#include <cstring>

namespace mediaEncrypted {
namespace {

// Runs one 64-byte block through libcrypto's compression function.
void transform(MD5_CTX* ctx, const uint8_t* block) {
    ::MD5_CTX state;
    ::MD5_Init(&state);
    state.A = ctx->a;
    state.B = ctx->b;
    state.C = ctx->c;
    state.D = ctx->d;
    ::MD5_Transform(&state, block);
    ctx->a = state.A;
    ctx->b = state.B;
    ctx->c = state.C;
    ctx->d = state.D;
    OPENSSL_cleanse(&state, sizeof state);
}

}  // namespace

void MD5_Init(MD5_CTX* ctx) {
    std::memset(ctx, 0, sizeof *ctx);
    ctx->a = 0x67452301;
    ctx->b = 0xefcdab89;
    ctx->c = 0x98badcfe;
    ctx->d = 0x10325476;
}

void MD5_Update(MD5_CTX* ctx, const void* data, unsigned long size) {
    auto* p = static_cast<const uint8_t*>(data);
    uint32_t used = ctx->lo & 0x3f;
    uint32_t lo = ctx->lo;
    ctx->lo = (lo + static_cast<uint32_t>(size)) & 0x1fffffff;
    if (ctx->lo < lo) ctx->hi++;
    ctx->hi += static_cast<uint32_t>(size >> 29);

    if (used) {
        uint32_t room = 64 - used;
        if (size < room) {
            std::memcpy(ctx->buffer + used, p, size);
            return;
        }
        std::memcpy(ctx->buffer + used, p, room);
        transform(ctx, ctx->buffer);
        p += room;
        size -= room;
    }
    while (size >= 64) {
        std::memcpy(ctx->block, p, 64);
        transform(ctx, reinterpret_cast<const uint8_t*>(ctx->block));
        p += 64;
        size -= 64;
    }
    std::memcpy(ctx->buffer, p, size);
}

void MD5_Final(unsigned char* result, MD5_CTX* ctx) {
    uint32_t used = ctx->lo & 0x3f;
    ctx->buffer[used++] = 0x80;
    if (used > 56) {
        std::memset(ctx->buffer + used, 0, 64 - used);
        transform(ctx, ctx->buffer);
        used = 0;
    }
    std::memset(ctx->buffer + used, 0, 56 - used);
    uint32_t bitsLo = ctx->lo << 3;
    uint32_t bitsHi = ctx->hi;  // bits 32.. of the bit count = byte count >> 29
    for (int i = 0; i < 4; ++i) {
        ctx->buffer[56 + i] = static_cast<uint8_t>(bitsLo >> (8 * i));
        ctx->buffer[60 + i] = static_cast<uint8_t>(bitsHi >> (8 * i));
    }
    transform(ctx, ctx->buffer);
    const uint32_t words[4] = {ctx->a, ctx->b, ctx->c, ctx->d};
    for (int w = 0; w < 4; ++w)
        for (int i = 0; i < 4; ++i) result[4 * w + i] = static_cast<uint8_t>(words[w] >> (8 * i));
    OPENSSL_cleanse(ctx, sizeof *ctx);
}

}  // namespace mediaEncrypted
