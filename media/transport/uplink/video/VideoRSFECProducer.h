#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// The result of one encode: m parity blocks of the group's block length.
struct RsFecDataOut {
    std::vector<std::string> blocks;
    uint32_t firstSeq = 0;
    uint8_t oriBlkCnt = 0;
    uint8_t rddBlkCnt = 0;
};

// The group of source blocks being gathered for Reed-Solomon protection:
// consecutive video packets (sequence step 2, or 1002 across a numbering
// reset), encoded into parity over the Cauchy code when the FEC sender
// closes the group.
class VideoRSFECProducer {
public:
    virtual ~VideoRSFECProducer() = default;

    void addPacket(uint32_t seq, const char* bytes, uint16_t length, RsFecDataOut& out, uint32_t now);
    void tryEncoder(RsFecDataOut& out, uint32_t now, int m);
    bool isEncodeTimeout(uint32_t now);
    uint32_t getVideoPacketsSize();
    void clearSourcePacket();
    void reset();
    void setTimeout(uint32_t ms);
    uint32_t getTimeout() const { return m_encodeTimeout; }

private:
    std::recursive_mutex m_mutex;
    std::map<uint32_t, std::string> m_sourcePackets;
    uint32_t m_lastSeq = 0;
    uint32_t m_groupStartStamp = 0;
    uint32_t m_encodeTimeout = 1000;
    std::string m_parity;  // the encoder's output buffer, kept between groups
};
