#include "login/sdk/OpenSSLHelper.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

std::string digest(const EVP_MD* md, const std::string& data) {
    MdCtx ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) return {};
    if (EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1) return {};
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), out, &len) != 1) return {};
    // Built from the length, not as a C string: a digest may contain zero bytes.
    return std::string(reinterpret_cast<const char*>(out), len);
}

std::string aes(const std::string& input, const std::string& key, bool encrypt) {
    if (key.size() < 16) return {};
    if (!encrypt && (input.empty() || input.size() % 16 != 0)) return {};
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx) return {};
    const auto* k = reinterpret_cast<const unsigned char*>(key.data());
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, k, k, encrypt ? 1 : 0) != 1) return {};
    std::string out(input.size() + 16, '\0');
    int len = 0;
    int total = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_CipherUpdate(ctx.get(), o, &len, reinterpret_cast<const unsigned char*>(input.data()),
                         static_cast<int>(input.size())) != 1)
        return {};
    total = len;
    if (EVP_CipherFinal_ex(ctx.get(), o + total, &len) != 1) return {};
    total += len;
    out.resize(static_cast<size_t>(total));
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string OpenSSLHelper::Base64Encode(const std::string& data) {
    if (data.empty()) return {};
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    if (n < 0) return {};
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string OpenSSLHelper::Base64Decode(const std::string& text) {
    if (text.empty() || text.size() % 4 != 0) return {};
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t pad = 0;
    if (text.back() == '=') pad = (text[text.size() - 2] == '=') ? 2 : 1;
    for (size_t i = 0; i < text.size() - pad; ++i)
        if (alphabet.find(text[i]) == std::string::npos) return {};
    std::string out(text.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return {};
    // EVP_DecodeBlock keeps the bytes the padding stands for; drop them.
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

std::string OpenSSLHelper::MD5_16(const std::string& data) { return digest(EVP_md5(), data); }

std::string OpenSSLHelper::MD5_HEX16(const std::string& data) { return Bin2Hex(MD5_16(data)); }

std::string OpenSSLHelper::SHA1(const std::string& data) { return digest(EVP_sha1(), data); }

std::string OpenSSLHelper::HexToBin(const std::string& hex) {
    std::string out;
    out.reserve(hex.size() / 2 + 1);
    for (size_t i = 0; i < hex.size(); i += 2) {
        // Characters that are not hexadecimal digits count as 0.
        int hi = std::max(hexDigit(hex[i]), 0);
        if (i + 1 == hex.size()) {
            out.push_back(static_cast<char>(hi));
            break;
        }
        int lo = std::max(hexDigit(hex[i + 1]), 0);
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

std::string OpenSSLHelper::Bin2Hex(const std::string& data) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    for (unsigned char c : data) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 0x0f]);
    }
    return out;
}

std::string OpenSSLHelper::AesEncrypt(const std::string& plain, const std::string& key) {
    return aes(plain, key, true);
}

std::string OpenSSLHelper::AesDecrypt(const std::string& cipher, const std::string& key) {
    return aes(cipher, key, false);
}
