#include "signalling/netmod/LocalChannel.h"

#include "signalling/netmod/LogFile.h"
#include "signalling/netmod/NetSettings.h"
#include "signalling/netmod/ProtoPacket.h"
#include "signalling/netmod/netmodimp.h"

#include <arpa/inet.h>

#include <cstring>

namespace BaseNetMod {

namespace {
constexpr const char* kCls = "LocalChannel";

void fillLoopback(ConnAttr& a, uint16_t port) {
    sockaddr_in in;
    std::memset(&in, 0, sizeof(in));
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    in.sin_port = htons(port);
    a.addr.setInet(in);
    a.addr.setUseAsIs(true);
    a.connType = CONN_UDP;
}
}  // namespace

LocalChannel::LocalChannel(BaseModMgr* mgr)
    : m_mgr(mgr), m_pingTimer(true, mgr->getTaskThread()), m_pingTimeoutTimer(false, mgr->getTaskThread()) {
    m_pingTimer.init(this, &LocalChannel::onPing, "pingLocalSock");
    m_pingTimeoutTimer.init(this, &LocalChannel::onPingTimeout, "pingTimeoutLocalSock");
}

LocalChannel::~LocalChannel() {
    m_mgr->getLog()->BLOG(kCls, "~LocalChannel", "connId=", m_localId, m_pingId);
    m_pingTimer.remove();
    m_pingTimeoutTimer.remove();
    closeSockets();
    delete m_attr;
}

void LocalChannel::closeSockets() {
    INetMod* mod = m_mgr->getNetmod();
    mod->ConnClose(m_localId);
    mod->ConnClose(m_pingId);
    m_mgr->delLink(m_localId);
    m_mgr->delLink(m_pingId);
    m_localId = -1;
    m_pingId = -1;
}

bool LocalChannel::bindLocalSock() {
    m_localPort = 0;
    delete m_attr;
    m_attr = new ConnAttr;
    fillLoopback(*m_attr, CConn::kFirstUdpPort);
    m_status = ST_BOUND;
    uint16_t port = 0;
    m_localId = m_mgr->getNetmod()->ConnBind(m_attr, port);
    m_localPort = port;
    if (m_localId == -1) {
        m_status = ST_CLOSED;
        return false;
    }
    m_mgr->addLink(m_localId, this);
    m_mgr->getLog()->BLOG(kCls, "bindLocalSock", "local connId", m_localId);
    return true;
}

void LocalChannel::newUdpPingConn() {
    ConnAttr a;
    fillLoopback(a, m_localPort);
    INetMod* mod = m_mgr->getNetmod();
    int id = mod->ConnCreate(&a);
    mod->ConnConnect(id);
    m_pingId = id;
    m_mgr->addLink(id, this);
    m_mgr->getLog()->BLOG(kCls, "newUdpPingConn", "udp connId", id);
}

bool LocalChannel::open(int linkType, NetworkType) {
    m_mgr->getLog()->BLOG(kCls, "open", "connect linkType:", linkType, ",status:", m_status);
    if (m_status != ST_BOUND && m_status != ST_PONGED) {
        if (!bindLocalSock()) return false;
        newUdpPingConn();
        m_pingTimer.post(NetSettings::get().localPingIntervalMs);
    }
    return true;
}

bool LocalChannel::open(int linkType, NetworkType type, uint32_t, const std::list<uint16_t>&) {
    return open(linkType, type);
}

bool LocalChannel::open(NetworkType) {
    m_mgr->getLog()->BLOG(kCls, "open", "connect status:", m_status);
    if (m_status != ST_BOUND && m_status != ST_PONGED) return bindLocalSock();
    return true;
}

bool LocalChannel::close() {
    if (m_status == ST_CLOSED) return true;
    closeSockets();
    m_pingTimer.remove();
    m_pingTimeoutTimer.remove();
    m_status = ST_CLOSED;
    return true;
}

bool LocalChannel::close(bool notify) {
    if (notify && m_watcher) m_watcher->onClosed();
    return close();
}

std::string LocalChannel::getIpStr(std::string& ip, std::string& port) {
    ip = "127.0.0.1";
    port = std::to_string(m_localPort);
    return std::string();
}

bool LocalChannel::sendOn(int connId, const std::string& bytes) {
    INetMod* mod = m_mgr->getNetmod();
    Packet* p = mod->PacketAlloc(bytes.data(), bytes.size());
    int r = mod->ConnSend(connId, p);
    mod->PacketRelease(p);
    return r == 0;
}

bool LocalChannel::send(uint32_t uri, const Marshallable& msg) {
    return sendOn(m_localId, ProtoHelper::ProtoToString(uri, msg));
}

bool LocalChannel::send(const std::string& packet) { return sendOn(m_localId, packet); }

void LocalChannel::onPing() {
    PingThruLocalSock ping;
    ping.sendTime = std::to_string(currentSystemTimeMs());
    sendOn(m_pingId, ProtoHelper::ProtoToString(URI_LOCAL_PING, ping));
    m_pingTimeoutTimer.post(NetSettings::get().localPingTimeoutMs);
}

void LocalChannel::onPingTimeout() {
    m_mgr->getLog()->BLOG(kCls, "onPingTimeout", "onPingTimeout", currentSystemTimeMs());
    m_pingTimer.remove();
    m_mgr->getLog()->BLOG(kCls, "onPingTimeout", "reOpen");
    closeSockets();
    if (bindLocalSock()) {
        newUdpPingConn();
        m_pingTimer.post(NetSettings::get().localPingIntervalMs);
    }
}

void LocalChannel::onLinkData(int connId, IProtoPacket* pkt) {
    BaseLog* log = m_mgr->getLog();
    uint32_t uri = pkt->getUri();
    if (connId == m_localId) {
        if (!pkt->getIsValid()) {
            log->BLOG(kCls, "onLinkData", "invalid ping proto uri", uri >> 8, uri & 0xFF);
            return;
        }
        if (uri == URI_LOCAL_PING) {
            PingThruLocalSock ping;
            pkt->unpack(ping);
            PongThruLocalSock pong;
            pong.sendTime = ping.sendTime;
            send(URI_LOCAL_PONG, pong);
            return;
        }
        if (m_watcher) m_watcher->onData(pkt);
        return;
    }
    if (connId == m_pingId) {
        if (!pkt->getIsValid()) {
            log->BLOG(kCls, "onLinkData", "invalid pong proto uri", uri >> 8, uri & 0xFF);
            return;
        }
        if (uri != URI_LOCAL_PONG) return;
        m_status = ST_PONGED;
        PongThruLocalSock pong;
        pkt->unpack(pong);
        uint64_t sent = ProtoHelper::string2Uint64(pong.sendTime);
        uint64_t now = currentSystemTimeMs();
        log->BLOG(kCls, "onLinkData", "recv pong sendTime/now/rtt ", sent, now, now - sent);
        m_pingTimeoutTimer.remove();
        return;
    }
    log->BLOG(kCls, "onLinkData", "error local proto uri/connId", uri >> 8, uri & 0xFF, connId);
}

void LocalChannel::onLinkEvent(int connId, CNetEvent& evt) {
    m_mgr->getLog()->BLOG(kCls, "onLinkEvent", "evtType/retVal/connId", evt.type, evt.errorCode, connId);
    if (!m_watcher) return;
    if (evt.type == CNetEvent::EV_ERROR) {
        m_status = ST_CLOSED;
        m_watcher->onClosed();
    } else if (evt.type == CNetEvent::EV_CONNECTED) {
        m_status = ST_PONGED;
        m_watcher->onConnected(m_quality);
    } else if (evt.type == CNetEvent::EV_CONNECTING) {
        m_status = ST_BOUND;
        m_watcher->onConnecting(m_quality);
    }
}

}  // namespace BaseNetMod
