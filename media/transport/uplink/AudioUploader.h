#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <set>

#include "media/transport/common/protocol/BlockBuffer.h"
#include "media/transport/common/tools/AverageCalculator.h"
#include "media/transport/common/tools/CycleCounter.h"
#include "media/transport/common/tools/DistributionLogger.h"
#include "media/transport/records/BurstChangeChecker.h"

struct QAudioUploadData;
class AudioPublishModule;
class AudioRawPacket;
class AudioUploadPreparer;
class AudioUploadResender;
class PublishStreamInfo;
class RsSenderFecQueue;
class SpeakingChecker;
namespace mediaSox {
struct Marshallable;
}
namespace protocol::media {
struct PLiveAudioSAck;
struct PLiveAudioSimpSAck;
struct PLiveAudioStreamDataUp;
struct PLiveAudioSimpStreamDataUp;
}  // namespace protocol::media

// A message waiting for the next paced send: its URI and the message.
struct AudioWapper {
    uint32_t uri = 0;
    mediaSox::Marshallable* msg = nullptr;
};

// The audio uplink's data path: frames become packets (preparer), each
// packet is written as a stream-data message in the full or the compact
// form, fed to the FEC queue, queued and sent paced on the media task
// thread, then kept by the resender until acknowledged. Acknowledgements
// release packets and give RTT samples; the speaking checker counts sends.
class AudioUploader {
public:
    static constexpr uint32_t kVoiceBufferSize = 1500;

    explicit AudioUploader(AudioPublishModule* module);
    virtual ~AudioUploader();
    AudioUploader(const AudioUploader&) = delete;
    AudioUploader& operator=(const AudioUploader&) = delete;

    void onAudioUploadData(QAudioUploadData* frame);
    void onTaskRun(uint32_t now);
    void onTimeout(uint32_t tick, uint32_t now);
    void onLiveVoiceAck(protocol::media::PLiveAudioSAck& ack, uint32_t now);
    void onLiveVoiceSimpAck(protocol::media::PLiveAudioSimpSAck& ack, uint32_t now);
    void startAudioUploader();
    void stopAudioUploader(bool keepFecParams);
    void resetAudioUploaderData(bool keepFecParams);
    void setRsFecParam(uint32_t mAndLoss, uint32_t mAndN, uint32_t rttThreshold);
    void setEnableCheckSum(bool on);
    void setEnableKeyFlag(uint8_t value);
    void checkInvalidUplinkRtt(uint32_t rtt, uint32_t now);
    void smoothSendAudio(uint32_t now);
    void updateResendLimit(uint32_t now);
    void addSendNormalCnt(uint32_t count);

    // The received sequences a compact acknowledgement reports.
    static std::set<uint32_t> getServerRecvSeqs(uint32_t startSeq, uint32_t lastRecvSeq, uint64_t pkgRecvStatus);

    bool isEnableCheckSum() const { return m_checkSumOn != 0; }
    bool isRsFecEnable() const;
    bool isAudioUploading() const { return m_isUploading != 0; }
    uint32_t getLastUploadAudioStamp() const { return m_lastUploadStamp; }
    uint32_t getLastUploadAudioCapStamp() const { return m_lastCaptureStamp; }
    bool isUploadAudioRecently() const;
    void regetBigDataCycleStaticsTime(uint32_t& start, uint32_t& last);
    uint8_t getKeyFlagControl() const { return m_keyFlagControl; }
    size_t sendQueueSize();
    uint64_t fecSentCount() const { return m_fecSent; }
    uint64_t fecMissedCount() const { return m_fecMissed; }

    AudioPublishModule* getAudioPublishModule() const { return m_module; }
    AudioUploadResender* getAudioUploadResender() const { return m_resender.get(); }
    AudioUploadPreparer* getAudioUploadPreparer() const { return m_preparer.get(); }
    RsSenderFecQueue* getRsSenderFecQueue() const { return m_fec.get(); }
    SpeakingChecker* getSpeakingChecker() const { return m_speaking.get(); }

private:
    void sendAudioPacket(AudioRawPacket* packet, PublishStreamInfo* info, uint32_t now);
    void sendLiveAudioPacketNoStreamIndex(AudioRawPacket* packet, PublishStreamInfo* info, uint32_t now);
    void sendLiveAudioPacketHasStreamIndex(AudioRawPacket* packet, PublishStreamInfo* info, uint32_t now);
    void checkSendRsFecNoStreamIndex(const protocol::media::PLiveAudioStreamDataUp& data, bool keyFlag, uint32_t now);
    void checkSendRsFecHasStreamIndex(protocol::media::PLiveAudioSimpStreamDataUp& data, bool keyFlag, uint32_t now);
    void setBigDataCycleStaticsTime(uint32_t now);
    void addAudioWapper(uint32_t uri, mediaSox::Marshallable* msg);
    void clearAudioWrapper();
    void firstAckCheck(bool& ignore);
    void notifyForwardConfig(uint32_t now);
    // The statistics of a first send: its payload length, and the encode
    // and send delays of its stamps.
    void countFirstSend(uint32_t payloadLength, uint32_t captureStamp, uint32_t encodeStamp, uint32_t now);
    void tracePacketSend(uint32_t seq, uint32_t now);
    void tracePacketAck(const std::set<uint32_t>& acked, uint32_t now);

    AudioPublishModule* m_module;
    std::unique_ptr<AudioUploadPreparer> m_preparer;
    std::unique_ptr<AudioUploadResender> m_resender;
    DistributionLogger m_distribution{1000, 6};
    std::unique_ptr<SpeakingChecker> m_speaking;
    BurstChangeChecker m_burst;
    CycleCounter m_normalSendCounter{19};
    std::unique_ptr<RsSenderFecQueue> m_fec;
    // Kept with no room for a sample: every RTT sample is taken as valid, as
    // the proxy's ping filter of the uplink root already judges round trips.
    AverageCalculator m_rttHistory;
    std::deque<AudioWapper> m_sendQueue;
    std::recursive_mutex m_mutex;
    // Frames come on the media task thread, acknowledgements, ticks and the
    // server's controls on the transport thread: single words, atomic.
    std::atomic<uint8_t> m_isUploading{0};
    std::atomic<uint8_t> m_checkSumOn{0};
    std::atomic<uint8_t> m_keyFlagControl{0};
    std::atomic<uint8_t> m_firstAckPending{1};
    uint8_t m_voiceBuffer[kVoiceBufferSize] = {};
    // The queue being sent, on the task thread alone; kept for its storage.
    std::deque<AudioWapper> m_sending;
    std::atomic<uint32_t> m_lastUploadTime{0};
    // Stamped by the media task's cycle and reset by a stop on the
    // transport thread.
    std::atomic<uint32_t> m_lastCounterCycle{0};
    std::atomic<uint32_t> m_lastLimitUpdate{0};
    std::atomic<uint32_t> m_cycleStart{0};
    std::atomic<uint32_t> m_cycleLast{0};
    std::atomic<uint32_t> m_lastUploadStamp;
    std::atomic<uint32_t> m_lastForwardNotify{0};
    std::atomic<uint32_t> m_lastCaptureStamp{0};
    std::atomic<uint64_t> m_fecSent{0};
    std::atomic<uint64_t> m_fecMissed{0};
};
