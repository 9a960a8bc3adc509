#include "media/transport/common/log/Logger.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

void LoggerCallbackDefault::mediaLog(unsigned int level, const char* line) {
    std::printf("[BridgeModule Not Ready] %u: %s\n", level, line);
}

Logger Logger::m_instance;

Logger::Logger() : m_callback(nullptr), m_default(new LoggerCallbackDefault) { m_callback.store(m_default); }

Logger::~Logger() {
    setLoggerCallback(nullptr);
    delete m_default;
    m_default = nullptr;
}

void Logger::setLoggerCallback(ILoggerCallback* callback) {
    std::lock_guard<std::mutex> g(m_swapMutex);
    m_callback.store(callback);
    // A line counted in a slot may hold the callback it read before the
    // store; the first turn waits for the lines of the current epoch, the
    // second for those of the epoch before it that are still running.
    for (int turn = 0; turn < 2; ++turn) {
        const uint32_t left = m_epoch.fetch_add(1) & 1u;
        while (m_inFlight[left].load() != 0) std::this_thread::yield();
    }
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
    // Counted in the epoch's slot before the callback is read, and only if
    // the epoch did not move on meanwhile, so a swap waiting for the slot
    // sees every line that may hold the callback it replaced.
    uint32_t slot = 0;
    for (;;) {
        slot = m_epoch.load() & 1u;
        m_inFlight[slot].fetch_add(1);
        if ((m_epoch.load() & 1u) == slot) break;
        m_inFlight[slot].fetch_sub(1);
    }
    ILoggerCallback* cb = m_callback.load();
    if (cb != nullptr) cb->mediaLog(static_cast<unsigned int>(level), line);
    m_inFlight[slot].fetch_sub(1);
}
