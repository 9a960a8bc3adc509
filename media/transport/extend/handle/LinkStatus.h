#pragma once

#include <cstdint>

// A link-status event raised by the links and handed to the transport
// engine, which deletes it after handling.
class ILinkStatus {
public:
    explicit ILinkStatus(uint32_t c) : code(c) {}
    virtual ~ILinkStatus() = default;
    uint32_t code;
};

// 1: a ping round trip of the proxy link.
class LsAvpPingRtt : public ILinkStatus {
public:
    LsAvpPingRtt(uint32_t r, bool u) : ILinkStatus(1), rtt(r), udp(u) {}
    uint32_t rtt;
    bool udp;
};

// 2: the proxy link starts trying its UDP channel.
class LsAvpTrySendUdpTest : public ILinkStatus {
public:
    LsAvpTrySendUdpTest() : ILinkStatus(2) {}
};

// 3: an audio packet was sent.
class LsAvpOnSendMsg : public ILinkStatus {
public:
    LsAvpOnSendMsg(uint32_t b, uint32_t t, bool a) : ILinkStatus(3), bytes(b), tick(t), audio(a) {}
    uint32_t bytes;
    uint32_t tick;
    bool audio;
};

// 4: the subscribe-manager server did not answer its ping.
class LsSmPingTimeout : public ILinkStatus {
public:
    LsSmPingTimeout() : ILinkStatus(4) {}
};
