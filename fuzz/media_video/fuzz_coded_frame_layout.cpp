// The engine's coded-frame layout on arbitrary bytes: the first byte picks
// the codec and frame type, the rest is the frame as the media engine hands it
// in. Parameter sets persist across frames as in a stream.
#include <cstdint>
#include <memory>

#include "media/video/decode/DecoderWrapperFilter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    static DecoderWrapperFilter h264;
    static DecoderWrapperFilter hevc;
    const bool useHevc = data[0] & 1;
    std::int32_t type = (data[0] >> 1) % 5;
    const std::uint8_t* frame = data + 1;
    const auto n = std::uint32_t(size - 1);
    if (useHevc)
        hevc.createVT265SampleBufferRefFromFlvData(frame, n, type);
    else
        h264.createSampleBufferRefFromFlvData(frame, n, &type);
    return 0;
}
