#pragma once
// The log-upload task machine: at most one task at a time, started by the log
// service's pull notify or by hand. It acknowledges a server task, zips the
// log folder, puts the archive into object storage, reports where it lies and
// removes the archive. Every state change is written to the user defaults, so
// an interrupted task resumes in a later run.
//
//   Idle -> NotifyAck -> Compressing -> Compressed -> Uploading -> Uploaded
//        -> NotifyResult -> End -> Idle
//
// A failed compression or upload is tried again, 30 s later, up to ten
// attempts (one after a restart); the result report waits while the channel
// is lost. Transitions come from the main queue, the SDK's working queue and
// the object-storage client's threads, all under one recursive lock.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "logupload/log/CWLog.h"
#include "logupload/log/CWLogTypes.h"
#include "logupload/upload/CWLogChannelService.h"
#include "logupload/upload/CWLogCompressor.h"
#include "logupload/upload/Uploader/CWUploadUtil.h"

enum CWLogUploadTaskState : unsigned {
    CWLogUploadTaskStateIdle = 0,
    CWLogUploadTaskStateNotifyAck = 1,
    CWLogUploadTaskStateCompressing = 2,
    CWLogUploadTaskStateCompressed = 3,
    CWLogUploadTaskStateUploading = 4,
    CWLogUploadTaskStateUploaded = 5,
    CWLogUploadTaskStateNotifyResult = 6,
    CWLogUploadTaskStateEnd = 7,
};
const char* CWLogUploadTaskStateName(unsigned state);

inline constexpr const char* cwCacheKeyUploadTaskManuallyFlag = "com.clawden.log.upload.manually";
inline constexpr const char* cwCacheKeyUploadTaskId = "com.clawden.log.upload.taskid";
inline constexpr const char* cwCacheKeyUploadTaskZipFileUrl = "com.clawden.log.upload.zipfile";
inline constexpr const char* cwCacheKeyUploadTaskUploadedFileUrl = "com.clawden.log.upload.uploadedfile";
inline constexpr const char* cwCacheKeyUploadTaskState = "com.clawden.log.upload.taskstate";
inline constexpr const char* cwCacheKeyUploadTaskLastError = "com.clawden.log.upload.error";

class CWLogUploadServiceProtocol {
public:
    virtual ~CWLogUploadServiceProtocol() = default;
    virtual void cwLogUploadStateChangedFrom(unsigned, unsigned) {}
    virtual void cwLogUploadSuccessed(const std::string&) {}
    virtual void cwLogUploadFailed(const std::optional<platform::Error>&) {}
    virtual void cwLogUploadingProgress(float) {}
};

class CWLogUploadService : public CWLogChannelServiceProtocol,
                           public CWLogUploadBackend,
                           public std::enable_shared_from_this<CWLogUploadService> {
public:
    using Scheduler = std::function<void(std::chrono::milliseconds delay, std::function<void()> work)>;
    static constexpr std::uint32_t kMaxAttempts = 10;
    static constexpr std::chrono::milliseconds kRetryDelay{30000};

    struct Parts {
        std::shared_ptr<CWLogChannelService> channel;
        CWLogCompressor* compressor = nullptr;
        std::shared_ptr<CWUploadUtil> uploads;
        // Runs a retry later on the working queue (tests drive it by hand).
        Scheduler scheduleRetry;
    };

    // The process's machine over the process's channel, compressor and
    // registry; attaches the channel service on creation.
    static std::shared_ptr<CWLogUploadService> sharedInstance();
    static std::shared_ptr<CWLogUploadService> create(Parts parts);

    void startTask() override;
    void pullLogManually(CWLogUploadCompletion completion) override;
    bool recvLogPullNotify(const std::optional<CWLogChannelPullNotify>& notify);
    void sendLogPullNotifyResponse(std::uint64_t taskId);
    void sendLogPullResult();
    void updateTaskState(unsigned state);
    void retryTask(unsigned state);
    void doCompressing();
    void doUploading();
    void clearTempFiles();
    void updateTaskError(const std::optional<CWError>& error);
    void flushUploadTaskCache();
    void retrievalUploadTaskCache();

    void cwLogChannelDidConnected() override;
    void cwLogChannelDidDisconnected() override;
    void cwLogChannelDidReceivePullNotify(const std::optional<CWLogChannelPullNotify>& notify) override;

    void setDelegate(std::weak_ptr<CWLogUploadServiceProtocol> delegate);

    // Read-outs (tests, diagnostics).
    unsigned state() const;
    std::uint64_t taskId() const;
    bool isDoingTask() const;
    // Only the result report needs the channel.
    bool isDoingChannelRequiredTask() const;
    std::uint64_t currentTaskId() const;
    std::uint32_t retryCount() const;
    std::optional<std::string> zipFileUrl() const;
    std::optional<std::string> uploadedFileUrl() const;
    std::string uploadedFileName() const;
    std::optional<CWError> lastError() const;

private:
    explicit CWLogUploadService(Parts parts) : parts_(std::move(parts)) {}
    void enter(unsigned state);
    void acceptTask(std::uint64_t taskId);
    std::shared_ptr<CWLogUploadServiceProtocol> delegate() const;

    Parts parts_;
    mutable std::recursive_mutex mu_;
    std::weak_ptr<CWLogUploadServiceProtocol> delegate_;
    unsigned cwUploadTaskState = CWLogUploadTaskStateIdle;
    std::uint64_t cwUploadTaskId = 0;
    bool cwUploadTaskManuallyFlag = false;
    std::uint32_t cwUploadTaskRetryCtn = 0;
    bool cwChannelDisconnected = false;
    std::optional<std::string> cwUploadTaskZipFileUrl, cwUploadTaskUploadedFileUrl;
    std::string cwUploadTaskUploadedFileName;
    CWLogUploadCompletion cwUploadTaskCompletion;
    std::optional<CWError> cwUploadTaskLastError;
};
