#pragma once
// The file configuration of one module's log files and the manager that names
// and keeps them: "<stem> <YYYY-MM-dd HH-mm-ss>.log" in the module's
// directory, rolled and pruned by the rolling file logger, archived files
// compressed in the background.

#include <memory>
#include <optional>
#include <string>

#include "framework/logging/ATHLogCompressFileManager.h"
#include "logupload/log/CWLogTypes.h"

class CWLogFileConfig {
public:
    CWLogFileConfig();
    explicit CWLogFileConfig(std::shared_ptr<CWLogModule> module);
    CWLogFileConfig(std::shared_ptr<CWLogModule> module, std::optional<std::string> filePath,
                    std::optional<std::string> fileName);
    CWLogFileConfig(std::shared_ptr<CWLogModule> module, std::optional<std::string> filePath,
                    std::optional<std::string> fileName, std::uint64_t maximumFileSize, double rollingFrequency);

    static std::shared_ptr<CWLogFileConfig> defaultFileConfig();
    // The facade's root with the module's name appended (the root itself for
    // no module or the default module).
    static std::string defaultFilePathWithModule(const std::shared_ptr<CWLogModule>& module);
    // The bundle identifier, then " <module name>" when the module has a name.
    static std::string defaultFileNameWithModule(const std::shared_ptr<CWLogModule>& module);

    const std::shared_ptr<CWLogModule>& module() const { return module_; }
    const std::string& filePath() const { return filePath_; }
    const std::string& fileName() const { return fileName_; }
    std::uint64_t maximumFileSize() const { return maximumFileSize_; }
    double rollingFrequency() const { return rollingFrequency_; }
    bool isEqual(const CWLogFileConfig& other) const {
        return filePath_ == other.filePath_ && fileName_ == other.fileName_;
    }
    std::string description() const;

private:
    std::shared_ptr<CWLogModule> module_;
    std::string filePath_, fileName_;
    std::uint64_t maximumFileSize_ = 0;
    double rollingFrequency_ = 0;
};

class CWLogFileManager : public ATHLogCompressFileManager {
public:
    // Files the library keeps at most; older ones beyond it or the quota go.
    static constexpr std::uint64_t kMaximumNumberOfLogFiles = 5;

    static std::shared_ptr<CWLogFileManager> sharedDefaultFileManager();
    static std::shared_ptr<CWLogFileManager> create(std::shared_ptr<CWLogFileConfig> config);
    explicit CWLogFileManager(std::shared_ptr<CWLogFileConfig> config);

    const std::shared_ptr<CWLogFileConfig>& fileConfig() const { return fileConfig_; }
    static std::string defaultLogsDirectory();
    std::string newLogFileName() const;
    static bool isLogFile(const std::string& fileName);

    std::optional<std::string> createNewLogFile() override;
    std::vector<ATHLogFileInfoPtr> unsortedLogFileInfos() override;

private:
    std::shared_ptr<CWLogFileConfig> fileConfig_;
};
