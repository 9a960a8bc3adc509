#include "platform/net/HttpClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::HttpClient;
using platform::HttpErrorKind;
using platform::HttpRequest;
using platform::HttpResponse;

// A small HTTP/1.1 server on 127.0.0.1 for these tests: one thread per
// connection, one request per connection, answers from a handler.
class TinyHttpServer {
public:
    struct Request {
        std::string method, target;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        std::string header(const std::string& name) const {
            for (const auto& [n, v] : headers)
                if (strcasecmp(n.c_str(), name.c_str()) == 0) return v;
            return {};
        }
    };
    struct Reply {
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers = {};
        std::string body = {};
        bool neverAnswer = false;
    };
    using Handler = std::function<Reply(const Request&)>;

    explicit TinyHttpServer(Handler handler) : handler_(std::move(handler)) {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int one = 1;
        ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 64) != 0)
            throw std::runtime_error("test server cannot listen");
        socklen_t len = sizeof addr;
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        if (::pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        acceptThread_ = std::thread([this] { acceptLoop(); });
    }
    ~TinyHttpServer() {
        (void)::write(stopPipe_[1], "x", 1);
        acceptThread_.join();
        for (auto& t : connections_) t.join();
        ::close(listenFd_);
        ::close(stopPipe_[0]);
        ::close(stopPipe_[1]);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    std::vector<Request> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Waits (bounded) until `count` requests have arrived.
    bool waitForRequests(std::size_t count) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, 10s, [&] { return requests_.size() >= count; });
    }

private:
    void acceptLoop() {
        while (true) {
            pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents) return;
            int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) connections_.emplace_back([this, fd] { serve(fd); });
        }
    }
    // Reads until the stop pipe fires or `want` holds; false on stop/EOF.
    bool readMore(int fd, std::string& buf) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) <= 0 || fds[1].revents) return false;
        char tmp[4096];
        ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
        if (n <= 0) return false;
        buf.append(tmp, static_cast<std::size_t>(n));
        return true;
    }
    void serve(int fd) {
        std::string buf;
        std::size_t headEnd;
        while ((headEnd = buf.find("\r\n\r\n")) == std::string::npos)
            if (!readMore(fd, buf)) return (void)::close(fd);
        Request req;
        std::string head = buf.substr(0, headEnd);
        std::size_t lineEnd = head.find("\r\n");
        std::string requestLine = head.substr(0, lineEnd);
        req.method = requestLine.substr(0, requestLine.find(' '));
        req.target = requestLine.substr(req.method.size() + 1, requestLine.rfind(' ') - req.method.size() - 1);
        for (std::size_t pos = lineEnd; pos != std::string::npos && pos < head.size();) {
            std::size_t next = head.find("\r\n", pos + 2);
            std::string line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
            if (auto c = line.find(':'); c != std::string::npos) {
                std::size_t v = line.find_first_not_of(' ', c + 1);
                req.headers.emplace_back(line.substr(0, c), v == std::string::npos ? "" : line.substr(v));
            }
            pos = next;
        }
        std::size_t length = req.header("Content-Length").empty() ? 0 : std::stoul(req.header("Content-Length"));
        req.body = buf.substr(headEnd + 4);
        while (req.body.size() < length) {
            if (!readMore(fd, req.body)) return (void)::close(fd);
        }
        Reply reply = handler_(req);
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(req);
            cv_.notify_all();
        }
        if (reply.neverAnswer) {
            std::string ignored;
            while (readMore(fd, ignored)) {}
            ::close(fd);
            return;
        }
        std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\n";
        for (const auto& [n, v] : reply.headers) out += n + ": " + v + "\r\n";
        out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body;
        (void)::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        ::close(fd);
    }

    Handler handler_;
    int listenFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::thread acceptThread_;
    std::vector<std::thread> connections_;  // accept thread only, joined after it
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Request> requests_;
};

TinyHttpServer::Reply echoHandler(const TinyHttpServer::Request& r) {
    TinyHttpServer::Reply reply;
    if (r.target.rfind("/status/", 0) == 0) reply.status = std::stoi(r.target.substr(8));
    if (r.target == "/redirect") {
        reply.status = 302;
        reply.headers.emplace_back("Location", "/final?from=redirect");
        return reply;
    }
    if (r.target == "/loop") {
        reply.status = 302;
        reply.headers.emplace_back("Location", "/loop");
        return reply;
    }
    if (r.target == "/silent") {
        reply.neverAnswer = true;
        return reply;
    }
    reply.headers.emplace_back("X-Echo-Method", r.method);
    reply.headers.emplace_back("Set-Cookie", "a=1");
    reply.headers.emplace_back("Set-Cookie", "b=2");
    if (reply.status != 204) reply.body = r.method + " " + r.target + " " + r.body;
    return reply;
}

// Waits, bounded, for one asynchronous completion.
struct CompletionBox {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<HttpResponse> response;
    std::thread::id thread;
    int calls = 0;
    HttpClient::Completion completion() {
        return [this](HttpResponse r) {
            std::lock_guard lock(mutex);
            response = std::move(r);
            thread = std::this_thread::get_id();
            ++calls;
            cv.notify_all();
        };
    }
    bool wait(std::chrono::seconds bound = 20s) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, bound, [this] { return response.has_value(); });
    }
};

// A closed port: bound once, then released.
std::uint16_t unusedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

TEST(HttpClient, MethodsCarryPathHeadersAndBodyBothWays) {
    TinyHttpServer server(echoHandler);
    struct Case {
        const char* method;
        const char* body;
    } cases[] = {{"GET", ""}, {"POST", "{\"a\":1}"}, {"PUT", "put-bytes"}, {"DELETE", ""}, {"POST", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + std::string(" ") + c.body);
        HttpRequest req;
        req.method = c.method;
        req.url = server.url("/configs/httpQuery?scope=all&x=%20y");
        req.headers = {{"NimboLogID", "trace-7"}, {"Content-Type", "application/json"}};
        req.setBody(c.body);
        HttpResponse resp = HttpClient::perform(req);
        ASSERT_TRUE(resp.ok()) << resp.errorMessage;
        EXPECT_EQ(resp.status, 200);
        EXPECT_EQ(resp.bodyText(), std::string(c.method) + " /configs/httpQuery?scope=all&x=%20y " + c.body);
        EXPECT_EQ(resp.header("x-echo-method"), c.method);
        EXPECT_EQ(resp.header("Set-Cookie"), "a=1");
        EXPECT_FALSE(resp.header("X-Missing").has_value());

        const auto seen = server.requests().back();
        EXPECT_EQ(seen.method, c.method);
        EXPECT_EQ(seen.header("NimboLogID"), "trace-7");
        EXPECT_EQ(seen.body, c.body);
        EXPECT_TRUE(seen.header("Expect").empty());
    }
}

// The upload hook follows the body as it goes: counts that grow, some short
// of the whole, the last one the whole length, for a plain body and a form.
TEST(HttpClient, UploadProgressFollowsTheBodyOut) {
    TinyHttpServer server([](const TinyHttpServer::Request&) { return TinyHttpServer::Reply{}; });
    const std::vector<std::uint8_t> bytes(16u << 20, 0x5a);  // more than the sockets hold at once
    for (const bool form : {false, true}) {
        SCOPED_TRACE(form ? "form" : "body");
        HttpRequest req;
        req.method = "PUT";
        req.url = server.url("/upload");
        if (form)
            req.formParts = {{"file", bytes, "a.bin", "application/octet-stream"}};
        else
            req.body = bytes;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
        req.onUploadProgress = [&](std::uint64_t sent, std::uint64_t total) { calls.emplace_back(sent, total); };
        const HttpResponse resp = HttpClient::perform(req);
        ASSERT_TRUE(resp.ok()) << resp.errorMessage;
        ASSERT_FALSE(calls.empty());
        const std::uint64_t total = calls.back().second;
        EXPECT_GE(total, bytes.size());
        EXPECT_EQ(calls.back().first, total);
        EXPECT_LT(calls.front().first, total);
        for (std::size_t i = 1; i < calls.size(); ++i) {
            EXPECT_GT(calls[i].first, calls[i - 1].first);
            EXPECT_EQ(calls[i].second, total);
        }
    }
}

TEST(HttpClient, ErrorStatusesAreResponsesNotTransportFailures) {
    TinyHttpServer server(echoHandler);
    for (int status : {200, 204, 206, 404, 500, 503}) {
        HttpRequest req;
        req.url = server.url("/status/" + std::to_string(status));
        HttpResponse resp = HttpClient::perform(req);
        EXPECT_TRUE(resp.ok()) << status << " " << resp.errorMessage;
        EXPECT_EQ(resp.status, status);
        EXPECT_EQ(resp.body.empty(), status == 204);
    }
}

TEST(HttpClient, BodyChunksGoToTheDataHandlerWithTheStatus) {
    TinyHttpServer server(echoHandler);
    for (int status : {200, 404}) {
        HttpRequest req;
        req.url = server.url("/status/" + std::to_string(status));
        std::string seen;
        std::vector<long> statuses;
        req.onData = [&](long s, const std::uint8_t* data, std::size_t size) {
            statuses.push_back(s);
            seen.append(reinterpret_cast<const char*>(data), size);
        };
        HttpResponse resp = HttpClient::perform(req);
        ASSERT_TRUE(resp.ok()) << resp.errorMessage;
        EXPECT_EQ(resp.status, status);
        EXPECT_TRUE(resp.body.empty());
        EXPECT_FALSE(seen.empty());
        for (long s : statuses) EXPECT_EQ(s, status);
    }
}

TEST(HttpClient, RedirectsAreFollowedOrHandedBack) {
    TinyHttpServer server(echoHandler);
    HttpRequest req;
    req.url = server.url("/redirect");
    HttpResponse followed = HttpClient::perform(req);
    ASSERT_TRUE(followed.ok());
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(followed.bodyText(), "GET /final?from=redirect ");
    EXPECT_EQ(followed.effectiveUrl, server.url("/final?from=redirect"));
    EXPECT_FALSE(followed.header("Location").has_value()) << "headers are the final response's";

    req.followRedirects = false;
    HttpResponse kept = HttpClient::perform(req);
    EXPECT_EQ(kept.status, 302);
    EXPECT_EQ(kept.header("location"), "/final?from=redirect");

    req.url = server.url("/loop");
    req.followRedirects = true;
    req.maxRedirects = 3;
    EXPECT_EQ(HttpClient::perform(req).error, HttpErrorKind::TooManyRedirects);
}

TEST(HttpClient, MultipartFormCarriesFieldAndFileParts) {
    TinyHttpServer server(echoHandler);
    HttpRequest req;
    req.method = "POST";
    req.url = server.url("/userFeedback");
    req.formParts.push_back({"nzq", {'{', '}'}, "", ""});
    req.formParts.push_back({"file", {'P', 'K', 0, 3}, "feedback.zip", "multipart/form-data"});
    HttpResponse resp = HttpClient::perform(req);
    ASSERT_TRUE(resp.ok()) << resp.errorMessage;

    const auto seen = server.requests().back();
    EXPECT_EQ(seen.method, "POST");
    const std::string type = seen.header("Content-Type");
    ASSERT_EQ(type.rfind("multipart/form-data; boundary=", 0), 0u) << type;
    const std::string boundary = "--" + type.substr(type.find('=') + 1);
    const std::string& b = seen.body;
    const auto first = b.find("Content-Disposition: form-data; name=\"nzq\"\r\n\r\n{}\r\n" + boundary);
    const auto second = b.find(
        "Content-Disposition: form-data; name=\"file\"; filename=\"feedback.zip\"\r\n"
        "Content-Type: multipart/form-data\r\n\r\n" +
        std::string("PK\0\3", 4) + "\r\n" + boundary + "--");
    EXPECT_NE(first, std::string::npos) << b;
    EXPECT_NE(second, std::string::npos) << b;
    EXPECT_LT(first, second);
}

TEST(HttpClient, TransportFailuresAreClassified) {
    TinyHttpServer server(echoHandler);
    struct Case {
        const char* name;
        HttpRequest req;
        HttpErrorKind expected;
    } cases[] = {
        {"silent server", {.url = server.url("/silent"), .timeout = 300ms}, HttpErrorKind::Timeout},
        {"refused", {.url = "http://127.0.0.1:" + std::to_string(unusedPort()) + "/"}, HttpErrorKind::ConnectFailed},
        {"file scheme", {.url = "file:///etc/passwd"}, HttpErrorKind::InvalidRequest},
        {"malformed", {.url = "http://[::1"}, HttpErrorKind::InvalidRequest},
        {"header injection",
         {.url = server.url("/"), .headers = {{"X-A", "v\r\nX-Evil: 1"}}},
         HttpErrorKind::InvalidRequest},
    };
    for (const auto& c : cases) {
        HttpResponse resp = HttpClient::perform(c.req);
        EXPECT_EQ(resp.error, c.expected)
            << c.name << ": " << platform::httpErrorKindName(resp.error) << " " << resp.errorMessage;
        EXPECT_FALSE(resp.ok());
        EXPECT_EQ(resp.status, 0) << c.name;
        EXPECT_FALSE(resp.errorMessage.empty()) << c.name;
    }
    for (const auto& r : server.requests()) EXPECT_EQ(r.header("X-Evil"), "");
}

// A serial queue of our own, standing in for a dispatch queue.
class TestQueue {
public:
    TestQueue() : thread_([this] { run(); }) {}
    ~TestQueue() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    void post(std::function<void()> f) {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(f));
        cv_.notify_all();
    }
    std::thread::id id() const { return thread_.get_id(); }

private:
    void run() {
        std::unique_lock lock(mutex_);
        while (true) {
            cv_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
            if (tasks_.empty()) return;
            auto f = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            f();
            lock.lock();
        }
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    bool stop_ = false;
    std::thread thread_;
};

TEST(HttpClientAsync, CompletionRunsOnTheGivenQueueOrTheClientsThread) {
    TinyHttpServer server(echoHandler);
    HttpClient client;
    TestQueue queue;

    CompletionBox onQueue, onClient;
    client.send({.url = server.url("/q")}, onQueue.completion(), [&](std::function<void()> f) { queue.post(f); });
    client.send({.method = "POST", .url = server.url("/c"), .body = {'h', 'i'}}, onClient.completion());
    ASSERT_TRUE(onQueue.wait());
    ASSERT_TRUE(onClient.wait());
    EXPECT_EQ(onQueue.thread, queue.id());
    EXPECT_EQ(onQueue.response->bodyText(), "GET /q ");
    EXPECT_NE(onClient.thread, std::this_thread::get_id());
    EXPECT_EQ(onClient.response->bodyText(), "POST /c hi");
}

// With no transfer the client's thread sleeps; a request wakes it at once.
TEST(HttpClientAsync, AnIdleClientMakesNoPassUntilARequestComes) {
    TinyHttpServer server(echoHandler);
    HttpClient client;
    for (auto end = std::chrono::steady_clock::now() + 10s;
         client.transferTurns() == 0 && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(1ms);
    // Longer than the one-second wait a timed loop would go round on.
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(client.transferTurns(), 1u);
    CompletionBox box;
    client.send({.url = server.url("/w")}, box.completion());
    ASSERT_TRUE(box.wait());
    EXPECT_EQ(box.response->bodyText(), "GET /w ");
    EXPECT_GE(client.transferTurns(), 2u);
}

TEST(HttpClientAsync, ManyTransfersRunTogether) {
    // Every request is held by the server until all have arrived: they can
    // only finish if the client runs them at the same time.
    constexpr int kCount = 12;
    std::mutex m;
    std::condition_variable cv;
    int arrived = 0;
    TinyHttpServer server([&](const TinyHttpServer::Request& r) {
        std::unique_lock lock(m);
        ++arrived;
        cv.notify_all();
        cv.wait_for(lock, 10s, [&] { return arrived == kCount; });
        return TinyHttpServer::Reply{.status = 200, .body = r.target};
    });
    HttpClient client;
    std::vector<std::unique_ptr<CompletionBox>> boxes;
    for (int i = 0; i < kCount; ++i) {
        boxes.push_back(std::make_unique<CompletionBox>());
        client.send({.url = server.url("/n" + std::to_string(i))}, boxes.back()->completion());
    }
    for (int i = 0; i < kCount; ++i) {
        ASSERT_TRUE(boxes[i]->wait());
        EXPECT_EQ(boxes[i]->response->bodyText(), "/n" + std::to_string(i));
    }
    EXPECT_EQ(arrived, kCount);
}

TEST(HttpClientAsync, CancelEndsAWaitingTransferOnce) {
    TinyHttpServer server(echoHandler);
    HttpClient client;
    CompletionBox box;
    auto task = client.send({.url = server.url("/silent"), .timeout = 0ms}, box.completion());
    ASSERT_TRUE(server.waitForRequests(1));  // it is on the wire, waiting for an answer
    task->cancel();
    task->cancel();
    ASSERT_TRUE(box.wait());
    EXPECT_EQ(box.response->error, HttpErrorKind::Cancelled);
    EXPECT_TRUE(task->isCancelled());
    EXPECT_EQ(box.calls, 1);
}

TEST(HttpClientAsync, DestroyingTheClientCancelsAndStillCompletes) {
    TinyHttpServer server(echoHandler);
    CompletionBox box;
    std::shared_ptr<platform::HttpTask> task;
    {
        HttpClient client;
        task = client.send({.url = server.url("/silent"), .timeout = 0ms}, box.completion());
        ASSERT_TRUE(server.waitForRequests(1));
    }
    ASSERT_TRUE(box.response.has_value()) << "the completion ran before the client was gone";
    EXPECT_EQ(box.response->error, HttpErrorKind::Cancelled);
    task->cancel();  // harmless after the client is gone
}

TEST(HttpClientAsync, ACompletionMayDestroyItsClient) {
    TinyHttpServer server(echoHandler);
    auto client = std::make_unique<HttpClient>();
    CompletionBox second;
    std::mutex m;
    std::promise<void> bothSent;
    std::shared_future<void> sent = bothSent.get_future().share();
    client->send({.url = server.url("/first")}, [&, sent](HttpResponse) {
        sent.wait_for(10s);
        std::lock_guard lock(m);
        client.reset();  // from the client's own delivery thread
    });
    // Its completion can only come after the reset, on the same delivery thread.
    client->send({.url = server.url("/silent"), .timeout = 0ms}, second.completion());
    bothSent.set_value();
    ASSERT_TRUE(second.wait());
    EXPECT_EQ(second.response->error, HttpErrorKind::Cancelled);
    std::lock_guard lock(m);
    EXPECT_EQ(client, nullptr);
}

}  // namespace
