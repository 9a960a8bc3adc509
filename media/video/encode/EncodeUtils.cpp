#include "media/video/encode/EncodeUtils.h"

#include <cstring>

#include "media/video/encode/NALUnit.h"

std::int64_t EncodeUtils::paserNaluTypeFromHevcNALByte(std::uint8_t t) {
    if (t >= 16 && t <= 21) return 20019;
    if (t > 9) return 20000;
    return (t & 1) ? 20001 : 20005;
}

const std::uint8_t* EncodeUtils::avc_find_startcode_internal(const std::uint8_t* p, const std::uint8_t* end) {
    if (end - p < 3) return end;
    const std::uint8_t* a = p + 4 - (reinterpret_cast<std::uintptr_t>(p) & 3);
    for (const std::uint8_t* last = end - 3; p < a && p < last; ++p)
        if (p[0] == 0 && p[1] == 0 && p[2] == 1) return p;
    // Aligned stretch: skip words without a zero byte.
    for (const std::uint8_t* last = end - 3; p + 4 <= last; p += 4) {
        std::uint32_t w;
        std::memcpy(&w, p, 4);
        if ((w - 0x01010101u) & ~w & 0x80808080u) {
            if (p[1] == 0) {
                if (p[0] == 0 && p[2] == 1) return p;
                if (p[2] == 0 && p[3] == 1) return p + 1;
            }
            if (p[3] == 0) {
                if (p[2] == 0 && p[4] == 1) return p + 2;
                if (p[4] == 0 && p[5] == 1) return p + 3;
            }
        }
    }
    for (const std::uint8_t* last = end - 3; p <= last; ++p)
        if (p[0] == 0 && p[1] == 0 && p[2] == 1) return p;
    return end;
}

const std::uint8_t* EncodeUtils::avc_find_startcode(const std::uint8_t* begin, const std::uint8_t* end) {
    const std::uint8_t* p = avc_find_startcode_internal(begin, end);
    if (begin < p && p < end && p[-1] == 0) --p;
    return p;
}

int EncodeUtils::avc_parse_nal_units(std::uint8_t* out, const std::uint8_t* in, int size) {
    if (!out || !in || size < 1) return 0;
    const std::uint8_t* end = in + size;
    const std::uint8_t* nalStart = avc_find_startcode(in, end);
    int written = 0;
    for (;;) {
        while (nalStart < end && !*(nalStart++)) {}
        if (nalStart == end) break;
        const std::uint8_t* nalEnd = avc_find_startcode(nalStart, end);
        const auto len = std::uint32_t(nalEnd - nalStart);
        sizeToData(out + written, len);
        std::memcpy(out + written + 4, nalStart, len);
        written += 4 + int(len);
        nalStart = nalEnd;
    }
    return written;
}
