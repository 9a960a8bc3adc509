#include "logupload/log/CWLog.h"

#include <algorithm>
#include <cstdio>

#include "framework/logging/ATHLogger.h"
#include "logupload/log/CWLogUtil.h"
#include "logupload/log/CWLogger.h"
#include "platform/syslog/SystemLog.h"

namespace {
std::mutex gFactoryMu;
std::function<std::shared_ptr<CWLogUploadBackend>()>& factory() {
    static std::function<std::shared_ptr<CWLogUploadBackend>()> f;
    return f;
}
std::string formatv(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    char small[512];
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<std::size_t>(n));
    return out;
}
std::string lld(std::uint64_t v) { return std::to_string(static_cast<long long>(v)); }
}  // namespace

CWLog& CWLog::sharedInstance() {
    static CWLog* log = new CWLog();  // lives for the process; loggers' queues may log late
    return *log;
}

CWLog::CWLog() : defaultLogFilePath_((CWLogUtil::cachePath() / "CWLogs").string()) {}

void CWLog::setUploadBackendFactory(std::function<std::shared_ptr<CWLogUploadBackend>()> f) {
    std::lock_guard<std::mutex> l(gFactoryMu);
    factory() = std::move(f);
}

void CWLog::sdkInfo(const std::string& text) {
    auto m = CWLogModule::name2module(kCWSdkModuleName);
    if (!m || !(m->logLevel() & CWLogFlagInfo)) return;
    logMessageText(CWLogFlagInfo, kCWSdkModuleName, "", __FILE__, "", 0, text);
}

void CWLog::setup() {
    setupClawdenLogger();
    const std::string line = "[Clawden-AppVersion][" + version() + "]";
    platform::systemLog(platform::SystemLogLevel::Info, "Clawden", "%s", line.c_str());
    sdkInfo(line);
}

void CWLog::setupWithDefaultLogger() {
    setup();
    sdkInfo("");
    addLogger(CWLogger::defaultConsoleLogger());
    addLogger(CWLogger::defaultFileLogger());
}

void CWLog::setupClawdenLogger() {
    auto module = CWLogModule::moduleWithName(kCWSdkModuleName);
    addLogger(CWLogger::fileLoggerWithModule(module));
}

std::shared_ptr<CWLogUploadBackend> CWLog::uploadBackend() {
    std::lock_guard<std::recursive_mutex> l(mu_);
    if (!upload_) {
        std::lock_guard<std::mutex> f(gFactoryMu);
        if (factory()) upload_ = factory()();
    }
    return upload_;
}

void CWLog::setupUploadServiceWithAppid(std::uint64_t appId, std::uint64_t uid) {
    sdkInfo("[appId: " + lld(appId) + " | uid: " + lld(uid) + "]");
    if (appId == 0 || uid == 0) return;
    setAppId(appId);
    setUid(uid);
    if (auto backend = uploadBackend()) backend->startTask();
}

void CWLog::uploadLogsManually(CWLogUploadCompletion completion) {
    sdkInfo("");
    if (auto backend = uploadBackend())
        backend->pullLogManually(std::move(completion));
    else if (completion)
        completion(std::nullopt, CWError::nsErrorWithCode(2016, "Current is doing upload!"));
}

#define CWLOG_GETTER(type, name, field)               \
    type CWLog::name() const {                        \
        std::lock_guard<std::recursive_mutex> l(mu_); \
        return field;                                 \
    }
CWLOG_GETTER(std::uint64_t, appId, appId_)
CWLOG_GETTER(std::uint64_t, uid, uid_)
CWLOG_GETTER(std::uint64_t, instanceId, instanceId_)
CWLOG_GETTER(std::uint64_t, defaultLogLevel, defaultLogLevel_)
CWLOG_GETTER(std::string, defaultLogFilePath, defaultLogFilePath_)
CWLOG_GETTER(std::uint64_t, defaultMaximumFileSize, defaultMaximumFileSize_)
CWLOG_GETTER(std::uint64_t, defaultMaximumTotalDiskSize, defaultMaximumTotalDiskSize_)
CWLOG_GETTER(double, defaultRollingFrequency, defaultRollingFrequency_)
#undef CWLOG_GETTER

template <class T>
static void storeIfDifferent(std::recursive_mutex& mu, T& field, const T& v) {
    std::lock_guard<std::recursive_mutex> l(mu);
    if (field != v) field = v;
}

void CWLog::setAppId(std::uint64_t v) {
    sdkInfo(lld(v));
    storeIfDifferent(mu_, appId_, v);
}
void CWLog::setUid(std::uint64_t v) {
    sdkInfo(lld(v));
    storeIfDifferent(mu_, uid_, v);
}
void CWLog::setInstanceId(std::uint64_t v) {
    sdkInfo(lld(v));
    storeIfDifferent(mu_, instanceId_, v);
}
void CWLog::setDefaultLogLevel(std::uint64_t v) {
    sdkInfo(std::to_string(static_cast<unsigned long>(v)));
    storeIfDifferent(mu_, defaultLogLevel_, v);
}
void CWLog::setDefaultLogFilePath(const std::optional<std::string>& path) {
    sdkInfo(path.value_or("(null)"));
    if (path) storeIfDifferent(mu_, defaultLogFilePath_, *path);
}
void CWLog::setDefaultMaximumFileSize(std::uint64_t v) {
    sdkInfo(lld(v));
    storeIfDifferent(mu_, defaultMaximumFileSize_, v);
}
void CWLog::setDefaultMaximumTotalDiskSize(std::uint64_t v) {
    sdkInfo(lld(v));
    storeIfDifferent(mu_, defaultMaximumTotalDiskSize_, v);
}
void CWLog::setDefaultRollingFrequency(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%f", v);
    sdkInfo(buf);
    storeIfDifferent(mu_, defaultRollingFrequency_, v);
}

void CWLog::addLogger(const std::shared_ptr<CWLogger>& logger) {
    if (!logger) return;
    sdkInfo(logger->description());
    {
        std::lock_guard<std::recursive_mutex> l(mu_);
        if (std::find(loggers_.begin(), loggers_.end(), logger) != loggers_.end()) return;
        loggers_.push_back(logger);
        if (logger->module()) addModule(logger->module());
    }
    // The logging service waits on its own queue here, and work on that queue
    // (opening a new log file) logs through this object: our lock must not be
    // held across the call.
    if (logger->ddLogger()) ATHLogger::sharedInstance()->addAppender(logger->ddLogger(), ATHLogLevelAll);
}

void CWLog::removeLogger(const std::shared_ptr<CWLogger>& logger) {
    if (!logger) return;
    sdkInfo(logger->description());
    {
        std::lock_guard<std::recursive_mutex> l(mu_);
        auto it = std::find(loggers_.begin(), loggers_.end(), logger);
        if (it == loggers_.end()) return;
        loggers_.erase(it);
        if (logger->module()) removeModule(logger->module());
    }
    if (logger->ddLogger()) ATHLogger::sharedInstance()->removeAppender(logger->ddLogger());
}

void CWLog::removeGoingLogger(const CWLogger& logger) {
    sdkInfo(logger.description());
    std::shared_ptr<ATHLogAppender> appender;
    {
        std::lock_guard<std::recursive_mutex> l(mu_);
        auto it =
            std::find_if(loggers_.begin(), loggers_.end(), [&](const auto& held) { return held.get() == &logger; });
        if (it == loggers_.end()) return;
        loggers_.erase(it);
        if (logger.module()) removeModule(logger.module());
        appender = logger.ddLogger();
    }
    if (appender) ATHLogger::sharedInstance()->removeAppender(appender);
}

void CWLog::removeAllLoggers() {
    sdkInfo("");
    std::vector<std::shared_ptr<CWLogger>> old;
    {
        std::lock_guard<std::recursive_mutex> l(mu_);
        if (loggers_.empty()) return;
        old = std::move(loggers_);
        loggers_.clear();
        if (!modules_.empty()) modules_.clear();
    }
    for (const auto& lg : old)
        if (lg->ddLogger()) ATHLogger::sharedInstance()->removeAppender(lg->ddLogger());
}

std::vector<std::shared_ptr<CWLogger>> CWLog::allLoggers() const {
    std::lock_guard<std::recursive_mutex> l(mu_);
    return loggers_;
}

// Like the other registry calls, these name their module before acting, also
// when the call finds nothing to change.
void CWLog::addModule(const std::shared_ptr<CWLogModule>& module) {
    if (!module) return;
    sdkInfo(module->description());
    std::lock_guard<std::recursive_mutex> l(mu_);
    // A set of modules: membership by equal name.
    for (const auto& m : modules_)
        if (m->isEqual(*module)) return;
    modules_.push_back(module);
}

void CWLog::removeModule(const std::shared_ptr<CWLogModule>& module) {
    if (!module) return;
    sdkInfo(module->description());
    std::lock_guard<std::recursive_mutex> l(mu_);
    auto it = std::find_if(modules_.begin(), modules_.end(), [&](const auto& m) { return m->isEqual(*module); });
    if (it == modules_.end()) return;
    modules_.erase(it);
}

void CWLog::removeAllModules() {
    sdkInfo("");
    std::lock_guard<std::recursive_mutex> l(mu_);
    modules_.clear();
}

std::vector<std::shared_ptr<CWLogModule>> CWLog::allModules() const {
    std::lock_guard<std::recursive_mutex> l(mu_);
    return modules_;
}

void CWLog::log(std::uint64_t flag, const std::string& module, const std::string& tag, const char* file,
                const char* function, std::uint64_t line, const char* format, ...) {
    if (!format) return;
    va_list args;
    va_start(args, format);
    logv(flag, module, tag, file, function, line, format, args);
    va_end(args);
}

void CWLog::logv(std::uint64_t flag, const std::string& module, const std::string& tag, const char* file,
                 const char* function, std::uint64_t line, const char* format, va_list args) {
    if (!format) return;
    logMessageText(flag, module, tag, file, function, line, formatv(format, args));
}

void CWLog::logMessageText(std::uint64_t flag, const std::string& moduleName, const std::string& tag, const char* file,
                           const char* function, std::uint64_t line, const std::string& text) {
    auto module = CWLogModule::name2module(moduleName);
    if (!module) return;
    // The message is made, and takes its sequence id, before the level test.
    logMessage(
        CWLogMessage::messageWithFlag(flag, text, module, tag, file ? file : "", function ? function : "", line));
}

void CWLog::logMessage(const std::shared_ptr<CWLogMessage>& message) {
    if (!message) return;
    const std::uint64_t level = message->module ? message->module->logLevel() : defaultLogLevel();
    if ((level & message->flag) == 0) return;
    ATHLogger::sharedInstance()->queueLogMessage(CWLogUtil::cw2ddMessage(*message), true);
}

void CWLog::flush() { ATHLogger::flushAll(); }

void CWLog::resetForTesting(const std::string& logRoot) {
    removeAllLoggers();
    removeAllModules();
    std::lock_guard<std::recursive_mutex> l(mu_);
    appId_ = uid_ = instanceId_ = 0;
    defaultLogLevel_ = CWLogLevelInfo;
    defaultLogFilePath_ = logRoot;
    defaultMaximumFileSize_ = 5242880;
    defaultMaximumTotalDiskSize_ = 31457280;
    defaultRollingFrequency_ = 1209600.0;
    upload_.reset();
}

void CWServiceSDKLogger::onServiceLog(int, const std::string& msg) {
    CWLog::sharedInstance().log(CWLogFlagInfo, kCWSdkModuleName, "ZQServiceSDK", __FILE__, __func__, __LINE__, "%s",
                                msg.c_str());
}
