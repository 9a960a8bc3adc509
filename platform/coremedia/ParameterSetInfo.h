#pragma once
// What a format description needs to know of a stream's parameter sets: the
// picture size after cropping, read from an H.264 or HEVC sequence parameter
// set (NAL header byte(s) first, no start code, emulation prevention bytes in
// place). Returns nothing for a set that does not parse.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace platform {

struct PictureDimensions {
    int width = 0;
    int height = 0;
};

std::optional<PictureDimensions> h264SpsDimensions(const std::uint8_t* sps, std::size_t size);
std::optional<PictureDimensions> hevcSpsDimensions(const std::uint8_t* sps, std::size_t size);

}  // namespace platform
