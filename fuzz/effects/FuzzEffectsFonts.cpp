// Font files as effect packages bring them (a text filter's "font_file"):
// FreeType opens the bytes, the glyphs of a few characters are rendered
// with and without outline and bold, and each bitmap is copied into a page
// buffer at a position the input picks, clipped to the page.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "effects/foundation/Log.h"
#include "effects/render/Font.h"
#include "fuzz/effects/MemoryFile.h"

using namespace SaffraFilter;

namespace {

// One file per process, rewritten for every input: the font reader takes a
// path.
const MemoryFile& fontFile() {
    static const MemoryFile file("orvane-fuzz-font");
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        g_logLevel = 0;
        return true;
    }();
    (void)quiet;
    // Head: size, outline, bold, eight 16-bit character codes, page position.
    constexpr size_t kHead = 1 + 1 + 1 + 16 + 4;
    if (size < kHead + 4 || size > (1u << 20)) return 0;
    const float fontSize = float(4 + data[0] % 60);
    const int outline = data[1] % 4;
    FontConfig config;
    config.size = fontSize;
    config.outlineSize = outline;
    config.bold = data[2] & 1;
    const uint8_t* codes = data + 3;
    const int x = int(int8_t(data[19])) * 4, y = int(int8_t(data[20])) * 4;
    if (!fontFile().write(data + kHead, size - kHead)) return 0;
    FontFreeType font(fontFile().path(), fontSize, outline);
    if (!font.hasFace()) return 0;
    font.getFontMaxHeight();
    font.getFontAscender();
    static std::vector<uint8_t> page(size_t(FontFreeType::kPageSize) * FontFreeType::kPageSize * 2);
    for (int k = 0; k < 8; ++k) {
        const uint64_t code = uint64_t(codes[2 * k]) | uint64_t(codes[2 * k + 1]) << 8;
        _SF_Rect rect{};
        _GlyphDef def;
        if (!font.getGlyph(code, config, rect, def)) continue;
        if (def.bitmap != nullptr) {
            _PixmapRef pixmap{def.bitmap, def.rows, def.bitmapWidth, def.rgba};
            font.renderCharAt(page.data(), x, y, pixmap);
        }
        if (def.owned) free(def.bitmap);
    }
    return 0;
}
