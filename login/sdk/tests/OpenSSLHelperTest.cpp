#include "login/sdk/OpenSSLHelper.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

namespace {

std::string bin(const std::string& hex) { return OpenSSLHelper::HexToBin(hex); }

TEST(OpenSSLHelperTest, DigestsMatchPublishedVectors) {
    struct Case {
        std::string input, md5, sha1;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "8215ef0796a20bcaaae116d3876c664a",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OpenSSLHelper::MD5_HEX16(c.input), c.md5) << c.input;
        EXPECT_EQ(OpenSSLHelper::MD5_16(c.input), bin(c.md5)) << c.input;
        EXPECT_EQ(OpenSSLHelper::Bin2Hex(OpenSSLHelper::SHA1(c.input)), c.sha1) << c.input;
    }
}

TEST(OpenSSLHelperTest, Sha1KeepsBytesAfterAZeroByteOfTheDigest) {
    // Find an input whose digest has a zero byte before its end.
    for (int i = 0; i < 10000; ++i) {
        std::string input = "input-" + std::to_string(i);
        unsigned char ref[SHA_DIGEST_LENGTH];
        ::SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), ref);
        bool zeroInside = false;
        for (int k = 0; k < SHA_DIGEST_LENGTH - 1; ++k) zeroInside |= ref[k] == 0;
        if (!zeroInside) continue;
        std::string digest = OpenSSLHelper::SHA1(input);
        ASSERT_EQ(digest.size(), 20u);
        EXPECT_EQ(digest, std::string(reinterpret_cast<char*>(ref), SHA_DIGEST_LENGTH));
        return;
    }
    FAIL() << "no digest with a zero byte found";
}

TEST(OpenSSLHelperTest, HexConversions) {
    EXPECT_EQ(OpenSSLHelper::Bin2Hex(std::string("\x00\xab", 2)), "00ab");
    EXPECT_EQ(OpenSSLHelper::Bin2Hex(""), "");
    struct Case {
        std::string hex, bytes;
    } cases[] = {
        {"00AB", std::string("\x00\xab", 2)},
        {"00ab", std::string("\x00\xab", 2)},
        {"abc", std::string("\xab\x0c", 2)},
        {"", ""},
        // Non-digits must not stop the program; they read as 0.
        {"zz1g", std::string("\x00\x10", 2)},
    };
    for (const auto& c : cases) EXPECT_EQ(OpenSSLHelper::HexToBin(c.hex), c.bytes) << c.hex;
}

TEST(OpenSSLHelperTest, Base64FollowsRfc4648) {
    struct Case {
        std::string plain, encoded;
    } cases[] = {{"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"},
                 {std::string("\x00\xff", 2), "AP8="}};
    for (const auto& c : cases) {
        EXPECT_EQ(OpenSSLHelper::Base64Encode(c.plain), c.encoded);
        EXPECT_EQ(OpenSSLHelper::Base64Decode(c.encoded), c.plain);
    }
    std::string sixty(60, '\x5a');
    std::string encoded = OpenSSLHelper::Base64Encode(sixty);
    EXPECT_EQ(encoded.size(), 80u);
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
    EXPECT_EQ(OpenSSLHelper::Base64Decode(encoded), sixty);
    for (const char* bad : {"Zg=", "Z===", "Zm9v!A==", "Zg==Zg==", "Zm9\nv", "===="})
        EXPECT_EQ(OpenSSLHelper::Base64Decode(bad), "") << bad;
}

TEST(OpenSSLHelperTest, AesMatchesTheNistVectorWithTheKeyAsIv) {
    // CBC with IV = key: the first ciphertext block is AES(key, P xor key).
    // Choosing P = key xor the SP 800-38A ECB plaintext makes it that
    // document's first ECB ciphertext block.
    const std::string key = bin("2b7e151628aed2a6abf7158809cf4f3c");
    const std::string nistPlain = bin("6bc1bee22e409f96e93d7e117393172a");
    std::string p(16, '\0');
    for (int i = 0; i < 16; ++i) p[i] = char(key[i] ^ nistPlain[i]);
    std::string cipher = OpenSSLHelper::AesEncrypt(p, key);
    ASSERT_EQ(cipher.size(), 32u);  // a full block of padding follows
    EXPECT_EQ(OpenSSLHelper::Bin2Hex(cipher.substr(0, 16)), "3ad77bb40d7a3660a89ecaf32466ef97");
    EXPECT_EQ(OpenSSLHelper::AesDecrypt(cipher, key), p);
    // Extra key bytes beyond 16 are ignored.
    EXPECT_EQ(OpenSSLHelper::AesEncrypt(p, key + "tail"), cipher);
}

TEST(OpenSSLHelperTest, AesSizesAndFailures) {
    const std::string key = "0123456789abcdef";
    for (size_t n : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 100u}) {
        std::string plain(n, 'x');
        std::string cipher = OpenSSLHelper::AesEncrypt(plain, key);
        EXPECT_EQ(cipher.size(), 16 * (n / 16 + 1)) << n;
        EXPECT_EQ(OpenSSLHelper::AesDecrypt(cipher, key), plain) << n;
    }
    std::string cipher = OpenSSLHelper::AesEncrypt("some secret text", key);
    EXPECT_EQ(OpenSSLHelper::AesDecrypt(std::string(15, 'a'), key), "");
    EXPECT_EQ(OpenSSLHelper::AesDecrypt("", key), "");
    EXPECT_EQ(OpenSSLHelper::AesDecrypt(cipher.substr(0, 17), key), "");
    EXPECT_EQ(OpenSSLHelper::AesDecrypt(cipher, "fedcba9876543210"), "");  // padding check fails
    EXPECT_EQ(OpenSSLHelper::AesEncrypt("x", "short"), "");
    EXPECT_EQ(OpenSSLHelper::AesDecrypt(cipher, "short"), "");
}

}  // namespace
