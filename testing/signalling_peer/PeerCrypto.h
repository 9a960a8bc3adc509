#pragma once
// The OpenSSL side of the signalling peer: the RSA encryption of the session key
// to the client's public key, RC4 stream ciphers, and a client-side key pair
// for tests that play the client.

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace orvane::testing {

using Bytes = std::vector<std::uint8_t>;

// Loads OpenSSL's "legacy" provider (RC4) next to "default"; once per process.
// False when the legacy provider is not available.
bool loadLegacyCrypto();

// One direction of an RC4 stream: every byte passed through advances the key stream.
class Rc4Stream {
public:
    explicit Rc4Stream(std::span<const std::uint8_t> key);
    ~Rc4Stream();
    Rc4Stream(const Rc4Stream&) = delete;
    Rc4Stream& operator=(const Rc4Stream&) = delete;
    bool valid() const { return ctx_ != nullptr; }
    void apply(std::uint8_t* data, std::size_t n);
    void apply(Bytes& data) { apply(data.data(), data.size()); }

private:
    EVP_CIPHER_CTX* ctx_ = nullptr;
};

// RSAES-PKCS1-v1_5 encryption of `plain` to the public key (modulus, exponent),
// both unsigned big-endian. Nullopt when the key is unusable or `plain` too long.
std::optional<Bytes> rsaEncryptPkcs1(std::span<const std::uint8_t> modulus, std::span<const std::uint8_t> exponent,
                                     std::span<const std::uint8_t> plain);

// An RSA key pair made at run time, as the client holds one.
class RsaKeyPair {
public:
    static std::unique_ptr<RsaKeyPair> generate(int bits = 512, unsigned exponent = 3);
    ~RsaKeyPair();
    Bytes modulus() const;
    Bytes exponent() const;
    // PKCS#1 v1.5 private decryption; nullopt when the padding does not check out.
    std::optional<Bytes> decrypt(std::span<const std::uint8_t> cipher) const;

private:
    explicit RsaKeyPair(EVP_PKEY* key) : key_(key) {}
    EVP_PKEY* key_;
};

}  // namespace orvane::testing
