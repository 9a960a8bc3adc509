#include "testing/FreePort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvane::testing {

namespace {

int bindLoopback(int type, std::uint16_t& port) {
    int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

std::uint16_t probe(int type) {
    std::uint16_t port = 0;
    int fd = bindLoopback(type, port);
    if (fd >= 0) ::close(fd);
    return port;
}

}  // namespace

std::uint16_t freeTcpPort() { return probe(SOCK_STREAM); }
std::uint16_t freeUdpPort() { return probe(SOCK_DGRAM); }

RefusingPort::RefusingPort() { fd_ = bindLoopback(SOCK_STREAM, port_); }
RefusingPort::~RefusingPort() {
    if (fd_ >= 0) ::close(fd_);
}

SilentUdpPort::SilentUdpPort() { fd_ = bindLoopback(SOCK_DGRAM, port_); }
SilentUdpPort::~SilentUdpPort() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace orvane::testing
