#pragma once

#include <cstdint>
#include <string>

// Payloads of the synthetic video publisher: the bytes the receive side's
// frame helpers recognise. A frame's payload is a video tag (16 bytes:
// capture stamp at 4..7, codec id in the low nibble of byte 11, composition
// offset at 13..15) followed by filler; a key frame carries a 4-byte
// length-prefixed header (empty here) in front of the tag.
namespace mediapeer {

enum class VideoCodecTag : uint8_t { H264 = 7, H265 = 12, Other = 3 };

inline std::string makeVideoFramePayload(bool keyFrame, VideoCodecTag codec, uint32_t captureStamp, uint32_t size,
                                         uint32_t frameId = 0) {
    std::string out;
    if (keyFrame) out.append(4, '\0');
    std::string tag(16, '\0');
    tag[4] = static_cast<char>((captureStamp >> 16) & 0xFF);
    tag[5] = static_cast<char>((captureStamp >> 8) & 0xFF);
    tag[6] = static_cast<char>(captureStamp & 0xFF);
    tag[7] = static_cast<char>((captureStamp >> 24) & 0xFF);
    tag[11] = static_cast<char>(static_cast<uint8_t>(codec));
    out += tag;
    uint32_t minSize = static_cast<uint32_t>(out.size());
    for (uint32_t i = minSize; i < size; ++i) out.push_back(static_cast<char>((frameId + i) & 0xFF));
    return out;
}

}  // namespace mediapeer
