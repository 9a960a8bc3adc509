#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "media/transport/common/protocol/Marshallable.h"

// The live-interaction requests to the live video gateway and the records
// nested in them. Every record is a numbered property map of texts.
namespace protocol::media {

using PropertyMap = std::map<uint32_t, std::string>;

// A record that is one numbered property map of texts.
struct PropertyRecord : public mediaSox::Marshallable {
    PropertyMap props;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// The sender's seat in a channel.
struct PLiveChannelUserInfo : public PropertyRecord {};
// One stream: the sender's own or another user's.
struct PLiveStreamAttrDescript : public PropertyRecord {};
// One user's place in a transcoded picture.
struct UserLayout : public PropertyRecord {};

// One transcoding task and its users' layouts by user key (channel hash
// in the high 32 bits, uid in the low 32 bits).
struct ChannelTranscoding : public mediaSox::Marshallable {
    PropertyMap props;
    std::map<uint64_t, UserLayout> layouts;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

using OtherUserStreams = std::map<uint64_t, std::map<std::string, PLiveStreamAttrDescript>>;

// Start (or keep alive) the sender's part in a channel's interaction. The
// transcodings and other users' streams are an optional tail: a body that
// ends after the extension reads back with both empty.
struct PLiveAnchorStartLive : public mediaSox::Marshallable {
    uint64_t uid = 0;
    uint64_t appid = 0;
    uint64_t version = 0;
    uint64_t ctxId = 0;
    std::string channelId;
    PLiveChannelUserInfo userInfo;
    std::map<std::string, PLiveStreamAttrDescript> streams;
    std::set<uint64_t> speakers;
    PropertyMap extend;
    std::map<std::string, ChannelTranscoding> transcodings;
    OtherUserStreams otherUserStreams;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveAnchorStopLive : public mediaSox::Marshallable {
    uint64_t uid = 0;
    uint64_t appid = 0;
    uint64_t version = 0;
    uint64_t ctxId = 0;
    std::string channelId;
    std::set<std::string> streamNames;
    PropertyMap extend;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// Installs the printed form of the start request (idempotent).
void registerInteractPrintForms();

}  // namespace protocol::media
