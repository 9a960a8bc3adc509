#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class AudioUploader;

// One encode result: n repair packets of the block length over the k
// source packets of a block whose first sequence is firstSeq.
struct RsFecOutput {
    std::vector<std::string> packets;
    uint32_t firstSeq = 0;
    uint8_t oriBlkCnt = 0;
    uint8_t rddBlkCnt = 0;
    uint8_t seqStep = 2;
    uint8_t groupId = 0;
};

// Collects the serialised audio packets of the uplink into blocks of
// consecutive sequences and, when a block is due (its time or size
// threshold), computes Reed-Solomon repair packets over it with the Cauchy
// erasure code. The redundancy comes either from a configured loss
// percentage or from the measured loss runs and round trips.
class RsSenderFecQueue {
public:
    explicit RsSenderFecQueue(AudioUploader* owner);
    virtual ~RsSenderFecQueue() = default;
    RsSenderFecQueue(const RsSenderFecQueue&) = delete;
    RsSenderFecQueue& operator=(const RsSenderFecQueue&) = delete;

    void setParam(uint8_t enable, uint8_t m, uint32_t timeout, uint32_t lossOrN, bool lossModel, uint32_t rttThreshold);
    // Unpacks the two configuration words (M-and-loss, M-and-N) into setParam.
    void setParamWords(uint32_t mAndLoss, uint32_t mAndN, uint32_t rttThreshold);
    bool isEnable() const { return m_enable != 0 && m_m != 0 && (m_loss != 0 || !m_lossModel); }
    bool isNeedSendInactive();
    void addPacket(uint32_t seq, const char* data, uint16_t length, bool key, uint32_t now);
    void encode(RsFecOutput& out, uint32_t now, bool noPrefix);
    void onAck(uint32_t ackSeq, uint32_t frameDuration);
    void onResend(uint32_t seq);
    void resetRsFecPackets();
    void resetRsFecSender(bool keepParams);

    uint32_t getTimeoutThreshold();
    uint32_t getBlockSizeThreshold();
    uint32_t getSeqDistance();
    uint32_t getBlockBytes(bool noPrefix);
    uint32_t calcN(uint32_t k, uint32_t now);
    uint32_t getRedundantSizeThreshold(uint32_t now);

    // For checks and logs.
    size_t blockSize();
    uint32_t getBlockStart() const { return m_blockStart; }
    uint8_t getM() const { return m_m; }
    uint32_t getTimeout() const { return m_timeout; }
    uint32_t getLoss() const { return m_loss; }
    uint32_t getN() const { return m_n; }
    bool isLossModel() const { return m_lossModel; }
    uint8_t getGroupId() const { return m_groupId; }

private:
    void clearBlock();

    AudioUploader* m_owner;
    std::map<uint32_t, std::string> m_block;
    // isEnable() reads these without the mutex: single words, atomic.
    std::atomic<uint8_t> m_m{0};
    uint32_t m_timeout = 0;
    std::atomic<uint8_t> m_loss{0};
    std::atomic<uint8_t> m_enable{0};
    std::atomic<bool> m_lossModel{false};
    uint32_t m_n = 0;
    uint8_t m_groupId = 0;
    uint32_t m_lastSeq = 0;
    uint32_t m_blockStart = 0;
    uint32_t m_errorCount = 0;
    bool m_resendSeen = false;
    // The loss model's parity count for each block size at the loss they
    // were computed for: the count is a sum over binomial terms (up to a
    // thousand exponentials and two growing vectors a call), and every block
    // asked for it again at a loss that changes only with the configuration.
    std::array<int, 256> m_redundancyFor{};
    int m_redundancyLoss = -1;
    bool m_hasKey = false;
    uint32_t m_rttThreshold = 50;
    std::recursive_mutex m_mutex;
};
