#pragma once
// The poll loop of the I/O thread, woken through a pipe of its own when the
// watched sockets change or a stop is asked for.
#include "signalling/netmod/MutexLock.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <thread>

namespace BaseNetMod {

class INetMod;

enum IoEventFlags : uint16_t { IO_READ = 0x0001, IO_WRITE = 0x0010, IO_REMOVE = 0x1000 };

class IoEngine {
public:
    // Longest wait of an idle loop; stops and changes wake it at once, so
    // this only bounds how late a loop notices the process-wide exit flag.
    static constexpr int kIdleWaitCapMs = 5000;

    explicit IoEngine(INetMod* mod);
    ~IoEngine();
    IoEngine(const IoEngine&) = delete;
    IoEngine& operator=(const IoEngine&) = delete;

    void setEvent(int connId, int sock, uint16_t flags, bool enable);
    void run(void* arg);
    void stop();

    // Inspection for tests and diagnostics.
    bool isReading(int sock);
    bool isWriting(int sock);
    int connIdOf(int sock);

private:
    void dispatch(int sock, bool read);
    void wake();
    void drainWake();

    INetMod* m_mod;
    std::atomic<uint64_t> m_stop{0};
    std::set<int> m_read;
    std::set<int> m_write;
    std::map<int, int> m_sockMap;
    AdaptLock m_lock;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_wakePending{false};
    std::atomic<std::thread::id> m_loopThread{};
};

void IOLoopUnix(INetMod* mod);

}  // namespace BaseNetMod
