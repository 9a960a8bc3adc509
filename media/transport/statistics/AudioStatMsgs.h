#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "media/transport/common/protocol/LinkStatMsgs.h"
#include "media/transport/common/protocol/Marshallable.h"

// The audio statistics messages the client sends to the audio/video proxy,
// and the records the audio statistics keep for the analytics reports and
// the log.
namespace protocol::media {

// 30120: the client's downlink state, at most every 500 ms, on UDP.
struct PLiveDownLinkStatus : public mediaSox::Marshallable {
    uint32_t appid = 0;
    uint32_t uid = 0;
    uint32_t rtt = 0;
    uint32_t downlinkLoss = 0;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// 30079: the client's packet counts, asking the server for its own.
struct PLiveAudioPkgStatReq : public mediaSox::Marshallable {
    uint32_t reserved = 0;
    uint32_t uid = 0;
    uint32_t uplink = 0;
    uint32_t upvoice = 0;
    uint32_t appid = 0;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// 30072: the 60-second audio summary.
struct PLiveAudioUserStaticInfo : public mediaSox::Marshallable {
    uint32_t uid = 0;
    uint32_t voicePlay = 0;
    uint32_t voiceLoss = 0;
    uint32_t voiceSend = 0;
    uint32_t packetSend = 0;
    uint32_t framePlay = 0;
    uint32_t frameLoss = 0;
    uint32_t frameDiscard = 0;
    uint8_t isVideo = 0;
    uint32_t jitterAverage = 0;
    uint32_t reserved = 0;
    uint32_t fecSentNum = 0;
    uint32_t fecRecvNum = 0;
    uint32_t fecRecovered = 0;
    uint32_t fecFailNum = 0;
    uint32_t appid = 0;
    std::map<uint32_t, uint32_t> extInfo;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// 30074: answer to the server's statistics (30073).
struct PLiveAudioUserDownLinkStaticInfo : public mediaSox::Marshallable {
    uint32_t uid = 0;
    uint32_t srvsentcnt = 0;
    uint32_t recvcnt = 0;
    uint32_t reserved = 0;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// 30076: answer to the server's downlink information request (30075).
struct PLiveAudioDownLinkInfoRes : public mediaSox::Marshallable {
    uint32_t uid = 0;
    uint32_t srvsentcnt = 0;
    uint32_t recvcnt = 0;
    uint32_t appid = 0;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// 30071: answer to a speaker's P2P ping.
struct PLiveAudioP2PRtt : public mediaSox::Marshallable {
    uint32_t appid = 0;
    uint32_t uid = 0;
    std::vector<PLiveMeasureValueType> measures;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// One minute's distribution of continuous frame losses: key run length - 1
// (runs of 40 or more under 39), value the number of runs.
struct ContLossStatics : public mediaSox::Marshallable {
    std::map<uint32_t, uint32_t> contLoss;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// One minute's frame and packet counts.
struct FramePlayStatics : public mediaSox::Marshallable {
    uint32_t framePlay = 0;
    uint32_t frameLoss = 0;
    uint32_t frameDiscard = 0;
    uint32_t dnlinkSnd = 0;
    uint32_t dnlinkRcv = 0;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// The 20-second play report's content.
struct PAudioDownloadStatics : public mediaSox::Marshallable {
    uint32_t uid = 0;
    uint32_t sid = 0;
    uint32_t subsid = 0;
    uint32_t reportIndex = 0;
    std::map<uint32_t, uint32_t> statics;
    std::map<uint32_t, std::vector<std::map<uint32_t, uint32_t>>> speakerStatics;
    std::string phoneInfo;  // optional tail
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// The 20-second upload report's content.
struct PAudioUploadStatics : public mediaSox::Marshallable {
    uint32_t uid = 0;
    uint32_t sid = 0;
    uint32_t subsid = 0;
    uint32_t reportIndex = 0;
    std::map<uint32_t, uint32_t> statics;
    std::string phoneInfo;  // optional tail
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// The per-minute play summary written every 15 minutes; fields after the
// first seven are read only from writers of the version that added them.
struct PAudio15MinPlayStatics : public mediaSox::Marshallable {
    uint32_t uid = 0;
    uint32_t sid = 0;
    uint32_t userisp = 0;
    uint32_t version = 4;
    uint8_t isvideo = 0;
    std::vector<ContLossStatics> contLossList;
    std::vector<uint32_t> valueList;
    std::vector<FramePlayStatics> framePlayList;  // version 1
    uint32_t mastermpip = 0;
    uint32_t userip = 0;
    uint32_t voicetype = 0;            // version 2
    std::string extInfo;               // version 3
    std::vector<uint32_t> valueList2;  // version 4
    uint32_t usermediaip = 0;
    uint32_t usermediaisp = 0;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// The 15-minute speaker summary.
struct PAudioStatPer15M : public mediaSox::Marshallable {
    uint32_t uid = 0;
    uint32_t sid = 0;
    std::string version;
    std::vector<uint32_t> values;
    std::vector<uint32_t> values2;
    std::map<uint32_t, uint32_t> statics;                           // optional tail
    std::map<uint32_t, std::map<uint32_t, uint32_t>> groupStatics;  // optional tail
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// Installs the printed form of the downlink information answer (30076); the
// audio global statistics do it once when they are made.
void registerAudioStatPrintForms();

}  // namespace protocol::media

// One interval's frame counts with its loss-run distribution: the unit of
// the audio quality analysis.
struct AudioQualityStatics {
    protocol::media::FramePlayStatics framePlay;
    protocol::media::ContLossStatics contLoss;
};
