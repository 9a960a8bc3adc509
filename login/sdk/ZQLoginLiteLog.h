#pragma once
// Every log line of the login SDK goes through here to the facade's log sink,
// prefixed "authsdk ". Callers never pass a password, code, token or
// credential.

#include <cstdint>
#include <string>

class ZQLoginLiteLogHandler {
public:
    virtual ~ZQLoginLiteLogHandler() = default;
    virtual void onLoginLog(int32_t level, const std::string& msg) = 0;
};

class ZQLoginLiteLog {
public:
    static void logInfo(const std::string& message);
    // printf-style convenience over logInfo.
    static void logFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
};

// printf-style formatting into a std::string.
std::string zqFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
