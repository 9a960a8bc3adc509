// The matting blend filter over generated frames, image sequences and
// mattes, compared with a CPU run of its pass.
#include <cstring>
#include <filesystem>

#include "effects/catalogue/ColourFilters.h"
#include "effects/catalogue/tests/CatalogueTestSupport.h"
#include "effects/engine/FrameData.h"

using namespace catalogue_test;
using namespace SaffraFilter;

namespace {

constexpr int W = 40, H = 48;

// Frame i of the sequence: red across (so mirroring shows), green tells
// the frames apart.
Image SequenceFrame(int i) {
    Image img(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t* p = &img.px[(size_t(y) * W + x) * 4];
            p[0] = uint8_t(x * 255 / (W - 1)), p[1] = uint8_t(60 * i + 20), p[2] = 90, p[3] = 255;
        }
    return img;
}

// A matte whose alpha rises from the bottom row (0) to the top (255).
Image RisingMatte() {
    Image img(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) memset(&img.px[(size_t(y) * W + x) * 4], uint8_t(y * 255 / (H - 1)), 4);
    return img;
}

class MattingBlend : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        f_ = create("MattingBlendFilter");
        matteTexture_ = std::make_unique<engine_test::HostTexture>(W, H, GL_RGBA, matte_.px.data());
        for (int i = 0; i < 3; ++i) {
            frames_.push_back(SequenceFrame(i));
            const std::string path = (dir_ / ("frame" + std::to_string(i) + ".png")).string();
            ASSERT_TRUE(SavePng(path.c_str(), frames_[i].px.data(), W, H, SF_PIXEL_FORMAT_RGBA));
            strcpy(ext_->pngPathArr[i], path.c_str());
        }
        ext_->pngPathArrCount = 3;
        ext_->opacity = 1;
        ext_->timeInterval = 200;
        ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, ext_.get()), SF_Result_Success);
        filter(f_)->setStartTime(0);
    }
    void setMirrorConfig(int32_t on) { context()->setConfig(SF_ConfigKey_IsMirror, &on); }
    // What the pass draws over in with frame i of the sequence.
    Image expected(const Image& in, int frame, bool mirrored, int mode, double opacity) {
        return Render(W, H, [&](double u, double v) {
            const double a = matte_.sample(u, v)[3] * opacity;
            const Rgba seq = frames_[frame].sample(mirrored ? 1 - u : u, v), person = in.sample(u, v);
            Rgba c{0, 0, 0, 1};
            for (int k = 0; k < 3; ++k) {
                if (mode == 0)
                    c[k] = seq[k] + (person[k] - seq[k]) * a;
                else
                    c[k] = a > 0.49 && a < 0.51 ? 1.0 : (a <= 0.49 ? seq[k] : person[k]);
            }
            return c;
        });
    }
    _SF_FrameData* frameWithMatte(int mode) {
        frame_->mattingTexture = matteTexture_->record();
        frame_->mattingBlendMode = mode;
        return frame_.get();
    }

    unsigned f_ = 0;
    std::vector<Image> frames_;
    Image matte_ = RisingMatte();
    std::unique_ptr<engine_test::HostTexture> matteTexture_;  // made once GL is up
    std::unique_ptr<_SF_MattingBlendFilterExtData> ext_ = std::make_unique<_SF_MattingBlendFilterExtData>();
    std::unique_ptr<_SF_FrameData> frame_ = std::make_unique<_SF_FrameData>();
};

// The sequence steps one frame per interval and wraps; the person stays
// where the matte is opaque; the sequence is mirrored only when the
// context does not mirror and the record does not ask for it either.
TEST_F(MattingBlend, SequenceShowsBehindThePersonFrameByFrame) {
    const Image in = GradientFrame(W, H);
    struct Case {
        uint64_t t;
        int frame;
        int32_t contextMirror, recordMirror;
        bool mirrored;
        int mode;
        float opacity;
    } cases[] = {
        {0, 0, 1, 0, false, 0, 1.0f},  {199, 0, 1, 0, false, 0, 1.0f}, {200, 1, 1, 0, false, 0, 0.5f},
        {599, 2, 0, 0, true, 0, 1.0f}, {600, 0, 0, 1, false, 1, 1.0f}, {1250, 0, 1, 1, true, 1, 1.0f},
        {450, 2, 0, 0, true, 1, 1.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.t);
        setMirrorConfig(k.contextMirror);
        ext_->isMirror = k.recordMirror;
        ext_->opacity = k.opacity;
        ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, ext_.get()), SF_Result_Success);
        context()->setTimestamp(k.t);
        const Image got = apply(f_, in, frameWithMatte(k.mode));
        const Diff d = Compare(got.px, expected(in, k.frame, k.mirrored, k.mode, k.opacity).px);
        EXPECT_LE(d.max, 2) << "pixel " << d.at;
    }
    // The hard cut draws its outline: matte rows 125..130 of 255 are white.
    const Image cut = apply(f_, in, frameWithMatte(1));
    int white = 0;
    for (int y = 0; y < H; ++y) {
        const uint8_t* p = &cut.px[(size_t(y) * W + 5) * 4];
        white += p[0] == 255 && p[1] == 255 && p[2] == 255;
    }
    EXPECT_EQ(white, 1);
}

TEST_F(MattingBlend, WithoutMatteOrFramesTheInputPasses) {
    const Image in = GradientFrame(W, H);
    context()->setTimestamp(300);
    filter(f_)->setDebug(true);
    Image debug;
    EXPECT_EQ(Compare(apply(f_, in, nullptr, &debug).px, in.px).max, 0);
    EXPECT_EQ(Compare(debug.px, in.px).max, 0);
    frame_->mattingTexture = _SF_Texture{};
    EXPECT_EQ(Compare(apply(f_, in, frame_.get()).px, in.px).max, 0);
    // With a matte, the debug picture is the current frame of the sequence.
    apply(f_, in, frameWithMatte(0), &debug);
    EXPECT_EQ(Compare(debug.px, frames_[1].px).max, 0);

    // A frame whose image is missing passes the input, and loads once it is
    // there.
    const std::string path = ext_->pngPathArr[1];
    std::filesystem::rename(path, path + ".away");
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, ext_.get()), SF_Result_Success);
    EXPECT_EQ(Compare(apply(f_, in, frameWithMatte(0)).px, in.px).max, 0);
    std::filesystem::rename(path + ".away", path);
    EXPECT_LE(Compare(apply(f_, in, frameWithMatte(0)).px, expected(in, 1, false, 0, 1).px).max, 2);
}

// The debug picture is drawn at the output's size: a larger debug texture
// gets the current frame in its first W x H pixels and keeps the rest.
TEST_F(MattingBlend, TheDebugFrameIsDrawnAtTheOutputsSize) {
    const Image in = GradientFrame(W, H);
    context()->setTimestamp(300);
    filter(f_)->setDebug(true);
    const std::vector<uint8_t> fill(size_t(2 * W) * 2 * H * 4, 7);
    engine_test::HostTexture i(W, H, GL_RGBA, in.px.data()), o(W, H, GL_RGBA, nullptr);
    engine_test::HostTexture d(2 * W, 2 * H, GL_RGBA, fill.data());
    _SF_Texture ir = i.record(), orr = o.record(), dr = d.record();
    ASSERT_EQ(SF_ApplyFilterRGBA(ctx_, f_, &ir, &orr, &dr, frameWithMatte(0)), SF_Result_Success);
    const std::vector<uint8_t> got = d.read();
    std::vector<uint8_t> corner, rest;
    for (int y = 0; y < 2 * H; ++y)
        for (int x = 0; x < 2 * W; ++x) {
            const uint8_t* p = &got[(size_t(y) * 2 * W + x) * 4];
            (x < W && y < H ? corner : rest).insert((x < W && y < H ? corner : rest).end(), p, p + 4);
        }
    EXPECT_EQ(Compare(corner, frames_[1].px).max, 0);
    EXPECT_EQ(rest, std::vector<uint8_t>(rest.size(), 7));
}

// Counts beyond the 80 paths are held to them, a path that fills its field
// is kept as it was given, and an interval of 0 is one millisecond.
TEST_F(MattingBlend, HostBlocksAreBounded) {
    const Image in = GradientFrame(W, H);
    ext_->pngPathArrCount = 1000;
    ext_->timeInterval = 0;
    memset(ext_->pngPathArr[79], 'x', sizeof ext_->pngPathArr[79]);
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, ext_.get()), SF_Result_Success);
    auto back = std::make_unique<_SF_MattingBlendFilterExtData>();
    ASSERT_EQ(SF_GetFilterExtData(ctx_, f_, back.get(), sizeof *back), SF_Result_Success);
    EXPECT_EQ(back->pngPathArrCount, 80u);
    EXPECT_EQ(memcmp(back->pngPathArr, ext_->pngPathArr, sizeof back->pngPathArr), 0);
    context()->setTimestamp(81);  // frame 1 at one frame per millisecond
    EXPECT_LE(Compare(apply(f_, in, frameWithMatte(0)).px, expected(in, 1, false, 0, 1).px).max, 2);
}

}  // namespace
