#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "media/transport/common/protocol/Marshallable.h"
#include "media/transport/uplink/common/UplinkMsgs.h"
#include "media/transport/uplink/video/ChannelMetaDataManager.h"

class StrStream;

namespace protocol::media {

// The metadata of one announced channel: a version byte and the u8 keys
// widened to u16.
struct ChannelMetaData : public mediaSox::Marshallable {
    uint8_t version = 0;
    std::map<uint16_t, uint32_t> metaData;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// A channel's CDN settings: a version byte and string pairs.
struct CDNConfig : public mediaSox::Marshallable {
    uint8_t version = 0;
    std::map<std::string, std::string> config;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

}  // namespace protocol::media

// Fills the channel configurations of a speaker stream configuration: for
// the application's channels (original, transcoded, copies) or, when the
// application described none, for the server's transcode levels. Each
// channel's metadata goes marshalled under key 800005; a readable summary
// goes into the caller's text.
class ULStreamConfiger {
public:
    static constexpr uint32_t kTranscodeConfig = 800000, kCdnConfig = 800001, kMixedVideoConfig = 800002,
                              kPerspectiveConfig = 800003, kEncodingConfig = 800004, kChannelMetaData = 800005;

    static void assembleChannelCfgs(std::map<uint32_t, protocol::media::PChannelConfig>& cfgs,
                                    ChannelMetaMap& streamMeta, ChannelMetaDataManager& manager, StrStream& text);
    static void assembleChannelCfgs(uint32_t appId, std::map<uint32_t, protocol::media::PChannelConfig>& cfgs,
                                    ChannelMetaMap& streamMeta, StrStream& text, ChannelMetaDataManager& manager);
    // Adjusts meta to the level (when it has a bit rate) and stores it in cfg.
    static void setChannelMetaData(protocol::media::PChannelConfig& cfg, ChannelMetaMap& meta,
                                   const TransCodeConfig& level);

private:
    static void assembleAppChannels(uint32_t appId, std::map<uint32_t, protocol::media::PChannelConfig>& cfgs,
                                    const ChannelMetaMap& streamMeta, StrStream& text, ChannelMetaDataManager& manager);
    static void assembleServerChannels(uint32_t appId, std::map<uint32_t, protocol::media::PChannelConfig>& cfgs,
                                       ChannelMetaMap& streamMeta, StrStream& text, ChannelMetaDataManager& manager);
};
