#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "effects/render/Context.h"
#include "effects/render/tests/GLTest.h"
#include "effects/rendertree/Engine.h"
#include "effects/rendertree/TrailRenderer.h"
#include "effects/rendertree/tests/TestShaders.h"

using namespace SaffraFilter;
using effects_test::GLTest;

namespace {

class TrailRendererTest : public GLTest {};

// The primitives one render of the trail draws into a 32-pixel square, and
// the pixels it leaves there.
GLuint primitivesDrawn(Context& ctx, TrailRenderer& trail, std::vector<uint8_t>* pixels = nullptr) {
    GLuint query = 0;
    glGenQueries(1, &query);
    const float clear[4] = {0, 0, 0, 0};
    std::vector<uint8_t> px = rendertree_test::drawInto(ctx, 32, clear, [&] {
        glBeginQuery(GL_PRIMITIVES_GENERATED, query);
        trail.render();
        glEndQuery(GL_PRIMITIVES_GENERATED);
    });
    GLuint primitives = 0xFFFFFFFF;
    glGetQueryObjectuiv(query, GL_QUERY_RESULT, &primitives);
    glDeleteQueries(1, &query);
    if (pixels != nullptr) *pixels = std::move(px);
    return primitives;
}

}  // namespace

TEST(NewtonCurve, QuadraticThroughThreeKeys) {
    NewtonCurve<Vec3f> curve;
    const Vec3f p0(0, 0, 0), p1(1, 2, 0), p2(2, 0, 4);
    curve.addKey(0, p0);
    curve.addKey(1, p1);
    curve.addKey(2, p2);
    ASSERT_EQ(curve.coefficients.size(), 3u);
    EXPECT_EQ(curve.coefficients[1], p1 - p0);
    EXPECT_EQ(curve.coefficients[2], (p2 - p1 * 2 + p0) * 0.5f);
    const Vec3f mid = curve.evaluate(1.5f);
    EXPECT_FLOAT_EQ(mid.y, 1.5f);  // -2s² + 4s at 1.5
    EXPECT_FLOAT_EQ(mid.z, 1.5f);  //  2s² - 2s at 1.5
}

TEST_F(TrailRendererTest, PointsFixExpireAndSmooth) {
    Context ctx;
    rendertree_test::lookFromFront(ctx);
    TrailRenderer trail(&ctx);
    trail.setCurvelize(false);
    const Vec3f p0(0, 0, 0), p1(0.05f, 0, 0), p2(0.06f, 0, 0), p3(0.15f, 0, 0), p4(0.15f, 0.00001f, 0);
    trail.addPoint(&p0, 1, false);
    trail.addPoint(&p1, 2, false);  // provisional
    EXPECT_EQ(trail.getPositionCount(), 2);
    trail.addPoint(&p2, 3, false);  // replaces it, still provisional
    EXPECT_EQ(trail.getPositionCount(), 2);
    EXPECT_EQ(trail.getPosition(1), p2);
    trail.addPoint(&p3, 4, false);  // replaces it and is fixed
    trail.addPoint(&p4, 5, false);  // too close: dropped
    EXPECT_EQ(trail.getPositionCount(), 2);
    EXPECT_EQ(trail.getPosition(1), p3);
    trail.addPoint(nullptr, 6, false);
    EXPECT_EQ(trail.getPositionCount(), 2);

    trail.setTime(5);
    trail.updateBuffer(6);  // the point stamped 1 is 5 old
    EXPECT_EQ(trail.getPositionCount(), 1);
    const Vec3f p5(1, 0, 0);
    trail.addPoint(&p5, 7, false);  // appended after the expiry
    EXPECT_EQ(trail.getPositionCount(), 2);

    TrailRenderer curved(&ctx);
    const Vec3f a(0, 0, 0), b(1, 1, 0), c(2, 0, 0);
    curved.addPoint(&a, 0, false);
    curved.addPoint(&b, 1, false);
    curved.update(&c, 2, false);
    EXPECT_EQ(curved.curvePointCount(), 13u);
    TrailRenderer broken(&ctx);
    broken.addPoint(&a, 0, false);
    broken.addPoint(&b, 1, true);
    broken.update(&c, 2, false);
    EXPECT_EQ(broken.curvePointCount(), 3u);
}

// A long segment followed by a step shorter than the float spacing at its
// length puts two of the curve's keys at one parameter value; the points
// inserted on it must still lie on the trail, not at infinity.
TEST_F(TrailRendererTest, SmoothingAfterALongSegmentKeepsEveryPointOnTheTrail) {
    Context ctx;
    rendertree_test::lookFromFront(ctx);
    TrailRenderer trail(&ctx);
    trail.setTime(0);
    const Vec3f a(0, 0, 0), b(3000, 0, 0), c(3000, 0.00011f, 0);
    ASSERT_EQ(0.0f + 3000.0f + (c - b).length(), 3000.0f);
    trail.addPoint(&a, 0, false);
    trail.addPoint(&b, 1, false);
    trail.update(&c, 2, false);
    ASSERT_EQ(trail.curvePointCount(), 13u);
    for (const TrailVertex& v : trail.vertices()) {
        EXPECT_TRUE(std::isfinite(v.position[0]) && std::isfinite(v.position[1]) && std::isfinite(v.position[2]));
        EXPECT_GE(v.position[0], -1.0f);
        EXPECT_LE(v.position[0], 3001.0f);
    }
}

TEST_F(TrailRendererTest, TextureModesAndWidth) {
    Context ctx;
    rendertree_test::lookFromFront(ctx);
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        int mode;
        float tiling;
        float u[3];  // newest to oldest
    } cases[] = {{0, 1, {1, 0.25f, 0}},
                 {3, 1, {1, 0, -1}},
                 {2, 1, {1, 0.5f, 0}},
                 {1, 2, {1, -0.5f, -1}},
                 // No world length per repeat: every length is endless repeats.
                 {1, 0, {1, -kInf, -kInf}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.mode << " tiling " << c.tiling);
        TrailRenderer trail(&ctx);
        trail.setCurvelize(false);
        trail.setTextureMode(c.mode);
        trail.setTextureTilingRate(c.tiling);
        trail.setWidthMultiplier(0.5f);
        const Vec3f pts[3] = {Vec3f(-2, 0, 0), Vec3f(-1, 0, 0), Vec3f(2, 0, 0)};  // lengths 1 then 3
        trail.addPoint(&pts[0], 0, false);
        trail.addPoint(&pts[1], 0.1f, false);
        trail.update(&pts[2], 0.2f, false);
        const std::vector<TrailVertex>& v = trail.vertices();
        ASSERT_EQ(v.size(), 6u);
        for (int i = 0; i < 3; ++i) {
            const float u = v[size_t(2 * (2 - i))].uv[0];
            if (std::isinf(c.u[i]))
                EXPECT_EQ(u, c.u[i]) << i;
            else
                EXPECT_NEAR(u, c.u[i], 1e-5f) << i;
        }
        // Sideways in the view plane: half the width above and below.
        EXPECT_NEAR(v[2].position[1] - v[3].position[1], 0.5f, 1e-4f);
    }
}

TEST_F(TrailRendererTest, FollowsAScriptedPath) {
    Context ctx;
    rendertree_test::lookFromFront(ctx);
    TrailRenderer trail(&ctx);
    trail.setTime(0);
    trail.setWidthMultiplier(0.3f);
    // Left to right along y = 0, one point a frame.
    for (int f = 0; f <= 10; ++f) {
        const Vec3f p(-1.5f + 0.3f * float(f), 0, 0);
        trail.update(&p, float(f) / 30, false);
    }
    const float clear[4] = {0, 0, 0, 0};
    const std::vector<uint8_t> px = rendertree_test::drawInto(ctx, 32, clear, [&] { trail.render(); });
    // Drawn additively: the colour channels show it, the target's alpha stays.
    auto red = [&](int x, int y) { return px[size_t(y * 32 + x) * 4]; };
    EXPECT_GT(red(16, 16), 200);  // on the path
    EXPECT_EQ(red(16, 2), 0);     // far above it
    EXPECT_EQ(red(1, 16), 0);     // beyond its start
}

// Points added after the last upload are not drawn until the next rebuild:
// the draw takes its index count from what the buffers hold.
TEST_F(TrailRendererTest, DrawsOnlyWhatTheLastUploadHolds) {
    Context ctx;
    rendertree_test::lookFromFront(ctx);
    TrailRenderer trail(&ctx);
    trail.setCurvelize(false);
    trail.setWidthMultiplier(0.3f);
    const Vec3f a(-1, 0, 0), b(1, 0, 0);
    trail.addPoint(&a, 0, false);
    trail.update(&b, 0.1f, false);  // uploads one segment: two triangles
    for (int i = 0; i < 200; ++i) {
        const Vec3f p(1.0f + 0.5f * float(i + 1), 0, 0);
        trail.addPoint(&p, 0.2f, false);
    }
    ASSERT_GT(trail.getPositionCount(), 100);
    EXPECT_EQ(primitivesDrawn(ctx, trail), 2u);
}
// Two points recorded but never uploaded: there are no buffers to draw from,
// so the draw is skipped rather than reading indices through a null pointer.
TEST_F(TrailRendererTest, RenderBeforeAnyUploadDrawsNothing) {
    Context ctx;
    rendertree_test::lookFromFront(ctx);
    TrailRenderer trail(&ctx);
    trail.setCurvelize(false);
    trail.setWidthMultiplier(0.3f);
    const Vec3f a(-1, 0, 0), b(1, 0, 0);
    trail.addPoint(&a, 0, false);
    trail.addPoint(&b, 0.1f, false);
    std::vector<uint8_t> px;
    EXPECT_EQ(primitivesDrawn(ctx, trail, &px), 0u);
    EXPECT_EQ(px[size_t(16 * 32 + 16) * 4], 0);
}
