#include "signalling/netmod/basemodmgr.h"

#include "signalling/netmod/ApLinkMgr.h"
#include "signalling/netmod/LocalChannel.h"
#include "signalling/netmod/dnstask.h"
#include "signalling/netmod/netmodimp.h"

#include <vector>

namespace BaseNetMod {

namespace {
constexpr const char* kMgr = "BaseModMgr";
constexpr const char* kCh = "NetChannel";
}  // namespace

IBaseMod* IBaseMod::createInstance(Log* log, int networkType, IBaseProvider* provider) {
    return new BaseModMgr(log, networkType, provider);
}

void IBaseMod::releaseInstance(IBaseMod* mod) { delete mod; }

BaseModMgr::BaseModMgr(Log* log, int networkType, IBaseProvider* provider)
    : m_provider(provider), m_log(new BaseLog(log)), m_lock(new MutexLock), m_networkType(networkType) {
    m_taskThread = new ProtoTaskThreadImp(log, this);
    m_netMod = createNetMod(m_taskThread, this, m_log, provider ? provider->getAppId() : 0);
    m_dns = new DNSTool(m_log, provider);
    m_dns->start();
    m_taskThread->start();
    m_netMod->NetModStart();
}

BaseModMgr::~BaseModMgr() {
    // Releasing without stopInstance must not leave the I/O thread posting
    // into a deleted task thread.
    m_netMod->NetModStop();
    m_taskThread->stop();
    m_dns->stop();
    delete m_taskThread;
    delete m_netMod;
    delete m_dns;
    delete m_log;
    delete m_lock;
}

void BaseModMgr::stopInstance() {
    m_netMod->NetModStop();
    m_taskThread->stop();
    m_dns->stop();
}

IChannel* BaseModMgr::createChannel(uint32_t appId, const std::string& region) {
    m_log->BLOG(kMgr, "createChannel", "appId/region", appId, region);
    NetChannel* ch = new NetChannel(this, appId, region);
    m_channels.insert(ch);
    return ch;
}

IChannel* BaseModMgr::createLocalChannel() {
    LocalChannel* ch = new LocalChannel(this);
    m_localChannels.insert(ch);
    return ch;
}

void BaseModMgr::deleteChannel(IChannel* ch) {
    for (NetChannel* c : m_channels) {
        if (static_cast<IChannel*>(c) == ch) {
            m_log->BLOG(kMgr, "deleteChannel", "channel:", static_cast<const void*>(c));
            m_channels.erase(c);
            delete c;
            return;
        }
    }
    for (LocalChannel* c : m_localChannels) {
        if (static_cast<IChannel*>(c) == ch) {
            m_log->BLOG(kMgr, "deleteChannel", "channel:", static_cast<const void*>(c));
            m_localChannels.erase(c);
            delete c;
            return;
        }
    }
}

void BaseModMgr::addLink(int connId, NetChannel* ch) { m_links[uint32_t(connId)] = ch; }
void BaseModMgr::addLink(int connId, LocalChannel* ch) { m_localLinks[uint32_t(connId)] = ch; }
void BaseModMgr::delLink(int connId) {
    m_links.erase(uint32_t(connId));
    m_localLinks.erase(uint32_t(connId));
}

void BaseModMgr::onNetEvent(int connId, CNetEvent& evt) {
    auto it = m_links.find(uint32_t(connId));
    if (it != m_links.end()) it->second->onLinkEvent(connId, evt);
}

void BaseModMgr::onNetData(int connId, IProtoPacket* pkt) {
    auto it = m_links.find(uint32_t(connId));
    if (it != m_links.end()) it->second->onLinkData(connId, pkt);
    auto lt = m_localLinks.find(uint32_t(connId));
    if (lt != m_localLinks.end()) lt->second->onLinkData(connId, pkt);
}

void BaseModMgr::jniRelease() {
    if (m_provider) m_provider->jniRelease();
}

void BaseModMgr::onSystemNetworkChanged(NetworkType type) {
    m_log->BLOG(kMgr, "onSystemNetworkChanged", "oldType/newType=", m_networkType, type);
    if (type == m_networkType) return;
    m_networkType = type;
    std::vector<NetChannel*> chans(m_channels.begin(), m_channels.end());
    if (type == 1 || type == 2) {
        for (NetChannel* c : chans) {
            c->onNetworkChange(type);
            if (c->getStatus() != NetChannel::ST_CONNECTING) {
                c->close(true);
                c->open(type);
            }
        }
    } else if (type == 0) {
        for (NetChannel* c : chans) {
            c->onNetworkChange(0);
            c->close(true);
        }
    }
}

// ---------------- NetChannel ----------------
NetChannel::NetChannel(BaseModMgr* mgr, uint32_t, const std::string&) : m_mgr(mgr) {
    m_networkType = mgr->getNetworkType();
    m_linkMgr = new ApLinkMgr(this);
}

NetChannel::~NetChannel() { delete m_linkMgr; }

bool NetChannel::open(NetworkType type) {
    getLog()->BLOG(kCh, "open", "connect status:", m_status);
    if (m_status == ST_CONNECTING || m_status == ST_CONNECTED) return true;
    m_status = ST_CONNECTING;
    m_networkType = type;
    if (!m_linkMgr->open()) m_status = ST_OPEN_FAILED;
    return true;
}

bool NetChannel::open(int linkType, NetworkType type) {
    getLog()->BLOG(kCh, "open", "connect linkType:", linkType, ",status:", m_status);
    if (m_status == ST_CONNECTING || m_status == ST_CONNECTED) return true;
    m_status = ST_CONNECTING;
    m_networkType = type;
    if (!m_linkMgr->open(linkType)) m_status = ST_OPEN_FAILED;
    return true;
}

bool NetChannel::open(int linkType, NetworkType type, uint32_t ipv4Net, const std::list<uint16_t>& ports) {
    m_linkMgr->addDebugIp(linkType, ipv4Net, std::vector<uint16_t>(ports.begin(), ports.end()));
    return open(type);
}

bool NetChannel::close() {
    if (m_status != ST_CLOSED) {
        m_status = ST_CLOSED;
        m_linkMgr->close();
    }
    return true;
}

bool NetChannel::close(bool notify) {
    if (notify && m_watcher) m_watcher->onClosed();
    return close();
}

std::string NetChannel::getIpStr(std::string& ip, std::string& port) { return m_linkMgr->getIpStr(ip, port); }

uint64_t NetChannel::getPingTime() {
    uint64_t t = m_linkMgr->getLastPingMs();
    return t ? t : currentSystemTimeMs();
}

ConnectedQuality* NetChannel::getApQos() { return m_linkMgr->getQuality(); }

bool NetChannel::send(uint32_t uri, const Marshallable& msg) {
    m_linkMgr->send(uri, msg);
    return true;
}

bool NetChannel::send(const std::string& packet) {
    m_linkMgr->send(packet);
    return true;
}

void NetChannel::onNetworkChange(NetworkType type) {
    m_networkType = type;
    if (m_status == ST_CONNECTING) m_linkMgr->onNetworkChange(type);
}

void NetChannel::onLinkData(int connId, IProtoPacket* pkt) { m_linkMgr->onLinkData(connId, pkt); }
void NetChannel::onLinkEvent(int connId, CNetEvent& evt) { m_linkMgr->onLinkEvent(connId, evt); }

void NetChannel::onEventConnecting(ConnectedQuality& q) {
    if (m_watcher) m_watcher->onConnecting(q);
}

void NetChannel::onEventConnected(int linkType, ConnectedQuality& q) {
    if (linkType != 2) return;
    m_status = ST_CONNECTED;
    if (m_watcher) m_watcher->onConnected(q);
}

void NetChannel::onEventError(int kind) {
    if (kind == 1) {
        m_status = ST_CONNECTING;
        if (m_watcher) m_watcher->onConnecting();
    } else if (kind == 5) {
        m_status = ST_CLOSED;
        if (m_watcher) m_watcher->onClosed();
    }
}

void NetChannel::onEventWanArea(NetworkArea& area) {
    if (m_watcher) m_watcher->onWanArea(area);
}

void NetChannel::onData(IProtoPacket* pkt) {
    if (m_watcher) m_watcher->onData(pkt);
}

void NetChannel::onTimeout() {
    m_status = ST_CLOSED;
    if (m_watcher) m_watcher->onOpenTimeout();
}

}  // namespace BaseNetMod
