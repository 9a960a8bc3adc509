#pragma once

#include <atomic>

#include "framework/logging/ATHLogFileManager.h"

inline constexpr uint64_t kATHDefaultLogMaxNumLogFiles = 10;
inline constexpr uint64_t kATHDefaultLogFilesDiskQuota = 50 * 1024 * 1024;

// Log files are named "<application name> <yyyy-MM-dd--HH-mm-ss>.log", the
// time in UTC+8; files of other applications in the directory are ignored.
class ATHLogDefaultFileManager : public ATHLogFileManager {
public:
    explicit ATHLogDefaultFileManager(std::optional<std::string> logsDirectory = std::nullopt);

    std::optional<std::string> createNewLogFile() override;

    uint64_t maximumNumberOfLogFiles() const override { return maxFiles_; }
    void setMaximumNumberOfLogFiles(uint64_t count) override { maxFiles_ = count; }
    uint64_t logFilesDiskQuota() const override { return quota_; }
    void setLogFilesDiskQuota(uint64_t bytes) override { quota_ = bytes; }

    std::string logsDirectory() override;
    std::vector<std::string> unsortedLogFilePaths() override;
    std::vector<std::string> unsortedLogFileNames() override;
    std::vector<ATHLogFileInfoPtr> unsortedLogFileInfos() override;
    std::vector<std::string> sortedLogFilePaths() override;
    std::vector<std::string> sortedLogFileNames() override;
    std::vector<ATHLogFileInfoPtr> sortedLogFileInfos() override;

    static std::string defaultLogsDirectory();
    bool isLogFile(const std::string& fileName) const;
    std::string applicationName() const;
    std::string newLogFileName() const;
    // "yyyy-MM-dd--HH-mm-ss" in UTC+8 and back.
    static std::string logFileDateString(std::chrono::system_clock::time_point t);
    static std::optional<std::chrono::system_clock::time_point> parseLogFileDate(const std::string& text);
    void deleteOldLogFiles();

private:
    std::atomic<uint64_t> maxFiles_{kATHDefaultLogMaxNumLogFiles};
    std::atomic<uint64_t> quota_{kATHDefaultLogFilesDiskQuota};
    std::string directory_;
};
