// Beauty filters 7 and 8: the skin and lip map (initialised from a frame's
// chroma, then moved a sixth of the way each frame, again from scratch on a
// new size), no change at "Opacity" 0, whitening of skin, and RGBA frames
// passed unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "effects/beauty/SkinMapBeauty.h"
#include "effects/beauty/tests/BeautyFixture.h"
#include "effects/engine/GraphicsEngine.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/engine/tests/EngineTestSupport.h"
#include "effects/render/Context.h"
#include "effects/render/tests/GLTest.h"

using namespace SaffraFilter;
using namespace engine_test;
using namespace beauty_test;

namespace {

double score(double cb, double cr) {
    const double m = 0.183;
    const double s = ((m - std::fabs(cb - 0.41)) / m + (m - std::fabs(cr - 0.55)) / m) * 0.5;
    return s * s;
}
double f(double x) { return x <= 0.3 ? 2 * x * x : 1 - 2 * (1 - x) * (1 - x); }
double g(double x) { return x <= 0.4 ? 1.6 * x * x : 1 - 2 * (1 - x) * (1 - x); }

class SkinMap : public BeautyContext {
protected:
    // One frame of flat luma and chroma; the output and the plain conversion.
    std::vector<uint8_t> frame(unsigned id, int w, int h, uint8_t u, uint8_t v, std::vector<uint8_t>* plain = nullptr) {
        std::vector<uint8_t> y(size_t(w) * h, 140), uv(size_t(w / 2) * (h / 2) * 2);
        for (size_t k = 0; k < uv.size(); k += 2) uv[k] = u, uv[k + 1] = v;
        HostTexture yT(w, h, GL_LUMINANCE, y.data()), uvT(w / 2, h / 2, GL_LUMINANCE_ALPHA, uv.data());
        HostTexture out(w, h, GL_RGBA, nullptr), rgb(w, h, GL_RGBA, nullptr);
        _SF_Texture yr = yT.record(), uvr = uvT.record(), o = out.record(), c = rgb.record();
        EXPECT_EQ(SF_ApplyFilterYUV(ctx, id, &yr, &uvr, &o, nullptr, nullptr), SF_Result_Success);
        if (plain) {
            EXPECT_EQ(SF_ConvertYUVToRGB(ctx, &yr, &uvr, &c), SF_Result_Success);
            *plain = rgb.read();
        }
        return out.read();
    }
    double mapRed(unsigned id) {
        Context* c = GetGraphicsEngine()->getContext(ctx);
        Texture* map = dynamic_cast<SkinMapBeauty*>(c->getFilter(id))->skinMap();
        return effects_test::readBack(*c, *map)[0] / 255.0;
    }
};

TEST_F(SkinMap, MapFollowsTheChromaOverFrames) {
    unsigned id = 0;
    ASSERT_EQ(SF_CreateFilter(ctx, "BeautyFilter7", &id), SF_Result_Success);
    const uint8_t u = 120, v = 150;  // part skin
    const double s = score(u / 255.0, v / 255.0);
    double expected = (g(s) + 5 * f(s)) / 6;  // initialised, then updated in the same frame
    frame(id, 16, 16, u, v);
    EXPECT_NEAR(mapRed(id), expected, 2.5 / 255);
    // Frames without skin: five sixths of the history stay each time.
    const uint8_t nu = 200, nv = 40;
    const double n = g(score(nu / 255.0, nv / 255.0));
    for (int k = 0; k < 3; ++k) {
        frame(id, 16, 16, nu, nv);
        expected = (n + 5 * expected) / 6;
        EXPECT_NEAR(mapRed(id), expected, 3.0 / 255) << k;
    }
    // A new size starts from that frame's chroma again.
    frame(id, 8, 8, u, v);
    EXPECT_NEAR(mapRed(id), (g(s) + 5 * f(s)) / 6, 2.5 / 255);
}

TEST_F(SkinMap, OpacityZeroShowsTheFrameAndSkinIsWhitened) {
    for (const char* type : {"BeautyFilter7", "BeautyFilter8"}) {
        unsigned id = 0;
        ASSERT_EQ(SF_CreateFilter(ctx, type, &id), SF_Result_Success);
        std::vector<uint8_t> plain;
        ASSERT_EQ(SF_SetFilterParamf(ctx, id, 0, 0.0f), SF_Result_Success);
        std::vector<uint8_t> got = frame(id, 32, 32, 105, 140, &plain);
        for (size_t k = 0; k < got.size(); ++k) ASSERT_NEAR(got[k], plain[k], 1) << type;
        // RGBA frames pass unchanged.
        std::vector<uint8_t> px(32 * 32 * 4, 90);
        HostTexture in(32, 32, GL_RGBA, px.data()), out(32, 32, GL_RGBA, nullptr);
        _SF_Texture i = in.record(), o = out.record();
        ASSERT_EQ(SF_ApplyFilterRGBA(ctx, id, &i, &o, nullptr, nullptr), SF_Result_Success);
        EXPECT_EQ(out.read(), px) << type;
    }
    unsigned seven = 0;
    ASSERT_EQ(SF_CreateFilter(ctx, "BeautyFilter7", &seven), SF_Result_Success);
    ASSERT_EQ(SF_SetFilterParamf(ctx, seven, 1, 1.0f), SF_Result_Success);  // "Whiteness"
    std::vector<uint8_t> plain;
    std::vector<uint8_t> got;
    for (int k = 0; k < 3; ++k) got = frame(seven, 32, 32, 105, 140, &plain);  // skin chroma
    const size_t centre = (16 * 32 + 16) * 4;
    EXPECT_GT(got[centre + 1], plain[centre + 1]);
}

// Dark, strongly coloured texels convert with a channel below 0, whose power
// 0.1 in variant 8's second guided pass is no number; the pass's clamp makes
// it 0, and the picture shows that channel at 0 as the plain conversion
// does, over video black and a dark grey with video-range chroma.
TEST_F(SkinMap, Variant8KeepsTheNegativeChannelsOfDarkColoursAtZero) {
    unsigned id = 0;
    ASSERT_EQ(SF_CreateFilter(ctx, "BeautyFilter8", &id), SF_Result_Success);
    constexpr int w = 32, h = 32;
    struct Case {
        uint8_t y, u, v;
        int channel;  // the one the conversion puts below 0
    };
    const Case cases[] = {{16, 128, 16, 0}, {40, 16, 16, 0}, {16, 240, 128, 1}, {16, 16, 128, 2}, {40, 16, 240, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "Y " << int(c.y) << " U " << int(c.u) << " V " << int(c.v));
        std::vector<uint8_t> y(size_t(w) * h), uv(size_t(w / 2) * (h / 2) * 2);
        // A little texture in the luma, so that the detail layer is not flat.
        for (size_t k = 0; k < y.size(); ++k) y[k] = uint8_t(c.y + (k % 3) * 4);
        for (size_t k = 0; k < uv.size(); k += 2) uv[k] = c.u, uv[k + 1] = c.v;
        HostTexture yT(w, h, GL_LUMINANCE, y.data()), uvT(w / 2, h / 2, GL_LUMINANCE_ALPHA, uv.data());
        HostTexture out(w, h, GL_RGBA, nullptr);
        _SF_Texture yr = yT.record(), uvr = uvT.record(), o = out.record();
        for (int n = 0; n < 3; ++n)
            ASSERT_EQ(SF_ApplyFilterYUV(ctx, id, &yr, &uvr, &o, nullptr, nullptr), SF_Result_Success);
        const std::vector<uint8_t> px = out.read();
        for (int at : {0, 16 * w + 16, w * h - 1}) EXPECT_LE(int(px[size_t(at) * 4 + size_t(c.channel)]), 1) << at;
    }
}

}  // namespace

namespace {
// The texture names the GL holds at the moment (the first few thousand are
// all a test context hands out).
int liveTextures() {
    int n = 0;
    for (GLuint name = 1; name < 4096; ++name) n += glIsTexture(name) == GL_TRUE ? 1 : 0;
    return n;
}
}  // namespace

// Variant 7 keeps two work textures beside its map; variant 8 a third one
// for its blurred high-pass. Each frame size is new to the pool, so both
// frames take (and leave) the same pooled textures.
TEST_F(SkinMap, Variant7KeepsOneWorkTextureFewerThanVariant8) {
    unsigned id7 = 0, id8 = 0;
    ASSERT_EQ(SF_CreateFilter(ctx, "BeautyFilter7", &id7), SF_Result_Success);
    ASSERT_EQ(SF_CreateFilter(ctx, "BeautyFilter8", &id8), SF_Result_Success);
    const int before = liveTextures();
    frame(id7, 16, 16, 120, 150);
    const int after7 = liveTextures();
    frame(id8, 16, 8, 120, 150);
    const int after8 = liveTextures();
    EXPECT_EQ((after8 - after7) - (after7 - before), 1);
}
