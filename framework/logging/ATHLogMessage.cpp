#include "framework/logging/ATHLogMessage.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

#include "platform/dispatch/DispatchQueue.h"

std::optional<std::string> ATHExtractFileNameWithoutExtension(const char* path, bool /*copy*/) {
    if (path == nullptr) return std::nullopt;
    const char* lastSlash = std::strrchr(path, '/');
    const char* start = lastSlash ? lastSlash + 1 : path;
    const char* lastDot = std::strrchr(start, '.');
    const char* end = lastDot ? lastDot : start + std::strlen(start);
    return std::string(start, static_cast<size_t>(end - start));
}

ATHLogMessage::ATHLogMessage(std::string message_, uint64_t level_, uint64_t flag_, const char* file_,
                             std::string function_, uint64_t line_, std::string tag_,
                             std::optional<Clock::time_point> timestamp_)
    : message(std::move(message_)),
      level(level_),
      flag(flag_),
      function(std::move(function_)),
      line(line_),
      tag(std::move(tag_)),
      timestamp(timestamp_ ? timestamp_ : std::optional<Clock::time_point>(Clock::now())) {
    file = ATHExtractFileNameWithoutExtension(file_, false).value_or(std::string());
    const auto dot = file.rfind('.');
    fileName = dot == std::string::npos ? file : file.substr(0, dot);
    threadID = std::to_string(static_cast<unsigned long long>(::syscall(SYS_gettid)));
    char name[32] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) == 0) threadName = name;
    queueLabel = platform::DispatchQueue::currentLabel();
    onQueue = !queueLabel.empty() || platform::DispatchQueue::current() != nullptr;
}

ATHLogMessage::ATHLogMessage(std::string message_, std::string tag_)
    : message(std::move(message_)), level(7), flag(ATHLogFlagInfo), tag(std::move(tag_)), noFormatter(true) {}

ATHLogMessage ATHLogMessage::withMessage(std::string text) const {
    ATHLogMessage copy = *this;
    copy.message = std::move(text);
    return copy;
}
