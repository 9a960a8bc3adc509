#pragma once
// Byte-string helpers over libcrypto for the account login code: Base64, MD5,
// SHA-1, hexadecimal and AES-128-CBC. Every operation is stateless; a failure
// is an empty result.

#include <string>

class OpenSSLHelper {
public:
    static std::string Base64Encode(const std::string& data);
    static std::string Base64Decode(const std::string& text);
    static std::string MD5_16(const std::string& data);
    static std::string MD5_HEX16(const std::string& data);
    static std::string SHA1(const std::string& data);
    static std::string HexToBin(const std::string& hex);
    static std::string Bin2Hex(const std::string& data);
    // The first 16 bytes of `key` are both the AES-128 key and the IV.
    static std::string AesEncrypt(const std::string& plain, const std::string& key);
    static std::string AesDecrypt(const std::string& cipher, const std::string& key);
};
