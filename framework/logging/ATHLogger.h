#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/logging/ATHLogAppender.h"
#include "framework/logging/IATHLoggerService.h"
#include "platform/dispatch/DispatchGroup.h"
#include "platform/dispatch/DispatchQueue.h"

class ATHLogFileAppender;

// Given the path of a rolled log file, returns the path of its compressed
// form, or std::nullopt to let the manager gzip it.
using ATHLogCompressBlock = std::function<std::optional<std::string>(const std::string& path)>;

struct ATHAppenderNode {
    std::shared_ptr<ATHLogAppender> appender;
    std::shared_ptr<platform::DispatchQueue> loggingQueue;
    uint64_t level = ATHLogLevelAll;
    static std::shared_ptr<ATHAppenderNode> nodeWithAppender(std::shared_ptr<ATHLogAppender> appender,
                                                             std::shared_ptr<platform::DispatchQueue> queue,
                                                             uint64_t level);
};

// The logging service. Lines are recorded on the caller's thread, put into
// the shared cache and delivered, in cache order, on one serial logging
// queue to every appender whose level admits the line's flag.
class ATHLogger : public IATHLoggerService {
public:
    static std::shared_ptr<ATHLogger> sharedInstance();
    // The service object behind the protocol "IATHLoggerService".
    static std::shared_ptr<IATHLoggerService> service();

    // Class-level operations.
    static void log(bool asynchronous, uint64_t level, uint64_t flag, const char* file, const char* function,
                    uint64_t line, const std::string& tag, const char* format, ...)
        __attribute__((format(printf, 8, 9)));
    static void directlogMessage(bool asynchronous, const std::string& tag, const std::string& message);
    static bool configFileLoggerWith(ATHFileLoggerConfig config);
    static void flushAll();
    static void flushLogAll();
    static void flushUnsafelyAll();
    static void setIsRelease(bool release);
    static bool isRelease();
    static void setCompressBlock(ATHLogCompressBlock block);
    static ATHLogCompressBlock compressBlock();
    static void toggleLogCompress(bool on);
    static bool configWebLogger(ATHWebLoggerConfig) { return false; }
    static std::shared_ptr<platform::DispatchQueue> loggingQueue();

    // IATHLoggerService (the same operations through the service object).
    void log(bool asynchronous, uint64_t level, uint64_t flag, const char* file, const char* function, uint64_t line,
             const std::string& tag, const std::string& text) override;
    void directlog(bool asynchronous, const std::string& tag, const std::string& message) override;
    bool configFileLogger(ATHFileLoggerConfig config) override;
    void flush() override { flushLog(); }
    std::optional<std::string> logDirectory() override;
    std::optional<std::vector<std::string>> logFiles() override;
    std::optional<std::vector<std::string>> sortedLogFiles() override;
    void flushUnsafely() override;

    // Instance operations.
    void addAppender(std::shared_ptr<ATHLogAppender> appender, uint64_t level = ATHLogLevelAll);
    void removeAppender(const std::shared_ptr<ATHLogAppender>& appender);
    void removeAllAppenders();
    std::vector<std::shared_ptr<ATHLogAppender>> allAppenders();
    void flushLog();
    void queueLogMessage(ATHLogMessagePtr message, bool asynchronously);
    void startDefaultAppenders();
    std::shared_ptr<ATHLogFileAppender> fileAppender() const;

    ATHLogger();
    // Runs on the logging queue: every appender's flush, waited for.
    void flushAppendersOnLoggingQueue();

private:
    void deliverOldest();  // on the logging queue
    void publishNodes();   // on the logging queue

    std::vector<std::shared_ptr<ATHAppenderNode>> appenders_;  // logging queue only
    // Copy of the nodes for the crash path, which runs off the logging queue.
    std::mutex snapshotMutex_;
    std::shared_ptr<const std::vector<std::shared_ptr<ATHAppenderNode>>> snapshot_;

    mutable std::mutex fileAppenderMutex_;
    std::weak_ptr<ATHLogFileAppender> fileAppender_;
    std::mutex compressMutex_;
    ATHLogCompressBlock archiveCompressBlock_;
};

#define ATH_LOG_(flag, tag, ...) \
    ATHLogger::log(true, ATHLogLevelAll, (flag), __FILE__, __func__, __LINE__, (tag), __VA_ARGS__)
#define ATHLogError(tag, ...) ATH_LOG_(ATHLogFlagError, tag, __VA_ARGS__)
#define ATHLogWarn(tag, ...) ATH_LOG_(ATHLogFlagWarning, tag, __VA_ARGS__)
#define ATHLogInfo(tag, ...) ATH_LOG_(ATHLogFlagInfo, tag, __VA_ARGS__)
#define ATHLogVerbose(tag, ...) ATH_LOG_(ATHLogFlagVerbose, tag, __VA_ARGS__)
