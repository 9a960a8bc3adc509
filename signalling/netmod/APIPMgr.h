#pragma once
// Address records of access points and lookup servers, and the pool of
// access-point addresses with their used marks and expiry.
#include "signalling/netmod/ProtoTaskThread.h"
#include "signalling/netmod/conn.h"

#include <netinet/in.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace BaseNetMod {

using ISPType = uint32_t;

union ipaddr_union {
    sockaddr_in v4;
    sockaddr_in6 v6;
    sockaddr sa;
    bool compare(const ipaddr_union& o) const;
};

class ProtoIPInfo {
public:
    ProtoIPInfo(uint32_t ipv4Net, const std::vector<uint16_t>& ports, ISPType isp);
    ProtoIPInfo(const ipaddr_union& addr, const std::vector<uint16_t>& ports, ISPType isp);
    void copy(const ProtoIPInfo& o);
    void addPorts(const std::vector<uint16_t>& ports);
    size_t getPortsSize() const { return ports.size(); }
    const std::string& getIpStr();
    void getRemoteAddress(socketaddress& out);

    uint32_t groupId = 0;
    std::vector<uint16_t> ports;
    ISPType ispType = 0;
    bool used = false;
    uint64_t addedTimeMs = 0;
    ipaddr_union addr;
    uint32_t fromSockAddr = 0;
    std::string ipText;
};

class APIPMgr {
public:
    explicit APIPMgr(ITaskThread* thread);
    ~APIPMgr();
    APIPMgr(const APIPMgr&) = delete;
    APIPMgr& operator=(const APIPMgr&) = delete;

    void timeoutCheck();
    void startTimer(ProtoTimer<APIPMgr>& t, uint32_t ms);
    void stopTimer(ProtoTimer<APIPMgr>& t);
    void clear();
    void clearApIp();
    bool addApIp(ProtoIPInfo* rec);
    bool addTransApIp(ProtoIPInfo* rec);
    ProtoIPInfo* findApIp(const ProtoIPInfo* rec);
    ProtoIPInfo* findTransApIp(const ProtoIPInfo* rec);
    void setUsed(const ProtoIPInfo* rec, bool used);
    void setTransUsed(const ProtoIPInfo* rec, bool used);
    void getUnused(ISPType isp, uint32_t n, std::vector<ProtoIPInfo*>& out);
    void getTransUnused(ISPType isp, uint32_t n, std::vector<ProtoIPInfo*>& out);
    void getUnused(uint32_t n, std::vector<ProtoIPInfo*>& out);
    void getTransUnused(uint32_t n, std::vector<ProtoIPInfo*>& out);
    ProtoIPInfo* getUnused(const std::set<uint32_t>& groups, ISPType isp);
    ProtoIPInfo* getTransUnused(const std::set<uint32_t>& groups, ISPType isp);
    ProtoIPInfo* getUnused(bool& debug);
    ProtoIPInfo* getTransUnused(bool& debug);
    void resetUsed(ISPType isp, uint32_t n);
    void resetTransUsed(ISPType isp, uint32_t n);
    static std::string ConvVecToString(const std::vector<uint16_t>& v);
    bool addDebugIp(uint32_t ipv4Net, const std::vector<uint16_t>& ports, bool transit);

    bool isDebug() const { return m_debug; }
    const std::vector<ProtoIPInfo*>& apList() const { return m_ap; }
    const std::vector<ProtoIPInfo*>& transList() const { return m_trans; }

private:
    static bool addTo(std::vector<ProtoIPInfo*>& list, ProtoIPInfo* rec);
    static ProtoIPInfo* findIn(std::vector<ProtoIPInfo*>& list, const ProtoIPInfo* rec);
    static void unusedIn(std::vector<ProtoIPInfo*>& list, bool anyIsp, ISPType isp, uint32_t n,
                         std::vector<ProtoIPInfo*>& out);
    static ProtoIPInfo* unusedGroup(std::vector<ProtoIPInfo*>& list, const std::set<uint32_t>& groups, ISPType isp);
    static void resetIn(std::vector<ProtoIPInfo*>& list, ISPType isp, uint32_t n);
    static void expire(std::vector<ProtoIPInfo*>& list, uint64_t now);

    bool m_debug = false;
    std::vector<ProtoIPInfo*> m_ap;
    std::vector<ProtoIPInfo*> m_trans;
    ITaskThread* m_thread;
    ProtoTimer<APIPMgr> m_expiryTimer;
};

}  // namespace BaseNetMod
