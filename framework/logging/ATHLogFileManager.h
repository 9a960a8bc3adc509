#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/logging/ATHLogFileInfo.h"

// Owner of a logs directory: names new files, lists log files and deletes
// the oldest ones.
class ATHLogFileManager {
public:
    virtual ~ATHLogFileManager() = default;

    // Path of a new, empty log file, or std::nullopt when none could be made.
    virtual std::optional<std::string> createNewLogFile() = 0;

    virtual uint64_t maximumNumberOfLogFiles() const = 0;
    virtual void setMaximumNumberOfLogFiles(uint64_t count) = 0;
    virtual uint64_t logFilesDiskQuota() const = 0;
    virtual void setLogFilesDiskQuota(uint64_t bytes) = 0;

    virtual std::string logsDirectory() = 0;
    virtual std::vector<std::string> unsortedLogFilePaths() = 0;
    virtual std::vector<std::string> unsortedLogFileNames() = 0;
    virtual std::vector<ATHLogFileInfoPtr> unsortedLogFileInfos() = 0;
    virtual std::vector<std::string> sortedLogFilePaths() = 0;
    virtual std::vector<std::string> sortedLogFileNames() = 0;
    virtual std::vector<ATHLogFileInfoPtr> sortedLogFileInfos() = 0;

    virtual void didArchiveLogFile(const std::string& /*path*/) {}
    virtual void didRollAndArchiveLogFile(const std::string& /*path*/) {}
};
