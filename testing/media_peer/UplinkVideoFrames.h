#pragma once
// A client's published video as the proxy received it, made whole again:
// the packets of a frame (they share its id and count; their sequences step
// by two) are put back together and read as the FLV video tag the client
// sends, a key frame with the decoder configuration in front
// (length-prefixed little-endian). The frames decode with FFmpeg: H.264
// (configuration record, length-prefixed units) and HEVC (parameter sets
// and units with start codes). Tests use it to see what a client published.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "testing/media_peer/MediaProxy.h"

namespace orvane::testing::media {

struct UplinkVideoFrame {
    std::uint64_t stream = 0;
    std::uint32_t uid = 0, frameId = 0;
    bool key = false;
    int codecId = 0;            // of the tag: 7 H.264, 12 HEVC
    std::string configuration;  // the decoder configuration (key frames)
    std::string units;          // the picture's NAL units
};

class UplinkVideoFrames {
public:
    explicit UplinkVideoFrames(MediaProxy& proxy);
    ~UplinkVideoFrames();
    UplinkVideoFrames(const UplinkVideoFrames&) = delete;
    UplinkVideoFrames& operator=(const UplinkVideoFrames&) = delete;

    // Whole frames, each once (a resent frame is not counted again), in the
    // order they were completed.
    std::vector<UplinkVideoFrame> frames() const;
    std::size_t count() const;
    // Frames whose tag did not read.
    std::size_t unreadable() const;

private:
    void onPacket(const Frame& f);
    struct Pending {
        std::uint32_t uid = 0, frameNum = 0;
        std::map<std::uint32_t, std::string> parts;  // seq -> data
    };
    MediaProxy& m_proxy;
    MediaProxy::HookId m_hook = 0;
    mutable std::mutex m_mu;
    std::map<std::pair<std::uint64_t, std::uint32_t>, Pending> m_pending;
    std::set<std::pair<std::uint64_t, std::uint32_t>> m_completed;  // frames made whole, by stream and id
    std::vector<UplinkVideoFrame> m_frames;
    std::size_t m_unreadable = 0;
};

// Reads one frame's bytes; false when they are no video tag.
bool readVideoTag(const std::string& bytes, UplinkVideoFrame& out);

struct UplinkPicture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> y, u, v;  // 4:2:0 planes, tightly packed
    // The mean colour (R, G, B; BT.601 limited range) of a rectangle given
    // in fractions of the picture, so that a probe does not depend on the
    // size the picture was scaled to.
    struct Rgb {
        double r = 0, g = 0, b = 0;
    };
    Rgb meanColour(double left, double top, double right, double bottom) const;
};

// Decodes the frames of one codec from the first key frame with its
// configuration on; the pictures, with what went wrong in `error`. Only
// the last `keepLast` pictures are kept, decoded from the latest key frame
// that leaves that many frames: a long stream need not be decoded whole, nor
// its pictures all held at once, to look at its latest.
std::vector<UplinkPicture> decodeUplinkVideo(const std::vector<UplinkVideoFrame>& frames, std::string& error,
                                             std::size_t keepLast = SIZE_MAX);

}  // namespace orvane::testing::media
