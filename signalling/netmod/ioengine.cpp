#include "signalling/netmod/ioengine.h"

#include "signalling/netmod/LogFile.h"
#include "signalling/netmod/ProtoTaskThread.h"
#include "signalling/netmod/netmodimp.h"

#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace BaseNetMod {

namespace {
constexpr const char* kCls = "IoEngine";
}

IoEngine::IoEngine(INetMod* mod) : m_mod(mod) {}

void IoEngine::setEvent(int connId, int sock, uint16_t flags, bool enable) {
    ScopedLock<AdaptLock> g(m_lock);
    if (flags & IO_REMOVE) {
        m_read.erase(sock);
        m_write.erase(sock);
        m_sockMap.erase(sock);
        return;
    }
    if (enable) {
        // select() can only watch descriptors below FD_SETSIZE; higher ones are
        // refused at connection creation, so never reach here.
        if (sock < 0 || sock >= FD_SETSIZE) return;
        if (flags & IO_READ) m_read.insert(sock);
        if (flags & IO_WRITE) m_write.insert(sock);
        m_sockMap.emplace(sock, connId);
    } else {
        if (flags & IO_READ) m_read.erase(sock);
        if (flags & IO_WRITE) m_write.erase(sock);
    }
}

bool IoEngine::isReading(int s) { ScopedLock<AdaptLock> g(m_lock); return m_read.count(s) > 0; }
bool IoEngine::isWriting(int s) { ScopedLock<AdaptLock> g(m_lock); return m_write.count(s) > 0; }
int IoEngine::connIdOf(int s) {
    ScopedLock<AdaptLock> g(m_lock);
    auto it = m_sockMap.find(s);
    return it == m_sockMap.end() ? -1 : it->second;
}

void IoEngine::stop() {
    Log* log = m_mod ? m_mod->getLog() : nullptr;
    NLOG(log, kCls, "stop", "start stop");
    {
        ScopedLock<AdaptLock> g(m_lock);
        m_stop.fetch_add(1);
    }
    NLOG(log, kCls, "stop", "end stop");
}

void IoEngine::dispatch(int sock, bool read) {
    int id = -1;
    {
        ScopedLock<AdaptLock> g(m_lock);
        auto it = m_sockMap.find(sock);
        if (it != m_sockMap.end()) id = it->second;
    }
    CConnMgr* mgr = m_mod ? m_mod->getConnMgr() : nullptr;
    int r = mgr ? (read ? mgr->onRecv(id) : mgr->onSend(id)) : -1;
    if (r == -1) setEvent(id, sock, IO_REMOVE, false);
}

void IoEngine::run(void*) {
    Log* log = m_mod ? m_mod->getLog() : nullptr;
    NLOG(log, kCls, "run", "start:", currentThreadId());
    int failures = 0;
    if (m_stop.load() == 0) {
        while (!gToExit.load()) {
            bool idle;
            std::vector<int> rl, wl;
            {
                ScopedLock<AdaptLock> g(m_lock);
                idle = m_read.empty() && m_write.empty();
                if (!idle) {
                    rl.assign(m_read.begin(), m_read.end());
                    wl.assign(m_write.begin(), m_write.end());
                }
            }
            if (idle) {
                ::usleep(25000);
            } else {
                fd_set rs, ws;
                FD_ZERO(&rs);
                FD_ZERO(&ws);
                m_maxFd = -1;
                for (int s : rl) { FD_SET(s, &rs); if (s > m_maxFd) m_maxFd = s; }
                for (int s : wl) { FD_SET(s, &ws); if (s > m_maxFd) m_maxFd = s; }
                struct timeval tv = {0, 25000};
                int n = ::select(m_maxFd + 1, &rs, &ws, nullptr, &tv);
                if (n > 0) {
                    for (int s : rl)
                        if (FD_ISSET(s, &rs)) dispatch(s, true);
                    for (int s : wl)
                        if (FD_ISSET(s, &ws)) dispatch(s, false);
                } else if (n < 0) {
                    int err = errno;
                    if (++failures >= 50) {
                        NLOG(log, kCls, "run", "select failed, lasterror=", err);
                        failures = 0;
                    }
                    ::usleep(25000);
                }
            }
            if (m_stop.load() != 0) break;
        }
    }
    NLOG(log, kCls, "run", "exit:", currentThreadId());
}

void IOLoopUnix(INetMod* mod) {
    if (!mod) return;
    if (mod->getIoEngine()) mod->getIoEngine()->run(mod);
    mod->jniRelease();
}

} // namespace BaseNetMod
