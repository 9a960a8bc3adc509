#include "testing/LoopbackServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

namespace orvane::testing {

namespace {

using SteadyClock = std::chrono::steady_clock;

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Replies are small and often pipelined: without this, each one after the
// first waits for the client's delayed acknowledgement (about 40 ms).
void setNoDelay(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

sockaddr_in loopbackAddress(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

std::uint16_t boundPort(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    return ntohs(a.sin_port);
}

int openTcpListener(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = loopbackAddress(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        return -1;
    }
    setNonBlocking(fd);
    return fd;
}

int openUdp(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a = loopbackAddress(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    setNonBlocking(fd);
    return fd;
}

}  // namespace

Bytes randomBytes(std::size_t n) {
    static std::mutex m;
    static std::mt19937 gen{std::random_device{}()};
    std::lock_guard<std::mutex> lock(m);
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(gen());
    return b;
}

bool StreamConn::send(std::span<const std::uint8_t> bytes, Millis after) { return server_->send(id_, bytes, after); }
bool StreamConn::send(std::string_view text, Millis after) {
    return server_->send(id_, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, after);
}
void StreamConn::close() { server_->close(id_); }
void StreamConn::abort() { server_->abort(id_); }

bool DatagramPeer::reply(std::span<const std::uint8_t> bytes) const { return server->sendTo(address, bytes); }

LoopbackServer::LoopbackServer() : LoopbackServer(Options{}) {}
LoopbackServer::LoopbackServer(Options options) : options_(std::move(options)) {}
LoopbackServer::~LoopbackServer() { stop(); }

void LoopbackServer::onStream(StreamHandlerFactory factory) { factory_ = std::move(factory); }
void LoopbackServer::onDatagram(DatagramHandler handler) { datagramHandler_ = std::move(handler); }

bool LoopbackServer::start() {
    if (started_) return true;
    // A server started again after a stop comes back on the number it had, as
    // a restarted server process would.
    const std::uint16_t wanted = options_.port ? options_.port : tcpPort_ ? tcpPort_ : udpPort_;
    // With both TCP and UDP on an ephemeral port, take the TCP number and try to
    // get the same UDP number; retry a few times if another socket holds it.
    for (int attempt = 0; attempt < 32; ++attempt) {
        if (options_.tcp) {
            listenFd_ = openTcpListener(wanted);
            if (listenFd_ < 0) return false;
            tcpPort_ = boundPort(listenFd_);
        }
        if (options_.udp) {
            udpFd_ = openUdp(options_.tcp ? tcpPort_ : wanted);
            if (udpFd_ < 0) {
                if (listenFd_ >= 0) ::close(listenFd_);
                listenFd_ = -1;
                tcpPort_ = 0;
                if (wanted != 0) return false;
                continue;
            }
            udpPort_ = boundPort(udpFd_);
        }
        break;
    }
    if ((options_.tcp && listenFd_ < 0) || (options_.udp && udpFd_ < 0)) return false;
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) return false;
    stopping_ = false;
    started_ = true;
    thread_ = std::thread([this] { run(); });
    return true;
}

void LoopbackServer::stop() {
    if (!started_) return;
    stopping_ = true;
    wake();
    if (thread_.joinable()) thread_.join();
    std::map<int, std::shared_ptr<Conn>> conns;
    // The descriptors close under the lock: a peer thread still sending
    // (a relay, a timer) reads them under it and never writes to one that
    // was closed and perhaps handed out again.
    std::lock_guard<std::recursive_mutex> lock(mu_);
    conns.swap(conns_);
    closing_.clear();
    udpOut_.clear();
    for (auto& [id, c] : conns) {
        c->gone = true;
        ::close(c->fd);
    }
    if (listenFd_ >= 0) ::close(listenFd_);
    if (udpFd_ >= 0) ::close(udpFd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
    listenFd_ = udpFd_ = wakeFd_ = -1;
    started_ = false;
}

void LoopbackServer::wake() {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    if (wakeFd_ < 0) return;
    std::uint64_t one = 1;
    [[maybe_unused]] auto r = ::write(wakeFd_, &one, sizeof one);
}

void LoopbackServer::queueFault(Fault fault) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    faults_.push_back(fault);
}
void LoopbackServer::queueFaults(std::vector<Fault> faults) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    for (auto& f : faults) faults_.push_back(f);
}
void LoopbackServer::clearFaults() {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    faults_.clear();
}
void LoopbackServer::setDelay(Millis delay) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    delay_ = delay;
}
void LoopbackServer::setSilent(bool silent) { silent_ = silent; }

void LoopbackServer::setDatagramLoss(unsigned percent, std::uint32_t seed) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    lossPercent_ = std::min(percent, 100u);
    lossState_ = seed == 0 ? 1 : seed;
}

bool LoopbackServer::loseDatagram() {
    if (lossPercent_ == 0) return false;
    // xorshift32: one stream of draws for both directions, so a seed gives
    // the same losses for the same traffic.
    lossState_ ^= lossState_ << 13;
    lossState_ ^= lossState_ >> 17;
    lossState_ ^= lossState_ << 5;
    return lossState_ % 100 < lossPercent_;
}
void LoopbackServer::setAccepting(bool accepting) {
    accepting_ = accepting;
    wake();
}

std::size_t LoopbackServer::connectionsOpen() const {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    return conns_.size();
}

std::vector<int> LoopbackServer::connectionIds() const {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    std::vector<int> ids;
    for (auto& [id, c] : conns_) ids.push_back(id);
    return ids;
}

int LoopbackServer::nativeHandle(int connId) const {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    auto it = conns_.find(connId);
    return it == conns_.end() || it->second->gone ? -1 : it->second->fd;
}

bool LoopbackServer::takeFault(Fault& f) {
    if (faults_.empty()) return false;
    f = faults_.front();
    faults_.pop_front();
    return true;
}

SteadyClock::time_point LoopbackServer::enqueueTime(Conn* c, Millis extra) {
    auto due = SteadyClock::now() + delay_ + extra;
    if (c) {
        due = std::max(due, c->lastDue);
        c->lastDue = due;
    }
    return due;
}

void LoopbackServer::enqueueStream(Conn& c, Bytes bytes, Millis after) {
    ++messagesOut_;
    auto push = [&](Bytes b, Millis extra = Millis{0}) {
        c.out.push_back({enqueueTime(&c, after + extra), std::move(b)});
    };
    auto pushClose = [&] { c.out.push_back({enqueueTime(&c, after), {}, true}); };
    Fault f;
    if (takeFault(f)) {
        switch (f.kind) {
            case Fault::Kind::Drop:
                break;
            case Fault::Kind::Duplicate:
                push(bytes);
                push(std::move(bytes));
                break;
            case Fault::Kind::Delay:
                push(std::move(bytes), f.pause);
                break;
            case Fault::Kind::Reorder:
                if (c.held) push(std::move(c.heldBytes));
                c.held = true;
                c.heldBytes = std::move(bytes);
                return;
            case Fault::Kind::Cut: {
                std::size_t n = std::min(f.bytes, bytes.size());
                push(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)));
                push(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(n), bytes.end()), f.pause);
                break;
            }
            case Fault::Kind::Truncate: {
                std::size_t n = std::min(f.bytes, bytes.size());
                push(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)));
                pushClose();
                break;
            }
            case Fault::Kind::Close:
                pushClose();
                break;
            case Fault::Kind::Garbage:
                push(randomBytes(f.bytes ? f.bytes : bytes.size()));
                break;
        }
    } else {
        push(std::move(bytes));
    }
    if (c.held) {
        c.held = false;
        push(std::move(c.heldBytes));
    }
}

void LoopbackServer::enqueueDatagram(const sockaddr_in& to, Bytes bytes) {
    ++messagesOut_;
    if (loseDatagram()) {
        ++lostOut_;
        return;
    }
    auto push = [&](Bytes b, Millis extra = Millis{0}) {
        udpOut_.push_back({enqueueTime(nullptr, extra), to, std::move(b)});
    };
    Fault f;
    if (takeFault(f)) {
        switch (f.kind) {
            case Fault::Kind::Drop:
            case Fault::Kind::Close:
                break;
            case Fault::Kind::Duplicate:
                push(bytes);
                push(std::move(bytes));
                break;
            case Fault::Kind::Delay:
                push(std::move(bytes), f.pause);
                break;
            case Fault::Kind::Reorder:
                if (udpHeld_) udpOut_.push_back(udpHeldDatagram_);
                udpHeld_ = true;
                udpHeldDatagram_ = {SteadyClock::now(), to, std::move(bytes)};
                return;
            case Fault::Kind::Cut:
            case Fault::Kind::Truncate:
                bytes.resize(std::min(f.bytes, bytes.size()));
                push(std::move(bytes));
                break;
            case Fault::Kind::Garbage:
                push(randomBytes(f.bytes ? f.bytes : bytes.size()));
                break;
        }
    } else {
        push(std::move(bytes));
    }
    if (udpHeld_) {
        udpHeld_ = false;
        udpHeldDatagram_.due = enqueueTime(nullptr, Millis{0});
        udpOut_.push_back(std::move(udpHeldDatagram_));
    }
}

bool LoopbackServer::send(int connId, std::span<const std::uint8_t> bytes, Millis after) {
    {
        std::lock_guard<std::recursive_mutex> lock(mu_);
        auto it = conns_.find(connId);
        if (it == conns_.end() || it->second->gone) return false;
        enqueueStream(*it->second, Bytes(bytes.begin(), bytes.end()), after);
    }
    wake();
    return true;
}

bool LoopbackServer::sendTo(const sockaddr_in& to, std::span<const std::uint8_t> bytes) {
    {
        std::lock_guard<std::recursive_mutex> lock(mu_);
        if (udpFd_ < 0) return false;
        enqueueDatagram(to, Bytes(bytes.begin(), bytes.end()));
    }
    wake();
    return true;
}

void LoopbackServer::close(int connId) {
    {
        std::lock_guard<std::recursive_mutex> lock(mu_);
        auto it = conns_.find(connId);
        if (it == conns_.end()) return;
        auto& c = *it->second;
        c.closedHere = true;
        if (c.held) {
            c.held = false;
            c.out.push_back({enqueueTime(&c, Millis{0}), std::move(c.heldBytes)});
        }
        c.out.push_back({enqueueTime(&c, Millis{0}), {}, true});
    }
    wake();
}

void LoopbackServer::abort(int connId) {
    {
        std::lock_guard<std::recursive_mutex> lock(mu_);
        auto it = conns_.find(connId);
        if (it == conns_.end()) return;
        it->second->closedHere = true;
        linger l{1, 0};
        ::setsockopt(it->second->fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        closing_.push_back(it->second);
    }
    wake();
}

void LoopbackServer::closeAll() {
    for (int id : connectionIds()) close(id);
}

bool LoopbackServer::flushConn(Conn& c, SteadyClock::time_point now) {
    for (;;) {
        while (c.written < c.writing.size()) {
            ssize_t n = ::send(c.fd, c.writing.data() + c.written, c.writing.size() - c.written, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
                if (errno == EINTR) continue;
                return false;
            }
            c.written += static_cast<std::size_t>(n);
        }
        c.writing.clear();
        c.written = 0;
        if (c.out.empty() || c.out.front().due > now) return true;
        Out o = std::move(c.out.front());
        c.out.pop_front();
        if (o.close) return false;
        c.writing = std::move(o.bytes);
    }
}

void LoopbackServer::flush() {
    auto now = SteadyClock::now();
    for (auto& [id, c] : conns_) {
        if (!flushConn(*c, now)) closing_.push_back(c);
    }
    // Datagrams in order of their due time; equal times keep their order.
    std::stable_sort(udpOut_.begin(), udpOut_.end(),
                     [](const Datagram& a, const Datagram& b) { return a.due < b.due; });
    std::size_t sent = 0;
    while (sent < udpOut_.size() && udpOut_[sent].due <= now) {
        auto& d = udpOut_[sent++];
        ::sendto(udpFd_, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&d.to), sizeof d.to);
    }
    udpOut_.erase(udpOut_.begin(), udpOut_.begin() + static_cast<std::ptrdiff_t>(sent));
}

void LoopbackServer::finishConn(const std::shared_ptr<Conn>& c) {
    {
        std::lock_guard<std::recursive_mutex> lock(mu_);
        if (c->gone) return;
        c->gone = true;
        conns_.erase(c->id);
    }
    ::close(c->fd);
    ++closed_;
    StreamConn handle(this, c->id);
    handle.closedHere_ = c->closedHere;
    if (c->handler) c->handler->onClose(handle);
}

void LoopbackServer::acceptAll() {
    for (;;) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        setNoDelay(fd);
        auto c = std::make_shared<Conn>();
        c->fd = fd;
        if (factory_) c->handler = factory_();
        {
            std::lock_guard<std::recursive_mutex> lock(mu_);
            c->id = nextId_++;
            conns_[c->id] = c;
        }
        ++accepted_;
        StreamConn handle(this, c->id);
        if (c->handler && !silent_) c->handler->onOpen(handle);
    }
}

void LoopbackServer::readConn(const std::shared_ptr<Conn>& c) {
    std::uint8_t buf[65536];
    for (;;) {
        ssize_t n = ::recv(c->fd, buf, sizeof buf, 0);
        if (n > 0) {
            bytesIn_ += static_cast<std::size_t>(n);
            if (c->gone) return;
            StreamConn handle(this, c->id);
            if (c->handler && !silent_) c->handler->onData(handle, {buf, static_cast<std::size_t>(n)});
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n < 0 && errno == EINTR) continue;
        finishConn(c);
        return;
    }
}

void LoopbackServer::readDatagrams() {
    std::uint8_t buf[65536];
    for (;;) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = ::recvfrom(udpFd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) return;
        ++datagrams_;
        bytesIn_ += static_cast<std::size_t>(n);
        bool lost = false;
        {
            std::lock_guard<std::recursive_mutex> lock(mu_);
            lost = loseDatagram();
        }
        if (lost) {
            ++lostIn_;
            continue;
        }
        if (datagramHandler_ && !silent_)
            datagramHandler_(DatagramPeer{this, from}, {buf, static_cast<std::size_t>(n)});
    }
}

void LoopbackServer::run() {
    while (!stopping_) {
        std::vector<pollfd> fds;
        std::vector<std::shared_ptr<Conn>> polled;
        std::vector<std::shared_ptr<Conn>> finished;
        int timeoutMs = -1;
        {
            std::lock_guard<std::recursive_mutex> lock(mu_);
            flush();
            finished.swap(closing_);
            fds.push_back({wakeFd_, POLLIN, 0});
            if (listenFd_ >= 0 && accepting_) fds.push_back({listenFd_, POLLIN, 0});
            if (udpFd_ >= 0) fds.push_back({udpFd_, POLLIN, 0});
            auto now = SteadyClock::now();
            auto consider = [&](SteadyClock::time_point due) {
                auto ms = std::chrono::ceil<Millis>(due - now).count();
                int t = static_cast<int>(std::max<long long>(0, ms));
                if (timeoutMs < 0 || t < timeoutMs) timeoutMs = t;
            };
            for (auto& [id, c] : conns_) {
                if (std::find(finished.begin(), finished.end(), c) != finished.end()) continue;
                short events = POLLIN;
                if (!c->writing.empty())
                    events |= POLLOUT;
                else if (!c->out.empty())
                    consider(c->out.front().due);
                fds.push_back({c->fd, events, 0});
                polled.push_back(c);
            }
            for (auto& d : udpOut_) consider(d.due);
        }
        for (auto& c : finished) finishConn(c);
        if (!finished.empty()) continue;  // recompute the poll set

        int r = ::poll(fds.data(), fds.size(), timeoutMs);
        if (r < 0) {
            if (errno == EINTR) continue;
            break;
        }
        std::size_t i = 0;
        if (fds[i++].revents & POLLIN) {
            std::uint64_t v;
            while (::read(wakeFd_, &v, sizeof v) > 0) {}
        }
        if (listenFd_ >= 0 && accepting_ && i < fds.size() && fds[i].fd == listenFd_) {
            if (fds[i].revents & POLLIN) acceptAll();
            ++i;
        }
        if (udpFd_ >= 0 && i < fds.size() && fds[i].fd == udpFd_) {
            if (fds[i].revents & POLLIN) readDatagrams();
            ++i;
        }
        for (std::size_t k = 0; k < polled.size(); ++k, ++i) {
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) readConn(polled[k]);
        }
    }
}

}  // namespace orvane::testing
