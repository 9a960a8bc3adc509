// H.264 stream reading on arbitrary bytes: unit location in both framings,
// the SPS, slice-header and SEI parsers, and the prefix/start-code converters.
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/video/encode/EncodeUtils.h"
#include "media/video/encode/NALUnit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    const auto n = std::uint32_t(size);
    for (int lengthSize : {0, 4}) {
        const std::uint8_t* p = data;
        std::uint32_t left = n;
        for (int guard = 0; guard < 256 && left > 0; ++guard) {
            NALUnit unit;
            if (!unit.Parse(p, left, lengthSize, true) || unit.Length() == 0) break;
            SeqParamSet sps;
            sps.Parse(&unit);
            SliceHeader slice(sps.FrameBits() ? sps.FrameBits() : 4);
            slice.Parse(&unit, sps.FrameOnly());
            SEIMessage sei(&unit);
            const std::uint8_t* next = unit.Start() + unit.Length();
            if (next <= p) break;
            left -= std::uint32_t(next - p);
            p = next;
        }
    }
    const std::uint8_t* sp = data;
    std::int32_t len = std::int32_t(size);
    skipSEIdata(sp, len);
    std::vector<std::uint8_t> copy(data, data + size);
    reconstruct264Data(copy.data(), std::int32_t(copy.size()));
    std::vector<std::uint8_t> out(size + 4 * (size / 3 + 2));
    EncodeUtils::avc_parse_nal_units(out.data(), data, int(size));
    return 0;
}
