#include "platform/xpc/OVXPCConnection.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

std::shared_ptr<OVXPCConnection> OVXPCConnection::create(int fd, std::shared_ptr<platform::DispatchQueue> queue) {
    return std::shared_ptr<OVXPCConnection>(new OVXPCConnection(fd, std::move(queue)));
}

OVXPCConnection::OVXPCConnection(int fd, std::shared_ptr<platform::DispatchQueue> queue)
    : fd_(fd), queue_(std::move(queue)) {}

OVXPCConnection::~OVXPCConnection() {
    ended_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    if (reader_.joinable()) {
        if (reader_.get_id() == std::this_thread::get_id())
            reader_.detach();
        else
            reader_.join();
    }
    ::close(fd_);
}

void OVXPCConnection::setRequestHandler(RequestHandler handler) {
    std::lock_guard<std::mutex> g(lock_);
    requestHandler_ = std::move(handler);
}

void OVXPCConnection::setEndHandler(std::function<void(bool byPeer)> handler) {
    std::lock_guard<std::mutex> g(lock_);
    endHandler_ = std::move(handler);
}

void OVXPCConnection::resume() {
    if (reader_.joinable() || ended_) return;
    reader_ = std::thread([this] { readLoop(); });
}

bool OVXPCConnection::write(const std::vector<std::uint8_t>& frame) {
    if (frame.empty() || ended_) return false;
    std::lock_guard<std::mutex> g(writeLock_);
    std::size_t done = 0;
    while (done < frame.size()) {
        const ssize_t n = ::send(fd_, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool OVXPCConnection::send(OVXPCMethod method, Fields fields, ReplyHandler reply) {
    OVXPCMessage m;
    m.callId = nextCallId_++;
    m.kind = OVXPCKind::Request;
    m.method = method;
    m.fields = std::move(fields);
    const auto frame = m.encode();
    if (frame.empty() || ended_) return false;
    {
        std::lock_guard<std::mutex> g(lock_);
        pending_[m.callId] = std::move(reply);
    }
    if (!write(frame)) {
        std::lock_guard<std::mutex> g(lock_);
        pending_.erase(m.callId);
        return false;
    }
    return true;
}

void OVXPCConnection::invalidate() {
    if (ended_.exchange(true)) return;
    ::shutdown(fd_, SHUT_RDWR);
    end(false);
}

void OVXPCConnection::end(bool byPeer) {
    ended_ = true;
    std::function<void(bool)> handler;
    {
        std::lock_guard<std::mutex> g(lock_);
        pending_.clear();
        handler = std::move(endHandler_);
        endHandler_ = nullptr;
        requestHandler_ = nullptr;
    }
    // Nothing of a connection runs once it is destroyed.
    std::weak_ptr<OVXPCConnection> weak = weak_from_this();
    if (handler)
        queue_->async([weak, handler, byPeer] {
            if (weak.lock()) handler(byPeer);
        });
}

void OVXPCConnection::deliver(OVXPCMessage message) {
    std::weak_ptr<OVXPCConnection> weak = weak_from_this();
    if (message.kind == OVXPCKind::Reply) {
        ReplyHandler reply;
        {
            std::lock_guard<std::mutex> g(lock_);
            auto it = pending_.find(message.callId);
            if (it == pending_.end()) return;  // not ours, or already answered
            reply = std::move(it->second);
            pending_.erase(it);
        }
        if (reply)
            queue_->async([weak, reply, message] {
                if (weak.lock()) reply(message);
            });
        return;
    }
    RequestHandler handler;
    {
        std::lock_guard<std::mutex> g(lock_);
        handler = requestHandler_;
    }
    auto answered = std::make_shared<std::atomic<bool>>(false);
    Answer answer = [weak, answered, callId = message.callId, method = message.method](Fields fields) {
        if (answered->exchange(true)) return;
        auto self = weak.lock();
        if (!self) return;
        OVXPCMessage r;
        r.callId = callId;
        r.kind = OVXPCKind::Reply;
        r.method = method;
        r.fields = std::move(fields);
        self->write(r.encode());
    };
    // A side without a handler still answers, with no fields, so the other
    // side's call does not hang on it.
    queue_->async([weak, handler, message, answer] {
        if (!weak.lock()) return;
        if (handler)
            handler(message, answer);
        else
            answer({});
    });
}

void OVXPCConnection::readLoop() {
    OVXPCFrameReader reader;
    std::uint8_t buffer[16384];
    while (!ended_) {
        pollfd p{fd_, POLLIN, 0};
        const int r = ::poll(&p, 1, -1);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) break;
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        reader.append(buffer, static_cast<std::size_t>(n));
        while (auto m = reader.next()) deliver(std::move(*m));
        if (reader.failed()) break;
    }
    // A peer that sent what does not decode is not read any further: the
    // socket is shut so that it sees the end too.
    ::shutdown(fd_, SHUT_RDWR);
    if (!ended_.exchange(true)) end(true);
}
