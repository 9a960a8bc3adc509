#include "login/sdk/ZQLoginLiteLog.h"

#include "login/sdk/ZQLoginLiteSDK.h"

#include <cstdarg>
#include <cstdio>

namespace {

std::string vformat(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(n));
    return out;
}

}  // namespace

std::string zqFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string s = vformat(format, args);
    va_end(args);
    return s;
}

void ZQLoginLiteLog::logInfo(const std::string& message) {
    auto handler = ZQLoginLiteSDK::sharedInstance()->logHandler();
    if (!handler) return;
    handler->onLoginLog(0, "authsdk " + message);
}

void ZQLoginLiteLog::logFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string s = vformat(format, args);
    va_end(args);
    logInfo(s);
}
