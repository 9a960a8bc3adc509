#pragma once
// Port helpers for loopback tests.

#include <cstdint>

namespace orvane::testing {

// A port that was free on 127.0.0.1 a moment ago (bound to 0 and released).
// Another process may take it meanwhile; prefer servers bound to port 0.
std::uint16_t freeTcpPort();
std::uint16_t freeUdpPort();

// Holds a TCP port bound on 127.0.0.1 without listening, so connections to it
// are refused for as long as the object lives.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// Holds a UDP port bound on 127.0.0.1 that reads nothing and answers nothing.
class SilentUdpPort {
public:
    SilentUdpPort();
    ~SilentUdpPort();
    SilentUdpPort(const SilentUdpPort&) = delete;
    SilentUdpPort& operator=(const SilentUdpPort&) = delete;
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace orvane::testing
