#include "signalling/netmod/LbsIPMgr.h"

#include "signalling/netmod/LogFile.h"
#include "signalling/netmod/NetSettings.h"
#include "signalling/netmod/ProtoHelper.h"
#include "signalling/netmod/basemodmgr.h"
#include "signalling/netmod/dnstask.h"

#include <arpa/inet.h>

#include <algorithm>
#include <list>
#include <random>

namespace BaseNetMod {

namespace {
constexpr const char* kCls = "LbsIPMgr";
std::mt19937& rng() {
    static thread_local std::mt19937 g{std::random_device{}()};
    return g;
}
ProtoIPInfo* findIn(std::vector<ProtoIPInfo*>& l, const ProtoIPInfo* r) {
    if (!r) return nullptr;
    for (auto* x : l)
        if (x && x->addr.compare(r->addr)) return x;
    return nullptr;
}
}  // namespace

LbsIPMgr::LbsIPMgr(NetChannel* channel) : m_channel(channel) {
    init();
    m_dnsEnabled = true;
}

LbsIPMgr::~LbsIPMgr() {
    freeAll(m_gslb);
    freeAll(m_dns);
    freeAll(m_builtin);
    freeAll(m_cache);
}

void LbsIPMgr::freeAll(std::vector<ProtoIPInfo*>& l) {
    for (auto* r : l) delete r;
    l.clear();
}

void LbsIPMgr::init() {
    const NetSettings& s = NetSettings::get();
    m_ports = s.lookupPorts;
    for (const auto& ip : s.builtinLookupIps) m_builtin.push_back(new ProtoIPInfo(inet_addr(ip.c_str()), m_ports, 1));
}

void LbsIPMgr::resetDefaultIps(SourceType src) {
    if (src != SRC_BUILTIN) return;
    for (auto* r : m_builtin) r->used = false;
}

ProtoIPInfo* LbsIPMgr::findDefaultIp(const ProtoIPInfo* r) { return findIn(m_builtin, r); }
ProtoIPInfo* LbsIPMgr::findDNSIp(const ProtoIPInfo* r) { return findIn(m_dns, r); }
ProtoIPInfo* LbsIPMgr::findGSLBDNSIp(const ProtoIPInfo* r) { return findIn(m_gslb, r); }

bool LbsIPMgr::addDNSIp(ProtoIPInfo* r) {
    if (!r) return false;
    if (ProtoIPInfo* old = findIn(m_dns, r)) {
        old->used = false;
        return false;
    }
    m_dns.push_back(r);
    return true;
}

bool LbsIPMgr::addGSLBDNSIp(ProtoIPInfo* r) {
    if (!r) return false;
    if (ProtoIPInfo* old = findIn(m_gslb, r)) {
        old->used = false;
        return false;
    }
    m_gslb.push_back(r);
    return true;
}

bool LbsIPMgr::addCacheIp(ProtoIPInfo* r) {
    if (!r || findIn(m_builtin, r)) return false;
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
        if ((*it)->addr.compare(r->addr)) {
            delete *it;
            m_cache.erase(it);
            break;
        }
    }
    m_cache.push_back(r);
    m_channel->getLog()->BLOG(kCls, "addCacheIp", "add cacheIp:", r->getIpStr());
    return true;
}

void LbsIPMgr::loadCacheIps() {
    IBaseProvider* p = m_channel->getBaseProvider();
    if (!p) return;
    for (const auto& s : p->dnsStoreLoad()) {
        ProtoIPInfo* r = new ProtoIPInfo(inet_addr(s.c_str()), m_ports, 1);
        m_channel->getLog()->BLOG(kCls, "loadCacheIps", "one cacheIp:", r->getIpStr());
        m_cache.push_back(r);
    }
}

void LbsIPMgr::flushCacheIps() {
    std::vector<std::string> out;
    for (auto it = m_cache.rbegin(); it != m_cache.rend() && out.size() < 3; ++it) {
        out.push_back((*it)->getIpStr());
        m_channel->getLog()->BLOG(kCls, "flushCacheIps", "store one cacheIp:", out.back());
    }
    IBaseProvider* p = m_channel->getBaseProvider();
    int r = p ? p->dnsStoreFlush(out) : -1;
    m_channel->getLog()->BLOG(kCls, "flushCacheIps", "store ret/size:", r, out.size());
}

void LbsIPMgr::refresh(const char* key, std::vector<ProtoIPInfo*>& list, bool keepSockAddr, int& cost) {
    if (!m_dnsEnabled) return;
    DNSTool* dns = m_channel->getDnsTool();
    if (!dns) return;
    std::vector<ipaddr_union> addrs;
    if (dns->gethosts(key, addrs, cost)) {
        for (const auto& a : addrs) {
            ProtoIPInfo* r =
                keepSockAddr ? new ProtoIPInfo(a, m_ports, 1) : new ProtoIPInfo(a.v4.sin_addr.s_addr, m_ports, 1);
            bool added = &list == &m_dns ? addDNSIp(r) : addGSLBDNSIp(r);
            if (!added) delete r;
        }
    }
    dns->setHostTask(std::list<std::string>{key});
}

void LbsIPMgr::refreshDnsIps(int& cost) { refresh("B", m_dns, true, cost); }
void LbsIPMgr::refreshGSLBDnsIps(int& cost) { refresh("A", m_gslb, false, cost); }

void LbsIPMgr::getUnUsedLBSIP(SourceType src, ISPType isp, uint32_t n, std::vector<ProtoIPInfo*>& out) {
    auto take = [&](ProtoIPInfo* r, uint32_t& got) {
        if (r && !r->used && r->ispType == isp) {
            r->used = true;
            out.push_back(r);
            ++got;
        }
    };
    uint32_t got = 0;
    std::vector<ProtoIPInfo*>* list = nullptr;
    switch (src) {
        case SRC_DNS:
            list = &m_dns;
            std::shuffle(m_dns.begin(), m_dns.end(), rng());
            break;
        case SRC_BUILTIN:
            list = &m_builtin;
            std::shuffle(m_builtin.begin(), m_builtin.end(), rng());
            break;
        case SRC_GSLB:
            list = &m_gslb;
            break;
        case SRC_CACHE:
            for (auto it = m_cache.rbegin(); it != m_cache.rend() && got < n; ++it) take(*it, got);
            return;
        default:
            return;
    }
    for (auto* r : *list) {
        if (got >= n) break;
        take(r, got);
    }
}

int LbsIPMgr::getLBSIP(SourceType src, const std::vector<ISPType>& isps, uint32_t n, std::vector<ProtoIPInfo*>& out) {
    int result = -1;
    if (isps.empty()) return -1;
    for (ISPType isp : isps) {
        std::vector<ProtoIPInfo*> got;
        getUnUsedLBSIP(src, isp, n, got);
        if (!got.empty()) {
            result = 0;
        } else if (src != SRC_CACHE) {
            if (src == SRC_DNS)
                refreshDnsIps(result);
            else if (src == SRC_BUILTIN)
                resetDefaultIps(SRC_BUILTIN);
            else if (src == SRC_GSLB)
                refreshGSLBDnsIps(result);
            getUnUsedLBSIP(src, isp, n, got);
        }
        out.insert(out.end(), got.begin(), got.end());
        m_channel->getLog()->BLOG(kCls, "getLBSIP", "srcType/reqNum/retNum", src, n, got.size());
    }
    return result;
}

void LbsIPMgr::addDebugIp(uint32_t ipv4Net, const std::vector<uint16_t>& ports) {
    m_dnsEnabled = false;
    m_ports.insert(m_ports.end(), ports.begin(), ports.end());
    freeAll(m_builtin);
    m_builtin.push_back(new ProtoIPInfo(ipv4Net, m_ports, 1));
}

void LbsIPMgr::enableDebugDNS(const std::vector<uint16_t>& ports) {
    m_dnsEnabled = true;
    m_ports = ports;
    freeAll(m_builtin);
}

}  // namespace BaseNetMod
