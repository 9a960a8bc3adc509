#pragma once

#include <atomic>
#include <cstdint>

#include "media/transport/extend/handle/StatModule.h"

// Which of eight error conditions the video transport met in the running
// 20-second cycle, as bits of one mask: long TCP or UDP disconnection of the
// proxy link, big TCP or UDP ping RTT, the application in the background,
// big downlink loss, a network change, a bad Wi-Fi signal. The first
// occurrence of most is logged; the set is printed and cleared every 20 s.
// Checks come from several threads: each bit is set with one atomic
// fetch-or, so the first setter alone logs it.
class VideoErrorCheckerImp : public VideoErrorChecker {
public:
    static constexpr uint32_t kTcpDisconnLong = 0x2;
    static constexpr uint32_t kUdpDisconnLong = 0x4;
    static constexpr uint32_t kTcpRttBig = 0x8;
    static constexpr uint32_t kUdpRttBig = 0x10;
    static constexpr uint32_t kPacketLossRateBig = 0x20;
    static constexpr uint32_t kInBackground = 0x400;
    static constexpr uint32_t kWifiRssiBad = 0x40000;
    static constexpr uint32_t kNetworkChange = 0x80000;

    void checkTcpDisconnTime(uint32_t ms);
    void checkUdpDisconnTime(uint32_t ms);
    void checkTcpRtt(uint32_t rtt) override;
    void checkUdpRtt(uint32_t rtt) override;
    void checkPacketLossRate(uint32_t rate);
    void checkInBackground(bool inBackground) override;
    // The signal as dBm + 200.
    void checkWifiRssi(uint32_t rssi);
    void checkNetworkChange() override;

    uint32_t getErrorType() const { return m_mask.load(std::memory_order_relaxed); }
    void reset() { m_mask.store(0, std::memory_order_relaxed); }
    void onTimeout(uint32_t secs, uint32_t now);
    void onLeaveChannel();
    void onSubsidChannge();
    void printErrorType();

private:
    // Sets the bit; true when it was clear.
    bool setBit(uint32_t bit) { return (m_mask.fetch_or(bit, std::memory_order_relaxed) & bit) == 0; }
    void printAndClear();

    std::atomic<uint32_t> m_mask{0};
};
