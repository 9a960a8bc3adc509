#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// One part of a multipart/form-data body; the client picks the boundary.
struct HttpFormPart {
    std::string name = {};
    std::vector<std::uint8_t> data = {};
    std::string fileName = {};     // set: a file part
    std::string contentType = {};  // empty: the client's default
};

struct HttpRequest {
    std::string method = "GET";
    std::string url = {};
    std::vector<std::pair<std::string, std::string>> headers = {};
    std::vector<std::uint8_t> body = {};
    std::vector<HttpFormPart> formParts = {};  // not empty: the body is this multipart form
    std::chrono::milliseconds connectTimeout{10000};
    std::chrono::milliseconds timeout{60000};  // whole transfer; 0 for none
    // Nothing sent or received for this long ends the transfer as timed out
    // (counted in whole seconds, at least one); 0 for none. A bound for
    // uploads and downloads whose whole length may take long.
    std::chrono::milliseconds idleTimeout{0};
    // Once the request is out (its body sent whole, or its answer's head
    // come; without a body: from the start), the whole answer must be in
    // within this; 0 for none. The bound that still holds when `timeout` is
    // 0 for a long upload.
    std::chrono::milliseconds answerTimeout{60000};
    // The longest answer body taken, counted while it arrives (also what
    // goes to onData); a longer one, or a head that announces one, ends the
    // transfer with HttpErrorKind::TooLarge and no body. Each caller sets
    // what its answers can be.
    std::size_t maxBodyBytes = kDefaultMaxBodyBytes;
    static constexpr std::size_t kDefaultMaxBodyBytes = 8u << 20;
    bool verifyTls = true;    // peer certificate and host name
    std::string caFile = {};  // extra trust anchors (PEM); empty: the system's
    bool followRedirects = true;
    long maxRedirects = 10;
    // Set: a redirect is followed only to an https address (one to plain
    // http ends the transfer as failed), for requests that must stay on
    // https wherever the server sends them.
    bool redirectsHttpsOnly = false;
    // Set: every chunk of the body is handed here as it arrives, on the
    // transfer thread, with the response's status; the response's body then
    // stays empty. For downloads consumed while they run (audio streams).
    std::function<void(long status, const std::uint8_t* data, std::size_t size)> onData = {};
    // Set: called on the transfer thread while the body goes out, with the
    // bytes sent so far and the body's whole length, each time the count
    // grows (the last call has them equal). For progress shown to a person.
    std::function<void(std::uint64_t sent, std::uint64_t total)> onUploadProgress = {};

    void setBody(std::string_view text) { body.assign(text.begin(), text.end()); }
};

enum class HttpErrorKind {
    None = 0,
    InvalidRequest,
    ResolveFailed,
    ConnectFailed,  // refused or unreachable
    Timeout,
    TlsFailed,  // handshake or certificate verification
    TooManyRedirects,
    Cancelled,
    Transport,  // anything else on the way
    TooLarge,   // the answer's body is longer than the request allows
};

const char* httpErrorKindName(HttpErrorKind kind);

struct HttpResponse {
    long status = 0;  // 0 when no response arrived
    // Headers of the last response (after redirects), in order, names as sent.
    std::vector<std::pair<std::string, std::string>> headers = {};
    std::vector<std::uint8_t> body = {};
    std::string effectiveUrl = {};
    HttpErrorKind error = HttpErrorKind::None;
    std::string errorMessage = {};
    int transportCode = 0;  // libcurl's code, for logs

    // True when a response arrived; the status may still be an error status.
    bool ok() const { return error == HttpErrorKind::None; }
    std::string bodyText() const { return std::string(body.begin(), body.end()); }
    // First header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

class HttpTask {
public:
    // The completion then runs once with HttpErrorKind::Cancelled, unless
    // the transfer had already finished.
    void cancel();
    bool isCancelled() const { return cancelled_; }
    std::uint64_t id() const { return id_; }

    explicit HttpTask(std::uint64_t id) : id_(id) {}

private:
    friend class HttpClient;
    const std::uint64_t id_;
    std::atomic<bool> cancelled_{false};
    std::function<void()> wake_;
};

// HTTP client over libcurl. Asynchronous transfers run together on one
// transfer thread; completions run on the executor given with the request
// (a dispatch queue's async, for example) or, without one, on the client's
// own delivery thread, one at a time, so a slow completion never holds up
// transfers. Destroying the client cancels what is still running and waits
// for the completions (except when it is destroyed by one of them: the
// rest then still run, after the destructor has returned).
class HttpClient {
public:
    using Completion = std::function<void(HttpResponse)>;
    using Executor = std::function<void(std::function<void()>)>;

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    std::shared_ptr<HttpTask> send(HttpRequest request, Completion completion, Executor executor = {});

    // Runs one request on the calling thread.
    static HttpResponse perform(const HttpRequest& request);

    // Passes the transfer thread has made (diagnostics, tests).
    std::uint64_t transferTurns() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace platform
