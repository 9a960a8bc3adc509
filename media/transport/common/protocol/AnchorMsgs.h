#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "media/transport/common/protocol/Marshallable.h"
#include "media/transport/common/protocol/StreamLineMsgs.h"

// Access addresses, the anchor's start and stop answers and the channel
// stream query answer.
namespace protocol::media {

// Key of an anchor start request's extend information naming extra inputs.
inline constexpr const char* ExtendInfoTypeExtInputLIst = "exinput";

struct AnchorStreamInfo : public mediaSox::Marshallable {
    uint64_t uid = 0;
    uint32_t streamType = 0;  // 1 video, 2 audio
    uint32_t codeRate = 0;
    std::map<uint32_t, std::string> extend;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveGetAccessUrlRes : public mediaSox::Marshallable {
    StreamLineInfo streamLineInfo;
    void marshal(mediaSox::Pack& p) const override { streamLineInfo.marshal(p); }
    void unmarshal(const mediaSox::Unpack& up) override { streamLineInfo.unmarshal(up); }
};

struct PLiveAnchorStartLiveRes : public mediaSox::Marshallable {
    uint32_t result = 0;  // 0 started, 4 duplicated uid
    uint64_t ctxId = 0;
    std::string channelId;
    std::map<std::string, AnchorStreamInfo> streams;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveAnchorStopLiveRes : public mediaSox::Marshallable {
    uint32_t result = 0;
    uint64_t ctxId = 0;
    std::string channelId;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveQueryChannelStreamsRes : public mediaSox::Marshallable {
    std::string channelId;
    uint64_t appid = 0;
    uint64_t version = 0;
    bool ext1 = false;
    bool ext2 = false;
    uint64_t ext3 = 0;
    std::map<std::string, AnchorStreamInfo> userStreams;
    std::set<uint64_t> speakers;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

}  // namespace protocol::media
