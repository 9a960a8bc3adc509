#pragma once
// Addresses of the lookup service: built-in, cached, system DNS and GSLB DNS.
#include "signalling/netmod/APIPMgr.h"

#include <cstdint>
#include <vector>

namespace BaseNetMod {

class NetChannel;

enum SourceType : uint32_t { SRC_DNS = 1, SRC_CACHE = 2, SRC_BUILTIN = 4, SRC_GSLB = 16 };

class LbsIPMgr {
public:
    explicit LbsIPMgr(NetChannel* channel);
    ~LbsIPMgr();
    LbsIPMgr(const LbsIPMgr&) = delete;
    LbsIPMgr& operator=(const LbsIPMgr&) = delete;

    void init();
    bool hasDefaultIPs() const { return !m_builtin.empty(); }
    void resetDefaultIps(SourceType src);
    ProtoIPInfo* findDefaultIp(const ProtoIPInfo* r);
    ProtoIPInfo* findDNSIp(const ProtoIPInfo* r);
    ProtoIPInfo* findGSLBDNSIp(const ProtoIPInfo* r);
    bool addDNSIp(ProtoIPInfo* r);
    bool addGSLBDNSIp(ProtoIPInfo* r);
    bool addCacheIp(ProtoIPInfo* r);
    void loadCacheIps();
    void flushCacheIps();
    void refreshDnsIps(int& cost);
    void refreshGSLBDnsIps(int& cost);
    void getUnUsedLBSIP(SourceType src, ISPType isp, uint32_t n, std::vector<ProtoIPInfo*>& out);
    int getLBSIP(SourceType src, const std::vector<ISPType>& isps, uint32_t n, std::vector<ProtoIPInfo*>& out);
    void addDebugIp(uint32_t ipv4Net, const std::vector<uint16_t>& ports);
    void enableDebugDNS(const std::vector<uint16_t>& ports);

    const std::vector<uint16_t>& ports() const { return m_ports; }
    const std::vector<ProtoIPInfo*>& cacheList() const { return m_cache; }
    const std::vector<ProtoIPInfo*>& builtinList() const { return m_builtin; }
    const std::vector<ProtoIPInfo*>& dnsList() const { return m_dns; }
    bool dnsEnabled() const { return m_dnsEnabled; }

private:
    void refresh(const char* key, std::vector<ProtoIPInfo*>& list, bool keepSockAddr, int& cost);
    static void freeAll(std::vector<ProtoIPInfo*>& l);

    NetChannel* m_channel;
    std::vector<uint16_t> m_ports;
    std::vector<ProtoIPInfo*> m_gslb;
    std::vector<ProtoIPInfo*> m_dns;
    std::vector<ProtoIPInfo*> m_builtin;
    std::vector<ProtoIPInfo*> m_cache;
    bool m_dnsEnabled = true;
};

}  // namespace BaseNetMod
