#include "platform/net/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

namespace platform {
namespace {

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

HttpErrorKind errorKindOf(CURLcode code) {
    switch (code) {
        case CURLE_OK:
            return HttpErrorKind::None;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_BAD_FUNCTION_ARGUMENT:
            return HttpErrorKind::InvalidRequest;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return HttpErrorKind::ResolveFailed;
        case CURLE_COULDNT_CONNECT:
            return HttpErrorKind::ConnectFailed;
        case CURLE_OPERATION_TIMEDOUT:
            return HttpErrorKind::Timeout;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return HttpErrorKind::TlsFailed;
        case CURLE_TOO_MANY_REDIRECTS:
            return HttpErrorKind::TooManyRedirects;
        case CURLE_ABORTED_BY_CALLBACK:
            return HttpErrorKind::Cancelled;
        case CURLE_FILESIZE_EXCEEDED:
            return HttpErrorKind::TooLarge;
        default:
            return HttpErrorKind::Transport;
    }
}

// One request with everything libcurl points into while it runs.
struct Transfer {
    std::shared_ptr<HttpTask> task;
    HttpRequest request;
    HttpClient::Completion completion;
    HttpClient::Executor executor;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    curl_mime* mime = nullptr;
    HttpResponse response;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::size_t received = 0;  // body bytes, also those handed to onData
    curl_off_t uploadedReported = 0;
    bool tooLarge = false;
    std::optional<std::chrono::steady_clock::time_point> answerFrom;
    bool answerTimedOut = false;

    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        if (headerList) curl_slist_free_all(headerList);
        if (mime) curl_mime_free(mime);
    }
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    if (size * count > t->request.maxBodyBytes - t->received) {
        // Ends the transfer now: nothing past the bound is kept or handed on.
        t->tooLarge = true;
        return 0;
    }
    t->received += size * count;
    if (t->request.onData) {
        long status = 0;
        curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
        t->request.onData(status, reinterpret_cast<const std::uint8_t*>(data), size * count);
        return size * count;
    }
    t->response.body.insert(t->response.body.end(), data, data + size * count);
    return size * count;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.rfind("HTTP/", 0) == 0) {
        if (!t->answerFrom) t->answerFrom = std::chrono::steady_clock::now();
        t->response.headers.clear();  // a new response (after a redirect or 100 Continue)
    } else if (auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        t->response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return size * count;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t uploadTotal, curl_off_t uploaded) {
    auto* t = static_cast<Transfer*>(user);
    if (t->task && t->task->isCancelled()) return 1;
    if (t->request.onUploadProgress && uploadTotal > 0 && uploaded > t->uploadedReported) {
        t->uploadedReported = uploaded;
        t->request.onUploadProgress(static_cast<std::uint64_t>(uploaded), static_cast<std::uint64_t>(uploadTotal));
    }
    // The request is out once its whole body has gone; the answer is due.
    if (!t->answerFrom && uploadTotal > 0 && uploaded >= uploadTotal) t->answerFrom = std::chrono::steady_clock::now();
    const auto bound = t->request.answerTimeout;
    if (bound.count() > 0 && t->answerFrom && std::chrono::steady_clock::now() - *t->answerFrom > bound) {
        t->answerTimedOut = true;
        return 1;
    }
    return 0;
}

// Configures the easy handle; false with the response's error set when the
// request cannot be made.
bool prepare(Transfer& t) {
    globalInit();
    t.easy = curl_easy_init();
    if (!t.easy) {
        t.response.error = HttpErrorKind::Transport;
        t.response.errorMessage = "cannot create a transfer";
        return false;
    }
    const HttpRequest& r = t.request;
    CURL* e = t.easy;
    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    // Only web protocols, also after redirects: a URL from outside must not
    // reach files or other schemes.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, r.redirectsHttpsOnly ? "https" : "http,https");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.connectTimeout.count()));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(r.timeout.count()));
    if (r.idleTimeout.count() > 0) {
        // Below one byte a second for the whole span: nothing moved at all.
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME,
                         std::max(1L, static_cast<long>((r.idleTimeout.count() + 999) / 1000)));
    }
    // A head that announces a body over the bound is refused before any of
    // it comes (a HEAD answer only names a length; no body follows it).
    if (!equalsIgnoreCase(r.method, "HEAD"))
        curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(std::min<std::size_t>(
                             r.maxBodyBytes, static_cast<std::size_t>(std::numeric_limits<curl_off_t>::max()))));
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, r.verifyTls ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, r.verifyTls ? 2L : 0L);
    if (!r.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, r.caFile.c_str());
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, r.followRedirects ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, r.maxRedirects);

    for (const auto& [name, value] : r.headers) {
        if (name.empty() || name.find_first_of(":\r\n") != std::string::npos ||
            value.find_first_of("\r\n") != std::string::npos) {
            // A header that would split the request is refused, not sent.
            t.response.error = HttpErrorKind::InvalidRequest;
            t.response.errorMessage = "header \"" + name + "\" holds a line break or colon";
            return false;
        }
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        t.headerList = curl_slist_append(t.headerList, line.c_str());
    }
    // With nothing to send, the answer is due from the start.
    if (r.body.empty() && r.formParts.empty()) t.answerFrom = std::chrono::steady_clock::now();
    // Bodies go at once, without waiting for "100 Continue".
    t.headerList = curl_slist_append(t.headerList, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);

    std::string method = r.method;
    std::transform(method.begin(), method.end(), method.begin(), [](unsigned char c) { return std::toupper(c); });
    if (method.empty() || method.find_first_of(" \r\n") != std::string::npos) {
        t.response.error = HttpErrorKind::InvalidRequest;
        t.response.errorMessage = "invalid method";
        return false;
    }
    if (!r.formParts.empty()) {
        t.mime = curl_mime_init(e);
        for (const auto& p : r.formParts) {
            curl_mimepart* part = curl_mime_addpart(t.mime);
            curl_mime_name(part, p.name.c_str());
            curl_mime_data(part, reinterpret_cast<const char*>(p.data.data()), p.data.size());
            if (!p.fileName.empty()) curl_mime_filename(part, p.fileName.c_str());
            if (!p.contentType.empty()) curl_mime_type(part, p.contentType.c_str());
        }
        curl_easy_setopt(e, CURLOPT_MIMEPOST, t.mime);
        if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "GET" && r.body.empty()) {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
        const bool hasBody = !r.body.empty() || method == "POST" || method == "PUT" || method == "PATCH";
        if (hasBody) {
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.empty() ? "" : reinterpret_cast<const char*>(r.body.data()));
        }
        if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    return true;
}

void finish(Transfer& t, CURLcode code) {
    HttpResponse& resp = t.response;
    resp.transportCode = code;
    resp.error = errorKindOf(code);
    if (code == CURLE_ABORTED_BY_CALLBACK || (t.task && t.task->isCancelled())) resp.error = HttpErrorKind::Cancelled;
    if (resp.error != HttpErrorKind::None)
        resp.errorMessage = t.errorBuffer[0] ? t.errorBuffer : curl_easy_strerror(code);
    if (t.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        resp.error = HttpErrorKind::TooLarge;
        resp.errorMessage = "the answer's body is over " + std::to_string(t.request.maxBodyBytes) + " bytes";
        resp.body.clear();
        resp.body.shrink_to_fit();
    } else if (t.answerTimedOut && !(t.task && t.task->isCancelled())) {
        resp.error = HttpErrorKind::Timeout;
        resp.errorMessage =
            "the answer was not whole within " + std::to_string(t.request.answerTimeout.count()) + " ms";
    }
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    resp.status = status;
    char* url = nullptr;
    if (curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) resp.effectiveUrl = url;
}

HttpResponse cancelledResponse() {
    HttpResponse r;
    r.error = HttpErrorKind::Cancelled;
    r.errorMessage = "cancelled";
    r.transportCode = CURLE_ABORTED_BY_CALLBACK;
    return r;
}

// Lets a task wake the transfer loop, also after the client is gone.
struct Waker {
    std::mutex mutex;
    CURLM* multi = nullptr;
    void wake() {
        std::lock_guard lock(mutex);
        if (multi) curl_multi_wakeup(multi);
    }
};

}  // namespace

const char* httpErrorKindName(HttpErrorKind kind) {
    switch (kind) {
        case HttpErrorKind::None:
            return "none";
        case HttpErrorKind::InvalidRequest:
            return "invalid request";
        case HttpErrorKind::ResolveFailed:
            return "resolve failed";
        case HttpErrorKind::ConnectFailed:
            return "connect failed";
        case HttpErrorKind::Timeout:
            return "timed out";
        case HttpErrorKind::TlsFailed:
            return "TLS failed";
        case HttpErrorKind::TooManyRedirects:
            return "too many redirects";
        case HttpErrorKind::Cancelled:
            return "cancelled";
        case HttpErrorKind::Transport:
            return "transport error";
        case HttpErrorKind::TooLarge:
            return "answer too large";
    }
    return "unknown";
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (equalsIgnoreCase(n, name)) return v;
    return std::nullopt;
}

void HttpTask::cancel() {
    if (cancelled_.exchange(true)) return;
    if (wake_) wake_();
}

struct HttpClient::Impl {
    std::shared_ptr<Waker> waker = std::make_shared<Waker>();
    CURLM* multi = nullptr;
    std::mutex mutex;
    std::deque<std::unique_ptr<Transfer>> pending;      // guarded by mutex
    bool stopping = false;                              // guarded by mutex
    std::map<CURL*, std::unique_ptr<Transfer>> active;  // transfer thread only
    std::thread transferThread;
    std::atomic<std::uint64_t> transferTurns{0};

    std::mutex deliveryMutex;
    std::condition_variable deliveryCv;
    std::deque<std::function<void()>> deliveries;
    bool deliveryStopping = false;
    std::thread deliveryThread;

    void deliver(std::unique_ptr<Transfer> t, HttpResponse response) {
        auto completion = std::move(t->completion);
        auto executor = std::move(t->executor);
        t.reset();  // free libcurl's handle before the callback runs
        if (!completion) return;
        auto call = [completion = std::move(completion), response = std::move(response)]() mutable {
            completion(std::move(response));
        };
        if (executor) {
            executor(std::move(call));
            return;
        }
        std::lock_guard lock(deliveryMutex);
        deliveries.emplace_back(std::move(call));
        deliveryCv.notify_one();
    }

    void runDeliveries() {
        std::unique_lock lock(deliveryMutex);
        while (true) {
            deliveryCv.wait(lock, [this] { return deliveryStopping || !deliveries.empty(); });
            if (deliveries.empty()) return;  // stopping and drained
            auto call = std::move(deliveries.front());
            deliveries.pop_front();
            lock.unlock();
            call();
            lock.lock();
        }
    }

    void runTransfers() {
        while (true) {
            transferTurns.fetch_add(1);
            std::deque<std::unique_ptr<Transfer>> incoming;
            bool stop;
            {
                std::lock_guard lock(mutex);
                incoming.swap(pending);
                stop = stopping;
            }
            for (auto& t : incoming) {
                if (stop || t->task->isCancelled()) {
                    deliver(std::move(t), cancelledResponse());
                    continue;
                }
                if (!prepare(*t)) {
                    HttpResponse r = std::move(t->response);
                    deliver(std::move(t), std::move(r));
                    continue;
                }
                curl_multi_add_handle(multi, t->easy);
                CURL* key = t->easy;
                active.emplace(key, std::move(t));
            }
            for (auto it = active.begin(); it != active.end();) {
                if (stop || it->second->task->isCancelled()) {
                    curl_multi_remove_handle(multi, it->first);
                    auto t = std::move(it->second);
                    it = active.erase(it);
                    deliver(std::move(t), cancelledResponse());
                } else {
                    ++it;
                }
            }
            if (stop) return;

            int running = 0;
            curl_multi_perform(multi, &running);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                auto it = active.find(msg->easy_handle);
                if (it == active.end()) continue;
                const CURLcode code = msg->data.result;
                curl_multi_remove_handle(multi, it->first);
                auto t = std::move(it->second);
                active.erase(it);
                finish(*t, code);
                HttpResponse r = std::move(t->response);
                deliver(std::move(t), std::move(r));
            }
            // Idle, only a new request, a cancellation or the destructor
            // (each wakes the multi handle) gives the loop work; while
            // transfers run, curl shortens the wait to its own timers.
            curl_multi_poll(multi, nullptr, 0, active.empty() ? std::numeric_limits<int>::max() : 1000, nullptr);
        }
    }
};

HttpClient::HttpClient() : impl_(std::make_shared<Impl>()) {
    globalInit();
    impl_->multi = curl_multi_init();
    impl_->waker->multi = impl_->multi;
    // The delivery thread shares the Impl: it may outlive the client when a
    // completion destroys it.
    impl_->deliveryThread = std::thread([impl = impl_] { impl->runDeliveries(); });
    impl_->transferThread = std::thread([impl = impl_.get()] { impl->runTransfers(); });
}

HttpClient::~HttpClient() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->waker->wake();
    impl_->transferThread.join();
    {
        std::lock_guard lock(impl_->waker->mutex);
        impl_->waker->multi = nullptr;
    }
    curl_multi_cleanup(impl_->multi);
    {
        std::lock_guard lock(impl_->deliveryMutex);
        impl_->deliveryStopping = true;
        impl_->deliveryCv.notify_one();
    }
    if (impl_->deliveryThread.get_id() == std::this_thread::get_id())
        impl_->deliveryThread.detach();
    else
        impl_->deliveryThread.join();
}

std::uint64_t HttpClient::transferTurns() const { return impl_->transferTurns.load(); }

std::shared_ptr<HttpTask> HttpClient::send(HttpRequest request, Completion completion, Executor executor) {
    static std::atomic<std::uint64_t> nextId{1};
    auto task = std::make_shared<HttpTask>(nextId++);
    task->wake_ = [waker = impl_->waker] { waker->wake(); };
    auto t = std::make_unique<Transfer>();
    t->task = task;
    t->request = std::move(request);
    t->completion = std::move(completion);
    t->executor = std::move(executor);
    {
        std::lock_guard lock(impl_->mutex);
        impl_->pending.push_back(std::move(t));
    }
    impl_->waker->wake();
    return task;
}

HttpResponse HttpClient::perform(const HttpRequest& request) {
    Transfer t;
    t.request = request;
    if (!prepare(t)) return std::move(t.response);
    CURLcode code = curl_easy_perform(t.easy);
    finish(t, code);
    return std::move(t.response);
}

}  // namespace platform
