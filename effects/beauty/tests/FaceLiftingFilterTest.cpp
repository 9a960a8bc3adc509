// The per-pixel face-lifting filter: each feature alone against a CPU run
// of its displacement on a coordinate-encoding frame; all features off
// leave the frame as it is; the 68-point layout's derived landmarks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "effects/beauty/FaceLiftingFilter.h"
#include "effects/beauty/I18nFaceLiftingFilter.h"
#include "effects/beauty/tests/BeautyFixture.h"
#include "effects/beauty/tests/WarpReference.h"
#include "effects/engine/FrameData.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/engine/tests/EngineTestSupport.h"

using namespace SaffraFilter;
using namespace engine_test;
using namespace beauty_test;

namespace {

V2 of(const Vec2f& v) { return {v.x, v.y}; }
double fall(V2 c, V2 p, double r) { return std::clamp(1 - dist(c, p) / r, 0.0, 1.0); }
double prot(V2 c, V2 p, double r) { return std::pow(std::clamp(dist(c, p) / r, 0.0, 1.0), 3); }
V2 target(V2 p, V2 z, double k, double r) {
    const Vec2f v = I18nFaceLiftingFilter::clampLen(
        Vec2f(float(z.x + (p.x - z.x) * k - p.x), float(z.y + (p.y - z.y) * k - p.y)), float(r));
    return of(v);
}

// Compares every pixel with the coordinate the feature samples there.
int worstAgainst(const std::vector<uint8_t>& got, const std::function<V2(V2)>& sampleAt, int* moved) {
    int worst = 0;
    *moved = 0;
    for (int y = 0; y < kWarpH; ++y)
        for (int x = 0; x < kWarpW; ++x) {
            const V2 t = sampleAt({(x + 0.5) / kWarpW, (y + 0.5) / kWarpH});
            const double red = std::clamp(t.x * kWarpW - 0.5, 0.0, 255.0),
                         green = std::clamp(2 * (t.y * kWarpH - 0.5), 0.0, 254.0);
            const uint8_t* g = &got[(size_t(y) * kWarpW + x) * 4];
            worst =
                std::max({worst, int(std::lround(std::fabs(g[0] - red))), int(std::lround(std::fabs(g[1] - green)))});
            *moved += std::abs(g[0] - x) > 2 || std::abs(g[1] - 2 * y) > 2;
        }
    return worst;
}

class FaceLifting106 : public BeautyContext {
protected:
    void SetUp() override {
        BeautyContext::SetUp();
        ASSERT_EQ(SF_CreateFilter(ctx, "FaceLiftingFilter", &id), SF_Result_Success);
        frame = std::make_unique<_SF_FrameData>();
        frame->faceFrameDataArr.faceCount = 1;
        SyntheticFace106(frame->faceFrameDataArr.faceItemArr[0]);
    }
    unsigned id = 0;
    std::unique_ptr<_SF_FrameData> frame;
};

TEST_F(FaceLifting106, EachFeatureDisplacesAsItsFieldSays) {
    const std::vector<uint8_t> px = CoordinateFrame();
    HostTexture in(kWarpW, kWarpH, GL_RGBA, px.data()), out(kWarpW, kWarpH, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();
    ASSERT_EQ(SF_ApplyFilterRGBA(ctx, id, &i, &o, nullptr, frame.get()), SF_Result_Success);
    EXPECT_EQ(out.read(), px);  // every feature off

    const auto r = FaceLiftingFilter::rolesOf(frame->faceFrameDataArr.faceItemArr[0], kWarpW, kWarpH);
    const double a = r.aspect, d = r.eyeDistance, cs = r.cosValue, sn = r.sinValue;
    auto frameOf = [&](V2 q, double sx, double sy) {
        return V2{(q.x * cs - q.y * sn) * sx, (q.x * sn + q.y * cs) * sy};
    };
    auto framed = [&](V2 c, V2 p, double rr, double sx, double sy) {
        return std::clamp(1 - dist(frameOf(c, sx, sy), frameOf(p, sx, sy)) / rr, 0.0, 1.0);
    };
    const V2 N = of(r.nose), EL = of(r.eyeL), ER = of(r.eyeR), B = of(r.bridge),
             M = (of(r.mouthL) + of(r.mouthR)) * 0.5;
    auto back = [&](V2 c) { return V2{c.x / a, c.y}; };
    auto blended = [&](V2 v, V2 c, double I) { return v + (back(c) - v) * I; };

    // Each case: the feature's strength, one more parameter that makes its
    // effect large enough to see, and the coordinate it samples.
    struct Case {
        int param;
        float value;
        int extra;
        float extraValue;
        bool visible;
        std::function<V2(V2)> sample;
    } cases[] = {
        {8, 0.8f, 10, 0.8f, true,
         [&](V2 v) {  // big eyes, the steepest profile
             V2 c{v.x * a, v.y};
             const double rb = 0.4638 * d;
             for (V2 e : {EL, ER}) {
                 const double t = dist(c, e);
                 if (t <= rb) c = e + (c - e) * ((std::clamp(std::pow(t / rb, 0.8), 0.001, 1.0) - 1) * 0.8 + 1);
             }
             return back(c);
         }},
        {11, -0.9f, 10, 0.16f, false,
         [&](V2 v) {  // eye offset alone: a shift of about a pixel
             V2 c{v.x * a, v.y};
             const double rb = 0.4638 * d;
             const V2 z = (EL + ER) * 0.5;
             c = c + target(EL, z, 1.1, rb) * (-0.9 * framed(c, EL, rb, 1, 0.6));
             c = c + target(ER, z, 1.1, rb) * (-0.9 * framed(c, ER, rb, 1, 0.6));
             return back(c);
         }},
        {0, 1.0f, 10, 0.16f, true,
         [&](V2 v) {  // thin face
             const V2 c0{v.x * a, v.y};
             const double R = 1.2 * d, m = prot(c0, M, 0.45 * d), n = prot(c0, N, 0.45 * d);
             V2 c = c0 + target(of(r.cheekL), N, 1.075, R) * (fall(c0, of(r.cheekL), R) * m * n);
             c = c + target(of(r.cheekR), N, 1.075, R) * (fall(c, of(r.cheekR), R) * m * n);
             c = c + target(of(r.jawL), N, 1.05, 0.6 * R) * (fall(c, of(r.jawL), 0.6 * R) * m);
             c = c + target(of(r.jawR), N, 1.05, 0.6 * R) * (fall(c, of(r.jawR), 0.6 * R) * m);
             return back(c);
         }},
        {5, 0.7f, 10, 0.16f, true,
         [&](V2 v) {  // small face
             V2 c{v.x * a, v.y};
             const double R = 1.2 * d;
             c = c + target(of(r.cheekL), N, 1.075, R) * fall(c, of(r.cheekL), R);
             c = c + target(of(r.cheekR), N, 1.075, R) * fall(c, of(r.cheekR), R);
             c = c + target(of(r.chin), N, 1.1, R) * fall(c, of(r.chin), R);
             return blended(v, c, 0.7);
         }},
        {15, -0.7f, 17, 0.8f, true,
         [&](V2 v) {  // smaller mouth, the steepest profile
             V2 c{v.x * a, v.y};
             const double rm = 0.4 * d, t = dist(frameOf(c, 1, 0.5), frameOf(M, 1, 0.5));
             if (t < rm) c = M + (c - M) * (1 / ((std::clamp(std::pow(t / rm, 0.8), 0.001, 1.0) - 1) * 0.7 + 1));
             return back(c);
         }},
        {21, -0.9f, 10, 0.16f, true,
         [&](V2 v) {  // chin
             const V2 c0{v.x * a, v.y};
             const double R = 1.0 * d;
             const V2 ch = of(r.chin) + (of(r.chin) - N) * 0.15;
             return back(c0 + target(ch, N, 0.93, R) * (-0.9 * fall(c0, ch, R) * prot(c0, M, 0.5 * d)));
         }},
        {24, 0.9f, 10, 0.16f, true,
         [&](V2 v) {  // forehead
             const V2 c0{v.x * a, v.y};
             const double R = 0.7 * d;
             const V2 f = B + (B - N) * 2.2;
             return back(c0 - target(f, B, 1.08, R) * (0.9 * framed(c0, f, R, 1, 0.4)));
         }},
    };
    for (const Case& c : cases) {
        for (int k = 0; k < 34; ++k) {
            _SF_Paramf rec{};
            ASSERT_EQ(SF_GetFilterParamfData(ctx, id, k, &rec), SF_Result_Success);
            const std::string name = rec.name;
            if (name.find("Intensity") != std::string::npos || name == "EyesOffset") {
                ASSERT_EQ(SF_SetFilterParamf(ctx, id, k, 0), SF_Result_Success);
            }
        }
        ASSERT_EQ(SF_SetFilterParamf(ctx, id, c.param, c.value), SF_Result_Success);
        ASSERT_EQ(SF_SetFilterParamf(ctx, id, c.extra, c.extraValue), SF_Result_Success);
        ASSERT_EQ(SF_ApplyFilterRGBA(ctx, id, &i, &o, nullptr, frame.get()), SF_Result_Success);
        int moved = 0;
        EXPECT_LE(worstAgainst(out.read(), c.sample, &moved), 2) << "parameter " << c.param;
        if (c.visible) {
            EXPECT_GT(moved, 30) << "parameter " << c.param;
        }
        // Back to the profiles' defaults.
        ASSERT_EQ(SF_SetFilterParamf(ctx, id, 10, 0.16f), SF_Result_Success);
        ASSERT_EQ(SF_SetFilterParamf(ctx, id, 17, 0.1f), SF_Result_Success);
    }
    // Two features: the second writes the temporary texture, then the output gets a copy.
    ASSERT_EQ(SF_SetFilterParamf(ctx, id, 8, 0.8f), SF_Result_Success);
    ASSERT_EQ(SF_ApplyFilterRGBA(ctx, id, &i, &o, nullptr, frame.get()), SF_Result_Success);
    EXPECT_NE(out.read(), px);
}

// The debug picture draws the renderer's 106 points: a face of fewer
// landmarks fills the first of them, the rest keep where an earlier face
// put them (the middle of the picture before any).
TEST_F(FaceLifting106, TheDebugPictureDrawsAllHundredAndSixPointsOfTheRenderer) {
    constexpr int w = 64, h = 48;
    const std::vector<uint8_t> black(size_t(w) * h * 4, 0);
    HostTexture in(w, h, GL_RGBA, black.data()), out(w, h, GL_RGBA, nullptr), dbg(w, h, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record(), d = dbg.record();
    _SF_FaceFrameData& face = frame->faceFrameDataArr.faceItemArr[0];
    face = _SF_FaceFrameData{};
    face.facePointsCount = 68;
    for (int k = 0; k < 68; ++k) face.facePoints[2 * k] = 0.8f, face.facePoints[2 * k + 1] = 0.75f;
    auto green = [&](int x, int y) {
        const std::vector<uint8_t> px = dbg.read();
        const uint8_t* p = &px[(size_t(y) * w + x) * 4];
        return p[0] < 40 && p[1] > 200 && p[2] < 40;
    };
    ASSERT_EQ(SF_ApplyFilterRGBA(ctx, id, &i, &o, &d, frame.get()), SF_Result_Success);
    EXPECT_TRUE(green(int(0.8 * w), int(0.75 * h)));  // the face's own landmarks
    EXPECT_TRUE(green(w / 2, h / 2));                 // the 38 slots no face has set
    EXPECT_FALSE(green(0, 0));                        // the record's unused zeros are not drawn
    // A full face sets every slot; a later 68-point face keeps its last 38.
    for (int k = 0; k < 106; ++k) face.facePoints[2 * k] = 0.25f, face.facePoints[2 * k + 1] = 0.25f;
    face.facePointsCount = 106;
    ASSERT_EQ(SF_ApplyFilterRGBA(ctx, id, &i, &o, &d, frame.get()), SF_Result_Success);
    EXPECT_FALSE(green(w / 2, h / 2));
    face.facePointsCount = 68;
    for (int k = 0; k < 68; ++k) face.facePoints[2 * k] = 0.8f, face.facePoints[2 * k + 1] = 0.75f;
    for (int k = 68; k < 106; ++k) face.facePoints[2 * k] = 0, face.facePoints[2 * k + 1] = 0;
    ASSERT_EQ(SF_ApplyFilterRGBA(ctx, id, &i, &o, &d, frame.get()), SF_Result_Success);
    EXPECT_TRUE(green(int(0.25 * w), int(0.25 * h)));
    EXPECT_FALSE(green(0, 0));
}

TEST(FaceLiftingRoles, SixtyEightPointLayout) {
    _SF_FaceFrameData face{};
    face.facePointsCount = 68;
    auto set = [&](int i, float x, float y) { face.facePoints[2 * i] = x, face.facePoints[2 * i + 1] = y; };
    set(36, 0.3f, 0.6f), set(39, 0.4f, 0.6f), set(27, 0.5f, 0.6f), set(31, 0.45f, 0.4f), set(35, 0.55f, 0.4f);
    const auto r = FaceLiftingFilter::rolesOf(face, 100, 100);
    EXPECT_FLOAT_EQ(r.eyeL.x, 0.35f);
    EXPECT_FLOAT_EQ(r.upL.x, 0.7f * 0.5f + 0.3f * 0.45f);
    EXPECT_FLOAT_EQ(r.upR.y, 0.7f * 0.6f + 0.3f * 0.4f);
    EXPECT_FLOAT_EQ(r.wingR.x, 0.55f);
}

}  // namespace
