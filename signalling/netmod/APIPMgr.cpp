#include "signalling/netmod/APIPMgr.h"

#include "signalling/netmod/NetSettings.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace BaseNetMod {

namespace {
std::mt19937& rng() {
    static thread_local std::mt19937 g{std::random_device{}()};
    return g;
}
}  // namespace

bool ipaddr_union::compare(const ipaddr_union& o) const {
    if (sa.sa_family != o.sa.sa_family) return false;
    if (sa.sa_family == AF_INET) return v4.sin_addr.s_addr == o.v4.sin_addr.s_addr;
    if (sa.sa_family == AF_INET6) {
        char a[INET6_ADDRSTRLEN] = {0}, b[INET6_ADDRSTRLEN] = {0};
        inet_ntop(AF_INET6, &v6.sin6_addr, a, sizeof(a));
        inet_ntop(AF_INET6, &o.v6.sin6_addr, b, sizeof(b));
        return std::strcmp(a, b) == 0;
    }
    return false;
}

ProtoIPInfo::ProtoIPInfo(uint32_t ipv4Net, const std::vector<uint16_t>& p, ISPType isp) : ports(p), ispType(isp) {
    std::memset(&addr, 0, sizeof(addr));
    addr.v4.sin_family = AF_INET;
    addr.v4.sin_addr.s_addr = ipv4Net;
    getIpStr();
}

ProtoIPInfo::ProtoIPInfo(const ipaddr_union& a, const std::vector<uint16_t>& p, ISPType isp)
    : ports(p), ispType(isp), addr(a), fromSockAddr(1) {
    getIpStr();
}

void ProtoIPInfo::copy(const ProtoIPInfo& o) {
    groupId = o.groupId;
    ports = o.ports;
    ispType = o.ispType;
    used = o.used;
    addedTimeMs = o.addedTimeMs;
    addr = o.addr;
    fromSockAddr = o.fromSockAddr;
    ipText = o.ipText;
}

void ProtoIPInfo::addPorts(const std::vector<uint16_t>& p) { ports.insert(ports.end(), p.begin(), p.end()); }

const std::string& ProtoIPInfo::getIpStr() {
    if (!ipText.empty()) return ipText;
    char buf[INET6_ADDRSTRLEN] = {0};
    if (addr.sa.sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &addr.v6.sin6_addr, buf, 46);
        ipText = buf;
    } else if (addr.sa.sa_family == AF_INET) {
        inet_ntop(AF_INET, &addr.v4.sin_addr, buf, 16);
        ipText = buf;
    }
    return ipText;
}

void ProtoIPInfo::getRemoteAddress(socketaddress& out) {
    uint16_t port = 0;
    if (!ports.empty()) {
        std::shuffle(ports.begin(), ports.end(), rng());
        port = ports.back();
        ports.pop_back();
    }
    uint16_t net = htons(port);
    if (addr.sa.sa_family == AF_INET6)
        addr.v6.sin6_port = net;
    else
        addr.v4.sin_port = net;
    if (fromSockAddr) {
        out.setUseAsIs(true);
        if (addr.sa.sa_family == AF_INET6)
            out.setInet6(addr.v6);
        else
            out.setInet(addr.v4);
    } else {
        out.setUseAsIs(false);
        sockaddr_in a4;
        std::memset(&a4, 0, sizeof(a4));
        a4.sin_family = AF_INET;
        a4.sin_addr = addr.v4.sin_addr;
        out.setInet(a4);
    }
    out.setPort(net);
}

// ---------------- APIPMgr ----------------
APIPMgr::APIPMgr(ITaskThread* thread) : m_thread(thread), m_expiryTimer(true, thread) {
    m_expiryTimer.init(this, &APIPMgr::timeoutCheck, "checkAPTimeOut");
    startTimer(m_expiryTimer, NetSettings::get().apExpiryCheckMs);
}

APIPMgr::~APIPMgr() {
    clear();
    stopTimer(m_expiryTimer);
}

void APIPMgr::startTimer(ProtoTimer<APIPMgr>& t, uint32_t ms) {
    if (!m_thread) return;
    m_thread->remove(&t);
    m_thread->post(&t, ms);
}

void APIPMgr::stopTimer(ProtoTimer<APIPMgr>& t) {
    if (m_thread) m_thread->remove(&t);
}

void APIPMgr::clear() {
    for (auto* r : m_ap) delete r;
    for (auto* r : m_trans) delete r;
    m_ap.clear();
    m_trans.clear();
}

void APIPMgr::clearApIp() {
    for (auto* r : m_ap) delete r;
    m_ap.clear();
}

ProtoIPInfo* APIPMgr::findIn(std::vector<ProtoIPInfo*>& list, const ProtoIPInfo* rec) {
    if (!rec) return nullptr;
    for (auto* r : list)
        if (r && r->addr.compare(rec->addr)) return r;
    return nullptr;
}

bool APIPMgr::addTo(std::vector<ProtoIPInfo*>& list, ProtoIPInfo* rec) {
    if (!rec || rec->ports.empty()) return false;
    if (ProtoIPInfo* old = findIn(list, rec)) {
        old->used = false;
        old->ispType = rec->ispType;
        old->groupId = rec->groupId;
        old->addedTimeMs = currentSystemTimeMs();
        old->addPorts(rec->ports);
        return false;
    }
    list.push_back(rec);
    rec->addedTimeMs = currentSystemTimeMs();
    return true;
}

bool APIPMgr::addApIp(ProtoIPInfo* rec) { return addTo(m_ap, rec); }
bool APIPMgr::addTransApIp(ProtoIPInfo* rec) { return addTo(m_trans, rec); }
ProtoIPInfo* APIPMgr::findApIp(const ProtoIPInfo* rec) { return findIn(m_ap, rec); }
ProtoIPInfo* APIPMgr::findTransApIp(const ProtoIPInfo* rec) { return findIn(m_trans, rec); }

void APIPMgr::setUsed(const ProtoIPInfo* rec, bool u) {
    if (ProtoIPInfo* r = findIn(m_ap, rec)) r->used = u;
}
void APIPMgr::setTransUsed(const ProtoIPInfo* rec, bool u) {
    if (ProtoIPInfo* r = findIn(m_trans, rec)) r->used = u;
}

void APIPMgr::unusedIn(std::vector<ProtoIPInfo*>& list, bool anyIsp, ISPType isp, uint32_t n,
                       std::vector<ProtoIPInfo*>& out) {
    uint32_t got = 0;
    for (auto* r : list) {
        if (got >= n) break;
        if (r && !r->used && (anyIsp || r->ispType == isp)) {
            out.push_back(r);
            ++got;
        }
    }
}

void APIPMgr::getUnused(ISPType isp, uint32_t n, std::vector<ProtoIPInfo*>& out) { unusedIn(m_ap, false, isp, n, out); }
void APIPMgr::getTransUnused(ISPType isp, uint32_t n, std::vector<ProtoIPInfo*>& out) {
    unusedIn(m_trans, false, isp, n, out);
}
void APIPMgr::getUnused(uint32_t n, std::vector<ProtoIPInfo*>& out) { unusedIn(m_ap, true, 0, n, out); }
void APIPMgr::getTransUnused(uint32_t n, std::vector<ProtoIPInfo*>& out) { unusedIn(m_trans, true, 0, n, out); }

ProtoIPInfo* APIPMgr::unusedGroup(std::vector<ProtoIPInfo*>& list, const std::set<uint32_t>& groups, ISPType isp) {
    for (auto* r : list)
        if (r && !r->used && r->ispType == isp && !groups.count(r->groupId)) return r;
    for (auto* r : list)
        if (r && !r->used && r->ispType == isp) return r;
    return nullptr;
}
ProtoIPInfo* APIPMgr::getUnused(const std::set<uint32_t>& g, ISPType isp) { return unusedGroup(m_ap, g, isp); }
ProtoIPInfo* APIPMgr::getTransUnused(const std::set<uint32_t>& g, ISPType isp) { return unusedGroup(m_trans, g, isp); }

ProtoIPInfo* APIPMgr::getUnused(bool& debug) {
    debug = m_debug;
    for (auto* r : m_ap)
        if (r && !r->used) return r;
    return nullptr;
}
ProtoIPInfo* APIPMgr::getTransUnused(bool& debug) {
    debug = m_debug;
    for (auto* r : m_trans)
        if (r && !r->used) return r;
    return nullptr;
}

void APIPMgr::resetIn(std::vector<ProtoIPInfo*>& list, ISPType isp, uint32_t n) {
    uint32_t done = 0;
    for (auto* r : list) {
        if (done >= n) break;
        if (r && r->used && r->ispType == isp) {
            r->used = false;
            ++done;
        }
    }
}
void APIPMgr::resetUsed(ISPType isp, uint32_t n) { resetIn(m_ap, isp, n); }
void APIPMgr::resetTransUsed(ISPType isp, uint32_t n) { resetIn(m_trans, isp, n); }

std::string APIPMgr::ConvVecToString(const std::vector<uint16_t>& v) {
    std::string s;
    for (size_t i = 0; i < v.size(); ++i) {
        if (i) s += "-";
        s += std::to_string(v[i]);
    }
    return s;
}

bool APIPMgr::addDebugIp(uint32_t ipv4Net, const std::vector<uint16_t>& ports, bool transit) {
    m_debug = true;
    ProtoIPInfo* r = new ProtoIPInfo(ipv4Net, ports, 0);
    bool ok = transit ? addTransApIp(r) : addApIp(r);
    if (!ok) delete r;
    return ok;
}

void APIPMgr::expire(std::vector<ProtoIPInfo*>& list, uint64_t now) {
    uint64_t ttl = NetSettings::get().apAddressTtlMs;
    std::vector<ProtoIPInfo*> kept;
    for (auto* r : list) {
        if (!r) continue;
        if (r->addedTimeMs + ttl < now)
            delete r;
        else
            kept.push_back(r);
    }
    list.swap(kept);
}

void APIPMgr::timeoutCheck() {
    if (m_debug) return;
    uint64_t now = currentSystemTimeMs();
    expire(m_ap, now);
    expire(m_trans, now);
}

}  // namespace BaseNetMod
