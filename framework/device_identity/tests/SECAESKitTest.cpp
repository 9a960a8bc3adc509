#include <gtest/gtest.h>

#include "framework/device_identity/SECAESEncryptKit.h"
#include "framework/device_identity/SECAESWrapper.h"
#include "framework/device_identity/SECAes256.h"
#include "framework/device_identity/SECBase64.h"

namespace {

TEST(SECAESWrapper, EmptyTextIsBase64OfOneZeroByte) { EXPECT_EQ(SECAESWrapper::encodeJson(""), "AA=="); }

TEST(SECAESWrapper, RoundTripAndFraming) {
    const std::string json = "{\n  \"name\" : \"\xe4\xbc\x9a\xe8\xae\xae\"\n}";
    const std::string coded = SECAESWrapper::encodeJson(json);
    const std::string framed = sec_base64_decode_ex(coded);
    EXPECT_EQ(framed.size(), 1 + 16 * ((json.size() + 15) / 16));  // no salt: 32-byte key
    EXPECT_EQ(SECAESWrapper::decodeJson(coded), json);
}

TEST(SECAESWrapper, DecryptionThatIsNotUtf8GivesNone) {
    std::vector<uint8_t> key;
    init_key(key);
    const std::vector<uint8_t> notUtf8 = {'o', 'k', 0xff, 0xfe};
    std::vector<uint8_t> framed;
    SECAes256::encrypt(key, notUtf8, framed);
    EXPECT_FALSE(SECAESWrapper::decodeJson(sec_base64_encode_ex(framed.data(), static_cast<uint32_t>(framed.size()))));
    EXPECT_EQ(SECAESWrapper::decodeJson(""), std::string());  // nothing to decrypt: the empty text
}

TEST(SECAESEncryptKit, StringRoundTripAndHexForm) {
    const std::string text = "caf\xc3\xa9 \xe4\xbc\x9a";  // non-ASCII: all UTF-8 bytes count
    const auto hex = SECAESEncryptKit::aes256_encryptString(text, "short-key");
    ASSERT_TRUE(hex.has_value());
    EXPECT_EQ(hex->size(), 32u);  // 11 bytes -> one PKCS#7 block
    EXPECT_EQ(hex->find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(SECAESEncryptKit::aes256_decryptString(*hex, "short-key"), text);
    // Only the first 16 key bytes count.
    EXPECT_EQ(SECAESEncryptKit::aes256_encryptString(text, "0123456789abcdefXYZ"),
              SECAESEncryptKit::aes256_encryptString(text, "0123456789abcdef"));
}

TEST(SECAESEncryptKit, FailuresGiveNone) {
    EXPECT_FALSE(SECAESEncryptKit::aes256_decrypt({1, 2, 3}, "k").has_value());  // not a block
    EXPECT_FALSE(SECAESEncryptKit::aes256_decryptString("", "k").has_value());
    EXPECT_FALSE(SECAESEncryptKit::aes256_encrypt({1}, std::string(33, 'k')).has_value());
    const auto hex = SECAESEncryptKit::aes256_encryptString("secret", "right");
    ASSERT_TRUE(hex);
    const auto wrong = SECAESEncryptKit::aes256_decryptString(*hex, "wrong");
    EXPECT_NE(wrong, std::optional<std::string>("secret"));
}

}  // namespace
