#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory_resource>
#include <set>

#include "media/transport/jitter/SerialOrder.h"

// One frame as the inter-arrival calculator sees it.
struct FrameInfo {
    uint32_t cap = 0;
    uint32_t recv = 0;
    uint32_t frameId = 0;
    int64_t capExt = 0;  // capture stamp on the 64-bit line: keeps the set's order strict
    bool operator<(const FrameInfo& o) const { return capExt != o.capExt ? capExt < o.capExt : frameId < o.frameId; }
};

// Inter-arrival jitter of each frame against the frame captured just before
// it. No lock of its own: the owning jitter buffer's lock covers it.
class JitterCalculator {
public:
    static constexpr size_t kMaxFrames = 1200;

    uint32_t calculateJitter(uint32_t cap, uint32_t recv, uint32_t frameId) {
        return innerCalculateJitter(cap, recv, frameId);
    }
    void reset() {
        m_frames.clear();
        m_unwrap.reset();
    }
    size_t size() const { return m_frames.size(); }

private:
    uint32_t innerCalculateJitter(uint32_t cap, uint32_t recv, uint32_t frameId);

    std::pmr::unsynchronized_pool_resource m_pool;
    std::pmr::set<FrameInfo> m_frames{&m_pool};
    serial::Unwrapper m_unwrap;
};
