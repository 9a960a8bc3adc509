#pragma once
// The SDK's loggers: the shared console logger (it writes the lines of every
// module) or a file logger that keeps the lines of exactly one module object.
// A logger is added to the facade (CWLog::addLogger) to take effect.

#include <memory>
#include <set>
#include <string>

#include "framework/logging/ATHLogFileAppender.h"
#include "logupload/log/CWLogFileManager.h"
#include "logupload/log/CWLogFormatter.h"
#include "logupload/log/CWLogTypes.h"

// The library's file logger restricted to the lines of one module object
// (identity, not an equal name).
class CWFileLogger : public ATHLogFileAppender {
public:
    explicit CWFileLogger(std::shared_ptr<ATHLogFileManager> manager) : ATHLogFileAppender(std::move(manager)) {}
    void logMessage(const ATHLogMessage& message) override;
    std::shared_ptr<CWLogModule> module() const;
    void setModule(std::shared_ptr<CWLogModule> module);

private:
    mutable std::mutex mu_;
    std::shared_ptr<CWLogModule> module_;
};

class CWLogger {
public:
    static std::shared_ptr<CWLogger> defaultConsoleLogger();
    static std::shared_ptr<CWLogger> consoleLoggerWithModule(std::shared_ptr<CWLogModule> module);
    static std::shared_ptr<CWLogger> consoleLoggerWithModule(std::shared_ptr<CWLogModule> module,
                                                             std::shared_ptr<CWLogFormatterProtocol> formatter);
    static std::shared_ptr<CWLogger> defaultFileLogger();
    static std::shared_ptr<CWLogger> fileLoggerWithModule(std::shared_ptr<CWLogModule> module);
    static std::shared_ptr<CWLogger> fileLoggerWithModule(std::shared_ptr<CWLogModule> module,
                                                          std::shared_ptr<CWLogFileConfig> config,
                                                          std::shared_ptr<CWLogFormatterProtocol> formatter);

    bool isCompressing() const { return isCompressing_; }
    const std::shared_ptr<CWLogModule>& module() const { return module_; }
    const std::shared_ptr<CWLogFormatterProtocol>& logFormatter() const { return logFormatter_; }
    const std::shared_ptr<CWLogFileConfig>& fileConfig() const { return fileConfig_; }
    const std::shared_ptr<ATHLogAppender>& ddLogger() const { return ddLogger_; }
    const std::set<std::string>& whitelist() const { return whitelist_; }
    std::string description() const;
    // Takes itself out of the facade first.
    ~CWLogger();

private:
    bool isCompressing_ = false;
    std::shared_ptr<CWLogModule> module_;
    std::shared_ptr<CWLogFormatterProtocol> logFormatter_;
    std::shared_ptr<CWLogFileConfig> fileConfig_;
    std::shared_ptr<ATHLogAppender> ddLogger_;
    std::set<std::string> whitelist_;
};
