#include "media/transport/common/encrypted/MD5.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace mediaEncrypted;

std::string hex(const unsigned char* d) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 16; ++i) {
        s += digits[d[i] >> 4];
        s += digits[d[i] & 15];
    }
    return s;
}

std::string md5(const std::string& text, size_t chunk) {
    MD5_CTX ctx;
    MD5_Init(&ctx);
    for (size_t i = 0; i < text.size(); i += chunk) MD5_Update(&ctx, text.data() + i, std::min(chunk, text.size() - i));
    unsigned char out[16];
    MD5_Final(out, &ctx);
    return hex(out);
}

TEST(MD5, Rfc1321SuiteInAnyChunking) {
    const std::pair<std::string, std::string> suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : suite)
        for (size_t chunk : {size_t{1}, size_t{3}, size_t{63}, size_t{64}, size_t{1000}})
            EXPECT_EQ(md5(text, chunk), digest) << '"' << text << "\" chunk " << chunk;
}

TEST(MD5, AgreesWithOneShotDigestAroundBlockBoundaries) {
    std::mt19937 rng(5);
    for (size_t n : {55, 56, 57, 63, 64, 65, 119, 120, 128, 1000, 4097}) {
        std::string data(n, '\0');
        for (auto& c : data) c = static_cast<char>(rng());
        unsigned char want[16];
        unsigned int len = 0;
        ASSERT_EQ(EVP_Digest(data.data(), data.size(), want, &len, EVP_md5(), nullptr), 1);
        EXPECT_EQ(md5(data, 17), hex(want)) << n;
    }
}

TEST(MD5, FinalClearsTheContext) {
    MD5_CTX ctx;
    MD5_Init(&ctx);
    MD5_Update(&ctx, "abc", 3);
    unsigned char out[16];
    MD5_Final(out, &ctx);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&ctx);
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + sizeof ctx), std::vector<unsigned char>(sizeof ctx, 0));
}

}  // namespace
