#pragma once
// What the media peer received, made whole again with the peer's own code:
// published video put back together into frames and decoded (the media
// peer's reassembly and decoder, here held to H.264, the bot's codec); and
// the voice records of published audio decoded with Opus.

#include <cstdint>
#include <string>
#include <vector>

#include "testing/media_peer/MediaProxy.h"
#include "testing/media_peer/UplinkPeer.h"
#include "testing/media_peer/UplinkVideoFrames.h"
#include "tools/meeting_bot/BotPattern.h"

namespace orvane::testing::bot {

using PeerVideoFrame = media::UplinkVideoFrame;
using PeerVideoFrames = media::UplinkVideoFrames;
using media::readVideoTag;

struct DecodedPicture : media::UplinkPicture {
    Sampler sampler() const;
};

// Decodes H.264 frames from the first key frame on; the pictures, or an
// empty list with the reason in `error`.
std::vector<DecodedPicture> decodeH264(const std::vector<PeerVideoFrame>& frames, std::string& error);

// The voice of one publisher's audio packets decoded with Opus, mono at
// 48 kHz, in sequence order (a packet seen twice counts once); what could
// not be decoded is said in `error`.
std::vector<float> decodeVoice(const std::vector<media::UplinkAudioSeen>& packets, std::uint32_t uid,
                               std::string& error);

// The level (RMS, full scale 1) of the loudest 10 ms window.
double loudestWindowRms(const std::vector<float>& mono, double rate = 48000);

}  // namespace orvane::testing::bot
