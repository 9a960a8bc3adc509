#pragma once

#include <cstdint>

#include "media/transport/common/memory/MemPacketPool.h"

// One packet that may have to be asked for (downlink) or sent (uplink)
// again. The downlink audio resend policy uses the same record: aliveStamp
// is its first request time, rtoBase its latest request, rto its wait,
// resendCount its request count, rtoAdjusted its caller flag, isFastAccess
// its fast-access mark and secondFlag its expectation mark.
struct ResendItem {
    uint32_t aliveStamp = 0;
    uint32_t addStamp = 0;
    uint32_t lossStamp = 0;
    uint32_t rtoBase = 0;
    uint32_t rto = 0;
    uint32_t seq = 0;
    uint8_t resendCount = 0;
    uint32_t reason = 255;
    uint8_t rtoAdjusted = 0;
    uint8_t isFastAccess = 0;
    uint8_t statusKnown = 0;
    uint8_t doubleSent = 0;
    uint8_t keyFlag = 1;
    uint8_t secondFlag = 0;

    uint32_t deadline() const { return rtoBase + rto; }
    // Back to the fresh state (what the pool does before keeping it).
    void reset() { *this = ResendItem(); }
};

// Deadline, then sequence number, both in 32-bit serial order.
struct ResendItemCmp {
    static bool before(uint32_t a, uint32_t b) {
        uint32_t d = b - a;
        return d >= 1 && d <= 0x7FFFFFFEu;
    }
    bool operator()(const ResendItem* a, const ResendItem* b) const {
        uint32_t da = a->deadline(), db = b->deadline();
        if (da != db) return before(da, db);
        return before(a->seq, b->seq);
    }
};

// The process-wide pool of resend items (200 made in advance, at most 600
// kept). Without a pool, items are made and freed one by one.
namespace resenditem {
constexpr uint32_t kPoolMin = 200;
constexpr uint32_t kPoolMax = 600;
// Creates the pool when there is none; true when this call created it.
bool createPool();
void releasePool();
ResendItem* take();
void give(ResendItem* item);
}  // namespace resenditem
