#include "signalling/netmod/LbsLinkMgr.h"

#include "signalling/netmod/ApLinkMgr.h"
#include "signalling/netmod/LogFile.h"
#include "signalling/netmod/NetSettings.h"
#include "signalling/netmod/ProtoPacket.h"
#include "signalling/netmod/basemodmgr.h"
#include "signalling/netmod/dnstask.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <ctime>

namespace BaseNetMod {

namespace {
constexpr const char* kCls = "LbsLinkMgr";
BaseLog* logOf(NetChannel* c) { return c->getLog(); }
}  // namespace

LbsLinkMgr::LbsLinkMgr(ApLinkMgr* owner, NetChannel* channel)
    : m_owner(owner),
      m_channel(channel),
      m_ipMgr(new LbsIPMgr(channel)),
      m_openTimer(false, channel->getTaskThread()),
      m_removeTimer(false, channel->getTaskThread()) {
    m_hasDefaultIPs = m_ipMgr->hasDefaultIPs();
    m_openTimer.init(this, &LbsLinkMgr::onOpenTimer, "lbsOpen");
    m_removeTimer.init(this, &LbsLinkMgr::onRemoveTimer, "lbsRemove");
}

LbsLinkMgr::~LbsLinkMgr() {
    close(true);
    m_openTimer.remove();
    m_removeTimer.remove();
    delete m_ipMgr;
}

void LbsLinkMgr::open() {
    if (!m_links.empty()) {
        logOf(m_channel)->BLOG(kCls, "open", "lbs link connecting!!!");
        return;
    }
    m_owner->setEnableTrans(10);
    m_tryNum = 0;
    logOf(m_channel)->BLOG(kCls, "open", "start open lbs link");
    if (!m_cacheLoaded) {
        m_ipMgr->loadCacheIps();
        m_cacheLoaded = true;
    }
    m_rng.seed(unsigned(std::time(nullptr)));
    connect();
}

void LbsLinkMgr::connect() {
    IBaseProvider* prov = m_channel->getBaseProvider();
    bool ab = prov && prov->getABTest();
    logOf(m_channel)->BLOG(kCls, "connect", "connecting lbs link, ABTest/lbs udp size/tcp size/try num", ab,
                           m_links.size(), m_tcpLinks.size(), m_tryNum);
    startOpenTimer(getRetryTime());
    m_owner->setLbsFail();
    std::vector<ISPType> isps{1};
    std::vector<ProtoIPInfo*> cache, others;
    m_ipMgr->getLBSIP(SRC_CACHE, isps, 1, cache);
    logOf(m_channel)->BLOG(kCls, "connect", "cache ip size=", cache.size());
    uint32_t k = cache.empty() ? 3 : 2;
    if (ab) {
        int cost = m_ipMgr->getLBSIP(SRC_GSLB, isps, k, others);
        m_owner->setLbsDnsRtt(cost);
        logOf(m_channel)->BLOG(kCls, "connect", "gslb dns ip size=", others.size(), ",dns cost:", cost);
        if (others.empty()) {
            uint32_t m = m_tryNum % 7;
            if (m == 2 || m == 5) {
                int c2 = m_ipMgr->getLBSIP(SRC_DNS, isps, k, others);
                logOf(m_channel)->BLOG(kCls, "connect", "default dns ip size=", others.size(), ",dns cost:", c2);
                m_owner->setLbsDnsRtt(c2);
            } else if (m == 6) {
                m_ipMgr->getLBSIP(SRC_BUILTIN, isps, k, others);
                logOf(m_channel)->BLOG(kCls, "connect", "hard code ip size=", others.size());
            }
        }
    } else {
        uint32_t m = m_tryNum % 5;
        if (!(m == 3 && m_hasDefaultIPs)) {
            int cost = m_ipMgr->getLBSIP(SRC_DNS, isps, k, others);
            m_owner->setLbsDnsRtt(cost);
        }
        logOf(m_channel)->BLOG(kCls, "connect", "default dns ip size=", others.size());
        if (m == 1 && others.empty()) {
            m_ipMgr->getLBSIP(SRC_BUILTIN, isps, k, others);
            logOf(m_channel)->BLOG(kCls, "connect", "hard code ip size=", others.size());
        }
    }
    std::vector<ProtoIPInfo*> all = cache;
    all.insert(all.end(), others.begin(), others.end());
    openLink(m_tryNum % 2 == 0 && m_tcpLinks.size() <= 2, all);
}

uint32_t LbsLinkMgr::getRetryTime() {
    IBaseProvider* prov = m_channel->getBaseProvider();
    if (prov && prov->getABTest()) {
        static const uint32_t t[7] = {100, 300, 400, 400, 500, 500, 800};
        return t[m_tryNum % 7];
    }
    static const uint32_t t[5] = {100, 200, 200, 200, 400};
    uint32_t v = t[m_tryNum % 5];
    return m_hasDefaultIPs ? v * 2 : v;
}

uint32_t LbsLinkMgr::getLinkTimeout() {
    const NetSettings& s = NetSettings::get();
    return s.lookupUdpTimeoutBaseMs + s.lookupUdpTimeoutStepMs * uint32_t(m_rng() % 4);
}

void LbsLinkMgr::openLink(bool useTcp, const std::vector<ProtoIPInfo*>& addrs) {
    logOf(m_channel)->BLOG(kCls, "openLink", "open lbs link, useTcp/ipsize/trynum ", useTcp ? "true" : "false",
                           addrs.size(), m_tryNum);
    for (auto* a : addrs) openOneLink(useTcp, a);
}

void LbsLinkMgr::openOneLink(bool useTcp, ProtoIPInfo* addr) {
    const NetSettings& s = NetSettings::get();
    if (useTcp && m_tcpLinks.size() <= 2) {
        ApLink* l = new ApLink(this, m_channel, CONN_TCP, 0);
        int r = l->connect(addr, s.lookupTcpTimeoutsMs[m_rng() % 2]);
        if (r != 0) {
            m_owner->setNetError(r);
            logOf(m_channel)->BLOG(kCls, "openOneLink", "open tcp lbs link fail!!!");
            delete l;
        } else {
            logOf(m_channel)->BLOG(kCls, "openOneLink", "open tcp lbs link success, connId=", l->getConnId());
            add(l->getConnId(), l);
            m_tcpLinks.insert(l->getConnId());
        }
    }
    ApLink* u = new ApLink(this, m_channel, CONN_UDP, 0);
    int r1 = u->connect(addr, getLinkTimeout());
    int r2 = getAPInfo(u);
    if (r1 != 0 || r2 != 0) {
        m_owner->setNetError(r1);
        m_owner->setNetError(r2);
        logOf(m_channel)->BLOG(kCls, "openOneLink", "open udp lbs link fail!!!");
        delete u;
    } else {
        logOf(m_channel)->BLOG(kCls, "openOneLink", "open udp lbs link success, connId=", u->getConnId());
        add(u->getConnId(), u);
    }
}

int LbsLinkMgr::getAPInfo(ApLink* link) {
    IBaseProvider* prov = m_channel->getBaseProvider();
    PCS_GetAPInfo2 req;
    req.id64 = 0;
    req.appId = prov ? prov->getAppId() : 0;
    req.hdid = prov ? prov->hdid() : std::string();
    req.region = prov ? prov->getRegion() : std::string();
    req.props["LbsRetry"] = std::to_string(m_lbsRetry);
    int r = link->send(URI_GET_AP_INFO2, req);
    logOf(m_channel)->BLOG(kCls, "getAPInfo", "tryTimes/lastError/isTcp/connId", m_lbsRetry, r, link->isTcpConnType(),
                           link->getConnId());
    return r;
}

void LbsLinkMgr::onLinkEvent(int connId, CNetEvent& evt) {
    ApLink* l = getLink(connId);
    if (!l) return;
    if (evt.type == CNetEvent::EV_ERROR) {
        m_owner->setNetError(evt.errorCode);
        logOf(m_channel)->BLOG(kCls, "onLinkEvent", "lbs link error, close and delete connId=", connId);
        remove(connId, l);
    } else if (evt.type == CNetEvent::EV_CONNECTED) {
        logOf(m_channel)->BLOG(kCls, "onLinkEvent", "lbs link connected connId=", connId,
                               l->isTcpConnType() ? "tcp" : "udp");
        if (l->isTcpConnType()) getAPInfo(l);
    } else {
        logOf(m_channel)->BLOG(kCls, "onLinkEvent", "lbs link evtType", evt.type, "connId=", connId);
    }
}

void LbsLinkMgr::onLinkData(int connId, IProtoPacket* pkt) {
    if (!pkt || !pkt->getIsValid()) {
        logOf(m_channel)->BLOG(kCls, "onLinkData", "invalid lbs data,connId=", connId);
        return;
    }
    ApLink* l = getLink(connId);
    if (!l) {
        logOf(m_channel)->BLOG(kCls, "onLinkData", "ERROR!never come here,not find lbs link!!!");
        return;
    }
    uint32_t uri = pkt->getUri();
    logOf(m_channel)->BLOG(kCls, "onLinkData", "recv lbs link data uri", uri >> 8, uri & 0xFF, "connId=", connId);
    if (uri != URI_GET_AP_INFO2_RES) return;
    PCS_GetAPInfo2Res res;
    if (!pkt->unpack(res)) logOf(m_channel)->BLOG(kCls, "onLinkData", "unpack failed!!! ");
    onGetAPInfoRes(l, res, pkt->getConnId());
}

void LbsLinkMgr::onLinkTimeout(int connId) {
    ApLink* l = getLink(connId);
    if (!l) {
        logOf(m_channel)->BLOG(kCls, "onLinkTimeout", "not find lbslink connId=", connId);
        return;
    }
    logOf(m_channel)->BLOG(kCls, "onLinkTimeout", "one lbslink timeout connId=", connId);
    m_owner->addFailLbsIp(l->getConnIpStr());
    remove(connId, l);
}

void LbsLinkMgr::onGetAPInfoRes(ApLink* link, PCS_GetAPInfo2Res& res, int connId) {
    IBaseProvider* prov = m_channel->getBaseProvider();
    bool useTrans = prov && prov->getUseTrans();
    std::string wan = ProtoHelper::IPv4ToString(res.myWanIp);
    logOf(m_channel)->BLOG(kCls, "onGetAPInfoRes", "areaType/ispType/appEnableTrans/MyWanIp", res.areaType, res.ispType,
                           useTrans ? "true" : "false", wan);
    auto it = res.props.find("enableAccessTrans");
    int state = (useTrans && it != res.props.end() && it->second == "1") ? 11 : 12;
    m_owner->setEnableTrans(state);
    logOf(m_channel)->BLOG(kCls, "onGetAPInfoRes", "tcp ap size/trans ap size/enable trans", res.tcpAps.size(),
                           res.transAps.size(), state == 11 ? "true" : "false", "connId=", connId);
    if (res.tcpAps.empty() && !(state == 11 && !res.transAps.empty())) return;
    NetworkArea area;
    area.areaType = res.areaType;
    area.ispType = res.ispType;
    area.wanIp = res.myWanIp;
    m_channel->onEventWanArea(area);
    uint64_t now = currentSystemTimeMs();
    m_owner->setLbsSucc(wan, link->getConnIpStr(), uint32_t(now - link->getConnectStart()), now);
    ProtoIPInfo* a = link->getAddress();
    if (a && a->addr.sa.sa_family == AF_INET) {
        ProtoIPInfo* c = new ProtoIPInfo(*a);
        c->used = false;
        if (!m_ipMgr->addCacheIp(c)) delete c;
    }
    stopOpenTimer();
    removeAllExcept(link);
    APIPMgr* pool = m_owner->pool();
    for (const auto& ap : res.tcpAps) {
        ProtoIPInfo* r = new ProtoIPInfo(inet_addr(ap.ip.c_str()), ap.ports, res.ispType);
        if (pool->addApIp(r)) {
            logOf(m_channel)->BLOG(kCls, "onGetAPInfoRes", "add one tcp ip=", ap.ip);
        } else {
            delete r;
            logOf(m_channel)->BLOG(kCls, "onGetAPInfoRes", "add one tcp ip=", ap.ip, "failed!!!");
        }
    }
    if (state == 11) {
        for (const auto& ap : res.transAps) {
            ProtoIPInfo* r = new ProtoIPInfo(inet_addr(ap.ip.c_str()), ap.ports, res.ispType);
            if (pool->addTransApIp(r)) {
                logOf(m_channel)->BLOG(kCls, "onGetAPInfoRes", "add one trans ip=", ap.ip);
            } else {
                delete r;
                logOf(m_channel)->BLOG(kCls, "onGetAPInfoRes", "add one trans ip=", ap.ip, "failed!!!");
            }
        }
    }
    m_owner->connect();
}

ApLink* LbsLinkMgr::getLink(int connId) {
    auto it = m_links.find(connId);
    return it == m_links.end() ? nullptr : it->second;
}

void LbsLinkMgr::add(int connId, ApLink* link) {
    m_owner->addLbsLink(connId);
    m_links[connId] = link;
    m_retired.erase(link);
}

void LbsLinkMgr::remove(int connId, ApLink* link) {
    link->onInvalid();
    m_owner->removeLbsLink(connId);
    m_links.erase(connId);
    m_tcpLinks.erase(connId);
    m_retired.insert(link);
    startRemoveTimer();
}

void LbsLinkMgr::removeAllExcept(ApLink* link) {
    logOf(m_channel)->BLOG(kCls, "removeAllExcept", "size", m_links.size(), "connId=", link ? link->getConnId() : -1);
    for (auto& kv : m_links) {
        kv.second->onInvalid();
        m_owner->removeLbsLink(kv.first);
        m_retired.insert(kv.second);
    }
    m_links.clear();
    m_tcpLinks.clear();
    ++m_lbsRetry;
    startRemoveTimer();
}

void LbsLinkMgr::startOpenTimer(uint32_t ms) {
    m_openTimer.remove();
    m_openTimer.post(ms);
}

void LbsLinkMgr::stopOpenTimer() { m_openTimer.remove(); }

void LbsLinkMgr::startRemoveTimer() {
    if (m_retired.empty() || m_removeArmed) return;
    logOf(m_channel)->BLOG(kCls, "startRemoveTimer", "invalid size", m_retired.size());
    m_removeTimer.post(NetSettings::get().lookupRemoveDelayMs);
    m_removeArmed = true;
}

void LbsLinkMgr::stopRemoveTimer() {
    m_removeTimer.remove();
    m_removeArmed = false;
}

void LbsLinkMgr::onRemoveTimer() {
    logOf(m_channel)->BLOG(kCls, "onRemoveTimer", "invlaid lbs link size=", m_retired.size());
    stopRemoveTimer();
    std::set<ApLink*> doomed;
    doomed.swap(m_retired);
    for (ApLink* l : doomed) delete l;
}

void LbsLinkMgr::onOpenTimer() {
    logOf(m_channel)->BLOG(kCls, "onOpenTimer", "onOpenTimer");
    ++m_tryNum;
    close(false);
    connect();
}

void LbsLinkMgr::close(bool all) {
    logOf(m_channel)->BLOG(kCls, "close", "lbslink size/invalid size", m_links.size(), m_retired.size());
    stopOpenTimer();
    if (all) {
        for (auto& kv : m_links) {
            m_owner->removeLbsLink(kv.first);
            delete kv.second;
        }
        m_links.clear();
        m_tcpLinks.clear();
        m_lbsRetry = 0;
        m_ipMgr->flushCacheIps();
    }
    for (ApLink* l : m_retired) {
        m_owner->removeLbsLink(l->getConnId());
        delete l;
    }
    m_retired.clear();
    stopRemoveTimer();
}

void LbsLinkMgr::addDebugIp(uint32_t ipv4Net, const std::vector<uint16_t>& ports) {
    logOf(m_channel)->BLOG(kCls, "addDebugIp", "Test LBS IP:", ProtoHelper::IPv4ToString(ipv4Net));
    m_ipMgr->addDebugIp(ipv4Net, ports);
}

void LbsLinkMgr::enableDebugDNS(const std::vector<uint16_t>& ports) {
    logOf(m_channel)->BLOG(kCls, "enableDebugDNS", "enableDebugDNS");
    m_ipMgr->enableDebugDNS(ports);
}

}  // namespace BaseNetMod
