#pragma once
// Timing values of the service channel. The defaults are the product's; tests
// shorten them so that retries, time-outs and flushes happen in seconds.
#include <atomic>
#include <cstdint>

namespace Service {

struct ServiceSettings {
    uint32_t resendPassMs = 1000;        // task manager's resend pass
    uint64_t lateAnswerKeepMs = 180000;  // how long a sent, timed-out request waits for a late answer
    // Request time-out without option or strategy. The log channel sets it
    // while the core's task thread reads it for every request it times.
    std::atomic<uint32_t> defaultTimeoutMs{10000};
    uint32_t reconnectDelayMs = 180000;  // connect timer after a time-out or close
    uint32_t statisFlushMs = 240000;     // statistics flush
    uint64_t seqWindowIdleMs = 1800000;  // duplicate windows reset after this long without an insert

    static ServiceSettings& get() {
        static ServiceSettings s;
        return s;
    }
    static void reset() {
        ServiceSettings& s = get();
        const ServiceSettings fresh;
        s.resendPassMs = fresh.resendPassMs;
        s.lateAnswerKeepMs = fresh.lateAnswerKeepMs;
        s.defaultTimeoutMs = fresh.defaultTimeoutMs.load();
        s.reconnectDelayMs = fresh.reconnectDelayMs;
        s.statisFlushMs = fresh.statisFlushMs;
        s.seqWindowIdleMs = fresh.seqWindowIdleMs;
    }
};

}  // namespace Service
