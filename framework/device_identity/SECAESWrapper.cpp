#include "framework/device_identity/SECAESWrapper.h"

#include <cstring>

#include "framework/device_identity/SECAes256.h"
#include "framework/device_identity/SECBase64.h"

#ifndef ORVANE_DEVICE_INFO_AES_KEY
#define ORVANE_DEVICE_INFO_AES_KEY "9c4e7a2f58b1d6e3a07f9b2c4d8e15a6f3b7c9e2d4a6810fb5e3c7a9d2f4b6e8"
#endif

namespace {

constexpr unsigned char hexNibble(char c) {
    return static_cast<unsigned char>(c >= '0' && c <= '9'   ? c - '0'
                                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                             : 0);
}

struct AesKey {
    unsigned char bytes[32];
    constexpr AesKey() : bytes{} {
        constexpr const char* hex = ORVANE_DEVICE_INFO_AES_KEY;
        for (int i = 0; i < 32; ++i)
            bytes[i] = static_cast<unsigned char>(hexNibble(hex[2 * i]) << 4 | hexNibble(hex[2 * i + 1]));
    }
};

static_assert(sizeof(ORVANE_DEVICE_INFO_AES_KEY) == 65, "the device-info key is 64 hex digits");
constexpr AesKey aes_key{};

}  // namespace

void init_key(std::vector<uint8_t>& out) {
    out.insert(out.end(), aes_key.bytes, aes_key.bytes + sizeof(aes_key.bytes));
}

void init_txt(std::vector<uint8_t>& out, const std::string& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

size_t byteArrayToBuff(const std::vector<uint8_t>& bytes, unsigned char* buffer) {
    if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
    return bytes.size();
}

bool sec_is_valid_utf8(const std::string& text) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t len;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if ((c & 0xe0) == 0xc0) {
            len = 2;
            cp = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            len = 3;
            cp = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            len = 4;
            cp = c & 0x07;
        } else
            return false;
        if (i + len > n) return false;
        for (size_t j = 1; j < len; ++j) {
            const auto cc = static_cast<unsigned char>(text[i + j]);
            if ((cc & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3f);
        }
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10ffff ||
            (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += len;
    }
    return true;
}

std::string SECAESWrapper::encodeJson(const std::string& text) {
    std::vector<uint8_t> key;
    init_key(key);
    std::vector<uint8_t> plain;
    init_txt(plain, std::string(text.c_str()));  // up to the first zero character
    std::vector<uint8_t> framed;
    SECAes256::encrypt(key, plain, framed);
    return sec_base64_encode_ex(framed.data(), static_cast<uint32_t>(framed.size()));
}

std::optional<std::string> SECAESWrapper::decodeJson(const std::string& base64) {
    const std::string framed = sec_base64_decode_ex(base64);
    std::vector<uint8_t> key;
    init_key(key);
    std::vector<uint8_t> plain;
    SECAes256::decrypt(key, reinterpret_cast<const unsigned char*>(framed.data()), framed.size(), plain);
    std::string text(plain.begin(), plain.end());
    if (!sec_is_valid_utf8(text)) return std::nullopt;
    return text;
}
