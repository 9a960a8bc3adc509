#pragma once

#include <cstdint>
#include <map>
#include <string>

class StrStream;

// Rate-dependent parameters of the video transport and small helpers of the
// video modules. Stateless apart from the publisher check-interval table.
class VideoCalculate {
public:
    VideoCalculate() = delete;

    static uint32_t calculateDownlinkResendLimit(uint32_t rate);
    static uint32_t calculateResendInterval(uint32_t rate);
    static uint32_t calculatePlayJitter(uint32_t rate);
    static uint32_t calculateRecvStatusQueueSize(uint32_t rate);
    static uint32_t calculatePublisherCycleCheckInterval(uint32_t rate);
    static uint32_t calculatePublisherCycleCheckIntervalInFlv(uint32_t rate);
    // Three second counts in the low three bytes.
    static void setPublisherCycleCheckIntervalInFlv(uint32_t packed);
    static uint32_t calculateUnAckSeqGap(uint32_t rate);
    static uint32_t calculateVideoNum(uint32_t a, uint32_t b, uint32_t c);
    static uint32_t calcMinBuffer(uint32_t bufferMs, bool lowLatency);
    static uint32_t calcTransCodeFrameRate(uint32_t frameRate, uint32_t limit);
    static uint16_t getRandomPort();

    static uint32_t calculateResendTimes(uint32_t count, uint32_t sent, uint32_t lost, uint32_t& expected);
    static uint32_t calculateResendTimesWithLossRate(uint32_t count, uint32_t lossPercent, uint32_t tolerance);
    // Width in the high 16 bits, height in the low 16 bits.
    static uint32_t calculateTransVideoResolution(uint32_t w, uint32_t h, uint32_t tw, uint32_t th, bool fixed,
                                                  uint32_t rate, bool shrinkOnly);

    static void assembleMetaData(const std::map<uint8_t, uint32_t>& from, std::map<uint16_t, uint32_t>& to,
                                 uint32_t lowest, uint32_t highest, StrStream* text = nullptr);
    static void assembleMetaData(const std::map<uint8_t, uint32_t>& from, std::map<uint8_t, uint32_t>& to,
                                 uint32_t lowest, uint32_t highest, StrStream* text = nullptr);
    static void assembleMetaData(const std::map<uint32_t, uint32_t>& from, std::map<uint32_t, uint32_t>& to,
                                 uint32_t lowest, uint32_t highest, StrStream* text = nullptr);
    static bool isSpecialRTMP(const std::map<uint16_t, uint32_t>& meta);

    static std::string assembleBroadcastGroup(uint32_t a, uint32_t b, uint32_t c);
    static void parseBroadcastGroup(uint32_t& a, uint32_t& b, uint32_t& c, const std::string& group);
    static std::string unpackBroadcastGroup(const std::string& group);
    static std::string assembleForwardKey(uint32_t a, uint32_t b, uint32_t c);
};
