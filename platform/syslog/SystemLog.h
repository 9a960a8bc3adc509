#pragma once

#include <cstdarg>
#include <string>

namespace platform {

enum class SystemLogLevel { Debug, Info, Notice, Warning, Error, Critical };

// Where systemLog() lines go; any combination.
enum SystemLogDestination : unsigned {
    kSystemLogToSyslog = 1u << 0,
    kSystemLogToStderr = 1u << 1,
};

// The process's own console log: diagnostics that must not go through the
// application's logging service. Safe from any thread; each line reaches
// stderr with one write, so lines of different threads never interleave.
// It never waits for the system log: a line its daemon has no room for is
// left out there.
void systemLog(SystemLogLevel level, const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));
void systemLogV(SystemLogLevel level, const char* tag, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

// Settings; each may change at any time. Default: syslog and stderr, the
// identity "orvane".
void setSystemLogDestinations(unsigned destinations);
unsigned systemLogDestinations();
void setSystemLogIdentity(const std::string& identity);
// The system log daemon's socket (default "/dev/log").
void setSystemLogSocketPath(const std::string& path);
// The descriptor of the "stderr" destination (default 2).
void setSystemLogStderrDescriptor(int fd);

const char* systemLogLevelName(SystemLogLevel level);

}  // namespace platform
