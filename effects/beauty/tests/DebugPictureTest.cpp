// A debug picture is a side product: asking for one, into a texture of
// another size than the frame, leaves the filtered frame as it is without.
// A frame that is its own output comes out as from a separate input.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "effects/beauty/tests/BeautyFixture.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/engine/tests/EngineTestSupport.h"

using namespace engine_test;
using namespace beauty_test;

namespace {

constexpr int W = 64, H = 48;

class DebugPicture : public BeautyContext, public ::testing::WithParamInterface<const char*> {};

TEST_P(DebugPicture, ASmallerDebugTextureLeavesTheNv12OutputAsWithout) {
    // Two filters of the type, so that a filter's own history (skin maps,
    // temporal state) is the same for both.
    unsigned plain = 0, withDebug = 0;
    ASSERT_EQ(SF_CreateFilter(ctx, GetParam(), &plain), SF_Result_Success);
    ASSERT_EQ(SF_CreateFilter(ctx, GetParam(), &withDebug), SF_Result_Success);
    std::mt19937 rng(5);
    std::vector<uint8_t> y(size_t(W) * H), uv(size_t(W / 2) * (H / 2) * 2);
    for (auto& v : y) v = uint8_t(120 + rng() % 60);
    // Skin-coloured chroma, so that the skin-weighted variants change the frame.
    for (size_t k = 0; k < uv.size(); k += 2) uv[k] = 105, uv[k + 1] = 145;
    HostTexture yT(W, H, GL_LUMINANCE, y.data()), uvT(W / 2, H / 2, GL_LUMINANCE_ALPHA, uv.data());
    HostTexture a(W, H, GL_RGBA, nullptr), b(W, H, GL_RGBA, nullptr), dbg(W / 2, H / 2, GL_RGBA, nullptr);
    _SF_Texture yr = yT.record(), uvr = uvT.record(), ar = a.record(), br = b.record(), dr = dbg.record();
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_EQ(SF_ApplyFilterYUV(ctx, plain, &yr, &uvr, &ar, nullptr, nullptr), SF_Result_Success);
        ASSERT_EQ(SF_ApplyFilterYUV(ctx, withDebug, &yr, &uvr, &br, &dr, nullptr), SF_Result_Success);
        EXPECT_EQ(a.read(), b.read()) << GetParam() << ", frame " << frame;
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, DebugPicture,
                         ::testing::Values("BeautyFilter0", "BeautyFilter1", "BeautyFilter2", "BeautyFilter3",
                                           "BeautyFilter4", "BeautyFilter5", "BeautyFilter6", "BeautyFilter7",
                                           "BeautyFilter8", "Denoise"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace

namespace {

class InPlace : public BeautyContext, public ::testing::WithParamInterface<const char*> {};

TEST_P(InPlace, AFrameThatIsItsOwnOutputComesOutAsFromASeparateInput) {
    unsigned id = 0;
    ASSERT_EQ(SF_CreateFilter(ctx, GetParam(), &id), SF_Result_Success);
    std::mt19937 rng(9);
    std::vector<uint8_t> px(size_t(W) * H * 4);
    for (size_t k = 0; k < px.size(); k += 4)
        px[k] = uint8_t(180 + rng() % 40), px[k + 1] = uint8_t(120 + rng() % 40), px[k + 2] = uint8_t(100 + rng() % 40),
        px[k + 3] = 255;
    const auto [separate, inPlace] = separateAndInPlace(id, px, W, H, nullptr);
    EXPECT_EQ(inPlace, separate);
}

// The filters with an RGBA chain of their own (the others copy RGBA frames).
INSTANTIATE_TEST_SUITE_P(Variants, InPlace,
                         ::testing::Values("BeautyFilter0", "BeautyFilter2", "BeautyFilter4", "BeautyFilter5",
                                           "BeautyFilter6", "BeautyFaceUFilter", "Denoise"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace

namespace {

class DebugAtFrameSize : public BeautyContext {};

// The variants whose debug picture is a copy pass of their chain (the
// standard filter's RGBA path, variants 3, 4 and 5 at the high device level)
// draw it like their other passes, at the frame's size: a larger debug
// texture takes the picture, texel for texel as a frame-sized one does, in
// its lower left corner, and keeps its other texels.
TEST_F(DebugAtFrameSize, ALargerDebugTextureTakesThePictureInItsCornerUnscaled) {
    struct Case {
        const char* type;
        bool nv12;
    };
    for (const Case& c : {Case{"BeautyFilter2", false}, Case{"BeautyFilter3", true}, Case{"BeautyFilter4", false},
                          Case{"BeautyFilter4", true}, Case{"BeautyFilter5", false}, Case{"BeautyFilter5", true}}) {
        SCOPED_TRACE(std::string(c.type) + (c.nv12 ? " NV12" : " RGBA"));
        unsigned id = 0;
        ASSERT_EQ(SF_CreateFilter(ctx, c.type, &id), SF_Result_Success);
        std::mt19937 rng(7);
        std::vector<uint8_t> rgba(size_t(W) * H * 4), y(size_t(W) * H), uv(size_t(W / 2) * (H / 2) * 2);
        for (size_t k = 0; k < rgba.size(); k += 4)
            rgba[k] = uint8_t(180 + rng() % 40), rgba[k + 1] = uint8_t(120 + rng() % 40),
            rgba[k + 2] = uint8_t(100 + rng() % 40), rgba[k + 3] = 255;
        for (auto& v : y) v = uint8_t(120 + rng() % 60);
        for (size_t k = 0; k < uv.size(); k += 2) uv[k] = 105, uv[k + 1] = 145;
        HostTexture in(W, H, GL_RGBA, rgba.data()), yT(W, H, GL_LUMINANCE, y.data()),
            uvT(W / 2, H / 2, GL_LUMINANCE_ALPHA, uv.data()), out(W, H, GL_RGBA, nullptr);
        const std::vector<uint8_t> marker = [] {
            std::vector<uint8_t> m(size_t(2 * W) * (2 * H) * 4);
            for (size_t k = 0; k < m.size(); k += 4) m[k] = 0x11, m[k + 1] = 0x22, m[k + 2] = 0x33, m[k + 3] = 0x44;
            return m;
        }();
        HostTexture same(W, H, GL_RGBA, nullptr), large(2 * W, 2 * H, GL_RGBA, marker.data());
        _SF_Texture ir = in.record(), yr = yT.record(), uvr = uvT.record(), orr = out.record();
        auto apply = [&](HostTexture& debug) {
            _SF_Texture dr = debug.record();
            if (c.nv12)
                ASSERT_EQ(SF_ApplyFilterYUV(ctx, id, &yr, &uvr, &orr, &dr, nullptr), SF_Result_Success);
            else
                ASSERT_EQ(SF_ApplyFilterRGBA(ctx, id, &ir, &orr, &dr, nullptr), SF_Result_Success);
        };
        apply(same);
        apply(large);
        const auto expected = same.read(), got = large.read();
        int cornerOff = 0, elsewhereOff = 0;
        for (int row = 0; row < 2 * H; ++row)
            for (int x = 0; x < 2 * W; ++x)
                for (int k = 0; k < 4; ++k) {
                    const uint8_t v = got[(size_t(row) * 2 * W + x) * 4 + k];
                    if (row < H && x < W)
                        cornerOff += v != expected[(size_t(row) * W + x) * 4 + k];
                    else
                        elsewhereOff += v != marker[size_t(k)];
                }
        EXPECT_EQ(cornerOff, 0);
        EXPECT_EQ(elsewhereOff, 0);
    }
}

}  // namespace
