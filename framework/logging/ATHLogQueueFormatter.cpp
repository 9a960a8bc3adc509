#include "framework/logging/ATHLogQueueFormatter.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "platform/dispatch/DispatchQueue.h"

namespace {

// The shared pools whose label says nothing about the work: a line logged on
// one of them is named by its thread. The background pool is not among them;
// its label names its lines like any queue's label.
bool givesWayToThreadName(const std::string& label) {
    static const char* const kLabels[] = {
        "orvane.root.low-priority",
        "orvane.root.default-priority",
        "orvane.root.high-priority",
        "orvane.root.low-overcommit-priority",
        "orvane.root.default-overcommit-priority",
        "orvane.root.high-overcommit-priority",
        "orvane.root.default-qos.overcommit",
    };
    for (const char* l : kLabels)
        if (label == l) return true;
    return false;
}

}  // namespace

ATHLogQueueFormatter::ATHLogQueueFormatter(uint64_t mode) : mode_(mode) {
    replacements_[std::string(platform::DispatchQueue::kMainQueueLabel)] = "main";
}

std::string ATHLogQueueFormatter::stringFromDate(std::chrono::system_clock::time_point date) {
    const auto shifted = date + std::chrono::hours(8);
    const std::time_t secs = std::chrono::system_clock::to_time_t(shifted);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(shifted.time_since_epoch()).count() % 1000;
    if (ms < 0) ms += 1000;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d:%03lld(+0800)", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    return buf;
}

std::optional<std::string> ATHLogQueueFormatter::replacementStringForQueueLabel(const std::string& label) {
    std::lock_guard<std::mutex> lock(replacementsMutex_);
    auto it = replacements_.find(label);
    if (it == replacements_.end()) return std::nullopt;
    return it->second;
}

void ATHLogQueueFormatter::setReplacementString(std::optional<std::string> replacement, const std::string& label) {
    std::lock_guard<std::mutex> lock(replacementsMutex_);
    if (replacement)
        replacements_[label] = *replacement;
    else
        replacements_.erase(label);
}

std::string ATHLogQueueFormatter::queueThreadLabelForLogMessage(const ATHLogMessage& message) {
    std::optional<std::string> label;
    // A queue's label counts even when it is empty; only one of the listed
    // shared pools, or no queue at all, leaves the line to the thread's name.
    const bool hasQueueLabel = message.onQueue || !message.queueLabel.empty();
    if (hasQueueLabel && !givesWayToThreadName(message.queueLabel)) {
        label = message.queueLabel;
    } else if (!message.threadName.empty()) {
        label = message.threadName;
    }
    std::string result;
    if (label) {
        result = replacementStringForQueueLabel(*label).value_or(*label);
    } else {
        result = message.threadID;
    }
    const uint64_t maxLen = maxQueueLength_, minLen = minQueueLength_;
    if (maxLen != 0 && result.size() > maxLen) {
        result.resize(maxLen);
    } else if (result.size() < minLen) {
        result.append(minLen - result.size(), ' ');
    }
    return result;
}

std::optional<std::string> ATHLogQueueFormatter::formatLogMessage(const ATHLogMessage& message) {
    if (message.noFormatter) return "[" + message.tag + "] " + message.message;
    std::string out;
    out.reserve(64 + message.message.size());
    out += message.timestamp ? stringFromDate(*message.timestamp) : std::string();
    out += " [";
    out += queueThreadLabelForLogMessage(message);
    out += "] [";
    out += message.file;
    out += "(line:";
    out += std::to_string(message.line);
    out += ")] [";
    out += message.tag;
    out += "] ";
    out += message.message;
    return out;
}

std::optional<std::string> ATHLogMultiFormatter::formatLogMessage(const ATHLogMessage& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string line = message.message;
    for (const auto& f : formatters_) {
        auto next = f->formatLogMessage(logMessageForLine(line, message));
        if (!next) return std::nullopt;
        line = std::move(*next);
    }
    return line;
}

ATHLogMessage ATHLogMultiFormatter::logMessageForLine(const std::string& line, const ATHLogMessage& original) {
    return original.withMessage(line);
}

void ATHLogMultiFormatter::addFormatter(std::shared_ptr<ATHLogFormatter> formatter) {
    std::lock_guard<std::mutex> lock(mutex_);
    formatters_.push_back(std::move(formatter));
}

void ATHLogMultiFormatter::removeFormatter(const std::shared_ptr<ATHLogFormatter>& formatter) {
    std::lock_guard<std::mutex> lock(mutex_);
    formatters_.erase(std::remove(formatters_.begin(), formatters_.end(), formatter), formatters_.end());
}

void ATHLogMultiFormatter::removeAllFormatters() {
    std::lock_guard<std::mutex> lock(mutex_);
    formatters_.clear();
}

std::vector<std::shared_ptr<ATHLogFormatter>> ATHLogMultiFormatter::formatters() {
    std::lock_guard<std::mutex> lock(mutex_);
    return formatters_;
}

bool ATHLogMultiFormatter::isFormattingWithFormatter(const std::shared_ptr<ATHLogFormatter>& formatter) {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::find(formatters_.begin(), formatters_.end(), formatter) != formatters_.end();
}
