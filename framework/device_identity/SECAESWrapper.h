#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Text <-> Base64 of its SECAes256 encryption under the kit's 32-byte key
// (a build setting, ORVANE_DEVICE_INFO_AES_KEY).
class SECAESWrapper {
public:
    static std::string encodeJson(const std::string& text);
    static std::optional<std::string> decodeJson(const std::string& base64);
};

void init_key(std::vector<uint8_t>& out);
void init_txt(std::vector<uint8_t>& out, const std::string& bytes);
size_t byteArrayToBuff(const std::vector<uint8_t>& bytes, unsigned char* buffer);

// True when `text` is well-formed UTF-8 (shared by the kit's text decoders).
bool sec_is_valid_utf8(const std::string& text);
