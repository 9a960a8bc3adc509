// The tracked text: its text transforms, placement on tracked frames, the
// fit into its box, the row reveals and its bounded block.
#include <cstring>
#include <limits>

#include "effects/catalogue/TextEffect.h"
#include "effects/catalogue/TrackTextFilter.h"
#include "effects/catalogue/tests/CatalogueTestSupport.h"
#include "effects/engine/FrameData.h"
#include "effects/render/Text.h"
#include "effects/render/Texture.h"

using namespace catalogue_test;
using namespace SaffraFilter;

namespace {

constexpr int W = 240, H = 160;

TEST(TrackTextTransforms, WorkOnLetters) {
    EXPECT_EQ(clipByMaxLetterCount("hello", 3), "hel");
    EXPECT_EQ(clipByMaxLetterCount("h\xC3\xA9llo", 2), "h\xC3\xA9");  // a two-byte letter counts once
    EXPECT_EQ(clipByMaxLetterCount("hello", 0), "");
    EXPECT_EQ(clipByMaxLetterCount("hi", 100), "hi");
    EXPECT_EQ(addSpacing("abc", 2), "a  b  c");
    EXPECT_EQ(addSpacing("abc", 0), "abc");
    EXPECT_EQ(addLineFeed("a\xE4\xB8\xADz"), "a\n\xE4\xB8\xAD\nz");
    EXPECT_EQ(addLineFeed(""), "");
}

// Pixels the filter changed, counted per quadrant about (cx, cy) with a
// margin around the split lines.
struct Quadrants {
    int lowLeft = 0, lowRight = 0, highLeft = 0, highRight = 0;
    int total() const { return lowLeft + lowRight + highLeft + highRight; }
};

class TrackText : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        f_ = create("TrackTextFilter");
        ext_.period = 2000;
        strcpy(ext_.font_name, "DejaVuSans.ttf");
        strcpy(ext_.font_dir, "/usr/share/fonts/truetype/dejavu");
        ext_.anchor = 0x33;
        ext_.size = 40;
        ext_.color[0] = 255, ext_.color[3] = 255;
        ext_.max_letter_count = 100;
        strcpy(ext_.text, "TT");
        ext_.sticker_width_ratio = 0.5f;
        ext_.sticker_multiple = 1;
        ext_.location_mode = 4;
        frame_->trackOn = 1;
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        memcpy(frame_->cameraMat, identity, sizeof identity);
        filter(f_)->setStartTime(0);
    }
    void use() { ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, &ext_), SF_Result_Success); }
    TextEffect* effect() { return dynamic_cast<TrackTextFilter*>(filter(f_))->textEffect(); }
    Image draw(uint64_t t = 0) {
        context()->setTimestamp(t);
        return apply(f_, in_, frame_.get());
    }
    Quadrants changed(const Image& out, double cx, double cy, double margin = 2) const {
        Quadrants q;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const size_t i = (size_t(y) * W + x) * 4;
                if (std::abs(out.px[i] - in_.px[i]) + std::abs(out.px[i + 2] - in_.px[i + 2]) < 40) continue;
                if (std::abs(x + 0.5 - cx) < margin || std::abs(y + 0.5 - cy) < margin) continue;
                (y < cy ? (x < cx ? q.lowLeft : q.lowRight) : (x < cx ? q.highLeft : q.highRight))++;
            }
        return q;
    }

    unsigned f_ = 0;
    _SF_TrackTextFilterExtData ext_{};
    std::unique_ptr<_SF_FrameData> frame_ = std::make_unique<_SF_FrameData>();
    Image in_ = UniformFrame(W, H, 20, 40, 200, 255);
};

// Untracked frames pass; tracked ones get the text centred on the
// location's base point plus the translation (pixels, y up, or design
// pixels), through plain or blend-pass composition.
TEST_F(TrackText, TextSitsWherePlaced) {
    use();
    frame_->trackOn = 0;
    EXPECT_EQ(Compare(draw().px, in_.px).max, 0);
    frame_->trackOn = 1;

    struct Case {
        uint32_t location;
        float tx, ty;
        int32_t designW, designH, blend;
        double cx, cy;  // where the text's centre lands, GL pixels
    } cases[] = {
        {4, 0, 0, 0, 0, 0, W / 2.0, H / 2.0},
        {9, 30, -20, 0, 0, 0, W / 2.0 + 30, H / 2.0 - 20},
        {7, 60, 0, 0, 0, 0, 60, H / 2.0},
        {4, 240, 0, 960, 0, 0, W / 2.0 + 240, H / 2.0},  // one design size missing: plain pixels
        {4, 240, 160, 960, 640, 0, W / 2.0 + 60, H / 2.0 + 40},
        {4, 0, 0, 0, 0, 2, W / 2.0, H / 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "location " << c.location << " blend " << c.blend);
        ext_.location_mode = c.location;
        ext_.designWidth = c.designW, ext_.designHeight = c.designH;
        ext_.blend_mode = c.blend;
        use();
        setFloat(f_, "translate_x", c.tx);
        setFloat(f_, "translate_y", c.ty);
        const Quadrants q = changed(draw(), c.cx, c.cy);
        if (c.cx > W) {
            EXPECT_EQ(q.total(), 0);
            continue;
        }
        ASSERT_GT(q.total(), 40);
        // Two letters either side of the centre, spread above and below it.
        EXPECT_GT(q.lowLeft + q.highLeft, q.total() / 4);
        EXPECT_GT(q.lowRight + q.highRight, q.total() / 4);
        EXPECT_GT(q.highLeft + q.highRight, q.total() / 8);
        EXPECT_GT(q.lowLeft + q.lowRight, q.total() / 8);
    }
}

// A 2-row text over a period of 2 s: the rows come one a second, each
// uncovered from the left (sequence) or faded in (fade); play mode 0
// repeats, another plays once and then shows every row.
TEST_F(TrackText, RowsAreRevealedInTurn) {
    ext_.direction = 1;  // "TT" becomes one letter a row
    ext_.animator_play_mode = 0;
    use();
    const Image whole = draw();
    Texture* t = effect()->text()->getTexture();
    ASSERT_NE(t, nullptr);
    // The quad's halves: first row at lower GL rows, its left half at lower x.
    const double cx = W / 2.0, cy = H / 2.0;
    const Quadrants all = changed(whole, cx, cy);
    ASSERT_GT(all.lowLeft + all.lowRight, 20);
    ASSERT_GT(all.highLeft + all.highRight, 20);

    ext_.effect_idx = 1;
    struct Case {
        uint64_t t;
        int32_t playMode;
        bool lowLeft, lowRight, highLeft, highRight;
    } cases[] = {
        {500, 0, true, false, false, false},
        {1500, 0, true, true, true, false},
        {2500, 0, true, false, false, false},
        {2500, 3, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.t << " ms, play mode " << c.playMode);
        ext_.animator_play_mode = c.playMode;
        use();
        const Quadrants q = changed(draw(c.t), cx, cy);
        auto shown = [](int got, int whole) { return got > whole * 0.8; };
        EXPECT_EQ(shown(q.lowLeft, all.lowLeft), c.lowLeft) << q.lowLeft << " of " << all.lowLeft;
        EXPECT_EQ(shown(q.lowRight, all.lowRight), c.lowRight) << q.lowRight << " of " << all.lowRight;
        EXPECT_EQ(shown(q.highLeft, all.highLeft), c.highLeft) << q.highLeft << " of " << all.highLeft;
        EXPECT_EQ(shown(q.highRight, all.highRight), c.highRight) << q.highRight << " of " << all.highRight;
        if (!c.lowRight) {
            EXPECT_EQ(q.lowRight, 0);
        }
        if (!c.highRight) {
            EXPECT_EQ(q.highRight, 0);
        }
    }

    // Fading: at 500 ms the first row is half way in, the second not yet.
    ext_.effect_idx = 2;
    ext_.animator_play_mode = 0;
    use();
    const Image faded = draw(500);
    const Quadrants q = changed(faded, cx, cy, 2);
    EXPECT_EQ(q.highLeft + q.highRight, 0);
    // Where the whole text is fully red, the fading row shows half of it.
    double fullRed = 0, halfRed = 0;
    int n = 0;
    for (int y = 0; y < H / 2; ++y)
        for (int x = 0; x < W; ++x) {
            const size_t i = (size_t(y) * W + x) * 4;
            if (whole.px[i] < 250) continue;
            fullRed += whole.px[i], halfRed += faded.px[i], ++n;
        }
    ASSERT_GT(n, 10);
    EXPECT_NEAR(halfRed / n, (fullRed / n + in_.px[0]) / 2, 12);
}

// A period of 0 leaves no time for a reveal: both kinds show every row at
// every time, repeating or not.
TEST_F(TrackText, ARevealOfNoPeriodShowsEveryRow) {
    ext_.direction = 1;
    use();
    const double cx = W / 2.0, cy = H / 2.0;
    const Quadrants all = changed(draw(), cx, cy);
    ASSERT_GT(all.lowLeft + all.lowRight, 20);
    ASSERT_GT(all.highLeft + all.highRight, 20);
    ext_.period = 0;
    for (uint8_t kind : {1, 2})
        for (int32_t mode : {0, 3})
            for (uint64_t t : {0, 1, 500}) {
                SCOPED_TRACE(testing::Message()
                             << "effect " << int(kind) << ", play mode " << mode << ", " << t << " ms");
                ext_.effect_idx = kind;
                ext_.animator_play_mode = mode;
                use();
                const Quadrants q = changed(draw(t), cx, cy);
                EXPECT_EQ(q.lowLeft, all.lowLeft);
                EXPECT_EQ(q.lowRight, all.lowRight);
                EXPECT_EQ(q.highLeft, all.highLeft);
                EXPECT_EQ(q.highRight, all.highRight);
            }
}

// With auto_scale the text is fitted into its box by its bound side; the
// alignment places it at the box's edges or centre.
TEST_F(TrackText, FitsAndAlignsInItsBox) {
    ext_.auto_scale = 1;
    use();
    draw();
    TextEffect* fx = effect();
    ASSERT_NE(fx, nullptr);
    Texture* t = fx->text()->getTexture();
    ASSERT_NE(t, nullptr);
    const float tw = float(t->width()), th = float(t->height());
    struct Case {
        float boxW, boxH;
        int align;
        float scale, ox, oy;
    } cases[] = {
        {tw / 2, th * 4, 0x33, 0.5f, -tw / 4, -th / 4},                  // width-bound, centred
        {tw * 4, th / 2, 0x11, 0.5f, -tw * 2, -th / 4},                  // height-bound, left and lower edges
        {tw * 4, th / 2, 0x22, 0.5f, tw * 2 - tw / 2, th / 4 - th / 2},  // right and upper edges
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.align);
        fx->boxWidth = c.boxW, fx->boxHeight = c.boxH;
        fx->setTextAlign(static_cast<Device::TextAlign>(c.align));
        fx->updateOffsetMat();
        EXPECT_NEAR(fx->scale(), c.scale, 1e-5);
        EXPECT_NEAR(fx->offsetMatrix().m[12], c.ox, 1e-3);
        EXPECT_NEAR(fx->offsetMatrix().m[13], c.oy, 1e-3);
    }
    // A box of no width (or no height) fits the text to nothing: its
    // bound side has length 0.
    for (const auto& [w, h] : {std::pair{0.0f, th}, std::pair{tw, 0.0f}, std::pair{0.0f, 0.0f}}) {
        fx->boxWidth = w, fx->boxHeight = h;
        fx->updateOffsetMat();
        EXPECT_EQ(fx->scale(), 0.0f) << w << " x " << h;
    }
    fx->boxWidth = tw * 4, fx->boxHeight = th / 2;
    fx->setTextAlign(static_cast<Device::TextAlign>(0x22));
    fx->updateOffsetMat();
    // An alignment outside the nine keeps the last offset.
    fx->setTextAlign(static_cast<Device::TextAlign>(0x40));
    fx->updateOffsetMat();
    EXPECT_NEAR(fx->offsetMatrix().m[12], tw * 2 - tw / 2, 1e-3);
}

// The text's pixel space spans the output exactly, also for an odd
// height: a translation moves the text by as many pixels, whatever the
// height, and the letters keep their size.
TEST_F(TrackText, TranslationsArePixelsAtAnOddHeight) {
    strcpy(ext_.text, "I");
    use();
    // The leftmost column the letter changed in a frame of w x h.
    auto leftEdge = [&](int w, int h, float tx) {
        setFloat(f_, "translate_x", tx);
        const Image in = UniformFrame(w, h, 20, 40, 200, 255);
        context()->setTimestamp(0);
        const Image out = apply(f_, in, frame_.get());
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y) {
                const size_t i = (size_t(y) * w + x) * 4;
                if (std::abs(out.px[i] - in.px[i]) + std::abs(out.px[i + 2] - in.px[i + 2]) >= 40) return x;
            }
        return -1;
    };
    const struct { int h; } cases[] = {{10}, {9}, {7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.h);
        const int still = leftEdge(W, c.h, 0), moved = leftEdge(W, c.h, 60);
        ASSERT_GT(still, 0);
        EXPECT_NEAR(moved - still, 60, 1);
        // The letter's stem is as wide as at an even height.
        EXPECT_NEAR(W / 2 - still, W / 2 - leftEdge(W, 10, 0), 1);
    }
}

// The colour parameters override the block's colour only with an alpha,
// and hold it to the range of a byte.
TEST_F(TrackText, ColourParametersAndBlockBounds) {
    use();
    setFloat(f_, "ColorR", 1);
    draw();
    _SF_TrackTextFilterExtData back{};
    ASSERT_EQ(SF_GetFilterExtData(ctx_, f_, &back, sizeof back), SF_Result_Success);
    EXPECT_EQ(back.color[1], 0);
    for (const char* name : {"ColorR", "ColorG", "ColorB"}) setFloat(f_, name, 1);
    setFloat(f_, "ColorA", 0.5f);
    draw();
    ASSERT_EQ(SF_GetFilterExtData(ctx_, f_, &back, sizeof back), SF_Result_Success);
    EXPECT_EQ(back.color[0], 255);
    EXPECT_EQ(back.color[1], 255);
    EXPECT_EQ(back.color[3], 127);
    // A value past the range is the range's end: 1.5 makes 255, not the 126
    // that 382 leaves in a byte, and -0.5 makes 0, not 129.
    setFloat(f_, "ColorR", 1.5f);
    setFloat(f_, "ColorG", -0.5f);
    setFloat(f_, "ColorA", 1);
    draw();
    ASSERT_EQ(SF_GetFilterExtData(ctx_, f_, &back, sizeof back), SF_Result_Success);
    EXPECT_EQ(back.color[0], 255);
    EXPECT_EQ(back.color[1], 0);

    // Unterminated strings from a host are kept as they came, byte for byte,
    // and read no further than their fields, even where no byte of the
    // fields after them (nor of the record's end) is zero.
    memset(ext_.text, 'x', sizeof ext_.text);
    memset(ext_.font_name, 'y', sizeof ext_.font_name);
    ext_.max_letter_count = 4000;
    ext_.sticker_width_ratio = ext_.sticker_multiple = 1.1f;
    ext_.sticker_width = ext_.sticker_height = 0x0101;
    ext_.location_mode = 0x01010101u;
    ext_.blend_mode = 0x01010101;
    ext_.use_alpha = 1;
    memset(ext_.padding2, 1, sizeof ext_.padding2);
    ext_.designWidth = ext_.designHeight = 0x01010101;
    use();
    ASSERT_EQ(SF_GetFilterExtData(ctx_, f_, &back, sizeof back), SF_Result_Success);
    EXPECT_EQ(memcmp(&back, &ext_, sizeof back), 0);
    EXPECT_EQ(back.text[1023], 'x');
    EXPECT_EQ(back.font_name[255], 'y');
    draw();
    ASSERT_NE(effect(), nullptr);
    EXPECT_EQ(effect()->text()->d()->text, std::string(sizeof ext_.text, 'x'));
}

// A "Text" parameter replaces the record's text with all of its bytes: a
// text as long as the field keeps its last letter.
TEST_F(TrackText, ATextParameterReplacesTheTextWithAllItsBytes) {
    ext_.max_letter_count = 4000;
    ext_.size = 8;  // 1024 letters in one row stay within a texture's width
    use();
    const std::string full(sizeof ext_.text, 'z');
    for (const std::string& text : {std::string("ab"), full}) {
        SCOPED_TRACE(text.size());
        _SF_ParamString record{};
        strcpy(record.name, "Text");
        memcpy(record.val, text.data(), text.size());
        _SF_Param p{};
        strcpy(p.name, "Text");
        p.type = SF_ParamType_String;
        p.data = &record;
        ASSERT_EQ(SF_SetFilterParamData(ctx_, f_, "Text", &p), SF_Result_Success);
        draw();
        _SF_TrackTextFilterExtData back{};
        ASSERT_EQ(SF_GetFilterExtData(ctx_, f_, &back, sizeof back), SF_Result_Success);
        EXPECT_EQ(std::string(back.text, strnlen(back.text, sizeof back.text)), text);
        ASSERT_NE(effect(), nullptr);
        EXPECT_EQ(effect()->text()->d()->text, text);
    }
}

// The design scaling of translations is W / 720 whatever its two factors:
// they cancel out, so a ratio or multiple of 0 still places the text.
TEST_F(TrackText, DesignScalingFactorsCancelOut) {
    ext_.sticker_width = 720, ext_.sticker_height = 1280;
    struct Case {
        float ratio, multiple;
    } cases[] = {{0.5f, 1}, {0, 1}, {0.5f, 0}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ratio " << c.ratio << " multiple " << c.multiple);
        ext_.sticker_width_ratio = c.ratio, ext_.sticker_multiple = c.multiple;
        use();
        setFloat(f_, "translate_x", 120);  // 40 output pixels
        setFloat(f_, "translate_y", 60);   // 20
        const Quadrants q = changed(draw(), W / 2.0 + 40, H / 2.0 + 20);
        ASSERT_GT(q.total(), 40);
        EXPECT_GT(q.lowLeft + q.highLeft, q.total() / 4);
        EXPECT_GT(q.lowRight + q.highRight, q.total() / 4);
        EXPECT_GT(q.highLeft + q.highRight, q.total() / 8);
        EXPECT_GT(q.lowLeft + q.lowRight, q.total() / 8);
    }
}

// A record a host filled with numbers JSON cannot hold still gives a whole
// description: those numbers are written as 0, and the keys after them are
// written and read back.
TEST_F(TrackText, ADescriptionOfARecordWithoutFiniteNumbersIsWhole) {
    ext_.sticker_width_ratio = std::numeric_limits<float>::quiet_NaN();
    ext_.sticker_multiple = std::numeric_limits<float>::infinity();
    ext_.sticker_width = 7;
    ext_.designHeight = 640;
    use();
    const std::string json = filter(f_)->writeObject(false);
    const unsigned copy = create("TrackTextFilter");
    ASSERT_EQ(filter(copy)->readObject(json), 0);
    _SF_TrackTextFilterExtData back{};
    ASSERT_EQ(SF_GetFilterExtData(ctx_, copy, &back, sizeof back), SF_Result_Success);
    EXPECT_EQ(back.sticker_width_ratio, 0.0f);
    EXPECT_EQ(back.sticker_multiple, 0.0f);
    EXPECT_EQ(back.sticker_width, 7);
    EXPECT_EQ(back.designHeight, 640);
}

}  // namespace
