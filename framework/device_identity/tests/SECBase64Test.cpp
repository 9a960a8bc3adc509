#include "framework/device_identity/SECBase64.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace {

std::string enc(const std::string& s) {
    return sec_base64_encode_ex(reinterpret_cast<const unsigned char*>(s.data()), static_cast<uint32_t>(s.size()));
}

TEST(SECBase64, Rfc4648Vectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, coded] : cases) {
        EXPECT_EQ(enc(plain), coded);
        EXPECT_EQ(sec_base64_decode_ex(coded), plain);
    }
}

TEST(SECBase64, AllByteValuesMatchOpenSsl) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    std::string expected(4 * ((all.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(expected.data()),
                                  reinterpret_cast<const unsigned char*>(all.data()), static_cast<int>(all.size()));
    expected.resize(static_cast<size_t>(n));
    EXPECT_EQ(enc(all), expected);
    EXPECT_EQ(sec_base64_decode_ex(expected), all);
}

TEST(SECBase64, LenientDecoding) {
    EXPECT_EQ(sec_base64_decode_ex("Zm8"), "fo");      // without padding
    EXPECT_EQ(sec_base64_decode_ex("Zm\nZm9v"), "f");  // stops at the line break
    EXPECT_EQ(sec_base64_decode_ex("=Zm9v"), "");      // padding first: nothing
    EXPECT_EQ(sec_base64_decode_ex("Zm9vY"), "foo");   // lone leftover character dropped
    EXPECT_EQ(sec_base64_decode_ex("Zm9v*Zm9v"), "foo");
}

}  // namespace
