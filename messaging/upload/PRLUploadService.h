#pragma once
// The SDK-wide upload entry point: one transfer per file at a time, any number
// of waiters on it, all told of its progress and its end. The transfer itself
// is done by the registered uploader.
//
// Addresses are URL texts; a file address has the "file" scheme.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "messaging/core/PRLError.h"

// Percent sent, 0 to 100.
using PRLUploadProgressHandler = std::function<void(float percent)>;
// The download address of the uploaded object, or the error.
using PRLUploadCompletionHandler = std::function<void(const std::optional<std::string>& url, const PRLError& error)>;

class PRLUploader {
public:
    virtual ~PRLUploader() = default;
    virtual void uploadFile(const std::string& fileURL, PRLUploadProgressHandler progress,
                            PRLUploadCompletionHandler completion) = 0;
    virtual void cancelUploadFile(const std::string& fileURL) = 0;
};

// One running upload as its waiters see it.
class PRLUploadTask {
public:
    void addHandlers(PRLUploadProgressHandler progress, PRLUploadCompletionHandler completion);
    void handleProgress(float percent);
    void handleCompletion(const std::optional<std::string>& url, const PRLError& error);

private:
    std::mutex mu_;
    std::vector<PRLUploadProgressHandler> progressHandlers_;
    std::vector<PRLUploadCompletionHandler> completionHandlers_;
};

class PRLUploadService : public std::enable_shared_from_this<PRLUploadService> {
public:
    static PRLUploadService& instance();
    static std::shared_ptr<PRLUploadService> instancePtr();

    void registerUploader(std::shared_ptr<PRLUploader> uploader);
    std::shared_ptr<PRLUploader> uploader() const;

    // Asynchronous: bookkeeping runs on the SDK's work queue. A second request
    // for a file that is uploading joins the running transfer.
    void uploadFile(const std::string& fileURL, PRLUploadProgressHandler progress,
                    PRLUploadCompletionHandler completion);
    void cancelUploadFile(const std::string& fileURL);

    // The stable form of a file address the uploader is given (and asked to
    // cancel): the canonical path of the file when it exists.
    static std::string referenceURL(const std::string& fileURL);

private:
    mutable std::mutex mu_;
    std::shared_ptr<PRLUploader> uploader_;
    // Work queue only: the running uploads, and the address each was started
    // under (cancelling uses the same one).
    std::map<std::string, std::shared_ptr<PRLUploadTask>> fileURLToTask_;
    std::map<std::string, std::string> fileURLToReference_;
};

// File addresses: "file:///path".
bool PRLIsFileURL(const std::string& url);
std::string PRLFilePathFromURL(const std::string& url);
std::string PRLFileURLWithPath(const std::string& path);
// Bytes of the file; -1 when the address is not a file address or unreadable.
std::int64_t PRLFileSizeAtPath(const std::string& url);
