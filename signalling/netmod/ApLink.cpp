#include "signalling/netmod/ApLink.h"

#include "signalling/netmod/LogFile.h"
#include "signalling/netmod/ProtoHelper.h"
#include "signalling/netmod/basemodmgr.h"
#include "signalling/netmod/linklayerenc.h"
#include "signalling/netmod/netmodimp.h"

namespace BaseNetMod {

namespace {
constexpr const char* kCls = "ApLink";
}

ApLink::ApLink(ILinkMgr* mgr, NetChannel* channel, uint32_t connType, uint32_t transit)
    : m_mgr(mgr),
      m_channel(channel),
      m_addr(new ProtoIPInfo(0u, std::vector<uint16_t>(), 0)),
      m_attr(new ConnAttr),
      m_timer(false, channel->getTaskThread()) {
    m_attr->connType = connType;
    m_attr->transit = transit;
    initConnAttr();
    m_timer.init(this, &ApLink::onTimeout);
}

ApLink::~ApLink() {
    m_channel->getLog()->BLOG(kCls, "~ApLink", "~ApLink", "connId=", m_connId);
    m_timer.remove();
    m_channel->getNetmod()->ConnClose(m_connId);
    m_connId = 0;
    for (auto*& e : m_attr->extensions) {
        delete e;
        e = nullptr;
    }
    delete m_attr;
    delete m_addr;
}

void ApLink::initConnAttr() {
    m_extParam.clear();
    for (auto*& e : m_attr->extensions) {
        delete e;
        e = nullptr;
    }
    if (m_attr->connType == CONN_TCP || m_attr->transit == 1) {
        Extension* e = new Extension;
        e->layerType = LAYER_ENC;
        e->reqUri = URI_EXCHANGE_KEY;
        e->resUri = URI_EXCHANGE_KEY_RES;
        e->key = m_extParam;
        m_attr->extensions[0] = e;
    }
}

int ApLink::startConn(const char* fn, uint32_t timeoutMs, bool first) {
    m_connectStart = currentSystemTimeMs();
    m_timer.post(timeoutMs);
    m_addr->getRemoteAddress(m_attr->addr);
    m_channel->getLog()->BLOG(kCls, fn, "timeout/ip/port=", timeoutMs, m_addr->getIpStr(), m_attr->addr.getPortStr());
    INetMod* mod = m_channel->getNetmod();
    int id = mod->ConnCreate(m_attr);
    // A first attempt that fails leaves the link without a connection (-1);
    // a failed reconnect keeps the id of the link's last connection.
    if (id == -1) {
        if (first) m_connId = -1;
        return -1;
    }
    m_connId = id;
    return mod->ConnConnect(id);
}

int ApLink::connect(ProtoIPInfo* addr, uint32_t timeoutMs) {
    m_addr->copy(*addr);
    return startConn("connect", timeoutMs, true);
}

int ApLink::reconnect(uint32_t timeoutMs) {
    if (m_addr->ports.empty()) {
        m_channel->getLog()->BLOG(kCls, "reconnect", "no ports!!! ");
        return -1;
    }
    int r = startConn("reconnect", timeoutMs, false);
    if (r == 0) m_channel->getLog()->BLOG(kCls, "reconnect", "success connId=", m_connId);
    return r;
}

void ApLink::onTimeout() { m_mgr->onLinkTimeout(m_connId); }

void ApLink::onConnected() {
    m_channel->getLog()->BLOG(kCls, "onConnected", "onConnected", "connId=", m_connId);
    m_timer.remove();
}

void ApLink::onInvalid() {
    m_channel->getLog()->BLOG(kCls, "onInvalid", "onInvalid", "connId=", m_connId);
    m_timer.remove();
}

int ApLink::send(uint32_t uri, const Marshallable& msg) { return send(ProtoHelper::ProtoToString(uri, msg)); }

int ApLink::send(const char* bytes, uint32_t n) {
    INetMod* mod = m_channel->getNetmod();
    Packet* p = mod->PacketAlloc(bytes, n);
    int r = mod->ConnSend(m_connId, p);
    mod->PacketRelease(p);
    return r;
}

std::string ApLink::getConnIpStr() {
    if (m_ipText.empty()) m_ipText = m_attr->addr.getIpStr();
    return m_ipText;
}

std::string ApLink::getConnPortStr() { return m_attr->addr.getPortStr(); }

}  // namespace BaseNetMod
