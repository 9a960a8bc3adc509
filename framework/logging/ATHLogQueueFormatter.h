#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "framework/logging/ATHLogAppender.h"

// Line layout: "<date> [<queue label>] [<file>(line:<n>)] [<tag>] <text>";
// direct lines: "[<tag>] <text>". Dates are written in UTC+8 with
// milliseconds and the offset, e.g. 2024-03-05 14:07:09:123(+0800).
class ATHLogQueueFormatter : public ATHLogFormatter {
public:
    // Mode 0: date text built per thread; mode 1: by the formatter itself.
    // Both produce the same text; the mode only decides who owns the buffers.
    explicit ATHLogQueueFormatter(uint64_t mode = 0);

    std::optional<std::string> formatLogMessage(const ATHLogMessage& message) override;
    std::string queueThreadLabelForLogMessage(const ATHLogMessage& message);
    std::string stringFromDate(std::chrono::system_clock::time_point date);

    std::optional<std::string> replacementStringForQueueLabel(const std::string& label);
    // std::nullopt removes the replacement.
    void setReplacementString(std::optional<std::string> replacement, const std::string& label);

    uint64_t mode() const { return mode_; }
    uint64_t minQueueLength() const { return minQueueLength_; }
    void setMinQueueLength(uint64_t n) { minQueueLength_ = n; }
    uint64_t maxQueueLength() const { return maxQueueLength_; }
    void setMaxQueueLength(uint64_t n) { maxQueueLength_ = n; }

private:
    const uint64_t mode_;
    std::atomic<uint64_t> minQueueLength_{0};
    std::atomic<uint64_t> maxQueueLength_{0};
    std::mutex replacementsMutex_;
    std::map<std::string, std::string> replacements_;
};

// Runs formatters in order, each on the previous one's line.
class ATHLogMultiFormatter : public ATHLogFormatter {
public:
    std::optional<std::string> formatLogMessage(const ATHLogMessage& message) override;
    void addFormatter(std::shared_ptr<ATHLogFormatter> formatter);
    void removeFormatter(const std::shared_ptr<ATHLogFormatter>& formatter);
    void removeAllFormatters();
    std::vector<std::shared_ptr<ATHLogFormatter>> formatters();
    bool isFormattingWithFormatter(const std::shared_ptr<ATHLogFormatter>& formatter);
    static ATHLogMessage logMessageForLine(const std::string& line, const ATHLogMessage& original);

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<ATHLogFormatter>> formatters_;
};
