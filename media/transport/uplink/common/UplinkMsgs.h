#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "media/transport/common/protocol/AudioStreamMsgs.h"
#include "media/transport/common/protocol/Marshallable.h"

// Messages the uplink writes: publish control towards the proxy, stream
// registration and heart-beat towards the stream-manager gateway, the
// server report and the forward table.
namespace protocol::media {

// Keys of the string map of the user message (URI 30210) beside the
// members' numeric uids.
enum LiveUserMsgData : uint32_t {
    kLiveUserMsgStringUid = 65536,  // the member's string uid
};

// Register (URI 1360) and heart-beat (URI 1872) of a published stream at
// the stream-manager gateway; one body for both.
struct PSrvStreamRegisterBody : public mediaSox::Marshallable {
    uint32_t appId = 0;
    uint32_t modeTag = 0;  // 713 in RTMP publish mode
    uint32_t sid = 0;
    uint32_t subSid = 0;
    uint64_t stamp1 = 0;
    uint64_t stamp2 = 0;
    std::vector<std::map<std::string, std::string>> streamProps;
    std::vector<std::map<std::string, std::string>> extraProps;
    std::map<std::string, std::string> extend;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};
struct PSrvMajorRegisterReq : public PSrvStreamRegisterBody {};
struct PSrvStreamHeartBeatReq : public PSrvStreamRegisterBody {};

struct PLiveStartPublish : public mediaSox::Marshallable {
    uint32_t speakeruid = 0;
    uint32_t appid = 0;
    uint8_t isPublishAsName = 0;
    uint64_t streamid = 0;
    std::string streamKey;
    std::set<std::string> groupKey;
    std::map<uint16_t, uint32_t> config;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveStopPublishStream : public mediaSox::Marshallable {
    uint32_t speakuid = 0;
    uint32_t appid = 0;
    uint64_t streamId = 0;
    std::string streamKey;
    std::set<std::string> groupKey;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveNotifyPublishStatus : public mediaSox::Marshallable {
    uint32_t appid = 0;
    uint32_t speakuid = 0;
    std::string streamKey;
    uint64_t streamId = 0;
    std::map<uint16_t, uint32_t> status;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// One run of acknowledged sequences (first, last).
using SeqSegment = PLiveSeqSegment;

// A numeric report to the server about a published stream (URI 30224|8).
struct PLiveUser2ServerData : public mediaSox::Marshallable {
    uint32_t uid = 0;
    uint32_t appid = 0;
    uint64_t streamId = 0;
    std::string streamName;
    std::map<uint32_t, uint64_t> user2ServerDataUint;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// The meta information of a speaker's stream: a byte and u16 -> u32 values.
struct RawStreamMetaInfo : public mediaSox::Marshallable {
    uint8_t reserved = 0;
    std::map<uint16_t, uint32_t> metaDatas;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PChannelConfig : public mediaSox::Marshallable {
    std::map<uint32_t, std::string> configs;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PSpeakerStreamConfig : public mediaSox::Marshallable {
    uint32_t uid = 0;
    uint32_t subSid = 0;
    uint32_t appId = 0;
    uint32_t publishId = 0;
    uint64_t streamId = 0;
    std::map<uint32_t, PChannelConfig> channelConfigs;
    RawStreamMetaInfo metaInfo;
    uint64_t localStamp1 = 0;  // not on the wire
    uint64_t localStamp2 = 0;  // not on the wire
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PSidForwardTargetConfig : public mediaSox::Marshallable {
    uint32_t sid = 0;
    PSpeakerStreamConfig speakerStreamConfig;
    std::string extra;  // u32 byte count + bytes
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// The forward table of a published stream (URI 23040258).
struct PSidForwardConfig : public mediaSox::Marshallable {
    uint32_t sid = 0;
    uint32_t subSid = 0;
    uint32_t appId = 0;
    uint32_t uid = 0;
    uint32_t publishId = 0;
    uint64_t streamId = 0;
    std::map<uint32_t, PSidForwardTargetConfig> targets;
    uint32_t flag = 1;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// Installs the printed forms of the publishing messages (the protocol
// printer's log lines).
void registerUplinkPrintForms();

}  // namespace protocol::media

namespace mediaUri {
constexpr uint32_t PSrvMajorRegisterReq = 1360;
constexpr uint32_t PSrvStreamHeartBeatReq = 1872;
}  // namespace mediaUri
