#pragma once
// One end of the socket between the application and its capture helper:
// both ends send requests and answer the other's. A thread of the
// connection's own reads the socket; every request, reply and the end of the
// connection are handed to the connection's queue, in arrival order.
//
// The connection ends once, for the first of: the peer closed or failed
// (end handler with byPeer true), a frame that does not decode (true as
// well: the peer is no longer trusted), invalidate() (false). Replies still
// outstanding then are dropped without a call. Once a connection is
// destroyed none of its handlers runs any more, even if already queued.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/xpc/OVXPCMessage.h"
#include "platform/dispatch/DispatchQueue.h"

class OVXPCConnection : public std::enable_shared_from_this<OVXPCConnection> {
public:
    using Fields = std::map<std::string, OVXPCValue>;
    using ReplyHandler = std::function<void(const OVXPCMessage& reply)>;
    using Answer = std::function<void(Fields fields)>;
    // `answer` sends the reply; it may be called later, on any thread, at
    // most once (later calls are ignored).
    using RequestHandler = std::function<void(const OVXPCMessage& request, Answer answer)>;

    // Takes the socket. Nothing is read before resume().
    static std::shared_ptr<OVXPCConnection> create(int fd, std::shared_ptr<platform::DispatchQueue> queue);
    ~OVXPCConnection();
    OVXPCConnection(const OVXPCConnection&) = delete;
    OVXPCConnection& operator=(const OVXPCConnection&) = delete;

    void setRequestHandler(RequestHandler handler);
    void setEndHandler(std::function<void(bool byPeer)> handler);
    void resume();

    // False when the connection has ended or the message is over the cap;
    // the reply handler (may be empty) runs on the queue.
    bool send(OVXPCMethod method, Fields fields, ReplyHandler reply);
    void invalidate();
    bool isValid() const { return !ended_.load(); }

private:
    OVXPCConnection(int fd, std::shared_ptr<platform::DispatchQueue> queue);
    void readLoop();
    void deliver(OVXPCMessage message);
    void end(bool byPeer);
    bool write(const std::vector<std::uint8_t>& frame);

    const int fd_;
    const std::shared_ptr<platform::DispatchQueue> queue_;
    std::thread reader_;
    std::atomic<bool> ended_{false};
    std::atomic<std::uint32_t> nextCallId_{1};
    std::mutex lock_;  // handlers and pending replies
    std::mutex writeLock_;
    RequestHandler requestHandler_;
    std::function<void(bool)> endHandler_;
    std::map<std::uint32_t, ReplyHandler> pending_;
};
