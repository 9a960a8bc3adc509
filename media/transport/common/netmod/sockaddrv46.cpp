#include "media/transport/common/netmod/sockaddrv46.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "media/transport/common/netmod/ipstackdetect.h"

sockaddrv46::sockaddrv46() { initsockaddrs(); }

void sockaddrv46::initsockaddrs() {
    m_stack = ipstackdetect::getipstack();
    std::memset(&m_v4, 0, sizeof(m_v4));
    m_v4.sin_family = AF_INET;
    std::memset(&m_v6, 0, sizeof(m_v6));
    m_v6.sin6_family = AF_INET6;
    m_v6.sin6_scope_id = ipstackdetect::getsin6scopeid();
}

void sockaddrv46::setV6FromV4(uint32_t ip) {
    unsigned char* a = m_v6.sin6_addr.s6_addr;
    if (m_stack != IPSTACK_IPV6) {
        std::memset(a, 0, 10);
        a[10] = 0xff;
        a[11] = 0xff;
        std::memcpy(a + 12, &ip, 4);
    } else if (ip == htonl(INADDR_LOOPBACK)) {
        m_v6.sin6_addr = in6addr_loopback;
    } else {
        ipstackdetect::ipv4syncv6_addr(ip, a);
    }
}

void sockaddrv46::setsockaddrsv46(uint32_t ip, uint16_t port) {
    initsockaddrs();
    if (ip != 0) m_v4.sin_addr.s_addr = ip;
    if (port != 0) m_v4.sin_port = htons(port);
    if (ip != 0) setV6FromV4(ip);
    if (port != 0) m_v6.sin6_port = htons(port);
}

void sockaddrv46::setsockaddrsv46(const sockaddr_union& addr) {
    initsockaddrs();
    if (addr.sa.sa_family == AF_INET6) {
        m_v6 = addr.in6;
        m_v4.sin_addr.s_addr = getsockaddrv4();
        m_v4.sin_port = m_v6.sin6_port;
    } else if (addr.sa.sa_family == AF_INET) {
        m_v4 = addr.in;
        // Any interface stays the unspecified address, as it does when set
        // by number.
        if (m_v4.sin_addr.s_addr != 0) setV6FromV4(m_v4.sin_addr.s_addr);
        m_v6.sin6_port = m_v4.sin_port;
    }
}

// The IPv4 address that the IPv6 form stands for: the inverse of
// setV6FromV4. The socket listens on [::] for both families, so a source
// that is a real IPv6 address must not be read as the IPv4 address of its
// last four bytes: [fd00:72::7f00:1] is not 127.0.0.1. Such an address has
// no IPv4 form and gives 0, as the unspecified address does.
uint32_t sockaddrv46::getsockaddrv4() const {
    const unsigned char* a = m_v6.sin6_addr.s6_addr;
    uint32_t ip = 0;
    if (IN6_IS_ADDR_V4MAPPED(&m_v6.sin6_addr)) {
        std::memcpy(&ip, a + 12, 4);
        return ip;
    }
    if (m_stack != IPSTACK_IPV6) return 0;
    if (IN6_IS_ADDR_LOOPBACK(&m_v6.sin6_addr)) return htonl(INADDR_LOOPBACK);
    unsigned char synthesised[16];
    std::memcpy(&ip, a + 12, 4);
    ipstackdetect::ipv4syncv6_addr(ip, synthesised);
    return std::memcmp(synthesised, a, 16) == 0 ? ip : 0;
}

std::string sockaddrv46::getIpInString() const {
    std::string s = getsockaddrname();
    return s.size() >= 2 ? s.substr(1, s.size() - 2) : s;
}

bool sockaddrv46::operator!=(const sockaddrv46& other) const {
    return m_v6.sin6_family != other.m_v6.sin6_family ||
           std::memcmp(m_v6.sin6_addr.s6_addr, other.m_v6.sin6_addr.s6_addr, 16) != 0;
}
