#include "platform/syslog/SystemLog.h"

#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace platform {
namespace {

std::atomic<unsigned> gDestinations{kSystemLogToSyslog | kSystemLogToStderr};
std::atomic<int> gStderrFd{2};

struct Identity {
    std::mutex mutex;
    std::string name = "orvane";
    bool opened = false;
};

Identity& identity() {
    static auto* id = new Identity;  // lives past static destruction: logging at exit stays safe
    return *id;
}

int syslogPriority(SystemLogLevel level) {
    switch (level) {
        case SystemLogLevel::Debug:
            return LOG_DEBUG;
        case SystemLogLevel::Info:
            return LOG_INFO;
        case SystemLogLevel::Notice:
            return LOG_NOTICE;
        case SystemLogLevel::Warning:
            return LOG_WARNING;
        case SystemLogLevel::Error:
            return LOG_ERR;
        case SystemLogLevel::Critical:
            return LOG_CRIT;
    }
    return LOG_INFO;
}

void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

}  // namespace

const char* systemLogLevelName(SystemLogLevel level) {
    switch (level) {
        case SystemLogLevel::Debug:
            return "debug";
        case SystemLogLevel::Info:
            return "info";
        case SystemLogLevel::Notice:
            return "notice";
        case SystemLogLevel::Warning:
            return "warning";
        case SystemLogLevel::Error:
            return "error";
        case SystemLogLevel::Critical:
            return "critical";
    }
    return "info";
}

void setSystemLogDestinations(unsigned destinations) { gDestinations = destinations; }
unsigned systemLogDestinations() { return gDestinations; }
void setSystemLogStderrDescriptor(int fd) { gStderrFd = fd; }

void setSystemLogIdentity(const std::string& name) {
    auto& id = identity();
    std::lock_guard lock(id.mutex);
    id.name = name;
    if (id.opened) {
        // openlog keeps the pointer, so each identity it is given stays allocated.
        ::openlog(::strdup(id.name.c_str()), LOG_PID, LOG_USER);
    }
}

void systemLog(SystemLogLevel level, const char* tag, const char* format, ...) {
    va_list args;
    va_start(args, format);
    systemLogV(level, tag, format, args);
    va_end(args);
}

void systemLogV(SystemLogLevel level, const char* tag, const char* format, va_list args) {
    const unsigned dest = gDestinations;
    if (dest == 0 || !format) return;

    char stackBuf[1024];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(stackBuf, sizeof stackBuf, format, copy);
    va_end(copy);
    if (n < 0) return;
    std::string heapBuf;
    const char* message = stackBuf;
    if (static_cast<std::size_t>(n) >= sizeof stackBuf) {
        heapBuf.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(heapBuf.data(), heapBuf.size(), format, args);
        heapBuf.resize(static_cast<std::size_t>(n));
        message = heapBuf.c_str();
    }
    const char* safeTag = tag ? tag : "";

    std::string name;
    {
        auto& id = identity();
        std::lock_guard lock(id.mutex);
        if ((dest & kSystemLogToSyslog) && !id.opened) {
            ::openlog(::strdup(id.name.c_str()), LOG_PID, LOG_USER);
            id.opened = true;
        }
        name = id.name;
    }
    if (dest & kSystemLogToSyslog) ::syslog(syslogPriority(level), "[%s] %s", safeTag, message);
    if (dest & kSystemLogToStderr) {
        std::string line = name + "[" + std::to_string(::getpid()) + "] " + systemLogLevelName(level) + " [" + safeTag +
                           "] " + message;
        if (line.empty() || line.back() != '\n') line.push_back('\n');
        writeAll(gStderrFd, line.data(), line.size());
    }
}

}  // namespace platform
