// Beauty filter variant 1: the skin score from chroma averaged over three
// frames (seen in the debug picture), no change of non-skin texels beyond
// the whole-frame table and matrix (identity by default), whitening of
// skin, and RGBA frames passed unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "effects/beauty/BeautyFilter1.h"
#include "effects/beauty/tests/BeautyFixture.h"
#include "effects/engine/GraphicsEngine.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/engine/tests/EngineTestSupport.h"
#include "effects/render/Context.h"
#include "effects/render/ShaderPasses.h"

using namespace SaffraFilter;
using namespace engine_test;
using namespace beauty_test;

namespace {

constexpr int W = 32, H = 32;

class BeautyVariant1 : public BeautyContext {
protected:
    void SetUp() override {
        BeautyContext::SetUp();
        ASSERT_EQ(SF_CreateFilter(ctx, "BeautyFilter1", &id), SF_Result_Success);
    }
    // One frame of flat luma with the given chroma; returns the output and
    // the debug picture's red at the centre.
    std::vector<uint8_t> frame(uint8_t u, uint8_t v, int* debugRed = nullptr, std::vector<uint8_t>* plain = nullptr) {
        std::vector<uint8_t> y(size_t(W) * H, 150), uv(size_t(W / 2) * (H / 2) * 2);
        for (size_t k = 0; k < uv.size(); k += 2) uv[k] = u, uv[k + 1] = v;
        HostTexture yT(W, H, GL_LUMINANCE, y.data()), uvT(W / 2, H / 2, GL_LUMINANCE_ALPHA, uv.data());
        HostTexture out(W, H, GL_RGBA, nullptr), debug(W, H, GL_RGBA, nullptr), rgb(W, H, GL_RGBA, nullptr);
        _SF_Texture in[2] = {yT.record(), uvT.record()}, outs[2] = {out.record(), debug.record()}, c = rgb.record();
        EXPECT_EQ(SF_ApplyYUV(ctx, id, &in[0], &in[1], &outs[0], &outs[1], nullptr), SF_Result_Success);
        if (debugRed) *debugRed = debug.read()[(size_t(H / 2) * W + W / 2) * 4];
        if (plain) {
            EXPECT_EQ(SF_ConvertYUVToRGB(ctx, &in[0], &in[1], &c), SF_Result_Success);
            *plain = rgb.read();
        }
        return out.read();
    }
    unsigned id = 0;
};

// Chroma at the edge of the skin range scores 0, at its centre 1.
constexpr uint8_t kNoSkinU = 149, kNoSkinV = 193, kSkinU = 102, kSkinV = 146;

// The catalogue's variant passes that no filter fetches are programs of
// their own: the three the catalogue names are the same programs as their
// variant-1 and variant-8 passes, and every one of them compiles (none is
// the blue error pass).
TEST_F(BeautyVariant1, TheCataloguesVariantPassesAreTheirCounterpartsPrograms) {
    struct Case {
        const char* variant;
        const char* same;
    };
    const Case cases[] = {{"beauty6_stage0_pass", "beauty1_stage0_pass"},
                          {"beauty9_guided0_pass", "beauty8_guided0_pass"},
                          {"beauty9_smooth_pass", "beauty8_smooth_pass"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        const ShaderPassSource* variant = FindShaderPass(c.variant);
        const ShaderPassSource* same = FindShaderPass(c.same);
        ASSERT_NE(variant, nullptr);
        ASSERT_NE(same, nullptr);
        ASSERT_NE(variant->fragment, nullptr);
        EXPECT_STREQ(variant->vertex, same->vertex);
        EXPECT_STREQ(variant->fragment, same->fragment);
    }
    Context* context = GetGraphicsEngine()->getContext(ctx);
    Program* error = context->shaderPass("default_error_pass");
    for (const char* name : {"beauty6_stage0_pass", "beauty6_stage1_pass", "beauty6_stage2_pass",
                             "beauty9_guided0_pass", "beauty9_guided1_pass", "beauty9_gauss0_pass",
                             "beauty9_gauss1_pass", "beauty9_smooth_pass", "beauty9_merge_pass"})
        EXPECT_NE(context->shaderPass(name), error) << name;
}

TEST_F(BeautyVariant1, SkinIsAveragedOverThreeFrames) {
    int red = 0;
    frame(kSkinU, kSkinV, &red);
    EXPECT_NEAR(red, 85, 2);  // this frame's full score and two empty slots
    frame(kNoSkinU, kNoSkinV, &red);
    EXPECT_NEAR(red, 85, 2);
    frame(kNoSkinU, kNoSkinV, &red);
    EXPECT_NEAR(red, 85, 2);
    frame(kNoSkinU, kNoSkinV, &red);  // the skin frame's slot is overwritten
    EXPECT_NEAR(red, 0, 2);
    auto* filter = dynamic_cast<BeautyFilter1*>(GetGraphicsEngine()->getContext(ctx)->getFilter(id));
    EXPECT_EQ(filter->ringIndex(), 1);
}

TEST_F(BeautyVariant1, OnlySkinIsSmoothedAndWhitened) {
    std::vector<uint8_t> plain;
    std::vector<uint8_t> got = frame(kNoSkinU, kNoSkinV, nullptr, &plain);
    for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], plain[k], 2) << k;
    for (int n = 0; n < 3; ++n) got = frame(kSkinU, kSkinV, nullptr, &plain);
    const size_t centre = (size_t(H / 2) * W + W / 2) * 4;
    for (int c = 0; c < 3; ++c) EXPECT_GT(got[centre + c], plain[centre + c] + 5);  // whitened
    // The table and the matrix act on the whole frame.
    ASSERT_EQ(SF_SetFilterParamf(ctx, id, 8, 0.5f), SF_Result_Success);  // "contrast"
    got = frame(kNoSkinU, kNoSkinV, nullptr, &plain);
    EXPECT_LT(got[centre], plain[centre] - 20);
    // RGBA frames pass unchanged.
    std::vector<uint8_t> px(size_t(W) * H * 4, 77);
    HostTexture in(W, H, GL_RGBA, px.data()), out(W, H, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();
    ASSERT_EQ(SF_ApplyFilterRGBA(ctx, id, &i, &o, nullptr, nullptr), SF_Result_Success);
    EXPECT_EQ(out.read(), px);
}

// The whitening curve log(x·(w − 1) + 1) / log(w) has no value below
// x = −1 / (w − 1), where the conversion of dark, strongly coloured texels
// lands at the top whiteness (4: below −1/3): such a channel is whitened as
// 0 there, so it stays at the low end of the table instead of becoming a
// number that is none (which the table then reads at its top, 255). Video-
// range chroma (16 and 240 at the extremes) over video black and a dark grey.
TEST_F(BeautyVariant1, WhiteningDarkStronglyColouredTexelsKeepsTheirNegativeChannelsAtTheBottom) {
    ASSERT_EQ(SF_SetFilterParamf(ctx, id, 1, 4.0f), SF_Result_Success);  // "whiteness"
    struct Case {
        uint8_t y, u, v;
        int channel;  // the one the conversion puts below -1/3
    };
    const Case cases[] = {{16, 128, 16, 0}, {40, 128, 16, 0}, {16, 16, 128, 2}, {40, 16, 128, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "Y " << int(c.y) << " U " << int(c.u) << " V " << int(c.v));
        std::vector<uint8_t> y(size_t(W) * H, c.y), uv(size_t(W / 2) * (H / 2) * 2);
        for (size_t k = 0; k < uv.size(); k += 2) uv[k] = c.u, uv[k + 1] = c.v;
        HostTexture yT(W, H, GL_LUMINANCE, y.data()), uvT(W / 2, H / 2, GL_LUMINANCE_ALPHA, uv.data());
        HostTexture out(W, H, GL_RGBA, nullptr), debug(W, H, GL_RGBA, nullptr);
        _SF_Texture in[2] = {yT.record(), uvT.record()}, outs[2] = {out.record(), debug.record()};
        ASSERT_EQ(SF_ApplyYUV(ctx, id, &in[0], &in[1], &outs[0], &outs[1], nullptr), SF_Result_Success);
        const std::vector<uint8_t> px = out.read();
        const size_t centre = (size_t(H / 2) * W + W / 2) * 4;
        EXPECT_LE(int(px[centre + size_t(c.channel)]), 2);
    }
}

}  // namespace
