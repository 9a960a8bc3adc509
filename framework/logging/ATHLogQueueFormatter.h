#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <map>
#include <mutex>
#include <vector>

#include "framework/logging/ATHLogAppender.h"
#include "platform/dispatch/DispatchQueue.h"

// Writes a time as text by a pattern of the "yyyy-MM-dd HH:mm:ss:SSS(Z)" kind
// (y year, M month, d day, H hour, m minute, s second, S fractions of a
// second, Z the zone's offset as +hhmm; text in single quotes and any other
// character stand as they are), in a time zone given by name and offset.
class ATHLogDateFormatter {
public:
    std::string dateFormat;
    std::string locale;
    std::string calendar;
    bool behavior104 = true;  // the formatter behaviour of the 10.4 style

    void setTimeZone(std::string name, int offsetSeconds);
    const std::string& timeZoneName() const { return timeZoneName_; }
    int timeZoneOffsetSeconds() const { return timeZoneOffset_; }

    std::string stringFromDate(std::chrono::system_clock::time_point date) const;

private:
    std::string timeZoneName_ = "UTC";
    int timeZoneOffset_ = 0;
};

// Line layout: "<date> [<queue label>] [<file>(line:<n>)] [<tag>] <text>";
// direct lines: "[<tag>] <text>". Dates are written in UTC+8 with
// milliseconds and the offset, e.g. 2024-03-05 14:07:09:123(+0800).
class ATHLogQueueFormatter : public ATHLogFormatter {
public:
    // Mode 0: one date formatter per thread, kept in the thread under
    // `dateFormatterKey()`; mode 1: one date formatter owned by this formatter.
    explicit ATHLogQueueFormatter(uint64_t mode = 0);

    std::optional<std::string> formatLogMessage(const ATHLogMessage& message) override;
    std::string queueThreadLabelForLogMessage(const ATHLogMessage& message);
    std::string stringFromDate(std::chrono::system_clock::time_point date);

    // A new date formatter, set up by configureDateFormatter().
    virtual std::shared_ptr<ATHLogDateFormatter> createDateFormatter();
    // The pattern "yyyy-MM-dd HH:mm:ss:SSS(Z)", locale "en_US_POSIX", time
    // zone "Asia/Shanghai", Gregorian calendar; a subclass may change them.
    virtual void configureDateFormatter(ATHLogDateFormatter& formatter);
    // "<class name>_NSDateFormatter", the class being the formatter's own.
    std::string dateFormatterKey() const;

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
    std::once_flag dateFormatterOnce_;
    std::shared_ptr<ATHLogDateFormatter> dateFormatter_;  // mode 1, made on first use
    mutable std::once_flag keyOnce_;
    mutable std::string key_;
    std::atomic<uint64_t> minQueueLength_{0};
    std::atomic<uint64_t> maxQueueLength_{0};
    std::mutex replacementsMutex_;
    std::map<std::string, std::string> replacements_;
};

// Runs formatters in order, each on the previous one's line. Every use of the
// list goes through one serial queue: changes are submitted without waiting,
// so a formatter may change the chain while it formats; they take effect from
// the next line.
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
    using List = std::vector<std::shared_ptr<ATHLogFormatter>>;
    // The list lives on the queue; blocks submitted without waiting hold it
    // themselves, so they may still run after this object is gone.
    std::shared_ptr<platform::DispatchQueue> queue_ =
        platform::DispatchQueue::createSerial("cocoa.quillwork.multiformatter");
    std::shared_ptr<List> formatters_ = std::make_shared<List>();
};
