#include "testing/audio_file_server/AudioFileServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace orvane::testing {

namespace {

bool sendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

AudioFileServer::AudioFileServer() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listenFd_, 64);
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (::pipe2(wakeFds_, O_CLOEXEC) != 0) wakeFds_[0] = wakeFds_[1] = -1;
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

AudioFileServer::~AudioFileServer() { stop(); }

void AudioFileServer::stop() {
    if (stopping_.exchange(true)) return;
    if (wakeFds_[1] >= 0) {
        const char c = 1;
        (void)!::write(wakeFds_[1], &c, 1);
    }
    if (acceptThread_.joinable()) acceptThread_.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> g(lock_);
        threads.swap(connections_);
    }
    for (auto& t : threads) t.join();
    if (listenFd_ >= 0) ::close(listenFd_);
    for (int fd : wakeFds_)
        if (fd >= 0) ::close(fd);
}

void AudioFileServer::serve(const std::string& path, File file) {
    std::lock_guard<std::mutex> g(lock_);
    files_[path] = std::move(file);
}

std::string AudioFileServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> AudioFileServer::requests() {
    std::lock_guard<std::mutex> g(lock_);
    return requests_;
}

void AudioFileServer::acceptLoop() {
    while (!stopping_.load()) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) <= 0) continue;
        if (fds[1].revents) break;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> g(lock_);
        connections_.emplace_back([this, fd] {
            handle(fd);
            ::close(fd);
        });
    }
}

// One request per connection; the answer closes it.
void AudioFileServer::handle(int fd) {
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0 || stopping_.load()) return;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        request.append(buf, static_cast<size_t>(n));
    }
    const size_t sp1 = request.find(' ');
    const size_t sp2 = request.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) return;
    const std::string method = request.substr(0, sp1);
    std::string path = request.substr(sp1 + 1, sp2 - sp1 - 1);
    if (const size_t q = path.find('?'); q != std::string::npos) path.resize(q);
    File file;
    bool found = false;
    {
        std::lock_guard<std::mutex> g(lock_);
        requests_.push_back(method + " " + path);
        if (auto it = files_.find(path); it != files_.end()) {
            file = it->second;
            found = true;
        }
    }
    if (!found) {
        file = File{};
        file.status = 404;
        const std::string text = "not found";
        file.body.assign(text.begin(), text.end());
        file.contentType = "text/plain";
    }
    const char* reason = file.status == 200 ? "OK" : file.status == 404 ? "Not Found" : "Error";
    std::string head = "HTTP/1.1 " + std::to_string(file.status) + " " + reason +
                       "\r\nContent-Type: " + file.contentType +
                       "\r\nContent-Length: " + std::to_string(file.body.size()) + "\r\nConnection: close\r\n\r\n";
    if (file.firstByteDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(file.firstByteDelayMs));
    if (!sendAll(fd, head.data(), head.size()) || method == "HEAD") return;
    size_t limit = file.body.size();
    if (file.cutAfter >= 0) limit = std::min(limit, static_cast<size_t>(file.cutAfter));
    const size_t chunk = file.bytesPerSecond ? std::max<size_t>(file.bytesPerSecond / 50, 1) : 16384;
    const auto start = std::chrono::steady_clock::now();
    for (size_t pos = 0; pos < limit && !stopping_.load();) {
        const size_t n = std::min(chunk, limit - pos);
        if (!sendAll(fd, reinterpret_cast<const char*>(file.body.data() + pos), n)) return;
        pos += n;
        bytesSent_ += n;
        if (file.bytesPerSecond) {
            // Pace the body: the server's own schedule, nothing a test asserts on.
            const auto due = start + std::chrono::microseconds(pos * 1000000 / file.bytesPerSecond);
            std::this_thread::sleep_until(due);
        }
    }
    if (file.holdAtCut) {
        // A server that stalls mid-body: nothing more until the client gives up or the server stops.
        for (;;) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (fds[1].revents || stopping_.load()) return;
            if (fds[0].revents && ::recv(fd, buf, sizeof buf, 0) <= 0) return;
        }
    }
    ::shutdown(fd, SHUT_WR);
}

}  // namespace orvane::testing
