#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "media/transport/common/net/NetAddr.h"
#include "media/transport/common/net/ProxyAddrRoles.h"
#include "media/transport/links/module/ProxyLinkMsgs.h"

// Conversions from the servers' proxy records to addresses to connect to.
class ProxyAddrSwitcher {
public:
    static void switchMediaProxyAddr(const std::vector<protocol::media::PLiveSlaveProxyInfo>& in,
                                     std::vector<NetAddr>& out);
    static void switchProxyAddr(const std::vector<protocol::media::IpInfo>& in, std::vector<NetAddr>& out);
    static void switchAudioProxyAddr(const std::vector<protocol::media::IpInfo>& in, const std::vector<uint8_t>& vip,
                                     std::vector<NetAddr>& out);
    static void outputProxyAddr(const char* tag, const NetAddr& addr);
    // The text outputProxyAddr writes.
    static std::string proxyAddrText(const char* tag, const NetAddr& addr);
};

// The proxy addresses waiting to be tried, in order; no two share an
// address and each has both port lists.
class ProxyIpManager {
public:
    virtual ~ProxyIpManager();
    bool add(const NetAddr& addr);
    bool getProxyAddr(NetAddr& out);
    bool isNoProxyAddr() const { return m_addrs.empty(); }
    bool find(const NetAddr& addr) const;
    const NetAddr* find(uint32_t ip) const;
    void remove(const NetAddr& addr) { remove(addr.m_ip); }
    void remove(uint32_t ip);
    void reset();
    void clear();
    size_t size() const { return m_addrs.size(); }

private:
    std::deque<NetAddr> m_addrs;
};
