// The overlay stickers: the screen-fixed sticker's rectangle (anchor,
// orientation, shrink), its frame sequence stepping on the injected clock,
// pinned frames, the orientation gate and the blend path; the SVGA frame
// source playing a two-frame animation and standing in for the frames.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "effects/engine/tests/EngineTestSupport.h"
#include "effects/face/FixedStickersAnimationFilter.h"
#include "effects/face/FixedStickersSVGAFilter.h"
#include "effects/face/StickerSupport.h"
#include "effects/face/tests/FaceTestSupport.h"
#include "effects/filters/BlendFilter.h"
#include "effects/foundation/Log.h"
#include "effects/render/Texture.h"

using namespace face_test;
using namespace SaffraFilter;

namespace {

struct CornerCase {
    const char* name;
    int W, H, iw, ih;
    float portrait[2], landscape[2];
    bool drawn;
    float l, t, r, b;
};

class Corners : public ::testing::TestWithParam<CornerCase> {};

TEST_P(Corners, RectangleOnTheOutput) {
    const CornerCase& c = GetParam();
    auto e = std::make_unique<FixedStickersExtData>();
    e->imageWidth = c.iw, e->imageHeight = c.ih;
    memcpy(e->portraitOffset, c.portrait, sizeof c.portrait);
    memcpy(e->landscapeOffset, c.landscape, sizeof c.landscape);
    float k[4][2];
    ASSERT_EQ(FixedStickerCorners(*e, c.W, c.H, k), c.drawn);
    if (!c.drawn) return;
    EXPECT_FLOAT_EQ(k[0][0], c.l);
    EXPECT_FLOAT_EQ(k[0][1], c.t);
    EXPECT_FLOAT_EQ(k[2][0], c.r);
    EXPECT_FLOAT_EQ(k[2][1], c.b);
    EXPECT_FLOAT_EQ(k[1][0], c.r);
    EXPECT_FLOAT_EQ(k[3][1], c.b);
}

INSTANTIATE_TEST_SUITE_P(
    Sticker, Corners,
    ::testing::Values(
        // Overflows sideways by 50 on each side: shrunk to 400 x 400, centred.
        CornerCase{"shrunkToWidth", 400, 800, 500, 500, {0.5f, 0.5f}, {0.1f, 0.1f}, true, 0, 0.25f, 1, 0.75f},
        // Fits: centred on the landscape anchor.
        CornerCase{"fits", 400, 200, 100, 50, {0.9f, 0.9f}, {0.25f, 0.5f}, true, 0.125f, 0.375f, 0.375f, 0.625f},
        // A square output takes the landscape anchor.
        CornerCase{"squareIsLandscape", 200, 200, 20, 20, {0.9f, 0.9f}, {0.5f, 0.25f}, true, 0.45f, 0.2f, 0.55f, 0.3f},
        // Leaning down: the bottom overflows by 30, so 30 comes off the top
        // and the bottom and the width follows about the centre's x.
        CornerCase{"leansDown", 200, 400, 100, 100, {0.5f, 0.95f}, {0, 0}, true, 0.4f, 0.9f, 0.6f, 1.0f},
        // No width: a line down the anchor's column, placed like any picture.
        CornerCase{"noWidth", 400, 800, 0, 200, {0.5f, 0.5f}, {0.1f, 0.1f}, true, 0.5f, 0.375f, 0.5f, 0.625f},
        // Negative sizes run the other way from the anchor: the picture is
        // placed turned over on that axis, not left out.
        CornerCase{
            "negativeWidth", 400, 800, -100, 200, {0.5f, 0.5f}, {0.1f, 0.1f}, true, 0.625f, 0.375f, 0.375f, 0.625f},
        CornerCase{
            "negativeHeight", 400, 800, 100, -200, {0.5f, 0.5f}, {0.1f, 0.1f}, true, 0.375f, 0.625f, 0.625f, 0.375f},
        CornerCase{"noHeight", 200, 200, 100, 0, {0.5f, 0.5f}, {0.5f, 0.5f}, false, 0, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrameTiming, IntervalNeverZero) {
    EXPECT_EQ(FrameInterval(200, 1), 200u);
    EXPECT_EQ(FrameInterval(200, 3), 66u);
    // Divided in single precision: 200 / 0.8f is 250, not 249.99.
    EXPECT_EQ(FrameInterval(200, 0.8f), 250u);
    EXPECT_EQ(FrameInterval(100, 0.1f), 1000u);
    EXPECT_EQ(FrameInterval(0, 1), 1u);
    EXPECT_EQ(FrameInterval(10, 50), 1u);
    EXPECT_EQ(FrameInterval(10, 0), 0xFFFFFFFFu);
    EXPECT_EQ(FrameInterval(10, std::nanf("")), 1u);
}

constexpr int W = 160, H = 120;

class FixedSticker : public FaceFilterTest {
protected:
    void SetUp() override {
        FaceFilterTest::SetUp();
        f_ = create("FixedStickersAnimationFilter");
        ext_ = std::make_unique<FixedStickersExtData>();
        ASSERT_EQ(SF_GetFilterExtData(ctx_, f_, ext_.get(), sizeof *ext_), SF_Result_Success);
        const uint8_t colours[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
        for (int i = 0; i < 3; ++i)
            CopyText(ext_->pngPathArr[i], png("f" + std::to_string(i) + ".png",
                                              UniformFrame(4, 4, colours[i][0], colours[i][1], colours[i][2], 255)));
        ext_->pngPathArrCount = 3;
        ext_->imageWidth = 40, ext_->imageHeight = 40;
        ext_->landscapeOffset[0] = 0.25f, ext_->landscapeOffset[1] = 0.5f;
        ext_->timeInterval = 100;
        ext_->fixedFrame = -1;
    }
    void send() { ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, ext_.get()), SF_Result_Success); }
    // The colour at (u, v) as the index of its strongest channel.
    int channelAt(const Image& img, double u, double v) {
        const Rgba c = at(img, u, v);
        return c[0] > 0.9 ? 0 : c[1] > 0.9 ? 1 : c[2] > 0.9 ? 2 : -1;
    }
    unsigned f_ = 0;
    std::unique_ptr<FixedStickersExtData> ext_;
};

// The anchor's x is mirrored on screen (0.25 lands at 0.75), the frames
// step every interval and wrap after the last.
TEST_F(FixedSticker, FramesStepOnTheClock) {
    send();
    const Image in = UniformFrame(W, H, 0, 0, 0, 255);
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) {
        const Image got = apply(f_, in, frame_.get());
        seen.push_back(channelAt(got, 0.75, 0.5));
        EXPECT_EQ(channelAt(got, 0.25, 0.5), -1);
        now_ += 100;
    }
    EXPECT_EQ(seen[3], seen[0]);
    EXPECT_EQ((seen[1] - seen[0] + 3) % 3, 1);
    EXPECT_EQ((seen[2] - seen[1] + 3) % 3, 1);
    // A pinned frame holds whatever the time.
    ext_->fixedFrame = 2;
    send();
    for (int i = 0; i < 3; ++i, now_ += 100) EXPECT_EQ(channelAt(apply(f_, in, frame_.get()), 0.75, 0.5), 2);
    // One beyond the sequence holds the last frame.
    ext_->fixedFrame = 7;
    send();
    EXPECT_EQ(channelAt(apply(f_, in, frame_.get()), 0.75, 0.5), 2);
}

TEST_F(FixedSticker, OrientationGate) {
    ext_->triggers = 8;
    ext_->portraitOffset[0] = 0.25f, ext_->portraitOffset[1] = 0.5f;
    send();
    EXPECT_NE(channelAt(apply(f_, UniformFrame(W, H, 0, 0, 0, 255), frame_.get()), 0.75, 0.5), -1);
    const Image portrait = UniformFrame(H, W, 0, 0, 0, 255);
    EXPECT_EQ(Compare(apply(f_, portrait, frame_.get()).px, portrait.px).max, 0);
    ext_->triggers = 4;
    send();
    EXPECT_NE(channelAt(apply(f_, portrait, frame_.get()), 0.75, 0.5), -1);
}

TEST_F(FixedSticker, BlendPathAtOpacity) {
    ext_->opacity = 0.5f;
    ext_->fixedFrame = -1;
    send();
    ext_->fixedFrame = 0;
    send();
    const Image got = apply(f_, UniformFrame(W, H, 0, 0, 200, 255), frame_.get());
    const Rgba c = at(got, 0.75, 0.5);
    EXPECT_NEAR(c[0] * 255, 127.5, 2);
    EXPECT_NEAR(c[2] * 255, 100, 2);
    EXPECT_NEAR(c[3], 1.0, 1e-6);
}

TEST_F(FixedSticker, MissingFramePassesThroughAndDescriptionRoundTrip) {
    CopyText(ext_->pngPathArr[0], "missing.png");
    ext_->pngPathArrCount = 1;
    send();
    const Image in = GradientFrame(W, H);
    EXPECT_EQ(Compare(apply(f_, in, frame_.get()).px, in.px).max, 0);
    FixedStickersAnimationFilter copy;
    copy.setType("FixedStickersAnimationFilter");
    ASSERT_EQ(copy.readObject(filter(f_)->writeObject(false)), 0);
    auto back = std::make_unique<FixedStickersExtData>();
    copy.extData(back.get(), sizeof *back);
    EXPECT_EQ(back->pngPathArrCount, 1u);
    EXPECT_STREQ(back->pngPathArr[0], "missing.png");
    EXPECT_EQ(back->imageWidth, 40);
    EXPECT_EQ(back->timeInterval, 100u);
    EXPECT_FLOAT_EQ(back->landscapeOffset[0], 0.25f);
    EXPECT_EQ(back->fixedFrame, -1);
    ASSERT_EQ(copy.readObject("{\"type\":\"FixedStickersAnimationFilter\",\"ext_data\":{\"pngPathArrCount\":500}}"), 0);
    copy.extData(back.get(), sizeof *back);
    EXPECT_EQ(back->pngPathArrCount, 80u);
    EXPECT_EQ(back->triggers, -1);
    EXPECT_EQ(back->timeInterval, 200u);
}

// The record comes out whole whatever size the caller names, and nothing
// is written past it.
TEST_F(FixedSticker, TheWholeRecordIsCopiedOutWhateverSizeIsNamed) {
    send();
    for (unsigned named : {0u, 8u}) {
        std::vector<uint8_t> buffer(sizeof(FixedStickersExtData) + 16, 0xAB);
        ASSERT_EQ(SF_GetFilterExtData(ctx_, f_, buffer.data(), named), SF_Result_Success);
        EXPECT_EQ(memcmp(buffer.data(), ext_.get(), sizeof(FixedStickersExtData)), 0) << named;
        EXPECT_EQ(std::count(buffer.begin() + sizeof(FixedStickersExtData), buffer.end(), uint8_t(0xAB)), 16) << named;
    }
}

using SvgaSource = FaceFilterTest;

TEST_F(SvgaSource, PlaysAtItsOwnRateOrTheOwnersInterval) {
    const unsigned id = create("FixedStickersSVGAFilter");
    auto* source = dynamic_cast<FixedStickersSVGAFilter*>(filter(id));
    ASSERT_NE(source, nullptr);
    FixedStickersSVGAExtData e{};
    ASSERT_EQ(SF_GetFilterExtData(ctx_, id, &e, sizeof e), SF_Result_Success);
    EXPECT_EQ(e.timeInterval, 200u);
    CopyText(e.svgaFile, svgaAnimation());
    ASSERT_EQ(SF_SetFilterExtData(ctx_, id, &e), SF_Result_Success);
    const Image in = GradientFrame(32, 32);
    // The output is left alone; the source's texture holds the frame.
    EXPECT_EQ(Compare(apply(id, in, nullptr).px, std::vector<uint8_t>(in.px.size(), 0)).max, 0);
    ASSERT_NE(source->getSvgaTexture(), nullptr);
    SF_GetFilterExtData(ctx_, id, &e, sizeof e);
    EXPECT_EQ(e.timeInterval, 100u);
    EXPECT_EQ(e.fixedFrames, 2);
    EXPECT_EQ(e.imageWidth, 40);
    std::vector<int> frames;
    for (int i = 0; i < 4; ++i, now_ += 100) {
        apply(id, in, nullptr);
        frames.push_back(source->currentFrame());
    }
    EXPECT_NE(frames[0], frames[1]);
    EXPECT_EQ(frames[0], frames[2]);
    std::vector<uint8_t> px(40 * 40 * 4);
    ASSERT_TRUE(
        source->getSvgaTexture()->copyTexToMemry(px.data(), context()->sharedFrameBufferID(), SF_PIXEL_FORMAT_RGBA));
    const uint8_t* centre = &px[(20 * 40 + 20) * 4];
    EXPECT_EQ(centre[0] > 200, source->currentFrame() == 0);
    EXPECT_EQ(centre[2] > 200, source->currentFrame() == 1);
    // The owner's interval, pushed before each frame, wins: 400 to 900 ms
    // into the animation is still its first second.
    source->setTimeInterval(1000);
    for (int i = 0; i < 6; ++i, now_ += 100) {
        apply(id, in, nullptr);
        EXPECT_EQ(source->currentFrame(), 0);
    }
    apply(id, in, nullptr);
    EXPECT_EQ(source->currentFrame(), 1);
    // A pinned frame changes nothing else.
    FixedStickersSVGAExtData pin{};
    pin.fixedFrameIdx = 1;
    ASSERT_EQ(SF_SetFilterExtData(ctx_, id, &pin), SF_Result_Success);
    apply(id, in, nullptr);
    EXPECT_EQ(source->currentFrame(), 1);
    SF_GetFilterExtData(ctx_, id, &e, sizeof e);
    EXPECT_EQ(e.imageWidth, 40);
}

// Play mode 3 runs the frames once and holds the last; the last frame is
// found by an unsigned comparison, so a record without frames reaches its
// "last" one (n - 1) only at the very end of the 32-bit clock and keeps its
// previous frame before that.
TEST_F(SvgaSource, PlayModeThreeHoldsTheLastFrame) {
    struct Case {
        int32_t frames;
        uint32_t interval;
        uint64_t ms;
        int expected;
    };
    const Case cases[] = {{10, 100, 0, 0},         {10, 100, 850, 8},       {10, 100, 900, 9},
                          {10, 100, 5000, 9},      {10, 1, 0xFFFFFFFFu, 9}, {0, 1, 0xFFFFFFFEu, 0},
                          {0, 1, 0xFFFFFFFFu, -1}, {-1, 1, 0xFFFFFFFDu, 0}, {-1, 1, 0xFFFFFFFEu, -2}};
    const Image in = GradientFrame(16, 16);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames, " << c.ms << " ms");
        const unsigned id = create("FixedStickersSVGAFilter");
        auto* source = dynamic_cast<FixedStickersSVGAFilter*>(filter(id));
        ASSERT_NE(source, nullptr);
        FixedStickersSVGAExtData e{};
        ASSERT_EQ(SF_GetFilterExtData(ctx_, id, &e, sizeof e), SF_Result_Success);
        e.fixedFrames = c.frames;
        e.timeInterval = c.interval;
        e.playMode = 3;
        ASSERT_EQ(SF_SetFilterExtData(ctx_, id, &e), SF_Result_Success);
        apply(id, in, nullptr);
        source->setStartTime(context()->timestamp());
        now_ += c.ms;
        apply(id, in, nullptr);
        EXPECT_EQ(source->currentFrame(), c.expected);
    }
}

// With no animation loaded the frame texture is still made at the record's
// size, whatever that size is; the record's blend pass is chosen on the
// frame all the same.
TEST_F(SvgaSource, TextureTakesTheRecordsSizeAndTheBlendPassIsChosen) {
    struct Case {
        int32_t width, height;
        int texWidth, texHeight;
        bool glTexture;
    };
    for (const Case& c : {Case{9000, 4, 9000, 4, true}, Case{40, 30, 40, 30, true}, Case{0, 0, 0, 0, false}}) {
        const unsigned id = create("FixedStickersSVGAFilter");
        auto* source = dynamic_cast<FixedStickersSVGAFilter*>(filter(id));
        ASSERT_NE(source, nullptr);
        FixedStickersSVGAExtData e{};
        ASSERT_EQ(SF_GetFilterExtData(ctx_, id, &e, sizeof e), SF_Result_Success);
        e.imageWidth = c.width, e.imageHeight = c.height;
        e.blendMode = 7;
        ASSERT_EQ(SF_SetFilterExtData(ctx_, id, &e), SF_Result_Success);
        engine_test::LogCapture log;
        const uint8_t level = g_logLevel;
        g_logLevel |= kLogDebug;
        apply(id, GradientFrame(16, 16), nullptr);
        g_logLevel = level;
        ASSERT_NE(source->getSvgaTexture(), nullptr);
        EXPECT_EQ(source->getSvgaTexture()->width(), c.texWidth) << c.width;
        EXPECT_EQ(source->getSvgaTexture()->height(), c.texHeight) << c.height;
        EXPECT_EQ(source->getSvgaTextureId() != 0, c.glTexture) << c.width;
        if (c.width == 9000) {
            EXPECT_EQ(log.count(std::string("Begin init shader! [") + BlendPassName(7) + "]"), 1u);
        }
    }
}

// An animation that gives no frame rate has no interval of its own: 1000 / 0
// has no 32-bit value, so the record's interval stays in force.
TEST_F(SvgaSource, AnAnimationWithoutAFrameRateKeepsTheRecordsInterval) {
    svgaAnimation();
    dir_.write("still.spec", R"({"movie": {"fps": 0, "frames": 2, "viewBox": {"width": 40, "height": 40}},
      "images": {"r": "red"}, "sprites": [{"imageKey": "r", "frames": [{"alpha": 1}, {"alpha": 1}]}]})");
    const unsigned id = create("FixedStickersSVGAFilter");
    FixedStickersSVGAExtData e{};
    ASSERT_EQ(SF_GetFilterExtData(ctx_, id, &e, sizeof e), SF_Result_Success);
    CopyText(e.svgaFile, "still.spec");
    ASSERT_EQ(SF_SetFilterExtData(ctx_, id, &e), SF_Result_Success);
    apply(id, GradientFrame(16, 16), nullptr);
    ASSERT_EQ(SF_GetFilterExtData(ctx_, id, &e, sizeof e), SF_Result_Success);
    EXPECT_EQ(e.fixedFrames, 2);
    EXPECT_EQ(e.timeInterval, 200u);
}

// The record comes out whole, whatever size the caller names, and nothing
// is written past it.
TEST_F(SvgaSource, TheWholeRecordIsCopiedOutWhateverSizeIsNamed) {
    const unsigned id = create("FixedStickersSVGAFilter");
    FixedStickersSVGAExtData e{};
    ASSERT_EQ(SF_GetFilterExtData(ctx_, id, &e, sizeof e), SF_Result_Success);
    CopyText(e.svgaFile, "sticker.spec");
    e.imageWidth = 64;
    ASSERT_EQ(SF_SetFilterExtData(ctx_, id, &e), SF_Result_Success);
    for (unsigned named : {0u, 8u}) {
        std::vector<uint8_t> buffer(sizeof e + 16, 0xAB);
        ASSERT_EQ(SF_GetFilterExtData(ctx_, id, buffer.data(), named), SF_Result_Success);
        EXPECT_EQ(memcmp(buffer.data(), &e, sizeof e), 0) << named;
        EXPECT_EQ(std::count(buffer.begin() + sizeof e, buffer.end(), uint8_t(0xAB)), 16) << named;
    }
}

// The sticker shows the animation its record names, also by a name that
// fills the whole field with no terminator (the source is handed all of it).
TEST_F(SvgaSource, StickerShowsTheAnimation) {
    const std::string name = svgaAnimation();
    const std::string folder(sizeof FixedStickersExtData::svgaFile - name.size() - 1, 'd');
    std::filesystem::create_directories(dir_.path() / folder);
    for (const char* file : {name.c_str(), "red.png", "blue.png"})
        std::filesystem::copy_file(dir_.path() / file, dir_.path() / folder / file);
    for (const std::string& named : {name, folder + "/" + name}) {
        SCOPED_TRACE(named.size());
        const unsigned id = create("FixedStickersAnimationFilter");
        auto e = std::make_unique<FixedStickersExtData>();
        ASSERT_EQ(SF_GetFilterExtData(ctx_, id, e.get(), sizeof *e), SF_Result_Success);
        ASSERT_LE(named.size(), sizeof e->svgaFile);
        memcpy(e->svgaFile, named.data(), named.size());
        e->imageWidth = 40, e->imageHeight = 40;
        ASSERT_EQ(SF_SetFilterExtData(ctx_, id, e.get()), SF_Result_Success);
        const Image in = UniformFrame(W, H, 0, 0, 0, 255);
        bool red = false, blue = false;
        for (int i = 0; i < 2; ++i, now_ += 100) {
            const Rgba c = at(apply(id, in, nullptr), 0.5, 0.5);
            red = red || c[0] > 0.9, blue = blue || c[2] > 0.9;
        }
        EXPECT_TRUE(red && blue);
        EXPECT_EQ(SF_DestroyFilter(ctx_, id), SF_Result_Success);
    }
}

}  // namespace
