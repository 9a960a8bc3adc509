#include "logupload/log/CWLogFileManager.h"

#include <filesystem>

#include "framework/logging/ATHLogPrivateFiles.h"
#include "logupload/log/CWLog.h"
#include "logupload/log/CWLogUtil.h"
#include "platform/foundation/Bundle.h"

namespace fs = std::filesystem;

namespace {
bool hasExtension(const std::string& name) { return fs::path(name).has_extension(); }
}  // namespace

CWLogFileConfig::CWLogFileConfig() : CWLogFileConfig(nullptr) {}
CWLogFileConfig::CWLogFileConfig(std::shared_ptr<CWLogModule> module)
    : CWLogFileConfig(std::move(module), std::nullopt, std::nullopt) {}
CWLogFileConfig::CWLogFileConfig(std::shared_ptr<CWLogModule> module, std::optional<std::string> filePath,
                                 std::optional<std::string> fileName)
    : CWLogFileConfig(std::move(module), std::move(filePath), std::move(fileName),
                      CWLog::sharedInstance().defaultMaximumFileSize(),
                      CWLog::sharedInstance().defaultRollingFrequency()) {}

CWLogFileConfig::CWLogFileConfig(std::shared_ptr<CWLogModule> module, std::optional<std::string> filePath,
                                 std::optional<std::string> fileName, std::uint64_t maximumFileSize,
                                 double rollingFrequency)
    : maximumFileSize_(maximumFileSize), rollingFrequency_(rollingFrequency) {
    module_ = module ? module : CWLogModule::defaultModule();
    filePath_ = filePath && CWLogUtil::isDirExists(*filePath) ? *filePath : defaultFilePathWithModule(module);
    fileName_ = fileName && !fileName->empty() ? *fileName : defaultFileNameWithModule(module);
    if (!hasExtension(fileName_)) fileName_ += ".log";
}

std::shared_ptr<CWLogFileConfig> CWLogFileConfig::defaultFileConfig() { return std::make_shared<CWLogFileConfig>(); }

std::string CWLogFileConfig::defaultFilePathWithModule(const std::shared_ptr<CWLogModule>& module) {
    fs::path root = CWLog::sharedInstance().defaultLogFilePath();
    if (module && !module->name().empty()) root /= module->name();
    return root.string();
}

std::string CWLogFileConfig::defaultFileNameWithModule(const std::shared_ptr<CWLogModule>& module) {
    std::string name = platform::Bundle::bundleIdentifier();
    if (module && !module->name().empty()) name += " " + module->name();
    return name;
}

std::string CWLogFileConfig::description() const {
    char size[64], freq[64];
    std::snprintf(size, sizeof size, "%lld", static_cast<long long>(maximumFileSize_));
    std::snprintf(freq, sizeof freq, "%f", rollingFrequency_);
    return "CWLogFileConfig [module: " + (module_ ? module_->description() : std::string("(null)")) +
           " | filePath: " + filePath_ + " | fileName: " + fileName_ + " | maximumFileSize: " + size +
           " | rollingFrequency: " + freq + "]";
}

std::shared_ptr<CWLogFileManager> CWLogFileManager::sharedDefaultFileManager() {
    static const auto m = create(CWLogFileConfig::defaultFileConfig());
    return m;
}

std::shared_ptr<CWLogFileManager> CWLogFileManager::create(std::shared_ptr<CWLogFileConfig> config) {
    auto m = std::make_shared<CWLogFileManager>(std::move(config));
    m->setMaximumNumberOfLogFiles(kMaximumNumberOfLogFiles);
    return m;
}

CWLogFileManager::CWLogFileManager(std::shared_ptr<CWLogFileConfig> config)
    : ATHLogCompressFileManager(config ? std::optional<std::string>(config->filePath())
                                       : std::optional<std::string>(defaultLogsDirectory())),
      fileConfig_(config ? std::move(config) : CWLogFileConfig::defaultFileConfig()) {}

std::string CWLogFileManager::defaultLogsDirectory() { return CWLog::sharedInstance().defaultLogFilePath(); }

std::string CWLogFileManager::newLogFileName() const {
    std::string stem = fileConfig_->fileName();
    std::string ext = "log";
    if (fs::path(stem).extension() == ".log") stem = fs::path(stem).replace_extension().string();
    const std::string date = CWLogUtil::formatDate(std::chrono::system_clock::now(), "YYYY-MM-dd HH-mm-ss");
    if (!date.empty()) stem += " " + date;
    std::string name = stem + "." + ext;
    CWLOG_SDK(CWLogFlagVerbose, "%s", name.c_str());
    return name;
}

bool CWLogFileManager::isLogFile(const std::string& name) {
    return name.size() >= 4 && name.compare(name.size() - 4, 4, ".log") == 0;
}

std::optional<std::string> CWLogFileManager::createNewLogFile() {
    const std::string dir = logsDirectory();
    const std::string name = newLogFileName();
    const std::string stem = name.substr(0, name.size() - 4);
    std::string chosen = name;
    std::error_code ec;
    for (int n = 2; fs::exists(fs::path(dir) / chosen, ec); ++n) chosen = stem + " " + std::to_string(n) + ".log";
    const fs::path path = fs::path(dir) / chosen;
    if (!ATHLogTouchPrivateFile(path.string())) return std::nullopt;
    deleteOldLogFiles();
    return path.string();
}

std::vector<ATHLogFileInfoPtr> CWLogFileManager::unsortedLogFileInfos() {
    std::vector<ATHLogFileInfoPtr> out;
    std::error_code ec;
    fs::directory_iterator it(logsDirectory(), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (isLogFile(name)) out.push_back(ATHLogFileInfo::logFileWithPath(it->path().string()));
    }
    return out;
}
