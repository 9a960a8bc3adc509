// The tracked plane animation: its intro, loop and outro by the clock, and
// the plane of PNG frames drawn on the tracked pose.
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "effects/catalogue/TrackPlaneAnimationFilter.h"
#include "effects/catalogue/tests/CatalogueTestSupport.h"
#include "effects/catalogue/tests/StateCallCount.h"
#include "effects/engine/FrameData.h"
#include "effects/foundation/Log.h"

using namespace catalogue_test;
using namespace SaffraFilter;

namespace {

constexpr int W = 64, H = 48;

std::vector<std::string> g_debugLines;
void debugSink(const char* line, int level) {
    if (level == kLogDebug && std::strncmp(line, "t:", 2) == 0) g_debugLines.emplace_back(line);
}

TEST(TrackPlaneFrames, IntroLoopAndOutro) {
    // Ten frames, intro 2, outro 3, 100 ms a frame.
    std::vector<int> tracked;
    for (uint64_t t = 0; t < 1200; t += 100) tracked.push_back(TrackPlaneFrameIndex(t, 100, 10, true, 2, 3, 0, 0));
    EXPECT_EQ(tracked, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 2, 3, 4, 5, 6}));
    // Play once: from 900 ms the last loop frame stays.
    EXPECT_EQ(TrackPlaneFrameIndex(850, 100, 10, true, 2, 3, 3, 0), 3);
    EXPECT_EQ(TrackPlaneFrameIndex(900, 100, 10, true, 2, 3, 3, 0), 6);
    EXPECT_EQ(TrackPlaneFrameIndex(5000, 100, 10, true, 2, 3, 3, 0), 6);
    // Tracking lost at 5000 ms: 7, 8, 9, then nothing.
    std::vector<int> outro;
    for (uint64_t t = 5000; t < 5400; t += 100) outro.push_back(TrackPlaneFrameIndex(t, 100, 10, false, 2, 3, 0, 5000));
    EXPECT_EQ(outro, (std::vector<int>{7, 8, 9, -1}));
    // Never tracked, a clock before the end of tracking, no loop, a zero
    // frame time.
    EXPECT_EQ(TrackPlaneFrameIndex(100, 100, 10, false, 2, 3, 0, 0), -1);
    EXPECT_EQ(TrackPlaneFrameIndex(4000, 100, 10, false, 2, 3, 0, 5000), -1);
    EXPECT_EQ(TrackPlaneFrameIndex(4999, 1, 10, false, 2, 3, 0, 5000), -1);
    EXPECT_EQ(TrackPlaneFrameIndex(700, 100, 5, true, 2, 3, 0, 0), 2);
    EXPECT_EQ(TrackPlaneFrameIndex(7, 0, 10, true, 2, 3, 0, 0), 2);  // 7 ms at 1 ms a frame
}

// Played once with no loop frames (intro + outro = all ten): once the whole
// count has elapsed the frame before the outro, the intro's last, stays.
TEST(TrackPlaneFrames, PlayedOnceWithoutLoopHoldsTheFrameBeforeTheOutro) {
    EXPECT_EQ(TrackPlaneFrameIndex(800, 100, 10, true, 4, 6, 3, 0), 4);  // the count not yet elapsed
    EXPECT_EQ(TrackPlaneFrameIndex(900, 100, 10, true, 4, 6, 3, 0), 3);
    EXPECT_EQ(TrackPlaneFrameIndex(3000, 100, 10, true, 4, 6, 3, 0), 3);
    EXPECT_EQ(TrackPlaneFrameIndex(3000, 100, 10, true, 4, 6, 0, 0),
              4);  // repeating: the index stays at the intro's end
}

class TrackPlane : public CatalogueTest {
protected:
    // A 16 x 16 red PNG frame beside the effect: its path.
    std::string redFrame() {
        const Image red = UniformFrame(16, 16, 255, 0, 0, 255);
        const std::string path = (dir_ / "frame0.png").string();
        EXPECT_TRUE(SavePng(path.c_str(), red.px.data(), 16, 16, SF_PIXEL_FORMAT_RGBA));
        return path;
    }
    // A frame whose face is tracked at the identity pose.
    static std::unique_ptr<_SF_FrameData> trackedFrame() {
        auto frame = std::make_unique<_SF_FrameData>();
        for (int i = 0; i < 16; i += 5) frame->cameraMat[i] = 1;
        frame->trackOn = 1;
        return frame;
    }
};

TEST_F(TrackPlane, PlaneOfFramesOnTheTrackedPose) {
    const std::string path = redFrame();
    const unsigned f = create("TrackPlaneAnimationFilter");
    auto ext = std::make_unique<_SF_TrackPlaneAnimationFilterExtData>();
    ASSERT_EQ(SF_GetFilterExtData(ctx_, f, ext.get(), sizeof *ext), SF_Result_Success);
    EXPECT_EQ(ext->location_mode, 4u);
    const Image in = UniformFrame(W, H, 20, 40, 60, 255);
    // No source: a copy.
    EXPECT_EQ(Compare(apply(f, in).px, in.px).max, 0);
    strcpy(ext->pngPathArr[0], path.c_str());
    ext->pngPathArrCount = 1000;  // held to the 80 paths of the record
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f, ext.get()), SF_Result_Success);
    ASSERT_EQ(SF_GetFilterExtData(ctx_, f, ext.get(), sizeof *ext), SF_Result_Success);
    EXPECT_EQ(ext->pngPathArrCount, 80u);
    ext->pngPathArrCount = 1;
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f, ext.get()), SF_Result_Success);
    setFloat(f, "Width", 0.25f);

    auto frame = trackedFrame();
    // Each PNG frame's choice is told on the debug log.
    const uint8_t mask = g_logLevel;
    g_logLevel = 0xFF;
    g_debugLines.clear();
    SetLogLevelCallback(debugSink);
    const Image got = apply(f, in, frame.get());
    SetLogLevelCallback(nullptr);
    g_logLevel = mask;
    ASSERT_EQ(g_debugLines.size(), 1u);
    EXPECT_TRUE(std::regex_match(g_debugLines[0], std::regex("t:[0-9]+, ti:200, cnt:1, track:1, frame:0")))
        << g_debugLines[0];
    // A 16 x 16 plane (a quarter of the width, square frame) at the centre.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool inside = x >= 24 && x < 40 && y >= 16 && y < 32;
            ASSERT_EQ(got.px[(size_t(y) * W + x) * 4], inside ? 255 : 20) << x << "," << y;
        }
    // Tracking lost with no tracked time in the effect: the frame passes.
    frame->trackOn = 0;
    EXPECT_EQ(Compare(apply(f, in, frame.get()).px, in.px).max, 0);
}

// Through its layer (opacity below one) the plane is drawn with one viewport
// and blending switched off once, for the layer and the blend pass alike.
TEST_F(TrackPlane, TheLayerAndItsBlendShareOneViewportAndBlendingOff) {
    const std::string path = redFrame();
    const unsigned f = create("TrackPlaneAnimationFilter");
    auto ext = std::make_unique<_SF_TrackPlaneAnimationFilterExtData>();
    ASSERT_EQ(SF_GetFilterExtData(ctx_, f, ext.get(), sizeof *ext), SF_Result_Success);
    strcpy(ext->pngPathArr[0], path.c_str());
    ext->pngPathArrCount = 1;
    ext->opacity = 0.5f;
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f, ext.get()), SF_Result_Success);
    setFloat(f, "Width", 0.25f);
    auto frame = trackedFrame();
    const Image in = UniformFrame(W, H, 20, 40, 60, 255);
    Image drawn;
    const StateCalls calls = CountFrame(context(), filter(f), in, frame.get(), &drawn);
    const int centre = drawn.px[(size_t(H / 2) * W + W / 2) * 4];
    EXPECT_GT(centre, 100);  // half the plane's red over the frame
    EXPECT_LT(centre, 200);
    EXPECT_EQ(calls.viewports, 1);
    EXPECT_EQ(calls.blendOffs, 1);
}

// An untracked frame after the outro (or before any tracking) still picks
// the last frame and loads it, so a requested "Size" is taken from that
// frame's shape before the input passes through.
TEST_F(TrackPlane, AnUntrackedFrameTakesTheRequestedSizeFromTheLastFrame) {
    const Image square = UniformFrame(16, 16, 255, 0, 0, 255), tall = UniformFrame(16, 32, 0, 255, 0, 255);
    const std::string p0 = (dir_ / "frame0.png").string(), p1 = (dir_ / "frame1.png").string();
    ASSERT_TRUE(SavePng(p0.c_str(), square.px.data(), 16, 16, SF_PIXEL_FORMAT_RGBA));
    ASSERT_TRUE(SavePng(p1.c_str(), tall.px.data(), 16, 32, SF_PIXEL_FORMAT_RGBA));
    const unsigned f = create("TrackPlaneAnimationFilter");
    auto ext = std::make_unique<_SF_TrackPlaneAnimationFilterExtData>();
    ASSERT_EQ(SF_GetFilterExtData(ctx_, f, ext.get(), sizeof *ext), SF_Result_Success);
    strcpy(ext->pngPathArr[0], p0.c_str());
    strcpy(ext->pngPathArr[1], p1.c_str());
    ext->pngPathArrCount = 2;
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f, ext.get()), SF_Result_Success);
    setFloat(f, "Size", 16);  // 16 pixels high

    const Image in = UniformFrame(W, H, 20, 40, 60, 255);
    auto frame = std::make_unique<_SF_FrameData>();
    for (int i = 0; i < 16; i += 5) frame->cameraMat[i] = 1;
    frame->trackOn = 0;
    const uint8_t mask = g_logLevel;
    g_logLevel = 0xFF;
    g_debugLines.clear();
    SetLogLevelCallback(debugSink);
    const Image untracked = apply(f, in, frame.get());
    SetLogLevelCallback(nullptr);
    g_logLevel = mask;
    EXPECT_EQ(Compare(untracked.px, in.px).max, 0);
    ASSERT_EQ(g_debugLines.size(), 1u);
    EXPECT_TRUE(std::regex_match(g_debugLines[0], std::regex("t:[0-9]+, ti:200, cnt:2, track:0, frame:1")))
        << g_debugLines[0];
    // The tall frame: 16 high makes it 8 wide, an eighth of the output.
    EXPECT_FLOAT_EQ(filter(f)->paramf("Width")->val, 16.0f / 2 / W);
    EXPECT_FLOAT_EQ(filter(f)->paramf("Multiple")->val, 1);
    EXPECT_FLOAT_EQ(filter(f)->paramf("Size")->val, -1);

    // Tracked, the first (square) frame on that 8-pixel-wide plane.
    frame->trackOn = 1;
    const Image got = apply(f, in, frame.get());
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool inside = x >= 28 && x < 36 && y >= 20 && y < 28;
            ASSERT_EQ(got.px[(size_t(y) * W + x) * 4], inside ? 255 : 20) << x << "," << y;
        }
}

// A compressed frame carries no shape the plane can trust: the record's
// height to width ratio gives it, when there is one.
TEST_F(TrackPlane, CompressedFramesTakeTheirShapeFromTheRecord) {
    // An 8 x 8 ETC1 container of all-zero blocks: a near-black picture.
    static const uint8_t id[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    std::string ktx(reinterpret_cast<const char*>(id), sizeof id);
    for (uint32_t v : {0x04030201u, 0u, 1u, 0u, 0x8D64u, 0u, 8u, 8u, 0u, 0u, 1u, 1u, 0u, 32u})
        for (int i = 0; i < 4; ++i) ktx += char((v >> (8 * i)) & 0xFF);
    ktx += std::string(32, '\0');
    const std::string path = dir_.write("frame0.ktx", ktx).string();
    const unsigned f = create("TrackPlaneAnimationFilter");
    auto ext = std::make_unique<_SF_TrackPlaneAnimationFilterExtData>();
    ASSERT_EQ(SF_GetFilterExtData(ctx_, f, ext.get(), sizeof *ext), SF_Result_Success);
    strcpy(ext->pngPathArr[0], path.c_str());
    ext->pngPathArrCount = 1;
    auto frame = trackedFrame();
    const Image in = UniformFrame(W, H, 20, 40, 60, 255);
    const struct {
        float ratio;
        int top, bottom;  // rows of the plane at the centre column
    } cases[] = {{0, 16, 32}, {0.5f, 20, 28}, {2, 8, 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ratio);
        ext->pngHeightWidthRatio = c.ratio;
        ASSERT_EQ(SF_SetFilterExtData(ctx_, f, ext.get()), SF_Result_Success);
        setFloat(f, "Width", 0.25f);  // 16 pixels wide
        const Image got = apply(f, in, frame.get());
        for (int y = 0; y < H; ++y) {
            const bool inside = y >= c.top && y < c.bottom;
            ASSERT_EQ(got.px[(size_t(y) * W + W / 2) * 4] < 10, inside) << y;
        }
    }
}

}  // namespace
