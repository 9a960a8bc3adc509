#pragma once

#include <netinet/in.h>

#include <string>

#include "media/transport/common/net/SocketAddress.h"

// A self-contained IPv4 socket address with name resolution and reverse
// lookup.
class Ipv4Address : public SocketAddress {
public:
    explicit Ipv4Address(uint16_t port = 0);
    Ipv4Address(uint32_t ip, uint16_t port);
    Ipv4Address(const in_addr& ip, uint16_t port);
    Ipv4Address(const std::string& host, uint16_t port);
    explicit Ipv4Address(const sockaddr_in& sa);

    operator sockaddr*() override;
    operator unsigned int() override;
    bool operator==(SocketAddress& other) override;
    void SetPort(uint16_t port) override;
    uint16_t GetPort() override;
    void SetAddress(sockaddr* sa) override;
    std::string Convert(bool includePort) override;
    std::string Reverse() override;
    int GetFamily() override;
    bool IsValid() override;
    SocketAddress* GetCopy() override;

    static bool Resolve(const std::string& host, in_addr& out);
    static bool Reverse(const in_addr& ip, std::string& name);
    static std::string Convert(const in_addr& ip);

private:
    sockaddr_in m_addr{};
    bool m_valid = false;
};
