#pragma once
// The media pushes a server broadcasts to a channel's group over the service
// channel: the channel's list of publishers and their streams, and the status
// of an RTMP push task. Each is a media packet (u32 length, u32 URI, u16
// result, then the body) written with the peer's own codec, and carried as
// the data of a broadcast to the channel's group.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "testing/signalling_peer/PeerCodec.h"

namespace orvane::testing {

constexpr std::uint32_t kUriChannelStreamsPush = (1004u << 8) | 80u;     // 257104
constexpr std::uint32_t kUriRtmpStreamStatusPush = (39001u << 8) | 20u;  // 9984276
constexpr std::uint64_t kMediaChannelGroupType = 0x80000026u;

// The group id of a channel's media pushes: the hash of "<app id>-<channel
// id>", from 0xF1E2D3C4 adding each byte (signed) to twice the hash, 32 bits.
std::uint64_t mediaChannelGroupId(std::uint32_t appId, const std::string& channelId);

struct PeerAnchorStream {
    std::uint64_t uid = 0;
    std::uint32_t streamType = 0;  // 1 video, anything else audio
    std::uint32_t codeRate = 0;    // kbit/s
    // 4 frame rate, 6 height, 7 width, 8 codec, 12 the publisher's text uid
    std::map<std::uint32_t, std::string> attributes;
};

struct ChannelStreamsPush {
    std::string channelId;
    std::uint64_t appId = 0;
    std::uint64_t timestamp = 0;
    bool flag1 = false, flag2 = false;
    std::map<std::string, PeerAnchorStream> streams;  // by stream name
    std::set<std::uint64_t> speakers;
};

struct RtmpStreamStatusPush {
    std::uint32_t action = 0;
    std::string url, taskName, channelId;
    std::uint64_t uid = 0;
};

Bytes channelStreamsBody(const ChannelStreamsPush& m);
Bytes rtmpStreamStatusBody(const RtmpStreamStatusPush& m);
// A media packet around a body; `length` replaces the header's length field
// (a broken push).
Bytes mediaPushPacket(std::uint32_t uri, const Bytes& body, std::optional<std::uint32_t> length = std::nullopt);
inline std::string asText(const Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace orvane::testing
