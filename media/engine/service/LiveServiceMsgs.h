#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "media/transport/common/protocol/AnchorMsgs.h"
#include "media/transport/common/protocol/Marshallable.h"

// The two server pushes about a channel that reach the media engine over the
// signalling service channel, in the media marshalling.

// The list of a channel's publishers and their streams.
struct PS3ChannelPushMsg : public mediaSox::Marshallable {
    static constexpr uint32_t uri = (1004u << 8) | 80u;  // 257104

    std::string chanid;
    uint64_t appid = 0;
    uint64_t timestamp = 0;
    bool pushFlag1 = false;
    bool pushFlag2 = false;
    // Stream name -> stream; attributes 4 frame rate, 6 height, 7 width,
    // 8 codec, 12 the publisher's text uid, all as decimal texts.
    std::map<std::string, protocol::media::AnchorStreamInfo> userStreams;
    std::set<uint64_t> speakers;

    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// The status of an RTMP push task.
struct PRTMPStreamNotify2Service : public mediaSox::Marshallable {
    static constexpr uint32_t uri = (39001u << 8) | 20u;  // 9984276

    uint32_t action = 0;
    std::string url;
    std::string taskName;
    std::string channelId;
    uint64_t uid = 0;

    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};
