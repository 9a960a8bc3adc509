#pragma once
// Small 2D geometry of the vector renderers: a segment with its
// intersection test, the triangle soup that triangulation produces, and the
// polygon that path flattening fills, with its simplicity test and its fill
// or stroke triangulation.

#include <cstdint>
#include <list>
#include <vector>

#include "effects/foundation/MathTypes.h"

namespace SaffraFilter {

class LineSegment2f {
public:
    LineSegment2f(const Vec2f& start, const Vec2f& end) : start(start), end(end) {}
    Vec2f direction() const;
    bool intersect(const LineSegment2f& other, Vec2f* point) const {
        return intersect(start, end, other.start, other.end, point);
    }
    // Touching at an end point counts; parallel segments never intersect.
    static bool intersect(const Vec2f& a1, const Vec2f& a2, const Vec2f& b1, const Vec2f& b2, Vec2f* point);

    Vec2f start;
    Vec2f end;
};

// Triangles over their own vertex list, three 16-bit indices each. The
// receiver owns it (arrays from new[]); counts are 16-bit.
struct TriangleSoup {
    TriangleSoup() = default;
    ~TriangleSoup() {
        delete[] vertices;
        delete[] indices;
    }
    TriangleSoup(const TriangleSoup&) = delete;
    TriangleSoup& operator=(const TriangleSoup&) = delete;

    Vec2f* vertices = nullptr;
    unsigned short* indices = nullptr;
    unsigned short vertCount = 0;
    unsigned short indexCount = 0;
    unsigned short triangleCount = 0;
    // What the two arrays hold: the counts are plain numbers a script may
    // overwrite, so a copy out of the arrays is bounded by these.
    unsigned short vertCapacity = 0;
    unsigned short indexCapacity = 0;
    Vec4f color{0, 0, 0, 0};
};

class Polygon2Df {
public:
    struct Edge {
        uint16_t from;
        uint16_t to;
    };

    // A vertex equal to one already held closes a loop onto it (edge only).
    void addVertex(const Vec2f& v);
    int findVertex(const Vec2f& v) const;
    bool isSimple();
    bool isComplex() { return !isSimple(); }
    // Stroke width above 0 strokes the vertex sequence as a band (rounded ends
    // with caps); otherwise fills the polygon. Null for too few vertices; the
    // caller owns the soup.
    TriangleSoup* triangulation(float strokeWidth, bool caps) { return triangulationUseClip2Tri(strokeWidth, caps); }
    TriangleSoup* triangulationUseClip2Tri(float strokeWidth, bool caps);
    // 17 inner points of a cubic (ends excluded), or [p1, p3] when at least
    // two of its legs are shorter than 0.001.
    static std::vector<Vec2f> subdivideCubic(const Vec2f& p0, const Vec2f& p1, const Vec2f& p2, const Vec2f& p3);
    static Vec2f lineRotate(const Vec2f& a, const Vec2f& b, float angle);
    int splitToMonotone(Polygon2Df**) { return 0; }
    int triangulationMonotonePolygon(std::vector<unsigned short>&) { return 0; }

    const std::vector<Vec2f>& vertices() const { return vertices_; }
    const std::list<Edge>& edges() const { return edges_; }
    // min x, min y, max x, max y
    const float* boundingBox() const { return box_; }

private:
    std::vector<Vec2f> vertices_;
    std::list<Edge> edges_;
    float box_[4] = {10000000.f, 10000000.f, -10000000.f, -10000000.f};
    bool simple_ = true;
    bool dirty_ = false;
};

}  // namespace SaffraFilter
