#pragma once
// The platform text rasteriser. There is none on this platform: it returns
// no pixels, and text falls back to the glyphs FreeType draws.

#include <cstdint>

namespace SaffraFilter {

struct FontDefinition;

class Device {
public:
    enum TextAlign : int {
        kAlignCenter = 0x33,
        kAlignTop = 0x13,
        kAlignTopRight = 0x12,
        kAlignRight = 0x32,
        kAlignBottomRight = 0x22,
        kAlignBottom = 0x23,
        kAlignBottomLeft = 0x21,
        kAlignLeft = 0x31,
        kAlignTopLeft = 0x11,
    };
    static uint8_t* getTextureDataForText(const char* text, const FontDefinition& definition, TextAlign align,
                                          int& width, int& height, bool& premultiplied);
};

}  // namespace SaffraFilter
