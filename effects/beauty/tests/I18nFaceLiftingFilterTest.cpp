// The international face-lifting filter: its uniform block (radii as
// fractions of the eye distance, clamped move vectors, inactive stages
// keeping their slots) and every pixel of a coordinate-encoding frame
// against a CPU run of all fifteen stages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "effects/beauty/BeautyFilters.h"
#include "effects/beauty/I18nFaceLiftingFilter.h"
#include "effects/beauty/tests/WarpReference.h"
#include "effects/engine/FrameData.h"
#include "effects/foundation/Log.h"
#include "effects/engine/GraphicsEngine.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/engine/tests/EngineTestSupport.h"
#include "effects/render/Context.h"
#include "effects/beauty/tests/BeautyFixture.h"
#include "effects/render/tests/GLTest.h"

using namespace SaffraFilter;
using namespace engine_test;
using namespace beauty_test;

namespace {

using U = I18nFaceLiftingFilter::Uniforms;

struct D2 {
    double x, y;
    D2 operator+(D2 o) const { return {x + o.x, y + o.y}; }
    D2 operator-(D2 o) const { return {x - o.x, y - o.y}; }
    D2 operator*(double s) const { return {x * s, y * s}; }
};
D2 of(const Vec2f& v) { return {v.x, v.y}; }
double dist(D2 a, D2 b) { return std::hypot(a.x - b.x, a.y - b.y); }
double falloff(double x) { return std::clamp(1 - x, 0.0, 1.0); }

// Stages 7 to 13, the same in both filters but for the move vectors, which
// the optimised filter keeps `vo` slots further on.
void sharedStages(const U& u, D2& q, int vo) {
    auto F = [&](int i) { return of(u.facePoints[size_t(i)]); };
    auto V = [&](int i) { return of(u.moveVectors[size_t(i)]); };
    const auto& R = u.radii;
    const auto& I = u.intensities;
    const D2 M = of(u.mouthCenter);
    const D2 F46 = F(46);
    auto phi = [&](D2 p, double sx, double sy) {
        return D2{(p.x * u.cosValue - p.y * u.sinValue) * sx, (p.x * u.sinValue + p.y * u.cosValue) * sy};
    };
    auto rot = [](D2 v, double a) {
        return D2{v.x * std::cos(a) - v.y * std::sin(a), v.x * std::sin(a) + v.y * std::cos(a)};
    };
    auto turn = [&](D2 p, D2 c, double d, double r, double theta) {
        return d >= r ? p : c + rot(p - c, std::pow(falloff(d / r), 0.3) * theta);
    };
    if (I[7] != 0) {
        const int c[4] = {82, 83, 80, 81};
        for (int k = 0; k < 4; ++k) q = q + V(8 + vo + k) * (I[7] * falloff(dist(q, F(c[k])) / R[8]));
    }
    if (I[8] != 0)
        for (int c : {82, 83, 46}) q = q + V(12 + vo) * (I[8] * falloff(dist(q, F(c)) / R[9]));
    if (I[9] != 0) {
        const double dm = dist(phi(q, 1, 0.5), phi(M, 1, 0.5));
        if (dm < R[10]) {
            const double w = (std::clamp(std::pow(dm / R[10], 0.1), 0.001, 1.0) - 1) * std::fabs(I[9]) + 1;
            q = I[9] < 0 ? M + (q - M) * (1 / w) : M + (q - M) * w;
        }
    }
    if (I[10] != 0)
        q = q + V(13 + vo) * (I[10] * std::pow(falloff(dist(phi(q, 1, 0.35), phi(M, 1, 0.35)) / R[11]), 0.3));
    if (I[11] != 0) {
        const D2 gc = F(16) + (F(16) - F46) * 0.15;
        q = q +
            V(14 + vo) * (I[11] * falloff(dist(q, gc) / R[13]) * std::pow(std::clamp(dist(q, M) / R[12], 0.0, 1.0), 3));
    }
    if (I[12] != 0) {
        const double theta = I[12] * 3.141593 / 36;
        const D2 pq = phi(q, 1, 0.35);
        const double d1 = dist(pq, phi(F(74), 1, 0.35)), d2 = dist(pq, phi(F(77), 1, 0.35));
        q = turn(q, F(74), d1, R[14], theta);
        q = turn(q, F(77), d2, R[14], -theta);
    }
    if (I[13] != 0) {
        const D2 pq = phi(q, 0.25, 1);
        q = q + V(15 + vo) * (I[13] * falloff(dist(pq, phi(F(78), 0.25, 1)) / R[15]));
        q = q + V(16 + vo) * (I[13] * falloff(dist(pq, phi(F(79), 0.25, 1)) / R[15]));
    }
}

// The vertex stage in double precision.
D2 warpPoint(const U& u, double tu, double tv) {
    D2 q{tu * u.aspect, tv};
    auto F = [&](int i) { return of(u.facePoints[size_t(i)]); };
    auto V = [&](int i) { return of(u.moveVectors[size_t(i)]); };
    const auto& R = u.radii;
    const auto& I = u.intensities;
    const D2 M = of(u.mouthCenter);
    auto phi = [&](D2 p, double sx, double sy) {
        return D2{(p.x * u.cosValue - p.y * u.sinValue) * sx, (p.x * u.sinValue + p.y * u.cosValue) * sy};
    };
    auto rot = [](D2 v, double a) {
        return D2{v.x * std::cos(a) - v.y * std::sin(a), v.x * std::sin(a) + v.y * std::cos(a)};
    };
    auto turn = [&](D2 p, D2 c, double d, double r, double theta) {
        return d >= r ? p : c + rot(p - c, std::pow(falloff(d / r), 0.3) * theta);
    };
    auto grow = [&](D2 p, D2 c, double d, double r, double intensity) {
        if (d >= r) return p;
        const double w = (std::clamp(std::pow(d / r, 0.1), 0.001, 1.0) - 1) * intensity + 1;
        return c + (p - c) * w;
    };
    const D2 F46 = F(46);
    if (!(F46.x > 0.03 && F46.y > 0.03)) return {q.x / u.aspect, q.y};
    if (I[0] > 0) {
        const double mp = std::pow(std::clamp(dist(q, M) / R[2], 0.0, 1.0), 3),
                     np = std::pow(std::clamp(dist(q, F46) / R[1], 0.0, 1.0), 3);
        const D2 t = F46 + (q - F46) * 1.075;
        auto thin = [&](D2 x, double r) {
            const double d = dist(q, x);
            if (d >= r) return;
            D2 dv = t - q;
            const double len = std::hypot(dv.x, dv.y);
            if (len >= 0.0001 && len > r) dv = dv * (r / len);
            q = q + dv * (I[0] * falloff(d / r) * mp * np);
        };
        thin(F(8), R[0]), thin(F(24), R[0]), thin(F(12), 0.6 * R[0]), thin(F(20), 0.6 * R[0]);
    }
    if (I[1] > 0) {
        const int c[3] = {8, 24, 16};
        for (int k = 0; k < 3; ++k) q = q + V(k) * (I[1] * falloff(dist(q, F(c[k])) / R[3]));
    }
    if (I[2] > 0) {
        const D2 pq = phi(q, 0.25, 1);
        q = q + V(3) * (I[2] * falloff(dist(pq, phi(F(3), 0.25, 1)) / R[4]));
        q = q + V(4) * (I[2] * falloff(dist(pq, phi(F(29), 0.25, 1)) / R[4]));
    }
    if (I[3] != 0) {
        const D2 pq = phi(q, 1, 0.4);
        for (int c : {34, 41}) q = q - V(5) * (I[3] * falloff(dist(pq, phi(F(c), 1, 0.4)) / R[5]));
    }
    if (I[4] != 0) {
        const double theta = I[4] * 3.141593 / 36;
        const D2 c1 = (F(35) + F(65)) * 0.5, c2 = (F(40) + F(70)) * 0.5, pq = phi(q, 1, 0.3);
        const double d1 = dist(pq, phi(c1, 1, 0.3)), d2 = dist(pq, phi(c2, 1, 0.3));
        q = turn(q, c1, d1, R[6], theta);
        q = turn(q, c2, d2, R[6], -theta);
    }
    if (I[5] > 0) {
        const D2 pq = phi(q, 1, 0.35);
        const double d1 = dist(pq, phi(F(74), 1, 0.35)), d2 = dist(pq, phi(F(77), 1, 0.35));
        q = grow(q, F(74), d1, R[7], I[5]);
        q = grow(q, F(77), d2, R[7], I[5]);
    }
    if (I[6] != 0) {
        const D2 pq = phi(q, 1, 0.35);
        q = q + V(6) * (I[6] * falloff(dist(pq, phi(F(74), 1, 0.35)) / R[7]));
        q = q + V(7) * (I[6] * falloff(dist(pq, phi(F(77), 1, 0.35)) / R[7]));
    }
    sharedStages(u, q, 0);
    if (I[14] > 0) {
        const D2 pq = phi(q, 0.35, 1);
        for (int c : {5, 9, 27, 23}) q = q + V(17) * (I[14] * falloff(dist(pq, phi(F(c), 0.35, 1)) / R[16]));
    }
    return {q.x / u.aspect, q.y};
}

class FaceLifting : public BeautyContext {
protected:
    void SetUp() override {
        BeautyContext::SetUp();
        ASSERT_EQ(SF_CreateFilter(ctx, "I18nFaceLiftingFilter", &id), SF_Result_Success);
        filter = dynamic_cast<I18nFaceLiftingFilter*>(GetGraphicsEngine()->getContext(ctx)->getFilter(id));
        ASSERT_NE(filter, nullptr);
        frame = std::make_unique<_SF_FrameData>();
        frame->faceFrameDataArr.faceCount = 1;
        SyntheticFace106(frame->faceFrameDataArr.faceItemArr[0]);
    }
    void set(const char* name, float v) {
        _SF_Param* p = nullptr;
        ASSERT_EQ(SF_GetFilterParamData(ctx, id, name, &p), SF_Result_Success) << name;
        static_cast<_SF_Paramf*>(p->data)->val = v;
        ASSERT_EQ(SF_SetFilterParamData(ctx, id, name, p), SF_Result_Success);
    }
    unsigned id = 0;
    I18nFaceLiftingFilter* filter = nullptr;
    std::unique_ptr<_SF_FrameData> frame;
};

TEST_F(FaceLifting, UniformBlockFollowsTheStages) {
    EXPECT_EQ(I18nFaceLiftingFilter::clampLen(Vec2f(3, 4), 1).x, 0.6f);
    EXPECT_EQ(I18nFaceLiftingFilter::clampLen(Vec2f(0.00005f, 0), 0).x, 0.00005f);
    EXPECT_EQ(I18nFaceLiftingFilter::clampLen(Vec2f(0.3f, 0.4f), 1).y, 0.4f);
    const _SF_FaceFrameData& face = frame->faceFrameDataArr.faceItemArr[0];
    set("SmallfaceIntensity", 0.6f);
    set("EyesOffset", -0.4f);
    set("BigEyeIntensity", -0.3f);  // one-sided: inactive
    U u = filter->updateUniforms(face, 200, 100);
    const float d = 0.16f * 2;  // the eye distance, aspect scaled
    EXPECT_NEAR(u.radii[3], 1.2f * d, 1e-5);
    EXPECT_NEAR(u.radii[7], 0.25f * d, 1e-5);  // eye spacing writes the big-eye radius
    EXPECT_FLOAT_EQ(u.intensities[1], 0.6f);
    EXPECT_FLOAT_EQ(u.intensities[5], 0.0f);
    EXPECT_FLOAT_EQ(u.intensities[6], -0.4f);
    // Chin to nose tip points up the frame: the face axis is (0, 1).
    EXPECT_NEAR(u.cosValue, 0, 1e-6);
    EXPECT_NEAR(u.sinValue, 1, 1e-6);
    // An inactive stage keeps its slots.
    set("SmallfaceIntensity", 0.0f);
    const float r3 = u.radii[3];
    u = filter->updateUniforms(face, 400, 100);
    EXPECT_FLOAT_EQ(u.intensities[1], 0.0f);
    EXPECT_FLOAT_EQ(u.radii[3], r3);
    int k = 0, l = 0;
    GridMesh::fit(40, 1280, 720, &k, &l);
    EXPECT_EQ(l, 22);
    GridMesh::fit(40, 720, 1280, &k, &l);
    EXPECT_EQ(l, 71);
}

TEST_F(FaceLifting, EveryPixelShowsTheWarpedCoordinate) {
    const std::vector<uint8_t> px = CoordinateFrame();
    HostTexture in(kWarpW, kWarpH, GL_RGBA, px.data()), out(kWarpW, kWarpH, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();
    // All defaults: the flat grid resamples the input.
    ASSERT_EQ(SF_ApplyFilterRGBA(ctx, id, &i, &o, nullptr, frame.get()), SF_Result_Success);
    EXPECT_LE(CompareWarp(out.read(), 40, 20, [](double u, double v) { return V2{u, v}; }).worst, 1);
    EXPECT_FALSE(filter->usesSeparatePasses());

    struct Case {
        const char* names[4];
        float values[4];
    } cases[] = {
        {{"ThinfaceIntensity", "SmallfaceIntensity", "SquashedFaceIntensity", "LiftcheekIntensity"},
         {0.8f, 0.7f, 0.9f, 0.8f}},
        {{"HighLowEyeBrowIntensity", "RotateEyeBrowIntensity", "BigEyeIntensity", "EyesOffset"},
         {0.7f, -0.8f, 0.9f, 0.6f}},
        {{"ThinNoseIntensity", "LongNoseIntensity", "ThinmouthIntensity", "MovemouthIntensity"},
         {0.9f, -0.7f, -0.6f, 0.8f}},
        {{"ChinLiftingIntensity", "EyesRotationIntensity", "ThinNoseBridgeIntensity", "ThinmouthIntensity"},
         {-0.9f, 0.8f, 0.9f, 0.7f}},
    };
    for (const Case& c : cases) {
        for (const char* n : {"ThinfaceIntensity", "SmallfaceIntensity", "SquashedFaceIntensity", "LiftcheekIntensity",
                              "HighLowEyeBrowIntensity", "RotateEyeBrowIntensity", "BigEyeIntensity", "EyesOffset",
                              "ThinNoseIntensity", "LongNoseIntensity", "ThinmouthIntensity", "MovemouthIntensity",
                              "ChinLiftingIntensity", "EyesRotationIntensity", "ThinNoseBridgeIntensity"})
            set(n, 0);
        for (int k = 0; k < 4; ++k) set(c.names[k], c.values[k]);
        ASSERT_EQ(SF_ApplyFilterRGBA(ctx, id, &i, &o, nullptr, frame.get()), SF_Result_Success);
        const U u = filter->updateUniforms(frame->faceFrameDataArr.faceItemArr[0], kWarpW, kWarpH);
        const WarpCheck check = CompareWarp(out.read(), 40, 20, [&](double tu, double tv) {
            const D2 t = warpPoint(u, tu, tv);
            return V2{t.x, t.y};
        });
        EXPECT_LE(check.worst, 2) << c.names[0];
        EXPECT_GT(check.moved, 50) << c.names[0];
    }
}

}  // namespace

namespace {

// The optimised filter's vertex stage in double precision.
D2 warpOpt(const U& u, double tu, double tv) {
    D2 q{tu * u.aspect, tv};
    auto F = [&](int i) { return of(u.facePoints[size_t(i)]); };
    auto V = [&](int i) { return of(u.moveVectors[size_t(i)]); };
    const auto& R = u.radii;
    const auto& I = u.intensities;
    const D2 M = of(u.mouthCenter);
    auto phi = [&](D2 p, double sx, double sy) {
        return D2{(p.x * u.cosValue - p.y * u.sinValue) * sx, (p.x * u.sinValue + p.y * u.cosValue) * sy};
    };
    auto shift = [&](D2 x, D2 v, double r, double sx, double sy, double k) {
        q = q + v * (k * falloff(dist(phi(q, sx, sy), phi(x, sx, sy)) / r));
    };
    auto scaleEye = [&](D2 c, double d, double r, double k) {
        if (d >= r) return;
        const double w = (std::clamp(std::pow(d / r, 0.16), 0.001, 1.0) - 1) * std::fabs(k) + 1;
        q = k < 0 ? c + (q - c) * (1 / w) : c + (q - c) * w;
    };
    const D2 F46 = F(46);
    if (!(F46.x > 0.03 && F46.y > 0.03)) return {tu, tv};
    if (I[0] > 0) {
        const double mp = std::pow(std::clamp(dist(q, M) / R[2], 0.0, 1.0), 3),
                     np = std::pow(std::clamp(dist(q, F46) / R[1], 0.0, 1.0), 3);
        const D2 t = F46 + (q - F46) * 1.075;
        for (auto [c, r] : {std::pair{8, R[0]}, {24, R[0]}, {12, 0.6f * R[0]}, {20, 0.6f * R[0]}}) {
            const double d = dist(q, F(c));
            if (d >= r) continue;
            D2 dv = t - q;
            const double len = std::hypot(dv.x, dv.y);
            if (len >= 0.0001 && len > r) dv = dv * (r / len);
            q = q + dv * (I[0] * falloff(d / r) * mp * np);
        }
    }
    if (I[1] > 0) {
        const int c[3] = {8, 24, 16};
        for (int k = 0; k < 3; ++k) q = q + V(4 + k) * (I[1] * falloff(dist(q, F(c[k])) / R[3]));
    }
    if (I[2] > 0) shift(F(1), V(7), R[4], 0.25, 1, I[2]), shift(F(31), V(8), R[4], 0.25, 1, I[2]);
    if (I[3] != 0) shift(F(43) + (F(43) - F46) * 2.2, V(9), R[5], 1, 0.4, -I[3]);
    if (I[4] != 0) {
        const D2 pq = phi(q, 1, 0.6);
        q = q - V(10) * (I[4] * falloff(dist(pq, phi(of(u.leftForehead), 1, 0.6)) / R[6]));
        q = q - V(11) * (I[4] * falloff(dist(pq, phi(of(u.rightForehead), 1, 0.6)) / R[6]));
    }
    if (I[5] != 0) {
        const D2 pq = phi(q, 1, 0.8);
        const double d1 = dist(pq, phi(F(74), 1, 0.8)), d2 = dist(pq, phi(F(77), 1, 0.8));
        scaleEye(F(74), d1, R[7], I[5]);
        scaleEye(F(77), d2, R[7], I[5]);
    }
    if (I[6] != 0) shift(F(74), V(12), R[7], 1, 0.35, I[6]), shift(F(77), V(13), R[7], 1, 0.35, I[6]);
    sharedStages(u, q, 6);
    return {q.x / u.aspect, q.y};
}

// Without the single pass the stages run in three passes; a stage alone
// warps as it does in the single pass, whichever of the three holds it.
// A frame that is its own output: the single pass warps a copy, the same
// picture as from a separate input.
TEST_F(FaceLifting, TheSameTextureInAndOutIsWarpedFromACopy) {
    const std::vector<uint8_t> px = CoordinateFrame();
    set("SmallfaceIntensity", 0.9f);
    const auto [separate, inPlace] = separateAndInPlace(id, px, kWarpW, kWarpH, frame.get());
    ASSERT_NE(separate, px);
    EXPECT_EQ(inPlace, separate);
}

std::vector<std::pair<std::string, int>>& levelled() {
    static std::vector<std::pair<std::string, int>> lines;
    return lines;
}

TEST_F(FaceLifting, SeparatePassesRunEachStage) {
    BrokenPass broken("i18nfacelifting_pass");
    levelled().clear();
    SetLogLevelCallback([](const char* line, int level) { levelled().emplace_back(line, level); });
    const std::vector<uint8_t> px = CoordinateFrame();
    HostTexture in(kWarpW, kWarpH, GL_RGBA, px.data()), out(kWarpW, kWarpH, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();
    // Stages of the first, second and third pass that move this face.
    const char* const stages[] = {"ThinfaceIntensity", "SmallfaceIntensity", "LongNoseIntensity", "MovemouthIntensity",
                                  "ChinLiftingIntensity"};
    for (const char* stage : stages) {
        for (const char* n : stages) set(n, 0);
        set(stage, 0.9f);
        ASSERT_EQ(SF_ApplyFilterRGBA(ctx, id, &i, &o, nullptr, frame.get()), SF_Result_Success);
        ASSERT_TRUE(filter->usesSeparatePasses());
        const U u = filter->updateUniforms(frame->faceFrameDataArr.faceItemArr[0], kWarpW, kWarpH);
        const WarpCheck check = CompareWarp(out.read(), 40, 20, [&](double tu, double tv) {
            const D2 t = warpPoint(u, tu, tv);
            return V2{t.x, t.y};
        });
        EXPECT_LE(check.worst, 2) << stage;
        EXPECT_GT(check.moved, 50) << stage;
    }
    SetLogLevelCallback(nullptr);
    // The choice is told once, as information.
    const auto told =
        std::count(levelled().begin(), levelled().end(),
                   std::make_pair(std::string("I18nFaceLiftingFilter use separate pass!"), int(kLogInfo)));
    EXPECT_EQ(told, 1);
}

// The passes are given the uniforms they have: a frame warped by the single
// pass logs no missing uniform (the forehead points belong to the optimised
// filter only).
TEST_F(FaceLifting, TheSinglePassIsGivenOnlyItsOwnUniforms) {
    levelled().clear();
    SetLogLevelCallback([](const char* line, int level) { levelled().emplace_back(line, level); });
    const std::vector<uint8_t> px = CoordinateFrame();
    HostTexture in(kWarpW, kWarpH, GL_RGBA, px.data()), out(kWarpW, kWarpH, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();
    set("SmallfaceIntensity", 0.9f);
    ASSERT_EQ(SF_ApplyFilterRGBA(ctx, id, &i, &o, nullptr, frame.get()), SF_Result_Success);
    SetLogLevelCallback(nullptr);
    ASSERT_FALSE(filter->usesSeparatePasses());
    for (const auto& [line, level] : levelled())
        EXPECT_EQ(line.find("Could not get attrib location"), std::string::npos) << line;
}

class FaceLiftingOpt : public BeautyContext {};

TEST_F(FaceLiftingOpt, EveryPixelShowsTheWarpedCoordinate) {
    unsigned id = 0;
    ASSERT_EQ(SF_CreateFilter(ctx, "FaceLiftingOptFilter", &id), SF_Result_Success);
    auto* filter = dynamic_cast<I18nFaceLiftingFilter*>(GetGraphicsEngine()->getContext(ctx)->getFilter(id));
    ASSERT_NE(filter, nullptr);
    auto frame = std::make_unique<_SF_FrameData>();
    frame->faceFrameDataArr.faceCount = 1;
    SyntheticFace106(frame->faceFrameDataArr.faceItemArr[0]);
    const std::vector<uint8_t> px = CoordinateFrame();
    HostTexture in(kWarpW, kWarpH, GL_RGBA, px.data()), out(kWarpW, kWarpH, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();
    struct Case {
        int params[4];
        float values[4];
    } cases[] = {
        {{1, 6, 9, 12}, {0.8f, 0.7f, 0.9f, 0.8f}},       // thin, small, squashed face, forehead height
        {{15, 18, 19, 21}, {1.0f, -1.0f, 0.6f, 1.0f}},   // forehead width, smaller eyes (wide radius), rotation
        {{23, 26, 29, 32}, {0.9f, -0.7f, 0.9f, -0.6f}},  // nose, long nose, bridge, mouth size
        {{34, 37, 18, 20}, {0.8f, -0.9f, 0.8f, 0.9f}},   // mouth position, chin, bigger eyes, spacing
    };
    for (const Case& c : cases) {
        for (int k = 1; k < 40; ++k) {
            _SF_Paramf record{};
            ASSERT_EQ(SF_GetFilterParamfData(ctx, id, k, &record), SF_Result_Success);
            const std::string name = record.name;
            if (name.find("Intensity") != std::string::npos || name == "EyesOffset") {
                ASSERT_EQ(SF_SetFilterParamf(ctx, id, k, 0), SF_Result_Success);
            }
        }
        for (int k = 0; k < 4; ++k) ASSERT_EQ(SF_SetFilterParamf(ctx, id, c.params[k], c.values[k]), SF_Result_Success);
        ASSERT_EQ(SF_ApplyFilterRGBA(ctx, id, &i, &o, nullptr, frame.get()), SF_Result_Success);
        const U u = filter->updateUniforms(frame->faceFrameDataArr.faceItemArr[0], kWarpW, kWarpH);
        const WarpCheck check = CompareWarp(out.read(), 40, 20, [&](double tu, double tv) {
            const D2 t = warpOpt(u, tu, tv);
            return V2{t.x, t.y};
        });
        EXPECT_LE(check.worst, 2) << c.params[0];
        EXPECT_GT(check.moved, 50) << c.params[0];
    }
    // "ThinfaceDstVparam" is stored only.
    ASSERT_EQ(SF_SetFilterParamf(ctx, id, 5, 1.8f), SF_Result_Success);
    const std::vector<uint8_t> before = out.read();
    ASSERT_EQ(SF_ApplyFilterRGBA(ctx, id, &i, &o, nullptr, frame.get()), SF_Result_Success);
    EXPECT_EQ(out.read(), before);
}

}  // namespace
