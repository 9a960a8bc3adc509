#pragma once
// The object-storage side of attachment upload: short-lived upload
// credentials fetched from the messaging server (kept in memory only, never
// logged), the region's bucket and endpoint, object keys, download addresses
// and thumbnail addresses, and the uploader the upload service drives.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "messaging/core/PRLPBRPC.h"
#include "messaging/proto/PRLPB.h"
#include "messaging/upload/PRLUploadService.h"
#include "platform/objectstorage/ObjectStorageClient.h"

// Where uploads go. The hosts are settings: the endpoint host of a region and
// the download host of a region and application (host or host:port).
struct PRLObjectStorageSettings {
    std::function<std::string(const std::string& region)> endpointHost;
    std::function<std::string(const std::string& region, std::uint64_t appId)> downloadHost;
    // CA bundle the endpoint's certificate must chain to (empty: the system's).
    std::string caFile;

    static PRLObjectStorageSettings& shared();
};

struct PRLAliyunToken {
    std::string ak, sk, token;
    std::int64_t expiration = 0;  // milliseconds
};

class PRLFetchTokenRPC : public PRLPBRPCOf<PRLPBGetOssTokenRequest, PRLPBGetOssTokenResponse> {
public:
    using Completion = std::function<void(const std::optional<PRLAliyunToken>& token, const PRLError& error)>;
    PRLFetchTokenRPC(std::string bucketPrefix, Completion completion)
        : bucketPrefix_(std::move(bucketPrefix)), completion_(std::move(completion)) {}
    static std::shared_ptr<PRLFetchTokenRPC> rpcWithBucketPrefix(std::string bucketPrefix, Completion completion) {
        return std::make_shared<PRLFetchTokenRPC>(std::move(bucketPrefix), std::move(completion));
    }
    std::string shortFunctionName() const override { return "GetOssToken"; }
    std::string typeName() const override { return "PRLFetchTokenRPC"; }
    std::unique_ptr<google::protobuf::Message> request() override;
    void handleTypedResponse(const PRLPBGetOssTokenResponse& r) override;
    void handleError(const platform::Error& e) override;

private:
    std::string bucketPrefix_;
    Completion completion_;
};

class PRLAliyunService {
public:
    // The region of the SDK's context, its bucket prefix, endpoint and
    // download host from the settings.
    PRLAliyunService();
    PRLAliyunService(std::string bucketPrefix, std::string endPoint, std::string authServerURL,
                     std::string uploadRegion);

    // Context region to object-storage region ("cn-shenzhen" for any other).
    static std::string uploadRegionForRegion(const std::string& region);

    // Starts the put; the returned task can be cancelled.
    std::shared_ptr<platform::ObjectStorageTask> uploadFile(const std::string& fileURL,
                                                            PRLUploadProgressHandler progress,
                                                            PRLUploadCompletionHandler completion);
    std::string urlForObjectKey(const std::string& key) const;
    // The percent to report for a progress callback: only when its whole part
    // grew past the last reported one (which it then replaces).
    static std::optional<float> percentToReport(float& lastReported, std::int64_t sent, std::int64_t expected);
    // "<uid>/<UPPER-UUID>_<size>.<extension>"
    static std::string objectKeyForFile(const std::string& fileURL);
    // Bytes of the file; 0 when it is not a file address or unreadable.
    static std::int64_t getFileSizeAtPathURL(const std::string& fileURL);
    // The credential provider of the client: asks the server, waits a bounded
    // time, hands out the last good credentials.
    std::optional<platform::ObjectStorageCredentials> fetchCredentials();

    const std::string& bucketPrefix() const { return bucketPrefix_; }
    const std::string& endPoint() const { return endPoint_; }
    const std::string& authServerURL() const { return authServerURL_; }
    const std::string& uploadRegion() const { return uploadRegion_; }
    std::string bucketName() const;

private:
    struct TokenCell {
        std::mutex mu;
        std::condition_variable cv;
        std::optional<PRLAliyunToken> token;
    };
    std::string bucketPrefix_, endPoint_, authServerURL_, uploadRegion_;
    std::shared_ptr<TokenCell> cell_ = std::make_shared<TokenCell>();
    std::unique_ptr<platform::ObjectStorageClient> client_;
};

class PRLAliyunUploader : public PRLUploader {
public:
    static std::shared_ptr<PRLAliyunUploader> sharedUploader();
    void uploadFile(const std::string& fileURL, PRLUploadProgressHandler progress,
                    PRLUploadCompletionHandler completion) override;
    void cancelUploadFile(const std::string& fileURL) override;
    // "<url>?x-oss-process=image/resize,m_lfit,h_<height>,w_<width>"
    static std::string thumbnailUrl(const std::string& url, std::uint32_t longestWidth, std::uint32_t longestHeight);
    // The object-storage service, made at the first upload (tests may start over).
    std::shared_ptr<PRLAliyunService> service();
    void resetServiceForTesting();

private:
    std::mutex mu_;
    std::shared_ptr<PRLAliyunService> service_;
    std::map<std::string, std::shared_ptr<platform::ObjectStorageTask>> filePathToCancellable_;
};
