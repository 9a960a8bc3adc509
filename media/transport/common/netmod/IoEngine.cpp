#include "media/transport/common/netmod/IoEngine.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/netmod/AdaptLock.h"
#include "media/transport/common/netmod/CConnMgr.h"

namespace mediaNetMod {

IoEngine* IoEngine::s_instance = nullptr;

IoEngine* IoEngine::Instance() {
    if (s_instance == nullptr) s_instance = new IoEngine;
    return s_instance;
}

void IoEngine::Release() {
    Logger::m_instance.logger(2, "[netio] IoEngine::Release enter.");
    delete s_instance;
    s_instance = nullptr;
    Logger::m_instance.logger(2, "[netio] IoEngine::Release exit.");
}

IoEngine::IoEngine() = default;

IoEngine::~IoEngine() = default;

void IoEngine::stop() {
    {
        AdaptLockGuard g;
        m_stopRequests.fetch_add(1);
    }
}

void IoEngine::setEvent(IConn* conn, int fd, int flags, bool add) {
    AdaptLockGuard g;
    if (conn == nullptr || !conn->isActive()) return;
    if (add) {
        if (flags & kRead) m_readSet.insert(fd);
        if (flags & kWrite) m_writeSet.insert(fd);
        if (flags & (kRead | kWrite)) m_conns.emplace(fd, conn);
    } else {
        if (flags & kRead) m_readSet.erase(fd);
        if (flags & kWrite) m_writeSet.erase(fd);
    }
    if (flags & kForget) {
        m_readSet.erase(fd);
        m_writeSet.erase(fd);
        m_conns.erase(fd);
    }
}

bool IoEngine::isWatched(int fd, int flag) {
    AdaptLockGuard g;
    return (flag == kRead ? m_readSet : m_writeSet).count(fd) != 0;
}

bool IoEngine::hasConn(int fd) {
    AdaptLockGuard g;
    return m_conns.count(fd) != 0;
}

IConn* IoEngine::lookup(int fd) {
    AdaptLockGuard g;
    auto it = m_conns.find(fd);
    return it == m_conns.end() ? nullptr : it->second;
}

void IoEngine::_onRecv(int fd) {
    if (IConn* c = lookup(fd)) c->onRecv();
}

void IoEngine::_onSend(int fd) {
    if (IConn* c = lookup(fd)) c->onSend();
}

void IoEngine::_onError(int fd) {
    if (IConn* c = lookup(fd)) c->onError();
}

bool IoEngine::verifySocket(int fd, bool read) {
    if (fd < 0) return true;
    pollfd p{fd, static_cast<short>(read ? POLLIN : POLLOUT), 0};
    int rc = ::poll(&p, 1, 0);
    if (rc < 0 ? errno == EBADF : (p.revents & POLLNVAL) != 0) {
        Logger::m_instance.logger(2, "[netio] select error, bad socket in fd set, socket %d %s", fd,
                                  read ? "read" : "write");
        return false;
    }
    return true;
}

void IoEngine::onSelectError() {
    std::set<int> reads, writes;
    {
        AdaptLockGuard g;
        reads = m_readSet;
        writes = m_writeSet;
    }
    std::set<int> bad;
    for (int fd : reads)
        if (!verifySocket(fd, true)) bad.insert(fd);
    for (int fd : writes)
        if (!verifySocket(fd, false)) bad.insert(fd);
    for (int fd : bad) {
        {
            AdaptLockGuard g;
            m_readSet.erase(fd);
            m_writeSet.erase(fd);
        }
        _onError(fd);
    }
}

// What counts as ready, as a descriptor set would report it: readable also
// on hang-up or error, writable also on error.
constexpr short kReadReady = POLLIN | POLLHUP | POLLERR;
constexpr short kWriteReady = POLLOUT | POLLERR;

void IoEngine::run(void*) {
    int failures = 0;
    // Reads first, then writes; a descriptor watched both ways has an entry
    // in each half.
    std::vector<pollfd> fds;
    fds.reserve(2 * kMaxWatched);
    while (m_stopRequests.load() == 0) {
        m_turns.fetch_add(1);
        int nRead = 0, nWrite = 0;
        {
            AdaptLockGuard g;
            for (int fd : m_readSet) {
                if (nRead == kMaxWatched) break;
                m_readArray[nRead++] = fd;
            }
            for (int fd : m_writeSet) {
                if (nWrite == kMaxWatched) break;
                m_writeArray[nWrite++] = fd;
            }
        }
        if (nRead == 0 && nWrite == 0) {
            ::usleep(kIdleSleepMs * 1000);
            if (CConnMgr* mgr = CConnMgr::Peek()) mgr->checkDelayRemove();
            continue;
        }
        fds.clear();
        m_maxFd = -1;
        for (int i = 0; i < nRead; ++i) {
            fds.push_back({m_readArray[i], POLLIN, 0});
            if (m_readArray[i] > m_maxFd) m_maxFd = m_readArray[i];
        }
        for (int i = 0; i < nWrite; ++i) {
            fds.push_back({m_writeArray[i], POLLOUT, 0});
            if (m_writeArray[i] > m_maxFd) m_maxFd = m_writeArray[i];
        }
        // A change of the sets, a removal or a stop is seen at the next
        // pass, at most one time-out later.
        int rc = ::poll(fds.data(), fds.size(), kPassTimeoutMs);
        bool badDescriptor = false;
        if (rc > 0) {
            for (const pollfd& f : fds)
                if (f.revents & POLLNVAL) badDescriptor = true;
        }
        if (rc > 0 && !badDescriptor) {
            for (int i = 0; i < nRead; ++i)
                if (fds[i].revents & kReadReady) _onRecv(m_readArray[i]);
            for (int i = 0; i < nWrite; ++i)
                if (fds[nRead + i].revents & kWriteReady) _onSend(m_writeArray[i]);
        } else if (rc < 0 || badDescriptor) {
            // A descriptor closed under the loop fails the whole pass, as a
            // descriptor set would; the sockets are then checked one by one.
            int err = badDescriptor ? EBADF : errno;
            if (++failures >= 50) {
                Logger::m_instance.logger(2, "[netio] IoEngine::run, select failed, lasterror %d", err);
                failures = 0;
            }
            if (err == EBADF) onSelectError();
            ::usleep(kIdleSleepMs * 1000);
        }
        if (CConnMgr* mgr = CConnMgr::Peek()) mgr->checkDelayRemove();
    }
    if (CConnMgr* mgr = CConnMgr::Peek()) mgr->checkDelayRemove();
    Logger::m_instance.logger(2, "[netio] IoEngine::run, exit.");
}

}  // namespace mediaNetMod
