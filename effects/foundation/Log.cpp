#include "effects/foundation/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace SaffraFilter {

uint8_t g_logLevel = kLogInfo | kLogWarn | kLogError;

namespace {

std::atomic<LogCallback> g_callback{nullptr};
std::atomic<LogLevelCallback> g_levelCallback{nullptr};

constexpr size_t kLineBuffer = 2048;

void emit(uint8_t bit, const char* levelName, const char* tag, const char* format, va_list args) {
    if ((g_logLevel & bit) == 0) return;
    char text[kLineBuffer];
    vsnprintf(text, sizeof text, format, args);
    if (LogCallback cb = g_callback.load(std::memory_order_acquire)) {
        cb(text);
        return;
    }
    if (LogLevelCallback cb = g_levelCallback.load(std::memory_order_acquire)) {
        cb(text, bit);
        return;
    }
    if (levelName == nullptr) return;  // trace: callback only
    fprintf(stdout, "[%s-%s]: ", tag ? tag : "", levelName);
    fputs(text, stdout);
    fputc('\n', stdout);
}

}  // namespace

void SetLogCallback(LogCallback callback) { g_callback.store(callback, std::memory_order_release); }
void SetLogLevelCallback(LogLevelCallback callback) { g_levelCallback.store(callback, std::memory_order_release); }

#define ORVANE_SF_LOG_FN(name, bit, levelName)            \
    void name(const char* tag, const char* format, ...) { \
        if ((g_logLevel & (bit)) == 0) return;            \
        va_list args;                                     \
        va_start(args, format);                           \
        emit((bit), (levelName), tag, format, args);      \
        va_end(args);                                     \
    }

ORVANE_SF_LOG_FN(_LogDebug, kLogDebug, "Debug")
ORVANE_SF_LOG_FN(_LogInfo, kLogInfo, "Info")
ORVANE_SF_LOG_FN(_LogWarn, kLogWarn, "Warn")
ORVANE_SF_LOG_FN(_LogError, kLogError, "Error")
ORVANE_SF_LOG_FN(_LogTrace, kLogTrace, nullptr)

#undef ORVANE_SF_LOG_FN

void _LogVerbose(const char*, const char*, ...) {}

}  // namespace SaffraFilter
