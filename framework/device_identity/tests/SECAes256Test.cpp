#include "framework/device_identity/SECAes256.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes fromHex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

Bytes opensslEcb(const Bytes& key32, const Bytes& plain, bool enc) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key32.data(), nullptr, enc ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    Bytes out(plain.size() + 16);
    int n = 0, f = 0;
    EVP_CipherUpdate(ctx, out.data(), &n, plain.data(), static_cast<int>(plain.size()));
    EVP_CipherFinal_ex(ctx, out.data() + n, &f);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(n + f));
    return out;
}

Bytes randomBytes(std::mt19937& rng, size_t n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

TEST(SECAes256, Fips197KnownAnswer) {
    const Bytes key = fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const Bytes plain = fromHex("00112233445566778899aabbccddeeff");
    Bytes framed;
    SECAes256::encrypt(key, plain, framed);
    ASSERT_EQ(framed.size(), 17u);
    EXPECT_EQ(framed[0], 0);
    EXPECT_EQ(Bytes(framed.begin() + 1, framed.end()), fromHex("8ea2b7ca516745bfeafc49904b496089"));
    Bytes back;
    SECAes256::decrypt(key, framed, back);
    EXPECT_EQ(back, plain);
}

TEST(SECAes256, BlocksMatchOpenSslForRandomKeysAndLengths) {
    std::mt19937 rng(7);
    for (size_t n : {1u, 15u, 16u, 17u, 31u, 32u, 100u, 1000u}) {
        const Bytes key = randomBytes(rng, 32);
        const Bytes plain = randomBytes(rng, n);
        Bytes framed;
        SECAes256::encrypt(key, plain, framed);
        const size_t blocks = (n + 15) / 16;
        ASSERT_EQ(framed.size(), 1 + 16 * blocks) << n;
        EXPECT_EQ(framed[0], (16 - n % 16) % 16) << n;
        Bytes padded = plain;
        padded.resize(16 * blocks, 0);
        EXPECT_EQ(Bytes(framed.begin() + 1, framed.end()), opensslEcb(key, padded, true)) << n;
        Bytes back;
        SECAes256::decrypt(key, framed, back);
        EXPECT_EQ(back, plain) << n;
    }
}

TEST(SECAes256, EmptyPlaintextIsOneZeroByte) {
    Bytes framed;
    EXPECT_EQ(SECAes256::encrypt(Bytes(32, 1), Bytes{}, framed), 1u);
    EXPECT_EQ(framed, Bytes{0});
    Bytes back;
    SECAes256::decrypt(Bytes(32, 1), framed, back);
    EXPECT_TRUE(back.empty());
}

TEST(SECAes256, SeventeenBytesGiveCount15AndTwoBlocks) {
    const Bytes key(32, 0x42);
    const Bytes plain(17, 'x');
    Bytes framed;
    SECAes256::encrypt(key, plain, framed);
    ASSERT_EQ(framed.size(), 33u);
    EXPECT_EQ(framed[0], 15);
    Bytes lastBlock(16, 0);
    lastBlock[0] = 'x';
    EXPECT_EQ(Bytes(framed.begin() + 17, framed.end()), opensslEcb(key, lastBlock, true));
    Bytes back;
    SECAes256::decrypt(key, framed, back);
    EXPECT_EQ(back, plain);
}

TEST(SECAes256, ShortKeyIsCompletedByClearRandomSalt) {
    const Bytes key = fromHex("00112233445566778899aabbccddeeff");
    const Bytes plain = {'h', 'e', 'l', 'l', 'o'};
    Bytes a, b;
    SECAes256::encrypt(key, plain, a);
    SECAes256::encrypt(key, plain, b);
    ASSERT_EQ(a.size(), 16u + 1 + 16);
    EXPECT_NE(a, b);
    Bytes fullKey = key;
    fullKey.insert(fullKey.end(), a.begin(), a.begin() + 16);
    Bytes padded = plain;
    padded.resize(16, 0);
    EXPECT_EQ(Bytes(a.begin() + 17, a.end()), opensslEcb(fullKey, padded, true));
    for (const Bytes* framed : {&a, &b}) {
        Bytes back;
        SECAes256::decrypt(key, *framed, back);
        EXPECT_EQ(back, plain);
    }
}

TEST(SECAes256, LongKeyActsAsItsFirst32Bytes) {
    std::mt19937 rng(3);
    const Bytes longKey = randomBytes(rng, 40);
    const Bytes key32(longKey.begin(), longKey.begin() + 32);
    const Bytes plain = randomBytes(rng, 20);
    Bytes a, b;
    SECAes256::encrypt(longKey, plain, a);
    SECAes256::encrypt(key32, plain, b);
    EXPECT_EQ(a, b);
}

TEST(SECAes256, OversizedPaddingCountDeliversWholeBlock) {
    const Bytes key(32, 9);
    const Bytes block(16, 0x5a);
    Bytes framed{200};
    const Bytes enc = opensslEcb(key, block, true);
    framed.insert(framed.end(), enc.begin(), enc.end());
    Bytes back;
    SECAes256::decrypt(key, framed, back);
    EXPECT_EQ(back, block);
}

TEST(SECAes256, TruncatedAndTooShortInputsYieldPartialOrNothing) {
    const Bytes key(16, 1);  // salt of 16 bytes
    Bytes out;
    SECAes256::decrypt(key, Bytes(10, 0), out);
    EXPECT_TRUE(out.empty());
    Bytes framed;
    SECAes256::encrypt(key, Bytes(20, 'a'), framed);
    framed.resize(framed.size() - 3);  // cut the last block
    SECAes256::decrypt(key, framed, out);
    EXPECT_EQ(out, Bytes(16, 'a'));
}

TEST(SECAes256, StreamingInPiecesEqualsOneShot) {
    std::mt19937 rng(11);
    const Bytes key = randomBytes(rng, 32);
    const Bytes plain = randomBytes(rng, 77);
    Bytes oneShot;
    SECAes256::encrypt(key, plain, oneShot);
    SECAes256 aes(key);
    Bytes streamed;
    aes.encrypt_start(plain.size(), streamed);
    for (size_t i = 0; i < plain.size(); i += 5)
        aes.encrypt_continue(plain.data() + i, std::min<size_t>(5, plain.size() - i), streamed);
    aes.encrypt_end(streamed);
    EXPECT_EQ(streamed, oneShot);
}

}  // namespace
