#pragma once

#include <cstdint>
#include <string>

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
std::string sec_base64_encode_ex(const unsigned char* bytes, uint32_t length);

// Lenient decoding: stops silently at the first "=" or non-alphabet
// character; a trailing partial group of 2 or 3 characters yields 1 or 2
// bytes. Never fails.
std::string sec_base64_decode_ex(const std::string& text);
