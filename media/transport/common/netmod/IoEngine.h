#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <set>

#include "media/transport/common/netmod/IConn.h"

namespace mediaNetMod {

// The poll loop of the socket module: watches up to 100 readable and 100
// writable descriptors per pass, whatever their numbers, for at most 50 ms,
// and tells each connection when its socket is ready. With nothing watched
// it sleeps 20 ms a pass.
class IoEngine {
public:
    enum : int { kRead = 1, kWrite = 16, kReadWrite = 17, kForget = 4096 };
    static constexpr int kMaxWatched = 100;
    static constexpr int kPassTimeoutMs = 50;
    static constexpr int kIdleSleepMs = 20;

    static IoEngine* Instance();
    // The engine if one exists (none is made).
    static IoEngine* Peek() { return s_instance; }
    static void Release();

    virtual ~IoEngine();

    bool init() { return true; }
    void run(void* arg = nullptr);
    void stop();
    void setEvent(IConn* conn, int fd, int flags, bool add);
    void onSelectError();
    bool verifySocket(int fd, bool read);

    // For diagnostics and tests.
    bool isWatched(int fd, int flag);
    bool hasConn(int fd);
    // Passes the loop has made.
    uint64_t turns() const { return m_turns.load(); }

private:
    IoEngine();
    void _onRecv(int fd);
    void _onSend(int fd);
    void _onError(int fd);
    IConn* lookup(int fd);

    std::atomic<uint64_t> m_stopRequests{0};
    std::atomic<uint64_t> m_turns{0};
    int m_maxFd = -1;
    std::set<int> m_readSet;
    std::set<int> m_writeSet;
    std::map<int, IConn*> m_conns;
    int m_readArray[kMaxWatched] = {};
    int m_writeArray[kMaxWatched] = {};
    static IoEngine* s_instance;
};

}  // namespace mediaNetMod
