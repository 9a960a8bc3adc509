#include "signalling/netmod/conn.h"

#include "signalling/netmod/LogFile.h"
#include "signalling/netmod/ProtoHelper.h"
#include "signalling/netmod/ioengine.h"
#include "signalling/netmod/linklayerenc.h"
#include "signalling/netmod/netmodimp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace BaseNetMod {

namespace {
constexpr const char* kCls = "CConn";
constexpr int kSpuriousRead = 1 << 30;
}  // namespace

// ---------------- socketaddress ----------------
socketaddress::socketaddress() { std::memset(&m_addr, 0, sizeof(m_addr)); }
void socketaddress::setInet(const sockaddr_in& a) {
    std::memset(&m_addr, 0, sizeof(m_addr));
    m_addr.v4 = a;
}
void socketaddress::setInet6(const sockaddr_in6& a) {
    std::memset(&m_addr, 0, sizeof(m_addr));
    m_addr.v6 = a;
}
void socketaddress::setPort(uint16_t p) {
    if (m_addr.sa.sa_family == AF_INET)
        m_addr.v4.sin_port = p;
    else if (m_addr.sa.sa_family == AF_INET6)
        m_addr.v6.sin6_port = p;
}
uint16_t socketaddress::getPort() const {
    if (m_addr.sa.sa_family == AF_INET) return m_addr.v4.sin_port;
    if (m_addr.sa.sa_family == AF_INET6) return m_addr.v6.sin6_port;
    return 0;
}
std::string socketaddress::getPortStr() const { return std::to_string(ntohs(getPort())); }
int socketaddress::getSockAddrFamily() const { return m_addr.sa.sa_family; }
const sockaddr* socketaddress::getSockAddr() const { return &m_addr.sa; }
sockaddr* socketaddress::getSockAddr() { return &m_addr.sa; }
socklen_t socketaddress::getSockLen() const {
    if (m_addr.sa.sa_family == AF_INET) return sizeof(sockaddr_in);
    if (m_addr.sa.sa_family == AF_INET6) return sizeof(sockaddr_in6);
    return 0;
}
std::string socketaddress::getIpStr() const {
    char buf[INET6_ADDRSTRLEN] = {0};
    if (m_addr.sa.sa_family == AF_INET)
        inet_ntop(AF_INET, &m_addr.v4.sin_addr, buf, sizeof(buf));
    else if (m_addr.sa.sa_family == AF_INET6)
        inet_ntop(AF_INET6, &m_addr.v6.sin6_addr, buf, sizeof(buf));
    else
        return std::string();
    return buf;
}

// ---------------- ILinkLayer defaults ----------------
int ILinkLayer::connect() { return lower ? lower->connect() : conn->_connect(); }
int ILinkLayer::send(char* b, uint32_t n) { return lower ? lower->send(b, n) : conn->_send(b, n); }
int ILinkLayer::close() { return lower ? lower->close() : conn->_close(); }
void ILinkLayer::onConnected() {
    if (upper)
        upper->onConnected();
    else
        conn->_onConnected();
}
void ILinkLayer::onData(RecvBuffer& b, uint64_t n) {
    if (upper)
        upper->onData(b, n);
    else
        conn->_onData(b, n);
}
void ILinkLayer::onSend() {
    if (upper)
        upper->onSend();
    else
        conn->_onSend();
}
void ILinkLayer::onError(int e) {
    if (upper)
        upper->onError(e);
    else
        conn->_onError(e);
}

// ---------------- CConn ----------------
CConn::CConn(INetMod* mod, int connId) : m_mod(mod), m_mgr(mod ? mod->getConnMgr() : nullptr), m_connId(connId) {}

CConn::~CConn() {
    NLOG(m_mod->getLog(), kCls, "~CConn", "delete this connId=", m_connId);
    ILinkLayer* l = m_top;
    while (l) {
        ILinkLayer* next = l->lower;
        delete l;
        l = next;
    }
    m_top = m_bottom = nullptr;
    m_recv.erase(0, m_recv.size(), false);
    AutoLock g(m_sendMutex);
    for (Packet* p : m_sendQ) m_mod->PacketRelease(p);
    m_sendQ.clear();
    if (m_sock >= 0) {
        m_mod->getIoEngine()->setEvent(m_connId, m_sock, IO_REMOVE, false);
        ::close(m_sock);
        m_sock = -1;
    }
}

std::string CConn::_connInfo() const { return std::to_string(m_sock) + " connId= " + std::to_string(m_connId); }

void CConn::setWatch(uint16_t flags, bool enable) {
    if (m_sock >= 0) m_mod->getIoEngine()->setEvent(m_connId, m_sock, flags, enable);
}

void CConn::report(CNetEvent::EVENT type, int err, Packet* pkt) {
    CNetEvent e;
    e.connId = m_connId;
    e.type = type;
    e.errorCode = err;
    e.layerStatus = m_layerStatus;
    if (m_mgr) m_mgr->OnEvent(e, pkt);
}

int CConn::init(const ConnAttr& attr) {
    if (!_createSock(attr)) return -1;
    int off = 0;
    ::setsockopt(m_sock, SOL_SOCKET, SO_REUSEADDR, &off, sizeof(off));
    if (m_sock < 0) return -1;
    _setSockOpt();
    for (int i = 0; i < ConnAttr::kMaxExtensions && attr.extensions[i]; ++i) {
        ILinkLayer* l = _createLayer(attr.extensions[i]);
        if (!l) continue;
        l->conn = this;
        l->init(attr.extensions[i]);
        if (!m_top) {
            m_top = m_bottom = l;
        } else {
            m_bottom->lower = l;
            l->upper = m_bottom;
            m_bottom = l;
        }
    }
    return m_connId;
}

bool CConn::_createSock(const ConnAttr& attr) {
    Log* log = m_mod->getLog();
    int type;
    if (attr.connType == CONN_TCP)
        type = SOCK_STREAM;
    else if (attr.connType == CONN_UDP)
        type = SOCK_DGRAM;
    else {
        NLOG(log, kCls, "_createSock", "unknow conn sock type:", attr.connType);
        return false;
    }
    m_sockType = int(attr.connType);
    if (attr.addr.useAsIs()) {
        int fd = ::socket(attr.addr.getSockAddrFamily(), type, 0);
        if (fd < 0) {
            NLOG(log, kCls, "_createSock", "invalid supported ipv6 remote addr");
            return false;
        }
        m_sock = fd;
        m_remote = attr.addr;
    } else {
        std::string ip = attr.addr.getIpStr();
        if (ip.empty()) {
            NLOG(log, kCls, "_createSock", "convert network addr v4 to a string fail error");
            return false;
        }
        NLOG(log, kCls, "_createSock", "convert network addr v4 to v6:", ip);
        struct addrinfo hints;
        std::memset(&hints, 0, sizeof(hints));
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = type;
        hints.ai_flags = AI_V4MAPPED | AI_ADDRCONFIG | AI_NUMERICSERV;
        struct addrinfo* res = nullptr;
        std::string port = attr.addr.getPortStr();
        int rc = ::getaddrinfo(ip.c_str(), port.c_str(), &hints, &res);
        if (rc != 0) {
            // A host with only the loopback interface configured refuses
            // AI_ADDRCONFIG; the literal address is still usable.
            hints.ai_flags = AI_V4MAPPED | AI_NUMERICSERV;
            rc = ::getaddrinfo(ip.c_str(), port.c_str(), &hints, &res);
        }
        if (rc != 0) {
            NLOG(log, kCls, "_createSock", "convert network addr v4 to v6 errorno:", rc);
            return false;
        }
        bool ok = false;
        for (struct addrinfo* ai = res; ai; ai = ai->ai_next) {
            int fd = ::socket(ai->ai_family, type, 0);
            if (fd < 0) {
                NLOG(log, kCls, "_createSock", "convert network addr v4 to v6 one fail:", errno);
                continue;
            }
            m_sock = fd;
            if (ai->ai_family == AF_INET6) {
                sockaddr_in6 a6;
                std::memcpy(&a6, ai->ai_addr, sizeof(a6));
                m_remote.setInet6(a6);
            } else {
                sockaddr_in a4;
                std::memcpy(&a4, ai->ai_addr, sizeof(a4));
                m_remote.setInet(a4);
            }
            m_remote.setUseAsIs(true);
            m_remote.setPort(attr.addr.getPort());
            NLOG(log, kCls, "_createSock", "convert network addr v4 to v6 success:", m_remote.getIpStr(),
                 m_remote.getPortStr());
            ok = true;
            break;
        }
        ::freeaddrinfo(res);
        if (!ok) {
            NLOG(log, kCls, "_createSock", "convert network addr v4 to v6 fail!!!");
            return false;
        }
    }
    if (m_remote.getSockAddrFamily() == AF_INET6) {
        sockaddr_in6 w;
        std::memset(&w, 0, sizeof(w));
        w.sin6_family = AF_INET6;
        m_local.setInet6(w);
    } else {
        sockaddr_in w;
        std::memset(&w, 0, sizeof(w));
        w.sin_family = AF_INET;
        m_local.setInet(w);
    }
    return true;
}

void CConn::_setSockOpt() {
    int fl = ::fcntl(m_sock, F_GETFL, 0);
    if (fl < 0) return;
    ::fcntl(m_sock, F_SETFL, fl | O_NONBLOCK);
    if (m_sockType == CONN_TCP) {
        int on = 1;
        int r = ::setsockopt(m_sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        if (r != 0) NLOG(m_mod->getLog(), kCls, "_setSockOpt", "set tcp nodelay fail,", m_sock, r);
    }
    // Linux has no SO_NOSIGPIPE: every send passes MSG_NOSIGNAL instead.
}

ILinkLayer* CConn::_createLayer(const Extension* ext) {
    if (!ext) return nullptr;
    if (ext->layerType == LAYER_ENC) return new LinkLayerEnc(m_mod);
    if (ext->layerType == LAYER_DIRECT) return new LinkLayerDirect;
    return nullptr;
}

int CConn::_setBufSize(int size) {
    if (::setsockopt(m_sock, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size)) != 0) {
        NLOG(m_mod->getLog(), kCls, "_setBufSize", "setsockopt udp recvbuf fail,", _connInfo(), " lastError=", errno);
        return -1;
    }
    if (::setsockopt(m_sock, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size)) != 0) {
        NLOG(m_mod->getLog(), kCls, "_setBufSize", "setsockopt udp sendbuf fail,", _connInfo(), " lastError=", errno);
        return -1;
    }
    return 0;
}

int CConn::bindUDP(ConnAttr& attr, uint16_t& port) {
    Log* log = m_mod->getLog();
    m_sockType = CONN_UDP;
    int fd = ::socket(attr.addr.getSockAddrFamily(), SOCK_DGRAM, IPPROTO_UDP);
    if (fd < 0) {
        NLOG(log, kCls, "bindUDP", "invalid sock!!!");
        return -1;
    }
    m_sock = fd;
    int lastErr = 0;
    for (int p = kFirstUdpPort; p < kFirstUdpPort + kUdpPortTries; ++p) {
        attr.addr.setPort(htons(uint16_t(p)));
        m_local = attr.addr;
        if (::bind(m_sock, m_local.getSockAddr(), m_local.getSockLen()) != 0) {
            lastErr = errno;
            NLOG(log, kCls, "bindUDP", "fail, ", _connInfo(), " lastError=", lastErr, m_local.getIpStr());
            continue;
        }
        m_state = ST_CONNECTED;
        NLOG(log, kCls, "bindUDP", "succ iPort/port connId", kFirstUdpPort, p, m_connId);
        if (m_local.getSockAddrFamily() == AF_INET6) {
            sockaddr_in6 w;
            std::memset(&w, 0, sizeof(w));
            w.sin6_family = AF_INET6;
            m_remote.setInet6(w);
        } else {
            sockaddr_in w;
            std::memset(&w, 0, sizeof(w));
            w.sin_family = AF_INET;
            m_remote.setInet(w);
        }
        m_remote.setUseAsIs(true);
        setWatch(IO_READ, true);
        if (_setBufSize(kUdpBufSize) != 0) return -1;
        int off = 0;
        ::setsockopt(m_sock, SOL_SOCKET, SO_REUSEADDR, &off, sizeof(off));
        _setSockOpt();
        port = uint16_t(p);
        return m_connId;
    }
    NLOG(log, kCls, "bindUDP", "port failed/errno", kFirstUdpPort, lastErr);
    return -1;
}

int CConn::connect() {
    m_state = ST_CONNECTING;
    return m_top ? m_top->connect() : _connect();
}

int CConn::send(const char* bytes, uint32_t n) {
    if (m_state == ST_CLOSED || m_sock < 0) return -1;
    if (m_top) {
        // The layers work in place (the encrypting one rewrites the bytes).
        std::string copy(bytes, n);
        return m_top->send(copy.data(), n);
    }
    return _send(bytes, n);
}

int CConn::close() {
    if (m_sock >= 0) NLOG(m_mod->getLog(), kCls, "close", _connInfo());
    return m_top ? m_top->close() : _close();
}

void CConn::onLayerStatus(int kind, int value) {
    if (kind == 2) m_layerStatus = value;
}

void CConn::_onConnecting() { report(CNetEvent::EV_CONNECTING); }

int CConn::_connect() {
    Log* log = m_mod->getLog();
    setWatch(IO_READ | IO_WRITE, true);
    _onConnecting();
    if (m_sockType == CONN_UDP) {
        if (_setBufSize(kUdpBufSize) != 0) return -1;
        if (::bind(m_sock, m_local.getSockAddr(), m_local.getSockLen()) != 0) {
            int err = errno;
            NLOG(log, kCls, "_connect", "udp bind fail, ", _connInfo(), " lastError=", err, m_local.getIpStr());
            return err;
        }
        NLOG(log, kCls, "_connect", "udp success");
        return 0;
    }
    if (m_sockType == CONN_TCP) {
        int r = ::connect(m_sock, m_remote.getSockAddr(), m_remote.getSockLen());
        if (r == 0) {
            NLOG(log, kCls, "_connect", "tcp success");
            return 0;
        }
        int err = errno;
        if (err == EINPROGRESS) {
            NLOG(log, kCls, "_connect", "tcp in progress");
            return 0;
        }
        NLOG(log, kCls, "_connect", "tcp connect fail, ", _connInfo(), " lastError=", err, m_remote.getIpStr());
        onError(err);
        return err;
    }
    return -1;
}

void CConn::onConnected() {
    NLOG(m_mod->getLog(), kCls, "onConnected", _connInfo());
    setWatch(IO_WRITE, false);
    if (m_bottom)
        m_bottom->onConnected();
    else
        _onConnected();
}

void CConn::_onConnected() {
    NLOG(m_mod->getLog(), kCls, "_onConnected", _connInfo());
    report(CNetEvent::EV_CONNECTED);
}

size_t CConn::queuedCount() {
    AutoLock g(m_sendMutex);
    return m_sendQ.size();
}

int CConn::_send(const char* bytes, uint32_t n) {
    {
        AutoLock g(m_sendMutex);
        if (m_sendQ.size() > kMaxQueued) {
            m_mod->PacketRelease(m_sendQ.front());
            m_sendQ.pop_front();
        }
        m_sendQ.push_back(m_mod->PacketAlloc(bytes, n));
    }
    return _onSend();
}

int CConn::_onSend() {
    if (m_state == ST_CLOSED || m_sock < 0) {
        setWatch(IO_WRITE, false);
        return -1;
    }
    report(CNetEvent::EV_SENDING);
    int err = 0;
    AutoLock g(m_sendMutex);
    if (m_sockType == CONN_TCP) {
        _sendTCP(err);
    } else if (m_sockType == CONN_UDP) {
        _sendUDP(err);
    } else {
        NLOG(m_mod->getLog(), kCls, "_onSend", "socket type not support ", _connInfo());
        setWatch(IO_WRITE, false);
        return -1;
    }
    bool want = m_state != ST_CLOSED && m_sock >= 0 && !m_sendQ.empty();
    setWatch(IO_WRITE, want);
    return err;
}

bool CConn::_sendTCP(int& err) {
    Log* log = m_mod->getLog();
    AutoLock g(m_sendMutex);
    while (!m_sendQ.empty()) {
        if (m_state == ST_CLOSED || m_sock < 0) {
            NLOG(log, kCls, "_sendTCP", "status wrong", m_state);
            break;
        }
        Packet* p = m_sendQ.front();
        if (p->sentBytes >= p->length) {
            NLOG(log, kCls, "_sendTCP", "data empty,continue next pkt");
            m_sendQ.pop_front();
            m_mod->PacketRelease(p);
            continue;
        }
        ssize_t r = ::send(m_sock, p->data + p->sentBytes, p->length - p->sentBytes, MSG_NOSIGNAL);
        if (r < 0) {
            int e = errno;
            if (e == EINTR || e == EAGAIN || e == EWOULDBLOCK || e == ENOBUFS) {
                NLOG(log, kCls, "_sendTCP", "try again ", e, int(r));
                break;
            }
            NLOG(log, kCls, "_sendTCP", "error link maybe broken! errno/ret", e, int(r));
            err = e;
            m_sendQ.pop_front();
            m_mod->PacketRelease(p);
            continue;
        }
        if (r == 0) {
            NLOG(log, kCls, "_sendTCP", "next write routine,send len:", 0);
            break;
        }
        p->sentBytes += uint64_t(r);
        if (p->sentBytes < p->length) {
            NLOG(log, kCls, "_sendTCP", "next write routine,send len:", int(r));
            break;
        }
        m_sendQ.pop_front();
        m_mod->PacketRelease(p);
    }
    return m_sendQ.empty();
}

bool CConn::_sendUDP(int& err) {
    Log* log = m_mod->getLog();
    AutoLock g(m_sendMutex);
    while (!m_sendQ.empty()) {
        if (m_state == ST_CLOSED || m_sock < 0) break;
        Packet* p = m_sendQ.front();
        if (p->length == 0) {
            NLOG(log, kCls, "_sendUDP", "data empty,continue next pkt");
        } else {
            ssize_t r =
                ::sendto(m_sock, p->data, p->length, MSG_NOSIGNAL, m_remote.getSockAddr(), m_remote.getSockLen());
            if (r < 0) {
                int e = errno;
                if (e == EINTR || e == EAGAIN || e == EWOULDBLOCK || e == ENOBUFS) {
                    NLOG(log, kCls, "_sendUDP", "try again ", e);
                    break;
                }
                NLOG(log, kCls, "_sendUDP", "error,errno/ret", e, int(r));
                err = e;
            } else if (uint64_t(r) != p->length && std::rand() % 100 == 0) {
                NLOG(log, kCls, "_sendUDP", "exception, ret/len", int(r), p->length);
            }
        }
        m_sendQ.pop_front();
        m_mod->PacketRelease(p);
    }
    return m_sendQ.empty();
}

int CConn::onRecv() {
    if (m_state == ST_CLOSED || m_sock < 0) return -1;
    if (m_state == ST_CONNECTING) {
        onConnected();
        m_state = ST_CONNECTED;
        return 0;
    }
    int n = _read();
    if (n == kSpuriousRead) return 0;
    if (n <= 0) {
        NLOG(m_mod->getLog(), kCls, "onRecv",
             "call recv(recvfrom) but read nothing, connection maybe reset by peer, connId/sockType/nrecv=", m_connId,
             m_sockType, n);
        onError(m_lastReadErr);
        return 0;
    }
    if (m_bottom)
        m_bottom->onData(m_recv, uint64_t(n));
    else
        _onData(m_recv, uint64_t(n));
    return 0;
}

int CConn::onSend() {
    if (m_state == ST_CLOSED || m_sock < 0) return -1;
    if (m_state == ST_CONNECTING) {
        onConnected();
        m_state = ST_CONNECTED;
        return 0;
    }
    _onSend();
    return 0;
}

int CConn::_read() {
    if (m_recv.blocks() < RecvBuffer::kMaxBlocks && m_recv.freeSpace() <= 32767) m_recv.increase_capacity(65536);
    if (m_recv.freeSpace() == 0) {
        m_lastReadErr = 0;
        return -1;
    }
    ssize_t r;
    if (m_sockType == CONN_TCP) {
        r = ::recv(m_sock, m_recv.tail(), m_recv.freeSpace(), 0);
    } else {
        sockaddr_in6 from;
        socklen_t len = sizeof(from);
        r = ::recvfrom(m_sock, m_recv.tail(), m_recv.freeSpace(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (r > 0) {
            if (reinterpret_cast<sockaddr*>(&from)->sa_family == AF_INET6) {
                m_remote.setInet6(from);
            } else {
                sockaddr_in a4;
                std::memcpy(&a4, &from, sizeof(a4));
                m_remote.setInet(a4);
            }
            m_remote.setUseAsIs(true);
        }
    }
    if (r <= 0) {
        m_lastReadErr = r == 0 ? 0 : errno;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            // A spurious readiness is not a broken link.
            return kSpuriousRead;
        }
        NLOG(m_mod->getLog(), kCls, "_read", "read nothing:", _connInfo(), "lastErrCode=", m_lastReadErr);
        return int(r);
    }
    m_recv.increase_size(uint64_t(r));
    return int(r);
}

void CConn::deliver(const char* bytes, uint64_t n) {
    Packet* p = m_mod->PacketAlloc(bytes, n);
    p->recvTime = currentSystemTimeMs();
    _onRecv(p);
    m_mod->PacketRelease(p);
}

void CConn::_onRecv(Packet* pkt) { report(CNetEvent::EV_DATA, 0, pkt); }

void CConn::_onData(RecvBuffer& buf, uint64_t) {
    Log* log = m_mod->getLog();
    if (m_sockType == CONN_TCP) {
        while (buf.size() > 0) {
            if (buf.size() < 4) {
                NLOG(log, kCls, "_onData", "not read length,continue next");
                return;
            }
            uint32_t len = decodePacketLength(buf.data());
            if (len <= 4) {
                NLOG(log, kCls, "_onData", "TCP Fxxk!!!wrong length of a packet!!!len/buf_size=", len, buf.size());
                onError(-1);
                return;
            }
            if (buf.size() < len) {
                NLOG(log, kCls, "_onData", "assemble continue,readed len/pkt len:", buf.size(), len);
                return;
            }
            NLOG(log, kCls, "_onData", "end pkt len:", buf.size());
            deliver(buf.data(), len);
            buf.erase(0, len, true);
            if (m_state == ST_CLOSED || m_sock < 0) return;
        }
        return;
    }
    if (buf.size() < 4) {
        NLOG(log, kCls, "_onData", "UDP Error: udp packet size < 4, drop it. size=", buf.size());
        // A dropped datagram gives its storage back; the next read takes it
        // anew.
        buf.erase(0, buf.size(), false);
        return;
    }
    uint32_t len = decodePacketLength(buf.data());
    if (buf.size() != len) {
        NLOG(log, kCls, "_onData", "UDP Fxxk!!!wrong length of a packet!!!len/buf_size=", len, buf.size());
        buf.erase(0, buf.size(), false);
        return;
    }
    deliver(buf.data(), len);
    buf.erase(0, len, true);
}

int CConn::_tryPartition() {
    if (m_sockType != CONN_TCP || m_recv.size() < 4) return 0;
    uint32_t len = decodePacketLength(m_recv.data());
    // A packet longer than the buffer can hold never completes: the
    // connection fails when the buffer is full (a read with no room).
    if (len > 4) return m_recv.size() < len ? 0 : int(len);
    NLOG(m_mod->getLog(), kCls, "_tryPartition", "tryPartitionPkt: wrong length of a packet!!!len/buf_size=", len,
         m_recv.size());
    return -1;
}

int CConn::_onMsgOOB(const char* bytes, uint32_t n) {
    if (!bytes || n < 4 || m_sockType != CONN_TCP) return -1;
    uint32_t len = decodePacketLength(bytes);
    if (len >= 5 && n >= len) {
        deliver(bytes, len);
        return 0;
    }
    NLOG(m_mod->getLog(), kCls, "_onMsgOOB", "_onMsgOOB!!!wrong length of a MSG_OOB packet!!!len/buf_size=", len, n);
    return -1;
}

void CConn::onError(int err) {
    NLOG(m_mod->getLog(), kCls, "onError", "socket/status=", m_sock, m_state, _connInfo());
    setWatch(IO_REMOVE, false);
    if (m_bottom)
        m_bottom->onError(err);
    else
        _onError(err);
}

void CConn::_onError(int err) {
    NLOG(m_mod->getLog(), kCls, "_onError", "connection error connId/status", m_connId, 5);
    report(CNetEvent::EV_ERROR, err);
}

int CConn::_close() {
    m_state = ST_CLOSED;
    if (m_sock >= 0) {
        m_mod->getIoEngine()->setEvent(m_connId, m_sock, IO_REMOVE, false);
        ::close(m_sock);
        m_sock = -1;
    }
    return 0;
}

}  // namespace BaseNetMod
