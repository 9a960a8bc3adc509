#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Settings of the application's rolling file log.
struct ATHFileLoggerConfig {
    uint32_t maximumNumberOfLogFiles = 20;
    uint64_t maximumFileSize = 10 * 1024 * 1024;
    uint64_t logFilesDiskQuota = 200 * 1024 * 1024;
    const char* logsDirectory = nullptr;  // nullptr: the default directory
    double rollingFrequency = 0;          // seconds; 0: never by age
    uint64_t level = 7;                   // 0 means every bit
};

struct ATHWebLoggerConfig {
    uint32_t a = 0;
    uint64_t b = 0;
    uint64_t c = 0;
};

// The logging service as other modules see it (resolved by protocol name
// "IATHLoggerService" through the component context).
class IATHLoggerService {
public:
    virtual ~IATHLoggerService() = default;
    virtual void log(bool asynchronous, uint64_t level, uint64_t flag, const char* file, const char* function,
                     uint64_t line, const std::string& tag, const std::string& text) = 0;
    virtual void directlog(bool asynchronous, const std::string& tag, const std::string& message) = 0;
    virtual bool configFileLogger(ATHFileLoggerConfig config) = 0;
    virtual void flush() = 0;
    virtual std::optional<std::string> logDirectory() = 0;
    virtual std::optional<std::vector<std::string>> logFiles() = 0;
    virtual std::optional<std::vector<std::string>> sortedLogFiles() = 0;
    virtual void flushUnsafely() = 0;
};
