#pragma once
// Tells the media engine whether and how the machine is connected: watches
// reachability, converts each change into the engine's network state code
// and passes it on (on the main queue).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/net/Reachability.h"

class ZQNetStateService : public std::enable_shared_from_this<ZQNetStateService> {
public:
    // Monitor status: 0 not reachable, 1 reachable (wired or Wi-Fi); the
    // other values are the original platform's cellular kinds.
    static uint32_t reachabilityStatus2NetState(int64_t status);
    static uint64_t getIMSI() { return 0; }

    // Where interfaces are read from and how often (tests use their own).
    explicit ZQNetStateService(platform::Reachability::Source source = platform::listNetworkInterfaces,
                               bool allowLoopback = false,
                               std::chrono::milliseconds pollInterval = std::chrono::seconds(2));
    ~ZQNetStateService();

    // Watches changes; a second start replaces the monitor (one handler).
    void start();
    void stop();
    bool isStarted() const;
    bool isCurrent(uint64_t generation) const;
    // The code for the current status, read afresh.
    uint32_t getNetState() const;
    void onNetStateChanged(bool reachable);
    // Changes handed to the engine so far.
    uint64_t reports() const { return m_reports.load(); }

private:
    platform::Reachability::Source m_source;
    bool m_allowLoopback;
    std::chrono::milliseconds m_pollInterval;
    mutable std::mutex m_lock;
    std::unique_ptr<platform::Reachability> m_reachability;
    std::atomic<uint64_t> m_reports{0};
    uint64_t m_generation = 0;  // of the running monitor: older reports are dropped
};
