#pragma once

#include <atomic>

#include "framework/logging/ATHLogAbstractAppender.h"
#include "framework/logging/ATHLogFileManager.h"
#include "platform/dispatch/DispatchFileSource.h"
#include "platform/dispatch/DispatchTimer.h"

inline constexpr uint64_t kATHDefaultLogMaxFileSize = 1024 * 1024;
inline constexpr double kATHDefaultLogRollingFrequency = 60 * 60 * 24;

// Writes admitted lines to the current log file and rolls it by size, by
// age, or when someone moves or deletes it. All file work runs on the
// appender's own queue.
class ATHLogFileAppender : public ATHLogAbstractAppender {
public:
    // Without a manager it uses a default one over the default logs folder.
    explicit ATHLogFileAppender(std::shared_ptr<ATHLogFileManager> manager = nullptr);
    ~ATHLogFileAppender() override;

    // The getters wait on the logging queue and the appender's queue.
    uint64_t maximumFileSize();
    void setMaximumFileSize(uint64_t bytes);
    double rollingFrequency();
    void setRollingFrequency(double seconds);

    void rollLogFile();
    void rollLogFileWithCompletionBlock(std::function<void()> completion);

    // On the appender's queue: the current file, choosing one if needed.
    ATHLogFileInfoPtr currentLogFileInfo();
    const std::shared_ptr<ATHLogFileManager>& logFileManager() const { return manager_; }

    bool doNotReuseLogFiles() const { return doNotReuse_; }
    void setDoNotReuseLogFiles(bool on) { doNotReuse_ = on; }
    bool automaticallyAppendNewlineForCustomFormatters() const { return appendNewline_; }
    void setAutomaticallyAppendNewlineForCustomFormatters(bool on) { appendNewline_ = on; }

    void logMessage(const ATHLogMessage& message) override;
    void flush() override;
    void willRemoveAppender() override;

protected:
    // Hook asked when choosing the current file; true archives the newest
    // file instead of continuing it.
    virtual bool shouldArchiveRecentLogFileInfo(const ATHLogFileInfoPtr&) { return false; }

private:
    int currentLogFileHandle();
    void rollLogFileNow();
    void maybeRollLogFileDueToSize();
    void maybeRollLogFileDueToAge();
    void scheduleTimerToRollLogFileDueToAge();
    void closeAndForget();

    const std::shared_ptr<ATHLogFileManager> manager_;
    // Everything below is touched on the appender's queue only.
    uint64_t maximumFileSize_ = kATHDefaultLogMaxFileSize;
    double rollingFrequency_ = kATHDefaultLogRollingFrequency;
    ATHLogFileInfoPtr currentInfo_;
    bool resumedInfo_ = false;  // currentInfo_ is a file found in the folder, not one made for it
    int fd_ = -1;
    std::shared_ptr<platform::DispatchFileSource> vnode_;
    std::shared_ptr<platform::DispatchTimer> rollingTimer_;
    std::atomic<bool> doNotReuse_{false};
    std::atomic<bool> appendNewline_{true};
};
