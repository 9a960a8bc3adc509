// The basic thin-face warp: its uniforms from the parameters and either
// landmark layout, and every pixel of a coordinate-encoding frame against
// a CPU run of the seven warps on the grid; the catalogue's full-frame
// forms of the warp against a CPU run per pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "effects/beauty/BasicThinFaceFilter.h"
#include "effects/beauty/BeautyFilters.h"
#include "effects/beauty/PassDraw.h"
#include "effects/beauty/tests/WarpReference.h"
#include "effects/engine/FrameData.h"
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

class ThinFace : public BeautyContext {
protected:
    void SetUp() override {
        BeautyContext::SetUp();
        ASSERT_EQ(SF_CreateFilter(ctx, "BasicThinFaceFilter", &id), SF_Result_Success);
        filter = dynamic_cast<BasicThinFaceFilter*>(GetGraphicsEngine()->getContext(ctx)->getFilter(id));
        ASSERT_NE(filter, nullptr);
        frame = std::make_unique<_SF_FrameData>();
        frame->faceFrameDataArr.faceCount = 1;
        _SF_FaceFrameData& f = frame->faceFrameDataArr.faceItemArr[0];
        f.facePointsCount = 106;
        // A face in the middle of a 2:1 frame: chin, contour, nose and eyes.
        const struct {
            int i;
            float x, y;
        } points[] = {{16, 0.5f, 0.2f},  {10, 0.4f, 0.3f},  {22, 0.6f, 0.3f},  {4, 0.37f, 0.5f},
                      {28, 0.63f, 0.5f}, {46, 0.5f, 0.45f}, {74, 0.44f, 0.6f}, {77, 0.56f, 0.6f}};
        for (const auto& p : points) f.facePoints[2 * p.i] = p.x, f.facePoints[2 * p.i + 1] = p.y;
    }
    unsigned id = 0;
    BasicThinFaceFilter* filter = nullptr;
    std::unique_ptr<_SF_FrameData> frame;
};

TEST_F(ThinFace, UniformsFollowParametersAndLayout) {
    const _SF_FaceFrameData& face = frame->faceFrameDataArr.faceItemArr[0];
    struct Case {
        float chin, bigEye, chinWeight, eyeWeight;
    } cases[] = {{1.0f, 0.0f, 0.0f, 0.0f}, {0.95f, 0.5f, 0.0503f, 0.35f}, {0.8f, 1.0f, 0.1512f, 0.5f}};
    for (const Case& c : cases) {
        ASSERT_EQ(SF_SetFilterParamf(ctx, id, 1, c.chin), SF_Result_Success);
        ASSERT_EQ(SF_SetFilterParamf(ctx, id, 2, c.bigEye), SF_Result_Success);
        const BasicThinFaceFilter::Warp w = filter->warpFor(face, 720, 1280);
        EXPECT_NEAR(w.weight[0], c.chinWeight, 1e-3);
        EXPECT_NEAR(w.weight[5], c.eyeWeight, 1e-6);
        EXPECT_FLOAT_EQ(w.intensity, 0.455f);
    }
    const BasicThinFaceFilter::Warp w106 = filter->warpFor(face, 200, 100);
    EXPECT_FLOAT_EQ(w106.centre[0].x, 1.0f);  // chin 16, x scaled by the aspect
    EXPECT_FLOAT_EQ(w106.nose.y, 0.45f);
    EXPECT_NEAR(w106.radius[0], 1.1f * 0.24f, 1e-6);  // 1.1 x the eye distance
    _SF_FaceFrameData small = face;
    small.facePointsCount = 68;
    small.facePoints[2 * 8] = 0.25f, small.facePoints[2 * 30 + 1] = 0.9f;
    small.facePoints[2 * 36] = 0.1f, small.facePoints[2 * 39] = 0.3f;
    const BasicThinFaceFilter::Warp w68 = filter->warpFor(small, 200, 100);
    EXPECT_FLOAT_EQ(w68.centre[0].x, 0.5f);
    EXPECT_FLOAT_EQ(w68.nose.y, 0.9f);
    EXPECT_FLOAT_EQ(w68.centre[5].x, 0.4f);  // midpoint of 36 and 39, scaled
    int k = 0, l = 0;
    GridMesh::fit(70, 720, 1280, &k, &l);
    EXPECT_EQ(l, 124);
}

TEST_F(ThinFace, EveryPixelShowsTheWarpedCoordinate) {
    const std::vector<uint8_t> px = CoordinateFrame();
    HostTexture in(kWarpW, kWarpH, GL_RGBA, px.data()), out(kWarpW, kWarpH, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();
    ASSERT_EQ(SF_SetFilterParamf(ctx, id, 0, 1.0f), SF_Result_Success);
    ASSERT_EQ(SF_SetFilterParamf(ctx, id, 1, 0.8f), SF_Result_Success);
    ASSERT_EQ(SF_ApplyFilterRGBA(ctx, id, &i, &o, nullptr, frame.get()), SF_Result_Success);
    ASSERT_EQ(filter->grid()->columns(), 70);
    ASSERT_EQ(filter->grid()->rows(), 35);
    const BasicThinFaceFilter::Warp w = filter->warpFor(frame->faceFrameDataArr.faceItemArr[0], kWarpW, kWarpH);
    auto warp = [&](double u, double v) {
        double qx = u * w.aspect, qy = v;
        for (int c = 0; c < 7; ++c) {
            const double ux = (qx - w.centre[c].x) / w.radius[c], uy = (qy - w.centre[c].y) / w.radius[c];
            const double s = ux * ux + uy * uy;
            if (s >= 1) continue;
            const double f = (1 - std::sqrt(s)) * w.intensity * w.weight[c];
            if (w.type[c] == 1) {
                qx -= (w.nose.x - qx) * f, qy -= (w.nose.y - qy) * f;
            } else {
                qx += (w.centre[c].x - qx) * f, qy += (w.centre[c].y - qy) * f;
            }
        }
        return V2{qx / w.aspect, qy};
    };
    const WarpCheck check = CompareWarp(out.read(), 70, 35, warp);
    EXPECT_LE(check.worst, 2);
    EXPECT_GT(check.moved, 100);
    // Intensity 0 copies.
    ASSERT_EQ(SF_SetFilterParamf(ctx, id, 0, 0.0f), SF_Result_Success);
    ASSERT_EQ(SF_ApplyFilterRGBA(ctx, id, &i, &o, nullptr, frame.get()), SF_Result_Success);
    EXPECT_EQ(out.read(), px);
}

// The grid is plain memory from construction on, 35 by 62; the GL side of
// it goes with tearDown and comes back from the kept arrays, so a frame
// after it is drawn as before.
TEST_F(ThinFace, TheGridLivesFromConstructionThroughTearDown) {
    {
        const BasicThinFaceFilter fresh;
        ASSERT_NE(fresh.grid(), nullptr);
        EXPECT_EQ(fresh.grid()->columns(), 35);
        EXPECT_EQ(fresh.grid()->rows(), 62);
        EXPECT_EQ(fresh.grid()->texCoords().size(), 4340u);
        EXPECT_EQ(fresh.grid()->indices().size(), 12444u);
    }
    const std::vector<uint8_t> px = CoordinateFrame();
    HostTexture in(kWarpW, kWarpH, GL_RGBA, px.data()), out(kWarpW, kWarpH, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();
    ASSERT_EQ(SF_SetFilterParamf(ctx, id, 0, 1.0f), SF_Result_Success);
    ASSERT_EQ(SF_ApplyFilterRGBA(ctx, id, &i, &o, nullptr, frame.get()), SF_Result_Success);
    const std::vector<uint8_t> before = out.read();
    ASSERT_NE(before, px);
    filter->tearDown();
    ASSERT_NE(filter->grid(), nullptr);
    EXPECT_EQ(filter->grid()->columns(), 70);
    EXPECT_EQ(filter->grid()->rows(), 35);
    EXPECT_EQ(filter->grid()->texCoords().size(), 70u * 35u * 2u);
    HostTexture again(kWarpW, kWarpH, GL_RGBA, nullptr);
    _SF_Texture a = again.record();
    ASSERT_EQ(SF_ApplyFilterRGBA(ctx, id, &i, &a, nullptr, frame.get()), SF_Result_Success);
    EXPECT_EQ(again.read(), before);
}

// The full-frame passes: eyes grown by a power of their distance, then the
// seven pushes, the result blended by the level; no face (the third
// location at the edge) leaves the frame as it is.
TEST_F(ThinFace, FullFramePassesWarpEachPixel) {
    Context* context = GetGraphicsEngine()->getContext(ctx);
    const std::vector<uint8_t> px = CoordinateFrame();
    HostTexture in(kWarpW, kWarpH, GL_RGBA, px.data()), out(kWarpW, kWarpH, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();
    Texture* target = context->createTextureRef(&o);
    const double A = double(kWarpW) / kWarpH, W = 1.0, level = 0.9, bigEye = 3.0;
    struct Point {
        const char* name;
        V2 at;
    };
    const Point locations[] = {{"uLocation0", {0.7, 0.6}},  {"uLocation1", {1.0, 0.85}}, {"uLocation2", {1.3, 0.6}},
                               {"uLocation3", {1.0, 0.5}},  {"uLocation4", {0.75, 0.4}}, {"uLocation5", {1.25, 0.4}},
                               {"uLocation8", {0.8, 0.75}}, {"uLocation9", {1.2, 0.75}}, {"uLocation10", {0.9, 0.8}},
                               {"uLocation11", {1.1, 0.8}}};
    const Point offsets[] = {{"uLeftFaceoffset", {-0.03, 0}},      {"uRightFaceoffset", {0.03, 0}},
                             {"uChinoffset", {0, 0.04}},           {"uLeftChinoffset", {-0.02, 0.01}},
                             {"uRightChinoffset", {0.02, 0.01}},   {"uLeftChin_u_offset", {-0.01, 0.02}},
                             {"uRightChin_u_offset", {0.01, 0.02}}};
    // Location and radius of each push, in order.
    const int pushAt[7] = {0, 2, 1, 6, 7, 8, 9};
    const double pushRadius[7] = {W, W, 1.5 * W, 1.2 * W, 1.2 * W, 1.2 * W, 1.2 * W};
    auto mapping = [&](double u, double v) {
        V2 q{u * A, v};
        for (int e : {4, 5}) {
            const V2 l = locations[e].at;
            const double d = dist(q, l), r = 0.22 * W;
            if (d < r) q = l + (q - l) * std::pow(d / r, 0.32 * bigEye);
        }
        for (int k = 0; k < 7; ++k)
            q = q - offsets[k].at * std::clamp(1 - dist(q, locations[pushAt[k]].at) / pushRadius[k], 0.0, 1.0);
        return V2{u + (q.x / A - u) * level, v + (q.y - v) * level};
    };
    for (const char* name : {"basic_thinface_pass", "basic_thinface_pass_low"}) {
        for (float third : {0.5f, 0.02f}) {
            Program* pass = context->shaderPass(name);
            ASSERT_NE(pass, context->shaderPass("default_error_pass")) << name;
            glViewport(0, 0, kWarpW, kWarpH);
            context->prepareFullScreenDraw();
            DrawPass(context, pass, target, [&](Program& p) {
                p.setUniformTexture("uInputImageTexture", 0, i.textureID, GL_TEXTURE_2D);
                for (const Point& l : locations) p.setUniform2f(l.name, float(l.at.x), float(l.at.y));
                p.setUniform2f("uLocation3", 1.0f, third);
                for (const Point& f : offsets) p.setUniform2f(f.name, float(f.at.x), float(f.at.y));
                p.setUniform1f("uWHRatio", float(A));
                p.setUniform1f("uThinFaceLevel", float(level));
                p.setUniform1f("uBigEyeLevel", float(bigEye));
                p.setUniform1f("uFace_width", float(W));
            });
            const WarpCheck check = third > 0.03f ? CompareMapping(out.read(), mapping)
                                                  : CompareMapping(out.read(), [](double u, double v) {
                                                        return V2{u, v};
                                                    });
            EXPECT_LE(check.worst, 2) << name << " " << third;
            if (third > 0.03f) {
                EXPECT_GT(check.moved, 300) << name;
            }
        }
    }
    context->destroyTexture(target);
}

}  // namespace
