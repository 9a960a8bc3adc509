#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "media/transport/common/protocol/Marshallable.h"
#include "media/transport/common/protocol/VideoQualityMsgs.h"

namespace protocol::media {

// One parity packet of the video uplink's Reed-Solomon protection, client to
// proxy. A u16 field mask leads; each field follows when its bit is set, in
// bit order. With a stream index the mask names the index and not the
// application and stream id; without one it always names those two.
struct PLiveVideoSimpRSFECData : public mediaSox::Marshallable {
    static constexpr uint16_t kAppId = 0x001, kStreamId = 0x002, kStreamIndex = 0x004, kStampc = 0x008,
                              kFirstSeq = 0x010, kOriBlkCnt = 0x020, kRddBlkCnt = 0x040, kCurBlkId = 0x080,
                              kFecData = 0x100;
    uint32_t appid = 0;
    uint64_t streamid = 0;
    uint32_t streamIndex = 0;
    uint32_t stampc = 0;
    uint32_t firstSeq = 0;
    uint8_t oriBlkCnt = 0;
    uint8_t rddBlkCnt = 0;
    uint8_t curBlkId = 0;
    std::string fecData;  // u16 length

    uint16_t getMarshalFlag() const;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
    void reset() { *this = PLiveVideoSimpRSFECData(); }
};

// The publisher's RTMP state, service 2: uid, app id, sid, sub sid, the
// RTMP status (non-zero = started) and the CDN entries.
struct PRTMPNotifyStream : public mediaSox::Marshallable {
    uint32_t uid = 0;
    uint32_t appId = 0;
    uint32_t sid = 0;
    uint32_t subSid = 0;
    uint32_t rtmpStatus = 0;
    std::map<std::string, std::string> cdn;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// Installs the printed form of the compact parity message (30230); the
// parity sender does it when it is made.
void registerVideoUplinkPrintForms();

}  // namespace protocol::media

// One parity packet waiting in the FEC sender's queue.
struct VideoRSFECData {
    uint32_t appid = 0;
    uint64_t streamid = 0;
    uint32_t streamIndex = 0;
    uint32_t stampc = 0;  // when sent; 0 until then
    uint32_t firstSeq = 0;
    uint8_t oriBlkCnt = 0;
    uint8_t rddBlkCnt = 0;
    uint8_t curBlkId = 0;
    std::string fecData;
    uint32_t produceStamp = 0;

    uint32_t groupLastSeq() const { return firstSeq + 2u * oriBlkCnt - 2u; }
    void reset() {
        std::string keep;
        keep.swap(fecData);
        keep.clear();
        *this = VideoRSFECData();
        fecData.swap(keep);
    }
};
