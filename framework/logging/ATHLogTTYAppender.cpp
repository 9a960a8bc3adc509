#include "framework/logging/ATHLogTTYAppender.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "framework/logging/ATHLogIdentity.h"

namespace {
std::atomic<bool> gEnable{false};
}

ATHLogTTYAppender::ATHLogTTYAppender() : ATHLogAbstractAppender(ATHLogReverseDomainPrefix() + "athlogger.ttyappender") {
    appName_ = ATHLogProcessName();
    if (appName_.empty()) appName_ = "<UnnamedApp>";
    processId_ = std::to_string(static_cast<int>(::getpid()));
}

std::shared_ptr<ATHLogTTYAppender> ATHLogTTYAppender::sharedInstance() {
    static auto* instance = new std::shared_ptr<ATHLogTTYAppender>(std::make_shared<ATHLogTTYAppender>());
    return *instance;
}

bool ATHLogTTYAppender::enable() { return gEnable.load(); }
void ATHLogTTYAppender::setEnable(bool on) { gEnable.store(on); }

void ATHLogTTYAppender::logMessage(const ATHLogMessage& message) {
    if (!enable()) return;
    auto line = ATHApplyFormatter(currentFormatter().get(), message);
    if (!line || line->text.empty()) return;
    const std::string& text = line->text;
    const bool endsWithNewline = text.back() == '\n';
    static const char newline[] = "\n";
    const int fd = fd_.load();

    if (line->custom) {
        iovec v[2] = {{const_cast<char*>(text.data()), text.size()}, {const_cast<char*>(newline), 1}};
        const int count = (appendNewline_ && !endsWithNewline) ? 2 : 1;
        [[maybe_unused]] auto r = ::writev(fd, v, count);
        return;
    }

    char ts[32] = {};
    size_t tsLen = 0;
    if (message.timestamp) {
        const auto t = *message.timestamp;
        const std::time_t secs = ATHLogMessage::Clock::to_time_t(t);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
        std::tm tm{};
        localtime_r(&secs, &tm);
        const int n = std::snprintf(ts, sizeof ts, "%04d-%02d-%02d %02d:%02d:%02d:%03d", tm.tm_year + 1900,
                                    tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
        tsLen = static_cast<size_t>(std::min(n, 23));
    }
    const std::string tid = message.threadID.substr(0, 8);
    auto piece = [](const char* p, size_t n) { return iovec{const_cast<char*>(p), n}; };
    iovec v[] = {piece(ts, tsLen),
                 piece(" ", 1),
                 piece(appName_.data(), appName_.size()),
                 piece("[", 1),
                 piece(processId_.data(), processId_.size()),
                 piece(":", 1),
                 piece(tid.data(), tid.size()),
                 piece("] ", 2),
                 piece(text.data(), text.size()),
                 piece(newline, endsWithNewline ? 0 : 1)};
    [[maybe_unused]] auto r = ::writev(fd, v, sizeof v / sizeof v[0]);
}
