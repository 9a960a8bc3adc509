#pragma once

#include <cstdint>
#include <memory_resource>
#include <set>

#include "media/transport/common/utils/AVframe.h"

// The jitter buffer's own record of one frame.
struct FrameBufferInfo {
    uint32_t captureStamp = 0;
    uint32_t recvStamp = 0;
    uint32_t frameId = 0;
    uint32_t frameType = 0;
    uint32_t playTime = 0;  // planned decode time once the frame leaves
    uint8_t ssrc = 0;
    uint8_t flag1 = 0;
    uint32_t codecType = 0;
    uint32_t frameUnits = 0;
    // Capture stamp on a 64-bit line (see serial::Unwrapper); the set's order key.
    int64_t orderKey = 0;
};

// Capture stamp in wrap-aware order, then frame id, then frame type. The
// capture stamp is compared on its 64-bit line so the order stays strict
// whatever the spread of the stamps.
struct FrameBufferInfoLess {
    bool operator()(const FrameBufferInfo& a, const FrameBufferInfo& b) const {
        if (a.orderKey != b.orderKey) return a.orderKey < b.orderKey;
        if (a.frameId != b.frameId) return a.frameId < b.frameId;
        return a.frameType < b.frameType;
    }
};
// Nodes come from the owning buffer's pool: no allocation per frame once warm.
using FrameBufferSet = std::pmr::set<FrameBufferInfo, FrameBufferInfoLess>;

// Snapshot of one buffer for its partner stream.
struct JitterBufferInfo {
    uint32_t decodeDelta = 0;
    int32_t bufferPlayTime = 0;
    uint32_t fastDecodeDelta = 0;
    uint32_t minBuffer = 0;
    uint32_t firstFastStamp = 0;
    uint32_t lastFastStamp = 0;
    uint32_t firstNormalRecvStamp = 0;
    uint32_t uid = 0;
    uint8_t avSync = 0;
    uint8_t increasingDecodeDelta = 0;
    uint8_t inFastAccess = 0;
    uint8_t cutBufferStatus = 0;
    int32_t decodeDeltaOverMaxJitter = 0;
};

// What a stream's holder offers its jitter buffer.
class IJitterBufferDelegate {
public:
    virtual uint32_t getDefaultHardDecodeInterval() = 0;
    virtual uint32_t getFrameRate() const = 0;
    virtual uint32_t getRealFrameRate() const = 0;
    virtual uint64_t getStreamId() const = 0;
    virtual uint32_t getPendingListCount() = 0;
    virtual void clearOutdateFrame(uint32_t frameId) = 0;
    virtual void deleteRawFrames(const std::set<uint32_t>& frameIds) = 0;
    virtual void updateLateOutBufferInterval(uint32_t ms) = 0;
    virtual uint32_t getContdPlayEmptyTime(uint32_t now) = 0;
    virtual uint32_t getPlayBufferTime() = 0;
    virtual uint32_t getBufferPlayTime() = 0;
    virtual uint32_t getMaxPlayBufferTime() = 0;
    virtual uint32_t getReadyPlayInJitterBuffer(uint32_t a, uint32_t b, uint32_t& out) = 0;
    virtual uint32_t getFrameDuration() = 0;
    virtual uint32_t setAudioAccelerate(uint32_t a, bool b, bool c, int32_t d) = 0;
    virtual void getDiscardFrameIds(uint32_t uid, std::set<uint32_t>& out) = 0;
    virtual void changeFastAccessDecodeDeltaInLive(uint32_t uid, uint32_t delta) = 0;
    // A new receive-jitter sample of the stream, for its statistics.
    virtual void onRecvJitterSample(uint32_t /*jitter*/) {}

protected:
    ~IJitterBufferDelegate() = default;
};
