#include "media/transport/common/log/Logger.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

void LoggerCallbackDefault::mediaLog(unsigned int level, const char* line) {
    std::printf("[BridgeModule Not Ready] %u: %s\n", level, line);
}

Logger Logger::m_instance;

Logger::Logger() : m_callback(nullptr), m_default(new LoggerCallbackDefault) { m_callback.store(m_default); }

Logger::~Logger() {
    m_callback.store(nullptr);
    delete m_default;
    m_default = nullptr;
}

void Logger::logger(int level, const char* format, ...) {
    char line[kLineSize];
    std::memset(line, 0, sizeof(line));
    int prefix = std::snprintf(line, 20, "[%d] ", static_cast<int>(::syscall(SYS_gettid)));
    if (prefix < 0) prefix = 0;
    if (prefix > 19) prefix = 19;
    va_list args;
    va_start(args, format);
    std::vsnprintf(line + prefix, static_cast<size_t>(kLineSize - prefix), format, args);
    va_end(args);
    line[kLineSize - 1] = 0;
    ILoggerCallback* cb = m_callback.load();
    if (cb != nullptr) cb->mediaLog(static_cast<unsigned int>(level), line);
}
