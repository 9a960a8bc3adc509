#pragma once
// A server that is gone while its port still counts who knocks: every
// connection is taken and reset at once, so a client meets the failure of a
// refused connect (its first read fails) and the test can count the attempts
// at the listening socket. Bound to a given port, it stands in for a stopped
// server until the real one comes back on that port.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "testing/LoopbackServer.h"

namespace orvane::testing {

class ResettingServer {
public:
    explicit ResettingServer(std::uint16_t port = 0) : server_(options(port)) {
        server_.onStream([] { return std::make_unique<Reset>(); });
        started_ = server_.start();
    }
    bool started() const { return started_; }
    std::uint16_t port() const { return server_.port(); }
    // Connections taken (and reset) so far.
    std::size_t attempts() const { return server_.connectionsAccepted(); }
    void stop() { server_.stop(); }

private:
    struct Reset : StreamHandler {
        void onOpen(StreamConn& c) override { c.abort(); }
        void onData(StreamConn&, std::span<const std::uint8_t>) override {}
    };
    static LoopbackServer::Options options(std::uint16_t port) {
        LoopbackServer::Options o;
        o.port = port;
        o.name = "gone";
        return o;
    }
    LoopbackServer server_;
    bool started_ = false;
};

}  // namespace orvane::testing
