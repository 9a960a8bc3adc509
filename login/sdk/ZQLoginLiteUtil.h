#pragma once
// Password hashing of the account requests: the SHA-1 digest of the UTF-8
// text as 40 lowercase hexadecimal characters.

#include <optional>
#include <string>

class ZQLoginLiteUtil {
public:
    static std::optional<std::string> qarnSHA1(const std::optional<std::string>& text);
};

void qarnCppSHA1(const std::string& input, std::string* output);
