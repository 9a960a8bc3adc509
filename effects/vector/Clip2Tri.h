#pragma once
// Clip-and-triangulate: merges possibly overlapping 2D polygons with a
// Clipper union (non-zero fill rule, strictly simple output) and cuts the
// filled regions into triangles.
//
// With no bounding polygon the result covers the union: every outline minus
// its holes (islands inside holes are filled again). With a bounding polygon
// the result covers the bound minus the union. Coordinates are carried as
// integers in thousandths, so the triangles are exact to 0.001.
//
// The triangulator is our own: holes are joined to their outline by bridges
// to a visible vertex, then ears are cut from the single ring. It never
// throws and always terminates; on rings it cannot cut cleanly (which the
// union does not produce) it drops the rest instead of emitting overlaps.

#include <cstdint>
#include <vector>

#include <clipper.hpp>

namespace c2t {

struct Point {
    Point() = default;
    Point(float x, float y) : x(x), y(y) {}
    float x = 0;
    float y = 0;
};

class clip2tri {
public:
    clip2tri() = default;
    virtual ~clip2tri() = default;

    // Appends the triangles, three points each, to `output`.
    void triangulate(std::vector<std::vector<Point>> input, std::vector<Point>& output, std::vector<Point> bounds);

    bool mergePolysToPolyTree(const std::vector<std::vector<Point>>& input, ClipperLib::PolyTree& tree);
    static ClipperLib::Path upscaleClipperPoints(const std::vector<Point>& points);
    static ClipperLib::Paths upscaleClipperPoints(const std::vector<std::vector<Point>>& polygons);
    static std::vector<std::vector<Point>> downscaleClipperPoints(const ClipperLib::Paths& paths);
    // Cuts every filled region of the tree (outlines with their holes) into
    // triangles appended to `output`; true when the output holds any point.
    bool triangulateComplex(std::vector<Point>& output, const ClipperLib::PolyTree& tree);

    // One ring with its holes, in integer coordinates, into triangles
    // (indices into the concatenation of the outline and the holes).
    static std::vector<uint32_t> cutRing(const ClipperLib::Path& outline, const ClipperLib::Paths& holes);
};

}  // namespace c2t
