#pragma once

#include <memory>
#include <optional>
#include <string>

#include "framework/logging/ATHLogMessage.h"

namespace platform {
class DispatchQueue;
}

class ATHLogAppender;

// Turns a record into a line. No line (std::nullopt) drops the record for
// that appender. A formatter that returns a line is "custom-formatting".
class ATHLogFormatter {
public:
    virtual ~ATHLogFormatter() = default;
    virtual std::optional<std::string> formatLogMessage(const ATHLogMessage& message) = 0;
    virtual void didAddToAppender(ATHLogAppender* /*appender*/) {}
    virtual void didAddToAppenderInQueue(ATHLogAppender* appender,
                                         const std::shared_ptr<platform::DispatchQueue>& /*queue*/) {
        didAddToAppender(appender);
    }
    virtual void willRemoveFromAppender(ATHLogAppender* /*appender*/) {}
};

// A sink of log records. logMessage() is called on the appender's queue only.
class ATHLogAppender {
public:
    virtual ~ATHLogAppender() = default;
    virtual void logMessage(const ATHLogMessage& message) = 0;
    virtual std::shared_ptr<ATHLogFormatter> logFormatter() = 0;
    virtual void setLogFormatter(std::shared_ptr<ATHLogFormatter> formatter) = 0;

    virtual void didAddAppender() {}
    virtual void didAddAppenderInQueue(const std::shared_ptr<platform::DispatchQueue>& /*queue*/) { didAddAppender(); }
    virtual void willRemoveAppender() {}
    virtual void flush() {}
    // The serial queue the appender wants to be called on (nullptr: the
    // service makes one labelled with appenderName()).
    virtual std::shared_ptr<platform::DispatchQueue> loggingQueue() { return nullptr; }
    virtual std::string appenderName() { return "ATHLogAppender"; }
};
