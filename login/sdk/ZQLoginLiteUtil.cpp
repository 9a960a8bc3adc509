#include "login/sdk/ZQLoginLiteUtil.h"

#include <openssl/sha.h>

std::optional<std::string> ZQLoginLiteUtil::qarnSHA1(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string out;
    qarnCppSHA1(*text, &out);
    return out;
}

void qarnCppSHA1(const std::string& input, std::string* output) {
    if (!output) return;
    unsigned char digest[SHA_DIGEST_LENGTH];
    ::SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
    static const char hex[] = "0123456789abcdef";
    output->clear();
    for (unsigned char b : digest) {
        output->push_back(hex[b >> 4]);
        output->push_back(hex[b & 0x0f]);
    }
}
