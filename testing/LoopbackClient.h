#pragma once
// Small blocking clients for tests that talk to loopback servers directly.
// Every read has a bound; nothing waits forever.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "testing/LoopbackServer.h"

namespace orvane::testing {

class TcpTestClient {
public:
    TcpTestClient() = default;
    ~TcpTestClient();
    TcpTestClient(const TcpTestClient&) = delete;
    TcpTestClient& operator=(const TcpTestClient&) = delete;

    bool connect(std::uint16_t port);  // 127.0.0.1
    bool isOpen() const { return fd_ >= 0; }
    bool send(std::span<const std::uint8_t> bytes);
    bool send(std::string_view text);
    // Whatever arrives first (at most `max` bytes); empty on time-out or close.
    Bytes receiveSome(Millis timeout = Millis{5000}, std::size_t max = 65536);
    // Exactly n bytes, or nothing when the time runs out or the peer closes first.
    std::optional<Bytes> receiveExactly(std::size_t n, Millis timeout = Millis{5000});
    // Everything until the peer closes (bounded); false when it did not close in time.
    bool receiveUntilClosed(Bytes& out, Millis timeout = Millis{5000});
    // True when the peer closed (or reset) the connection within the time.
    bool waitClosed(Millis timeout = Millis{5000});
    void close();
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

class UdpTestClient {
public:
    UdpTestClient();
    ~UdpTestClient();
    UdpTestClient(const UdpTestClient&) = delete;
    UdpTestClient& operator=(const UdpTestClient&) = delete;

    bool sendTo(std::uint16_t port, std::span<const std::uint8_t> bytes);
    std::optional<Bytes> receive(Millis timeout = Millis{5000});
    std::uint16_t localPort() const;

private:
    int fd_ = -1;
};

}  // namespace orvane::testing
