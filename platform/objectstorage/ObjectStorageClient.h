#pragma once
// A small object-storage client: puts a local file into a bucket over HTTPS
// (libcurl) with temporary credentials, reports progress, can be cancelled.
//
// Credentials come from a provider the client calls, on its own thread,
// whenever it holds none or the ones it holds have expired; the provider may
// block (it usually asks a server).
//
// Wire form of a put (path-style addressing):
//   PUT <endpoint>/<bucket>/<key>
//   x-ovs-date: <milliseconds since the epoch>
//   x-ovs-security-token: <security token>
//   x-ovs-content-sha256: <hex SHA-256 of the body>
//   Authorization: OVS <access key id>:<signature>
// where signature = Base64(HMAC-SHA256(access key secret, string to sign)) and
// string to sign = "PUT\n/<bucket>/<key>\n<date>\n<security token>\n<content sha256>".
// Any 2xx answer is success; anything else fails with the HTTP status as code.
//
// Puts run on a small pool of the client's own threads (at most
// kMaxConcurrentPuts at a time; more wait their turn); progress and
// completion are called there. Destroying the client cancels every put, runs
// the completion of each (the waiting ones end as cancelled) and joins the
// threads; it must not be destroyed from one of its own completions.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Error.h"

namespace platform {

inline constexpr const char* kObjectStorageErrorDomain = "org.orvane.objectstorage";

struct ObjectStorageCredentials {
    std::string accessKeyId, accessKeySecret, securityToken;
    std::int64_t expirationMs = 0;  // milliseconds since the epoch; 0 = never expires
};

using ObjectStorageCredentialProvider = std::function<std::optional<ObjectStorageCredentials>()>;

struct ObjectStorageOptions {
    // CA bundle the server's certificate must chain to (empty: the system's).
    std::string caFile;
    std::chrono::milliseconds connectTimeout{10000};
    // A transfer slower than 1 byte/s for this long fails.
    std::chrono::milliseconds stallTimeout{30000};
};

struct PutObjectRequest {
    std::string bucketName, objectKey, filePath;
};

// A running put; cancel() ends it with code kCancelled.
class ObjectStorageTask {
public:
    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }

private:
    std::atomic<bool> cancelled_{false};
};

class ObjectStorageClient {
public:
    static constexpr std::int64_t kCancelled = -999;
    static constexpr std::int64_t kNoCredentials = -1;
    static constexpr std::int64_t kFileUnreadable = -2;
    static constexpr std::int64_t kTransport = -3;
    static constexpr std::int64_t kBadRequest = -4;
    static constexpr std::size_t kMaxConcurrentPuts = 4;

    // bytes sent this time, bytes sent so far, bytes to send in all
    using Progress = std::function<void(std::int64_t, std::int64_t, std::int64_t)>;
    using Completion = std::function<void(const std::optional<Error>& error)>;

    // `endpoint` is a URL such as "https://storage.example.invalid:443".
    ObjectStorageClient(std::string endpoint, ObjectStorageCredentialProvider provider,
                        ObjectStorageOptions options = {});
    ~ObjectStorageClient();
    ObjectStorageClient(const ObjectStorageClient&) = delete;
    ObjectStorageClient& operator=(const ObjectStorageClient&) = delete;

    const std::string& endpoint() const { return endpoint_; }
    std::shared_ptr<ObjectStorageTask> putObject(const PutObjectRequest& request, Progress progress,
                                                 Completion completion);

    static std::string stringToSign(const std::string& bucket, const std::string& key, const std::string& date,
                                    const std::string& securityToken, const std::string& contentSha256);
    static std::string sign(const std::string& secret, const std::string& stringToSign);
    static std::optional<std::string> sha256HexOfFile(const std::string& path);

private:
    std::optional<ObjectStorageCredentials> credentials();
    void run(PutObjectRequest request, std::shared_ptr<ObjectStorageTask> task, Progress progress,
             Completion completion);
    void work();

    const std::string endpoint_;
    const ObjectStorageCredentialProvider provider_;
    const ObjectStorageOptions options_;
    std::mutex mu_;
    std::optional<ObjectStorageCredentials> held_;
    std::vector<std::shared_ptr<ObjectStorageTask>> tasks_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> pending_;
    std::vector<std::thread> workers_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace platform
