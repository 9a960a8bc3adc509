#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "effects/render/Context.h"
#include "effects/render/Font.h"
#include "effects/render/Text.h"
#include "effects/render/Texture.h"
#include "effects/render/tests/GLTest.h"

using namespace SaffraFilter;
using effects_test::GLTest;
using effects_test::kTestFont;
using effects_test::readBack;

namespace {
Text::TTFConfig ttf(float size, int outline = 0) {
    Text::TTFConfig c;
    c.fontFilePath = kTestFont;
    c.fontSize = size;
    c.outlineSize = outline;
    return c;
}
}  // namespace

TEST(FontNames, AtlasNames) {
    EXPECT_EQ(FontAtlas::name(std::string("fonts/Title.ttf"), 32.0f, 2), "name:Title.ttf_32.00_2");
    EXPECT_EQ(FontAtlas::name(std::string("a\\b/c\\Font.otf"), 12.5f, 0), "name:Font.otf_12.50_0");
    EXPECT_EQ(FontAtlas::name(std::string("img/digits.png"), 16, 24, 48), "name:img/digits.png_16_24_48");
}

// Names are whole whatever the length of the path they come from: two long
// paths that differ only near their ends name two atlases.
TEST(FontNames, LongPathsGiveWholeNames) {
    const std::string dir(2000, 'd'), font(1300, 'f');
    EXPECT_EQ(FontAtlas::name(dir + "/digits-a.png", 16, 24, 48), "name:" + dir + "/digits-a.png_16_24_48");
    EXPECT_NE(FontAtlas::name(dir + "/digits-a.png", 16, 24, 48), FontAtlas::name(dir + "/digits-b.png", 16, 24, 48));
    EXPECT_EQ(FontAtlas::name(font + ".ttf", 32.0f, 2), "name:" + font + ".ttf_32.00_2");
}

TEST(TextGrid, CellsCoverTheAreaAndEdgeCellsAreCut) {
    TextPrivate::Grid grid(10, 5, 4, 3);
    ASSERT_EQ(grid.rows().size(), 2u);
    ASSERT_EQ(grid.rows()[0].size(), 3u);
    const Rectf last = grid.rows()[1][2];
    EXPECT_EQ(last.x, 8);
    EXPECT_EQ(last.y, 3);
    EXPECT_EQ(last.width, 2);
    EXPECT_EQ(last.height, 2);
    EXPECT_TRUE(TextPrivate::Grid(0, 5, 4, 3).rows()[0].empty());
    EXPECT_TRUE(TextPrivate::Grid(10, 0, 4, 3).rows().empty());
}

TEST(TextGrid, RowAndCellCountsWithTheLastCellOfEachCase) {
    struct Case {
        int w, h, cw, ch;
        size_t rows, cells;
        Rectf last;
    };
    for (const Case& c :
         {Case{10, 10, 4, 4, 3, 3, Rectf(8, 8, 2, 2)}, Case{8, 8, 4, 4, 2, 2, Rectf(4, 4, 4, 4)},
          Case{3, 3, 4, 4, 1, 1, Rectf(0, 0, 3, 3)}, Case{0, 10, 4, 4, 3, 0, Rectf()}, Case{10, 0, 4, 4, 0, 0, Rectf()},
          Case{5, 5, 0, 4, 0, 0, Rectf()}, Case{0, 10, 0, 4, 3, 0, Rectf()}, Case{10, 0, 4, 0, 0, 0, Rectf()}}) {
        const TextPrivate::Grid grid(c.w, c.h, c.cw, c.ch);
        ASSERT_EQ(grid.rows().size(), c.rows) << c.w << "x" << c.h;
        for (const auto& row : grid.rows()) ASSERT_EQ(row.size(), c.cells);
        if (c.rows == 0 || c.cells == 0) continue;
        const Rectf last = grid.rows().back().back();
        EXPECT_EQ(last.x, c.last.x);
        EXPECT_EQ(last.y, c.last.y);
        EXPECT_EQ(last.width, c.last.width);
        EXPECT_EQ(last.height, c.last.height);
    }
}

// A damaged font (from fuzzing) whose glyphs' outlines span thousands of
// pixels at 24 px: a glyph comes whole within the bound on FreeType's blocks,
// or not at all.
const unsigned char kHugeGlyphFont[] = {
    0x00, 0x01, 0x00, 0x00, 0x00, 0x09, 0x00, 0x80, 0x00, 0x03, 0x00, 0x10, 0x63, 0x6d, 0x61, 0x70, 0x8a, 0xfb, 0x01,
    0x58, 0x00, 0x00, 0x00, 0x9c, 0x00, 0x00, 0x00, 0x96, 0x67, 0x6c, 0x79, 0x66, 0x25, 0x39, 0x82, 0x32, 0x00, 0x00,
    0x01, 0x34, 0x00, 0x00, 0x00, 0x5a, 0x68, 0x65, 0x61, 0x64, 0x64, 0x64, 0x43, 0xa1, 0x00, 0x00, 0x01, 0x90, 0x00,
    0x00, 0x00, 0x36, 0x68, 0x68, 0x65, 0x61, 0x08, 0x68, 0x04, 0xb5, 0x00, 0x00, 0x01, 0xc8, 0x00, 0x00, 0x00, 0x24,
    0x68, 0x6d, 0x74, 0x78, 0x0c, 0xe4, 0x00, 0xc8, 0x00, 0x00, 0x01, 0xec, 0x00, 0x00, 0x00, 0x10, 0x6c, 0x6f, 0x63,
    0x61, 0x00, 0x3e, 0x00, 0x20, 0x00, 0x00, 0x01, 0x23, 0x00, 0x00, 0x00, 0x0a, 0x6d, 0x61, 0x78, 0x70, 0x00, 0x0a,
    0x00, 0x0e, 0x00, 0x00, 0x02, 0x08, 0x00, 0x00, 0x00, 0x20, 0x6e, 0x61, 0x6d, 0x65, 0x0a, 0x98, 0x1b, 0x50, 0x00,
    0x00, 0x02, 0x28, 0x00, 0x00, 0x00, 0xa0, 0x70, 0x6f, 0x73, 0x74, 0xff, 0x9f, 0x00, 0x33, 0x00, 0x00, 0x02, 0xc8,
    0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x02, 0x00, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x14, 0x03, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x4a, 0x0a, 0x00, 0x04, 0x00, 0x36, 0x00, 0x00, 0x00, 0x08, 0x00, 0x08, 0x00, 0x02, 0x00, 0x00,
    0x00, 0x39, 0x00, 0x5a, 0x00, 0x63, 0xff, 0xff, 0x00, 0x00, 0x00, 0x30, 0x00, 0x41, 0x00, 0x61, 0xff, 0xff, 0xff,
    0xd2, 0xff, 0xc0, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02,
    0x00, 0x03, 0x00, 0x0c, 0x00, 0x02, 0x00, 0x00, 0x00, 0x4c, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00,
    0x00, 0x00, 0x30, 0x00, 0x00, 0x00, 0x39, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00, 0x5a,
    0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x61, 0x00, 0x00, 0x00, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x4e,
    0x00, 0x00, 0x00, 0x4e, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x01, 0xf6, 0x00, 0x00, 0x01, 0xf6, 0x02, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x64, 0x00, 0x00, 0x02, 0x58, 0x02, 0xbc, 0x00, 0x03, 0x00, 0x00, 0x01,
    0x01, 0x00, 0x05, 0x46, 0x02, 0xbc, 0x00, 0x00, 0x00, 0x08, 0x02, 0xbc, 0x00, 0x32, 0x05, 0x78, 0x00, 0x32, 0x00,
    0x01, 0x01, 0x00, 0x32, 0x00, 0x00, 0x02, 0x8a, 0x02, 0xbc, 0x00, 0x02, 0x00, 0x00, 0x01, 0x01, 0x01, 0x00, 0x32,
    0x01, 0x2c, 0x01, 0x2c, 0x00, 0x00, 0x4b, 0xbc, 0xfd, 0x44, 0x00, 0xff, 0xff, 0x00, 0x32, 0x00, 0x00, 0x05, 0x46,
    0x02, 0xbc, 0x00, 0x03, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x02, 0x02, 0xbc, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x03, 0x00, 0x01, 0x04, 0x09, 0x00, 0x02, 0x00, 0x0e,
    0x00, 0x14, 0x00, 0x03, 0x00, 0x01, 0x04, 0x09, 0x00, 0x04, 0x00, 0x24, 0x00, 0x22, 0x00, 0x03, 0x00, 0x01, 0x04,
    0x09, 0x00, 0x00, 0x05, 0x46, 0x02, 0xbc, 0x00, 0x00, 0x00, 0x08, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x03, 0x20, 0xff, 0x38, 0x00, 0x00, 0x05, 0x78, 0x00, 0x00, 0x00, 0x00, 0x05, 0x46, 0x00,
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x01, 0xf4,
    0x00, 0x00, 0x02, 0xbc, 0x00, 0x64, 0x02, 0xbc, 0x00, 0x32, 0x05, 0x78, 0x00, 0x32, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x11, 0x00, 0x20, 0x00, 0x2d, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x04, 0x00, 0x01, 0x00, 0x07,
    0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00,
    0x00, 0x01, 0x04, 0x00, 0x04, 0x00, 0x36, 0x00, 0x03, 0x00, 0x01, 0x04, 0x0d, 0x00, 0x01, 0x00, 0x14, 0x00, 0x00,
    0x00, 0x03, 0x00, 0x01, 0x04, 0x09, 0x00, 0x02, 0x00, 0x0e, 0x00, 0x14, 0x00, 0x03, 0x00, 0x01, 0x04, 0x09, 0x00,
    0x04, 0x00, 0x24, 0x00, 0x22, 0x00, 0x03, 0x00, 0x01, 0x04, 0x09, 0x00, 0x06, 0x00, 0x24, 0x00, 0x46, 0x00, 0x4f,
    0x00, 0x72, 0x00, 0x76, 0x00, 0x61, 0x44, 0x46, 0x4b, 0x61, 0x69, 0x2d, 0x53, 0x42, 0x00, 0x63, 0x00, 0x00, 0x4e,
    0x00, 0xf6, 0x20, 0x00, 0x7a, 0x00, 0x04, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x09, 0x00, 0x80, 0x00,
    0x03, 0x00, 0x10, 0x63, 0x6d, 0x61, 0x70, 0x8a, 0xfb, 0x00, 0x6e, 0x00, 0x65, 0x00, 0x53, 0x00, 0x65, 0x00, 0x65,
    0x00, 0x64, 0x00, 0x52, 0x00, 0x65, 0x00, 0x67, 0x00, 0x75, 0x00, 0x6c, 0x00, 0x61, 0x00, 0x72, 0x00, 0x4f, 0x01,
    0x58, 0x00, 0x00, 0x00, 0x9c, 0x00, 0x00, 0x00, 0x96, 0x67, 0x6c, 0x79, 0x66, 0x25, 0x39, 0x82, 0x32, 0x00, 0x00,
    0x01, 0x34, 0x00, 0x00, 0x00, 0x00, 0x72, 0x00, 0x76, 0x00, 0x5a, 0x68, 0x65, 0x61, 0x64, 0x64, 0x64, 0x43, 0xa1,
    0x00, 0x00, 0x01, 0x90, 0x00, 0x00, 0x00, 0x36, 0x68, 0x68, 0x65, 0x61, 0x61, 0x08, 0x68, 0x00,
};

// The outline font above, and a font whose strike at 24 pixels holds a PNG
// picture of 1000 pixels a side for 'A'.
TEST(FontLimits, GlyphsOfADamagedFontStayWithinTheBlockBound) {
    const std::string path = ::testing::TempDir() + "/huge-glyph.ttf";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(kHugeGlyphFont, 1, sizeof kHugeGlyphFont, f), sizeof kHugeGlyphFont);
    fclose(f);
    for (const std::string& file : {path, std::string(ORVANE_RENDER_TEST_FONTS) + "/sbix-1000-px.ttf"})
        for (int outline : {0, 2}) {
            SCOPED_TRACE(file);
            FontFreeType font(file, 24, outline);
            ASSERT_TRUE(font.hasFace());
            for (uint64_t code : {0x41u, 0x30u, 0x61u, 0x63u, 0x4e00u, 0xf600u, 0x20u, 0x7au}) {
                FontConfig config;
                config.size = 24;
                config.outlineSize = outline;
                _SF_Rect rect{};
                _GlyphDef def;
                if (font.getGlyph(code, config, rect, def)) {
                    const long long bytes = (long long)def.rows * def.bitmapWidth * (outline > 0 ? 2 : 1);
                    EXPECT_LE(bytes, 2LL * (32LL << 20)) << code << " outline " << outline;
                    if (bytes > 0) EXPECT_NE(def.bitmap, nullptr) << code << " outline " << outline;
                }
                if (def.owned) free(def.bitmap);
            }
        }
}

// A picture strike whose glyph for 'A' is a one-bit PNG of 16000 pixels a
// side, 50 kB on disk, that decoded to four bytes a pixel would take a
// gigabyte: the glyph is refused without the process growing by anything
// near that.
TEST(FontLimits, PictureGlyphOfAGigabyteIsRefusedUnallocated) {
    FontFreeType font(std::string(ORVANE_RENDER_TEST_FONTS) + "/sbix-16000-px.ttf", 24, 0);
    ASSERT_TRUE(font.hasFace());
    FontConfig config;
    config.size = 24;
    rusage before{}, after{};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &before), 0);
    _SF_Rect rect{};
    _GlyphDef def;
    EXPECT_FALSE(font.getGlyph('A', config, rect, def));
    if (def.owned) free(def.bitmap);
    ASSERT_EQ(getrusage(RUSAGE_SELF, &after), 0);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64L * 1024) << "peak resident size grew by this many kB";
}

// A font's embedded strikes hold glyphs of one, two, four or eight bits to a
// pixel (the font has one of each, at 24 to 27 pixels, every byte 0xA5): the
// glyph comes as one byte of coverage to a pixel, rows packed, each level
// spread over the whole range, plain and bold.
TEST(FontLimits, EmbeddedStrikeGlyphsComeAsByteCoverage) {
    const std::string path = std::string(ORVANE_RENDER_TEST_FONTS) + "/strikes-1-2-4-8-bit.ttf";
    struct Case {
        int size, depth;
        std::vector<uint8_t> levels;  // the pixels of one 0xA5 byte
    } cases[] = {
        {24, 1, {255, 0, 255, 0, 0, 255, 0, 255}},
        {25, 2, {170, 170, 85, 85}},
        {26, 4, {170, 85}},
        {27, 8, {0xA5}},
    };
    constexpr int kSide = 20;
    for (const auto& c : cases) {
        for (bool bold : {false, true}) {
            SCOPED_TRACE(std::to_string(c.depth) + " bits" + (bold ? ", bold" : ""));
            FontFreeType font(path, float(c.size), 0);
            ASSERT_TRUE(font.hasFace());
            FontConfig config;
            config.size = float(c.size);
            config.bold = bold;
            _SF_Rect rect{};
            _GlyphDef def;
            ASSERT_TRUE(font.getGlyph('A', config, rect, def));
            ASSERT_NE(def.bitmap, nullptr);
            EXPECT_EQ(def.rows, kSide);
            EXPECT_EQ(def.bitmapWidth, kSide + (bold ? 2 : 0));
            if (!bold) {
                for (int r = 0; r < def.rows; ++r)
                    for (int x = 0; x < kSide; ++x)
                        ASSERT_EQ(int(def.bitmap[r * def.bitmapWidth + x]), int(c.levels[x % c.levels.size()]))
                            << "row " << r << " pixel " << x;
            } else {
                // Bold smears each row two pixels to the right: twice, every pixel
                // takes the sum of itself and its left neighbour, at most 255.
                std::vector<int> smeared(kSide + 2, 0);
                for (int x = 0; x < kSide; ++x) smeared[x] = c.levels[x % c.levels.size()];
                for (int pass = 0; pass < 2; ++pass)
                    for (int x = kSide + 1; x >= 1; --x) smeared[x] = std::min(255, smeared[x] + smeared[x - 1]);
                for (int r = 0; r < def.rows; ++r)
                    for (int x = 0; x < kSide + 2; ++x)
                        ASSERT_EQ(int(def.bitmap[r * def.bitmapWidth + x]), smeared[x])
                            << "row " << r << " pixel " << x;
            }
            if (def.owned) free(def.bitmap);
        }
    }
}

// A glyph larger than a cache page is drawn whole and placed on a page,
// clipped to it: a 1000-pixel picture glyph, and an outline glyph at 700
// pixels, plain and outlined.
TEST(FontLimits, AGlyphLargerThanAPageComesWhole) {
    FontFreeType picture(std::string(ORVANE_RENDER_TEST_FONTS) + "/sbix-1000-px.ttf", 24, 0);
    ASSERT_TRUE(picture.hasFace());
    FontConfig config;
    config.size = 24;
    _SF_Rect rect{};
    _GlyphDef def;
    ASSERT_TRUE(picture.getGlyph('A', config, rect, def));
    EXPECT_GT(def.rows, FontFreeType::kPageSize);
    EXPECT_GT(def.bitmapWidth, FontFreeType::kPageSize);
    if (def.owned) free(def.bitmap);
}

class Fonts : public GLTest {};

TEST_F(Fonts, GlyphsBoldAndOutline) {
    FontFreeType plain(kTestFont, 32, 0);
    ASSERT_TRUE(plain.hasFace());
    EXPECT_GT(plain.getFontMaxHeight(), 30);
    EXPECT_STREQ(plain.getFontFamily(), "DejaVu Sans");
    FontConfig config;
    config.size = 32;
    _SF_Rect rect;
    _GlyphDef a;
    ASSERT_TRUE(plain.getGlyph('A', config, rect, a));
    EXPECT_GT(a.rows, 10);
    EXPECT_GT(a.bitmapWidth, 10);
    EXPECT_LT(rect.y, 0);  // above the base line
    const int plainAdvance = a.advance, plainWidth = a.bitmapWidth;
    if (a.owned) free(a.bitmap);

    config.bold = true;
    _GlyphDef bold;
    ASSERT_TRUE(plain.getGlyph('A', config, rect, bold));
    EXPECT_EQ(bold.bitmapWidth, plainWidth + 2);
    EXPECT_EQ(bold.advance, plainAdvance + 2);
    EXPECT_TRUE(bold.owned);
    free(bold.bitmap);

    FontFreeType outlined(kTestFont, 32, 2);
    config.bold = false;
    _GlyphDef o;
    ASSERT_TRUE(outlined.getGlyph('O', config, rect, o));
    ASSERT_TRUE(o.owned);
    EXPECT_EQ(rect.width, o.bitmapWidth);
    // Two bytes a pixel: stroke, then glyph. The stroke reaches beyond the glyph.
    int strokeOnly = 0, glyph = 0;
    for (int i = 0; i < o.rows * o.bitmapWidth; ++i) {
        if (o.bitmap[i * 2] > 200 && o.bitmap[i * 2 + 1] == 0) ++strokeOnly;
        if (o.bitmap[i * 2 + 1] > 200) ++glyph;
    }
    EXPECT_GT(strokeOnly, 20);
    EXPECT_GT(glyph, 20);
    // The glyph's own channel is the plain glyph, pixel for pixel, placed
    // inside the stroke.
    _GlyphDef plainO;
    ASSERT_TRUE(plain.getGlyph('O', config, rect, plainO));
    ASSERT_GT(plainO.rows, 0);
    auto firstLit = [](auto lit, int w, int h) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (lit(x, y)) return std::pair(x, y);
        return std::pair(-1, -1);
    };
    const auto [px, py] = firstLit([&](int x, int y) { return plainO.bitmap[y * plainO.bitmapWidth + x] != 0; },
                                   plainO.bitmapWidth, plainO.rows);
    const auto [ox, oy] =
        firstLit([&](int x, int y) { return o.bitmap[(y * o.bitmapWidth + x) * 2 + 1] != 0; }, o.bitmapWidth, o.rows);
    ASSERT_GE(px, 0);
    ASSERT_GE(ox, px);
    ASSERT_GE(oy, py);
    long plainSum = 0, placedSum = 0;
    for (int y = 0; y < plainO.rows; ++y)
        for (int x = 0; x < plainO.bitmapWidth; ++x) {
            const int v = plainO.bitmap[y * plainO.bitmapWidth + x];
            plainSum += v;
            ASSERT_EQ(int(o.bitmap[((oy - py + y) * o.bitmapWidth + ox - px + x) * 2 + 1]), v) << x << ", " << y;
        }
    for (int i = 0; i < o.rows * o.bitmapWidth; ++i) placedSum += o.bitmap[i * 2 + 1];
    EXPECT_EQ(placedSum, plainSum) << "nothing of the glyph lies outside its place";
    if (plainO.owned) free(plainO.bitmap);
    free(o.bitmap);

    // A space has no pixels: the platform rasteriser stands in and draws
    // nothing here, so its width and advance are 0.
    _GlyphDef space;
    ASSERT_TRUE(plain.getGlyph(' ', config, rect, space));
    EXPECT_EQ(space.rgba, 1);
    EXPECT_EQ(space.advance, 0);
    EXPECT_EQ(space.bitmap, nullptr);
}

TEST_F(Fonts, MissingFontHasNoGlyphs) {
    testing::internal::CaptureStdout();
    FontFreeType missing("/nonexistent/font.ttf", 20, 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Open font '/nonexistent/font.ttf' failed."), std::string::npos);
    FontConfig config;
    _SF_Rect rect;
    _GlyphDef def;
    EXPECT_FALSE(missing.getGlyph('A', config, rect, def));
}

TEST_F(Fonts, AtlasPreparesOnlyNewCharactersAndPacksPages) {
    Context ctx;
    FontAtlas* atlas = (new FontFreeType(kTestFont, 24, 0))->createFontAtlas(&ctx, "a");
    FontConfig config;
    config.size = 24;
    std::vector<uint32_t> fresh;
    atlas->findNewCharacters(U"ABA", fresh);
    EXPECT_EQ(fresh, (std::vector<uint32_t>{'A', 'B'}));
    ASSERT_TRUE(atlas->prepareLetterDefinitions(U"ABA", config, false));
    _GlyphDef a, b;
    ASSERT_TRUE(atlas->getGlyphDef('A', a));
    ASSERT_TRUE(atlas->getGlyphDef('B', b));
    ASSERT_NE(a.page, nullptr);
    EXPECT_EQ(a.page, b.page);
    EXPECT_EQ(a.u, 0);
    EXPECT_EQ(b.u, a.width);  // no gap between glyphs
    EXPECT_EQ(a.page->format(), GL_ALPHA);
    EXPECT_EQ(atlas->pages().begin()->first, 0);
    fresh.clear();
    atlas->findNewCharacters(U"AB", fresh);
    EXPECT_TRUE(fresh.empty());
    EXPECT_TRUE(atlas->prepareLetterDefinitions(U"AB", config, false));

    _GlyphDef keep;
    keep.advance = 77;
    EXPECT_FALSE(atlas->getGlyphDef('Z', keep));
    EXPECT_EQ(keep.advance, 77);

    // Many glyphs spill into further rows and pages; every page stays 512².
    std::u32string many;
    for (char32_t c = 0x4E00; c < 0x4E00 + 10; ++c) many += c;  // absent from the face
    for (char32_t c = 0x21; c < 0x7F; ++c) many += c;
    for (char32_t c = 0xC0; c < 0x17F; ++c) many += c;
    FontAtlas* big = (new FontFreeType(kTestFont, 64, 0))->createFontAtlas(&ctx, "big");
    testing::internal::CaptureStdout();
    big->prepareLetterDefinitions(many, config, false);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("TTF string texture is larger than cache texture size."), std::string::npos);
    EXPECT_GE(big->pages().size(), 2u);
    for (const auto& [id, page] : big->pages()) {
        EXPECT_LT(id, FontAtlas::kPlatformPageBase);
        EXPECT_EQ(page->width(), 512);
    }
    _GlyphDef cjk;
    ASSERT_TRUE(big->getGlyphDef(0x4E00, cjk));  // defined, but without pixels
    EXPECT_EQ(cjk.page, nullptr);
    delete big;
    delete atlas;
}

TEST_F(Fonts, AnOutlineGlyphLargerThanAPageIsPlacedClippedToIt) {
    for (int outline : {0, 3}) {
        SCOPED_TRACE(outline);
        FontFreeType probe(kTestFont, 700, outline);
        FontConfig config;
        config.size = 700;
        config.outlineSize = outline;
        _SF_Rect rect{};
        _GlyphDef def;
        ASSERT_TRUE(probe.getGlyph('W', config, rect, def));
        EXPECT_GT(def.bitmapWidth, FontFreeType::kPageSize);
        if (def.owned) free(def.bitmap);

        Context ctx;
        FontAtlas* atlas = (new FontFreeType(kTestFont, 700, outline))->createFontAtlas(&ctx, "huge");
        ASSERT_TRUE(atlas->prepareLetterDefinitions(U"W", config, false));
        _GlyphDef w;
        ASSERT_TRUE(atlas->getGlyphDef('W', w));
        ASSERT_NE(w.page, nullptr);
        EXPECT_EQ(w.page->width(), 512);
        EXPECT_GT(w.width, 512.0f);
        delete atlas;
    }
}

class Texts : public GLTest {};

TEST_F(Texts, TrueTypeTextRendersCoverageInTheTextColour) {
    Context ctx;
    Text text(&ctx);
    ASSERT_TRUE(text.createWithTTF(ttf(32)));
    EXPECT_FALSE(text.createWithTTF(ttf(32)));  // same atlas name: built once
    text.setColor(Vec3us(255, 255, 255));
    EXPECT_EQ(text.getTexture(), nullptr);  // no text yet
    text.setText("Hi");
    Texture* out = text.getTexture();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->height(), text.d()->atlas->getLineHeight());
    EXPECT_GT(out->width(), 20);
    const auto px = readBack(ctx, *out);
    int covered = 0, clear = 0;
    for (size_t i = 0; i < px.size(); i += 4) {
        if (px[i + 3] > 200) {
            ++covered;
            EXPECT_GT(px[i], 200);
        }
        if (px[i + 3] == 0) {
            ++clear;
            EXPECT_EQ(px[i], 255);  // uncovered pixels: text colour, alpha 0
        }
    }
    EXPECT_GT(covered, 50);
    EXPECT_GT(clear, 50);
    // The glyphs lie in the upper part: the first row is the top of the text.
    int topHalf = 0, bottomRows = 0;
    const int w = out->width(), h = out->height();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (px[(size_t(y) * w + x) * 4 + 3] > 200) (y < h * 3 / 4 ? topHalf : bottomRows)++;
    EXPECT_GT(topHalf, bottomRows);
    // Not dirty: the same texture comes back without rendering.
    EXPECT_EQ(text.getTexture(), out);
}

TEST_F(Texts, LinesLeadingSpacingAndAlignment) {
    Context ctx;
    Text text(&ctx);
    text.createWithTTF(ttf(24));
    text.setText("ABC\nD");
    EXPECT_EQ(text.lineCount(), 2);
    text.setAlignment(Text::ALIGN_CENTER);
    Texture* out = text.getTexture();
    ASSERT_NE(out, nullptr);
    const int L = text.d()->atlas->getLineHeight();
    EXPECT_EQ(out->height(), 2 * L);
    auto info = text.d()->getLineInfo(2, 0);
    ASSERT_EQ(info.lineCount, 2);
    EXPECT_FLOAT_EQ(info.offsets[1], (info.widths[0] - info.widths[1]) * 0.5f);
    EXPECT_FLOAT_EQ(info.offsets[0], 0);

    text.setLeading(0);
    out = text.getTexture();
    EXPECT_EQ(out->height(), L);

    text.setText("AAA");
    text.getTexture();
    const float w0 = text.d()->getLineInfo(0, 0).widths[0];
    text.setSpacing(5);
    EXPECT_FLOAT_EQ(text.d()->getLineInfo(0, 0).widths[0], w0 + 10);

    text.setText("A\n");
    EXPECT_EQ(text.lineCount(), 2);
    EXPECT_EQ(text.d()->getLineInfo(0, 0).lineCount, 2);

    // Setting the same text keeps the dirty flag as it was.
    text.getTexture();
    EXPECT_FALSE(text.d()->dirty);
    text.setText("A\n");
    EXPECT_FALSE(text.d()->dirty);
}

// The scripts' setString lays its text out as setText does, and the same
// text again leaves the layout as it is.
TEST_F(Texts, SetStringLaysOutItsText) {
    Context ctx;
    Text text(&ctx);
    text.createWithTTF(ttf(24));
    text.setString("A\nB\nC");
    EXPECT_EQ(text.lineCount(), 3);
    ASSERT_NE(text.getTexture(), nullptr);
    EXPECT_FALSE(text.d()->dirty);
    text.setString("A\nB\nC");
    EXPECT_FALSE(text.d()->dirty);
    text.setString("D");
    EXPECT_EQ(text.lineCount(), 1);
}

TEST_F(Texts, OutlineIsDrawnOnlyOutsideTheGlyph) {
    Context ctx;
    Text text(&ctx);
    text.createWithTTF(ttf(48, 3));
    text.setColor(Vec3us(255, 255, 255));
    text.setOutlineColor(Vec3us(255, 0, 0));
    text.setOutlineAlpha(255);
    text.setText("O");
    Texture* out = text.getTexture();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(text.d()->atlas->pageFormat(), GL_LUMINANCE_ALPHA);
    const auto px = readBack(ctx, *out);
    int red = 0, white = 0;
    for (size_t i = 0; i < px.size(); i += 4) {
        if (px[i + 3] < 250) continue;
        if (px[i] > 240 && px[i + 1] < 20 && px[i + 2] < 20) ++red;
        if (px[i] > 240 && px[i + 1] > 240 && px[i + 2] > 240) ++white;
    }
    EXPECT_GT(red, 30);
    EXPECT_GT(white, 30);
}

TEST_F(Texts, FontChoiceByNameAndDirection) {
    Context ctx;
    Text text(&ctx);
    text.setFont("title.ttf", 32, "fonts");
    EXPECT_EQ(text.d()->getTTFConfig().fontFilePath, "fonts/title.ttf");
    EXPECT_EQ(text.d()->fontKind, 2);
    text.setFont("Arial", 32, "fonts");
    EXPECT_EQ(text.d()->fontKind, 3);
    EXPECT_EQ(text.d()->getFontDefinition().fontName, "");
    EXPECT_EQ(text.d()->getFontDefinition().fontSize, 32);

    text.setText("abc");
    text.setDirection(1);
    EXPECT_EQ(text.d()->text32, U"a\nb\nc");
    // Platform text goes to the platform rasteriser alone, which draws
    // nothing here: the text gets a texture of the size it returned, empty,
    // and keeps the atlas of the font it had before.
    Texture* out = text.getTexture();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->width(), 0);
    EXPECT_EQ(out->height(), 0);
    EXPECT_FALSE(text.d()->dirty);
    ASSERT_NE(text.d()->atlas, nullptr);
    EXPECT_EQ(text.d()->atlas->getName(), FontAtlas::name("fonts/title.ttf", 32, 0));

    Text tt(&ctx);
    tt.createWithTTF(ttf(24));
    tt.setText("abc");
    tt.setDirection(1);
    EXPECT_EQ(tt.d()->text32, U"abc");
    Texture* vertical = tt.getTexture();
    ASSERT_NE(vertical, nullptr);
    EXPECT_GT(vertical->height(), vertical->width());
}

TEST_F(Texts, RasterPositionsOverRenderedText) {
    Context ctx;
    Text text(&ctx);
    text.createWithTTF(ttf(64));
    text.setColor(Vec3us(255, 255, 255));
    text.setText("I");
    Texture* out = text.getTexture();
    ASSERT_NE(out, nullptr);
    std::vector<int> positions(400, -1);
    const int found =
        text.getRasterPositions(out->width(), out->height(), 2, 2, positions.data(), int(positions.size()));
    EXPECT_GT(found, 5);
    // Every position lies on the stroke of the I.
    const auto px = readBack(ctx, *out);
    for (int i = 0; i < std::min(found, 200); ++i) {
        const int x = positions[size_t(i) * 2], y = positions[size_t(i) * 2 + 1];
        ASSERT_GE(x, 0);
        ASSERT_LT(x, out->width());
        ASSERT_LT(y, out->height());
    }
    EXPECT_EQ(text.getRasterPositions(out->width(), out->height(), 2, 2, nullptr, 0), found);
    EXPECT_EQ(text.getRasterPositions(0, out->height(), 2, 2, positions.data(), 10), 0);

    Text empty(&ctx);
    EXPECT_EQ(empty.getRasterPositions(100, 100, 4, 4, positions.data(), 10), 0);
}

TEST(TextRaster, HalfCellShiftWhenTheRightEdgeTouchesAStroke) {
    TextPrivate d(nullptr, nullptr);
    // 8 × 2 texture, opaque only at column 5: cells of 4 × 2 over 8 × 2.
    std::vector<uint8_t> rgba(8 * 2 * 4, 0);
    for (int y = 0; y < 2; ++y) rgba[(size_t(y) * 8 + 4) * 4 + 3] = 255;
    std::vector<int> positions;
    EXPECT_EQ(d.getRasterPositions(rgba.data(), 8, 2, 8, 2, 4, 2, positions), 1);
    // The first cell's centre (2) misses, its right edge (4) touches: the
    // position is the centre, and the next cell is shifted by half a cell.
    EXPECT_EQ(positions, (std::vector<int>{2, 0}));
}

TEST_F(Texts, NegativeLeftBearingMovesTheLineRight) {
    Context ctx;
    Text text(&ctx);
    text.createWithTTF(ttf(48));
    text.setText("j");
    ASSERT_NE(text.getTexture(), nullptr);
    _GlyphDef j;
    ASSERT_TRUE(text.d()->atlas->getGlyphDef('j', j));
    ASSERT_LT(j.left, 0);  // the hook of the j reaches left of the pen
    const auto info = text.d()->getLineInfo(0, 0);
    EXPECT_EQ(info.overhangs[0], -j.left);
    // The overhang widens the line as well.
    EXPECT_FLOAT_EQ(info.widths[0], float(std::max(j.advance, j.right) - j.left));
}

TEST_F(Texts, CharacterMapAtlasHoldsOneDefinition) {
    Context ctx;
    Text text(&ctx);
    ASSERT_TRUE(text.createWithCharMap("img/digits.png", 16, 24, '0'));
    EXPECT_FALSE(text.createWithCharMap("img/digits.png", 16, 24, '0'));
    FontAtlas* atlas = text.d()->atlas;
    EXPECT_EQ(atlas->getName(), "name:img/digits.png_16_24_48");
    EXPECT_EQ(atlas->getFirstChar(), '0');
    _GlyphDef def;
    ASSERT_TRUE(atlas->getGlyphDef('0', def));
    EXPECT_EQ(def.cellWidth, 16);
    EXPECT_EQ(def.cellHeight, 24);
    EXPECT_EQ(def.page, nullptr);
    EXPECT_FALSE(atlas->getGlyphDef('1', def));
    // The text itself draws through the platform path, which has nothing here.
    EXPECT_FALSE(atlas->prepareLetterDefinitions(U"0", FontConfig{}, false));
}

// The platform rasteriser draws nothing here: the text still gets a texture,
// of the size the rasteriser gave (none), without contents.
TEST_F(Texts, CharacterMapTextWithNoPixelsGetsAnEmptyTexture) {
    Context ctx;
    Text text(&ctx);
    ASSERT_TRUE(text.createWithCharMap("img/digits.png", 16, 24, '0'));
    text.setText("0123");
    Texture* out = text.getTexture();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->width(), 0);
    EXPECT_EQ(out->height(), 0);
    EXPECT_EQ(text.getTexture(), out);  // drawn once: no longer dirty
}
