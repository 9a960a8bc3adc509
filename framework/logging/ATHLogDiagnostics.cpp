#include "framework/logging/ATHLogDiagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "platform/syslog/SystemLog.h"

namespace {
std::mutex& tapMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::function<void(const std::string&)>& tapSlot() {
    static auto* tap = new std::function<void(const std::string&)>;
    return *tap;
}
}  // namespace

void ATHLogDiagnostic(const std::string& text) {
    platform::systemLog(platform::SystemLogLevel::Notice, "ATHLog", "%s", text.c_str());
    std::function<void(const std::string&)> tap;
    {
        std::lock_guard<std::mutex> lock(tapMutex());
        tap = tapSlot();
    }
    if (tap) tap(text);
}

void ATHLogDiagnosticf(const char* format, ...) {
    char stackBuf[512];
    va_list ap;
    va_start(ap, format);
    va_list copy;
    va_copy(copy, ap);
    const int n = std::vsnprintf(stackBuf, sizeof stackBuf, format, ap);
    va_end(ap);
    std::string text;
    if (n >= 0 && static_cast<size_t>(n) < sizeof stackBuf) {
        text.assign(stackBuf, static_cast<size_t>(n));
    } else if (n > 0) {
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, copy);
        text.resize(static_cast<size_t>(n));
    }
    va_end(copy);
    ATHLogDiagnostic(text);
}

void ATHLogSetDiagnosticTap(std::function<void(const std::string&)> tap) {
    std::lock_guard<std::mutex> lock(tapMutex());
    tapSlot() = std::move(tap);
}

std::string ATHLogDateText(std::chrono::system_clock::time_point t) {
    const auto secs = std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
    const std::time_t when = static_cast<std::time_t>(secs);
    std::tm tm{};
    gmtime_r(&when, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d +0000", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}
