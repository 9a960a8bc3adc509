#include "media/transport/links/base/LinkBase.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <random>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/net/MediaUtils.h"
#include "media/transport/common/netmod/CConnMgr.h"
#include "media/transport/common/netmod/NetMod.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/links/base/LinkBaseDataBuffer.h"

namespace {
constexpr const char* kTag = "[link]";
constexpr uint32_t kMediaHeaderBytes = 10;

std::mt19937& rng() {
    static thread_local std::mt19937 g{std::random_device{}()};
    return g;
}
}  // namespace

uint32_t LinkBase::nowTick() {
    TimeUtils* t = TimeUtils::instance();
    return t != nullptr ? t->getTickCount() : TimeUtils::readTick();
}

LinkBase::LinkBase(ILinkHandler* linkHandler, IProtocolHandler* protocolHandler)
    : m_protocolHandler(protocolHandler),
      m_statics(new LinkBaseStatics()),
      m_linkHandler(linkHandler),
      m_pingTimer(this, &LinkBase::onPingTimeOut),
      m_loginTimer(this, &LinkBase::onLoginTimeout) {
    m_sender.clear();
}

LinkBase::~LinkBase() {
    close();
    delete m_statics;
    m_statics = nullptr;
    m_pingTimer.stop();
    m_loginTimer.stop();
    clearConnAttr();
}

void LinkBase::log(const char* format, ...) const {
    if (!m_needPrintLog) return;
    char line[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(line, sizeof(line), format, ap);
    va_end(ap);
    Logger::m_instance.logger(2, "%s", line);
}

void LinkBase::setLinkName(const char* name) {
    std::memset(m_name, 0, sizeof(m_name));
    if (name != nullptr) std::strncpy(m_name, name, sizeof(m_name) - 1);
}

bool LinkBase::open(uint32_t ip, const std::vector<uint16_t>& ports) {
    close();
    m_serverIp = ip;
    m_serverPort = 0;
    m_remoteIp = ip;
    m_remotePort = 0;
    m_ports = ports;
    m_proxyPorts = ports;
    if (m_ports.size() >= 2) std::shuffle(m_ports.begin(), m_ports.end(), rng());
    return connect();
}

bool LinkBase::acceptsDatagramFrom(uint32_t ip, uint16_t port) const {
    if (m_serverIp == 0) return true;  // no proxy of its own: whoever speaks to it
    if (ip != m_serverIp) return false;
    return port == m_serverPort || std::find(m_proxyPorts.begin(), m_proxyPorts.end(), port) != m_proxyPorts.end();
}

void LinkBase::createConnAtrr() {
    clearConnAttr();
    m_attr = new mediaNetMod::ConnAttr();
    m_attr->m_sockType = 2 - (isTcpLink() ? 1 : 0);
    m_attr->m_localPort = m_localPort;
    m_attr->m_remoteIp = m_serverIp;
    m_attr->m_remotePort = m_serverPort;
    m_attr->m_handler = LinkBaseDataBuffer::instance();
}

void LinkBase::clearConnAttr() {
    if (m_attr == nullptr) return;
    for (mediaNetMod::Extension*& e : m_attr->m_extensions) {
        delete e;
        e = nullptr;
    }
    delete m_attr;
    m_attr = nullptr;
}

bool LinkBase::innerConnect() {
    createConnAtrr();
    int id = mediaNetMod::ConnCreate(m_attr, m_needPrintLog);
    clearConnAttr();
    if (id == -1) return false;
    m_connId = static_cast<uint32_t>(id);
    int r = mediaNetMod::ConnConnect(id, 0, 0);
    if (r != 0 && !isTcpLink()) {
        mediaNetMod::ConnClose(id);
        m_connId = 0xFFFFFFFFu;
        return false;
    }
    if (isTcpLink() && m_linkHandler != nullptr) m_linkHandler->onOpenTcpChannel(this, static_cast<uint32_t>(r));
    log("%s %s link connect connId %u type %s ip %s port %u, localPort %u", kTag, m_name, m_connId.load(), typeName(),
        MediaUtils::ipToString(m_serverIp).c_str(), m_serverPort, m_localPort);
    m_status = kOpening;
    m_loginTimer.start(m_loginTimeout);
    if (LinkBaseDataBuffer* b = LinkBaseDataBuffer::instance()) b->addConnection(m_connId, this);
    m_statics->addConnectTime();
    if (!isTcpLink()) onConnected();
    return true;
}

bool LinkBase::listen(uint16_t port) {
    createConnAtrr();
    int id = mediaNetMod::ConnCreate(m_attr, true);
    clearConnAttr();
    if (id == -1) return false;
    m_connId = static_cast<uint32_t>(id);
    if (LinkBaseDataBuffer* b = LinkBaseDataBuffer::instance()) b->addConnection(m_connId, this);
    mediaNetMod::ConnListen(id, port);
    return true;
}

bool LinkBase::createConnObject(int socket, const sockaddrv46& peer) {
    createConnAtrr();
    int id = mediaNetMod::ConnCreate(m_attr, socket, peer, true);
    clearConnAttr();
    m_serverIp = peer.getsockaddrv4();
    m_serverPort = ntohs(peer.getsockportv4());
    log("%s %s link create conn object with remote addr %s:%hu.", kTag, m_name,
        MediaUtils::ipToString(m_serverIp).c_str(), m_serverPort);
    if (id == -1) return false;
    m_connId = static_cast<uint32_t>(id);
    if (LinkBaseDataBuffer* b = LinkBaseDataBuffer::instance()) b->addConnection(m_connId, this);
    onReady();
    return true;
}

void LinkBase::onConnected() {
    std::lock_guard<std::recursive_mutex> g(m_linkMutex);
    if (isValidLink() && m_status == kOpening) {
        log("%s %s link onconnected evt connId %u %s:%hu type %s", kTag, m_name, m_connId.load(),
            MediaUtils::ipToString(m_serverIp).c_str(), m_serverPort, typeName());
        m_status = kOpened;
        m_statics->setRecvTime(nowTick());
        if (m_linkHandler != nullptr) m_linkHandler->onChannelConnected(this);
        return;
    }
    if (isTcpLink())
        log("%s %s !!!bug on link onConnected connId %u %u type %s", kTag, m_name, m_connId.load(), m_status.load(),
            typeName());
}

void LinkBase::onReady() {
    std::lock_guard<std::recursive_mutex> g(m_linkMutex);
    if (!isValidLink()) return;
    log("%s %s link ready connId %u %s:%u type %s", kTag, m_name, m_connId.load(),
        MediaUtils::ipToString(m_serverIp).c_str(), m_serverPort, typeName());
    m_loginTimer.stop();
    m_pingTimer.start(s_pingPeriod.load());
    m_status = kReady;
    uint32_t now = nowTick();
    m_statics->setRecvTime(now);
    m_statics->onReady(now);
    if (m_linkHandler != nullptr) m_linkHandler->onChannelPing(this);
}

void LinkBase::onPingTimeOut() {
    if (m_linkHandler != nullptr) m_linkHandler->onChannelPing(this);
}

void LinkBase::onLoginTimeout() {
    m_loginTimer.stop();
    log("%s %s link login timeout connId %u %s:%hu type %s", kTag, m_name, m_connId.load(),
        MediaUtils::ipToString(m_serverIp).c_str(), m_serverPort, typeName());
    setLinkCloseReason(2);
    onError();
}

void LinkBase::onError() {
    if (m_listen) {
        log("%s %s listen socket onError, connId %u port %hu.", kTag, m_name, m_connId.load(), m_localPort);
        close();
        if (m_linkHandler != nullptr) m_linkHandler->onChannelClosed(this);
        return;
    }
    if (m_server) {
        log("%s %s server socket onError, connId %u %s:%hu.", kTag, m_name, m_connId.load(),
            MediaUtils::ipToString(m_serverIp).c_str(), m_serverPort);
        close();
        if (m_linkHandler != nullptr) m_linkHandler->onChannelClosed(this);
        return;
    }
    log("%s %s link onerror evt connId %u %s:%hu", kTag, m_name, m_connId.load(),
        MediaUtils::ipToString(m_serverIp).c_str(), m_serverPort);
    if (m_status == kReady) m_statics->addLossTimes();
    close();
    if (connect()) return;
    if (LinkBaseDataBuffer* b = LinkBaseDataBuffer::instance()) b->deleteConnection(m_connId);
    if (getLinkCloseReason() != 2) setLinkCloseReason(5);
    if (m_linkHandler != nullptr) m_linkHandler->onChannelClosed(this);
}

void LinkBase::onData(const char* data, uint32_t length, uint32_t recvTime, uint32_t now) {
    if (m_protocolHandler != nullptr) m_protocolHandler->handle(data, length, recvTime, this, now);
}

void LinkBase::addRecvNum() {
    TimeUtils* t = TimeUtils::instance();
    m_statics->setRecvTime(t != nullptr ? t->getLocalTickCount() : nowTick());
    m_statics->addRecv();
}

void LinkBase::onConnState() {
    if (m_linkHandler != nullptr) m_linkHandler->onThreeShakeHands(this);
}

void LinkBase::onAcceptEvent(const char* event, const sockaddrv46& peer) {
    int socket = -1;
    if (event != nullptr) std::memcpy(&socket, event, sizeof(socket));
    if (m_linkHandler != nullptr) m_linkHandler->onAcceptConnect(socket, peer);
}

void LinkBase::onListenResult(uint64_t value) {
    m_localPort = static_cast<uint16_t>(value & 0xFFFFu);
    if (m_linkHandler != nullptr) m_linkHandler->onListenResult(static_cast<uint32_t>(value >> 32));
}

void LinkBase::close() {
    std::lock_guard<std::recursive_mutex> g(m_linkMutex);
    if (!isValidLink()) return;
    log("%s %s link close connId %u type %s ip %s port %u", kTag, m_name, m_connId.load(), typeName(),
        MediaUtils::ipToString(m_serverIp).c_str(), m_serverPort);
    if (LinkBaseDataBuffer* b = LinkBaseDataBuffer::instance()) b->deleteConnection(m_connId);
    mediaNetMod::ConnClose(static_cast<int>(m_connId.load()));
    clearConnAttr();
    m_status = kClosed;
    m_connId = 0xFFFFFFFFu;
    m_localIp = 0;
    m_localPort = 0;
    m_pingTimer.stop();
    m_loginTimer.stop();
    m_loggedIn = false;
    m_statics->onClose(nowTick());
}

void LinkBase::reusePort() {
    if (m_serverPort != 0 && std::find(m_ports.begin(), m_ports.end(), m_serverPort) == m_ports.end())
        m_ports.push_back(m_serverPort);
}

void LinkBase::tryLoginRoutine() {
    if (m_status != kReady) return;
    log("%s %s meet retry from login routine.(connid %u %s:%hu)", kTag, m_name, m_connId.load(),
        MediaUtils::ipToString(m_serverIp).c_str(), m_serverPort);
    m_status = kOpened;
    m_pingTimer.stop();
    m_loginTimer.start(m_loginTimeout);
    if (m_linkHandler != nullptr) m_linkHandler->onChannelConnected(this);
}

bool LinkBase::packInto(uint32_t uri, const mediaSox::Marshallable& msg) {
    m_sender.clear();
    m_sender.setUri(uri);
    msg.marshal(m_sender.pk());
    m_sender.endPack();
    return !m_sender.hasError() && m_sender.header() != nullptr;
}

uint32_t LinkBase::send(uint32_t uri, const mediaSox::Marshallable& msg, bool force) {
    std::lock_guard<std::recursive_mutex> g(m_sendMutex);
    if (!packInto(uri, msg)) {
        log("%s in LinkBase::send, uri %u %u", "[protocolError]", uri >> 8, uri & 0xFFu);
        return 0;
    }
    if (m_status != kReady && !force) {
        log("%s %s !!!bug in func %s connId %u uri %u %u", kTag, m_name, "send", m_connId.load(), uri >> 8,
            uri & 0xFFu);
        return 0;
    }
    uint32_t length = static_cast<uint32_t>(m_sender.bodySize() + kMediaHeaderBytes);
    send(m_sender.header(), length, m_serverIp, m_serverPort);
    m_statics->addSent();
    return length;
}

uint32_t LinkBase::send(uint32_t ip, uint16_t port, uint32_t uri, const mediaSox::Marshallable& msg) {
    std::lock_guard<std::recursive_mutex> g(m_sendMutex);
    if (!packInto(uri, msg)) {
        log("%s in LinkBase::send, ip %u port %u uri %u %u", "[protocolError]", ip, port, uri >> 8, uri & 0xFFu);
        return 0;
    }
    uint32_t length = static_cast<uint32_t>(m_sender.bodySize() + kMediaHeaderBytes);
    send(m_sender.header(), length, ip, port);
    return length;
}

void LinkBase::send(const char* data, uint32_t length) { send(data, length, m_serverIp, m_serverPort); }

void LinkBase::send(const char* data, uint32_t length, uint32_t ip, uint16_t port) {
    mediaNetMod::Packet* p = mediaNetMod::PacketAlloc(data, length);
    if (p == nullptr) return;
    p->m_addr.setsockaddrsv46(ip, port);
    mediaNetMod::ConnSend(static_cast<int>(m_connId.load()), p);
}

// ---- TcpLink ----

TcpLink::TcpLink(ILinkHandler* handler, IProtocolHandler* protocolHandler) : LinkBase(handler, protocolHandler) {
    m_linkType = 0;
    m_loginTimeout = 5000;
}

bool TcpLink::open(uint32_t ip, const std::vector<uint16_t>& ports) {
    m_failCount = 0;
    return LinkBase::open(ip, ports);
}

bool TcpLink::connect() {
    std::lock_guard<std::recursive_mutex> g(m_linkMutex);
    if (m_ports.empty() || m_failCount > 1) return false;
    m_localIp = MediaUtils::GetLocalHost();
    if (m_linkHandler != nullptr && m_linkHandler->findFailPort(m_ports.back())) {
        std::vector<uint16_t> failed, others;
        for (uint16_t p : m_ports) (m_linkHandler->findFailPort(p) ? failed : others).push_back(p);
        m_ports = failed;
        m_ports.insert(m_ports.end(), others.begin(), others.end());
    }
    m_serverPort = m_ports.back();
    m_remotePort = m_serverPort;
    m_ports.pop_back();
    m_closeReason = 0;
    return innerConnect();
}

void TcpLink::onError() {
    if (m_linkHandler != nullptr) m_linkHandler->addFailPort(m_serverPort);
    ++m_failCount;
    LinkBase::onError();
}

void TcpLink::onReady() {
    LinkBase::onReady();
    m_failCount = 0;
}

// ---- TcpLinkDirect ----

TcpLinkDirect::TcpLinkDirect(ILinkHandler* handler, IProtocolHandler* protocolHandler)
    : LinkBase(handler, protocolHandler) {
    m_linkType = 0;
    m_loginTimeout = 5000;
}

void TcpLinkDirect::createConnAtrr() {
    LinkBase::createConnAtrr();
    for (mediaNetMod::Extension*& e : m_attr->m_extensions) {
        if (e == nullptr) {
            e = new mediaNetMod::Extension();
            e->m_kind = mediaNetMod::Extension::kDirect;
            break;
        }
    }
}

bool TcpLinkDirect::connect() {
    std::lock_guard<std::recursive_mutex> g(m_linkMutex);
    if (m_ports.empty()) return false;
    m_serverPort = m_ports.back();
    m_remotePort = m_serverPort;
    m_ports.pop_back();
    return innerConnect();
}

uint32_t TcpLinkDirect::getSendListSize() const {
    mediaNetMod::CConnMgr* mgr = mediaNetMod::CConnMgr::Peek();
    return mgr != nullptr && isValidLink() ? mgr->getSendListSize(static_cast<int>(m_connId.load())) : 0;
}

// ---- UdpLink ----

UdpLink::UdpLink(ILinkHandler* handler, IProtocolHandler* protocolHandler, uint32_t bindTries)
    : LinkBase(handler, protocolHandler), m_bindTries(bindTries) {
    m_linkType = 1;
    m_loginTimeout = 4000;
}

void UdpLink::setLoginTimeOutInterval(uint32_t ms) {
    if (ms == m_loginTimeout) return;
    log("%s update udp timeout interval from %u to %u", kTag, m_loginTimeout, ms);
    m_loginTimeout = ms;
}

void UdpLink::createConnAtrr() {
    LinkBase::createConnAtrr();
    if (m_localIp != 0) m_attr->m_localIp = m_localIp;
    if (m_localPort != 0) m_attr->m_localPort = m_localPort;
}

bool UdpLink::connect() {
    std::lock_guard<std::recursive_mutex> g(m_linkMutex);
    if (m_ports.empty()) return false;
    if (m_ports.size() > 1) std::shuffle(m_ports.begin(), m_ports.end(), rng());
    m_serverPort = m_ports.back();
    m_remotePort = m_serverPort;
    m_ports.pop_back();
    m_localIp = MediaUtils::GetLocalHost();
    for (uint32_t i = 0; i < m_bindTries; ++i) {
        m_localPort = static_cast<uint16_t>(6000 + rng()() % 26767);
        if (innerConnect()) {
            log("%s %s bind udp ip:%s port:%u success, connId %u", kTag, linkName(),
                MediaUtils::ipToString(m_localIp).c_str(), m_localPort, m_connId.load());
            return true;
        }
    }
    m_localIp = 0;
    m_localPort = 0;
    if (innerConnect()) {
        log("%s %s bind udp ip:0.0.0.0 port:0 success, connId %u", kTag, linkName(), m_connId.load());
        return true;
    }
    log("%s %s bind udp ip:0.0.0.0 port:0 fail, connId %u", kTag, linkName(), m_connId.load());
    onError();
    return false;
}
