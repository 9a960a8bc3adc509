#include "messaging/upload/PRLAliyunService.h"

#include <cmath>
#include <filesystem>

#include "messaging/core/PRLContext.h"
#include "messaging/core/PRLIdentifiable.h"
#include "messaging/core/PRLLog.h"
#include "messaging/core/PRLUtil.h"

namespace {
constexpr const char* kTag = "PRLAliyunService";
}

PRLObjectStorageSettings& PRLObjectStorageSettings::shared() {
    static PRLObjectStorageSettings s{
        [](const std::string& region) { return "oss-" + region + ".storage.orvane.invalid"; },
        [](const std::string& region, std::uint64_t appId) {
            return "cim-" + region + "-" + std::to_string(appId) + ".files.orvane.invalid";
        },
        ""};
    return s;
}

// ---- credential call ----

std::unique_ptr<google::protobuf::Message> PRLFetchTokenRPC::request() {
    auto r = std::make_unique<PRLPBGetOssTokenRequest>();
    r->set_log_id(PRLGenerateLogId());
    r->set_app_id(std::int64_t(PRLContext::sharedContext().appId()));
    auto me = PRLUser::getMe();
    r->set_self_uid(std::int64_t(me ? me->ID() : 0));
    r->set_bucket_prefix(bucketPrefix_);
    return r;
}

void PRLFetchTokenRPC::handleTypedResponse(const PRLPBGetOssTokenResponse& r) {
    if (completion_) completion_(PRLAliyunToken{r.ak(), r.sk(), r.token(), r.expiration()}, std::nullopt);
}

void PRLFetchTokenRPC::handleError(const platform::Error& e) {
    if (completion_) completion_(std::nullopt, e);
}

// ---- service ----

std::string PRLAliyunService::uploadRegionForRegion(const std::string& region) {
    static const std::map<std::string, std::string> table = {
        {"china", "cn-shenzhen"}, {"shenzhen", "cn-shenzhen"}, {"indonesia", "ap-southeast-5"},
        {"america", "us-east-1"}, {"brazil", "us-east-1"},     {"india", "ap-south-1"},
        {"Dubai", "me-east-1"},   {"KL", "ap-southeast-3"},
    };
    auto it = table.find(region);
    return it == table.end() ? "cn-shenzhen" : it->second;
}

namespace {
std::string regionNow() { return PRLAliyunService::uploadRegionForRegion(PRLContext::sharedContext().region()); }
}  // namespace

PRLAliyunService::PRLAliyunService()
    : PRLAliyunService(
          "cim-" + regionNow(), PRLObjectStorageSettings::shared().endpointHost(regionNow()),
          PRLObjectStorageSettings::shared().downloadHost(regionNow(), PRLContext::sharedContext().appId()),
          regionNow()) {}

PRLAliyunService::PRLAliyunService(std::string bucketPrefix, std::string endPoint, std::string authServerURL,
                                   std::string uploadRegion)
    : bucketPrefix_(std::move(bucketPrefix)),
      endPoint_(std::move(endPoint)),
      authServerURL_(std::move(authServerURL)),
      uploadRegion_(std::move(uploadRegion)) {
    platform::ObjectStorageOptions options;
    options.caFile = PRLObjectStorageSettings::shared().caFile;
    // The client is the first member to go, and waits for its transfers.
    client_ = std::make_unique<platform::ObjectStorageClient>(
        "https://" + endPoint_, [this] { return fetchCredentials(); }, options);
}

std::optional<platform::ObjectStorageCredentials> PRLAliyunService::fetchCredentials() {
    auto cell = cell_;
    auto done = std::make_shared<bool>(false);
    auto rpc = PRLFetchTokenRPC::rpcWithBucketPrefix(
        bucketPrefix_, [cell, done](const std::optional<PRLAliyunToken>& token, const PRLError& error) {
            std::lock_guard<std::mutex> g(cell->mu);
            if (error) {
                PRLLoge(kTag, "Fetch aliyun token error: {}", error);
            } else {
                PRLLogi(kTag, "Fetch aliyun token success");
                cell->token = token;
            }
            *done = true;
            cell->cv.notify_all();
        });
    if (auto ch = PRLContext::sharedContext().channel()) {
        ch->runRPC(rpc);
    } else {
        PRLLoge(kTag, "Fetch aliyun token error: {}", "no channel");
        std::lock_guard<std::mutex> g(cell->mu);
        *done = true;
    }
    // The call always ends (an answer, a failure or the channel's time-out).
    std::unique_lock<std::mutex> l(cell->mu);
    cell->cv.wait(l, [&] { return *done; });
    if (!cell->token) return std::nullopt;
    return platform::ObjectStorageCredentials{cell->token->ak, cell->token->sk, cell->token->token,
                                              cell->token->expiration};
}

std::optional<float> PRLAliyunService::percentToReport(float& lastReported, std::int64_t sent, std::int64_t expected) {
    if (expected <= 0) return std::nullopt;
    const float percent = float(double(sent) * 100.0 / double(expected));
    if (std::floor(percent) <= std::floor(lastReported)) return std::nullopt;
    lastReported = percent;
    return percent;
}

std::string PRLAliyunService::bucketName() const {
    return bucketPrefix_ + "-" + std::to_string(PRLContext::sharedContext().appId());
}

std::string PRLAliyunService::urlForObjectKey(const std::string& key) const {
    return "https://" + authServerURL_ + "/" + key;
}

std::int64_t PRLAliyunService::getFileSizeAtPathURL(const std::string& fileURL) {
    auto n = PRLFileSizeAtPath(fileURL);
    return n < 0 ? 0 : n;
}

std::string PRLAliyunService::objectKeyForFile(const std::string& fileURL) {
    auto me = PRLUser::getMe();
    auto ext = std::filesystem::path(PRLFilePathFromURL(fileURL)).extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    return std::to_string(me ? me->ID() : 0) + "/" + PRLNewUUID() + "_" +
           std::to_string(getFileSizeAtPathURL(fileURL)) + "." + ext;
}

std::shared_ptr<platform::ObjectStorageTask> PRLAliyunService::uploadFile(const std::string& fileURL,
                                                                          PRLUploadProgressHandler progress,
                                                                          PRLUploadCompletionHandler completion) {
    const std::string key = objectKeyForFile(fileURL);
    auto lastReported = std::make_shared<float>(0.0f);
    const std::string url = urlForObjectKey(key);
    return client_->putObject(
        platform::PutObjectRequest{bucketName(), key, PRLFilePathFromURL(fileURL)},
        [progress, lastReported](std::int64_t, std::int64_t sent, std::int64_t expected) {
            if (auto p = percentToReport(*lastReported, sent, expected); p && progress) progress(*p);
        },
        [completion, url](const std::optional<platform::Error>& error) {
            if (!completion) return;
            if (error)
                completion(std::nullopt, error);
            else
                completion(url, std::nullopt);
        });
}

// ---- uploader ----

std::shared_ptr<PRLAliyunUploader> PRLAliyunUploader::sharedUploader() {
    static auto u = std::make_shared<PRLAliyunUploader>();
    return u;
}

namespace {
// The object-storage uploader serves the upload service from the start.
const bool kRegistered = [] {
    PRLUploadService::instance().registerUploader(PRLAliyunUploader::sharedUploader());
    return true;
}();
}  // namespace

std::shared_ptr<PRLAliyunService> PRLAliyunUploader::service() {
    std::lock_guard<std::mutex> g(mu_);
    if (!service_) service_ = std::make_shared<PRLAliyunService>();
    return service_;
}

void PRLAliyunUploader::resetServiceForTesting() {
    std::lock_guard<std::mutex> g(mu_);
    service_.reset();
}

void PRLAliyunUploader::uploadFile(const std::string& fileURL, PRLUploadProgressHandler progress,
                                   PRLUploadCompletionHandler completion) {
    auto svc = service();
    std::lock_guard<std::mutex> g(mu_);
    if (filePathToCancellable_.count(fileURL)) {
        if (completion)
            completion(std::nullopt, prl_errorWithCode(PRLInvalidParameterErrorCode,
                                                       PRLFormat("It has the upload task for the url: {}", fileURL)));
        return;
    }
    auto self = sharedUploader();
    // The lock is held until the entry is in: the put completes on its own
    // thread, and its removal waits for it.
    auto task = svc->uploadFile(fileURL, std::move(progress),
                                [self, fileURL, completion](const std::optional<std::string>& url, const PRLError& e) {
                                    {
                                        std::lock_guard<std::mutex> l(self->mu_);
                                        self->filePathToCancellable_.erase(fileURL);
                                    }
                                    if (completion) completion(url, e);
                                });
    if (!fileURL.empty() && task) filePathToCancellable_[fileURL] = task;
}

void PRLAliyunUploader::cancelUploadFile(const std::string& fileURL) {
    std::lock_guard<std::mutex> g(mu_);
    auto it = filePathToCancellable_.find(fileURL);
    if (it == filePathToCancellable_.end()) return;
    it->second->cancel();
    filePathToCancellable_.erase(it);
}

std::string PRLAliyunUploader::thumbnailUrl(const std::string& url, std::uint32_t longestWidth,
                                            std::uint32_t longestHeight) {
    return url + "?x-oss-process=image/resize,m_lfit,h_" + std::to_string(longestHeight) + ",w_" +
           std::to_string(longestWidth);
}
