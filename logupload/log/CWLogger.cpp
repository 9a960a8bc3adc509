#include "logupload/log/CWLogger.h"

#include "framework/logging/ATHLogTTYAppender.h"
#include "logupload/log/CWLog.h"
#include "logupload/log/CWLogUtil.h"

void CWFileLogger::logMessage(const ATHLogMessage& message) {
    auto tag = CWLogUtil::dd2cwTag(message);
    if (!tag || !tag->module || tag->module != module()) return;
    ATHLogFileAppender::logMessage(message);
}

std::shared_ptr<CWLogModule> CWFileLogger::module() const {
    std::lock_guard<std::mutex> l(mu_);
    return module_;
}

void CWFileLogger::setModule(std::shared_ptr<CWLogModule> module) {
    std::lock_guard<std::mutex> l(mu_);
    module_ = std::move(module);
}

std::shared_ptr<CWLogger> CWLogger::defaultConsoleLogger() { return consoleLoggerWithModule(nullptr); }

std::shared_ptr<CWLogger> CWLogger::consoleLoggerWithModule(std::shared_ptr<CWLogModule> module) {
    return consoleLoggerWithModule(std::move(module), nullptr);
}

std::shared_ptr<CWLogger> CWLogger::consoleLoggerWithModule(std::shared_ptr<CWLogModule> module,
                                                            std::shared_ptr<CWLogFormatterProtocol> formatter) {
    auto l = std::make_shared<CWLogger>();
    l->module_ = module ? std::move(module) : CWLogModule::defaultModule();
    l->logFormatter_ = formatter ? std::move(formatter) : CWLogFormatter::defaultFormatter();
    auto tty = ATHLogTTYAppender::sharedInstance();
    // One console logger for the process: the formatter of the one made last is used.
    tty->setLogFormatter(std::make_shared<CWLogDDFormatter>(l->logFormatter_));
    l->ddLogger_ = tty;
    return l;
}

std::shared_ptr<CWLogger> CWLogger::defaultFileLogger() { return fileLoggerWithModule(nullptr); }

std::shared_ptr<CWLogger> CWLogger::fileLoggerWithModule(std::shared_ptr<CWLogModule> module) {
    return fileLoggerWithModule(std::move(module), nullptr, nullptr);
}

std::shared_ptr<CWLogger> CWLogger::fileLoggerWithModule(std::shared_ptr<CWLogModule> module,
                                                         std::shared_ptr<CWLogFileConfig> config,
                                                         std::shared_ptr<CWLogFormatterProtocol> formatter) {
    auto l = std::make_shared<CWLogger>();
    l->module_ = module ? module : CWLogModule::defaultModule();
    // A logger made without a module writes into the root, as the default module.
    l->fileConfig_ = config ? std::move(config) : std::make_shared<CWLogFileConfig>(module);
    l->logFormatter_ = formatter ? std::move(formatter) : CWLogFormatter::defaultFormatter();
    auto manager = CWLogFileManager::create(l->fileConfig_);
    manager->setLogFilesDiskQuota(CWLog::sharedInstance().defaultMaximumTotalDiskSize());
    auto file = std::make_shared<CWFileLogger>(manager);
    file->setModule(l->module_);
    file->setMaximumFileSize(l->fileConfig_->maximumFileSize());
    file->setRollingFrequency(l->fileConfig_->rollingFrequency());
    file->setLogFormatter(std::make_shared<CWLogDDFormatter>(l->logFormatter_));
    l->ddLogger_ = file;
    return l;
}

CWLogger::~CWLogger() { CWLog::sharedInstance().removeGoingLogger(*this); }

std::string CWLogger::description() const {
    return "CWLogger [module: " + (module_ ? module_->description() : std::string("(null)")) +
           " | fileConfig: " + (fileConfig_ ? fileConfig_->description() : std::string("(null)")) + "]";
}
