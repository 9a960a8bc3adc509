#include "framework/device_identity/SECAESEncryptKit.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "framework/device_identity/SECAESWrapper.h"

namespace {

std::optional<SECAESEncryptKit::Data> runCipher(const SECAESEncryptKit::Data& data, const std::string& keyText,
                                                bool encrypting) {
    if (keyText.size() > 32) return std::nullopt;
    unsigned char keyBuffer[33] = {};
    std::memcpy(keyBuffer, keyText.data(), keyText.size());

    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx) return std::nullopt;
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, keyBuffer, nullptr, encrypting ? 1 : 0) != 1)
        return std::nullopt;
    EVP_CIPHER_CTX_set_padding(ctx.get(), 1);

    SECAESEncryptKit::Data out(data.size() + 16);
    int produced = 0;
    int finalLen = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &produced, data.data(), static_cast<int>(data.size())) != 1)
        return std::nullopt;
    if (EVP_CipherFinal_ex(ctx.get(), out.data() + produced, &finalLen) != 1) return std::nullopt;
    out.resize(static_cast<size_t>(produced + finalLen));
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Parses a pair like strtol would: the valid leading digits count, else 0.
uint8_t parsePair(char a, char b) {
    const int hi = hexDigit(a);
    if (hi < 0) return 0;
    const int lo = hexDigit(b);
    if (lo < 0) return static_cast<uint8_t>(hi);
    return static_cast<uint8_t>(hi * 16 + lo);
}

}  // namespace

std::optional<SECAESEncryptKit::Data> SECAESEncryptKit::aes256_encrypt(const Data& data, const std::string& key) {
    return runCipher(data, key, true);
}

std::optional<SECAESEncryptKit::Data> SECAESEncryptKit::aes256_decrypt(const Data& data, const std::string& key) {
    return runCipher(data, key, false);
}

std::optional<std::string> SECAESEncryptKit::aes256_encryptString(const std::string& text, const std::string& key) {
    const auto encrypted = aes256_encrypt(Data(text.begin(), text.end()), key);
    if (!encrypted || encrypted->empty()) return std::nullopt;
    std::string hex;
    hex.reserve(encrypted->size() * 2);
    char pair[3];
    for (uint8_t b : *encrypted) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        hex += pair;
    }
    return hex;
}

std::optional<std::string> SECAESEncryptKit::aes256_decryptString(const std::string& hex, const std::string& key) {
    Data bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(parsePair(hex[i], hex[i + 1]));
    const auto decrypted = aes256_decrypt(bytes, key);
    if (!decrypted || decrypted->empty()) return std::nullopt;
    std::string text(decrypted->begin(), decrypted->end());
    if (!sec_is_valid_utf8(text)) return std::nullopt;
    return text;
}
