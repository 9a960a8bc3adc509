#include "logupload/upload/CWLogCompressor.h"

#include <minizip/zip.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <vector>

#include "logupload/log/CWLog.h"
#include "logupload/log/CWLogUtil.h"

namespace fs = std::filesystem;

CWLogCompressor& CWLogCompressor::sharedInstance() {
    static CWLogCompressor* c = new CWLogCompressor();
    return *c;
}

CWLogCompressor::CWLogCompressor() : compressingTempPath_(CWLogUtil::cachePathForFile("CWLogs-Zip-Temp").string()) {}

bool CWLogCompressor::zipFolder(const std::string& folder, const std::string& zipPath,
                                const std::function<void(std::size_t, std::size_t)>& progress) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return false;
    const fs::path base = fs::path(folder).lexically_normal();
    const fs::path parent = (base.has_filename() ? base : base.parent_path()).parent_path();
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(base, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file(ec)) files.push_back(it->path());
    if (ec) return false;
    std::sort(files.begin(), files.end());

    zipFile zf = zipOpen64(zipPath.c_str(), APPEND_STATUS_CREATE);
    if (!zf) return false;
    bool ok = true;
    std::vector<char> buffer(64 * 1024);
    for (std::size_t i = 0; ok && i < files.size(); ++i) {
        const std::string entry = files[i].lexically_relative(parent).generic_string();
        zip_fileinfo info{};
        std::error_code tec;
        const auto mtime = fs::last_write_time(files[i], tec);
        if (!tec) {
            const auto sys = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
                std::chrono::file_clock::to_sys(mtime));
            const std::time_t t = std::chrono::system_clock::to_time_t(sys);
            std::tm tm{};
            localtime_r(&t, &tm);
            info.tmz_date = {static_cast<uInt>(tm.tm_sec),  static_cast<uInt>(tm.tm_min),
                             static_cast<uInt>(tm.tm_hour), static_cast<uInt>(tm.tm_mday),
                             static_cast<uInt>(tm.tm_mon),  static_cast<uInt>(tm.tm_year + 1900)};
        }
        if (zipOpenNewFileInZip64(zf, entry.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9, 1) !=
            ZIP_OK) {
            ok = false;
            break;
        }
        std::ifstream in(files[i], std::ios::binary);
        if (!in) ok = false;
        while (ok && in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            const auto n = in.gcount();
            if (n > 0 && zipWriteInFileInZip(zf, buffer.data(), static_cast<unsigned>(n)) != ZIP_OK) ok = false;
        }
        if (zipCloseFileInZip(zf) != ZIP_OK) ok = false;
        if (ok && progress) progress(i + 1, files.size());
    }
    if (zipClose(zf, nullptr) != ZIP_OK) ok = false;
    return ok;
}

void CWLogCompressor::compressAllLogsWithFileName(const std::optional<std::string>& fileName, Completion completion) {
    auto complete = [&](std::optional<std::string> path, std::optional<platform::Error> error) {
        if (completion) completion(path, error);
    };
    if (CWLog::sharedInstance().allLoggers().empty()) {
        complete(std::nullopt, CWError::nsErrorWithCode(2021, "File not exsit!"));
        return;
    }
    if (!fileName || fileName->empty()) {
        complete(std::nullopt, CWError::nsErrorWithCode(2022, "File name invalid!"));
        return;
    }
    if (isCompressing_) {
        CWLOG_INFO("isCompressing...");
        return;
    }
    CWLOG_INFO("start");
    std::optional<platform::Error> error;
    if (!clearTempFiles(&error)) {
        CWLOG_INFO("clear temp path error: %s", error ? error->description().c_str() : "");
        complete(std::nullopt, error);
        return;
    }
    error.reset();
    // Only where nothing is: a file left there makes the zip fail below it.
    std::error_code present;
    if (!fs::exists(compressingTempPath_, present) && !CWLogUtil::createDirForPath(compressingTempPath_, &error)) {
        CWLOG_INFO("create temp path error: %s", error ? error->description().c_str() : "");
        complete(std::nullopt, error);
        return;
    }
    isCompressing_ = true;
    const std::string name = *fileName;
    platform::DispatchQueue::global(platform::DispatchQueue::Priority::Background)->async([this, name, completion] {
        const std::string folder = CWLog::sharedInstance().defaultLogFilePath();
        const std::string zipPath = (fs::path(compressingTempPath_) / name).string();
        CWLog::flush();  // lines handed over before the request belong in the archive
        const bool ok = zipFolder(folder, zipPath, [](std::size_t entry, std::size_t total) {
            CWLOG_INFO("progress: [entryNumber:%lu - total:%lu]", static_cast<unsigned long>(entry),
                       static_cast<unsigned long>(total));
        });
        CWLOG_INFO("result: [%s | %s]", ok ? "succ" : "fail", zipPath.c_str());
        isCompressing_ = false;
        if (!completion) return;
        CWLogUtil::workingQueue()->async([ok, zipPath, completion] {
            if (ok)
                completion(zipPath, std::nullopt);
            else
                completion(std::nullopt, CWError::nsErrorWithCode(2020, "File zip failed!"));
        });
    });
}

bool CWLogCompressor::clearTempFiles(std::optional<platform::Error>* error) {
    std::optional<platform::Error> e;
    if (CWLogUtil::isDirExists(compressingTempPath_)) CWLogUtil::removeDirForPath(compressingTempPath_, &e);
    CWLOG_INFO("error: %s", e ? e->description().c_str() : "(null)");
    if (error) *error = e;
    return !e;
}
