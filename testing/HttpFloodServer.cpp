#include "testing/HttpFloodServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

namespace orvane::testing {

HttpFloodServer::HttpFloodServer(Length length, std::uint64_t declared) : length_(length), declared_(declared) {}

HttpFloodServer::~HttpFloodServer() { stop(); }

bool HttpFloodServer::start() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listenFd_, 16) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
    return true;
}

void HttpFloodServer::stop() {
    if (stopping_.exchange(true)) return;
    if (listenFd_ >= 0) ::shutdown(listenFd_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    {
        std::lock_guard<std::mutex> lock(mu_);
        for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);  // unblocks a writer
    }
    for (auto& t : connections_) t.join();
    for (int fd : fds_) ::close(fd);
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
}

std::string HttpFloodServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void HttpFloodServer::acceptLoop() {
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> lock(mu_);
        if (stopping_) {
            ::close(fd);
            return;
        }
        fds_.push_back(fd);
        connections_.emplace_back([this, fd] { serve(fd); });
    }
}

void HttpFloodServer::serve(int fd) {
    // The request head, up to its empty line; a body the request may carry
    // is not waited for (the answer goes at once, as a server that does not
    // care would).
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    ++requests_;
    std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
    answer += length_ == Length::Chunked ? std::string("Transfer-Encoding: chunked\r\n")
                                         : "Content-Length: " + std::to_string(declared_) + "\r\n";
    answer += "\r\n";
    if (::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(answer.size())) return;
    constexpr std::size_t kBlock = 64 * 1024;
    std::string block;
    if (length_ == Length::Chunked) {
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", kBlock);
        block = size + std::string(kBlock, 'x') + "\r\n";
    } else {
        block.assign(kBlock, 'x');
    }
    // Whole blocks only, so the chunk framing stays intact; a declared
    // length is never reached (the last block stops short of it).
    std::uint64_t left = length_ == Length::Chunked ? ~std::uint64_t{0} : (declared_ ? declared_ - 1 : 0);
    while (!stopping_ && left >= block.size()) {
        for (std::size_t done = 0; done < block.size();) {
            const ssize_t w = ::send(fd, block.data() + done, block.size() - done, MSG_NOSIGNAL);
            if (w <= 0) return;  // the client went away
            done += static_cast<std::size_t>(w);
            sent_ += static_cast<std::uint64_t>(w);
        }
        if (length_ == Length::Declared) left -= block.size();
    }
}

}  // namespace orvane::testing
