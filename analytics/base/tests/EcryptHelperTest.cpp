#include "analytics/base/EcryptHelper.h"

#include <gtest/gtest.h>

#include "testing/analytics_peer/AnalyticsPeer.h"

using orvane::testing::AnalyticsPeer;
using statvo::Bytes;
using statvo::EcryptHelper;

namespace {

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string textOf(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(EcryptHelper, EscapingKeepsUnreservedAndEncodesEveryOtherByte) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a b&c", "a%20b%26c"},       {"\xC3\xA9", "%C3%A9"},
        {"AZaz09-._~", "AZaz09-._~"}, {"+:/?#[]@!$&'()*,;=", "%2B%3A%2F%3F%23%5B%5D%40%21%24%26%27%28%29%2A%2C%3B%3D"},
        {"%\r\n", "%25%0D%0A"},       {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(EcryptHelper::stringByFormURLEncoding(c.in), c.out) << c.in;
}

TEST(EcryptHelper, Base64DecodingFollowsItsOwnRules) {
    struct Case {
        std::string in;
        std::optional<std::string> out;
    } cases[] = {
        {"QQ", std::string("A")},
        {"QUI=", std::string("AB")},
        {"QU JD\nRA==", std::string("ABCD")},
        {"=Q=Q=", std::string("A")},
        {"", std::string()},
        {"QUJDR", std::nullopt},  // a final group of one character
        {"QU*D", std::nullopt},   // outside the alphabet
    };
    for (const auto& c : cases) {
        auto got = EcryptHelper::dataWithBase64EncodedString(c.in);
        ASSERT_EQ(got.has_value(), c.out.has_value()) << c.in;
        if (got) {
            EXPECT_EQ(textOf(*got), *c.out) << c.in;
        }
    }
    EXPECT_EQ(EcryptHelper::base64EncodedStringFrom(bytesOf("ABCD")), "QUJDRA==");
    EXPECT_EQ(EcryptHelper::base64EncodedStringFrom({}), "");
}

TEST(EcryptHelper, DigestsAreLowerCaseHexAndStopAtZeroByte) {
    EXPECT_EQ(EcryptHelper::md5String("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(EcryptHelper::md5String(std::string("abc\0def", 7)), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(EcryptHelper::toHexString({0x00, 0xab, 0x10}), "00ab10");
}

TEST(EcryptHelper, DesMatchesTheCollectorsCodec) {
    auto sealed = EcryptHelper::DESEncrypt(bytesOf("{\"enable\":1}"), "12345678extra");
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealed->size() % 8, 0u);
    auto opened = AnalyticsPeer::desEcb(textOf(*sealed), "12345678", false);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, "{\"enable\":1}");
    // A short key is extended with zero bytes.
    auto peerSealed = AnalyticsPeer::desEcb("hello", std::string("ab\0\0\0\0\0\0", 8), true);
    auto back = EcryptHelper::DESDecrypt(bytesOf(*peerSealed), "ab");
    ASSERT_TRUE(back);
    EXPECT_EQ(textOf(*back), "hello");
    EXPECT_FALSE(EcryptHelper::DESDecrypt(bytesOf("1234567"), "key"));  // not whole blocks
}

TEST(EcryptHelper, AesZeroPadsToWholeBlocks) {
    auto exact = EcryptHelper::AES128EncryptWithKey("ab12", bytesOf("0123456789abcdef"));
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->size(), 16u);
    EXPECT_EQ(EcryptHelper::base64EncodedStringFrom(*exact).size(), 24u);
    auto padded = EcryptHelper::AES128EncryptWithKey("ab12", bytesOf("act=x"));
    ASSERT_TRUE(padded);
    EXPECT_EQ(padded->size(), 16u);
    auto back = EcryptHelper::AES128(1, "ab12", *padded);
    ASSERT_TRUE(back);
    EXPECT_EQ(textOf(*back), std::string("act=x") + std::string(11, '\0'));
    EXPECT_FALSE(EcryptHelper::AES128(1, "ab12", bytesOf("short")));
    auto empty = EcryptHelper::AES128EncryptWithKey("k", {});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST(EcryptHelper, PublicKeyImportStripsTheHeaderAndChecksTheKey) {
    AnalyticsPeer peer({"s", "l", "c"});
    auto key = EcryptHelper::addPublicKey("YcqeqiETJ", peer.publicKeyBase64());
    ASSERT_TRUE(key);
    EXPECT_EQ(EcryptHelper::keyBlockSize(key), 16);
    // Four key digits and one pad byte fill the 5-byte chunk of a 16-byte block.
    auto z = EcryptHelper::RSAEncryptData("1a2b", key);
    ASSERT_TRUE(z);
    EXPECT_EQ(z->size(), 16u);
    EXPECT_THROW(EcryptHelper::RSAEncryptData("", key), statvo::StatvoException);

    auto der = EcryptHelper::dataWithBase64EncodedString(peer.publicKeyBase64());
    ASSERT_TRUE(der);
    auto inner = EcryptHelper::stripPublicKeyHeader(*der);
    ASSERT_TRUE(inner);
    EXPECT_EQ((*inner)[0], 0x30);
    Bytes broken = *der;
    broken[5] ^= 0xff;  // inside the algorithm identifier
    EXPECT_FALSE(EcryptHelper::stripPublicKeyHeader(broken));
    EXPECT_FALSE(EcryptHelper::stripPublicKeyHeader(Bytes(der->begin(), der->begin() + 10)));
    EXPECT_FALSE(EcryptHelper::addPublicKey("YcqeqiETJ", "not a key"));
}

}  // namespace
