#pragma once
// The process console (the system log's stderr destination) sent to a
// temporary file while a capture lives, so a test can read what reached it:
// the GL stages tell some failures there rather than in the media log.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/syslog/SystemLog.h"

class ConsoleCapture {
public:
    ConsoleCapture() : fd_(::mkstemp(path_)), destinations_(platform::systemLogDestinations()) {
        if (fd_ < 0) return;
        platform::setSystemLogDestinations(platform::kSystemLogToStderr);
        platform::setSystemLogStderrDescriptor(fd_);
        active_ = true;
    }
    ~ConsoleCapture() {
        restore();
        if (fd_ >= 0) {
            ::close(fd_);
            ::unlink(path_);
        }
    }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    bool ok() const { return fd_ >= 0; }

    // Gives the console back and returns what reached it.
    std::string finish() {
        restore();
        if (fd_ < 0) return {};
        std::string text(1 << 16, '\0');
        const auto n = ::pread(fd_, text.data(), text.size(), 0);
        text.resize(n > 0 ? std::size_t(n) : 0);
        return text;
    }

private:
    void restore() {
        if (!active_) return;
        platform::setSystemLogStderrDescriptor(2);
        platform::setSystemLogDestinations(destinations_);
        active_ = false;
    }

    char path_[40] = "/tmp/orvane_gl_consoleXXXXXX";
    int fd_;
    unsigned destinations_;
    bool active_ = false;
};
