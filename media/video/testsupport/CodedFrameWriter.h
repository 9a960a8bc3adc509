#pragma once
// Test support: packs encoder output into the coded-frame layout the media
// engine hands the receive side (key frames: little-endian header length,
// parameter sets, FLV video tag; other frames: the tag alone; NAL data
// length-prefixed), with the engine's frame type of each frame.

#include <cstdint>
#include <vector>

#include "platform/coremedia/testsupport/TestVideoEncoder.h"

namespace media_video_testsupport {

struct CodedFrame {
    std::vector<std::uint8_t> bytes;
    std::int32_t frameType = 1;  // engine numbering: 0 I, 1 P, 2 B
    std::uint64_t pts = 0;
    std::uint64_t dts = 0;
};

// One frame per access unit, in decode order.
std::vector<CodedFrame> packStream(const platform::testsupport::EncodedStream& stream, bool hevc);

// The FLV video tag around length-prefixed NAL data.
std::vector<std::uint8_t> flvTag(const std::vector<std::uint8_t>& nalData, bool hevc, bool key);
// An AVC decoder configuration record for one SPS and one PPS.
std::vector<std::uint8_t> avcRecord(const std::vector<std::uint8_t>& sps, const std::vector<std::uint8_t>& pps);
// A key frame: header length, header, tag.
std::vector<std::uint8_t> keyFrame(const std::vector<std::uint8_t>& header, const std::vector<std::uint8_t>& tag);

}  // namespace media_video_testsupport
