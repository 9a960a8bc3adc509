#pragma once

#include <atomic>
#include <cstdint>

// Turns one statistics report of a remote video stream into error flags,
// logging each problem once per report period.
class StreamErrorChecker {
public:
    enum : uint32_t {
        kNoVideo = 0x1,
        kFrameLossRateBig = 0x40,
        kFrameDiscardRateBig = 0x80,
        kNoRenderLong = 0x200,
        kAvNotSync = 0x800,
        kBadQualityBig = 0x8000,
        kResendCntBig = 0x10000,
        kFrameToPendingListLate = 0x20000,
    };

    StreamErrorChecker(uint32_t appId, uint64_t streamId) : m_appId(appId), m_streamId(streamId) {}
    virtual ~StreamErrorChecker() = default;

    void checkHasVideo(uint32_t v);
    void checkFrameLossRate(uint32_t per10000);
    void checkFrameDiscardRate(uint32_t per10000);
    void checkNoRenderTime(uint32_t ms);
    void checkAvSync(int32_t ms);
    void checkBadQualityCnt(uint32_t count);
    void checkResendCnt(uint32_t count);
    void checkFrameToPendingStamp(uint32_t frameId, uint32_t recvStamp, uint32_t pendingStamp, uint32_t playStamp);
    uint32_t getErrorType() const { return m_errorType.load(); }
    // The summary text as logged; empty when no flag is set.
    void printErrorType(char* text = nullptr, size_t size = 0);
    void reset() { m_errorType.store(0); }

private:
    // True when the bit was not yet set (and is now).
    bool raise(uint32_t bit);

    uint32_t m_appId;
    uint64_t m_streamId;
    std::atomic<uint32_t> m_errorType{0};
};
