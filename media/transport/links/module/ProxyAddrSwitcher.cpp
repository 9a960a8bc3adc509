#include "media/transport/links/module/ProxyAddrSwitcher.h"

#include <arpa/inet.h>

#include <algorithm>
#include <string>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/net/MediaUtils.h"
#include "media/transport/common/tools/PooledStrStream.h"
#include "media/transport/common/type/StrStream.h"

namespace {
std::string dotted(uint32_t ip) {
    char buf[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = ip;
    inet_ntop(AF_INET, &a, buf, sizeof(buf));
    return buf;
}
bool usable(uint32_t ip, const std::vector<uint16_t>& tcp, const std::vector<uint16_t>& udp) {
    return ip != 0 && !tcp.empty() && !udp.empty();
}
uint32_t attr(const std::map<uint8_t, uint32_t>& m, uint8_t key) {
    auto it = m.find(key);
    return it != m.end() ? it->second : 0;
}
NetAddr fresh(uint32_t ip, const std::vector<uint16_t>& tcp, const std::vector<uint16_t>& udp) {
    NetAddr a;
    a.m_ip = ip;
    a.m_tcpPorts = tcp;
    a.m_udpPorts = udp;
    return a;
}
}  // namespace

void ProxyAddrSwitcher::switchMediaProxyAddr(const std::vector<protocol::media::PLiveSlaveProxyInfo>& in,
                                             std::vector<NetAddr>& out) {
    out.clear();
    out.reserve(in.size());
    for (const auto& p : in) {
        if (!usable(p.ip, p.tcpPorts, p.udpPorts)) continue;
        NetAddr a = fresh(p.ip, p.tcpPorts, p.udpPorts);
        proxyAddr::proxyAttr0(a) = attr(p.proxyAttrs, 0);
        proxyAddr::areaType(a) = attr(p.proxyAttrs, 2);
        proxyAddr::extValue2High(a) = attr(p.proxyAttrs, 2) >> 4;
        proxyAddr::groupId(a) = attr(p.proxyAttrs, 3);
        a.m_isVipProxy = attr(p.proxyAttrs, 4) != 0;
        proxyAddr::oriUserArea(a) = attr(p.proxyAttrs, 5);
        proxyAddr::proxyAttr6(a) = attr(p.proxyAttrs, 6);
        proxyAddr::proxyAttr10(a) = attr(p.proxyAttrs, 10);
        out.push_back(std::move(a));
    }
}

void ProxyAddrSwitcher::switchProxyAddr(const std::vector<protocol::media::IpInfo>& in, std::vector<NetAddr>& out) {
    switchAudioProxyAddr(in, {}, out);
}

void ProxyAddrSwitcher::switchAudioProxyAddr(const std::vector<protocol::media::IpInfo>& in,
                                             const std::vector<uint8_t>& vip, std::vector<NetAddr>& out) {
    out.clear();
    out.reserve(in.size());
    uint8_t pos = 0;  // an 8-bit position: the 257th entry reads the first flag again
    for (const auto& p : in) {
        uint8_t at = pos++;
        if (!usable(p.ip, p.tcpPorts, p.udpPorts)) continue;
        NetAddr a = fresh(p.ip, p.tcpPorts, p.udpPorts);
        a.m_isVipProxy = at < vip.size() && vip[at] != 0;
        out.push_back(std::move(a));
    }
}

namespace {
void writeProxyAddr(StrStream& t, const char* tag, const NetAddr& addr) {
    t << (tag != nullptr ? tag : "") << " recv proxy address ip: " << dotted(addr.m_ip).c_str() << " tcpPorts: [";
    for (uint16_t p : addr.m_tcpPorts) t << static_cast<unsigned int>(p) << " ";
    t << "] udpPorts: [";
    for (uint16_t p : addr.m_udpPorts) t << static_cast<unsigned int>(p) << " ";
    t << "] isVipProxy " << (addr.m_isVipProxy ? 1 : 0);
}
}  // namespace

std::string ProxyAddrSwitcher::proxyAddrText(const char* tag, const NetAddr& addr) {
    StrStream t;
    writeProxyAddr(t, tag, addr);
    return t.str();
}

void ProxyAddrSwitcher::outputProxyAddr(const char* tag, const NetAddr& addr) {
    PooledStrStream t;
    writeProxyAddr(*t, tag, addr);
    Logger::m_instance.logger(2, "%s", t->str());
}

ProxyIpManager::~ProxyIpManager() { Logger::m_instance.logger(2, "ProxyIpManager::reset"); }

bool ProxyIpManager::add(const NetAddr& addr) {
    if (!usable(addr.m_ip, addr.m_tcpPorts, addr.m_udpPorts)) {
        Logger::m_instance.logger(2, "ProxyIpManager::add, NetAddr is invalid ip= %u", addr.m_ip);
        return false;
    }
    if (find(addr.m_ip) != nullptr) return false;
    m_addrs.push_back(addr);
    return true;
}

bool ProxyIpManager::getProxyAddr(NetAddr& out) {
    if (m_addrs.empty()) return false;
    out = m_addrs.front();
    m_addrs.pop_front();
    return true;
}

bool ProxyIpManager::find(const NetAddr& addr) const {
    return std::find(m_addrs.begin(), m_addrs.end(), addr) != m_addrs.end();
}

const NetAddr* ProxyIpManager::find(uint32_t ip) const {
    for (const auto& a : m_addrs)
        if (a.m_ip == ip) return &a;
    return nullptr;
}

void ProxyIpManager::remove(uint32_t ip) {
    if (ip == 0) return;
    m_addrs.erase(std::remove_if(m_addrs.begin(), m_addrs.end(), [ip](const NetAddr& a) { return a.m_ip == ip; }),
                  m_addrs.end());
}

void ProxyIpManager::reset() {
    Logger::m_instance.logger(2, "ProxyIpManager::reset");
    m_addrs.clear();
}

void ProxyIpManager::clear() {
    Logger::m_instance.logger(2, "ProxyIpManager::clear");
    m_addrs.clear();
}
