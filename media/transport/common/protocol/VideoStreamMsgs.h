#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "media/transport/common/protocol/Marshallable.h"

// Video data path over the proxy protocol: stream data and fast access in
// full and compact form, the client's packet record, acknowledgements,
// resend-failure notices and broadcasts.
namespace protocol::media {

// Flag bits of a video packet.
constexpr uint16_t kVideoFlagStepMask = 0x00FF;
constexpr uint16_t kVideoFlagAlways = 0x0100;
constexpr uint16_t kVideoFlagPadding = 0x0200;
constexpr uint16_t kVideoFlagFrameStart = 0x1000;
constexpr uint16_t kVideoFlagProxyResent = 0x2000;
constexpr uint16_t kVideoFlagFecInput = 0x4000;
constexpr uint16_t kVideoFlagRetransmit = 0x8000;

// Members a received packet carries on the receive path; never on the wire.
struct VideoRecvMembers {
    uint32_t uid2 = 0;           // copy of uid, set by every read
    uint32_t localRecvTick = 0;  // set by the handler on arrival
    uint32_t recvStamp1 = 0;
    uint32_t recvStamp2 = 0;
    uint16_t recvShort = 0;
    uint8_t linkKind0 = 0;  // cleared by the proxy handlers
    uint8_t linkKind1 = 0;  // the link's answer to isTcpLink
    uint8_t rowByte2 = 0;
    uint8_t padding = 0;  // set when the packet had flag 0x0200
    uint8_t rowByte4 = 0;
    uint8_t lastPktOfFrame = 0;
    uint8_t rowByte6 = 0;
    uint8_t rowByte7 = 0;
    uint32_t peerIp = 0;  // the sender's address as the link saw it (network order)
    uint16_t peerPort = 0;
};

// Removes the padding bit into its marker and keeps the second uid.
void applyVideoReadRules(uint16_t& flags, uint32_t uid, VideoRecvMembers& recv);

struct PLiveVideoStreamData : public mediaSox::Marshallable {
    uint64_t streamId = 0;
    uint32_t appid = 0;
    uint32_t uid = 0;
    uint32_t seqNum = 0;
    uint8_t frameType = 0;
    uint32_t frameId = 0;
    uint16_t flags = 0;
    uint16_t frameNum = 0;
    uint32_t stampc = 0;
    std::string data;  // u32-length
    uint8_t extByte = 0;
    uint32_t extWord = 0;
    uint16_t extShort = 0;
    uint32_t sendTimestamp = 0;  // optional on reading
    uint8_t svcInfo = 0;         // behind svcFlag, optional on reading
    VideoRecvMembers recv;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};
struct PLiveVideoStreamDataDown : public PLiveVideoStreamData {};
struct PLiveVideoStreamDataUp : public PLiveVideoStreamData {};

struct PLiveVideoFastAccess : public mediaSox::Marshallable {
    uint64_t streamId = 0;
    uint32_t appid = 0;
    uint32_t uid = 0;
    uint32_t seqNum = 0;
    uint8_t frameType = 0;
    uint32_t frameId = 0;
    uint16_t bitFlag = 0;
    uint16_t frameNum = 0;
    uint32_t stampc = 0;
    std::string data;
    uint8_t extByte = 0;
    uint32_t extWord = 0;
    uint16_t extShort = 0;
    uint8_t svcInfo = 0;
    VideoRecvMembers recv;
    uint32_t sendSeqNum = 0;  // required
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveVideoSimpStreamData : public mediaSox::Marshallable {
    uint32_t streamIndex = 0;
    uint64_t streamId = 0;
    uint32_t appid = 0;
    uint32_t uid = 0;
    uint32_t seqNum = 0;
    uint8_t frameType = 0;
    uint32_t frameId = 0;
    uint16_t flags = 0;
    uint16_t frameNum = 0;
    uint32_t stampc = 0;
    std::string data;  // u16-length
    uint8_t extByte = 0;
    uint32_t extWord = 0;
    uint16_t extShort = 0;
    uint32_t sendTimestamp = 0;
    uint8_t svcInfo = 0;
    uint8_t fecInput = 0;  // 1 while marshalled as FEC input: stampc left out
    VideoRecvMembers recv;
    uint32_t getMarshalFlag() const;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};
struct PLiveVideoSimpStreamDataDown : public PLiveVideoSimpStreamData {};
struct PLiveVideoSimpStreamDataUp : public PLiveVideoSimpStreamData {};

struct PLiveVideoSimpFastAccess : public mediaSox::Marshallable {
    uint32_t appid = 0;
    uint32_t uid = 0;
    uint64_t streamId = 0;
    uint32_t streamIndex = 0;
    uint32_t seqNum = 0;
    uint8_t frameType = 0;
    uint32_t frameId = 0;
    uint16_t bitFlag = 0;
    uint16_t frameNum = 0;
    uint32_t stampc = 0;
    std::string data;
    uint8_t extByte = 0;
    uint32_t extWord = 0;
    uint16_t extShort = 0;
    uint8_t svcInfo = 0;
    uint32_t sendSeqNum = 0;
    VideoRecvMembers recv;
    uint32_t getMarshalFlag() const;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// The client's record of one video packet.
struct PStreamData3 : public mediaSox::Marshallable {
    uint32_t uid = 0;
    uint64_t reservedId = 0;
    uint64_t streamId = 0;
    uint32_t seqNum = 0;
    uint8_t frameType = 0;
    uint32_t frameId = 0;
    uint16_t flags = 0;
    uint16_t frameNum = 0;
    uint32_t stampc = 0;
    std::string data;  // u32-length
    uint8_t extByte = 0;
    uint32_t extWord = 0;
    uint32_t auxWord1 = 0;  // optional on reading
    uint32_t auxWord2 = 0;  // optional on reading
    uint16_t extShort = 0;  // optional on reading
    std::string auxData;    // optional on reading, u32-length
    // Not on the wire.
    uint8_t svcInfo = 0;
    uint32_t sendTimestamp = 0;
    VideoRecvMembers recv = initialRecv();
    uint32_t recvStreamIndex = 0;  // index of a received compact message
    uint32_t streamIndex = 0;      // of the publishing stream; 0 = none
    uint8_t streamSource = 0;      // where the stream comes from; 0 for the proxy's stream data
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
    static VideoRecvMembers initialRecv() {
        VideoRecvMembers r;
        r.uid2 = 0xFFFFFFFFu;
        return r;
    }
};

struct PLiveVideoStreamDataAck : public mediaSox::Marshallable {
    uint64_t streamId = 0;
    uint32_t seqNum = 0;
    uint32_t stampc = 0;
    uint8_t recvStats = 0;
    uint64_t extentRecvStatus = 0;
    uint8_t pkgStep = 0;
    uint32_t bandWidth = 0;
    uint32_t incomingBitRate = 0;
    uint8_t type = 0;  // optional on reading
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveVideoSimpStreamDataUpAck : public mediaSox::Marshallable {
    uint32_t streamIndex = 0;
    uint64_t streamId = 0;
    uint32_t seqNum = 0;
    uint32_t stampc = 0;
    uint8_t recvStats = 0;
    uint64_t extentRecvStatus = 0;
    uint8_t pkgStep = 0;
    uint32_t bandWidth = 0;
    uint32_t incomingBitRate = 0;
    uint8_t type = 0;
    uint16_t getMarshalFlag() const;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveVideoSimpRSFECDataAck : public mediaSox::Marshallable {
    uint64_t streamId = 0;
    uint32_t streamIndex = 0;
    uint32_t stampc = 0;
    uint32_t firstSeq = 0;
    uint8_t oriBlkCnt = 0;
    uint8_t rddBlkCnt = 0;
    uint8_t curBlkId = 0;
    uint32_t recvStats = 0;
    uint16_t getMarshalFlag() const;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveResendStreamDataFailAck : public mediaSox::Marshallable {
    uint8_t failReason = 0;
    std::set<uint32_t> seqNums;
    uint64_t streamId = 0;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveSimpResendStreamDataFailAck : public mediaSox::Marshallable {
    uint32_t streamIndex = 0;
    uint64_t streamId = 0;
    uint8_t failReason = 0;
    std::set<uint32_t> seqNums;
    uint16_t getMarshalFlag() const;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveVideoBroadcast : public mediaSox::Marshallable {
    uint32_t firstWord = 0;
    uint32_t secondWord = 0;
    std::string payload;  // u32-length
    std::string note;
    uint64_t longId = 0;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveVideoBroadcast2 : public mediaSox::Marshallable {
    uint32_t uid = 0;
    uint32_t appid = 0;
    uint64_t streamId = 0;
    std::map<uint32_t, uint32_t> intData;
    std::map<uint32_t, std::string> strData;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// 30028|8: the full-size parity message of the video uplink. Only the
// protocol printer knows it: no module of the client builds or reads one, so
// its fields are written in the order they print.
struct PLiveVideoRSFECData : public mediaSox::Marshallable {
    uint32_t appid = 0;
    uint64_t streamid = 0;
    uint32_t stampc = 0;
    uint32_t firstSeq = 0;
    uint8_t oriBlkCnt = 0;
    uint8_t rddBlkCnt = 0;
    uint8_t curBlkId = 0;
    std::string fecData;
    void marshal(mediaSox::Pack& p) const override {
        p << appid << streamid << stampc << firstSeq << oriBlkCnt << rddBlkCnt << curBlkId << fecData;
    }
    void unmarshal(const mediaSox::Unpack& up) override {
        up >> appid >> streamid >> stampc >> firstSeq >> oriBlkCnt >> rddBlkCnt >> curBlkId >> fecData;
    }
};

}  // namespace protocol::media
