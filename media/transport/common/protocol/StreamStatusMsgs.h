#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "media/transport/common/protocol/AudioStreamMsgs.h"
#include "media/transport/common/protocol/Marshallable.h"
#include "media/transport/common/protocol/StreamLineMsgs.h"

// Broadcast audio, speaker time, media configuration, stream status and the
// whole-room stream lists.
namespace protocol::media {

// One audio packet broadcast to a set of sub-channels. Its head is that of
// the full-form audio stream data; after fromUids come the role mask and
// the sub-channel list (bit 0x04 of flag announces nothing here).
struct PLiveBroadcastAudio : public mediaSox::Marshallable, public AudioOptHead {
    std::string chat;
    uint64_t streamId = 0;
    uint32_t encodeStamp = 0;  // not on the wire
    uint8_t hasVoice = 1;      // not on the wire
    uint8_t flag = 0;          // bit 0x02: fromUids follows
    std::vector<uint32_t> fromUids;
    uint32_t roleMask = 0;
    std::vector<uint32_t> subSids;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveVideoSyncSpeakerTime : public mediaSox::Marshallable {
    uint32_t uid = 0;
    uint32_t appid = 0;
    uint32_t localTime = 0;
    uint32_t osTime = 0;
    uint32_t minBw = 0;
    uint16_t codeRate = 0;
    uint32_t reserved = 0;
    std::map<uint8_t, uint32_t> metaDatas;
    std::string streamName;
    std::map<uint64_t, uint32_t> streamIds;
    std::map<uint64_t, std::map<uint16_t, uint32_t>> streamStatus;  // repeated keys merge
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveMediaConfig : public mediaSox::Marshallable {
    uint32_t mediaType = 1;  // 1 video, 2 audio
    uint32_t appid = 0;
    uint32_t sceneId = 0;
    std::map<uint32_t, uint32_t> streamConfig;
    uint32_t extValue = 0xFFFFFFFFu;  // optional tail
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveNotifyStreamStatus : public mediaSox::Marshallable {
    std::map<std::string, std::set<uint64_t>> streamKeyToId;
    std::map<uint64_t, std::map<uint16_t, uint32_t>> status;  // repeated keys merge
    uint32_t extValue = 0xFFFFFFFFu;                          // optional tail
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveFetchAllStreamRes : public mediaSox::Marshallable {
    uint32_t uid = 0;
    std::string liveId;
    uint32_t clientType = 0;
    uint32_t userArea = 0;
    uint32_t clientAppid = 0;
    uint32_t serviceType = 0;
    uint8_t userType = 0;
    uint32_t sendTime = 0;
    uint32_t userLoc = 0;
    std::string uuid;
    uint64_t serverId = 0;
    uint32_t reason = 0;
    uint32_t curLine = 0xFFFFFFFFu;
    std::map<uint16_t, StreamLevelInfo> levelInfos;
    std::map<uint32_t, StreamLineBasicInfo> lineBasicInfos;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveNotifyAllStream : public mediaSox::Marshallable {
    uint32_t curLine = 0xFFFFFFFFu;
    uint32_t notifyReason = 0;
    std::map<uint16_t, StreamLevelInfo> levelInfos;
    std::map<uint32_t, StreamLineBasicInfo> lineBasicInfos;
    std::string liveId;  // optional tail
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// The CDN address notice (30101|8) and the two compact CDN subscription
// answers (types 4 and 6). Only the protocol printer knows them: no module of
// the client builds or reads one, so their fields are written in the order
// they print.
struct PLiveNotifyStreamCdnUrl : public mediaSox::Marshallable {
    uint32_t lineSeq = 0;
    uint32_t providerId = 0;
    uint32_t urlId = 0;
    uint32_t cdnType = 0;
    std::string url;
    std::map<std::string, std::set<uint64_t>> streamKeyToId;
    std::map<uint64_t, std::map<uint16_t, uint32_t>> status;
    void marshal(mediaSox::Pack& p) const override {
        p << lineSeq << providerId << urlId << cdnType << url << streamKeyToId << status;
    }
    void unmarshal(const mediaSox::Unpack& up) override {
        up >> lineSeq >> providerId >> urlId >> cdnType >> url >> streamKeyToId >> status;
    }
};

struct PCdnSubscribeStreamRes : public mediaSox::Marshallable {
    uint32_t resultCode = 0;
    uint32_t subscribeStatus = 0;
    void marshal(mediaSox::Pack& p) const override { p << resultCode << subscribeStatus; }
    void unmarshal(const mediaSox::Unpack& up) override { up >> resultCode >> subscribeStatus; }
};

struct PCdnSubscribeSubStreamRes : public mediaSox::Marshallable {
    uint32_t resultCode = 0;
    uint32_t streamIndex = 0;
    uint32_t subscribeStatus = 0;
    void marshal(mediaSox::Pack& p) const override { p << resultCode << streamIndex << subscribeStatus; }
    void unmarshal(const mediaSox::Unpack& up) override { up >> resultCode >> streamIndex >> subscribeStatus; }
};

}  // namespace protocol::media
