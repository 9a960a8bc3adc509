#include "signalling/netmod/ioengine.h"

#include "signalling/netmod/LogFile.h"
#include "signalling/netmod/ProtoTaskThread.h"
#include "signalling/netmod/netmodimp.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace BaseNetMod {

namespace {
constexpr const char* kCls = "IoEngine";
}

IoEngine::IoEngine(INetMod* mod) : m_mod(mod) {}

IoEngine::~IoEngine() = default;

void IoEngine::setEvent(int connId, int sock, uint16_t flags, bool enable) {
    {
        ScopedLock<AdaptLock> g(m_lock);
        if (flags & IO_REMOVE) {
            m_read.erase(sock);
            m_write.erase(sock);
            m_sockMap.erase(sock);
        } else if (enable) {
            if (sock < 0) return;
            if (flags & IO_READ) m_read.insert(sock);
            if (flags & IO_WRITE) m_write.insert(sock);
            m_sockMap.emplace(sock, connId);
        } else {
            if (flags & IO_READ) m_read.erase(sock);
            if (flags & IO_WRITE) m_write.erase(sock);
        }
    }
}

bool IoEngine::isReading(int s) {
    ScopedLock<AdaptLock> g(m_lock);
    return m_read.count(s) > 0;
}
bool IoEngine::isWriting(int s) {
    ScopedLock<AdaptLock> g(m_lock);
    return m_write.count(s) > 0;
}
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

// One pass: copy the watched sets, wait in poll for at most 25 ms, then
// dispatch every ready read in ascending order and after them every ready
// write. An error or hang-up on a socket counts as ready for what it is
// watched for, so its connection finds the error when it reads or writes.
// There is no limit on descriptor numbers.
void IoEngine::run(void*) {
    Log* log = m_mod ? m_mod->getLog() : nullptr;
    NLOG(log, kCls, "run", "start:", currentThreadId());
    int failures = 0;
    std::vector<int> rl, wl;
    std::vector<pollfd> fds;
    std::map<int, size_t> slot;
    if (m_stop.load() == 0) {
        while (!gToExit.load()) {
            {
                ScopedLock<AdaptLock> g(m_lock);
                rl.assign(m_read.begin(), m_read.end());
                wl.assign(m_write.begin(), m_write.end());
            }
            if (rl.empty() && wl.empty()) {
                ::usleep(kPassMs * 1000);
                if (m_stop.load() != 0) break;
                continue;
            }
            fds.clear();
            slot.clear();
            for (int s : rl) {
                slot[s] = fds.size();
                fds.push_back({s, POLLIN, 0});
            }
            for (int s : wl) {
                auto it = slot.find(s);
                if (it != slot.end()) {
                    fds[it->second].events |= POLLOUT;
                } else {
                    slot[s] = fds.size();
                    fds.push_back({s, POLLOUT, 0});
                }
            }
            int n = ::poll(fds.data(), nfds_t(fds.size()), kPassMs);
            if (n > 0) {
                auto ready = [&](int s, short want) {
                    short rev = fds[slot[s]].revents;
                    return (rev & (want | POLLERR | POLLHUP | POLLNVAL)) != 0;
                };
                for (int s : rl)
                    if (ready(s, POLLIN)) dispatch(s, true);
                for (int s : wl)
                    if (ready(s, POLLOUT)) dispatch(s, false);
            } else if (n < 0) {
                int err = errno;
                if (++failures >= 50) {
                    // The line keeps its established text, which log readers
                    // search for, although the wait is a poll.
                    NLOG(log, kCls, "run", "select failed, lasterror=", err);
                    failures = 0;
                }
                ::usleep(kPassMs * 1000);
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

}  // namespace BaseNetMod
