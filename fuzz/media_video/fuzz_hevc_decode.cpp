// The software HEVC decoder the receive side runs, on a stream of arbitrary
// coded frames: the input is a sequence of frames, each a byte with the
// engine's frame type (0 I, 1 P, 2 B), a little-endian 16-bit length and the
// frame in the engine's coded-frame layout. One decoder per input takes the
// frames in order, so parameter sets, a decoder made from them and its
// reference pictures carry over from frame to frame as in a received stream.
// The seeds are short streams of the software HEVC encoder (the extended
// x265 at the product's default option string), packed as the engine hands
// them over.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "media/video/decode/HEVCIttiamDecoderFilter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    HEVCIttiamDecoderFilter decoder;
    std::int64_t pts = 0;
    std::size_t at = 0;
    int frames = 0;
    while (at + 3 <= size && frames < 64) {
        const std::int32_t type = data[at] % 3;
        const std::size_t length = std::size_t(data[at + 1]) | (std::size_t(data[at + 2]) << 8);
        at += 3;
        if (length > size - at) break;
        // A copy of the frame alone, so a read past its end is the decoder's.
        std::vector<std::uint8_t> frame(data + at, data + at + length);
        at += length;
        std::uint32_t outPts = 0;
        decoder.Process(frame.empty() ? nullptr : frame.data(), std::int32_t(frame.size()), pts, type, &outPts);
        pts += 40;
        ++frames;
    }
    return 0;
}
