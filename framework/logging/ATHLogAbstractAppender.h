#pragma once

#include "framework/logging/ATHLogAppender.h"
#include "platform/dispatch/DispatchQueue.h"

// Base of the appenders: a formatter and a serial queue of its own, labelled
// with the appender's name and marked so that isOnInternalLoggerQueue()
// tells whether the caller runs on it.
class ATHLogAbstractAppender : public ATHLogAppender, public std::enable_shared_from_this<ATHLogAbstractAppender> {
public:
    explicit ATHLogAbstractAppender(std::string name);

    void logMessage(const ATHLogMessage&) override {}
    // Waits on the logging queue and then on the appender's queue: never call
    // from either.
    std::shared_ptr<ATHLogFormatter> logFormatter() override;
    void setLogFormatter(std::shared_ptr<ATHLogFormatter> formatter) override;
    std::shared_ptr<platform::DispatchQueue> loggingQueue() override { return queue_; }
    std::string appenderName() override { return name_; }

    bool isOnInternalLoggerQueue() const;

protected:
    // The formatter as seen from the appender's own queue.
    const std::shared_ptr<ATHLogFormatter>& currentFormatter() const { return formatter_; }

    const std::string name_;
    std::shared_ptr<platform::DispatchQueue> queue_;

private:
    std::shared_ptr<ATHLogFormatter> formatter_;  // touched on queue_ only
    platform::QueueSpecificKey<const ATHLogAbstractAppender*> queueKey_;
};

// Splits a formatted result into its text and whether it counts as custom.
struct ATHFormattedLine {
    std::string text;
    bool custom = false;
};
std::optional<ATHFormattedLine> ATHApplyFormatter(ATHLogFormatter* formatter, const ATHLogMessage& message);
