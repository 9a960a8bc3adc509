#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// AES in ECB mode with PKCS#7 padding over OpenSSL. Despite the names the
// key is the first 16 bytes of the key text (zero-padded), i.e. AES-128;
// a key text longer than 32 UTF-8 bytes is refused.
class SECAESEncryptKit {
public:
    using Data = std::vector<uint8_t>;

    static std::optional<Data> aes256_encrypt(const Data& data, const std::string& key);
    static std::optional<Data> aes256_decrypt(const Data& data, const std::string& key);
    static std::optional<std::string> aes256_encryptString(const std::string& text, const std::string& key);
    static std::optional<std::string> aes256_decryptString(const std::string& hex, const std::string& key);
};
