#pragma once

#include <atomic>

#include "framework/logging/ATHLogAbstractAppender.h"

// Writes lines to standard error, each with one gather write. Silent while
// the process-wide switch enable() is false (the release switch of the
// service keeps it off).
class ATHLogTTYAppender : public ATHLogAbstractAppender {
public:
    static std::shared_ptr<ATHLogTTYAppender> sharedInstance();
    static bool enable();
    static void setEnable(bool on);

    void logMessage(const ATHLogMessage& message) override;

    bool automaticallyAppendNewlineForCustomFormatters() const { return appendNewline_; }
    void setAutomaticallyAppendNewlineForCustomFormatters(bool on) { appendNewline_ = on; }

    // Where lines go (standard error unless a test redirects it).
    void setOutputDescriptor(int fd) { fd_ = fd; }

    ATHLogTTYAppender();

private:
    std::string appName_;
    std::string processId_;
    std::atomic<bool> appendNewline_{true};
    std::atomic<int> fd_{2};
};
