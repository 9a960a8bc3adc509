// The text filter: its node follows the glyph source, the parameters place
// it, and the frame passes through the node engine.
#include <cstring>

#include "effects/catalogue/Text2dFilter.h"
#include "effects/catalogue/tests/CatalogueTestSupport.h"
#include "effects/render/Font.h"
#include "effects/render/Text.h"
#include "effects/render/Texture.h"
#include "effects/rendertree/Engine.h"

using namespace catalogue_test;
using namespace SaffraFilter;

namespace {

class Text2d : public CatalogueTest {};

_SF_Text2dFilterExtData TrueTypeBlock(const char* text) {
    _SF_Text2dFilterExtData ext{};
    ext.text_type = 1;
    strcpy(ext.font_file, effects_test::kTestFont);
    strcpy(ext.text, text);
    ext.design_width = 750;
    ext.design_height = 1334;
    return ext;
}

// Where the filter changed the frame: bounding box (rows as GL stores
// them) and how many pixels.
struct Drawn {
    int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1, count = 0;
    bool alphaKept = true, blueText = true;
};
Drawn DrawnOver(const Image& in, const Image& out) {
    Drawn d;
    for (int y = 0; y < in.h; ++y)
        for (int x = 0; x < in.w; ++x) {
            const uint8_t* a = &in.px[(size_t(y) * in.w + x) * 4];
            const uint8_t* b = &out.px[(size_t(y) * in.w + x) * 4];
            d.alphaKept = d.alphaKept && a[3] == b[3];
            if (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) < 30) continue;
            ++d.count;
            d.x0 = std::min(d.x0, x), d.x1 = std::max(d.x1, x), d.y0 = std::min(d.y0, y), d.y1 = std::max(d.y1, y);
            d.blueText = d.blueText && b[2] >= a[2] && b[0] <= a[0];
        }
    return d;
}

TEST_F(Text2d, NodeFollowsSourceAndParameters) {
    const unsigned f = create("Text2dFilter");
    auto* filter2d = dynamic_cast<Text2dFilter*>(filter(f));
    ASSERT_NE(filter2d, nullptr);
    const Image in = GradientFrame(32, 24);
    EXPECT_EQ(Compare(apply(f, in).px, in.px).max, 0);
    Text* mapNode = filter2d->currentText();
    ASSERT_NE(mapNode, nullptr);

    // A TrueType source swaps the node at once.
    _SF_Text2dFilterExtData ext = TrueTypeBlock("Hi");
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f, &ext), SF_Result_Success);
    Text* ttfNode = filter2d->currentText();
    ASSERT_NE(ttfNode, nullptr);
    setFloat(f, "rotate", 90);
    setFloat(f, "scale", 2);
    setFloat(f, "translate_x", 0.25f);
    apply(f, in);
    const Quaternion q = ttfNode->getRotation();
    EXPECT_NEAR(q.z, 0.70710677f, 1e-5);
    EXPECT_NEAR(q.w, 0.70710677f, 1e-5);
    EXPECT_EQ(ttfNode->getScale(), 2.0f);
    EXPECT_EQ(ttfNode->getPosition().x, 0.25f);
    EXPECT_NE(ttfNode->getTexture(), nullptr);

    // The whole record comes back, whatever size the caller gives; the
    // description keeps it.
    for (unsigned size : {0u, 4u, unsigned(sizeof ext)}) {
        _SF_Text2dFilterExtData out;
        memset(&out, 0xEE, sizeof out);
        ASSERT_EQ(SF_GetFilterExtData(ctx_, f, &out, size), SF_Result_Success);
        EXPECT_EQ(memcmp(&out, &ext, sizeof ext), 0) << size;
    }
    std::vector<char> text(100000);
    ASSERT_EQ(SF_SaveFilterToData(ctx_, f, text.data(), int(text.size())), SF_Result_Success);
    const unsigned g = create("Text2dFilter");
    ASSERT_EQ(SF_UpdateFilterFromData(ctx_, g, text.data()), SF_Result_Success);
    _SF_Text2dFilterExtData back{};
    ASSERT_EQ(SF_GetFilterExtData(ctx_, g, &back, sizeof back), SF_Result_Success);
    EXPECT_EQ(back.text_type, 1);
    EXPECT_STREQ(back.text, "Hi");
}

// The record is kept as the caller gave it, a field that fills its bytes
// without a terminator included: the filter reads such a field no further
// than its bytes.
TEST_F(Text2d, ARecordIsKeptByteForByte) {
    const unsigned f = create("Text2dFilter");
    apply(f, GradientFrame(16, 16));
    _SF_Text2dFilterExtData ext = TrueTypeBlock("Hi");
    memset(ext.charmap, 'm', sizeof ext.charmap);
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f, &ext), SF_Result_Success);
    _SF_Text2dFilterExtData back{};
    ASSERT_EQ(SF_GetFilterExtData(ctx_, f, &back, sizeof back), SF_Result_Success);
    EXPECT_EQ(memcmp(&back, &ext, sizeof ext), 0);
    EXPECT_EQ(back.charmap[1023], 'm');
    const Image in = GradientFrame(16, 16);
    EXPECT_EQ(apply(f, in).px.size(), in.px.size());
}

// Applying parameters re-creates a character-map node from the map's cache
// name whenever no atlas is cached under its key, an empty name included:
// the node then holds a map of no source and the frame passes unchanged.
TEST_F(Text2d, ApplyingParametersGivesAnEmptyMapNodeItsCharacterMap) {
    const unsigned f = create("Text2dFilter");
    const Image in = GradientFrame(16, 16);
    EXPECT_EQ(Compare(apply(f, in).px, in.px).max, 0);
    Text* node = dynamic_cast<Text2dFilter*>(filter(f))->currentText();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->d()->fontKind, 0);
    ASSERT_NE(node->d()->atlas, nullptr);
    EXPECT_EQ(node->d()->atlas->getName(), FontAtlas::name("", 0, 0, 0));
}

// Making the node of a short map name (four bytes or fewer) loads no map,
// but the node is made from the character map all the same and holds the
// text at once.
TEST_F(Text2d, AShortMapNameStillMakesTheMapNodeWithItsText) {
    context()->setGlobalResDir(dir_.path().c_str());
    const Image map = GradientFrame(20, 10);
    ASSERT_TRUE(SavePng((dir_ / "m.pn").string().c_str(), map.px.data(), map.w, map.h, SF_PIXEL_FORMAT_RGBA));
    const unsigned f = create("Text2dFilter");
    auto* filter2d = dynamic_cast<Text2dFilter*>(filter(f));
    ASSERT_NE(filter2d, nullptr);
    _SF_Text2dFilterExtData ext{};
    strcpy(ext.charmap, "m.pn");
    ext.char_width = 10;
    ext.char_height = 12;
    ext.start_char = 48;
    strcpy(ext.text, "01");
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f, &ext), SF_Result_Success);
    filter2d->initRenderer();
    Text* node = filter2d->currentText();
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->d()->atlas, nullptr);
    EXPECT_EQ(node->d()->atlas->getName(), FontAtlas::name("", 10, 12, 48));
    EXPECT_EQ(node->d()->text, "01");
    EXPECT_EQ(context()->engine3d()->resource()->getTexture(""), nullptr);
}

// A map name of four bytes has an empty cache name: the map is still
// loaded from its full path and cached under that empty name.
TEST_F(Text2d, AFourByteMapIsCachedUnderItsEmptyName) {
    context()->setGlobalResDir(dir_.path().c_str());
    const Image map = GradientFrame(20, 10);
    ASSERT_TRUE(SavePng((dir_ / "m.pn").string().c_str(), map.px.data(), map.w, map.h, SF_PIXEL_FORMAT_RGBA));
    const unsigned f = create("Text2dFilter");
    _SF_Text2dFilterExtData ext{};
    strcpy(ext.charmap, "m.pn");
    ext.char_width = ext.char_height = 10;
    ext.start_char = 48;
    strcpy(ext.text, "01");
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f, &ext), SF_Result_Success);
    apply(f, GradientFrame(16, 16));
    Texture* cached = context()->engine3d()->resource()->getTexture("");
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->width(), 20);
}

// The frame that first shows a new text has it already: the text is laid
// out into its own texture during the frame's drawing, and the frame's
// target is where the text then goes, not that texture.
TEST_F(Text2d, TheFirstFrameOfANewTextShowsIt) {
    const Image in = UniformFrame(300, 200, 120, 120, 120, 255);
    const unsigned f = create("Text2dFilter");
    for (const char* text : {"T", "TT"}) {
        SCOPED_TRACE(text);
        _SF_Text2dFilterExtData ext = TrueTypeBlock(text);
        ASSERT_EQ(SF_SetFilterExtData(ctx_, f, &ext), SF_Result_Success);
        const Drawn first = DrawnOver(in, apply(f, in));
        const Drawn second = DrawnOver(in, apply(f, in));
        EXPECT_GT(first.count, 20);
        EXPECT_EQ(first.count, second.count);
        EXPECT_TRUE(first.blueText);
    }
}

// The text lands over the frame where the parameters put it: its left end
// at the position (the node's default anchor), its texture's pixels as
// design pixels (300 / 750 frame pixels each), upright with its first row
// nearest the frame's first row, turned about the anchor; the frame's
// alpha stays.
TEST_F(Text2d, TextIsDrawnWhereTheParametersPutIt) {
    constexpr int W = 300, H = 200;
    const Image in = UniformFrame(W, H, 120, 120, 120, 200);
    const unsigned f = create("Text2dFilter");
    _SF_Text2dFilterExtData ext = TrueTypeBlock("T");
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f, &ext), SF_Result_Success);
    apply(f, in);
    Texture* t = dynamic_cast<Text2dFilter*>(filter(f))->currentText()->getTexture();
    ASSERT_NE(t, nullptr);
    const double k = double(W) / 750, tw = t->width() * k, th = t->height() * k;

    struct Case {
        float x, y, rotate, scale;
        double left, bottom, width, height;  // the box the text may cover
    } cases[] = {
        {0.5f, 0.5f, 0, 1, 150, 100 - th / 2, tw, th},
        {0.25f, 0.3f, 0, 1, 75, 60 - th / 2, tw, th},
        {0.5f, 0.5f, 0, 2, 150, 100 - th, 2 * tw, 2 * th},
        {0.5f, 0.5f, 90, 1, 150 - th / 2, 100, th, tw},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " rotate " << c.rotate << " scale " << c.scale);
        setFloat(f, "translate_x", c.x);
        setFloat(f, "translate_y", c.y);
        setFloat(f, "rotate", c.rotate);
        setFloat(f, "scale", c.scale);
        const Drawn d = DrawnOver(in, apply(f, in));
        ASSERT_GT(d.count, 20);
        EXPECT_TRUE(d.alphaKept);
        EXPECT_TRUE(d.blueText);
        EXPECT_GE(d.x0, std::floor(c.left) - 1);
        EXPECT_LE(d.x1, std::ceil(c.left + c.width) + 1);
        EXPECT_GE(d.y0, std::floor(c.bottom) - 1);
        EXPECT_LE(d.y1, std::ceil(c.bottom + c.height) + 1);
        // The glyph fills most of its box across its longer side.
        EXPECT_GT(std::max(d.x1 - d.x0, d.y1 - d.y0), 0.5 * std::max(c.width, c.height));
    }
    // Upright: the bar of the T lies on the side of the frame's first row.
    setFloat(f, "rotate", 0);
    setFloat(f, "scale", 2);
    const Image out = apply(f, in);
    const Drawn d = DrawnOver(in, out);
    auto rowWidth = [&](int y) {
        int n = 0;
        for (int x = 0; x < W; ++x) n += out.px[(size_t(y) * W + x) * 4 + 2] > 160;
        return n;
    };
    EXPECT_GT(rowWidth(d.y0 + 2), 3 * rowWidth(d.y1 - 2));

    // A system font is the platform rasteriser's, which draws nothing here:
    // the frame passes unchanged.
    ext.text_type = 2;
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f, &ext), SF_Result_Success);
    const Image system = apply(f, in);
    EXPECT_EQ(DrawnOver(in, system).count, 0);
    EXPECT_EQ(Compare(system.px, in.px).max, 0);
}

}  // namespace
