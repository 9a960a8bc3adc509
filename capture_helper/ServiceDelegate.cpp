#include "capture_helper/ServiceDelegate.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

std::optional<int> ServiceDelegate::inheritedDescriptor(std::string& error) {
    const char* text = std::getenv(kDescriptorVariable);
    if (!text || !*text) {
        error = std::string("no connection descriptor: ") + kDescriptorVariable + " is not set";
        return std::nullopt;
    }
    int fd = -1;
    const char* end = text + std::strlen(text);
    auto [ptr, ec] = std::from_chars(text, end, fd);
    if (ec != std::errc() || ptr != end || fd < 3) {
        error = std::string("no connection descriptor: ") + kDescriptorVariable + " is not a descriptor number above 2";
        return std::nullopt;
    }
    if (::fcntl(fd, F_GETFD) < 0) {
        error = "no connection descriptor: " + std::to_string(fd) + " is not open";
        return std::nullopt;
    }
    // Programs the helper might start never inherit it.
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

void ServiceDelegate::closeOtherDescriptors(int keep) {
    if (keep < 3) {
        ::close_range(3, ~0U, 0);
        return;
    }
    if (keep > 3) ::close_range(3, static_cast<unsigned>(keep) - 1, 0);
    ::close_range(static_cast<unsigned>(keep) + 1, ~0U, 0);
}

bool ServiceDelegate::shouldAcceptNewConnection(int fd, std::string& reason) {
    int value = 0;
    socklen_t length = sizeof value;
    if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &value, &length) != 0 || value != AF_UNIX) {
        reason = "descriptor " + std::to_string(fd) + " is not a Unix-domain socket";
        return false;
    }
    length = sizeof value;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &value, &length) != 0 || value != SOCK_STREAM) {
        reason = "descriptor " + std::to_string(fd) + " is not a stream socket";
        return false;
    }
    length = sizeof value;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &value, &length) != 0 || value != 0) {
        reason = "descriptor " + std::to_string(fd) + " is a listening socket";
        return false;
    }
    ucred peer{};
    length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.pid <= 0) {
        reason = "descriptor " + std::to_string(fd) + " has no connected peer";
        return false;
    }
    if (peer.uid != ::getuid()) {
        reason = "peer of descriptor " + std::to_string(fd) + " runs as user " + std::to_string(peer.uid);
        return false;
    }
    return true;
}
