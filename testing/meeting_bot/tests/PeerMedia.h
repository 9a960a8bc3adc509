#pragma once
// What the media peer received, made whole again with the peer's own code:
// published video packets put back together into frames (the packets of a
// frame share its id and count, their sequences step by two) and read as
// the FLV video tags the client sends (a key frame carries the decoder
// configuration in front, length-prefixed little-endian), decoded with
// FFmpeg's H.264 decoder; and the voice records of published audio decoded
// with Opus.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "testing/media_peer/MediaProxy.h"
#include "testing/media_peer/UplinkPeer.h"
#include "testing/meeting_bot/BotPattern.h"

namespace orvane::testing::bot {

struct PeerVideoFrame {
    std::uint64_t stream = 0;
    std::uint32_t uid = 0, frameId = 0;
    bool key = false;
    int codecId = 0;              // of the tag: 7 H.264
    std::string configuration;    // the decoder configuration record (key frames)
    std::string units;            // the picture's NAL units, 4-byte length-prefixed
};

class PeerVideoFrames {
public:
    explicit PeerVideoFrames(media::MediaProxy& proxy);
    ~PeerVideoFrames();
    PeerVideoFrames(const PeerVideoFrames&) = delete;
    PeerVideoFrames& operator=(const PeerVideoFrames&) = delete;

    // Whole frames, in the order they were completed.
    std::vector<PeerVideoFrame> frames() const;
    std::size_t count() const;
    // Frames whose tag did not read.
    std::size_t unreadable() const;

private:
    void onPacket(const media::Frame& f);
    struct Pending {
        std::uint32_t uid = 0, frameNum = 0;
        std::map<std::uint32_t, std::string> parts;  // seq -> data
    };
    media::MediaProxy& m_proxy;
    media::MediaProxy::HookId m_hook = 0;
    mutable std::mutex m_mu;
    std::map<std::pair<std::uint64_t, std::uint32_t>, Pending> m_pending;
    std::vector<PeerVideoFrame> m_frames;
    std::size_t m_unreadable = 0;
};

// Reads one frame's bytes; false when they are no video tag.
bool readVideoTag(const std::string& bytes, PeerVideoFrame& out);

struct DecodedPicture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> y, u, v;  // 4:2:0 planes, tightly packed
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
