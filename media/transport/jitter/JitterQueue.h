#pragma once

#include <cstdint>
#include <map>
#include <memory_resource>
#include <mutex>

#include "media/transport/jitter/SampleRing.h"

struct JitterItem {
    uint32_t delay = 0;
    uint32_t count = 0;
};

// Sliding window of one-way transits (receive minus capture stamp) with rank
// queries. Keys are 2^32 + recv - cap in 64 bits so a negative transit sorts
// below a positive one. Guarded by its own lock.
class JitterQueue {
public:
    JitterQueue(uint32_t appId, uint32_t uid, uint32_t capacity);

    bool addJitterInfo(uint32_t frameId, uint32_t cap, uint32_t recv, uint32_t jitter);
    void innerAddJitter(uint64_t key, uint32_t delay);
    uint32_t getMaxJitter();
    uint32_t getMaxJitter(uint32_t n);
    uint32_t getMinJitter(uint32_t n);
    void calculateMaxJitter();
    bool isReady();
    uint32_t getSamples();
    void resetSize();
    void reset();
    // Back to how it was made for `uid`, if made with this capacity (false,
    // and left as it is, if not).
    bool restart(uint32_t uid, uint32_t capacity);
    uint32_t getInvalidCount();

private:
    const char* tag() const { return m_appId != 0 ? "[videoJitter]" : "[audioJitter]"; }
    bool logAllowed(uint32_t last, uint32_t frameId) const { return !(last != 0 && last + 100 >= frameId); }

    std::recursive_mutex m_mutex;
    std::pmr::unsynchronized_pool_resource m_pool;  // used under m_mutex
    std::pmr::map<uint64_t, JitterItem> m_window{&m_pool};
    uint32_t m_uid;
    uint32_t m_appId;
    uint32_t m_maxJitter = 0;
    uint32_t m_samples = 0;
    uint32_t m_capacity;
    // The window's keys in arrival order; one more than the capacity while
    // a new one comes in.
    SampleRing<uint64_t> m_order{m_capacity + 1u};
    uint32_t m_lastIgnoreLogFrameId = 0;
    uint32_t m_lastUpdateLogFrameId = 0;
    uint32_t m_invalidCount = 0;
    uint32_t m_updateCount = 0;
};
