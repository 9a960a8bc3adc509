#pragma once
// Digests, hexadecimal and Base64 text, DES, AES and RSA, and the one URL
// escaping rule of the analytics SDK.
//
// The AES and RSA forms serve the collector's POST form. They are what the
// collector speaks and give no real confidentiality (a 16-bit AES key,
// key = IV, a 128-bit RSA modulus): reports are treated as public data.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;

namespace statvo {

using Bytes = std::vector<std::uint8_t>;
using StatvoPublicKey = std::shared_ptr<EVP_PKEY>;

// Raised inside the SDK only (the POST build catches it); never leaves it.
struct StatvoException {
    std::string name;
    std::string reason;
    std::string userInfo;
};

class EcryptHelper {
public:
    static std::string toHexString(const Bytes& bytes);
    // MD5 of the text's UTF-8 bytes up to its first zero byte.
    static Bytes dataFromMD5(std::string_view text);
    static std::string md5String(std::string_view text);

    static std::string base64EncodedStringFrom(const Bytes& bytes);
    // White space and "=" are skipped wherever they stand; any other
    // character outside the alphabet, or a final group of one character,
    // gives nothing.
    static std::optional<Bytes> dataWithBase64EncodedString(std::string_view text);
    static std::optional<Bytes> dataFromBase64String(std::string_view text) {
        return dataWithBase64EncodedString(text);
    }

    // DES in ECB mode with PKCS#7 padding, keyed with the first 8 bytes of the key text.
    static std::optional<Bytes> DESEncrypt(const Bytes& data, std::string_view key);
    static std::optional<Bytes> DESDecrypt(const Bytes& data, std::string_view key);

    // AES-128-CBC, key and IV both MD5(key text); encryption zero-pads to 16.
    // operation: 0 encrypt, 1 decrypt.
    static std::optional<Bytes> AES128(int operation, std::string_view key, const Bytes& data);
    static std::optional<Bytes> AES128EncryptWithKey(std::string_view key, const Bytes& data) {
        return AES128(0, key, data);
    }

    // RSAES-PKCS1-v1_5 of the text in chunks of (block size - 11) bytes, the
    // last chunk zero-extended with its final byte counting the added bytes.
    // Nothing when a chunk fails; raises StatvoException "datenil" on empty input.
    static std::optional<Bytes> RSAEncryptData(std::string_view text, const StatvoPublicKey& key);
    // The PKCS#1 RSAPublicKey inside an rsaEncryption SubjectPublicKeyInfo.
    static std::optional<Bytes> stripPublicKeyHeader(const Bytes& der);
    // Imports a Base64 SubjectPublicKeyInfo; nothing when it is not an RSA
    // public key with a non-zero modulus.
    static StatvoPublicKey addPublicKey(const std::string& tag, const std::string& keyString);
    static StatvoPublicKey addPublicKeyBits(const std::string& tag, const Bytes& keyBits);
    static int keyBlockSize(const StatvoPublicKey& key);

    // UTF-8 bytes written one by one: letters, digits and "-._~" stay, every
    // other byte becomes "%XX" (upper-case hexadecimal).
    static std::string stringByFormURLEncoding(std::string_view text);

    // Makes DES available (OpenSSL keeps it in the legacy provider).
    static bool loadLegacyProvider();
};

}  // namespace statvo
