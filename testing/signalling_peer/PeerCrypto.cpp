#include "testing/signalling_peer/PeerCrypto.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>

#include <cstdlib>
#include <mutex>

namespace orvane::testing {

namespace {
OSSL_PROVIDER* g_legacy = nullptr;
OSSL_PROVIDER* g_default = nullptr;
}  // namespace

bool loadLegacyCrypto() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        g_legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        g_default = OSSL_PROVIDER_load(nullptr, "default");
        ok = g_legacy != nullptr && g_default != nullptr;
        // Registered after OpenSSL's own exit handler, so it runs first and the
        // providers are released before the library cleans up.
        std::atexit([] {
            if (g_legacy) OSSL_PROVIDER_unload(g_legacy);
            if (g_default) OSSL_PROVIDER_unload(g_default);
            g_legacy = g_default = nullptr;
        });
    });
    return ok;
}

Rc4Stream::Rc4Stream(std::span<const std::uint8_t> key) {
    if (!loadLegacyCrypto()) return;
    EVP_CIPHER* rc4 = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
    if (!rc4) return;
    ctx_ = EVP_CIPHER_CTX_new();
    bool ok = ctx_ && EVP_EncryptInit_ex2(ctx_, rc4, nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_set_key_length(ctx_, static_cast<int>(key.size())) == 1 &&
              EVP_EncryptInit_ex2(ctx_, nullptr, key.data(), nullptr, nullptr) == 1;
    EVP_CIPHER_free(rc4);
    if (!ok) {
        EVP_CIPHER_CTX_free(ctx_);
        ctx_ = nullptr;
    }
}

Rc4Stream::~Rc4Stream() { EVP_CIPHER_CTX_free(ctx_); }

void Rc4Stream::apply(std::uint8_t* data, std::size_t n) {
    if (!ctx_) return;
    while (n > 0) {
        int chunk = static_cast<int>(std::min<std::size_t>(n, 1 << 20));
        int outl = 0;
        EVP_EncryptUpdate(ctx_, data, &outl, data, chunk);
        data += chunk;
        n -= static_cast<std::size_t>(chunk);
    }
}

std::optional<Bytes> rsaEncryptPkcs1(std::span<const std::uint8_t> modulus, std::span<const std::uint8_t> exponent,
                                     std::span<const std::uint8_t> plain) {
    BIGNUM* n = BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr);
    BIGNUM* e = BN_bin2bn(exponent.data(), static_cast<int>(exponent.size()), nullptr);
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM* params = nullptr;
    EVP_PKEY_CTX* fromCtx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* encCtx = nullptr;
    std::optional<Bytes> result;
    if (n && e && bld && fromCtx && OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n) == 1 &&
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e) == 1 && (params = OSSL_PARAM_BLD_to_param(bld)) &&
        EVP_PKEY_fromdata_init(fromCtx) == 1 && EVP_PKEY_fromdata(fromCtx, &key, EVP_PKEY_PUBLIC_KEY, params) == 1 &&
        (encCtx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr)) && EVP_PKEY_encrypt_init(encCtx) == 1 &&
        EVP_PKEY_CTX_set_rsa_padding(encCtx, RSA_PKCS1_PADDING) == 1) {
        std::size_t outLen = 0;
        if (EVP_PKEY_encrypt(encCtx, nullptr, &outLen, plain.data(), plain.size()) == 1) {
            Bytes out(outLen);
            if (EVP_PKEY_encrypt(encCtx, out.data(), &outLen, plain.data(), plain.size()) == 1) {
                out.resize(outLen);
                result = std::move(out);
            }
        }
    }
    EVP_PKEY_CTX_free(encCtx);
    EVP_PKEY_free(key);
    EVP_PKEY_CTX_free(fromCtx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    BN_free(n);
    BN_free(e);
    return result;
}

std::unique_ptr<RsaKeyPair> RsaKeyPair::generate(int bits, unsigned exponent) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    BIGNUM* e = BN_new();
    EVP_PKEY* key = nullptr;
    bool ok = ctx && e && BN_set_word(e, exponent) == 1 && EVP_PKEY_keygen_init(ctx) == 1 &&
              EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, bits) == 1 && EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx, e) == 1 &&
              EVP_PKEY_generate(ctx, &key) == 1;
    BN_free(e);
    EVP_PKEY_CTX_free(ctx);
    if (!ok) {
        EVP_PKEY_free(key);
        return nullptr;
    }
    return std::unique_ptr<RsaKeyPair>(new RsaKeyPair(key));
}

RsaKeyPair::~RsaKeyPair() { EVP_PKEY_free(key_); }

namespace {
Bytes bnParam(EVP_PKEY* key, const char* name) {
    BIGNUM* bn = nullptr;
    Bytes out;
    if (EVP_PKEY_get_bn_param(key, name, &bn) == 1) {
        out.resize(static_cast<std::size_t>(BN_num_bytes(bn)));
        BN_bn2bin(bn, out.data());
    }
    BN_free(bn);
    return out;
}
}  // namespace

Bytes RsaKeyPair::modulus() const { return bnParam(key_, OSSL_PKEY_PARAM_RSA_N); }
Bytes RsaKeyPair::exponent() const { return bnParam(key_, OSSL_PKEY_PARAM_RSA_E); }

std::optional<Bytes> RsaKeyPair::decrypt(std::span<const std::uint8_t> cipher) const {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key_, nullptr);
    std::optional<Bytes> result;
    if (ctx && EVP_PKEY_decrypt_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1) {
        std::size_t outLen = 0;
        if (EVP_PKEY_decrypt(ctx, nullptr, &outLen, cipher.data(), cipher.size()) == 1) {
            Bytes out(outLen);
            if (EVP_PKEY_decrypt(ctx, out.data(), &outLen, cipher.data(), cipher.size()) == 1) {
                out.resize(outLen);
                result = std::move(out);
            }
        }
    }
    EVP_PKEY_CTX_free(ctx);
    return result;
}

}  // namespace orvane::testing
