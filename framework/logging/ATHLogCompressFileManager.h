#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>

#include "framework/logging/ATHLogDefaultFileManager.h"
#include "platform/dispatch/DispatchTimer.h"

using ATHLogCompressFn = std::function<std::optional<std::string>(const std::string& path)>;

// A file manager that replaces every archived log file by "<name>.gz", one
// file at a time, in the background.
class ATHLogCompressFileManager : public ATHLogDefaultFileManager,
                                  public std::enable_shared_from_this<ATHLogCompressFileManager> {
public:
    static constexpr std::chrono::milliseconds kFirstScanDelay{5000};
    static constexpr std::chrono::milliseconds kRetryAfterFailure{900000};

    // A manager whose first scan runs `firstScanDelay` after creation, on the
    // main queue when made on the main thread.
    static std::shared_ptr<ATHLogCompressFileManager> create(
        std::optional<std::string> logsDirectory = std::nullopt,
        std::chrono::milliseconds firstScanDelay = kFirstScanDelay);
    // Schedules no scan; create() is the usual way to make one.
    explicit ATHLogCompressFileManager(std::optional<std::string> logsDirectory = std::nullopt);
    ~ATHLogCompressFileManager() override;

    bool on() const { return on_; }
    void setOn(bool on) { on_ = on; }
    ATHLogCompressFn compressBlock();
    void setCompressBlock(ATHLogCompressFn block);

    void didArchiveLogFile(const std::string& path) override;
    void didRollAndArchiveLogFile(const std::string& path) override;

    void compressNext();
    void compressLogFile(const ATHLogFileInfoPtr& info);
    void compressionDidSucceed(const ATHLogFileInfoPtr& info);
    void compressionDidFail(const ATHLogFileInfoPtr& info);

    bool isUpToDate() const { return upToDate_; }
    bool isCompressing() const { return inProgress_; }

    // Streams `source` into a gzip file at `target` (zlib, window bits 31).
    // Returns an error text on failure.
    static std::optional<std::string> gzipFile(const std::string& source, const std::string& target);

private:
    void compressInBackground(const ATHLogFileInfoPtr& info);
    void scheduleScan(std::chrono::milliseconds delay, std::shared_ptr<platform::DispatchQueue> queue);
    void onArchived(const std::string& path);

    std::atomic<bool> upToDate_{false};
    std::atomic<bool> inProgress_{false};
    std::atomic<bool> on_{true};
    std::mutex blockMutex_;
    ATHLogCompressFn compressBlock_;
    std::mutex timerMutex_;
    std::shared_ptr<platform::DispatchTimer> scanTimer_;
};
