#pragma once

#include <cstdint>
#include <deque>
#include <utility>

#include "media/transport/statistics/SlideValueCalculator.h"

// The sequence gap rule of the audio streams, whose sequence numbers advance
// by 2 per packet. Returns the length of the loss run that S reveals after
// the stored last sequence (0 for none) and updates the stored value.
// An odd difference of 1 is no loss: it would otherwise wrap to a run of
// 2^32 - 1.
uint32_t audioSeqGap(uint32_t& last, uint32_t seq);

// Whether now lies before mark + span on the wrapping millisecond clock.
inline bool isBefore(uint32_t now, uint32_t mark, uint32_t span) {
    const uint32_t d = mark + span - now;
    return d != 0 && d < 0x7FFFFFFFu;
}

struct AudioContLossInfo {
    uint32_t seq = 0;
    uint32_t time = 0;
    uint32_t lossCount = 0;
};

// One speaker's end-to-end loss runs of the last minute, split into runs of
// one packet and longer runs.
class AudioContLossStatics {
public:
    explicit AudioContLossStatics(uint32_t timeWindow) : m_timeWindow(timeWindow) {}

    void addContLossInfo(uint32_t seq, uint32_t lossCount, uint32_t now);
    void updateContLossInfos(uint32_t now);
    // Single-packet losses per thousand packets between the first and the
    // last recorded loss.
    uint32_t getContLoss1PacketPermillage(uint32_t now);
    void getAudioContLossStatus(uint32_t now, uint32_t& permille, uint32_t& multiLoss);

private:
    uint32_t m_timeWindow;
    uint32_t m_lastUpdateTime = 0;
    int32_t m_singleLossCount = 0;
    int32_t m_multiLossCount = 0;
    std::deque<AudioContLossInfo> m_lossInfos;
};

// How much later than their neighbours a speaker's out-of-order packets
// arrive, over 30 seconds.
class AudioRecvDelayStatics {
public:
    AudioRecvDelayStatics() : m_delayWindow(1000, 30000) {}

    void onRecvPacket(uint32_t seq, int32_t delay, uint32_t now);
    void calcLossAudioRecvDelay(uint32_t seq, int32_t delay, uint32_t now);
    void addToAudioRcQueue(uint32_t seq, int32_t delay);
    // The largest late-packet delay of the window; all bits set while the
    // window is empty.
    uint32_t getMaxRecvDelay(uint32_t now);

private:
    uint32_t m_lastSampleTime = 0;
    int32_t m_pendingMaxDelay = 0;
    SlideTimeValueCalculator<int32_t> m_delayWindow;
    std::deque<std::pair<uint32_t, int32_t>> m_recentPackets;
};
