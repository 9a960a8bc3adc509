#pragma once
// Timing values of the service channel. The defaults are the product's; tests
// shorten them so that retries, time-outs and flushes happen in seconds.
#include <cstdint>

namespace Service {

struct ServiceSettings {
    uint32_t resendPassMs = 1000;        // task manager's resend pass
    uint64_t lateAnswerKeepMs = 180000;  // how long a sent, timed-out request waits for a late answer
    uint32_t defaultTimeoutMs = 10000;   // request time-out without option or strategy
    uint32_t reconnectDelayMs = 180000;  // connect timer after a time-out or close
    uint32_t statisFlushMs = 240000;     // statistics flush
    uint64_t seqWindowIdleMs = 1800000;  // duplicate windows reset after this long without an insert

    static ServiceSettings& get() {
        static ServiceSettings s;
        return s;
    }
    static void reset() { get() = ServiceSettings(); }
};

}  // namespace Service
