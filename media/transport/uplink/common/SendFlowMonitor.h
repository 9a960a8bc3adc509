#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <utility>

#include "media/transport/common/tools/AverageCalculator.h"

class StrStream;

// One recorded send: bytes and the tick it went out.
struct FlowItem {
    uint32_t bytes = 0;
    uint32_t stamp = 0;
};

// The uplink's byte accountant: every byte sent towards the proxy (audio,
// video, FEC, padding, resends) in sliding windows of 1 s and 3 s, the
// current bandwidth estimate (bytes/s) and, from both, whether a video,
// padding or radical resend packet may go out now. The checks run per video
// packet, so they only trim window fronts and compare running sums.
class SendFlowMonitor {
public:
    SendFlowMonitor();
    virtual ~SendFlowMonitor() = default;
    SendFlowMonitor(const SendFlowMonitor&) = delete;
    SendFlowMonitor& operator=(const SendFlowMonitor&) = delete;

    void resetSendFlowMonitor();
    void addSendFlow(uint32_t bytes, uint32_t now, bool isAudio);
    void onTimeOut(uint32_t count, uint32_t now);
    void updateBandWidthInfo(uint32_t newBw, uint32_t now);
    void updateBandWidthIncreasing(bool increasing);
    void updateExpectFlowItem(uint32_t bitRate, float ratio);

    bool canSendVideoPacket(uint32_t bytes, uint32_t now);
    bool canRadicalResend(uint32_t bytes, uint32_t now);
    bool canSendPaddingPacket(uint32_t bytes, uint32_t now);

    // Single-word reads whose staleness the callers accept.
    uint32_t getBandWidth() const { return m_bandWidth; }
    uint32_t getLastSendFlow() const { return m_lastSendFlow; }
    bool isUnknowUpperBandWidth() const { return m_unknownUpperBandWidth; }

    uint32_t getNowAudioFlowRate(uint32_t now);
    uint32_t getLatestAudioFlow(uint32_t now, uint32_t window);
    uint32_t forceGetBandWidth(uint32_t bitRate) const;
    uint32_t getLastAvgBandWidth(uint32_t now, uint32_t window, uint32_t bitRate) const;
    void cycleLogInfo(StrStream& text);

    // Window sums, for the checks and for tests.
    uint32_t getThreeSecSendFlow() const { return m_threeSecSendFlow; }
    uint32_t getAudioHistoryFlow() const { return m_audioHistoryFlow; }
    uint32_t getVideoHistoryFlow() const { return m_videoHistoryFlow; }
    uint32_t getThreeSecExpectSendFlow() const { return m_threeSecExpectSendFlow; }
    size_t pastFlowCount() const;

private:
    static bool isLater(uint32_t a, uint32_t b) {
        uint32_t d = a - b;
        return d >= 1 && d <= 0x7FFFFFFEu;
    }
    static void trim(std::deque<FlowItem>& q, std::atomic<uint32_t>& sum, uint32_t window, uint32_t now, bool* expired);
    static void trim(std::deque<FlowItem>& q, uint32_t& sum, uint32_t window, uint32_t now, bool* expired);
    void trimTotals(uint32_t now);
    void trimAudioVideo(uint32_t now);

    mutable std::recursive_mutex m_mutex;
    // The figures read without the mutex are atomic words.
    std::atomic<bool> m_unknownUpperBandWidth{false};
    bool m_expectFlowReady = false;
    bool m_threeSecWindowFull = false;
    std::atomic<bool> m_bandWidthIncreasing{false};
    std::atomic<uint32_t> m_bandWidth{0};
    std::atomic<uint32_t> m_lastSendFlow{0};
    std::atomic<uint32_t> m_threeSecSendFlow{0};
    uint32_t m_curAudioFlow = 0;
    uint32_t m_accuSendFlow = 0;
    uint32_t m_secondSendFlow = 0;
    uint32_t m_audioHistoryFlow = 0;
    uint32_t m_videoHistoryFlow = 0;
    std::atomic<uint32_t> m_threeSecExpectSendFlow{0};
    std::deque<FlowItem> m_totalHistory;
    std::deque<FlowItem> m_threeSecHistory;
    std::deque<FlowItem> m_audioHistory;
    std::deque<FlowItem> m_videoHistory;
    std::deque<uint32_t> m_expectFlowItems;
    std::list<std::pair<uint32_t, uint32_t>> m_pastFlows;
    AverageCalculator m_audioFlowCalculator{20};
    AverageCalculator m_bandWidthCalculator{1000};
};
