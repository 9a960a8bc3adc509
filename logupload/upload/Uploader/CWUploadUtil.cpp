#include "logupload/upload/Uploader/CWUploadUtil.h"

#include <cmath>
#include <condition_variable>
#include <filesystem>

#include "logupload/log/CWLog.h"
#include "logupload/log/CWLogUtil.h"
#include "platform/dispatch/DispatchQueue.h"

namespace {
std::mutex gSettingsMu;
std::string gCaFile;
std::atomic<std::uint64_t> gWaitMarginMs{2000};
}  // namespace

// ---- registry ----

void CWLogUploadTask::handleProgress(float percent) const {
    for (const auto& h : progressHandlers) h(percent);
}

void CWLogUploadTask::handleCompletion(const std::optional<std::string>& url,
                                       const std::optional<platform::Error>& error) const {
    for (const auto& h : completionHandlers) h(url, error);
}

std::shared_ptr<CWUploadUtil> CWUploadUtil::sharedInstance() {
    static const auto u = [] {
        auto util = std::make_shared<CWUploadUtil>();
        util->registerUploader(CWAliyunUploader::sharedUploader());
        return util;
    }();
    return u;
}

void CWUploadUtil::registerUploader(std::shared_ptr<CWUploader> uploader) {
    std::lock_guard<std::mutex> l(mu_);
    uploader_ = std::move(uploader);
}

std::shared_ptr<CWUploader> CWUploadUtil::uploader() const {
    std::lock_guard<std::mutex> l(mu_);
    return uploader_;
}

std::size_t CWUploadUtil::runningCount() const {
    std::lock_guard<std::mutex> l(mu_);
    return fileURLToTask.size();
}

void CWUploadUtil::uploadFile(const std::string& fileURL, CWUploadProgress progress, CWUploadCompletion completion) {
    CWLOG_INFO("%s", fileURL.c_str());
    if (!progress) progress = [](float) {};
    if (!completion) completion = [](const std::optional<std::string>&, const std::optional<platform::Error>&) {};
    auto self = shared_from_this();
    CWLogUtil::workingQueue()->async([self, fileURL, progress, completion] {
        std::shared_ptr<CWLogUploadTask> task;
        std::shared_ptr<CWUploader> uploader;
        {
            std::lock_guard<std::mutex> l(self->mu_);
            auto it = self->fileURLToTask.find(fileURL);
            if (it != self->fileURLToTask.end()) {
                // Handlers are only added here, on the working queue, before the
                // upload's threads read them under the same lock.
                it->second->progressHandlers.push_back(progress);
                it->second->completionHandlers.push_back(completion);
                return;
            }
            task = std::make_shared<CWLogUploadTask>();
            task->progressHandlers.push_back(progress);
            task->completionHandlers.push_back(completion);
            self->fileURLToTask[fileURL] = task;
            uploader = self->uploader_;
        }
        auto copyOf = [self](const std::shared_ptr<CWLogUploadTask>& t) {
            std::lock_guard<std::mutex> l(self->mu_);
            return CWLogUploadTask(*t);
        };
        auto onProgress = [task, copyOf](float p) { copyOf(task).handleProgress(p); };
        auto onDone = [self, fileURL, task, copyOf](const std::optional<std::string>& url,
                                                    const std::optional<platform::Error>& error) {
            // Callers that joined until now are served; the task is forgotten
            // on the working queue, so no caller is left without an answer.
            CWLogUtil::workingQueue()->async([self, fileURL, task, copyOf, url, error] {
                {
                    std::lock_guard<std::mutex> l(self->mu_);
                    auto it = self->fileURLToTask.find(fileURL);
                    if (it != self->fileURLToTask.end() && it->second == task) self->fileURLToTask.erase(it);
                }
                copyOf(task).handleCompletion(url, error);
            });
        };
        if (!uploader) {
            onDone(std::nullopt, CWError::nsErrorWithCode(2014, "Aliyun token info should not be nil"));
            return;
        }
        uploader->uploadFile(fileURL, onProgress, onDone);
    });
}

void CWUploadUtil::cancelUploadFile(const std::string& fileURL) {
    CWLOG_INFO("%s", fileURL.c_str());
    std::shared_ptr<CWUploader> uploader;
    {
        std::lock_guard<std::mutex> l(mu_);
        if (!fileURLToTask.count(fileURL)) return;
        uploader = uploader_;
    }
    if (uploader) uploader->cancelUploadFile(fileURL);
}

// ---- token fetch ----

std::shared_ptr<CWTokenFetcher> CWTokenFetcher::reqWithAppId(std::uint64_t appId, std::uint64_t uid,
                                                             std::shared_ptr<CWLogChannelService> channel,
                                                             Completion completion) {
    auto f = std::make_shared<CWTokenFetcher>();
    f->appId_ = appId;
    f->uid_ = uid;
    f->channel_ = std::move(channel);
    f->completion_ = std::move(completion);
    f->runRequest();
    return f;
}

void CWTokenFetcher::runRequest() {
    auto self = shared_from_this();  // kept by the blocks until the answer
    CWLogChannelRequest request{cwLogChannelServiceName, cwLogChannelFunctionName_GetOssToken,
                                nlohmann::json::object()};
    // The blocks wait in the channel's table of calls: they must not hold the
    // channel in turn.
    auto channel = std::move(channel_);
    channel_.reset();
    if (!channel) {
        completion_(std::nullopt, platform::Error("com.clawden.channel", CWLogChannelService::kNoChannelCode,
                                                  "no log channel service"));
        return;
    }
    channel->runRpcWithRequest(
        request,
        [self](std::uint32_t, const std::optional<CWLogChannelResponse>& rsp) {
            CWLOG_INFO("OssToken result: %s", rsp ? rsp->description().c_str() : "(null)");
            const std::int32_t code = rsp ? rsp->code : 0;
            if (rsp && rsp->code == 200 && rsp->data) {
                auto record = CWLogChannelOssToken::dic2data(*rsp->data);
                if (record.code == 0) {
                    CWAliyunToken t;
                    t.ak = record.accessKeyId.value_or("");
                    t.sk = record.accessKeySecret.value_or("");
                    t.token = record.securityToken.value_or("");
                    t.expiration = static_cast<std::int64_t>(record.expiration);
                    t.bucketName = record.bucketName.value_or("");
                    t.endpoint = record.endpoint.value_or("");
                    t.bucketDns = record.bucketDns.value_or("");
                    self->completion_(t, std::nullopt);
                    return;
                }
            }
            self->completion_(std::nullopt, CWError::nsErrorWithCode(2010, code, "Token fetch failed!"));
        },
        [self](std::uint32_t, const platform::Error& e) {
            CWLOG_INFO("OssToken fail: %s", e.description().c_str());
            self->completion_(std::nullopt, e);
        });
}

// ---- service ----

void CWAliyunService::setTrustedCertificateFile(const std::string& path) {
    std::lock_guard<std::mutex> l(gSettingsMu);
    gCaFile = path;
}

std::string CWAliyunService::trustedCertificateFile() {
    std::lock_guard<std::mutex> l(gSettingsMu);
    return gCaFile;
}

void CWAliyunService::setTokenWaitMarginMs(std::uint64_t ms) { gWaitMarginMs = ms; }

CWAliyunService::CWAliyunService(std::shared_ptr<CWLogChannelService> channel) : channel_(std::move(channel)) {}

std::optional<CWAliyunToken> CWAliyunService::fetchedToken() const {
    std::lock_guard<std::mutex> l(mu_);
    return cwFetchedToken;
}

std::optional<CWAliyunToken> CWAliyunService::syncFetchToken() {
    CWLOG_INFO("syncFetchToken");
    if (platform::DispatchQueue::isMainThread()) {
        CWLOG_ERROR("syncFetchToken on the main queue: the answer could never arrive");
        return std::nullopt;
    }
    // One waiter per fetch: a late answer to an earlier fetch cannot wake a later one.
    struct Wait {
        std::mutex mu;
        std::condition_variable cv;
        bool done = false;
        std::optional<CWAliyunToken> token;
    };
    auto wait = std::make_shared<Wait>();
    CWTokenFetcher::reqWithAppId(
        CWLog::sharedInstance().appId(), CWLog::sharedInstance().uid(), channel_,
        [this, wait](const std::optional<CWAliyunToken>& t, const std::optional<platform::Error>& e) {
            if (e) {
                CWLOG_ERROR("Fetch aliyun token error: %s", e->description().c_str());
            } else if (t) {
                CWLOG_INFO("Fetch aliyun token success");
                std::lock_guard<std::mutex> l(mu_);
                cwFetchedToken = t;
            }
            std::lock_guard<std::mutex> l(wait->mu);
            wait->token = t;
            wait->done = true;
            wait->cv.notify_all();
        });
    // The channel fails a call that gets no answer in time, but with no
    // channel at all neither block ever runs: the wait ends a margin after
    // the channel's own time-out rather than holding this thread for good.
    const auto bound = std::chrono::milliseconds(CWLogChannelService::callTimeoutMs() + gWaitMarginMs.load());
    std::unique_lock<std::mutex> l(wait->mu);
    if (!wait->cv.wait_for(l, bound, [&] { return wait->done; })) {
        CWLOG_ERROR("Fetch aliyun token error: no answer within %lld ms", static_cast<long long>(bound.count()));
        return std::nullopt;
    }
    return wait->token;
}

std::shared_ptr<platform::ObjectStorageClient> CWAliyunService::client() {
    // Made once, on first use, after one fetch: its endpoint is that fetch's,
    // for the life of the process. When that fetch fails there are no
    // credentials and every upload of the process ends with 2014; uploads do
    // not fetch again (the client's own credential requests do, once it holds
    // credentials that expire).
    std::call_once(clientOnce_, [this] {
        syncFetchToken();
        const auto token = fetchedToken();
        platform::ObjectStorageOptions options;
        options.caFile = trustedCertificateFile();
        auto provider = [this]() -> std::optional<platform::ObjectStorageCredentials> {
            auto t = syncFetchToken();
            if (!t) return std::nullopt;
            return platform::ObjectStorageCredentials{t->ak, t->sk, t->token, t->expiration};
        };
        auto made = std::make_shared<platform::ObjectStorageClient>(
            "https://" + (token ? token->endpoint : std::string()), provider, options);
        std::lock_guard<std::mutex> l(mu_);
        client_ = std::move(made);
    });
    std::lock_guard<std::mutex> l(mu_);
    return client_;
}

std::optional<float> CWAliyunService::progressStep(int& lastWhole, std::int64_t sent, std::int64_t total) {
    if (total <= 0) return std::nullopt;
    const float percent = static_cast<float>(static_cast<double>(sent) * 100.0 / static_cast<double>(total));
    const int whole = static_cast<int>(std::floor(percent));
    if (whole <= lastWhole) return std::nullopt;
    lastWhole = whole;
    return percent;
}

std::string CWAliyunService::urlForObjectKey(const std::string& key) const {
    auto t = fetchedToken();
    return "https://" + (t ? t->bucketDns : std::string()) + "/" + key;
}

std::shared_ptr<platform::ObjectStorageTask> CWAliyunService::uploadFile(const std::string& fileURL,
                                                                         CWUploadProgress progress,
                                                                         CWUploadCompletion completion) {
    const std::string key = std::filesystem::path(fileURL).filename().string();
    if (key.empty()) {
        completion(std::nullopt, CWError::nsErrorWithCode(2013, "Aliyun objectKey should not be nil"));
        return nullptr;
    }
    auto c = client();
    auto token = fetchedToken();
    if (!token) {
        // The service is told "no credentials"; why the fetch failed is in
        // the fetch's own log line.
        completion(std::nullopt, CWError::nsErrorWithCode(2014, "Aliyun token info should not be nil"));
        return nullptr;
    }
    // One put's progress arrives on its one thread, in order.
    auto last = std::make_shared<int>(0);
    auto onProgress = [progress, last](std::int64_t, std::int64_t sent, std::int64_t total) {
        if (auto percent = progressStep(*last, sent, total); percent && progress) progress(*percent);
    };
    const std::string url = urlForObjectKey(key);
    return c->putObject({token->bucketName, key, fileURL}, onProgress,
                        [completion, url](const std::optional<platform::Error>& e) {
                            if (e) {
                                completion(std::nullopt, e);
                                return;
                            }
                            CWLOG_INFO("uploadFile succ: [%s]", url.c_str());
                            completion(url, std::nullopt);
                        });
}

// ---- uploader ----

std::shared_ptr<CWAliyunUploader> CWAliyunUploader::sharedUploader() {
    static const auto u = std::make_shared<CWAliyunUploader>(CWLogChannelService::sharedInstance());
    return u;
}

std::shared_ptr<CWAliyunService> CWAliyunUploader::service() {
    std::lock_guard<std::mutex> l(mu_);
    if (!service_) service_ = std::make_shared<CWAliyunService>(channel_);
    return service_;
}

void CWAliyunUploader::uploadFile(const std::string& fileURL, CWUploadProgress progress,
                                  CWUploadCompletion completion) {
    auto entry = std::make_shared<Entry>();
    {
        std::unique_lock<std::mutex> l(mu_);
        if (filePathToCancellable.count(fileURL)) {
            l.unlock();
            completion(std::nullopt, CWError::nsErrorWithCode(2015, "Upload task for the url already exist"));
            return;
        }
        filePathToCancellable[fileURL] = entry;
    }
    auto task = service()->uploadFile(fileURL, progress,
                                      [this, fileURL, entry, completion](const std::optional<std::string>& url,
                                                                         const std::optional<platform::Error>& e) {
                                          {
                                              std::lock_guard<std::mutex> l(mu_);
                                              entry->finished = true;
                                              auto it = filePathToCancellable.find(fileURL);
                                              if (it != filePathToCancellable.end() && it->second == entry)
                                                  filePathToCancellable.erase(it);
                                          }
                                          completion(url, e);
                                      });
    std::lock_guard<std::mutex> l(mu_);
    if (!entry->finished) entry->task = task;
}

void CWAliyunUploader::cancelUploadFile(const std::string& fileURL) {
    std::shared_ptr<platform::ObjectStorageTask> task;
    {
        std::lock_guard<std::mutex> l(mu_);
        auto it = filePathToCancellable.find(fileURL);
        if (it == filePathToCancellable.end()) return;
        task = it->second->task;
        filePathToCancellable.erase(it);
    }
    if (task) task->cancel();
}
