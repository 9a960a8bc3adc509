#pragma once
// The upload registry and the object-storage uploader of the log SDK.
//
// CWUploadUtil keeps one upload per file: a second caller for the same file
// joins the running upload and gets every progress step and the one
// completion. CWAliyunUploader puts one object-storage request per file
// (refusing a second with 2015) and can cancel it. CWAliyunService owns the
// object-storage client and fetches its temporary credentials from the log
// service (CWTokenFetcher, "GetOssToken").

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "logupload/upload/CWLogChannelService.h"
#include "platform/foundation/Error.h"
#include "platform/objectstorage/ObjectStorageClient.h"

using CWUploadProgress = std::function<void(float percent)>;
using CWUploadCompletion =
    std::function<void(const std::optional<std::string>& url, const std::optional<platform::Error>& error)>;

class CWUploader {
public:
    virtual ~CWUploader() = default;
    virtual void uploadFile(const std::string& fileURL, CWUploadProgress progress, CWUploadCompletion completion) = 0;
    virtual void cancelUploadFile(const std::string& fileURL) = 0;
};

struct CWLogUploadTask {
    std::vector<CWUploadProgress> progressHandlers;
    std::vector<CWUploadCompletion> completionHandlers;
    void handleProgress(float percent) const;
    void handleCompletion(const std::optional<std::string>& url, const std::optional<platform::Error>& error) const;
};

class CWUploadUtil : public std::enable_shared_from_this<CWUploadUtil> {
public:
    static std::shared_ptr<CWUploadUtil> sharedInstance();
    void registerUploader(std::shared_ptr<CWUploader> uploader);
    std::shared_ptr<CWUploader> uploader() const;
    // Continues on the SDK's working queue; handlers run on the uploader's threads.
    void uploadFile(const std::string& fileURL, CWUploadProgress progress, CWUploadCompletion completion);
    void cancelUploadFile(const std::string& fileURL);
    std::size_t runningCount() const;

private:
    mutable std::mutex mu_;
    std::shared_ptr<CWUploader> uploader_;
    std::map<std::string, std::shared_ptr<CWLogUploadTask>> fileURLToTask;  // working queue only
};

struct CWAliyunToken {
    std::string ak, sk, token;
    std::int64_t expiration = 0;  // milliseconds
    std::string bucketName, endpoint, bucketDns;
};

class CWTokenFetcher : public std::enable_shared_from_this<CWTokenFetcher> {
public:
    using Completion =
        std::function<void(const std::optional<CWAliyunToken>& token, const std::optional<platform::Error>& error)>;
    // Starts the request at once; the fetcher lives until its answer.
    static std::shared_ptr<CWTokenFetcher> reqWithAppId(std::uint64_t appId, std::uint64_t uid,
                                                        std::shared_ptr<CWLogChannelService> channel,
                                                        Completion completion);
    void runRequest();
    std::uint64_t appId() const { return appId_; }
    std::uint64_t uid() const { return uid_; }

private:
    std::uint64_t appId_ = 0, uid_ = 0;
    std::shared_ptr<CWLogChannelService> channel_;
    Completion completion_;
};

class CWAliyunService {
public:
    explicit CWAliyunService(std::shared_ptr<CWLogChannelService> channel);

    // Settings of every service made afterwards: the CA file the storage
    // server's certificate must chain to (empty: the system's), and the
    // longest wait for a credential answer beyond the call time-out.
    static void setTrustedCertificateFile(const std::string& path);
    static std::string trustedCertificateFile();
    static void setTokenWaitMarginMs(std::uint64_t ms);

    // Asks the log service and waits for its answer, at most the call time-out
    // plus the margin. Never on the main queue (the answer arrives there):
    // there it answers none at once.
    std::optional<CWAliyunToken> syncFetchToken();
    // The request, or nullptr when it has already completed with an error.
    std::shared_ptr<platform::ObjectStorageTask> uploadFile(const std::string& fileURL, CWUploadProgress progress,
                                                            CWUploadCompletion completion);
    std::string urlForObjectKey(const std::string& key) const;
    std::optional<CWAliyunToken> fetchedToken() const;
    // The percent to report for `sent` of `total` bytes, when its whole part
    // has passed the last whole percent reported (which it then updates).
    static std::optional<float> progressStep(int& lastWhole, std::int64_t sent, std::int64_t total);

private:
    // The client, made on first use on the endpoint of the credentials then
    // fetched.
    std::shared_ptr<platform::ObjectStorageClient> client();

    std::shared_ptr<CWLogChannelService> channel_;
    mutable std::mutex mu_;
    std::optional<CWAliyunToken> cwFetchedToken;
    std::shared_ptr<platform::ObjectStorageClient> client_;
    std::once_flag clientOnce_;
};

class CWAliyunUploader : public CWUploader {
public:
    static std::shared_ptr<CWAliyunUploader> sharedUploader();
    explicit CWAliyunUploader(std::shared_ptr<CWLogChannelService> channel) : channel_(std::move(channel)) {}
    void uploadFile(const std::string& fileURL, CWUploadProgress progress, CWUploadCompletion completion) override;
    void cancelUploadFile(const std::string& fileURL) override;
    std::shared_ptr<CWAliyunService> service();

private:
    struct Entry {
        std::shared_ptr<platform::ObjectStorageTask> task;  // nullptr until the service returns it
        bool finished = false;
    };
    std::shared_ptr<CWLogChannelService> channel_;
    std::mutex mu_;
    std::map<std::string, std::shared_ptr<Entry>> filePathToCancellable;
    // Last, so that it goes first: its client waits for running puts, whose
    // completions still use the members above.
    std::shared_ptr<CWAliyunService> service_;
};
