#include "analytics/base/EcryptHelper.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace statvo {

namespace {

// Reports are written on the analytics queue, whose thread may still be at
// work while the process exits; OpenSSL's own clean-up at exit would free
// its locks under it (a crash at quit). Asked first, before anything else
// starts OpenSSL, it leaves its state to the end of the process.
[[maybe_unused]] const bool kOpenSslKeptToTheEnd = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

std::optional<Bytes> runCipher(const EVP_CIPHER* cipher, bool encrypt, const unsigned char* key,
                               const unsigned char* iv, bool padding, const Bytes& data) {
    if (!cipher) return std::nullopt;
    CipherCtx c;
    if (!c.ctx || EVP_CipherInit_ex(c.ctx, cipher, nullptr, key, iv, encrypt ? 1 : 0) != 1) return std::nullopt;
    EVP_CIPHER_CTX_set_padding(c.ctx, padding ? 1 : 0);
    Bytes out(data.size() + 32);
    int n1 = 0;
    int n2 = 0;
    if (EVP_CipherUpdate(c.ctx, out.data(), &n1, data.data(), static_cast<int>(data.size())) != 1) return std::nullopt;
    if (EVP_CipherFinal_ex(c.ctx, out.data() + n1, &n2) != 1) return std::nullopt;
    out.resize(static_cast<size_t>(n1 + n2));
    return out;
}

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// A DER length field at `pos`: one byte up to 128, else 1 + (byte - 128) bytes.
bool skipLength(const Bytes& der, size_t& pos) {
    if (pos >= der.size()) return false;
    unsigned b = der[pos];
    size_t len = b <= 128 ? 1 : 1 + (b - 128);
    if (pos + len > der.size()) return false;
    pos += len;
    return true;
}

}  // namespace

bool EcryptHelper::loadLegacyProvider() {
    // Loaded once for the process and kept (loading "legacy" alone would
    // hide the default algorithms).
    static OSSL_PROVIDER* legacy = nullptr;
    static OSSL_PROVIDER* def = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        def = OSSL_PROVIDER_load(nullptr, "default");
        // Registered after OpenSSL's own exit handler, so it runs first: the
        // providers go before the library cleans up.
        std::atexit([] {
            if (legacy) OSSL_PROVIDER_unload(legacy);
            if (def) OSSL_PROVIDER_unload(def);
            legacy = def = nullptr;
        });
    });
    return legacy != nullptr && def != nullptr;
}

std::string EcryptHelper::toHexString(const Bytes& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

Bytes EcryptHelper::dataFromMD5(std::string_view text) {
    size_t zero = text.find('\0');
    if (zero != std::string_view::npos) text = text.substr(0, zero);
    Bytes out(16);
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), out.data(), &len, EVP_md5(), nullptr);
    return out;
}

std::string EcryptHelper::md5String(std::string_view text) { return toHexString(dataFromMD5(text)); }

std::string EcryptHelper::base64EncodedStringFrom(const Bytes& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    if (i + 1 == bytes.size()) {
        unsigned v = bytes[i] << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<Bytes> EcryptHelper::dataWithBase64EncodedString(std::string_view text) {
    Bytes out;
    out.reserve(text.size() * 3 / 4);
    unsigned group[4];
    int n = 0;
    for (char c : text) {
        if (c == '=' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') continue;
        int v = base64Value(c);
        if (v < 0) return std::nullopt;
        group[n++] = static_cast<unsigned>(v);
        if (n == 4) {
            unsigned w = (group[0] << 18) | (group[1] << 12) | (group[2] << 6) | group[3];
            out.push_back(static_cast<std::uint8_t>(w >> 16));
            out.push_back(static_cast<std::uint8_t>(w >> 8));
            out.push_back(static_cast<std::uint8_t>(w));
            n = 0;
        }
    }
    if (n == 1) return std::nullopt;
    if (n == 2) {
        out.push_back(static_cast<std::uint8_t>((group[0] << 2) | (group[1] >> 4)));
    } else if (n == 3) {
        unsigned w = (group[0] << 18) | (group[1] << 12) | (group[2] << 6);
        out.push_back(static_cast<std::uint8_t>(w >> 16));
        out.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    return out;
}

static void desKey(std::string_view key, unsigned char out[8]) {
    std::memset(out, 0, 8);
    std::memcpy(out, key.data(), std::min<size_t>(8, key.size()));
}

std::optional<Bytes> EcryptHelper::DESEncrypt(const Bytes& data, std::string_view key) {
    if (!loadLegacyProvider()) return std::nullopt;
    unsigned char k[8];
    desKey(key, k);
    return runCipher(EVP_des_ecb(), true, k, nullptr, true, data);
}

std::optional<Bytes> EcryptHelper::DESDecrypt(const Bytes& data, std::string_view key) {
    if (!loadLegacyProvider()) return std::nullopt;
    unsigned char k[8];
    desKey(key, k);
    return runCipher(EVP_des_ecb(), false, k, nullptr, true, data);
}

std::optional<Bytes> EcryptHelper::AES128(int operation, std::string_view key, const Bytes& data) {
    Bytes k = dataFromMD5(key);
    Bytes input = data;
    if (operation == 0 && input.size() % 16 != 0) input.resize((input.size() / 16 + 1) * 16, 0);
    return runCipher(EVP_aes_128_cbc(), operation == 0, k.data(), k.data(), false, input);
}

int EcryptHelper::keyBlockSize(const StatvoPublicKey& key) { return key ? EVP_PKEY_get_size(key.get()) : 0; }

std::optional<Bytes> EcryptHelper::RSAEncryptData(std::string_view text, const StatvoPublicKey& key) {
    int s = keyBlockSize(key);
    int c = s - 11;
    if (c <= 0) return std::nullopt;
    Bytes plain(text.begin(), text.end());
    size_t chunk = static_cast<size_t>(c);
    if (plain.size() % chunk != 0) {
        size_t added = chunk - plain.size() % chunk;
        plain.resize(plain.size() + added, 0);
        plain.back() = static_cast<std::uint8_t>(added);
    }
    Bytes out;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key.get(), nullptr);
    if (!ctx) return std::nullopt;
    bool ok = EVP_PKEY_encrypt_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1;
    for (size_t off = 0; ok && off < plain.size(); off += chunk) {
        Bytes block(static_cast<size_t>(s));
        size_t outLen = block.size();
        ok = EVP_PKEY_encrypt(ctx, block.data(), &outLen, plain.data() + off, chunk) == 1;
        if (ok) out.insert(out.end(), block.begin(), block.begin() + static_cast<long>(outLen));
    }
    EVP_PKEY_CTX_free(ctx);
    if (!ok) return std::nullopt;
    if (out.empty()) throw StatvoException{"datenil", "nil", ""};
    return out;
}

std::optional<Bytes> EcryptHelper::stripPublicKeyHeader(const Bytes& der) {
    static const std::uint8_t kRsaOid[15] = {0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86,
                                             0xf7, 0x0d, 0x01, 0x01, 0x01, 0x05, 0x00};
    size_t pos = 0;
    if (der.empty() || der[0] != 0x30) return std::nullopt;
    pos = 1;
    if (!skipLength(der, pos)) return std::nullopt;
    if (pos + 15 > der.size() || std::memcmp(der.data() + pos, kRsaOid, 15) != 0) return std::nullopt;
    pos += 15;
    if (pos >= der.size() || der[pos] != 0x03) return std::nullopt;
    ++pos;
    if (!skipLength(der, pos)) return std::nullopt;
    if (pos >= der.size() || der[pos] != 0) return std::nullopt;
    ++pos;
    return Bytes(der.begin() + static_cast<long>(pos), der.end());
}

StatvoPublicKey EcryptHelper::addPublicKeyBits(const std::string& tag, const Bytes& keyBits) {
    if (tag.empty() || keyBits.empty()) return nullptr;
    const unsigned char* p = keyBits.data();
    EVP_PKEY* pkey = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(keyBits.size()));
    if (!pkey) return nullptr;
    StatvoPublicKey key(pkey, EVP_PKEY_free);
    if (EVP_PKEY_get_base_id(pkey) != EVP_PKEY_RSA || EVP_PKEY_get_size(pkey) == 0) return nullptr;
    return key;
}

StatvoPublicKey EcryptHelper::addPublicKey(const std::string& tag, const std::string& keyString) {
    auto der = dataWithBase64EncodedString(keyString);
    if (!der) return nullptr;
    auto bits = stripPublicKeyHeader(*der);
    if (!bits) return nullptr;
    return addPublicKeyBits(tag, *bits);
}

std::string EcryptHelper::stringByFormURLEncoding(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == '~';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace statvo
