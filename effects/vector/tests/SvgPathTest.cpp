#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "effects/vector/SvgPath.h"

using namespace SaffraFilter;

namespace {

void expectPoint(const Vec2f& p, float x, float y) {
    EXPECT_NEAR(p.x, x, 1e-4);
    EXPECT_NEAR(p.y, y, 1e-4);
}

}  // namespace

TEST(SvgPath, FirstEncodingRelativeLine) {
    const unsigned char verbs[] = {0, 11, 1};
    const float values[] = {1, 1, 2, 0, 5, 5};
    std::unique_ptr<SvgPath> p(SvgPath::loadSVGPathV1(verbs, values, 3));
    ASSERT_EQ(p->points().size(), 3u);
    expectPoint(p->points()[0], 1, 1);
    expectPoint(p->points()[1], 3, 1);
    expectPoint(p->points()[2], 5, 5);
}

TEST(SvgPath, BothEncodingsSkipUnknownVerbsAndSmoothCurvesKeepTheirValues) {
    // line, smooth cubic with no cubic before (skipped, 4 floats), unknown
    // verb (no floats), line.
    const unsigned char v1[] = {1, 5, 200, 1};
    const unsigned char v2[] = {'L', 'S', '?', 'L'};
    const float values[] = {2, 0, 9, 9, 9, 9, 4, 4};
    for (auto* p : {SvgPath::loadSVGPathV1(v1, values, 4), SvgPath::loadSVGPathV2(v2, values, 4)}) {
        std::unique_ptr<SvgPath> path(p);
        ASSERT_EQ(path->points().size(), 3u);  // implicit move to (0, 0)
        expectPoint(path->points()[1], 2, 0);
        expectPoint(path->points()[2], 4, 4);
    }
}

TEST(SvgPath, DecodingStopsWhereTheValuesEnd) {
    const unsigned char verbs[] = {0, 1, 4};
    const float values[] = {1, 1, 2, 2, 3};
    std::unique_ptr<SvgPath> p(SvgPath::loadSVGPathV1(verbs, values, 3, 5));
    EXPECT_EQ(p->points().size(), 2u);
}

TEST(SvgPath, RelativeCommandsOnAnEmptyPathStartAtTheOrigin) {
    SvgPath a;
    a.moveToDelta({2, 3});
    expectPoint(a.points().back(), 2, 3);
    SvgPath b;
    b.horizontalToDelta(4);
    expectPoint(b.points().back(), 4, 0);
    SvgPath c;
    c.verticalToDelta(-1);
    expectPoint(c.points().back(), 0, -1);
}

TEST(SvgPath, TwoClosedSubPathsGiveTwoPolygons) {
    SvgPath p;
    p.moveTo({0, 0});
    p.lineTo({10, 0});
    p.lineTo({10, 10});
    p.closePath();
    p.moveTo({20, 20});
    p.lineTo({30, 20});
    p.lineTo({30, 30});
    p.closePath();
    const auto& polys = p.subdivide();
    ASSERT_EQ(polys.size(), 2u);
    EXPECT_EQ(polys[1]->vertices().size(), 3u);
    EXPECT_EQ(polys[1]->edges().back().to, 0);  // closes on (20, 20)
    EXPECT_EQ(&p.subdivide(), &polys);
}

TEST(SvgPath, LineToTheCurrentPointStoresNothingMoveDoes) {
    SvgPath p;
    p.moveTo({1, 1});
    p.lineTo({1, 1});
    EXPECT_EQ(p.verbs().size(), 1u);
    p.moveTo({1, 1});
    EXPECT_EQ(p.verbs().size(), 2u);
}

TEST(SvgPath, TwoMovesInARowLeaveNoPolygonForTheFirst) {
    SvgPath p;
    p.moveTo({0, 0});
    p.moveTo({5, 5});
    p.lineTo({6, 6});
    ASSERT_EQ(p.subdivide().size(), 1u);
    expectPoint(p.subdivide()[0]->vertices()[0], 5, 5);
}

TEST(SvgPath, CurveSampling) {
    SvgPath degenerate;
    degenerate.moveTo({0, 0});
    degenerate.cubicTo({0, 0}, {5, 5}, {5, 5});
    ASSERT_EQ(degenerate.subdivide().size(), 1u);
    // the move, then the first control point and the end point
    EXPECT_EQ(degenerate.subdivide()[0]->vertices().size(), 2u);

    SvgPath quad;
    quad.moveTo({0, 0});
    quad.quadTo({5, 10}, {10, 0});
    const auto& v = quad.subdivide()[0]->vertices();
    ASSERT_EQ(v.size(), 19u);
    expectPoint(v.back(), 10, 0);
}

TEST(SvgPath, SmoothCubicReflectsThePreviousControlPoint) {
    SvgPath p;
    p.moveTo({0, 0});
    p.cubicTo({0, 1}, {1, 1}, {2, 0});
    p.smoothCubicTo({4, 1}, {5, 0});
    ASSERT_EQ(p.points().size(), 7u);
    expectPoint(p.points()[4], 3, -1);
    SvgPath afterLine;
    afterLine.lineTo({1, 0});
    afterLine.smoothCubicTo({2, 2}, {3, 3});
    afterLine.smoothQuadTo({3, 3});
    EXPECT_EQ(afterLine.points().size(), 2u);
}

TEST(SvgPath, ArcsFlattenIntoSegments) {
    SvgPath line;
    line.moveTo({0, 0});
    line.ellipticalTo({0.0005f, 1}, 0, 0, 0, {2, 0});
    EXPECT_EQ(line.points().size(), 2u);

    for (float sweep : {0.0f, 1.0f}) {
        SvgPath half;
        half.moveTo({0, 0});
        half.ellipticalTo({1, 1}, 0, 0, sweep, {2, 0});
        ASSERT_EQ(half.points().size(), 10u);  // the move and 9 segments
        expectPoint(half.points().back(), 2, 0);
        const Vec2f mid = half.points()[5];
        EXPECT_NEAR(std::fabs(mid.y), std::sin(4 * M_PI / 9), 1e-4);
        EXPECT_EQ(mid.y > 0, sweep == 0.0f);  // the two halves mirror each other
    }

    SvgPath small;  // radii too small: scaled up to reach the end
    small.moveTo({0, 0});
    small.ellipticalTo({0.5f, 0.5f}, 0, 0, 1, {4, 0});
    for (const Vec2f& p : small.points()) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    EXPECT_GT(small.points().size(), 3u);
}

TEST(SvgPath, CopyLastPathAndRawVerbs) {
    SvgPath p;
    p.moveTo({0, 0});
    p.lineTo({1, 0});
    p.cubicTo({1, 1}, {2, 1}, {2, 0});
    SvgPath last;
    p.copyLastPath(&last);
    ASSERT_EQ(last.points().size(), 4u);
    expectPoint(last.points()[0], 1, 0);
    EXPECT_EQ(last.verbs().back(), SvgPath::kCubic);

    // A raw close verb last: the move to the point before the last, then the
    // close with the last point.
    SvgPath closed;
    closed.moveTo({0, 0});
    closed.lineTo({5, 0});
    closed.addVerb(SvgPath::kClose);
    SvgPath tail;
    closed.copyLastPath(&tail);
    ASSERT_EQ(tail.points().size(), 2u);
    expectPoint(tail.points()[0], 0, 0);
    expectPoint(tail.points()[1], 5, 0);
    EXPECT_EQ(tail.verbs(), (std::vector<uint8_t>{SvgPath::kMove, SvgPath::kClose}));

    SvgPath raw;  // a cubic with no move before it
    raw.addVerb(SvgPath::kCubic);
    raw.addPoint({1, 1});
    raw.addPoint({2, 2});
    raw.addPoint({3, 0});
    raw.addVerb(SvgPath::kQuad);
    EXPECT_EQ(raw.subdivide().size(), 1u);
}

TEST(SvgPath, SubdivideStepsAreBounded) {
    SvgPath p;
    p.updateMaxSubdivideStep(4000000000u);
    p.moveTo({0, 0});
    p.quadTo({1, 1}, {2, 0});
    EXPECT_EQ(p.subdivide()[0]->vertices().size(), 1u + SvgPath::kMaxSubdivideStep);
}

TEST(SvgClip, SlotsAndSharedPaths) {
    SvgClip clip(3);
    SvgPath* shared = new SvgPath;
    clip.addFrame(0, shared);
    clip.addFrame(2, shared);
    SvgPath* outside = new SvgPath;
    clip.addFrame(3, outside);  // refused; still ours
    delete outside;
    EXPECT_EQ(clip.getFrame(0), shared);
    EXPECT_EQ(clip.getFrame(1), nullptr);
    EXPECT_EQ(clip.getFrame(-1), nullptr);
    EXPECT_EQ(clip.getFrame(3), nullptr);
    // A path put over another frees the one it replaces only when no slot
    // holds it any more.
    SvgPath* other = new SvgPath;
    clip.addFrame(0, other);
    EXPECT_EQ(clip.getFrame(2), shared);
    SvgPath* third = new SvgPath;
    clip.addFrame(2, third);  // frees shared (checked by the leak sanitizer)
    EXPECT_EQ(clip.getFrame(0), other);
    EXPECT_EQ(clip.getFrame(2), third);
}

TEST(SvgaPathData, FillAndStrokeSoupsAccumulate) {
    SvgaPathData data;
    const float m[] = {0, 0}, l1[] = {10, 0}, l2[] = {10, 10}, l3[] = {0, 10};
    data.addCommand('M', m);
    data.addCommand('L', l1);
    data.addCommand('L', l2);
    data.addCommand('L', l3);
    data.addCommand('Z', nullptr);
    data.generateTriangles();
    ASSERT_EQ(data.getTriangleSoupCount(), 1);
    EXPECT_EQ(data.getTriangleSoup(0)->triangleCount, 2);
    data.generateTriangles();
    EXPECT_EQ(data.getTriangleSoupCount(), 2);
    EXPECT_EQ(data.getTriangleSoup(2), nullptr);
    EXPECT_EQ(data.getTriangleSoup(-1), nullptr);
    data.clear();
    EXPECT_EQ(data.getTriangleSoupCount(), 0);

    data.addCommand('M', m);
    data.addCommand('L', l1);
    data.addCommand('L', l2);
    data.generateStrokeTriangles(1, false);
    // the polyline as a band, then its last segment on its own
    ASSERT_EQ(data.getTriangleSoupCount(), 2);
    EXPECT_EQ(data.getTriangleSoup(1)->triangleCount, 2);
}

// Stroking works on the outline of the path's cached flattening without
// changing it: a second stroke of the unchanged path gives the same band.
TEST(SvgaPathData, AStrokeRepeatedOnAnUnchangedPathGivesTheSameBand) {
    SvgaPathData data;
    const float m[] = {0, 0}, l1[] = {10, 0}, l2[] = {10, 10};
    data.addCommand('M', m);
    data.addCommand('L', l1);
    data.addCommand('L', l2);
    data.generateStrokeTriangles(2, true);
    const int once = data.getTriangleSoupCount();
    ASSERT_GT(once, 0);
    data.generateStrokeTriangles(2, true);
    ASSERT_EQ(data.getTriangleSoupCount(), 2 * once);
    for (int s = 0; s < once; ++s) {
        const TriangleSoup* a = data.getTriangleSoup(s);
        const TriangleSoup* b = data.getTriangleSoup(s + once);
        ASSERT_EQ(a->vertCount, b->vertCount) << s;
        ASSERT_EQ(a->indexCount, b->indexCount) << s;
        for (int v = 0; v < a->vertCount; ++v) {
            EXPECT_EQ(a->vertices[v].x, b->vertices[v].x) << s << " " << v;
            EXPECT_EQ(a->vertices[v].y, b->vertices[v].y) << s << " " << v;
        }
    }
}

namespace {

// Times the point lies inside one of the soups' triangles.
int covered(const SvgaPathData& data, float x, float y) {
    int n = 0;
    for (int s = 0; s < data.getTriangleSoupCount(); ++s) {
        const TriangleSoup* soup = data.getTriangleSoup(s);
        for (int t = 0; t + 2 < soup->indexCount; t += 3) {
            const Vec2f a = soup->vertices[soup->indices[t]], b = soup->vertices[soup->indices[t + 1]],
                        c = soup->vertices[soup->indices[t + 2]];
            auto side = [&](const Vec2f& p, const Vec2f& q) {
                return (q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x);
            };
            const float d1 = side(a, b), d2 = side(b, c), d3 = side(c, a);
            n += (d1 > 0 && d2 > 0 && d3 > 0) || (d1 < 0 && d2 < 0 && d3 < 0);
        }
    }
    return n;
}

}  // namespace

TEST(SvgaPathData, FilledCircleOfTwoArcsCoversItsInsideOnce) {
    SvgaPathData circle;
    const float m[] = {-10, 0}, top[] = {10, 10, 0, 0, 1, 10, 0}, bottom[] = {10, 10, 0, 0, 1, -10, 0};
    circle.addCommand('M', m);
    circle.addCommand('A', top);
    circle.addCommand('A', bottom);
    circle.addCommand('Z', nullptr);
    circle.generateTriangles();
    ASSERT_EQ(circle.getTriangleSoupCount(), 1);
    for (float angle = 0.05f; angle < 6.28f; angle += 0.3f) {
        EXPECT_EQ(covered(circle, 9.0f * std::cos(angle), 9.0f * std::sin(angle)), 1) << angle;
        EXPECT_EQ(covered(circle, 10.5f * std::cos(angle), 10.5f * std::sin(angle)), 0) << angle;
    }
    EXPECT_EQ(covered(circle, 0.1f, 0.2f), 1);
}

TEST(SvgaPathData, StrokedSquareCoversItsEdgesNotItsMiddle) {
    SvgaPathData square;
    const float m[] = {0, 0}, l1[] = {10, 0}, l2[] = {10, 10}, l3[] = {0, 10};
    square.addCommand('M', m);
    square.addCommand('L', l1);
    square.addCommand('L', l2);
    square.addCommand('L', l3);
    square.addCommand('Z', nullptr);
    square.generateStrokeTriangles(2, false);
    // Each corner takes the normal of the segment ending there (no joins),
    // so the band leans: points just outside each edge are safely inside it.
    EXPECT_GE(covered(square, 5, -0.5f), 1);  // bottom edge
    EXPECT_GE(covered(square, 10.2f, 5), 1);  // right edge
    EXPECT_GE(covered(square, 5, 9.6f), 1);   // top edge
    EXPECT_GE(covered(square, 0.4f, 5), 1);   // the closing edge, stroked on its own
    EXPECT_EQ(covered(square, 5, 5), 0);
    EXPECT_EQ(covered(square, 5, -1.5f), 0);
}
