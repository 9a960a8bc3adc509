#pragma once

#include <cstdint>

class sockaddrv46;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

// The link a packet came on, as the protocol handlers and the socket-event
// queue see it. The concrete link (LinkBase) implements every operation.
class ILinkBase {
public:
    virtual ~ILinkBase() = default;
    virtual bool isTcpLink() const = 0;
    // Stamps the link's last-receive time and counts one received packet;
    // a proxy link that receives nothing for a minute is closed.
    virtual void addRecvNum() = 0;

    // Socket events, delivered on the transport thread.
    virtual void onConnected() {}
    virtual void onError() {}
    virtual void onData(const char* data, uint32_t length, uint32_t recvTime, uint32_t now) {}
    virtual void onConnState() {}
    virtual void onAcceptEvent(const char* event, const sockaddrv46& peer) {}
    virtual void onListenResult(uint64_t value) {}

    virtual void setRemoteIp(uint32_t ip) {}
    virtual void setRemotePort(uint16_t port) {}
    virtual uint32_t getRemoteIp() const { return 0; }
    virtual uint16_t getRemotePort() const { return 0; }
    virtual uint32_t getServerIp() const { return 0; }
    virtual uint16_t getServerPort() const { return 0; }
    virtual uint32_t getConnId() const { return 0xFFFFFFFFu; }
    // Whether a datagram from this sender (IPv4 in network order, port in
    // host order) is the link's own traffic.
    virtual bool acceptsDatagramFrom(uint32_t ip, uint16_t port) const { return true; }
    // A datagram that acceptsDatagramFrom refused; it went no further.
    virtual void onForeignDatagram(uint32_t ip, uint16_t port, uint32_t now) {}
};

#pragma GCC diagnostic pop
