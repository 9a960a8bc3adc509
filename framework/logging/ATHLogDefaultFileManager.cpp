#include "framework/logging/ATHLogDefaultFileManager.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "framework/logging/ATHLogDiagnostics.h"
#include "framework/logging/ATHLogIdentity.h"
#include "framework/logging/ATHLogPrivateFiles.h"
#include "platform/foundation/Bundle.h"

namespace fs = std::filesystem;

namespace {
// File names and line time stamps are written in China Standard Time, which
// has been a fixed UTC+8 without daylight saving since 1991.
constexpr std::chrono::hours kUtc8(8);

std::string joinNames(const std::vector<std::string>& names) {
    std::string out = "(\n";
    for (const auto& n : names) out += "    \"" + n + "\",\n";
    return out + ")";
}
}  // namespace

ATHLogDefaultFileManager::ATHLogDefaultFileManager(std::optional<std::string> logsDirectory)
    : directory_(logsDirectory ? *logsDirectory : defaultLogsDirectory()) {
    ATHLogDiagnosticf("ATHLogDefaultFileManager: logsDirectory:\n%s", this->logsDirectory().c_str());
    ATHLogDiagnosticf("ATHLogDefaultFileManager: sortedLogFileNames:\n%s", joinNames(sortedLogFileNames()).c_str());
}

std::string ATHLogDefaultFileManager::defaultLogsDirectory() {
    std::error_code ec;
    fs::path base = platform::Bundle::applicationSupportDirectory();
    if (base.empty()) base = fs::temp_directory_path(ec);
    return (base / "Logs" / ATHLogProcessName()).string();
}

std::string ATHLogDefaultFileManager::logsDirectory() {
    std::error_code ec;
    if (!ATHLogCreatePrivateDirectory(directory_, ec))
        ATHLogDiagnosticf("ATHLogDefaultFileManager: Error creating logsDirectory: %s", ec.message().c_str());
    return directory_;
}

std::string ATHLogDefaultFileManager::applicationName() const { return ATHLogApplicationName(); }

bool ATHLogDefaultFileManager::isLogFile(const std::string& name) const {
    const std::string prefix = applicationName() + " ";
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    const bool endsWithLog = name.size() >= 4 && name.compare(name.size() - 4, 4, ".log") == 0;
    return endsWithLog || name.find(".log.") != std::string::npos;
}

std::string ATHLogDefaultFileManager::logFileDateString(std::chrono::system_clock::time_point t) {
    const std::time_t secs = std::chrono::system_clock::to_time_t(t + kUtc8);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d--%02d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::optional<std::chrono::system_clock::time_point> ATHLogDefaultFileManager::parseLogFileDate(
    const std::string& text) {
    std::tm tm{};
    int consumed = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d--%2d-%2d-%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                    &tm.tm_min, &tm.tm_sec, &consumed) != 6 ||
        static_cast<size_t>(consumed) != text.size() || text.size() != 20)
        return std::nullopt;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    const std::time_t secs = timegm(&tm);
    return std::chrono::system_clock::from_time_t(secs) - kUtc8;
}

std::string ATHLogDefaultFileManager::newLogFileName() const {
    return applicationName() + " " + logFileDateString(std::chrono::system_clock::now()) + ".log";
}

std::optional<std::string> ATHLogDefaultFileManager::createNewLogFile() {
    const std::string dir = logsDirectory();
    const std::string name = newLogFileName();
    const std::string stem = name.substr(0, name.size() - 4);
    std::string chosen = name;
    std::error_code ec;
    for (int n = 2; fs::exists(fs::path(dir) / chosen, ec); ++n) chosen = stem + " " + std::to_string(n) + ".log";
    ATHLogDiagnosticf("QWLogFileManagerDefault: Creating new log file: %s", chosen.c_str());
    const fs::path path = fs::path(dir) / chosen;
    const bool made = ATHLogTouchPrivateFile(path.string());
    // Also when the file could not be made: on a full disk the deletion
    // gives the room of the files past the limits back.
    deleteOldLogFiles();
    if (!made) return std::nullopt;  // no record of a file that is not there
    return path.string();
}

std::vector<ATHLogFileInfoPtr> ATHLogDefaultFileManager::unsortedLogFileInfos() {
    std::vector<ATHLogFileInfoPtr> out;
    std::error_code ec;
    fs::directory_iterator it(logsDirectory(), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (isLogFile(name)) out.push_back(ATHLogFileInfo::logFileWithPath(it->path().string()));
    }
    return out;
}

std::vector<std::string> ATHLogDefaultFileManager::unsortedLogFilePaths() {
    std::vector<std::string> out;
    for (const auto& info : unsortedLogFileInfos()) out.push_back(info->filePath());
    return out;
}

std::vector<std::string> ATHLogDefaultFileManager::unsortedLogFileNames() {
    std::vector<std::string> out;
    for (const auto& info : unsortedLogFileInfos()) out.push_back(info->fileName());
    return out;
}

std::vector<ATHLogFileInfoPtr> ATHLogDefaultFileManager::sortedLogFileInfos() {
    auto infos = unsortedLogFileInfos();
    using TP = std::chrono::system_clock::time_point;
    std::vector<std::pair<TP, ATHLogFileInfoPtr>> dated;
    for (auto& info : infos) {
        std::string name = info->fileName();
        const auto space = name.rfind(' ');
        std::string datePart = space == std::string::npos ? name : name.substr(space + 1);
        for (const std::string cut : {".log", ".archived"}) {
            for (auto pos = datePart.find(cut); pos != std::string::npos; pos = datePart.find(cut))
                datePart.erase(pos, cut.size());
        }
        auto date = parseLogFileDate(datePart);
        if (!date) date = info->creationDate();
        dated.emplace_back(date.value_or(TP{}), info);
    }
    std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<ATHLogFileInfoPtr> out;
    for (auto& d : dated) out.push_back(std::move(d.second));
    return out;
}

std::vector<std::string> ATHLogDefaultFileManager::sortedLogFilePaths() {
    std::vector<std::string> out;
    for (const auto& info : sortedLogFileInfos()) out.push_back(info->filePath());
    return out;
}

std::vector<std::string> ATHLogDefaultFileManager::sortedLogFileNames() {
    std::vector<std::string> out;
    for (const auto& info : sortedLogFileInfos()) out.push_back(info->fileName());
    return out;
}

void ATHLogDefaultFileManager::deleteOldLogFiles() {
    ATHLogDiagnostic("ATHLogDefaultFileManager: deleteOldLogFiles");
    auto sorted = sortedLogFileInfos();
    size_t firstToDelete = sorted.size();
    const uint64_t quota = quota_;
    if (quota != 0) {
        uint64_t total = 0;
        for (size_t i = 0; i < sorted.size(); ++i) {
            total += sorted[i]->fileSize();
            if (total > quota) {
                firstToDelete = i;
                break;
            }
        }
    }
    const uint64_t maxFiles = maxFiles_;
    if (maxFiles != 0) firstToDelete = std::min<size_t>(firstToDelete, maxFiles);
    // The file being written is never deleted.
    if (firstToDelete == 0 && !sorted.empty() && !sorted[0]->isArchived()) firstToDelete = 1;
    std::error_code ec;
    for (size_t i = firstToDelete; i < sorted.size(); ++i) {
        ATHLogDiagnosticf("ATHLogDefaultFileManager: Deleting file: %s", sorted[i]->fileName().c_str());
        fs::remove(sorted[i]->filePath(), ec);
    }
}
