#pragma once
// The log SDK's facade: defaults of the log files, the registries of loggers
// and modules, the log calls, and the two entry points of log upload.
//
// Any thread may log. A line is looked up by module name, tested against the
// module's level, numbered by the sequence-id generator and handed to the
// framework's logging dispatcher, which writes it on the loggers' own queues.

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "logupload/log/CWLogTypes.h"
#include "signalling/service/core/ZQServiceCore.h"

class CWLogger;

// Completion of a manual upload: the uploaded object's URL or none, and the
// error or none.
using CWLogUploadCompletion =
    std::function<void(const std::optional<std::string>& url, const std::optional<platform::Error>& error)>;

// What the facade needs of the upload side; the upload library installs it.
class CWLogUploadBackend {
public:
    virtual ~CWLogUploadBackend() = default;
    virtual void startTask() = 0;
    virtual void pullLogManually(CWLogUploadCompletion completion) = 0;
};

class CWLog {
public:
    static std::string version() { return "1.1.0"; }
    static CWLog& sharedInstance();
    // The upload side the two upload entry points use. A factory, so that it
    // is made only when upload is enabled.
    static void setUploadBackendFactory(std::function<std::shared_ptr<CWLogUploadBackend>()> factory);

    void setup();
    void setupWithDefaultLogger();
    void setupClawdenLogger();
    void setupUploadServiceWithAppid(std::uint64_t appId, std::uint64_t uid);
    void uploadLogsManually(CWLogUploadCompletion completion);

    std::uint64_t appId() const;
    std::uint64_t uid() const;
    std::uint64_t instanceId() const;
    std::uint64_t defaultLogLevel() const;
    std::string defaultLogFilePath() const;
    std::uint64_t defaultMaximumFileSize() const;
    std::uint64_t defaultMaximumTotalDiskSize() const;
    double defaultRollingFrequency() const;
    void setAppId(std::uint64_t v);
    void setUid(std::uint64_t v);
    void setInstanceId(std::uint64_t v);
    void setDefaultLogLevel(std::uint64_t v);
    void setDefaultLogFilePath(const std::optional<std::string>& path);
    void setDefaultMaximumFileSize(std::uint64_t v);
    void setDefaultMaximumTotalDiskSize(std::uint64_t v);
    void setDefaultRollingFrequency(double v);

    void addLogger(const std::shared_ptr<CWLogger>& logger);
    void removeLogger(const std::shared_ptr<CWLogger>& logger);
    // A logger going away takes itself out, as a removal asked for by its
    // address (this facade holds its loggers, so one it holds never goes).
    void removeGoingLogger(const CWLogger& logger);
    void removeAllLoggers();
    std::vector<std::shared_ptr<CWLogger>> allLoggers() const;
    void addModule(const std::shared_ptr<CWLogModule>& module);
    void removeModule(const std::shared_ptr<CWLogModule>& module);
    void removeAllModules();
    std::vector<std::shared_ptr<CWLogModule>> allModules() const;

    void log(std::uint64_t flag, const std::string& module, const std::string& tag, const char* file,
             const char* function, std::uint64_t line, const char* format, ...) __attribute__((format(printf, 8, 9)));
    void logv(std::uint64_t flag, const std::string& module, const std::string& tag, const char* file,
              const char* function, std::uint64_t line, const char* format, va_list args)
        __attribute__((format(printf, 8, 0)));
    void logMessageText(std::uint64_t flag, const std::string& module, const std::string& tag, const char* file,
                        const char* function, std::uint64_t line, const std::string& message);
    void logMessage(const std::shared_ptr<CWLogMessage>& message);

    // Writes every line handed over so far (waits for the loggers' queues).
    static void flush();
    // Back to a fresh facade (tests): no loggers or modules, the defaults of
    // creation under the given log root.
    void resetForTesting(const std::string& logRoot);

private:
    CWLog();
    // A line of the SDK's own module at info level, written only when that
    // module's level includes info.
    void sdkInfo(const std::string& text);
    std::shared_ptr<CWLogUploadBackend> uploadBackend();

    mutable std::recursive_mutex mu_;
    std::uint64_t appId_ = 0, uid_ = 0, instanceId_ = 0;
    std::uint64_t defaultLogLevel_ = CWLogLevelInfo;
    std::string defaultLogFilePath_;
    std::uint64_t defaultMaximumFileSize_ = 5242880;
    std::uint64_t defaultMaximumTotalDiskSize_ = 31457280;
    double defaultRollingFrequency_ = 1209600.0;
    std::vector<std::shared_ptr<CWLogger>> loggers_;
    std::vector<std::shared_ptr<CWLogModule>> modules_;
    std::shared_ptr<CWLogUploadBackend> upload_;
};

// The SDK's own log lines: info level, module "Clawden", function and line of
// the caller.
#define CWLOG_SDK(flag, ...) \
    CWLog::sharedInstance().log((flag), kCWSdkModuleName, "", __FILE__, __func__, __LINE__, __VA_ARGS__)
#define CWLOG_INFO(...) CWLOG_SDK(CWLogFlagInfo, __VA_ARGS__)
#define CWLOG_ERROR(...) CWLOG_SDK(CWLogFlagError, __VA_ARGS__)

// The signalling core's log handler: its lines go to the SDK's own module with
// the custom tag "ZQServiceSDK", at info level whatever their level.
class CWServiceSDKLogger : public ZQServiceLogHandler {
public:
    void onServiceLog(int level, const std::string& msg) override;
};
