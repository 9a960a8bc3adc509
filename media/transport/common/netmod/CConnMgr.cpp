#include "media/transport/common/netmod/CConnMgr.h"

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/netmod/AdaptLock.h"
#include "media/transport/common/netmod/IoEngine.h"
#include "media/transport/common/netmod/MemPool.h"

namespace mediaNetMod {

CConnMgr* CConnMgr::s_instance = nullptr;

CConnMgr* CConnMgr::Instance() {
    if (s_instance == nullptr) s_instance = new CConnMgr;
    return s_instance;
}

CConnMgr* CConnMgr::Peek() { return s_instance; }

void CConnMgr::Release() {
    if (s_instance == nullptr) return;
    s_instance->removeAll();
    delete s_instance;
    s_instance = nullptr;
}

int CConnMgr::add(CConn* conn, int id) {
    if (id == -1) {
        delete conn;
        return -1;
    }
    AdaptLockGuard g;
    if (!m_conns.emplace(id, conn).second) delete conn;
    return id;
}

int CConnMgr::newConn(ConnAttr* attr, bool printLog) {
    CConn* c = new CConn(printLog);
    return add(c, c->init(attr));
}

int CConnMgr::newConn(ConnAttr* attr, int fd, const sockaddrv46& peer, bool printLog) {
    CConn* c = new CConn(printLog);
    return add(c, c->init(attr, fd, peer));
}

CConn* CConnMgr::find(int id) {
    auto it = m_conns.find(id);
    return it == m_conns.end() ? nullptr : it->second;
}

int CConnMgr::connect(int id, uint32_t ip, uint16_t port) {
    AdaptLockGuard g;
    CConn* c = find(id);
    return c != nullptr ? c->connect(ip, port) : -1;
}

void CConnMgr::listen(int id, uint16_t port) {
    AdaptLockGuard g;
    if (CConn* c = find(id)) c->listen(port);
}

int CConnMgr::setNodelay(int id, bool on) {
    AdaptLockGuard g;
    CConn* c = find(id);
    return c != nullptr ? c->setNoDelay(on) : -1;
}

void CConnMgr::send(int id, Packet* packet) {
    AdaptLockGuard g;
    if (CConn* c = find(id))
        c->send(packet);
    else
        MemPool::Instance()->freePacket(packet);
}

uint32_t CConnMgr::getSendListSize(int id) {
    AdaptLockGuard g;
    CConn* c = find(id);
    return c != nullptr ? c->getSendListSize() : 0;
}

int CConnMgr::close(int id) {
    AdaptLockGuard g;
    CConn* c = find(id);
    return c != nullptr ? c->close() : -1;
}

void CConnMgr::delayRemove(int id) {
    {
        AdaptLockGuard g;
        m_pending.insert(id);
    }
    // The socket loop removes it on its next pass.
}

void CConnMgr::checkDelayRemove() {
    AdaptLockGuard g;
    if (m_pending.empty()) return;
    for (int id : m_pending) {
        Logger::m_instance.logger(2, "[netio] checkDelayRemove, connId %d", id);
        removeConn(id);
    }
    m_pending.clear();
}

void CConnMgr::removeConn(int id) {
    AdaptLockGuard g;
    auto it = m_conns.find(id);
    if (it == m_conns.end()) {
        Logger::m_instance.logger(2, "[netio] removeConn, conn not found, connId %d", id);
        return;
    }
    delete it->second;
    m_conns.erase(it);
}

void CConnMgr::removeAll() {
    Logger::m_instance.logger(2, "[netio] CConnMgr::removeAll");
    {
        AdaptLockGuard g;
        for (auto& [id, c] : m_conns) delete c;
        m_conns.clear();
    }
    checkDelayRemove();
}

size_t CConnMgr::connCount() {
    AdaptLockGuard g;
    return m_conns.size();
}

size_t CConnMgr::pendingCount() {
    AdaptLockGuard g;
    return m_pending.size();
}

}  // namespace mediaNetMod
