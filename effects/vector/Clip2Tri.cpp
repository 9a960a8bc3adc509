#include "effects/vector/Clip2Tri.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace c2t {

using ClipperLib::cInt;
using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

namespace {

constexpr float kScale = 1000.0f;
constexpr float kInverseScale = 0.001f;
// Coordinates beyond this (and NaN) are pinned so that the integer maths of
// the union and of the ear test can never overflow.
constexpr double kLimit = 35184372088832.0;  // 2^45

cInt upscale(float c) {
    const float scaled = c * kScale;  // single-precision product, then truncation
    if (std::isnan(scaled)) return 0;
    if (scaled >= kLimit) return cInt(kLimit);
    if (scaled <= -kLimit) return -cInt(kLimit);
    return cInt(scaled);
}

// Triangle corners: the float constant applied in double, then narrowed.
float downscale(cInt k) { return float(double(k) * double(kInverseScale)); }

// Path points: the integer narrowed to a float first, then scaled in float.
float downscalePathPoint(cInt k) { return float(k) * kInverseScale; }

using Wide = __int128;

// Twice the signed area of a, b, c: positive when c lies left of a→b.
Wide orient(const IntPoint& a, const IntPoint& b, const IntPoint& c) {
    return Wide(b.X - a.X) * Wide(c.Y - a.Y) - Wide(b.Y - a.Y) * Wide(c.X - a.X);
}

int sign(Wide v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

Wide ringArea(const std::vector<IntPoint>& pts, const std::vector<uint32_t>& ring) {
    Wide sum = 0;
    for (size_t i = 0; i < ring.size(); ++i) {
        const IntPoint& a = pts[ring[i]];
        const IntPoint& b = pts[ring[(i + 1) % ring.size()]];
        sum += Wide(a.X) * Wide(b.Y) - Wide(b.X) * Wide(a.Y);
    }
    return sum;
}

bool samePoint(const IntPoint& a, const IntPoint& b) { return a.X == b.X && a.Y == b.Y; }

// q lies on segment a–b strictly between its ends.
bool strictlyBetween(const IntPoint& a, const IntPoint& b, const IntPoint& q) {
    if (orient(a, b, q) != 0 || samePoint(q, a) || samePoint(q, b)) return false;
    return std::min(a.X, b.X) <= q.X && q.X <= std::max(a.X, b.X) && std::min(a.Y, b.Y) <= q.Y &&
           q.Y <= std::max(a.Y, b.Y);
}

// Whether the bridge a–b is blocked by the edge p–q.
bool blocks(const IntPoint& a, const IntPoint& b, const IntPoint& p, const IntPoint& q) {
    if (strictlyBetween(a, b, p) || strictlyBetween(a, b, q)) return true;
    if (samePoint(a, p) || samePoint(a, q) || samePoint(b, p) || samePoint(b, q)) return false;
    return sign(orient(a, b, p)) * sign(orient(a, b, q)) < 0 && sign(orient(p, q, a)) * sign(orient(p, q, b)) < 0;
}

// Whether the direction from vertex v towards `to` starts inside the ring
// (counter-clockwise ring, neighbours prev and next).
bool locallyInside(const IntPoint& prev, const IntPoint& v, const IntPoint& next, const IntPoint& to) {
    if (orient(prev, v, next) >= 0) return orient(prev, v, to) >= 0 && orient(v, next, to) >= 0;
    return orient(prev, v, to) >= 0 || orient(v, next, to) >= 0;
}

bool inTriangle(const IntPoint& a, const IntPoint& b, const IntPoint& c, const IntPoint& p) {
    return orient(a, b, p) >= 0 && orient(b, c, p) >= 0 && orient(c, a, p) >= 0;
}

class EarCutter {
public:
    EarCutter(const std::vector<IntPoint>& pts, const std::vector<uint32_t>& ring) : pts_(pts), ring_(ring) {
        const size_t n = ring.size();
        prev_.resize(n);
        next_.resize(n);
        for (size_t i = 0; i < n; ++i) {
            prev_[i] = uint32_t((i + n - 1) % n);
            next_[i] = uint32_t((i + 1) % n);
        }
        alive_ = n;
        live_.assign(n, 1);
        buildGrid();
    }

    std::vector<uint32_t> run() {
        std::vector<uint32_t> out;
        if (alive_ < 3) return out;
        uint32_t cur = 0;
        cur = filterAll(cur);
        uint32_t stop = cur;
        bool filtered = false;
        while (alive_ >= 3) {
            if (isEar(cur)) {
                out.push_back(ring_[prev_[cur]]);
                out.push_back(ring_[cur]);
                out.push_back(ring_[next_[cur]]);
                const uint32_t after = next_[cur];
                remove(cur);
                cur = filter(after);
                stop = cur;
                filtered = false;
                continue;
            }
            cur = next_[cur];
            if (cur != stop) continue;
            // A whole turn without an ear.
            if (!filtered) {
                cur = filterAll(cur);
                stop = cur;
                filtered = true;
                continue;
            }
            // The ring is not cleanly cuttable (overlapping bridges or touching
            // edges): cut any convex corner, or drop a reflex one, so that the
            // walk always ends.
            uint32_t pick = cur;
            bool convex = false;
            for (size_t k = 0; k < alive_; ++k, pick = next_[pick])
                if (orient(at(prev_[pick]), at(pick), at(next_[pick])) > 0) {
                    convex = true;
                    break;
                }
            if (convex) {
                out.push_back(ring_[prev_[pick]]);
                out.push_back(ring_[pick]);
                out.push_back(ring_[next_[pick]]);
            }
            const uint32_t after = next_[pick];
            remove(pick);
            cur = stop = after;
            filtered = false;
        }
        return out;
    }

private:
    const IntPoint& at(uint32_t node) const { return pts_[ring_[node]]; }

    void remove(uint32_t node) {
        next_[prev_[node]] = next_[node];
        prev_[next_[node]] = prev_[node];
        live_[node] = 0;
        --alive_;
    }

    // Corners bucketed on a grid, so that the ear test only looks at corners
    // near the ear.
    void buildGrid() {
        if (ring_.empty()) return;
        minX_ = maxX_ = at(0).X;
        minY_ = maxY_ = at(0).Y;
        for (uint32_t i = 1; i < ring_.size(); ++i) {
            minX_ = std::min(minX_, at(i).X), maxX_ = std::max(maxX_, at(i).X);
            minY_ = std::min(minY_, at(i).Y), maxY_ = std::max(maxY_, at(i).Y);
        }
        side_ = std::max<int>(1, int(std::sqrt(double(ring_.size()))));
        cells_.assign(size_t(side_) * size_t(side_), {});
        for (uint32_t i = 0; i < ring_.size(); ++i) cells_[cellOf(at(i).X, at(i).Y)].push_back(i);
    }
    int column(cInt x) const {
        if (maxX_ == minX_) return 0;
        return std::clamp(int(double(x - minX_) / double(maxX_ - minX_) * side_), 0, side_ - 1);
    }
    int row(cInt y) const {
        if (maxY_ == minY_) return 0;
        return std::clamp(int(double(y - minY_) / double(maxY_ - minY_) * side_), 0, side_ - 1);
    }
    size_t cellOf(cInt x, cInt y) const { return size_t(row(y)) * size_t(side_) + size_t(column(x)); }

    bool degenerate(uint32_t node) const {
        return samePoint(at(node), at(next_[node])) || orient(at(prev_[node]), at(node), at(next_[node])) == 0;
    }

    // Removes repeated and collinear corners next to `node` (the corner after
    // a cut ear); returns a live node.
    uint32_t filter(uint32_t node) {
        bool again = true;
        while (again && alive_ >= 3) {
            again = false;
            if (degenerate(prev_[node])) {
                remove(prev_[node]);
                again = true;
            }
            if (alive_ >= 3 && degenerate(node)) {
                const uint32_t after = next_[node];
                remove(node);
                node = after;
                again = true;
            }
        }
        return node;
    }

    uint32_t filterAll(uint32_t from) {
        uint32_t node = from;
        size_t clean = 0;
        while (alive_ >= 3 && clean < alive_) {
            if (degenerate(node)) {
                const uint32_t back = prev_[node];
                remove(node);
                node = back;
                clean = 0;
            } else {
                node = next_[node];
                ++clean;
            }
        }
        return node;
    }

    bool isEar(uint32_t node) const {
        const IntPoint& a = at(prev_[node]);
        const IntPoint& b = at(node);
        const IntPoint& c = at(next_[node]);
        if (orient(a, b, c) <= 0) return false;
        // Only a corner that is not strictly convex can be the first to poke
        // into an ear; strictly convex ones are passed over.
        const int c0 = column(std::min({a.X, b.X, c.X})), c1 = column(std::max({a.X, b.X, c.X}));
        const int r0 = row(std::min({a.Y, b.Y, c.Y})), r1 = row(std::max({a.Y, b.Y, c.Y}));
        for (int r = r0; r <= r1; ++r)
            for (int col = c0; col <= c1; ++col)
                for (uint32_t p : cells_[size_t(r) * size_t(side_) + size_t(col)]) {
                    if (!live_[p] || p == node || p == prev_[node] || p == next_[node]) continue;
                    const IntPoint& q = at(p);
                    if (samePoint(q, a) || samePoint(q, b) || samePoint(q, c)) continue;
                    if (!inTriangle(a, b, c, q)) continue;
                    if (orient(at(prev_[p]), q, at(next_[p])) > 0) continue;
                    return false;
                }
        return true;
    }

    const std::vector<IntPoint>& pts_;
    const std::vector<uint32_t>& ring_;
    std::vector<uint32_t> prev_, next_;
    std::vector<char> live_;
    size_t alive_ = 0;
    cInt minX_ = 0, maxX_ = 0, minY_ = 0, maxY_ = 0;
    int side_ = 1;
    std::vector<std::vector<uint32_t>> cells_;
};

}  // namespace

std::vector<uint32_t> clip2tri::cutRing(const Path& outline, const Paths& holes) {
    std::vector<IntPoint> pts(outline.begin(), outline.end());
    std::vector<uint32_t> ring(outline.size());
    for (size_t i = 0; i < ring.size(); ++i) ring[i] = uint32_t(i);
    if (ring.size() < 3) return {};
    if (ringArea(pts, ring) < 0) std::reverse(ring.begin(), ring.end());

    std::vector<std::vector<uint32_t>> holeRings;
    for (const Path& h : holes) {
        std::vector<uint32_t> r;
        for (const IntPoint& p : h) {
            r.push_back(uint32_t(pts.size()));
            pts.push_back(p);
        }
        if (r.size() < 3) continue;
        const Wide area = ringArea(pts, r);
        if (area == 0) continue;
        if (area > 0) std::reverse(r.begin(), r.end());  // holes run clockwise
        holeRings.push_back(std::move(r));
    }
    // Leftmost holes first, each bridged from its leftmost vertex.
    auto leftmost = [&](const std::vector<uint32_t>& r) {
        size_t best = 0;
        for (size_t i = 1; i < r.size(); ++i) {
            const IntPoint& p = pts[r[i]];
            const IntPoint& b = pts[r[best]];
            if (p.X < b.X || (p.X == b.X && p.Y < b.Y)) best = i;
        }
        return best;
    };
    std::sort(holeRings.begin(), holeRings.end(), [&](const auto& a, const auto& b) {
        const IntPoint& pa = pts[a[leftmost(a)]];
        const IntPoint& pb = pts[b[leftmost(b)]];
        return pa.X < pb.X || (pa.X == pb.X && pa.Y < pb.Y);
    });

    for (size_t hi = 0; hi < holeRings.size(); ++hi) {
        const std::vector<uint32_t>& hole = holeRings[hi];
        const size_t start = leftmost(hole);
        const IntPoint& h = pts[hole[start]];
        std::vector<size_t> order(ring.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        auto dist = [&](size_t i) {
            const IntPoint& p = pts[ring[i]];
            return Wide(p.X - h.X) * Wide(p.X - h.X) + Wide(p.Y - h.Y) * Wide(p.Y - h.Y);
        };
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return dist(a) < dist(b); });
        auto visible = [&](size_t pos) {
            const size_t n = ring.size();
            const IntPoint& v = pts[ring[pos]];
            if (!locallyInside(pts[ring[(pos + n - 1) % n]], v, pts[ring[(pos + 1) % n]], h)) return false;
            for (size_t i = 0; i < n; ++i)
                if (blocks(h, v, pts[ring[i]], pts[ring[(i + 1) % n]])) return false;
            for (size_t k = hi; k < holeRings.size(); ++k) {
                const auto& r = holeRings[k];
                for (size_t i = 0; i < r.size(); ++i)
                    if (blocks(h, v, pts[r[i]], pts[r[(i + 1) % r.size()]])) return false;
            }
            return true;
        };
        size_t bridge = order.front();
        for (size_t pos : order)
            if (visible(pos)) {
                bridge = pos;
                break;
            }
        std::vector<uint32_t> merged;
        merged.reserve(ring.size() + hole.size() + 2);
        merged.insert(merged.end(), ring.begin(), ring.begin() + long(bridge) + 1);
        for (size_t k = 0; k < hole.size(); ++k) merged.push_back(hole[(start + k) % hole.size()]);
        merged.push_back(hole[start]);
        merged.push_back(ring[bridge]);
        merged.insert(merged.end(), ring.begin() + long(bridge) + 1, ring.end());
        ring.swap(merged);
    }
    // The ear cutter reads coordinates through the ring's indices.
    EarCutter cutter(pts, ring);
    return cutter.run();
}

Path clip2tri::upscaleClipperPoints(const std::vector<Point>& points) {
    Path out;
    out.reserve(points.size());
    for (const Point& p : points) out.emplace_back(upscale(p.x), upscale(p.y));
    return out;
}

Paths clip2tri::upscaleClipperPoints(const std::vector<std::vector<Point>>& polygons) {
    Paths out;
    out.reserve(polygons.size());
    for (const auto& poly : polygons) out.push_back(upscaleClipperPoints(poly));
    return out;
}

std::vector<std::vector<Point>> clip2tri::downscaleClipperPoints(const Paths& paths) {
    std::vector<std::vector<Point>> out;
    out.reserve(paths.size());
    for (const Path& path : paths) {
        std::vector<Point> poly;
        poly.reserve(path.size());
        for (const IntPoint& p : path) poly.emplace_back(downscalePathPoint(p.X), downscalePathPoint(p.Y));
        out.push_back(std::move(poly));
    }
    return out;
}

bool clip2tri::mergePolysToPolyTree(const std::vector<std::vector<Point>>& input, ClipperLib::PolyTree& tree) {
    ClipperLib::Clipper clipper;
    clipper.StrictlySimple(true);
    try {
        clipper.AddPaths(upscaleClipperPoints(input), ClipperLib::ptSubject, true);
    } catch (...) {
        std::printf("clipper.AddPaths, something went wrong\n");
    }
    return clipper.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
}

bool clip2tri::triangulateComplex(std::vector<Point>& output, const ClipperLib::PolyTree& tree) {
    for (const ClipperLib::PolyNode* node = tree.GetFirst(); node; node = node->GetNext()) {
        if (node->IsHole()) continue;
        Paths holes;
        for (const ClipperLib::PolyNode* child : node->Childs) holes.push_back(child->Contour);
        std::vector<IntPoint> all(node->Contour.begin(), node->Contour.end());
        for (const Path& h : holes) all.insert(all.end(), h.begin(), h.end());
        for (uint32_t index : cutRing(node->Contour, holes))
            output.emplace_back(downscale(all[index].X), downscale(all[index].Y));
    }
    return !output.empty();
}

void clip2tri::triangulate(std::vector<std::vector<Point>> input, std::vector<Point>& output,
                           std::vector<Point> bounds) {
    ClipperLib::PolyTree tree;
    if (bounds.empty()) {
        mergePolysToPolyTree(input, tree);
    } else {
        // The bound minus everything the polygons cover.
        ClipperLib::Clipper clipper;
        clipper.StrictlySimple(true);
        try {
            clipper.AddPath(upscaleClipperPoints(bounds), ClipperLib::ptSubject, true);
            clipper.AddPaths(upscaleClipperPoints(input), ClipperLib::ptClip, true);
        } catch (...) {
            std::printf("clipper.AddPaths, something went wrong\n");
        }
        clipper.Execute(ClipperLib::ctDifference, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    }
    triangulateComplex(output, tree);
}

}  // namespace c2t
