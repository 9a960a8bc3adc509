#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/transport/common/protocol/Marshallable.h"

namespace protocol::media {

// The form in which audio FEC data reaches the FEC receiver (never sent).
struct PRSFecData : public mediaSox::Marshallable {
    uint16_t firstWord = 0;
    uint32_t appId = 0;
    uint32_t uid = 0;
    uint32_t spare0 = 0;
    uint32_t spare1 = 1;
    uint32_t firstSeq = 0;
    uint8_t groupId = 0;
    uint8_t oriBlkCnt = 0;
    uint8_t rddBlkCnt = 0;
    uint8_t curBlkId = 0;
    uint8_t seqStep = 0;
    std::vector<uint8_t> vecSeqGap;
    std::string fecData;
    uint8_t actualSeqFlag = 0;
    void marshal(mediaSox::Pack& p) const override;
    // A missing trailing actualSeqFlag is no error.
    void unmarshal(const mediaSox::Unpack& up) override;
};

}  // namespace protocol::media

// One FEC group of one speaker.
struct RsReceiverFECBlock {
    std::map<uint8_t, std::string> fecPieces;
    std::map<uint32_t, std::string> sources;  // empty while missing
    std::vector<uint32_t> order;              // the sources in the sender's row order
    uint8_t groupId = 0;
    uint8_t oriBlkCnt = 0;
    uint8_t rddBlkCnt = 0;
    uint8_t seqStep = 0;
    uint32_t firstSeq = 0;
    uint32_t createStamp = 0;
    uint32_t pieceSize = 0;
    uint32_t srcCount = 0;
    uint32_t fecCount = 0;
    uint32_t badCount = 0;
    uint8_t decoded = 0;
    uint8_t actualSeqFlag = 0;
};

struct RsUserFecQueue {
    std::map<uint8_t, std::unique_ptr<RsReceiverFECBlock>> blocks;
    std::map<uint32_t, std::string> recent;
    uint32_t maxBlocks = 30;
    uint32_t lastActive = 0;
};

// Rebuilds lost audio packets from Reed-Solomon redundancy (Cauchy matrix
// over GF(256)): per speaker the recent source packets and the redundant
// pieces of up to 31 groups; each group gets one decoding attempt, made as
// soon as its pieces suffice. Rebuilt packets are whole media packets with
// their header; the pointers handed out stay valid until the next call.
class RsFECReceiver {
public:
    static constexpr size_t kMaxRecent = 3001;
    static constexpr uint32_t kQueueIdleMs = 300;

    virtual ~RsFECReceiver() = default;
    void onFecData(std::vector<std::string*>& recovered, protocol::media::PRSFecData& fec, uint32_t& lossCount,
                   bool headerForm);
    void onPacket(std::vector<std::string*>& recovered, uint32_t uid, uint32_t seq, const char* data, uint32_t length,
                  bool headerForm);
    bool hasFECQueue(uint32_t uid);
    void resetRsFecReceiver();

    uint32_t recoveredCount() const { return m_recoveredCount; }

private:
    RsReceiverFECBlock* findBlock(RsUserFecQueue& q, const protocol::media::PRSFecData& fec, uint32_t& lossCount,
                                  uint32_t now);
    void setUp(RsUserFecQueue& q, RsReceiverFECBlock& b, const protocol::media::PRSFecData& fec, uint32_t now);
    void tryDecode(RsReceiverFECBlock& b, std::vector<std::string*>& recovered);

    std::map<uint32_t, RsUserFecQueue> m_queues;
    uint32_t m_packetCount = 0;
    uint32_t m_fecCount = 0;
    std::atomic<uint32_t> m_recoveredCount{0};
    std::recursive_mutex m_mutex;
};
