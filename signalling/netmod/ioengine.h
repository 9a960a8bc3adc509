#pragma once
// The poll loop of the I/O thread: one pass every 25 ms at most, so changes
// and a stop take effect on the next pass.
#include "signalling/netmod/MutexLock.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <set>

namespace BaseNetMod {

class INetMod;

enum IoEventFlags : uint16_t { IO_READ = 0x0001, IO_WRITE = 0x0010, IO_REMOVE = 0x1000 };

class IoEngine {
public:
    // Longest wait of one pass, and the sleep of a pass with nothing watched.
    static constexpr int kPassMs = 25;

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

    INetMod* m_mod;
    std::atomic<uint64_t> m_stop{0};
    std::set<int> m_read;
    std::set<int> m_write;
    std::map<int, int> m_sockMap;
    AdaptLock m_lock;
};

void IOLoopUnix(INetMod* mod);

}  // namespace BaseNetMod
