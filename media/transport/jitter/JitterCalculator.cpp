#include "media/transport/jitter/JitterCalculator.h"

uint32_t JitterCalculator::innerCalculateJitter(uint32_t cap, uint32_t recv, uint32_t frameId) {
    FrameInfo info{cap, recv, frameId, m_unwrap.unwrap(cap)};
    auto [it, inserted] = m_frames.insert(info);
    if (!inserted) return 0;
    if (m_frames.size() <= 2 || it == m_frames.begin()) return 0;
    const FrameInfo& prev = *std::prev(it);
    uint32_t rd = recv - prev.recv;
    uint32_t cd = cap - prev.cap;
    uint32_t jitter = rd < cd ? cd - rd : rd - cd;
    if (m_frames.size() > kMaxFrames) m_frames.erase(m_frames.begin());
    return jitter;
}
