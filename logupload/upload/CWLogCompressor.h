#pragma once
// Packs the whole log folder into one zip archive (deflate level 9) in a
// temporary folder beside it, for upload, and removes that folder when a task
// ends. Entry paths start with the log folder's own name ("CWLogs/<module>/<file>").

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"

class CWLogCompressor {
public:
    using Completion =
        std::function<void(const std::optional<std::string>& path, const std::optional<platform::Error>& error)>;

    static CWLogCompressor& sharedInstance();
    // The temporary folder: "CWLogs-Zip-Temp" in the caches directory.
    CWLogCompressor();
    explicit CWLogCompressor(std::string tempPath) : compressingTempPath_(std::move(tempPath)) {}

    // Zips the facade's log folder under the name; the completion runs once, on
    // the SDK's working queue (or at once on the caller's thread for an early
    // refusal). A request while a compression runs is dropped without a
    // completion.
    void compressAllLogsWithFileName(const std::optional<std::string>& fileName, Completion completion);
    bool clearTempFiles(std::optional<platform::Error>* error);

    const std::string& compressingTempPath() const { return compressingTempPath_; }
    bool isCompressing() const { return isCompressing_; }

    // Writes every regular file below `folder` into a new archive at `zipPath`,
    // entries named from the folder's own name on. Calls `progress` after each
    // entry. False on any failure.
    static bool zipFolder(const std::string& folder, const std::string& zipPath,
                          const std::function<void(std::size_t entry, std::size_t total)>& progress = {});

private:
    std::string compressingTempPath_;
    std::atomic<bool> isCompressing_{false};
};
