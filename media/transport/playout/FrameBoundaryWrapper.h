#pragma once

#include <cstdint>
#include <map>
#include <mutex>

// Packet span of one assembled frame. Pooled; a returned record is zeroed.
struct FrameBoundary {
    uint32_t packetCount = 0;
    uint32_t lastPacketSeq = 0;
    uint32_t captureStamp = 0;
    void reset() { packetCount = lastPacketSeq = captureStamp = 0; }
};

// Which packet sequence numbers each recent frame of one stream spans
// (sequence numbers step by 2 per packet). At most 1400 frames are kept.
class FrameBoundaryWrapper {
public:
    static constexpr size_t kMaxFrames = 1400;

    FrameBoundaryWrapper() = default;
    virtual ~FrameBoundaryWrapper();
    FrameBoundaryWrapper(const FrameBoundaryWrapper&) = delete;
    FrameBoundaryWrapper& operator=(const FrameBoundaryWrapper&) = delete;

    void addPacketBoundaryInfo(uint32_t frameId, uint32_t lastPacketSeq, uint32_t packetCount, uint32_t captureStamp);
    uint32_t getFrameLastPacketSeq(uint32_t frameId);
    uint32_t getFrameFirstPacketSeq(uint32_t frameId);
    void deleteTimeoutInfo(uint32_t seq);
    bool hasAssembleFrames(uint32_t fromId, uint32_t toId);
    void clearBoundaryInfo();
    void reset() { clearBoundaryInfo(); }
    size_t size();

private:
    static FrameBoundary* take();
    static void giveBack(FrameBoundary* b);

    std::recursive_mutex m_mutex;
    std::map<uint32_t, FrameBoundary*> m_boundaries;
};
