#include "messaging/upload/PRLUploadService.h"

#include <filesystem>
#include <system_error>

#include "messaging/core/PRLLog.h"
#include "messaging/core/PRLUtil.h"

namespace {
constexpr const char* kTag = "PRLUploadService";
constexpr std::string_view kFileScheme = "file://";
}  // namespace

bool PRLIsFileURL(const std::string& url) { return url.rfind(kFileScheme, 0) == 0; }

std::string PRLFilePathFromURL(const std::string& url) {
    if (!PRLIsFileURL(url)) return {};
    std::string rest = url.substr(kFileScheme.size());
    // "file://localhost/x" and "file:///x" both name /x.
    if (rest.rfind("localhost/", 0) == 0) rest = rest.substr(9);
    return rest;
}

std::string PRLFileURLWithPath(const std::string& path) { return std::string(kFileScheme) + path; }

std::int64_t PRLFileSizeAtPath(const std::string& url) {
    if (!PRLIsFileURL(url)) return -1;
    std::error_code ec;
    auto path = std::filesystem::path(PRLFilePathFromURL(url));
    if (!std::filesystem::is_regular_file(path, ec)) return -1;
    auto n = std::filesystem::file_size(path, ec);
    return ec ? -1 : std::int64_t(n);
}

// ---- task ----

void PRLUploadTask::addHandlers(PRLUploadProgressHandler progress, PRLUploadCompletionHandler completion) {
    std::lock_guard<std::mutex> g(mu_);
    progressHandlers_.push_back(std::move(progress));
    completionHandlers_.push_back(std::move(completion));
}

void PRLUploadTask::handleProgress(float percent) {
    std::vector<PRLUploadProgressHandler> list;
    {
        std::lock_guard<std::mutex> g(mu_);
        list = progressHandlers_;
    }
    for (auto& h : list) h(percent);
}

void PRLUploadTask::handleCompletion(const std::optional<std::string>& url, const PRLError& error) {
    std::vector<PRLUploadCompletionHandler> list;
    {
        std::lock_guard<std::mutex> g(mu_);
        list = completionHandlers_;
    }
    for (auto& h : list) h(url, error);
}

// ---- service ----

PRLUploadService& PRLUploadService::instance() { return *instancePtr(); }
std::shared_ptr<PRLUploadService> PRLUploadService::instancePtr() {
    static auto s = std::make_shared<PRLUploadService>();
    return s;
}

void PRLUploadService::registerUploader(std::shared_ptr<PRLUploader> uploader) {
    std::lock_guard<std::mutex> g(mu_);
    uploader_ = std::move(uploader);
}

std::shared_ptr<PRLUploader> PRLUploadService::uploader() const {
    std::lock_guard<std::mutex> g(mu_);
    return uploader_;
}

std::string PRLUploadService::referenceURL(const std::string& fileURL) {
    if (!PRLIsFileURL(fileURL)) return fileURL;
    std::error_code ec;
    auto canonical = std::filesystem::canonical(PRLFilePathFromURL(fileURL), ec);
    return ec ? fileURL : PRLFileURLWithPath(canonical.string());
}

void PRLUploadService::uploadFile(const std::string& fileURL, PRLUploadProgressHandler progress,
                                  PRLUploadCompletionHandler completion) {
    if (!progress) progress = [](float) {};
    if (!completion) completion = [](const std::optional<std::string>&, const PRLError&) {};
    std::weak_ptr<PRLUploadService> weak = shared_from_this();
    PRLWorkQueue()->async([weak, fileURL, progress, completion] {
        auto self = weak.lock();
        if (!self) return;
        auto it = self->fileURLToTask_.find(fileURL);
        if (it != self->fileURLToTask_.end()) {
            PRLLogi(kTag, "Join the running upload of a file");
            it->second->addHandlers(progress, completion);
            return;
        }
        auto up = self->uploader();
        if (!up) {
            completion(std::nullopt, prl_errorWithCode(PRLUninitializedErrorCode, "No uploader is registered."));
            return;
        }
        auto task = std::make_shared<PRLUploadTask>();
        task->addHandlers(progress, completion);
        self->fileURLToTask_[fileURL] = task;
        const std::string reference = referenceURL(fileURL);
        self->fileURLToReference_[fileURL] = reference;
        up->uploadFile(
            reference, [task](float p) { task->handleProgress(p); },
            [weak, task, fileURL](const std::optional<std::string>& url, const PRLError& error) {
                // The task leaves the map (on the work queue, which owns
                // it) before its waiters hear the end, so a request made
                // from a completion starts a new upload instead of joining
                // the finished one. The waiters hear it on this thread.
                auto leave = [weak, task, fileURL] {
                    auto s = weak.lock();
                    if (!s) return;
                    auto found = s->fileURLToTask_.find(fileURL);
                    if (found != s->fileURLToTask_.end() && found->second == task) {
                        s->fileURLToTask_.erase(found);
                        s->fileURLToReference_.erase(fileURL);
                    }
                };
                auto queue = PRLWorkQueue();
                if (queue->isCurrent())
                    leave();
                else
                    queue->sync(leave);
                task->handleCompletion(url, error);
            });
    });
}

void PRLUploadService::cancelUploadFile(const std::string& fileURL) {
    std::weak_ptr<PRLUploadService> weak = shared_from_this();
    PRLWorkQueue()->async([weak, fileURL] {
        auto self = weak.lock();
        if (!self || !self->fileURLToTask_.count(fileURL)) return;
        if (auto up = self->uploader()) up->cancelUploadFile(self->fileURLToReference_[fileURL]);
    });
}
