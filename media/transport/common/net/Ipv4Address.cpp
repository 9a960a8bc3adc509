#include "media/transport/common/net/Ipv4Address.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstring>

#include "media/transport/common/net/Utility.h"

Ipv4Address::Ipv4Address(uint16_t port) : m_valid(true) {
    m_addr.sin_family = AF_INET;
    m_addr.sin_port = htons(port);
}

Ipv4Address::Ipv4Address(uint32_t ip, uint16_t port) : m_valid(true) {
    m_addr.sin_family = AF_INET;
    m_addr.sin_port = htons(port);
    m_addr.sin_addr.s_addr = ip;
}

Ipv4Address::Ipv4Address(const in_addr& ip, uint16_t port) : Ipv4Address(ip.s_addr, port) {}

Ipv4Address::Ipv4Address(const std::string& host, uint16_t port) {
    m_addr.sin_family = AF_INET;
    m_addr.sin_port = htons(port);
    uint32_t ip = 0;
    if (Utility::u2ip(host, ip)) {
        m_addr.sin_addr.s_addr = ip;
        m_valid = true;
    }
}

Ipv4Address::Ipv4Address(const sockaddr_in& sa) : m_addr(sa), m_valid(sa.sin_family == AF_INET) {}

Ipv4Address::operator sockaddr*() { return reinterpret_cast<sockaddr*>(&m_addr); }
Ipv4Address::operator unsigned int() { return sizeof(sockaddr_in); }

bool Ipv4Address::operator==(SocketAddress& other) {
    if (other.GetFamily() != GetFamily() || static_cast<unsigned int>(other) != sizeof(sockaddr_in)) return false;
    const sockaddr_in* o = reinterpret_cast<const sockaddr_in*>(static_cast<sockaddr*>(other));
    return o->sin_port == m_addr.sin_port && o->sin_addr.s_addr == m_addr.sin_addr.s_addr;
}

void Ipv4Address::SetPort(uint16_t port) { m_addr.sin_port = htons(port); }
uint16_t Ipv4Address::GetPort() { return ntohs(m_addr.sin_port); }
void Ipv4Address::SetAddress(sockaddr* sa) { std::memcpy(&m_addr, sa, sizeof(m_addr)); }

std::string Ipv4Address::Convert(bool includePort) {
    std::string s = Convert(m_addr.sin_addr);
    if (includePort) s += ":" + std::to_string(GetPort());
    return s;
}

std::string Ipv4Address::Reverse() {
    std::string name;
    Utility::reverse(reinterpret_cast<sockaddr*>(&m_addr), sizeof(m_addr), name, 0);
    return name;
}

int Ipv4Address::GetFamily() { return m_addr.sin_family; }
bool Ipv4Address::IsValid() { return m_valid; }
SocketAddress* Ipv4Address::GetCopy() { return new Ipv4Address(m_addr); }

bool Ipv4Address::Resolve(const std::string& host, in_addr& out) {
    out.s_addr = 0;
    sockaddr_in sa{};
    if (!Utility::u2ip(host, sa, Utility::isipv4(host) ? AI_NUMERICHOST : 0)) return false;
    out = sa.sin_addr;
    return true;
}

bool Ipv4Address::Reverse(const in_addr& ip, std::string& name) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = ip;
    return Utility::reverse(reinterpret_cast<sockaddr*>(&sa), sizeof(sa), name, 0);
}

std::string Ipv4Address::Convert(const in_addr& ip) {
    std::string s;
    Utility::l2ip(ip, s);
    return s;
}
