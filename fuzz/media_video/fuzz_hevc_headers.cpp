// HEVC header reading on arbitrary bytes: every start-code separated unit
// goes through the store's SPS, PPS and slice-header parsers.
#include <cstdint>

#include "media/video/encode/HevcHeadersPaser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    hevcHeadersPaser parser;
    const std::uint8_t* p = data;
    auto left = std::uint32_t(size);
    for (int guard = 0; guard < 256 && left > 3; ++guard) {
        NALUnitHevc unit;
        if (!unit.ParseNaluRange(p, left, 0, true) || !unit.m_pData) break;
        NALUnitHevc located;
        if (parser.parseNalu(unit.m_pData, unit.m_cBytes, 0, false, &located)) {
            int id = -1;
            parser.parseSps(&located, &id);
            parser.parsePps(&located, &id);
            parser.parseSliceHeader(&located);
            parser.GetCroppedWidth(id);
            parser.GetCropRect(id);
        }
        const std::uint8_t* next = unit.m_pData + unit.m_cBytes;
        if (next <= p) break;
        left -= std::uint32_t(next - p);
        p = next;
    }
    return 0;
}
