#include "media/transport/playout/FrameBoundaryWrapper.h"

#include "media/transport/common/memory/MemPacketPool.h"

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
}

FrameBoundary* FrameBoundaryWrapper::take() {
    if (auto* pool = MemPacketPool<FrameBoundary>::m_pInstance) return pool->getPacket();
    return new FrameBoundary();
}

void FrameBoundaryWrapper::giveBack(FrameBoundary* b) {
    if (auto* pool = MemPacketPool<FrameBoundary>::m_pInstance)
        pool->pushPacket(b);
    else
        delete b;
}

FrameBoundaryWrapper::~FrameBoundaryWrapper() { clearBoundaryInfo(); }

void FrameBoundaryWrapper::addPacketBoundaryInfo(uint32_t frameId, uint32_t lastPacketSeq, uint32_t packetCount,
                                                 uint32_t captureStamp) {
    FrameBoundary* b = take();
    b->packetCount = packetCount;
    b->lastPacketSeq = lastPacketSeq;
    b->captureStamp = captureStamp;
    Lock lock(m_mutex);
    auto [it, inserted] = m_boundaries.emplace(frameId, b);
    if (!inserted) {
        giveBack(it->second);
        it->second = b;
    }
    while (m_boundaries.size() > kMaxFrames) {
        giveBack(m_boundaries.begin()->second);
        m_boundaries.erase(m_boundaries.begin());
    }
}

uint32_t FrameBoundaryWrapper::getFrameLastPacketSeq(uint32_t frameId) {
    Lock lock(m_mutex);
    auto it = m_boundaries.find(frameId);
    return it == m_boundaries.end() ? 0 : it->second->lastPacketSeq;
}

uint32_t FrameBoundaryWrapper::getFrameFirstPacketSeq(uint32_t frameId) {
    Lock lock(m_mutex);
    auto it = m_boundaries.find(frameId);
    return it == m_boundaries.end() ? 0 : it->second->lastPacketSeq - 2 * it->second->packetCount + 2;
}

void FrameBoundaryWrapper::deleteTimeoutInfo(uint32_t seq) {
    Lock lock(m_mutex);
    while (!m_boundaries.empty()) {
        FrameBoundary* b = m_boundaries.begin()->second;
        if (static_cast<uint64_t>(b->lastPacketSeq) + 2ull * b->packetCount > seq) break;
        giveBack(b);
        m_boundaries.erase(m_boundaries.begin());
    }
}

bool FrameBoundaryWrapper::hasAssembleFrames(uint32_t fromId, uint32_t toId) {
    if (fromId > toId) return true;
    // The map never holds more than kMaxFrames ids, so a longer range cannot
    // be complete: answer at once instead of walking up to 2^32 ids.
    if (toId - fromId >= kMaxFrames) return false;
    Lock lock(m_mutex);
    for (uint32_t id = fromId;; ++id) {
        auto it = m_boundaries.find(id);
        if (it == m_boundaries.end() || it->second->lastPacketSeq == 0) return false;
        if (id == toId) return true;
    }
}

void FrameBoundaryWrapper::clearBoundaryInfo() {
    Lock lock(m_mutex);
    for (auto& [id, b] : m_boundaries) giveBack(b);
    m_boundaries.clear();
}

size_t FrameBoundaryWrapper::size() {
    Lock lock(m_mutex);
    return m_boundaries.size();
}
