#include "testing/signalling_peer/MediaBroadcasts.h"

namespace orvane::testing {

std::uint64_t mediaChannelGroupId(std::uint32_t appId, const std::string& channelId) {
    const std::string text = std::to_string(appId) + "-" + channelId;
    std::uint32_t h = 0xF1E2D3C4u;
    for (unsigned char c : text) {
        const std::int32_t signedByte = c < 128 ? c : static_cast<std::int32_t>(c) - 256;
        h = static_cast<std::uint32_t>(signedByte) + 2u * h;
    }
    return h;
}

Bytes channelStreamsBody(const ChannelStreamsPush& m) {
    PeerWriter w;
    w.str16(m.channelId).u64(m.appId).u64(m.timestamp).u8(m.flag1 ? 1 : 0).u8(m.flag2 ? 1 : 0);
    w.u32(static_cast<std::uint32_t>(m.streams.size()));
    for (const auto& [name, s] : m.streams) {
        w.str16(name).u64(s.uid).u32(s.streamType).u32(s.codeRate);
        w.u32(static_cast<std::uint32_t>(s.attributes.size()));
        for (const auto& [k, v] : s.attributes) w.u32(k).str16(v);
    }
    w.u32(static_cast<std::uint32_t>(m.speakers.size()));
    for (std::uint64_t uid : m.speakers) w.u64(uid);
    return w.take();
}

Bytes rtmpStreamStatusBody(const RtmpStreamStatusPush& m) {
    PeerWriter w;
    w.u32(m.action).str16(m.url).str16(m.taskName).str16(m.channelId).u64(m.uid);
    return w.take();
}

Bytes mediaPushPacket(std::uint32_t uri, const Bytes& body, std::optional<std::uint32_t> length) {
    PeerWriter w;
    w.u32(length.value_or(static_cast<std::uint32_t>(body.size() + kPeerHeaderSize))).u32(uri).u16(kPeerResultOk);
    w.raw(body);
    return w.take();
}

}  // namespace orvane::testing
