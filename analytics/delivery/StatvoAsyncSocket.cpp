#include "analytics/delivery/StatvoAsyncSocket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "analytics/base/StatvoNetworkInfo.h"
#include "platform/dispatch/DispatchQueue.h"

namespace statvo {

using Clock = std::chrono::steady_clock;

std::shared_ptr<StatvoAsyncSocket> StatvoAsyncSocket::create(std::weak_ptr<StatvoAsyncSocketDelegate> delegate,
                                                             std::shared_ptr<platform::DispatchQueue> delegateQueue) {
    return std::shared_ptr<StatvoAsyncSocket>(new StatvoAsyncSocket(std::move(delegate), std::move(delegateQueue)));
}

StatvoAsyncSocket::StatvoAsyncSocket(std::weak_ptr<StatvoAsyncSocketDelegate> delegate,
                                     std::shared_ptr<platform::DispatchQueue> queue)
    : delegate_(std::move(delegate)), delegateQueue_(std::move(queue)) {
    ioQueue_ = platform::DispatchQueue::createSerial("com.zq.statvo.socket");
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

StatvoAsyncSocket::~StatvoAsyncSocket() {
    if (fd_ >= 0) ::close(fd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void StatvoAsyncSocket::deliver(std::function<void(StatvoAsyncSocketDelegate&)> call) {
    std::weak_ptr<StatvoAsyncSocketDelegate> weak = delegate_;
    delegateQueue_->async([weak, call = std::move(call)] {
        if (auto d = weak.lock()) call(*d);
    });
}

void StatvoAsyncSocket::drainWake() {
    std::uint64_t v;
    while (::read(wakeFd_, &v, sizeof v) > 0) {}
}

int StatvoAsyncSocket::waitFor(short events, Clock::time_point deadline) {
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return 0;
        pollfd fds[2] = {{fd_, events, 0}, {wakeFd_, POLLIN, 0}};
        int n = ::poll(fds, 2, static_cast<int>(std::min<long long>(left, 1000)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (fds[1].revents) return -1;
        if (fds[0].revents) return 1;
    }
}

void StatvoAsyncSocket::closeWithError(int error) {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    buffer_.clear();
    connected_ = false;
    deliver([error](StatvoAsyncSocketDelegate& d) { d.socketDidDisconnect(error); });
}

bool StatvoAsyncSocket::connectToHost(const std::string& host, unsigned port, std::chrono::milliseconds timeout,
                                      std::string* error) {
    if (host.empty() || port == 0 || port > 65535) {
        if (error) *error = "no host";
        return false;
    }
    std::uint64_t epoch = ++epoch_;
    auto self = shared_from_this();
    ioQueue_->async([self, host, port, timeout, epoch] {
        if (self->epoch_ != epoch) return;
        auto deadline = Clock::now() + timeout;
        int result = kConnectFailed;
        // Reserved ".invalid" names never resolve: no need to ask DNS.
        if (!StatvoNetworkInfo::isReservedInvalidName(host)) {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* res = nullptr;
            std::string service = std::to_string(port);
            if (getaddrinfo(host.c_str(), service.c_str(), &hints, &res) == 0) {
                for (addrinfo* a = res; a && result != kNoError && self->epoch_ == epoch; a = a->ai_next) {
                    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
                    if (fd < 0) continue;
                    int one = 1;
                    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    self->fd_ = fd;
                    int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
                    if (rc != 0 && errno == EINPROGRESS) {
                        int w = self->waitFor(POLLOUT, deadline);
                        if (w == 1) {
                            int err = 0;
                            socklen_t len = sizeof err;
                            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
                            rc = err == 0 ? 0 : -1;
                        } else if (w == 0) {
                            result = kConnectTimeout;
                            rc = -1;
                        } else {
                            rc = -1;
                        }
                    }
                    if (rc == 0) {
                        result = kNoError;
                    } else {
                        ::close(fd);
                        self->fd_ = -1;
                        if (result == kConnectTimeout) break;
                    }
                }
                freeaddrinfo(res);
            }
        }
        if (result == kNoError && self->epoch_ == epoch) {
            self->connected_ = true;
            self->deliver([host, port](StatvoAsyncSocketDelegate& d) { d.socketDidConnectToHost(host, port); });
        } else {
            if (self->fd_ >= 0) {
                ::close(self->fd_);
                self->fd_ = -1;
            }
            int code = result == kNoError ? kConnectFailed : result;
            self->deliver([code](StatvoAsyncSocketDelegate& d) { d.socketDidDisconnect(code); });
        }
    });
    return true;
}

void StatvoAsyncSocket::disconnect() {
    ++epoch_;
    std::uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
    auto self = shared_from_this();
    ioQueue_->async([self] {
        self->drainWake();
        self->closeWithError(kNoError);
    });
}

void StatvoAsyncSocket::writeData(const std::string& data, std::chrono::milliseconds timeout, long tag) {
    std::uint64_t epoch = epoch_;
    auto self = shared_from_this();
    ioQueue_->async([self, data, timeout, tag, epoch] {
        if (self->epoch_ != epoch || self->fd_ < 0) return;
        auto deadline = Clock::now() + timeout;
        size_t off = 0;
        while (off < data.size()) {
            ssize_t n = ::send(self->fd_, data.data() + off, data.size() - off, MSG_NOSIGNAL);
            if (n > 0) {
                off += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                int w = self->waitFor(POLLOUT, deadline);
                if (w == 1) continue;
                if (w == 0) self->closeWithError(kWriteTimeout);
                return;  // woken: disconnect() closes
            }
            self->closeWithError(kIoError);
            return;
        }
        self->deliver([tag](StatvoAsyncSocketDelegate& d) { d.socketDidWriteDataWithTag(tag); });
    });
}

void StatvoAsyncSocket::readDataToData(const std::string& delimiter, std::chrono::milliseconds timeout, long tag) {
    std::uint64_t epoch = epoch_;
    auto self = shared_from_this();
    ioQueue_->async([self, delimiter, timeout, tag, epoch] {
        if (self->epoch_ != epoch || self->fd_ < 0) return;
        auto deadline = Clock::now() + timeout;
        constexpr size_t kMaxHead = 64 * 1024;
        for (;;) {
            size_t at = delimiter.empty() ? std::string::npos : self->buffer_.find(delimiter);
            if (at != std::string::npos) {
                std::string data = self->buffer_.substr(0, at + delimiter.size());
                self->buffer_.erase(0, at + delimiter.size());
                self->deliver([data, tag](StatvoAsyncSocketDelegate& d) { d.socketDidReadData(data, tag); });
                return;
            }
            if (self->buffer_.size() > kMaxHead) {
                self->closeWithError(kIoError);
                return;
            }
            char chunk[4096];
            ssize_t n = ::recv(self->fd_, chunk, sizeof chunk, 0);
            if (n > 0) {
                self->buffer_.append(chunk, static_cast<size_t>(n));
                continue;
            }
            if (n == 0) {
                self->closeWithError(kClosedByPeer);
                return;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                int w = self->waitFor(POLLIN, deadline);
                if (w == 1) continue;
                if (w == 0) self->closeWithError(kReadTimeout);
                return;
            }
            self->closeWithError(kIoError);
            return;
        }
    });
}

}  // namespace statvo
