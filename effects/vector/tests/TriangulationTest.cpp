#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "effects/vector/Clip2Tri.h"

using c2t::Point;
using Polys = std::vector<std::vector<Point>>;

namespace {

double cross(const Point& a, const Point& b, double x, double y) {
    return double(b.x - a.x) * (y - a.y) - double(b.y - a.y) * (x - a.x);
}

// Non-zero winding of the input polygons at (x, y).
int winding(const Polys& polys, double x, double y) {
    int w = 0;
    for (const auto& p : polys)
        for (size_t i = 0; i < p.size(); ++i) {
            const Point& a = p[i];
            const Point& b = p[(i + 1) % p.size()];
            if (a.y <= y) {
                if (b.y > y && cross(a, b, x, y) > 0) ++w;
            } else if (b.y <= y && cross(a, b, x, y) < 0) {
                --w;
            }
        }
    return w;
}

int coverCount(const std::vector<Point>& tris, double x, double y) {
    int n = 0;
    for (size_t t = 0; t + 2 < tris.size(); t += 3) {
        const double d1 = cross(tris[t], tris[t + 1], x, y), d2 = cross(tris[t + 1], tris[t + 2], x, y),
                     d3 = cross(tris[t + 2], tris[t], x, y);
        if ((d1 > 0 && d2 > 0 && d3 > 0) || (d1 < 0 && d2 < 0 && d3 < 0)) ++n;
    }
    return n;
}

// Distance from (x, y) to the nearest input edge.
double edgeDistance(const Polys& polys, double x, double y) {
    double best = 1e30;
    for (const auto& p : polys)
        for (size_t i = 0; i < p.size(); ++i) {
            const Point& a = p[i];
            const Point& b = p[(i + 1) % p.size()];
            const double dx = b.x - a.x, dy = b.y - a.y, len = dx * dx + dy * dy;
            double t = len > 0 ? ((x - a.x) * dx + (y - a.y) * dy) / len : 0;
            t = std::clamp(t, 0.0, 1.0);
            best = std::min(best, std::hypot(a.x + t * dx - x, a.y + t * dy - y));
        }
    return best;
}

// Samples a grid offset from every whole and half coordinate so that no
// sample lies on an edge; every sample inside the shape must be covered
// exactly once and every other sample not at all.
void expectCoverage(const Polys& input, const std::vector<Point>& tris, float lo, float hi,
                    const Polys* bound = nullptr) {
    ASSERT_EQ(tris.size() % 3, 0u);
    int inside = 0;
    for (double y = lo + 0.0137; y < hi; y += 0.0931)
        for (double x = lo + 0.0071; x < hi; x += 0.0977) {
            // Coordinates are kept to 0.001: samples that close to an edge may
            // fall either way.
            if (edgeDistance(input, x, y) < 0.003 || (bound && edgeDistance(*bound, x, y) < 0.003)) continue;
            bool want = winding(input, x, y) != 0;
            if (bound) want = winding(*bound, x, y) != 0 && !want;
            inside += want;
            ASSERT_EQ(coverCount(tris, x, y), want ? 1 : 0) << "at " << x << ", " << y;
        }
    EXPECT_GT(inside, 0);
}

std::vector<Point> square(float x0, float y0, float size, bool clockwise = false) {
    std::vector<Point> s = {{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}};
    if (clockwise) std::reverse(s.begin(), s.end());
    return s;
}

std::vector<Point> star(float cx, float cy, float r) {
    std::vector<Point> s;
    for (int i = 0; i < 5; ++i) {
        const double a = M_PI / 2 + i * 4 * M_PI / 5;
        s.emplace_back(float(cx + r * std::cos(a)), float(cy + r * std::sin(a)));
    }
    return s;
}

std::vector<Point> ring(float cx, float cy, float r, int n, bool clockwise) {
    std::vector<Point> s;
    for (int i = 0; i < n; ++i) {
        const double a = (clockwise ? -1 : 1) * 2 * M_PI * i / n;
        s.emplace_back(float(cx + r * std::cos(a)), float(cy + r * std::sin(a)));
    }
    return s;
}

struct Shape {
    const char* name;
    Polys polys;
};

}  // namespace

TEST(Clip2Tri, ScalesToThousandthsByTruncation) {
    const auto path = c2t::clip2tri::upscaleClipperPoints(std::vector<Point>{{0, 0}, {1, 0}, {1, 1}, {-0.0015f, 0}});
    ASSERT_EQ(path.size(), 4u);
    EXPECT_EQ(path[1].X, 1000);
    EXPECT_EQ(path[2].Y, 1000);
    EXPECT_EQ(path[3].X, -1);
    const auto back = c2t::clip2tri::downscaleClipperPoints({path});
    EXPECT_FLOAT_EQ(back[0][2].x, 1.0f);
    // Paths come back through single-precision arithmetic: the integer is
    // made a float first (16777217 becomes 16777216), then scaled by the
    // float 0.001. Scaled in double, the first row would land a step higher.
    const struct {
        ClipperLib::cInt k;
        float expected;
    } rows[] = {{16777217, 16777.216796875f}, {-16777217, -16777.216796875f}, {-1, -0.001f}, {1500, 1.50000012f}};
    for (const auto& row : rows) {
        const auto p = c2t::clip2tri::downscaleClipperPoints({{{row.k, row.k}}});
        EXPECT_EQ(p[0][0].x, row.expected) << row.k;
        EXPECT_EQ(p[0][0].y, row.expected) << row.k;
    }
}

TEST(Clip2Tri, ValuesOutsideTheIntegerRangeArePinned) {
    const auto path = c2t::clip2tri::upscaleClipperPoints(std::vector<Point>{{INFINITY, -INFINITY}, {NAN, 1e30f}});
    EXPECT_GT(path[0].X, 0);
    EXPECT_LT(path[0].Y, 0);
    EXPECT_EQ(path[1].X, 0);
    std::vector<Point> out;
    c2t::clip2tri().triangulate({{{0, 0}, {1e30f, 0}, {0, 1e30f}}}, out, {});
    EXPECT_EQ(out.size() % 3, 0u);
}

class Clip2TriCoverage : public testing::TestWithParam<Shape> {};

TEST_P(Clip2TriCoverage, FillsTheUnionExactlyOnce) {
    std::vector<Point> out;
    c2t::clip2tri().triangulate(GetParam().polys, out, {});
    expectCoverage(GetParam().polys, out, -6, 6);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, Clip2TriCoverage,
    testing::Values(Shape{"square", {square(0, 0, 1)}}, Shape{"clockwise_square", {square(0, 0, 1, true)}},
                    Shape{"donut", {square(-4, -4, 8), square(-2, -2, 4, true)}},
                    Shape{"round_donut", {ring(0, 0, 5, 48, false), ring(0.3f, 0, 2, 32, true)}},
                    Shape{"two_holes", {square(-5, -5, 10), square(-4, -4, 3, true), square(1, 1, 3, true)}},
                    Shape{"island_in_hole", {square(-5, -5, 10), square(-3, -3, 6, true), square(-1, -1, 2)}},
                    Shape{"self_intersecting_star", {star(0, 0, 5)}},
                    Shape{"overlapping_squares", {square(-3, -3, 4), square(-1, -1, 4)}},
                    Shape{"collinear_points", {{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 3}, {1.5f, 3}, {0, 3}}}},
                    Shape{"hole_touching_outline", {square(-4, -4, 8), {{-4, -1}, {0, 2}, {1, -1}}}},
                    Shape{"comb",
                          {{{-5, -5},
                            {5, -5},
                            {5, 5},
                            {3, 5},
                            {3, -3},
                            {1, -3},
                            {1, 5},
                            {-1, 5},
                            {-1, -3},
                            {-3, -3},
                            {-3, 5},
                            {-5, 5}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Clip2Tri, BoundMinusThePolygons) {
    const Polys input = {square(-2, -2, 4)};
    const Polys bound = {square(-5, -5, 10)};
    std::vector<Point> out;
    c2t::clip2tri().triangulate(input, out, bound[0]);
    expectCoverage(input, out, -6, 6, &bound);
}

TEST(Clip2Tri, AppendsAndKeepsWhatTheOutputHeld) {
    std::vector<Point> out = {{9, 9}};
    c2t::clip2tri().triangulate({square(0, 0, 1)}, out, {});
    ASSERT_EQ(out.size(), 7u);
    EXPECT_EQ(out[0].x, 9);
    std::vector<Point> none;
    c2t::clip2tri().triangulate({}, none, {});
    EXPECT_TRUE(none.empty());
}

TEST(Clip2Tri, DegenerateInputGivesNoTriangles) {
    for (const Polys& p : {Polys{{{0, 0}, {1, 1}, {2, 2}}}, Polys{{{0, 0}, {0, 0}, {0, 0}}}, Polys{{{1, 1}}}}) {
        std::vector<Point> out;
        c2t::clip2tri().triangulate(p, out, {});
        EXPECT_TRUE(out.empty());
    }
}
