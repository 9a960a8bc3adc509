#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "media/transport/common/utils/AVframe.h"

// What the decode discard reads of its stream.
class IDecodeDiscardSource {
public:
    virtual uint32_t getPendingListCount() = 0;
    virtual uint32_t getPendingListPlayTime() = 0;
    virtual double getRealFrameRate() = 0;
    virtual double getRealBFrameRate() = 0;
    virtual uint64_t getStreamId() const = 0;
    virtual uint32_t getAppId() const = 0;

protected:
    ~IDecodeDiscardSource() = default;
};

// Decides, before each P or B frame is decoded, whether to drop it because
// too much playout waits in the pending list or decoding is slower than the
// frame rate; keeps the average decode time and reports slow decoding at
// most every 2 s.
class VideoDecodeDiscard {
public:
    // (streamId, bitRate, frameRate, decodeRate, reportA, reportB)
    using SlowNotice = std::function<void(uint64_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)>;
    using Random = std::function<uint32_t()>;  // uniform over 0 .. 2^31 - 1

    VideoDecodeDiscard(IDecodeDiscardSource* source, uint32_t bitRate, uint32_t frameRate);
    virtual ~VideoDecodeDiscard() = default;

    bool discardCurFrame(const AVframe& frame);
    bool discardFrameByPending(const AVframe& frame);
    bool discardFrameByDecodeRate(const AVframe& frame);
    void reportDecodeSlowEvent();
    void addDecodeTime(uint32_t ms);
    double getDecodeTime() const { return m_decodeTime; }
    uint32_t getBeforeHandDecodeTime();
    uint32_t getDecodeAllSpareTime();
    // Called on the decoder's render thread, while a reset comes on the
    // transport's thread: the two words are atomics of their own.
    void onFrameDecoded(uint32_t a, uint32_t b) {
        m_decodeReportA.store(a, std::memory_order_relaxed);
        m_decodeReportB.store(b, std::memory_order_relaxed);
    }
    void reset() {
        m_lastSlowReport = 0;
        m_decodeReportA.store(0, std::memory_order_relaxed);
        m_decodeReportB.store(0, std::memory_order_relaxed);
    }
    void setSlowNotice(SlowNotice notice) { m_slowNotice = std::move(notice); }
    void setRandom(Random random) { m_random = std::move(random); }

private:
    IDecodeDiscardSource* m_source;
    uint32_t m_lastSlowReport = 0;
    std::atomic<uint32_t> m_decodeReportA{0};
    std::atomic<uint32_t> m_decodeReportB{0};
    uint32_t m_bitRate;
    uint32_t m_cfgFrameRate = 0;
    double m_decodeTime = 0;
    SlowNotice m_slowNotice;
    Random m_random;
};
