#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>

#include "media/transport/common/net/MediaUtils.h"

union sockaddr_union {
    sockaddr sa;
    sockaddr_in in;
    sockaddr_in6 in6;
};

// The socket address of every media socket: one destination kept in IPv4
// and IPv6 form. All media sockets are IPv6 sockets, so the IPv6 form goes
// to the system; an IPv4 destination becomes an IPv4-mapped address, or on
// an IPv6-only host one synthesised under the learned prefix.
class sockaddrv46 {
public:
    sockaddrv46();
    virtual ~sockaddrv46() = default;

    void initsockaddrs();
    // ip in network byte order, port in host byte order.
    void setsockaddrsv46(uint32_t ip, uint16_t port);
    void setsockaddrsv46(const sockaddr_union& addr);

    sockaddr* getsockaddr() { return reinterpret_cast<sockaddr*>(&m_v6); }
    const sockaddr_in6& sockaddr6() const { return m_v6; }
    const sockaddr_in& sockaddr4() const { return m_v4; }
    socklen_t getsockaddrlen() const { return sizeof(sockaddr_in6); }
    uint16_t getsockport() const { return m_v6.sin6_port; }
    // The IPv4 address inside a mapped or synthesised address (network
    // order); 0 for the unspecified address and for any other IPv6 address.
    uint32_t getsockaddrv4() const;
    uint16_t getsockportv4() const { return m_v4.sin_port; }
    EIPStack stack() const { return m_stack; }
    std::string getstackname() const { return MediaUtils::parseipstackname(m_stack); }
    std::string getsockaddrname() const { return MediaUtils::ipToString(m_v6.sin6_addr); }
    std::string getIpInString() const;

    // Family and address only; ports are not compared.
    bool operator!=(const sockaddrv46& other) const;

private:
    void setV6FromV4(uint32_t ip);

    EIPStack m_stack = IPSTACK_NONE;
    sockaddr_in m_v4{};
    sockaddr_in6 m_v6{};
};
