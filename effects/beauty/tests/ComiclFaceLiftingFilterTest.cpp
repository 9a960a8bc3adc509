// The caricature styles: style 1 and styles 3 and 4 against a CPU run of
// their warps on a coordinate-encoding frame, style 2 moving the face,
// "param0" outside the styles copying, "Intensity" 0 leaving every vertex
// in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "effects/beauty/ComiclFaceLiftingFilter.h"
#include "effects/beauty/tests/BeautyFixture.h"
#include "effects/beauty/tests/WarpReference.h"
#include "effects/engine/FrameData.h"
#include "effects/engine/GraphicsEngine.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/engine/tests/EngineTestSupport.h"
#include "effects/foundation/Log.h"
#include "effects/render/Context.h"

using namespace SaffraFilter;
using namespace engine_test;
using namespace beauty_test;

namespace {

// The shader operations on a working point.
struct Ops {
    V2 q;
    void push(V2 x, V2 v, double r) { q = q - v * std::clamp(1 - dist(q, x) / r, 0.0, 1.0); }
    void qzoom(V2 x, double r, double k) {
        const double d = dist(q, x);
        if (d <= r) q = x + (q - x) * (1 - k * (1 - (d / r) * (d / r)));
    }
    void qshrink(V2 x, double r, double k) {
        const double d = dist(q, x);
        if (d <= r) q = x + (q - x) * (1 / std::clamp(1 - k * (1 - (d / r) * (d / r)), 0.0001, 1.0));
    }
    void pzoom(V2 x, double r, double e) {
        const double d = dist(q, x);
        if (d <= r) q = x + (q - x) * std::pow(d / r, e);
    }
    void pshrink(V2 x, double r, double e) {
        const double d = dist(q, x);
        if (d <= r) q = x + (q - x) * (1 / std::clamp(std::pow(d / r, e), 0.0001, 1.0));
    }
};

// Style 2's moves in aspect-scaled coordinates: the eye half, then the
// mouth half.
struct Style2 {
    std::function<V2(int)> F, V;
    double SL;
    V2 ec, mc;
    void eyes(Ops& o) const {
        const V2 a74 = F(74) + (ec - F(74)) * 0.25, a77 = F(77) + (ec - F(77)) * 0.25;
        const V2 b37 = F(37) + (F(46) - F(37)) * 0.109, b38 = F(38) + (F(46) - F(38)) * 0.109;
        const V2 s52 = F(52) + (F(52) - F(74)) * 0.26, s61 = F(61) + (F(61) - F(77)) * 0.26;
        o.pshrink(F(74), 0.45 * SL, 0.3175), o.pshrink(F(77), 0.45 * SL, 0.3175);
        o.push(F(74), V(0), 0.38 * SL), o.push(a74, V(1), 0.23 * SL), o.push(F(77), V(2), 0.38 * SL);
        o.push(a77, V(3), 0.23 * SL);
        o.pshrink(ec, 0.9 * SL, 0.23), o.push(ec, V(4), 0.495 * SL);
        const V2 at[8] = {F(35), F(40), F(36), F(39), F(37), b37, F(38), b38};
        for (int k = 0; k < 8; ++k) o.push(at[k], V(5 + k), 0.33 * SL);
        o.push(F(34), V(13), 0.25 * SL), o.push(F(41), V(14), 0.25 * SL);
        o.pshrink(F(33) + (F(35) - F(33)) * 0.45, 0.25 * SL, 0.22),
            o.pshrink(F(42) + (F(40) - F(42)) * 0.45, 0.25 * SL, 0.22);
        o.push(s52, V(15), 0.121 * SL), o.push(s61, V(16), 0.121 * SL);
    }
    void mouth(Ops& o) const {
        const V2 t84 = F(84) + (F(16) - F(84)) * 0.15, t90 = F(90) + (F(16) - F(90)) * 0.15;
        o.push(F(46), V(17), 0.345 * SL);
        const V2 at[6] = {(F(82) + F(80)) * 0.5, (F(81) + F(83)) * 0.5, F(80), F(81), F(82), F(83)};
        for (int k = 0; k < 6; ++k) o.push(at[k], V(18 + k), 0.3 * SL);
        o.pshrink(mc, 0.5 * SL, 0.2);
        const V2 lips[4] = {F(84), t84, F(90), t90};
        for (int k = 0; k < 4; ++k) o.push(lips[k], V(24 + k), 0.35 * SL);
        o.push(mc, V(28), 0.45 * SL);
        o.pzoom(F(49) + (F(98) - F(49)) * 0.5, 0.32 * SL, 0.2);
    }
};

class Comic : public BeautyContext {
protected:
    void SetUp() override {
        BeautyContext::SetUp();
        ASSERT_EQ(SF_CreateFilter(ctx, "ComiclFaceLiftingFilter", &id), SF_Result_Success);
        filter = dynamic_cast<ComiclFaceLiftingFilter*>(GetGraphicsEngine()->getContext(ctx)->getFilter(id));
        frame = std::make_unique<_SF_FrameData>();
        frame->faceFrameDataArr.faceCount = 1;
        _SF_FaceFrameData& f = frame->faceFrameDataArr.faceItemArr[0];
        SyntheticFace106(f);
        f.facePoints[2 * 98] = 0.45f, f.facePoints[2 * 98 + 1] = 0.33f;
        f.facePoints[2 * 102] = 0.55f, f.facePoints[2 * 102 + 1] = 0.33f;
    }
    unsigned id = 0;
    ComiclFaceLiftingFilter* filter = nullptr;
    std::unique_ptr<_SF_FrameData> frame;
};

TEST_F(Comic, StylesWarpAsTheirOperationsSay) {
    const std::vector<uint8_t> px = CoordinateFrame();
    HostTexture in(kWarpW, kWarpH, GL_RGBA, px.data()), out(kWarpW, kWarpH, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();
    ASSERT_EQ(SF_ApplyFilterRGBA(ctx, id, &i, &o, nullptr, frame.get()), SF_Result_Success);
    EXPECT_EQ(out.read(), px);  // "param0" 0: a copy
    const _SF_FaceFrameData& face = frame->faceFrameDataArr.faceItemArr[0];
    const double A = double(kWarpW) / kWarpH;
    auto F = [&](int k) { return V2{face.facePoints[2 * k] * A, face.facePoints[2 * k + 1]}; };
    const double SL = dist(F(74), F(77));

    struct Case {
        float param0;
    } cases[] = {{1.5f}, {3.0f}, {4.9f}};
    for (const Case& c : cases) {
        ASSERT_EQ(SF_SetFilterParamf(ctx, id, 0, c.param0), SF_Result_Success);
        ASSERT_EQ(SF_ApplyFilterRGBA(ctx, id, &i, &o, nullptr, frame.get()), SF_Result_Success);
        const int style = filter->style();
        const std::vector<Vec2f> mv = filter->moveVectors(style, face, kWarpW, kWarpH);
        auto V = [&](int k) { return V2{mv[size_t(k)].x, mv[size_t(k)].y}; };
        auto warp = [&](double tu, double tv) {
            Ops o{{tu * A, tv}};
            if (style == 1) {
                auto J = [&](int p, int r) { return F(p) + (F(p) - F(r)) * 0.105; };
                const V2 axis = F(16) - F(46);
                const V2 dir = axis * (1 / std::hypot(axis.x, axis.y));
                const V2 mc = (F(98) + F(102)) * 0.5;
                o.qshrink(F(74), 0.45 * SL, 0.28), o.qshrink(F(77), 0.45 * SL, 0.28);
                o.qzoom(F(43), 1.5 * SL, 0.12);
                o.push(F(82), V(0), 0.35 * SL), o.push(F(83), V(1), 0.35 * SL);
                o.qzoom(F(46), 0.5 * SL, 0.12);
                o.qzoom(mc + dir * (SL * 0.041), 1.2 * SL, 0.234);
                o.push(F(84), V(2), 0.4 * SL), o.push(F(90), V(3), 0.4 * SL);
                o.qzoom(F(6) + (F(46) - F(6)) * 0.2, 0.75 * SL, 0.24),
                    o.qzoom(F(26) + (F(46) - F(26)) * 0.2, 0.75 * SL, 0.24);
                o.push(J(8, 45), V(4), 1.1 * SL), o.push(J(24, 45), V(5), 1.1 * SL);
                o.push(J(11, 46), V(6), 1.1 * SL), o.push(J(21, 46), V(7), 1.1 * SL);
            } else {
                const V2 axis = F(16) - F(46);
                const double cs = axis.x / std::hypot(axis.x, axis.y);
                double sn = std::sqrt(1 - cs * cs);
                if (F(16).y > F(46).y) sn = -sn;
                auto psi = [&](V2 p, double sy) { return V2{p.x * cs - p.y * sn, (p.x * sn + p.y * cs) * sy}; };
                const double ML = dist(F(84), F(90));
                auto bulge = [&](V2 x, double r, double e, double sy) {
                    const double d = dist(psi(o.q, sy), psi(x, sy));
                    if (d <= r) o.q = x + (o.q - x) * std::pow(d / r, e);
                };
                bulge(F(46) + (F(6) - F(46)) * 0.7, 0.85 * ML, 0.3, 0.5625);
                bulge(F(46) + (F(26) - F(46)) * 0.7, 0.85 * ML, 0.3, 0.5625);
                bulge(F(74), 0.32 * ML, 0.6, 0.7), bulge(F(77), 0.32 * ML, 0.6, 0.7);
                o.push(F(6), V(0), 0.6 * SL), o.push(F(26), V(1), 0.6 * SL), o.push(F(16), V(2), 1.5 * SL);
                o.push(F(16) + (F(46) - F(16)) * 0.4, V(3), 0.5 * SL), o.push(F(13), V(4), SL), o.push(F(19), V(5), SL);
            }
            return V2{o.q.x / A, o.q.y};
        };
        const WarpCheck check = CompareWarp(out.read(), 70, 35, warp);
        EXPECT_LE(check.worst, 2) << "style " << style;
        EXPECT_GT(check.moved, 100) << "style " << style;
    }
    // Styles 3 and 4 push the cheeks in opposite directions.
    EXPECT_LT(filter->moveVectors(3, face, kWarpW, kWarpH)[0].x * filter->moveVectors(4, face, kWarpW, kWarpH)[0].x, 0);

    // Style 2 moves the face; with "Intensity" 0 every vertex stays.
    ASSERT_EQ(SF_SetFilterParamf(ctx, id, 0, 2.0f), SF_Result_Success);
    ASSERT_EQ(SF_ApplyFilterRGBA(ctx, id, &i, &o, nullptr, frame.get()), SF_Result_Success);
    EXPECT_EQ(filter->moveVectors(2, face, kWarpW, kWarpH).size(), 29u);
    EXPECT_GT(CompareWarp(out.read(), 70, 35, [](double u, double v) { return V2{u, v}; }).moved, 50);
    ASSERT_EQ(SF_SetFilterParamf(ctx, id, 1, 0.0f), SF_Result_Success);
    ASSERT_EQ(SF_ApplyFilterRGBA(ctx, id, &i, &o, nullptr, frame.get()), SF_Result_Success);
    EXPECT_LE(CompareWarp(out.read(), 70, 35, [](double u, double v) { return V2{u, v}; }).worst, 1);
}

// A frame whose input is also its output is warped as a separate one: the
// pass reads a copy, never the texture it draws into.
TEST_F(Comic, TheSameTextureInAndOutIsWarpedFromACopy) {
    const std::vector<uint8_t> px = CoordinateFrame();
    ASSERT_EQ(SF_SetFilterParamf(ctx, id, 0, 1.0f), SF_Result_Success);
    const auto [separate, inPlace] = separateAndInPlace(id, px, kWarpW, kWarpH, frame.get());
    ASSERT_NE(separate, px);
    EXPECT_EQ(inPlace, separate);
}

// Each style's pass is given the uniforms it has: no style logs a missing
// uniform (styles 3 and 4 have no mouth centre).
TEST_F(Comic, EachStyleIsGivenOnlyItsOwnUniforms) {
    static std::vector<std::string> lines;
    const std::vector<uint8_t> px = CoordinateFrame();
    HostTexture in(kWarpW, kWarpH, GL_RGBA, px.data()), out(kWarpW, kWarpH, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();
    for (float style : {1.0f, 2.0f, 3.0f, 4.0f}) {
        ASSERT_EQ(SF_SetFilterParamf(ctx, id, 0, style), SF_Result_Success);
        lines.clear();
        SetLogLevelCallback([](const char* line, int) { lines.emplace_back(line); });
        ASSERT_EQ(SF_ApplyFilterRGBA(ctx, id, &i, &o, nullptr, frame.get()), SF_Result_Success);
        SetLogLevelCallback(nullptr);
        for (const std::string& line : lines)
            EXPECT_EQ(line.find("Could not get attrib location"), std::string::npos)
                << "style " << style << ": " << line;
    }
}

Style2 style2Of(ComiclFaceLiftingFilter* filter, const _SF_FaceFrameData& face) {
    const double A = double(kWarpW) / kWarpH;
    auto F = [&face, A](int k) { return V2{face.facePoints[2 * k] * A, face.facePoints[2 * k + 1]}; };
    const std::vector<Vec2f> mv = filter->moveVectors(2, face, kWarpW, kWarpH);
    return Style2{F,
                  [mv](int k) {
                      return V2{mv[size_t(k)].x, mv[size_t(k)].y};
                  },
                  dist(F(74), F(77)), (F(74) + F(77)) * 0.5, (F(98) + F(102)) * 0.5};
}

// Where the single style-2 pass does not build, its two halves run one
// after the other: the mouth half's mapping is drawn through the eye half's
// picture.
TEST_F(Comic, StyleTwoRunsWholeOrInTwoHalves) {
    const std::vector<uint8_t> px = CoordinateFrame();
    HostTexture in(kWarpW, kWarpH, GL_RGBA, px.data()), out(kWarpW, kWarpH, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();
    const double A = double(kWarpW) / kWarpH;
    const Style2 s2 = style2Of(filter, frame->faceFrameDataArr.faceItemArr[0]);
    auto half = [&](bool eyes) {
        return [&s2, A, eyes](double u, double v) {
            Ops op{{u * A, v}};
            eyes ? s2.eyes(op) : s2.mouth(op);
            return V2{op.q.x / A, op.q.y};
        };
    };
    auto whole = [&](double u, double v) {
        Ops op{{u * A, v}};
        s2.eyes(op), s2.mouth(op);
        return V2{op.q.x / A, op.q.y};
    };
    ASSERT_EQ(SF_SetFilterParamf(ctx, id, 0, 2.0f), SF_Result_Success);
    ASSERT_EQ(SF_ApplyFilterRGBA(ctx, id, &i, &o, nullptr, frame.get()), SF_Result_Success);
    ASSERT_FALSE(filter->usesSeparatePasses());
    WarpCheck check = CompareWarp(out.read(), 70, 35, whole);
    EXPECT_LE(check.worst, 2);
    EXPECT_GT(check.moved, 100);

    // A context whose style-2 pass does not compile.
    BrokenPass broken("facelifting_erkang_pass");
    unsigned ctx2 = 0;
    ASSERT_EQ(SF_CreateContext(&ctx2), SF_Result_Success);
    unsigned id2 = 0;
    ASSERT_EQ(SF_CreateFilter(ctx2, "ComiclFaceLiftingFilter", &id2), SF_Result_Success);
    auto* split = dynamic_cast<ComiclFaceLiftingFilter*>(GetGraphicsEngine()->getContext(ctx2)->getFilter(id2));
    ASSERT_EQ(SF_SetFilterParamf(ctx2, id2, 0, 2.0f), SF_Result_Success);
    ASSERT_EQ(SF_ApplyFilterRGBA(ctx2, id2, &i, &o, nullptr, frame.get()), SF_Result_Success);
    EXPECT_TRUE(split->usesSeparatePasses());
    const auto eyes = half(true), mouth = half(false);
    check = CompareMapping(out.read(), [&](double u, double v) {
        const V2 m = GridWarpAt(70, 35, mouth, u, v);
        return GridWarpAt(70, 35, eyes, m.x, m.y);
    });
    EXPECT_LE(check.worst, 6);
    EXPECT_LE(check.off, kWarpW * kWarpH / 1000);
    EXPECT_GT(check.moved, 100);
    ASSERT_EQ(SF_DestroyContext(ctx2), SF_Result_Success);
}

}  // namespace
