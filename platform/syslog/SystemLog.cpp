#include "platform/syslog/SystemLog.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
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
    // The system log's socket, opened at the first line and again after the
    // daemon behind it went away.
    std::string socketPath = "/dev/log";
    int fd = -1;
    int type = 0;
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

// The daemon's socket, datagram first, then stream as the C library's
// syslog tries; never blocking. The C library's syslog() waits in send()
// while the daemon's queue is full (ten datagrams by default), and a daemon
// that stops reading, or reads slowly under load, then held whichever thread
// logged, the window's among them, for as long as it did.
void openSocket(Identity& id) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (id.socketPath.size() >= sizeof addr.sun_path) return;
    std::memcpy(addr.sun_path, id.socketPath.c_str(), id.socketPath.size() + 1);
    for (const int type : {SOCK_DGRAM, SOCK_STREAM}) {
        const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) continue;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
            id.fd = fd;
            id.type = type;
            return;
        }
        ::close(fd);
    }
}

void closeSocket(Identity& id) {
    if (id.fd >= 0) ::close(id.fd);
    id.fd = -1;
}

// One line as the daemon reads it: "<priority>Mmm dd hh:mm:ss name[pid]: text",
// the user facility; a stream socket takes a terminating NUL after each.
// A line the daemon has no room for is not kept waiting for; it has gone to
// standard error too, unless that destination is off.
void sendToSystemLog(Identity& id, int priority, const std::string& text) {
    char stamp[32] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%h %e %T ", &local);
    std::string line = "<" + std::to_string(LOG_USER | priority) + ">" + stamp + id.name + "[" +
                       std::to_string(::getpid()) + "]: " + text;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (id.fd < 0) openSocket(id);
        if (id.fd < 0) return;
        const std::size_t size = line.size() + (id.type == SOCK_STREAM ? 1 : 0);  // c_str()'s NUL
        const ssize_t n = ::send(id.fd, line.c_str(), size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            // A stream that took part of a line cannot be resynchronised.
            if (static_cast<std::size_t>(n) != size) closeSocket(id);
            return;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS || errno == EINTR) return;
        // The daemon went (ECONNREFUSED, ENOTCONN, EPIPE): once more on a new socket.
        closeSocket(id);
    }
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
}

void setSystemLogSocketPath(const std::string& path) {
    auto& id = identity();
    std::lock_guard lock(id.mutex);
    id.socketPath = path;
    closeSocket(id);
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
        if (dest & kSystemLogToSyslog)
            sendToSystemLog(id, syslogPriority(level), "[" + std::string(safeTag) + "] " + message);
        name = id.name;
    }
    if (dest & kSystemLogToStderr) {
        std::string line = name + "[" + std::to_string(::getpid()) + "] " + systemLogLevelName(level) + " [" + safeTag +
                           "] " + message;
        if (line.empty() || line.back() != '\n') line.push_back('\n');
        writeAll(gStderrFd, line.data(), line.size());
    }
}

}  // namespace platform
