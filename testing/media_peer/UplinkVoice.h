#pragma once
// The voice of the uplink's audio packets as the proxy received them,
// decoded with Opus: mono at 48 kHz, in sequence order (a packet seen twice
// counts once). Tests use it to hear what a client published.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "testing/media_peer/UplinkPeer.h"

namespace orvane::testing::media {

// Only the packets of `uid` when one is given; what could not be decoded is
// said in `error` (the samples decoded before it are kept).
std::vector<float> decodeUplinkVoice(const std::vector<UplinkAudioSeen>& packets, std::optional<std::uint32_t> uid,
                                     std::string& error);

}  // namespace orvane::testing::media
