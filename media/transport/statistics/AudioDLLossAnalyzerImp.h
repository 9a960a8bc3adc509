#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "media/transport/extend/handle/StatModule.h"
#include "media/transport/statistics/AudioLossRecords.h"
#include "media/transport/statistics/SlideValueCalculator.h"

// Watches the audio packets from the proxy over one-minute windows: the
// downlink round trip, runs of packets lost on the link (by link sequence
// per stream) and end to end (by packet sequence per speaker), and per
// speaker the continuous losses and how late out-of-order packets arrive.
// Reports the round trip and the link loss to the proxy (30120, UDP) at most
// every 500 ms, and writes a five-second summary. Fed from the "transport",
// "mediaTask" and jitter threads; one recursive mutex guards all state.
class AudioDLLossAnalyzerImp : public AudioDLLossAnalyzer {
public:
    AudioDLLossAnalyzerImp();

    void onRecvNormalPacket(uint64_t streamId, uint32_t linkSeq, uint32_t seq, uint32_t now, bool pathFlag) override;
    void onRecvAudioPacket(uint64_t streamId, uint32_t seq, uint32_t stamp, uint32_t now) override;
    void calcDownlinkPacketLoss(uint64_t streamId, uint32_t linkSeq, uint32_t now);
    void calcPacketLoss(uint32_t uid, uint32_t seq, uint32_t now);
    void calcPacketRecvDelay(uint32_t uid, uint32_t seq, int32_t delay, uint32_t now);
    void onLinkRtt(uint32_t rtt, uint32_t now) override;
    void onTaskRun(uint32_t now) override;
    void reportLiveDownLinkStatus(uint32_t now);
    void onTimeout(uint32_t seconds, uint32_t now);
    void updatePacketLossStatus(uint32_t now);
    void printLast5sDownLinkStatus(uint32_t seconds);
    void resetAudioDLLossAnalyzer();
    void onDeletStreamId(uint64_t streamId) override;
    void deleteAudioContLossStatics(uint32_t uid) override;
    void getAudioContLossStatus(uint32_t uid, uint32_t now, uint32_t& permille, uint32_t& multiLoss) override;
    uint32_t getMaxAudioRecvDelay(uint32_t uid, uint32_t now) override;
    uint32_t getMaxContDownlinkLoss1Min() override;

private:
    std::recursive_mutex m_lock;
    SlideTimeValueCalculator<uint32_t> m_rttWindow{1000, 60000};
    SlideTimeValueCalculator<uint32_t> m_downlinkLossWindow{1000, 60000};
    SlideTimeValueCalculator<uint32_t> m_packetLossWindow{1000, 60000};
    uint32_t m_lastReportTime = 0;
    std::map<uint64_t, uint32_t> m_linkSeqs;
    std::map<uint32_t, uint32_t> m_speakerSeqs;
    bool m_lastPathFlag = false;
    uint32_t m_maxRtt5s = 0;
    uint32_t m_maxDownlinkLoss5s = 0;
    uint32_t m_lastDownlinkLoss = 0;
    uint32_t m_maxPacketLoss5s = 0;
    std::map<uint32_t, AudioContLossStatics> m_contLossStatics;
    std::map<uint32_t, AudioRecvDelayStatics> m_recvDelayStatics;
};

// The uplink round trip of the published audio and the runs of packets lost
// towards the proxy, as the acknowledgements show them, over one minute; the
// FEC and retransmission sizing read both. A five-second summary logs the
// largest values the readers were given.
class AudioULLossAnalyzerImp : public AudioULLossAnalyzer {
public:
    void onUplinkRtt(uint32_t rtt, uint32_t time) override;
    void onRecvNormalAck(const std::set<uint32_t>& seqs, uint32_t now) override;
    uint32_t getMaxContLoss1Min(uint32_t now) override;
    uint32_t getMaxRtt1Min(uint32_t now) override;
    void onTimeOut(uint32_t seconds);
    void printAudioULLossStatus(uint32_t seconds);
    void resetAudioULLossAnalyzer();

private:
    std::recursive_mutex m_lock;
    SlideTimeValueCalculator<uint32_t> m_rttWindow{1000, 60000};
    SlideTimeValueCalculator<uint32_t> m_contLossWindow{1000, 60000};
    uint32_t m_lastAckedSeq = 0;
    uint32_t m_maxRtt5s = 0;
    uint32_t m_maxContLoss5s = 0;
};

// RTT samples as both analysers take them: above 599999 ms dropped, else
// rounded down to 10 ms with 10 as the least value. 0 when dropped.
uint32_t audioRttSample(uint32_t rtt);
