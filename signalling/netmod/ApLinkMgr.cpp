#include "signalling/netmod/ApLinkMgr.h"

#include "signalling/netmod/LogFile.h"
#include "signalling/netmod/NetSettings.h"
#include "signalling/netmod/ProtoPacket.h"
#include "signalling/netmod/basemodmgr.h"
#include "signalling/netmod/dnstask.h"
#include "signalling/netmod/netmodimp.h"

namespace BaseNetMod {

std::atomic<uint8_t> TcpTimeoutInterval[4] = {0, 0, 0, 0};
std::atomic<uint32_t> DefaultKeepAliveInterval{20000};
std::atomic<uint32_t> DefaultKeepAliveTimeout{60000};

namespace {
constexpr const char* kCls = "ApLinkMgr";
constexpr uint32_t kNoSlot = 0;
BaseLog* lg(NetChannel* c) { return c->getLog(); }
}  // namespace

void ApLinkMgr::resetProcessValues() {
    for (auto& f : TcpTimeoutInterval) f = 0;
    DefaultKeepAliveInterval = 20000;
    DefaultKeepAliveTimeout = 60000;
}

ApLinkMgr::ApLinkMgr(NetChannel* channel)
    : m_channel(channel),
      m_lbs(nullptr),
      m_pool(new APIPMgr(channel->getTaskThread())),
      m_openTimer(false, channel->getTaskThread()),
      m_removeTimer(false, channel->getTaskThread()),
      m_nextLinkTimer(false, channel->getTaskThread()),
      m_keepAliveTimer(true, channel->getTaskThread()),
      m_reportTimer(true, channel->getTaskThread()) {
    m_openTimer.init(this, &ApLinkMgr::onOpenTimer, "apOpen");
    m_removeTimer.init(this, &ApLinkMgr::onRemoveTimer, "apRemove");
    m_nextLinkTimer.init(this, &ApLinkMgr::onNextLinkTimer, "apNextLink");
    m_keepAliveTimer.init(this, &ApLinkMgr::onKeepAlive, "keepAlive");
    m_reportTimer.init(this, &ApLinkMgr::onReportTimer, "apReport");
    m_lbs = new LbsLinkMgr(this, channel);
}

ApLinkMgr::~ApLinkMgr() {
    close();
    m_openTimer.remove();
    m_removeTimer.remove();
    m_nextLinkTimer.remove();
    m_keepAliveTimer.remove();
    m_reportTimer.remove();
    delete m_lbs;
    delete m_pool;
}

bool ApLinkMgr::transAllowed() {
    IBaseProvider* p = m_channel->getBaseProvider();
    return p && p->getUseTrans();
}

bool ApLinkMgr::open(int linkType) {
    IBaseProvider* p = m_channel->getBaseProvider();
    m_linkType = linkType;
    lg(m_channel)->BLOG(kCls, "open", "start open appId/linkType/ABTest", p ? p->getAppId() : 0, linkType,
                        p && p->getABTest());
    startOpen();
    bool r = connect();
    lg(m_channel)->BLOG(kCls, "open", "end open appId/linkType/ABTest", p ? p->getAppId() : 0, linkType,
                        p && p->getABTest());
    return r;
}

bool ApLinkMgr::open() {
    IBaseProvider* p = m_channel->getBaseProvider();
    lg(m_channel)->BLOG(kCls, "open", "start open appId/ABTest", p ? p->getAppId() : 0, p && p->getABTest());
    startOpen();
    bool r = connect();
    lg(m_channel)->BLOG(kCls, "open", "end open appId/ABTest", p ? p->getAppId() : 0, p && p->getABTest());
    return r;
}

void ApLinkMgr::addDebugIp(int linkType, uint32_t ipv4Net, const std::vector<uint16_t>& ports) {
    m_linkType = linkType;
    switch (linkType) {
        case 0:
            lg(m_channel)->BLOG(kCls, "addDebugIp", "warning Release linkType:", linkType);
            break;
        case 65:
            lg(m_channel)->BLOG(kCls, "addDebugIp", "Straight Test TCP AP linkType:", linkType);
            m_pool->addDebugIp(ipv4Net, ports, false);
            break;
        case 66:
            lg(m_channel)->BLOG(kCls, "addDebugIp", "Straight Test Trans AP linkType:", linkType);
            m_pool->addDebugIp(ipv4Net, ports, true);
            break;
        case 67:
            lg(m_channel)->BLOG(kCls, "addDebugIp", "Straight Test LBS IP to Get TCP AP linkType:", linkType);
            m_lbs->addDebugIp(ipv4Net, ports);
            break;
        case 68:
            lg(m_channel)->BLOG(kCls, "addDebugIp", "Straight Test LBS IP to Get Trans AP linkType:", linkType);
            m_lbs->addDebugIp(ipv4Net, ports);
            break;
        case 69:
            lg(m_channel)->BLOG(kCls, "addDebugIp", "Host Test LBS to Get TCP AP linkType:", linkType);
            m_lbs->enableDebugDNS(ports);
            break;
        case 70:
            lg(m_channel)->BLOG(kCls, "addDebugIp", "Host Test LBS to Get Trans AP linkType:", linkType);
            m_lbs->enableDebugDNS(ports);
            break;
        default:
            lg(m_channel)->BLOG(kCls, "addDebugIp", "invalid Test linkType:", linkType);
            break;
    }
}

uint32_t ApLinkMgr::getLinkTimeout(uint32_t& slot) {
    const NetSettings& s = NetSettings::get();
    for (uint32_t i = 0; i < 4; ++i) {
        uint8_t expected = 0;
        if (TcpTimeoutInterval[i].compare_exchange_strong(expected, 1)) {
            slot = i;
            return s.apLinkTimeoutsMs[i];
        }
    }
    slot = kNoSlot;
    return s.apLinkTimeoutBeyondMs;
}

void ApLinkMgr::releaseSlot(int connId) {
    auto it = m_slots.find(connId);
    uint32_t slot = it == m_slots.end() ? 0 : it->second;
    TcpTimeoutInterval[slot] = 0;
    if (it != m_slots.end()) m_slots.erase(it);
}

void ApLinkMgr::startOpen() {
    m_quality.totalCost = currentSystemTimeMs();
    m_quality.retryCount += 1;
    lg(m_channel)->BLOG(kCls, "startOpen", "retryCount/ts", m_quality.retryCount, m_quality.totalCost);
    startOpenTimer(NetSettings::get().apOpenTimeoutMs);
    m_channel->onEventError(1);
    startReportTimer();
}

void ApLinkMgr::startReportTimer() {
    int t = m_channel->getNetworkType();
    if (t == 1 || t == 2) {
        lg(m_channel)->BLOG(kCls, "startReportTimer", "to collect quality data per 6s");
        m_reportTimer.remove();
        m_reportTimer.post(NetSettings::get().apReportIntervalMs);
    } else {
        lg(m_channel)->BLOG(kCls, "startReportTimer", "no network");
    }
}

bool ApLinkMgr::connect() {
    lg(m_channel)->BLOG(kCls, "connect", "connecting link size", m_connecting.size());
    if (m_connecting.size() > 3) return true;
    // A link started less than the start spacing ago: the next start waits
    // for its timer, whoever asks for it meanwhile.
    if (m_nextLinkPending) return true;
    int testAttempts = 0;
    int rearms = 0;
    while (m_connecting.size() < 4 && !gToExit.load()) {
        ProtoIPInfo* addr = nullptr;
        uint32_t transit = 0;
        bool debug = false;
        switch (m_linkType) {
            case 0:
                if (transAllowed() && (addr = m_pool->getTransUnused(debug)))
                    transit = 1;
                else
                    addr = m_pool->getUnused(debug);
                break;
            case 65:
            case 67:
            case 69:
                addr = m_pool->getUnused(debug);
                break;
            case 66:
            case 68:
            case 70:
                if (transAllowed()) {
                    transit = 1;
                    addr = m_pool->getTransUnused(debug);
                    if (!addr) addr = m_pool->getUnused(debug);
                } else {
                    addr = m_pool->getUnused(debug);
                }
                break;
            default:
                break;
        }
        if (!addr) {
            if (m_linkType == 0) {
                m_lbs->open();
                lg(m_channel)->BLOG(kCls, "connect", "lbs link open end");
                return true;
            }
            if (debug) {
                m_pool->resetTransUsed(0, 10);
                m_pool->resetUsed(0, 10);
                if (++rearms > 21) {
                    // Nothing to re-arm either: the test addresses are gone.
                    lg(m_channel)->BLOG(kCls, "connect", "open fix ip too much fail");
                    m_channel->close();
                    return false;
                }
                continue;
            }
            m_lbs->open();
            lg(m_channel)->BLOG(kCls, "connect", "test lbs link open end");
            return true;
        }
        if (debug) {
            if (testAttempts >= 21) {
                lg(m_channel)->BLOG(kCls, "connect", "open fix ip too much fail");
                m_channel->close();
                return false;
            }
            ++testAttempts;
        }
        lg(m_channel)->BLOG(kCls, "connect", "connect one ap ip", addr->getIpStr());
        ApLink* link = new ApLink(this, m_channel, CONN_TCP, transit);
        uint32_t slot = 0;
        uint32_t to = getLinkTimeout(slot);
        int r = link->connect(addr, to);
        if (r != 0) {
            setNetError(r);
            delete link;
            lg(m_channel)->BLOG(kCls, "connect", "connect failed!!!");
        } else {
            m_slots[link->getConnId()] = slot;
            add(link->getConnId(), link);
            lg(m_channel)->BLOG(kCls, "connect", "connect success, connId=", link->getConnId());
            uint32_t spacing = NetSettings::get().apLinkStartSpacingMs;
            if (m_connecting.size() <= 3 && spacing) {
                // The next link starts from a timer: the task thread is free
                // to handle this link's answer in the meantime.
                addr->used = true;
                m_nextLinkTimer.remove();
                m_nextLinkTimer.post(spacing);
                m_nextLinkPending = true;
                return true;
            }
        }
        addr->used = true;
    }
    return true;
}

void ApLinkMgr::onNextLinkTimer() {
    m_nextLinkPending = false;
    // A link that connected meanwhile ends the race.
    if (m_active) return;
    connect();
}

void ApLinkMgr::onConnected(int connId) {
    if (m_active) {
        if (m_active->getConnId() == connId) {
            lg(m_channel)->BLOG(kCls, "onConnected", "duplicate active link connId=", connId);
            return;
        }
        lg(m_channel)->BLOG(kCls, "onConnected", "already active link connId=", m_active->getConnId());
        removeAllExcept(nullptr);
        return;
    }
    lg(m_channel)->BLOG(kCls, "onConnected", "success active link connId=", connId, "atrans=", m_quality.atrans);
    ApLink* link = getLink(connId);
    if (!link) {
        lg(m_channel)->BLOG(kCls, "onConnected", "no connecting link connId=", connId);
        return;
    }
    uint64_t now = currentSystemTimeMs();
    m_quality.lbsIps = {m_lbsIp};
    m_quality.lbsCost = int32_t(m_lbsSuccCost);
    m_quality.apIps.insert(link->getConnIpStr());
    m_quality.apCost = int32_t(now - link->getConnectStart());
    m_quality.code = 0;
    int savedAtrans = m_quality.atrans;
    if (m_quality.atrans == 11) m_quality.atrans = 14 - (link->isTransAp() ? 1 : 0);
    m_quality.totalCost = now - m_quality.totalCost;
    m_active = link;
    m_nextLinkTimer.remove();
    m_nextLinkPending = false;
    link->onConnected();
    startKeepAlive();
    stopOpenTimer();
    removeAllExcept(link);
    m_lbs->close(true);
    m_channel->onEventConnected(2, m_quality);
    m_quality.atrans = savedAtrans;
    m_quality.retryCount = 0;
    lg(m_channel)->BLOG(kCls, "onConnected", "end:", link->getConnIpStr());
    if (link->isTransAp()) m_pool->clearApIp();
}

void ApLinkMgr::onLinkEvent(int connId, CNetEvent& evt) {
    if (m_lbsIds.count(connId)) {
        lg(m_channel)->BLOG(kCls, "onLinkEvent", "lbs evtType", evt.type, "connId=", connId);
        m_lbs->onLinkEvent(connId, evt);
        return;
    }
    if (ApLink* l = getLink(connId)) l->setLinkStatus(evt.layerStatus);
    if (evt.type == CNetEvent::EV_ERROR) {
        setNetError(evt.errorCode);
        onError(connId);
    } else if (evt.type == CNetEvent::EV_CONNECTED) {
        onConnected(connId);
    }
}

void ApLinkMgr::onError(int connId) {
    lg(m_channel)->BLOG(kCls, "onError", "aplink size/conndId=", m_connecting.size(), connId);
    if (m_active && m_active->getConnId() == connId) {
        onActiveError();
        return;
    }
    ApLink* link = getLink(connId);
    if (!link) {
        lg(m_channel)->BLOG(kCls, "onError", "ERROR!never come here");
        return;
    }
    lg(m_channel)->BLOG(kCls, "onError", "old connId=", connId);
    m_channel->getNetmod()->ConnClose(connId);
    remove(connId, link);
    uint32_t slot = 0;
    uint32_t to = getLinkTimeout(slot);
    int r = link->reconnect(to);
    if (r != 0) {
        setNetError(r);
        lg(m_channel)->BLOG(kCls, "onError", "reconnect fail");
    } else {
        m_slots[link->getConnId()] = slot;
        add(link->getConnId(), link);
    }
    connect();
}

void ApLinkMgr::onActiveError() {
    if (!m_active) {
        lg(m_channel)->BLOG(kCls, "onActiveError", "no active link");
        return;
    }
    m_channel->onEventError(5);
    stopKeepAlive();
    ApLink* link = m_active;
    m_channel->getNetmod()->ConnClose(link->getConnId());
    lg(m_channel)->BLOG(kCls, "onActiveError", "reconnect active connId=", link->getConnId());
    remove(link->getConnId(), link);
    m_active = nullptr;
    uint32_t slot = 0;
    uint32_t to = getLinkTimeout(slot);
    int r = link->reconnect(to);
    if (r != 0) {
        setNetError(r);
        lg(m_channel)->BLOG(kCls, "onActiveError", "reconnect active link fail");
    } else {
        m_slots[link->getConnId()] = slot;
        add(link->getConnId(), link);
    }
    startOpen();
    connect();
}

void ApLinkMgr::onLinkTimeout(int connId) {
    if (ApLink* l = getLink(connId)) {
        lg(m_channel)->BLOG(kCls, "onLinkTimeout", "one aplink timeout connId=", connId);
        remove(connId, l);
    } else {
        lg(m_channel)->BLOG(kCls, "onLinkTimeout", "not find aplink connId=", connId);
    }
    connect();
}

void ApLinkMgr::onOpenTimer() {
    lg(m_channel)->BLOG(kCls, "onOpenTimer", "try connect ap time out");
    uint64_t now = currentSystemTimeMs();
    if (!m_samples.empty()) {
        ConnectedQuality s = m_samples[now % m_samples.size()];
        lg(m_channel)->BLOG(kCls, "onOpenTimer", "report fail quality,code:", s.code);
        s.totalCost = now - m_quality.totalCost;
        s.retryCount = m_quality.retryCount;
        s.atrans = m_quality.atrans;
        m_samples.clear();
        m_channel->onEventConnecting(s);
    }
    if (m_channel->getNetworkType() != 0 || m_quality.retryCount < 3) {
        startOpen();
    } else {
        m_quality.retryCount = 0;
        close();
        m_channel->onTimeout();
    }
}

void ApLinkMgr::onReportTimer() {
    uint64_t now = currentSystemTimeMs();
    m_quality.apCost = 6000;
    if (m_lbsSuccMs && now - m_lbsSuccMs <= 9000) {
        m_quality.code = 2;
        m_quality.lbsIps = {m_lbsIp};
        m_quality.lbsCost = int32_t(m_lbsSuccCost);
    }
    for (auto& kv : m_connecting) {
        if (now - kv.second->getConnectStart() > 4000) {
            m_quality.lbsIps = {m_lbsIp};
            m_quality.lbsCost = int32_t(m_lbsSuccCost);
            m_quality.code = 100 + kv.second->getLinkStatus();
            m_quality.apIps.insert(kv.second->getConnIpStr());
        }
    }
    lg(m_channel)->BLOG(kCls, "onReportTimer", "add a quality,code:", m_quality.code);
    m_samples.push_back(m_quality);
    m_lbsSuccMs = 0;
    m_lbsSuccCost = 0;
    m_lbsIp.clear();
    m_quality.reset();
}

void ApLinkMgr::startKeepAlive() {
    m_lastRecvMs = m_lastPingMs = currentSystemTimeMs();
    lg(m_channel)->BLOG(kCls, "startKeepAlive", "last recv pong from ap(ms)=", m_lastRecvMs);
    sendPing();
    m_keepAliveTimer.remove();
    m_keepAliveTimer.post(DefaultKeepAliveInterval.load());
}

void ApLinkMgr::stopKeepAlive() {
    lg(m_channel)->BLOG(kCls, "stopKeepAlive", "stopKeepAlive");
    m_keepAliveTimer.remove();
}

void ApLinkMgr::sendPing() {
    if (!m_active) return;
    PCS_ServicePingRequest req;
    IBaseProvider* p = m_channel->getBaseProvider();
    req.appId = p ? p->getAppId() : 0;
    m_active->send(URI_SERVICE_PING, req);
}

void ApLinkMgr::onKeepAlive() {
    if (!m_active) {
        lg(m_channel)->BLOG(kCls, "onKeepAlive", "ERROR,never come here!!!");
        return;
    }
    uint64_t now = currentSystemTimeMs();
    lg(m_channel)->BLOG(kCls, "onKeepAlive", "connId=", m_active->getConnId(), "ip=", m_active->getConnIpStr(),
                        m_active->getConnPortStr(), now);
    if (now - m_lastRecvMs > DefaultKeepAliveTimeout.load()) {
        lg(m_channel)->BLOG(kCls, "onKeepAlive", "not recv data in alive time:", DefaultKeepAliveTimeout.load());
        onActiveError();
        return;
    }
    sendPing();
    m_lastPingMs = now;
}

void ApLinkMgr::onLinkData(int connId, IProtoPacket* pkt) {
    if (m_lbsIds.count(connId)) {
        m_lbs->onLinkData(connId, pkt);
        return;
    }
    if (!m_active || m_active->getConnId() != connId) {
        lg(m_channel)->BLOG(kCls, "onLinkData", "active link", m_active ? m_active->getConnId() : -1,
                            "connId=", connId);
        return;
    }
    m_lastRecvMs = currentSystemTimeMs();
    if (pkt->getUri() == URI_SERVICE_PONG) {
        PCS_ServicePingResponse res;
        if (!pkt->unpack(res)) {
            lg(m_channel)->BLOG(kCls, "onLinkData", "unpack failed:uri=", pkt->getUri() >> 8, pkt->getUri() & 0xFF);
        } else if (res.heartbeatTimeout >= 15 && res.heartbeatTimeout <= 60 && res.heartbeatTimeout != m_heartbeatSec) {
            m_heartbeatSec = res.heartbeatTimeout;
            DefaultKeepAliveTimeout = res.heartbeatTimeout * 1000;
            DefaultKeepAliveInterval = (res.heartbeatTimeout / 3) * 1000;
            lg(m_channel)->BLOG(kCls, "onLinkData", "change heartbeat timeout:", res.heartbeatTimeout,
                                DefaultKeepAliveInterval.load());
            m_keepAliveTimer.remove();
            m_keepAliveTimer.post(DefaultKeepAliveInterval.load());
        }
    }
    m_channel->onData(pkt);
}

void ApLinkMgr::close() {
    lg(m_channel)->BLOG(kCls, "close", "aplink size/invalid size", m_connecting.size(), m_retired.size(),
                        "active connId=", m_active ? m_active->getConnId() : -1);
    stopOpenTimer();
    stopKeepAlive();
    m_nextLinkTimer.remove();
    m_nextLinkPending = false;
    BaseModMgr* mgr = m_channel->getModMgr();
    if (m_active) {
        mgr->delLink(m_active->getConnId());
        delete m_active;
        m_active = nullptr;
    }
    for (auto& kv : m_connecting) {
        mgr->delLink(kv.first);
        delete kv.second;
    }
    m_connecting.clear();
    m_slots.clear();
    for (auto& f : TcpTimeoutInterval) f = 0;
    for (ApLink* l : m_retired) {
        mgr->delLink(l->getConnId());
        delete l;
    }
    m_retired.clear();
    stopRemoveTimer();
    m_lbs->close(true);
}

int ApLinkMgr::send(uint32_t uri, const Marshallable& msg) { return m_active ? m_active->send(uri, msg) : 0; }
int ApLinkMgr::send(const std::string& bytes) { return m_active ? m_active->send(bytes) : 0; }

std::string ApLinkMgr::getIpStr(std::string& ip, std::string& port) {
    if (m_active) {
        ip = m_active->getConnIpStr();
        port = m_active->getConnPortStr();
    }
    return m_quality.myIp;
}

void ApLinkMgr::onNetworkChange(int type) {
    lg(m_channel)->BLOG(kCls, "onNetworkChange", "new network status:", type);
    if (type != 0) {
        startReportTimer();
    } else {
        m_samples.clear();
        m_reportTimer.remove();
    }
}

void ApLinkMgr::addLbsLink(int connId) {
    lg(m_channel)->BLOG(kCls, "addLbsLink", "new lbs connId=", connId);
    m_channel->getModMgr()->addLink(connId, m_channel);
    m_lbsIds.insert(connId);
}

void ApLinkMgr::removeLbsLink(int connId) {
    lg(m_channel)->BLOG(kCls, "removeLbsLink", "invalid lbs link connId=", connId);
    m_channel->getModMgr()->delLink(connId);
    m_lbsIds.erase(connId);
}

void ApLinkMgr::setLbsFail() {
    m_quality.lbsCost = 6000;
    m_quality.code = 3;
}

void ApLinkMgr::setLbsDnsRtt(int cost) {
    m_quality.dnsCost = cost == -1 ? 0 : cost;
    m_quality.code = cost == -1 ? 5 : 4;
}

void ApLinkMgr::addFailLbsIp(const std::string& ip) { m_quality.lbsIps.insert(ip); }

void ApLinkMgr::setLbsSucc(const std::string& myIp, const std::string& lbsIp, uint32_t cost, uint64_t now) {
    m_lbsSuccMs = now;
    m_lbsIp = lbsIp;
    m_lbsSuccCost = cost;
    m_quality.myIp = myIp;
    m_quality.code = 2;
}

void ApLinkMgr::setNetError(int code) {
    lg(m_channel)->BLOG(kCls, "setNetError", "last net error:", code);
    if (code >= 1) {
        m_reportTimer.remove();
        m_lbsSuccMs = 0;
        m_lbsSuccCost = 0;
        m_lbsIp.clear();
        m_quality.code = 0;
        m_quality.dnsCost = 0;
        m_quality.lbsIps.clear();
        m_quality.apIps.clear();
    }
}

void ApLinkMgr::setTCPLinkEncStatus(int connId, int status) {
    if (ApLink* l = getLink(connId)) l->setLinkStatus(status);
}

void ApLinkMgr::add(int connId, ApLink* link) {
    lg(m_channel)->BLOG(kCls, "add", "new ap connId=", connId);
    m_connecting[connId] = link;
    m_retired.erase(link);
    m_channel->getModMgr()->addLink(connId, m_channel);
}

void ApLinkMgr::remove(int connId, ApLink* link) {
    lg(m_channel)->BLOG(kCls, "remove", "invalid ap connId=", connId);
    m_connecting.erase(connId);
    releaseSlot(connId);
    link->onInvalid();
    m_retired.insert(link);
    m_channel->getModMgr()->delLink(connId);
    startRemoveTimer();
}

ApLink* ApLinkMgr::getLink(int connId) {
    auto it = m_connecting.find(connId);
    return it == m_connecting.end() ? nullptr : it->second;
}

void ApLinkMgr::removeAllExcept(ApLink* keep) {
    lg(m_channel)->BLOG(kCls, "removeAllExcept", "size", m_connecting.size(), "connId=", keep ? keep->getConnId() : -1);
    for (auto& kv : m_connecting) {
        if (kv.second == keep) continue;
        kv.second->onInvalid();
        m_retired.insert(kv.second);
        m_channel->getModMgr()->delLink(kv.first);
    }
    m_connecting.clear();
    m_slots.clear();
    for (auto& f : TcpTimeoutInterval) f = 0;
    startRemoveTimer();
}

void ApLinkMgr::startRemoveTimer() {
    if (m_retired.empty() || m_removeArmed) return;
    lg(m_channel)->BLOG(kCls, "startRemoveTimer", "invalid size", m_retired.size());
    m_removeTimer.post(NetSettings::get().apRemoveDelayMs);
    m_removeArmed = true;
}

void ApLinkMgr::stopRemoveTimer() {
    m_removeTimer.remove();
    m_removeArmed = false;
}

void ApLinkMgr::onRemoveTimer() {
    lg(m_channel)->BLOG(kCls, "onRemoveTimer", "invlaid ap link size=", m_retired.size());
    stopRemoveTimer();
    std::set<ApLink*> doomed;
    doomed.swap(m_retired);
    for (ApLink* l : doomed) {
        m_channel->getModMgr()->delLink(l->getConnId());
        delete l;
    }
}

void ApLinkMgr::startOpenTimer(uint32_t ms) {
    lg(m_channel)->BLOG(kCls, "startOpenTimer", "period=", ms);
    m_openTimer.remove();
    m_openTimer.post(ms);
}

void ApLinkMgr::stopOpenTimer() {
    lg(m_channel)->BLOG(kCls, "stopOpenTimer", "stopOpenTimer");
    m_openTimer.remove();
    m_reportTimer.remove();
    m_samples.clear();
}

}  // namespace BaseNetMod
