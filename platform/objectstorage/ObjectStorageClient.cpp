#include "platform/objectstorage/ObjectStorageClient.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>

#include "platform/foundation/Clock.h"

namespace platform {

namespace {

std::string base64(const unsigned char* data, std::size_t n) {
    std::string out(4 * ((n + 2) / 3) + 1, '\0');
    const int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(n));
    out.resize(static_cast<std::size_t>(len));
    return out;
}

// Encodes each path segment; "/" separators stay.
std::string escapePath(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/')
            out += static_cast<char>(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

struct Transfer {
    std::FILE* file = nullptr;
    std::shared_ptr<ObjectStorageTask> task;
    ObjectStorageClient::Progress progress;
    std::int64_t lastSent = 0;
};

std::size_t readBody(char* buffer, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    return std::fread(buffer, size, n, t->file);
}

std::size_t discard(char*, std::size_t size, std::size_t n, void*) { return size * n; }

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow) {
    auto* t = static_cast<Transfer*>(user);
    if (t->task->isCancelled()) return 1;
    if (ulnow > t->lastSent && t->progress) {
        const std::int64_t delta = ulnow - t->lastSent;
        t->lastSent = ulnow;
        t->progress(delta, ulnow, ultotal);
    }
    return 0;
}

}  // namespace

ObjectStorageClient::ObjectStorageClient(std::string endpoint, ObjectStorageCredentialProvider provider,
                                         ObjectStorageOptions options)
    : endpoint_(std::move(endpoint)), provider_(std::move(provider)), options_(std::move(options)) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

ObjectStorageClient::~ObjectStorageClient() {
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> l(mu_);
        for (auto& t : tasks_) t->cancel();
        stopping_ = true;
        workers.swap(workers_);
    }
    wake_.notify_all();
    for (auto& t : workers)
        if (t.joinable()) t.join();
}

// A worker takes puts until the client goes and nothing is left to end.
void ObjectStorageClient::work() {
    std::unique_lock<std::mutex> l(mu_);
    for (;;) {
        ++idle_;
        wake_.wait(l, [&] { return stopping_ || !pending_.empty(); });
        --idle_;
        if (pending_.empty()) return;
        auto job = std::move(pending_.front());
        pending_.pop_front();
        l.unlock();
        job();
        l.lock();
    }
}

std::string ObjectStorageClient::stringToSign(const std::string& bucket, const std::string& key,
                                              const std::string& date, const std::string& securityToken,
                                              const std::string& contentSha256) {
    return "PUT\n/" + bucket + "/" + key + "\n" + date + "\n" + securityToken + "\n" + contentSha256;
}

std::string ObjectStorageClient::sign(const std::string& secret, const std::string& text) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac, &len);
    return base64(mac, len);
}

std::optional<std::string> ObjectStorageClient::sha256HexOfFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    char buf[65536];
    while (in) {
        in.read(buf, sizeof buf);
        if (in.gcount() > 0) EVP_DigestUpdate(ctx, buf, static_cast<std::size_t>(in.gcount()));
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx, md, &len);
    EVP_MD_CTX_free(ctx);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

std::optional<ObjectStorageCredentials> ObjectStorageClient::credentials() {
    {
        std::lock_guard<std::mutex> l(mu_);
        const std::int64_t now = Clock::current()->nowWallMs();
        if (held_ && (held_->expirationMs == 0 || held_->expirationMs > now)) return held_;
    }
    auto fresh = provider_ ? provider_() : std::nullopt;
    std::lock_guard<std::mutex> l(mu_);
    if (fresh) held_ = fresh;
    return fresh;
}

std::shared_ptr<ObjectStorageTask> ObjectStorageClient::putObject(const PutObjectRequest& request, Progress progress,
                                                                  Completion completion) {
    auto task = std::make_shared<ObjectStorageTask>();
    {
        std::lock_guard<std::mutex> l(mu_);
        tasks_.push_back(task);
        pending_.emplace_back(
            [this, request, task, progress = std::move(progress), completion = std::move(completion)]() mutable {
                run(std::move(request), task, std::move(progress), std::move(completion));
            });
        if (idle_ < pending_.size() && workers_.size() < kMaxConcurrentPuts) workers_.emplace_back([this] { work(); });
    }
    wake_.notify_one();
    return task;
}

void ObjectStorageClient::run(PutObjectRequest request, std::shared_ptr<ObjectStorageTask> task, Progress progress,
                              Completion completion) {
    auto finish = [&](std::optional<Error> e) {
        {
            std::lock_guard<std::mutex> l(mu_);
            std::erase(tasks_, task);
        }
        if (completion) completion(e);
    };
    if (request.bucketName.empty() || request.objectKey.empty()) {
        finish(Error(kObjectStorageErrorDomain, kBadRequest, "bucket and object key are required"));
        return;
    }
    if (task->isCancelled()) {  // cancelled while waiting for a thread
        finish(Error(kObjectStorageErrorDomain, kCancelled, "cancelled"));
        return;
    }
    auto creds = credentials();
    if (task->isCancelled()) {
        finish(Error(kObjectStorageErrorDomain, kCancelled, "cancelled"));
        return;
    }
    if (!creds) {
        finish(Error(kObjectStorageErrorDomain, kNoCredentials, "no credentials"));
        return;
    }
    auto digest = sha256HexOfFile(request.filePath);
    std::FILE* file = digest ? std::fopen(request.filePath.c_str(), "rb") : nullptr;
    if (!file) {
        finish(Error(kObjectStorageErrorDomain, kFileUnreadable, "cannot read " + request.filePath));
        return;
    }
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);

    const std::string date = std::to_string(Clock::current()->nowWallMs());
    const std::string signature = sign(creds->accessKeySecret, stringToSign(request.bucketName, request.objectKey, date,
                                                                            creds->securityToken, *digest));
    const std::string url = endpoint_ + "/" + escapePath(request.bucketName) + "/" + escapePath(request.objectKey);

    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    for (const std::string& h : {std::string("Content-Type: application/octet-stream"), "x-ovs-date: " + date,
                                 "x-ovs-security-token: " + creds->securityToken, "x-ovs-content-sha256: " + *digest,
                                 "Authorization: OVS " + creds->accessKeyId + ":" + signature, std::string("Expect:")})
        headers = curl_slist_append(headers, h.c_str());
    Transfer t{file, task, progress, 0};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readBody);
    curl_easy_setopt(curl, CURLOPT_READDATA, &t);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connectTimeout.count()));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(std::max<std::int64_t>(1, options_.stallTimeout.count() / 1000)));
    if (!options_.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options_.caFile.c_str());
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    std::fclose(file);

    if (rc == CURLE_ABORTED_BY_CALLBACK || task->isCancelled()) {
        finish(Error(kObjectStorageErrorDomain, kCancelled, "cancelled"));
    } else if (rc != CURLE_OK) {
        finish(Error(kObjectStorageErrorDomain, kTransport, curl_easy_strerror(rc)));
    } else if (status < 200 || status >= 300) {
        if (status == 403) {  // the credentials were refused: ask for new ones next time
            std::lock_guard<std::mutex> l(mu_);
            held_.reset();
        }
        finish(Error(kObjectStorageErrorDomain, status, "HTTP status " + std::to_string(status)));
    } else {
        finish(std::nullopt);
    }
}

}  // namespace platform
