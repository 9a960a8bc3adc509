#include "testing/LoopbackClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace orvane::testing {

namespace {

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Waits until fd is readable; false when the time ran out.
bool waitReadable(int fd, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now()).count();
        if (left < 0) left = 0;
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(left));
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return false;
    }
}

}  // namespace

TcpTestClient::~TcpTestClient() { close(); }

bool TcpTestClient::connect(std::uint16_t port) {
    close();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    // Small requests go out at once, not held back behind unacknowledged ones.
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto a = loopback(port);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close();
        return false;
    }
    return true;
}

bool TcpTestClient::send(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool TcpTestClient::send(std::string_view text) {
    return send({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

Bytes TcpTestClient::receiveSome(Millis timeout, std::size_t max) {
    Bytes out;
    if (fd_ < 0 || !waitReadable(fd_, std::chrono::steady_clock::now() + timeout)) return out;
    out.resize(max);
    ssize_t n = ::recv(fd_, out.data(), max, 0);
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

std::optional<Bytes> TcpTestClient::receiveExactly(std::size_t n, Millis timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    Bytes out(n);
    std::size_t got = 0;
    while (got < n) {
        if (fd_ < 0 || !waitReadable(fd_, deadline)) return std::nullopt;
        ssize_t r = ::recv(fd_, out.data() + got, n - got, 0);
        if (r <= 0) {
            if (r < 0 && errno == EINTR) continue;
            return std::nullopt;
        }
        got += static_cast<std::size_t>(r);
    }
    return out;
}

bool TcpTestClient::receiveUntilClosed(Bytes& out, Millis timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::uint8_t buf[65536];
    for (;;) {
        if (fd_ < 0 || !waitReadable(fd_, deadline)) return false;
        ssize_t r = ::recv(fd_, buf, sizeof buf, 0);
        if (r == 0) return true;
        if (r < 0) {
            if (errno == EINTR) continue;
            return true;  // reset counts as closed
        }
        out.insert(out.end(), buf, buf + r);
    }
}

bool TcpTestClient::waitClosed(Millis timeout) {
    Bytes ignored;
    return receiveUntilClosed(ignored, timeout);
}

void TcpTestClient::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

UdpTestClient::UdpTestClient() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    auto a = loopback(0);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

UdpTestClient::~UdpTestClient() {
    if (fd_ >= 0) ::close(fd_);
}

bool UdpTestClient::sendTo(std::uint16_t port, std::span<const std::uint8_t> bytes) {
    auto a = loopback(port);
    return ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) ==
           static_cast<ssize_t>(bytes.size());
}

std::optional<Bytes> UdpTestClient::receive(Millis timeout) {
    if (!waitReadable(fd_, std::chrono::steady_clock::now() + timeout)) return std::nullopt;
    Bytes out(65536);
    ssize_t n = ::recv(fd_, out.data(), out.size(), 0);
    if (n < 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::uint16_t UdpTestClient::localPort() const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

}  // namespace orvane::testing
