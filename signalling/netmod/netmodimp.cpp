#include "signalling/netmod/netmodimp.h"

#include "signalling/netmod/LogFile.h"
#include "signalling/netmod/MemPool.h"
#include "signalling/netmod/ProtoPacket.h"
#include "signalling/netmod/ProtoTaskThread.h"
#include "signalling/netmod/ioengine.h"

#include <pthread.h>

namespace BaseNetMod {

namespace {
constexpr const char* kCls = "NetModImp";
}

// ---------------- CConnMgr ----------------
// Connections still in the table belong to their owners (the access-point
// links and the local channel), who close them before the module goes.
CConnMgr::~CConnMgr() = default;

void CConnMgr::OnEvent(CNetEvent& evt, Packet* pkt) { m_mod->NotifyEvent(evt, pkt); }

int CConnMgr::newConn(ConnAttr* attr) {
    if (!attr) return -1;
    int id = nextId();
    CConn* c = new CConn(m_mod, id);
    if (c->init(*attr) != id) {
        delete c;
        return -1;
    }
    ScopedLock<AdaptLock> g(m_lock);
    m_conns[id] = c;
    return id;
}

int CConnMgr::bindConn(ConnAttr* attr, uint16_t& port) {
    if (!attr || !(attr->connType == CONN_UDP || attr->transit == 0)) return -1;
    int id = nextId();
    CConn* c = new CConn(m_mod, id);
    port = 0;
    int r = c->bindUDP(*attr, port);
    if (r == -1) {
        delete c;
        return -1;
    }
    ScopedLock<AdaptLock> g(m_lock);
    m_conns[r] = c;
    return r;
}

int CConnMgr::connect(int id) {
    ScopedLock<AdaptLock> g(m_lock);
    auto it = m_conns.find(id);
    return it == m_conns.end() ? -1 : it->second->connect();
}

int CConnMgr::send(int id, const char* bytes, uint32_t n) {
    ScopedLock<AdaptLock> g(m_lock);
    auto it = m_conns.find(id);
    return it == m_conns.end() ? -1 : it->second->send(bytes, n);
}

int CConnMgr::onRecv(int id) {
    ScopedLock<AdaptLock> g(m_lock);
    auto it = m_conns.find(id);
    if (it == m_conns.end()) return -1;
    it->second->onRecv();
    return 0;
}

int CConnMgr::onSend(int id) {
    ScopedLock<AdaptLock> g(m_lock);
    auto it = m_conns.find(id);
    if (it == m_conns.end()) return -1;
    it->second->onSend();
    return 0;
}

int CConnMgr::onError(int id, int err) {
    ScopedLock<AdaptLock> g(m_lock);
    auto it = m_conns.find(id);
    if (it == m_conns.end()) return -1;
    it->second->onError(err);
    return 0;
}

int CConnMgr::close(int id) {
    ScopedLock<AdaptLock> g(m_lock);
    auto it = m_conns.find(id);
    if (it == m_conns.end()) return -1;
    int r = it->second->close();
    delete it->second;
    m_conns.erase(it);
    return r;
}

// ---------------- NetModImp ----------------
INetMod* createNetMod(ITaskThread* thread, INetModOwner* owner, BaseLog* log, uint32_t) {
    return new NetModImp(thread, owner, log);
}

NetModImp::NetModImp(ITaskThread* thread, INetModOwner* owner, BaseLog* log)
    : m_log(log), m_owner(owner), m_taskThread(thread) {}

NetModImp::~NetModImp() {
    if (m_ioThread.joinable()) NetModStop();
    delete m_engine;
    m_engine = nullptr;
    delete m_connMgr;
    m_connMgr = nullptr;
    delete m_memPool;
    m_memPool = nullptr;
    delete m_protoPool;
    m_protoPool = nullptr;
    m_log = nullptr;
}

Log* NetModImp::getLog() { return m_log ? m_log->getLog() : nullptr; }

int NetModImp::NetModStart() {
    if (!m_connMgr) m_connMgr = new CConnMgr(this);
    if (!m_engine) m_engine = new IoEngine(this);
    if (!m_memPool) m_memPool = new MemPool(10);
    if (!m_protoPool) m_protoPool = new ProtoPacketPool();
    int ret = 0;
    std::string name = "io_thread_" + std::to_string(getLog() ? getLog()->index() : 0);
    try {
        m_ioThread = std::thread([this] { IOLoopUnix(this); });
        pthread_setname_np(m_ioThread.native_handle(), name.c_str());
    } catch (...) {
        ret = -1;
    }
    NLOG(getLog(), kCls, "NetModStart", "tid/name/ret", currentThreadId(), name, ret);
    return ret;
}

int NetModImp::NetModStop() {
    NLOG(getLog(), kCls, "NetModStop", "NetModStop");
    if (m_engine) m_engine->stop();
    if (m_ioThread.joinable()) m_ioThread.join();
    NLOG(getLog(), kCls, "NetModStop", "NetModStop end");
    return 0;
}

int NetModImp::ConnCreate(ConnAttr* attr) { return m_connMgr ? m_connMgr->newConn(attr) : -1; }
int NetModImp::ConnBind(ConnAttr* attr, uint16_t& port) { return m_connMgr ? m_connMgr->bindConn(attr, port) : -1; }
int NetModImp::ConnConnect(int id) { return m_connMgr ? m_connMgr->connect(id) : -1; }
int NetModImp::ConnSend(int id, Packet* pkt) {
    if (!m_connMgr || !pkt) return -1;
    return m_connMgr->send(id, pkt->data, uint32_t(pkt->length));
}
int NetModImp::ConnClose(int id) {
    if (id == 0 || !m_connMgr) return -1;
    m_connMgr->close(id);
    return 0;
}

void NetModImp::NotifyEvent(CNetEvent& evt, Packet* pkt) {
    int t = int(evt.type);
    if (t > 6 || t == 3 || !m_taskThread) return;
    if (t == 4) {
        if (!pkt) return;
        ProtoPacket* p = m_protoPool->newPacket(pkt->data, pkt->length, evt.connId);
        if (!p) {
            NLOG(getLog(), kCls, "NotifyEvent", "recv invalid data!!! connId=", evt.connId);
            return;
        }
        m_taskThread->post(new ProtoDataTask(this, m_owner, p));
        return;
    }
    m_taskThread->post(new ProtoNetTask(this, m_owner, evt));
}

Packet* NetModImp::PacketAlloc(const char* bytes, uint64_t n) { return m_memPool->newPacket(bytes, n); }
void NetModImp::PacketRelease(Packet* pkt) { m_memPool->freePacket(pkt); }

void NetModImp::jniRelease() {
    if (m_owner) m_owner->jniRelease();
}

}  // namespace BaseNetMod
