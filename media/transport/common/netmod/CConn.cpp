#include "media/transport/common/netmod/CConn.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/netmod/IoEngine.h"
#include "media/transport/common/netmod/MemPool.h"
#include "media/transport/common/protocol/Request.h"
#include "media/transport/common/utils/TimeUtils.h"

#define CONN_LOG(level, ...)                                           \
    do {                                                               \
        if (m_printLog) Logger::m_instance.logger(level, __VA_ARGS__); \
    } while (0)

namespace mediaNetMod {

std::atomic<uint32_t> g_curConnId{0};

namespace {
uint32_t tickNow() {
    TimeUtils* t = TimeUtils::instance();
    return t != nullptr ? t->getTickCount() : TimeUtils::readTick();
}
bool isTransient(int err) { return err == EINTR || err == EAGAIN || err == EWOULDBLOCK || err == ENOBUFS; }
}  // namespace

CConn::CConn(bool printLog) : m_connId(g_curConnId.fetch_add(1) + 1), m_printLog(printLog) {}

CConn::~CConn() {
    for (ILinkLayer* l = m_top; l != nullptr;) {
        ILinkLayer* next = l->lower();
        delete l;
        l = next;
    }
    m_top = m_bottom = nullptr;
    {
        std::lock_guard<std::recursive_mutex> g(m_queueMutex);
        for (Packet* p : m_sendQueue) MemPool::Instance()->freePacket(p);
        m_sendQueue.clear();
    }
    if (m_fd != -1) {
        IoEngine::Instance()->setEvent(this, m_fd, IoEngine::kForget, false);
        ::close(m_fd);
        m_fd = -1;
    }
    m_recvBuf.freeMemory();
}

int CConn::createsocket() {
    m_fd = ::socket(AF_INET6, m_sockType == kSockTcp ? SOCK_STREAM : SOCK_DGRAM, 0);
    if (m_fd >= 0) {
        // IPv4 destinations travel as IPv4-mapped addresses.
        int off = 0;
        ::setsockopt(m_fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof(off));
    }
    return m_fd;
}

void CConn::setNBlock() {
    int flags = ::fcntl(m_fd, F_GETFL, 0);
    if (flags < 0) {
        CONN_LOG(2, "[netio] setNBlock, failed, connId %d", static_cast<int>(m_connId));
        return;
    }
    int rc = ::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK);
    CONN_LOG(2, "[netio] setNBlock status %u", static_cast<unsigned>(rc));
}

int CConn::setNoDelay(bool on) {
    int v = on ? 1 : 0;
    if (::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &v, sizeof(v)) != 0) {
        CONN_LOG(2, "[netio] setNoDelay failed, errcode %d", errno);
        return -1;
    }
    return 0;
}

bool CConn::setDisableSigPipe() {
    // Linux has no per-socket SO_NOSIGPIPE: every send passes MSG_NOSIGNAL
    // instead, so a broken pipe is an error code and never a signal.
    CONN_LOG(2, "[netio] CConn::setDisableSigPipe status %u", 0u);
    return true;
}

bool CConn::setSoRecvBuffer() {
    int size = kUdpBufferSize;
    if (::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size)) != 0) {
        CONN_LOG(2, "[netio] CConn::setSoRecvBuffer failed to setsockopt SO_REVBUF to bufSize %d", size);
        size = kUdpBufferFallback;
        if (::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size)) != 0) {
            CONN_LOG(2, "[netio] CConn::setSoRecvBuffer failed to setsockopt SO_REVBUF to bufSize %d", size);
            return false;
        }
    }
    CONN_LOG(2, "[netio] CConn::setSoRecvBuffer successful bufsize %d", size);
    return true;
}

bool CConn::setSoSendBuffer() {
    int size = kUdpBufferSize;
    if (::setsockopt(m_fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size)) != 0) {
        CONN_LOG(2, "[netio] CConn::setSoSendBuffer failed to setsockopt SO_SNDBUF to bufSize %d", size);
        size = kUdpBufferFallback;
        if (::setsockopt(m_fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size)) != 0) {
            CONN_LOG(2, "[netio] CConn::setSoSendBuffer failed to setsockopt SO_SNDBUF to bufSize %d", size);
            return false;
        }
    }
    CONN_LOG(2, "[netio] CConn::setSoSendBuffer successful bufsize %d", size);
    return true;
}

ILinkLayer* CConn::createLayer(Extension* ext) {
    if (ext == nullptr || ext->m_kind != Extension::kDirect) return nullptr;
    LinkLayerDirect* l = new LinkLayerDirect;
    l->init(ext);
    return l;
}

void CConn::buildLayers(ConnAttr* attr) {
    if (attr->m_handler != nullptr) m_handler = attr->m_handler;
    for (int i = 0; i < ConnAttr::kMaxExtensions && attr->m_extensions[i] != nullptr; ++i) {
        Extension* ext = attr->m_extensions[i];
        if (ext->m_kind != Extension::kDirect) continue;
        ILinkLayer* l = new LinkLayerDirect;
        l->init(ext);
        l->setConn(this);
        if (m_top == nullptr) {
            m_top = m_bottom = l;
        } else {
            m_bottom->setLower(l);
            l->setUpper(m_bottom);
            m_bottom = l;
        }
    }
}

void CConn::applySocketOptions() {
    setNBlock();
    if (m_sockType == kSockTcp) setNoDelay(true);
    setDisableSigPipe();
}

int CConn::init(ConnAttr* attr) {
    if (attr == nullptr || (attr->m_sockType != kSockTcp && attr->m_sockType != kSockUdp)) {
        CONN_LOG(2, "[netio] CConn::init invalid socket type %d",
                 attr != nullptr ? static_cast<int>(attr->m_sockType) : -1);
        return -1;
    }
    m_sockType = attr->m_sockType;
    if (createsocket() < 0) {
        if (m_connId % 5096 == 0)
            CONN_LOG(2, "[netio] CConn::init failed to create socket, errno %d connId %u", errno, m_connId);
        return -1;
    }
    int off = 0;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &off, sizeof(off));
    applySocketOptions();
    m_local.setsockaddrsv46(0, attr->m_localPort);
    m_remote.setsockaddrsv46(attr->m_remoteIp, attr->m_remotePort);
    buildLayers(attr);
    return static_cast<int>(m_connId);
}

int CConn::init(ConnAttr* attr, int fd, const sockaddrv46& peer) {
    if (attr == nullptr || (attr->m_sockType != kSockTcp && attr->m_sockType != kSockUdp)) {
        CONN_LOG(2, "[netio] CConn::init invalid socket type %d",
                 attr != nullptr ? static_cast<int>(attr->m_sockType) : -1);
        return -1;
    }
    m_sockType = attr->m_sockType;
    m_fd = fd;
    IoEngine::Instance()->setEvent(this, m_fd, IoEngine::kReadWrite, true);
    applySocketOptions();
    m_remote = peer;
    buildLayers(attr);
    m_state.store(kStateConnected);
    return static_cast<int>(m_connId);
}

int CConn::connect(uint32_t ip, uint16_t port) {
    m_state.store(kStateConnecting);
    m_connectError.store(0);
    if (ip != 0 || port != 0) m_remote.setsockaddrsv46(ip, port);
    if (m_top != nullptr) return m_top->connect(m_remote, m_sockType);
    return _connect(m_remote, m_sockType);
}

int CConn::_connect(sockaddrv46& addr, uint32_t sockType) {
    if (sockType == kSockTcp) {
        IoEngine::Instance()->setEvent(this, m_fd, IoEngine::kReadWrite, true);
        notifyConnState(0);
        CONN_LOG(10, "[netio] _connect, connId %d ip %s port %u %s", static_cast<int>(m_connId),
                 addr.getsockaddrname().c_str(), static_cast<unsigned>(ntohs(addr.getsockport())),
                 addr.getstackname().c_str());
        if (::connect(m_fd, addr.getsockaddr(), addr.getsockaddrlen()) == 0) return 0;
        int err = errno;
        if (err == EINPROGRESS) {
            CONN_LOG(10, "[netio] CConn::_connect, EINPROGRESS, m_connId %d %s", static_cast<int>(m_connId),
                     addr.getsockaddrname().c_str());
            return 0;
        }
        CONN_LOG(10, "[netio] _connect, Error: connect failed, lastError %u %s", static_cast<unsigned>(err),
                 addr.getsockaddrname().c_str());
        m_connectError.store(err);
        onError();
        return err;
    }
    if (sockType == kSockUdp) {
        IoEngine::Instance()->setEvent(this, m_fd, IoEngine::kReadWrite, true);
        notifyConnState(0);
        CONN_LOG(10, "[netio] _connect, bind connId %d ip %s port %u %s", static_cast<int>(m_connId),
                 m_local.getsockaddrname().c_str(), static_cast<unsigned>(ntohs(m_local.getsockport())),
                 m_local.getstackname().c_str());
        int rc = ::bind(m_fd, m_local.getsockaddr(), m_local.getsockaddrlen());
        if (rc == 0) {
            setSoRecvBuffer();
            setSoSendBuffer();
            return 0;
        }
        int err = errno;
        CONN_LOG(10, "[netio] CConn::_connect, bind error, ip %s port %u ret %d errno %d errname %s %s",
                 m_local.getsockaddrname().c_str(), static_cast<unsigned>(ntohs(m_local.getsockport())), rc, err,
                 std::strerror(err), m_local.getstackname().c_str());
        return -1;
    }
    CONN_LOG(10, "[netio] _connect, invalid socket type %d", static_cast<int>(sockType));
    return -1;
}

void CConn::listen(uint16_t port) {
    m_state.store(kStateListening);
    IoEngine::Instance()->setEvent(this, m_fd, IoEngine::kRead, true);
    int on = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    uint16_t tryPort = port != 0 ? port : static_cast<uint16_t>(std::rand() % 26767 + 6000);
    uint32_t result = 2;
    for (int attempt = 0; attempt < 100; ++attempt) {
        m_local.setsockaddrsv46(0, tryPort);
        if (::bind(m_fd, m_local.getsockaddr(), m_local.getsockaddrlen()) == 0) {
            if (::listen(m_fd, 10) == 0) {
                result = 0;
            } else {
                CONN_LOG(10, "[netio] CConn::listen, listen failed.");
                result = 3;
            }
            break;
        }
        tryPort = static_cast<uint16_t>(std::rand() % 26767 + 6000);
    }
    CONN_LOG(10, "[netio] CConn::listen result %u, ip %s, port %u.", result, m_local.getsockaddrname().c_str(),
             static_cast<unsigned>(tryPort));
    if (m_handler != nullptr) {
        Packet* p = MemPool::Instance()->newPacket(nullptr, 0);
        p->m_tick = tickNow();
        raise(kEventListenResult, p, static_cast<uint64_t>(tryPort) | (static_cast<uint64_t>(result) << 32));
    }
}

bool CConn::onAccept() {
    sockaddrv46 peer;
    sockaddr_union from{};
    socklen_t len = sizeof(from);
    int fd = ::accept(m_fd, &from.sa, &len);
    if (fd < 0) return false;
    peer.setsockaddrsv46(from);
    int on = 1, idle = 2, intvl = 1, cnt = 4;
    if (::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on)) != 0)
        CONN_LOG(2, "[netio] CConn::onAccept, setsockopt(SO_KEEPALIVE) failed, errno %u.",
                 static_cast<unsigned>(errno));
    if (::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof(idle)) != 0)
        CONN_LOG(2, "[netio] CConn::onAccept, setsockopt(TCP_KEEPIDLE) failed, errno %u.",
                 static_cast<unsigned>(errno));
    if (::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intvl, sizeof(intvl)) != 0)
        CONN_LOG(2, "[netio] CConn::onAccept, setsockopt(TCP_KEEPINTVL) failed, errno %u.",
                 static_cast<unsigned>(errno));
    if (::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &cnt, sizeof(cnt)) != 0)
        CONN_LOG(2, "[netio] CConn::onAccept, setsockopt(TCP_KEEPCNT) failed, errno %u.", static_cast<unsigned>(errno));
    if (m_handler == nullptr) {
        // Nobody can adopt the socket: close it rather than leak it.
        ::close(fd);
        return true;
    }
    Packet* p = MemPool::Instance()->newPacket(&fd, sizeof(fd));
    p->m_tick = tickNow();
    p->m_addr = peer;
    raise(kEventAccepted, p);
    return true;
}

void CConn::send(Packet* packet) {
    if (packet == nullptr) return;
    if (isClosed()) {
        MemPool::Instance()->freePacket(packet);
        return;
    }
    if (m_top != nullptr)
        m_top->send(packet);
    else
        _send(packet);
}

void CConn::_send(Packet* packet) {
    if (isClosed()) {
        MemPool::Instance()->freePacket(packet);
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> g(m_queueMutex);
        if (m_sendQueue.size() >= kMaxQueued) {
            MemPool::Instance()->freePacket(m_sendQueue.front());
            m_sendQueue.pop_front();
        }
        m_sendQueue.push_back(packet);
    }
    _onSend();
}

int CConn::close() { return m_top != nullptr ? m_top->close() : _close(); }

int CConn::_close() {
    m_state.store(kStateClosed);
    if (m_fd != -1) IoEngine::Instance()->setEvent(this, m_fd, IoEngine::kForget, false);
    CONN_LOG(10, "[netio] _close, request to close connId %d socket %d %s", static_cast<int>(m_connId), m_fd,
             m_remote.getsockaddrname().c_str());
    return 0;
}

uint32_t CConn::getSendListSize() {
    std::lock_guard<std::recursive_mutex> g(m_queueMutex);
    return static_cast<uint32_t>(m_sendQueue.size());
}

void CConn::setWriteWatch(bool on) {
    if (m_fd != -1) IoEngine::Instance()->setEvent(this, m_fd, IoEngine::kWrite, on);
}

void CConn::_onSend() {
    if (isClosed()) {
        setWriteWatch(false);
        return;
    }
    if (m_sockType == kSockUdp) {
        sendUdp();
    } else if (m_sockType == kSockTcp) {
        sendTcp();
    } else {
        if (std::rand() % 100 == 0)
            CONN_LOG(4, "[netio] CConn::_onSend socket type not support.(connid:%d fd:%d)", static_cast<int>(m_connId),
                     m_fd);
        setWriteWatch(false);
        return;
    }
    bool pending = getSendListSize() != 0;
    setWriteWatch(pending && !isClosed());
}

bool CConn::sendTcp() {
    std::lock_guard<std::recursive_mutex> g(m_queueMutex);
    while (!isClosed() && !m_sendQueue.empty()) {
        Packet* p = m_sendQueue.front();
        if (p->m_offset >= p->m_length) {
            m_sendQueue.pop_front();
            MemPool::Instance()->freePacket(p);
            continue;
        }
        ssize_t n = ::send(m_fd, p->m_data + p->m_offset, p->m_length - p->m_offset, MSG_NOSIGNAL);
        if (n > 0) {
            p->m_offset += static_cast<uint64_t>(n);
            if (p->m_offset < p->m_length) break;  // partial: the rest when writable again
            m_sendQueue.pop_front();
            MemPool::Instance()->freePacket(p);
            continue;
        }
        if (n == 0) break;
        int err = errno;
        if (isTransient(err)) break;
        CONN_LOG(4,
                 "[netio] CConn::sendTcp errno !(EAGAIN or EINPROGRESS), link maybe broken! connId %u errno %u(type %d "
                 "ip %s port %u) %s",
                 m_connId, static_cast<unsigned>(err), static_cast<int>(m_sockType), m_remote.getsockaddrname().c_str(),
                 static_cast<unsigned>(ntohs(m_remote.getsockport())), std::strerror(err));
        m_sendQueue.pop_front();
        MemPool::Instance()->freePacket(p);
    }
    return m_sendQueue.empty();
}

bool CConn::sendUdp() {
    std::lock_guard<std::recursive_mutex> g(m_queueMutex);
    while (!isClosed() && !m_sendQueue.empty()) {
        Packet* p = m_sendQueue.front();
        if (p->m_length < 1 || p->m_offset >= p->m_length) {
            m_sendQueue.pop_front();
            MemPool::Instance()->freePacket(p);
            continue;
        }
        sockaddrv46& dest = p->m_addr.getsockaddrv4() != 0 ? p->m_addr : m_remote;
        size_t len = p->m_length - p->m_offset;
        ssize_t n =
            ::sendto(m_fd, p->m_data + p->m_offset, len, MSG_NOSIGNAL, dest.getsockaddr(), dest.getsockaddrlen());
        if (n < 0) {
            int err = errno;
            if (isTransient(err)) break;
            CONN_LOG(4,
                     "[netio] CConn::sendUdp errno !(EAGAIN or EINPROGRESS) connId %u errno %u(type %d ip %s port %u) "
                     "len:%d %s",
                     m_connId, static_cast<unsigned>(err), static_cast<int>(m_sockType), dest.getsockaddrname().c_str(),
                     static_cast<unsigned>(ntohs(dest.getsockport())), static_cast<int>(len), std::strerror(err));
        } else if (static_cast<size_t>(n) != len && std::rand() % 100 == 0) {
            CONN_LOG(4, "[netio] CConn::sendUdp exception udp send result.(connid:%d fd:%d %s:%hu)(%d!=%d)",
                     static_cast<int>(m_connId), m_fd, dest.getsockaddrname().c_str(),
                     static_cast<unsigned short>(ntohs(dest.getsockport())), static_cast<int>(n),
                     static_cast<int>(len));
        }
        m_sendQueue.pop_front();
        MemPool::Instance()->freePacket(p);
    }
    return m_sendQueue.empty();
}

int CConn::onRecv() {
    if (isClosed()) return -1;
    uint32_t st = m_state.load();
    if (st == kStateConnecting) {
        completeConnect();
        return 0;
    }
    if (st == kStateListening) {
        if (!onAccept() && m_handler != nullptr) raise(kEventError, nullptr);
        return 0;
    }
    sockaddrv46 from = m_remote;
    ssize_t n = 0;
    int err = 0;
    const int kind = m_sockType == kSockTcp ? 1 : 2;
    for (;;) {
        sockaddr_union src{};
        socklen_t len = sizeof(src);
        n = m_recvBuf.read(m_fd, &src.sa, &len, kind);
        err = n < 0 ? (m_recvBuf.freeSpace() == 0 ? ENOBUFS : errno) : 0;
        if (n <= 0) break;
        if (m_sockType == kSockUdp) from.setsockaddrsv46(src);
        if (m_bottom != nullptr)
            m_bottom->onData(n, from);
        else
            _onData(from);
        if (m_sockType == kSockTcp) return 0;
    }
    return onRecvError(n, err, from);
}

void CConn::onSend() {
    if (isClosed()) return;
    if (m_state.load() == kStateConnecting) {
        completeConnect();
        return;
    }
    if (m_bottom != nullptr)
        m_bottom->onSend();
    else
        _onSend();
}

void CConn::completeConnect() {
    // Once a connect has failed the socket is not connected, whatever the
    // loop reports later: its pending error was consumed by the first look.
    if (m_connectError.load() != 0) return;
    if (m_sockType == kSockTcp) {
        // A refused or unreachable peer makes a connecting socket ready just
        // as an accepting one does; only the socket's pending error tells.
        int err = 0;
        socklen_t len = sizeof(err);
        if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        if (err != 0) {
            CONN_LOG(10, "[netio] CConn::completeConnect, Error: connect failed, connId %d lastError %u %s %s",
                     static_cast<int>(m_connId), static_cast<unsigned>(err), m_remote.getsockaddrname().c_str(),
                     std::strerror(err));
            m_connectError.store(err);
            onError();
            return;
        }
    }
    onConnected();
    m_state.store(kStateConnected);
}

void CConn::onConnected() {
    CONN_LOG(10, "[netio] onConnected, m_connId %d socket %d status %u %s", static_cast<int>(m_connId), m_fd,
             m_state.load(), m_remote.getsockaddrname().c_str());
    setWriteWatch(false);
    notifyConnState(1);
    if (m_bottom != nullptr)
        m_bottom->onConnected();
    else
        _onConnected();
}

void CConn::_onConnected() {
    raise(kEventConnected, nullptr);
    notifyConnState(10);
}

void CConn::onError() {
    CONN_LOG(10, "[netio] onError, m_connId %d socket %d status %u %s", static_cast<int>(m_connId), m_fd,
             m_state.load(), m_remote.getsockaddrname().c_str());
    if (m_fd != -1) IoEngine::Instance()->setEvent(this, m_fd, IoEngine::kForget, false);
    if (m_bottom != nullptr)
        m_bottom->onError();
    else
        _onError();
}

void CConn::_onError() { raise(kEventError, nullptr); }

void CConn::notifyConnState(uint32_t state) {
    CONN_LOG(10, "[netio] notifyConnState connId %d state %d %s", static_cast<int>(m_connId), static_cast<int>(state),
             m_remote.getsockaddrname().c_str());
    if (m_handler == nullptr) return;
    CNetEvent ev;
    ev.m_connId = m_connId;
    ev.m_eventType = kEventStateChange;
    ev.m_state = state;
    ev.m_tick = tickNow();
    m_handler->OnEvent(&ev, nullptr);
}

void CConn::raise(uint32_t type, Packet* packet, uint64_t param) {
    if (m_handler == nullptr) {
        MemPool::Instance()->freePacket(packet);
        return;
    }
    CNetEvent ev;
    ev.m_connId = m_connId;
    ev.m_eventType = type;
    ev.m_param = param;
    m_handler->OnEvent(&ev, packet);
}

uint32_t CConn::peeklen(const char* bytes) { return mediaCore::peekFramingLength(bytes); }

void CConn::_onData(sockaddrv46& from) {
    if (m_sockType == kSockTcp) {
        while (m_recvBuf.size() >= 4) {
            uint32_t len = peeklen(m_recvBuf.data());
            if (len <= 4) {
                CONN_LOG(2, "[netio] CConn::_onData wrong length of a packet!!!len %u buf_size %d %s", len,
                         static_cast<int>(m_recvBuf.size()), m_remote.getsockaddrname().c_str());
                onError();
                return;
            }
            if (m_recvBuf.size() < len) return;
            if (m_handler != nullptr) {
                Packet* p = MemPool::Instance()->newPacket(m_recvBuf.data(), len);
                p->m_tick = tickNow();
                raise(kEventPacket, p);
            }
            m_recvBuf.erase(len);
        }
        return;
    }
    size_t size = m_recvBuf.size();
    if (size < 4) {
        CONN_LOG(2, "[netio] CConn::_onData UDP Error: udp packet size < 4, drop it. size %d %s",
                 static_cast<int>(size), from.getsockaddrname().c_str());
        m_recvBuf.freeMemory();
        return;
    }
    uint32_t len = peeklen(m_recvBuf.data());
    if (len != size) {
        CONN_LOG(2, "[netio] CConn::_onData wrong length of a packet!!!len %u buf_size %d %s", len,
                 static_cast<int>(size), from.getsockaddrname().c_str());
        m_recvBuf.freeMemory();
        return;
    }
    if (m_handler != nullptr) {
        Packet* p = MemPool::Instance()->newPacket(m_recvBuf.data(), size);
        p->m_addr = from;
        p->m_tick = tickNow();
        raise(kEventPacket, p);
    }
    m_recvBuf.clear();
}

void CConn::_onDataDirect(sockaddrv46& from) {
    size_t size = m_recvBuf.size();
    if (m_sockType == kSockUdp && size < 4) {
        CONN_LOG(2, "[netio] CConn::_onDataDirect UDP Error: udp packet size < 4, drop it. size %d %s",
                 static_cast<int>(size), from.getsockaddrname().c_str());
        m_recvBuf.freeMemory();
        return;
    }
    if (size == 0) return;
    if (m_handler != nullptr) {
        Packet* p = MemPool::Instance()->newPacket(m_recvBuf.data(), size);
        p->m_addr = m_sockType == kSockUdp ? from : m_remote;
        p->m_tick = tickNow();
        raise(kEventRawData, p);
    }
    m_recvBuf.clear();
}

int CConn::onRecvError(ssize_t lastRead, int lastErrno, sockaddrv46& from) {
    if (lastRead < 0 && isIgnoreSocketErrno(lastErrno, from)) return 0;
    if (lastRead == 0) {
        if (m_sockType == kSockUdp) return 0;
        CONN_LOG(10, "[netio] CConn::onRecvError tcp peer orderly shutdown the connect.(connId %d ip %s port %d) %s",
                 static_cast<int>(m_connId), m_remote.getsockaddrname().c_str(),
                 static_cast<int>(ntohs(m_remote.getsockport())), m_remote.getstackname().c_str());
    }
    CONN_LOG(10,
             "[netio] CConn::onRecvError Failed to read from socket.(connId %d nrecv %d errno %d socktype %d ip %s) %s",
             static_cast<int>(m_connId), static_cast<int>(lastRead), lastErrno, static_cast<int>(m_sockType),
             m_remote.getsockaddrname().c_str(), m_remote.getstackname().c_str());
    onError();
    return -1;
}

bool CConn::isIgnoreSocketErrno(int err, sockaddrv46& from) {
    if (err == EINTR || err == EAGAIN || err == EWOULDBLOCK) return true;
    if (m_sockType == kSockUdp && (err == ENETUNREACH || err == ECONNRESET || err == EHOSTUNREACH) && from != m_remote)
        return true;
    CONN_LOG(10,
             "[netio] CConn::isIgnoreSocketErrno socket receive fatal error.(errno %d sockType %d ip %s port %d) %s",
             err, static_cast<int>(m_sockType), from.getsockaddrname().c_str(),
             static_cast<int>(ntohs(from.getsockport())), std::strerror(err));
    return false;
}

int CConn::tryPartitionPkt() {
    if (m_sockType != kSockTcp || m_recvBuf.size() < 4) return 0;
    uint32_t len = peeklen(m_recvBuf.data());
    if (len <= 4) {
        CONN_LOG(2, "[netio] CConn::tryPartitionPkt: wrong length of a packet!!!len %u buf_size %d", len,
                 static_cast<int>(m_recvBuf.size()));
        return -1;
    }
    if (m_recvBuf.size() < len) {
        CONN_LOG(2, "[netio] CConn::tryPartitionPkt, data is not enough, len %u buf_size %d", len,
                 static_cast<int>(m_recvBuf.size()));
        return 0;
    }
    return static_cast<int>(len);
}

int CConn::_onMsgOOB(const char* bytes, size_t size) {
    if (m_sockType != kSockTcp || size < 4) return -1;
    uint32_t len = peeklen(bytes);
    if (len <= 4 || len > size) {
        CONN_LOG(2, "[netio] CConn::_onMsgOOB wrong length of a MSG_OOB packet!!!len %u buf_size %d", len,
                 static_cast<int>(size));
        return -1;
    }
    if (m_handler != nullptr) {
        Packet* p = MemPool::Instance()->newPacket(bytes, len);
        p->m_tick = tickNow();
        raise(kEventPacket, p);
    }
    return 0;
}

}  // namespace mediaNetMod
