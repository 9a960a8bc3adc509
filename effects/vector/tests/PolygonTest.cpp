#include <gtest/gtest.h>

#include <memory>

#include "effects/vector/Animation.h"
#include "effects/vector/PathRenderer.h"
#include "effects/vector/Polygon2Df.h"

using namespace SaffraFilter;

TEST(LineSegment2f, IntersectionsTouchingAndParallel) {
    Vec2f p;
    ASSERT_TRUE(LineSegment2f({0, 0}, {2, 2}).intersect(LineSegment2f({0, 2}, {2, 0}), &p));
    EXPECT_FLOAT_EQ(p.x, 1);
    EXPECT_FLOAT_EQ(p.y, 1);
    EXPECT_FALSE(LineSegment2f::intersect({0, 0}, {2, 0}, {1, 0}, {3, 0}, &p));  // collinear overlap
    ASSERT_TRUE(LineSegment2f::intersect({0, 0}, {1, 0}, {1, 0}, {1, 1}, &p));
    EXPECT_FLOAT_EQ(p.x, 1);
    EXPECT_FLOAT_EQ(p.y, 0);
    EXPECT_FALSE(LineSegment2f::intersect({0, 0}, {1, 0}, {2, -1}, {2, 1}, nullptr));
}

TEST(Polygon2Df, ClosingVertexAddsAnEdgeAndSimplicityIsCached) {
    Polygon2Df bow;
    for (Vec2f v : {Vec2f(0, 0), Vec2f(1, 1), Vec2f(1, 0), Vec2f(0, 1), Vec2f(0, 0)}) bow.addVertex(v);
    EXPECT_EQ(bow.vertices().size(), 4u);
    ASSERT_EQ(bow.edges().size(), 4u);
    EXPECT_EQ(bow.edges().back().from, 3);
    EXPECT_EQ(bow.edges().back().to, 0);
    EXPECT_FALSE(bow.isSimple());
    EXPECT_TRUE(bow.isComplex());

    Polygon2Df sq;
    for (Vec2f v : {Vec2f(0, 0), Vec2f(1, 0), Vec2f(1, 1), Vec2f(0, 1), Vec2f(0, 0)}) sq.addVertex(v);
    EXPECT_TRUE(sq.isSimple());
    EXPECT_EQ(sq.boundingBox()[2], 1);
    EXPECT_EQ(sq.findVertex({1, 1}), 2);
    EXPECT_EQ(sq.findVertex({2, 1}), -1);
}

TEST(Polygon2Df, FillOfASquareIsTwoTriangles) {
    Polygon2Df sq;
    for (Vec2f v : {Vec2f(0, 0), Vec2f(1, 0), Vec2f(1, 1), Vec2f(0, 1)}) sq.addVertex(v);
    std::unique_ptr<TriangleSoup> soup(sq.triangulation(0, false));
    ASSERT_TRUE(soup);
    EXPECT_EQ(soup->vertCount, 4);
    EXPECT_EQ(soup->indexCount, 6);
    EXPECT_EQ(soup->triangleCount, 2);
    EXPECT_EQ(soup->color.w, 0);
}

TEST(Polygon2Df, StrokeOfASegmentIsARectangleAndCapsRoundIt) {
    Polygon2Df line;
    line.addVertex({0, 0});
    line.addVertex({10, 0});
    std::unique_ptr<TriangleSoup> soup(line.triangulation(0.2f, false));
    ASSERT_TRUE(soup);
    EXPECT_EQ(soup->triangleCount, 2);
    ASSERT_EQ(line.vertices().size(), 4u);
    const Vec2f want[4] = {{0, -0.1f}, {10, -0.1f}, {10, 0.1f}, {0, 0.1f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(line.vertices()[i].x, want[i].x, 1e-6);
        EXPECT_NEAR(line.vertices()[i].y, want[i].y, 1e-6);
    }

    Polygon2Df capped;
    capped.addVertex({0, 0});
    capped.addVertex({10, 0});
    std::unique_ptr<TriangleSoup> round(capped.triangulation(0.2f, true));
    EXPECT_EQ(capped.vertices().size(), 4u + 34u);
    ASSERT_TRUE(round);
    EXPECT_GT(round->triangleCount, 2);
    float minX = 0, maxX = 0;
    for (int i = 0; i < round->vertCount; ++i) {
        minX = std::min(minX, round->vertices[i].x);
        maxX = std::max(maxX, round->vertices[i].x);
    }
    EXPECT_LT(minX, -0.03f);
    EXPECT_GT(maxX, 10.03f);
}

TEST(Polygon2Df, TooFewVerticesGiveNothing) {
    Polygon2Df one;
    one.addVertex({0, 0});
    EXPECT_EQ(one.triangulation(1, false), nullptr);
    Polygon2Df two;
    two.addVertex({0, 0});
    two.addVertex({1, 0});
    EXPECT_EQ(two.triangulation(0, false), nullptr);
}

TEST(Polygon2Df, SubdivideCubicAndRotation) {
    const auto pts = Polygon2Df::subdivideCubic({0, 0}, {0, 0}, {0, 0}, {5, 5});
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_EQ(pts[1].x, 5);
    const auto curve = Polygon2Df::subdivideCubic({0, 0}, {0, 10}, {10, 10}, {10, 0});
    ASSERT_EQ(curve.size(), 17u);
    EXPECT_NEAR(curve[8].x, 5, 1e-4);  // t = 9/18, the middle
    const Vec2f r = Polygon2Df::lineRotate({0, 0}, {2, 0}, float(M_PI / 2));
    EXPECT_NEAR(r.x, 0, 1e-6);
    EXPECT_NEAR(r.y, 1, 1e-6);
}

TEST(PathRenderer, FillsInAtTheSpacingAndStartsAfterAPause) {
    PathRenderer path(nullptr);
    EXPECT_EQ(path.addPoint({0, 0, 0}, 0).size(), 1u);
    EXPECT_TRUE(path.addPoint({5, 0, 0}, 0.5f).empty());   // default spacing 10000
    EXPECT_EQ(path.addPoint({5, 0, 0}, 2.0f).size(), 1u);  // after a pause
    path.clearPoints();

    path.setInsertPointsMinDistance(1);
    path.addPoint({0, 0, 0}, 0);
    const auto added = path.addPoint({3.5f, 0, 0}, 0.7f);
    ASSERT_EQ(added.size(), 3u);
    EXPECT_FLOAT_EQ(added[2].x, 3);
    EXPECT_EQ(path.addPoint({6, 0, 0}, 0.8f).size(), 2u);  // exactly 3 from the last stored point
    EXPECT_EQ(path.getPoints().size(), 6u);

    // Any spacing is taken: a negative one fills in nothing...
    path.setInsertPointsMinDistance(-3);
    EXPECT_TRUE(path.addPoint({6.5f, 0, 0}, 0.85f).empty());
    // ...and none at all would fill in without end: one call stores at most
    // the bound, all on the last point.
    path.setInsertPointsMinDistance(0);
    const auto stacked = path.addPoint({6.5f, 0, 0}, 0.9f);
    ASSERT_EQ(stacked.size(), size_t(PathRenderer::kMaxInsertedPoints));
    EXPECT_FLOAT_EQ(stacked.back().x, 5);
}

// However small the spacing, one point fills in at most the bound of
// points (a spacing of a millionth would otherwise ask for a million), all
// on the way from the last stored point.
TEST(PathRenderer, OneCallFillsInAtMostTheBound) {
    PathRenderer path(nullptr);
    path.setInsertPointsMinDistance(1e-6f);
    path.addPoint({0, 0, 0}, 0);
    const auto added = path.addPoint({1, 0, 0}, 0.5f);
    ASSERT_EQ(added.size(), size_t(PathRenderer::kMaxInsertedPoints));
    EXPECT_NEAR(added.back().x, PathRenderer::kMaxInsertedPoints * 1e-6f, 1e-4f);
    EXPECT_EQ(path.getPoints().size(), size_t(PathRenderer::kMaxInsertedPoints) + 1);
}

TEST(PathRenderer, ExpiresOldPointsAnywhereInTheList) {
    PathRenderer path(nullptr);
    path.addPoint({0, 0, 0}, 5);
    path.addPoint({1, 0, 0}, 9);
    path.addPoint({20, 0, 0}, 12);
    EXPECT_EQ(path.update(10), 0);  // no life time
    path.setPointLifeTime(2);
    EXPECT_EQ(path.update(10), 1);  // 5 is out, 9 and 12 stay
    EXPECT_EQ(path.getPoints().size(), 2u);
}

TEST(Animation, KeysByPositionAndStickyCurrentValue) {
    Animation<float> alpha;
    EXPECT_TRUE(alpha.addFrame(0, 1.0f));
    EXPECT_TRUE(alpha.addFrame(1, 0.5f));
    EXPECT_TRUE(alpha.addFrame(2, 0.25f));
    EXPECT_FALSE(alpha.addFrame(1.0005f, 9.0f));
    EXPECT_EQ(alpha.length(), 3u);
    EXPECT_EQ(alpha.lookup(5), 0.0f);  // default before any hit
    EXPECT_EQ(alpha.lookup(1), 0.5f);
    EXPECT_EQ(alpha.lookup(5), 0.5f);
    EXPECT_EQ(alpha.lookup(0), 1.0f);
    EXPECT_EQ(alpha.lookup(-1), 1.0f);

    Animation<float> unordered;
    unordered.addFrame(2, 20.0f);
    unordered.addFrame(0, 0.0f);
    unordered.addFrame(1, 10.0f);
    EXPECT_EQ(unordered.lookup(0), 20.0f);
    std::unique_ptr<BaseAnimation> copy(unordered.clone());
    EXPECT_EQ(copy->length(), 3u);

    Animation<Matrix4f> transform;
    EXPECT_EQ(transform.lookup(3).m[0], 1.0f);
}

TEST(Animation, FrameLengthIsSixteenBitSigned) {
    Animation<float> many;
    for (int i = 0; i < 32768; ++i) many.addFrame(float(i), 0.0f);
    EXPECT_EQ(many.frameLength(), -32768);
}
