#include "effects/vector/Polygon2Df.h"

#include <cmath>
#include <cstring>
#include <unordered_map>

#include "effects/vector/Clip2Tri.h"

namespace SaffraFilter {

namespace {

float cross(const Vec2f& u, const Vec2f& v) { return u.x * v.y - u.y * v.x; }

bool near(const Vec2f& a, const Vec2f& b) { return std::fabs(a.x - b.x) < 0.001f && std::fabs(a.y - b.y) < 0.001f; }

// Vertex and index counts of a soup are 16-bit.
constexpr size_t kMaxSoupCount = 65535;

}  // namespace

Vec2f LineSegment2f::direction() const {
    const Vec2f d = end - start;
    return d / std::sqrt(d.x * d.x + d.y * d.y);
}

bool LineSegment2f::intersect(const Vec2f& a1, const Vec2f& a2, const Vec2f& b1, const Vec2f& b2, Vec2f* point) {
    const Vec2f dA = a2 - a1;
    const Vec2f dB = b2 - b1;
    const Vec2f w = a1 - b1;
    const float den = cross(dA, dB);
    if (std::fabs(den) < 0.001f) return false;
    const float sA = cross(dB, w) / den;
    if (sA < 0 || sA > 1) return false;
    const float sB = cross(dA, w) / den;
    if (sB < 0 || sB > 1) return false;
    if (point) *point = a1 + dA * sA;
    return true;
}

void Polygon2Df::addVertex(const Vec2f& v) {
    const int existing = findVertex(v);
    if (existing >= 0) {
        if (!vertices_.empty()) {
            edges_.push_back({uint16_t(vertices_.size() - 1), uint16_t(existing)});
            dirty_ = true;
        }
        return;
    }
    // Edges name vertices by 16-bit index: a longer outline is cut there.
    if (vertices_.size() > kMaxSoupCount) return;
    vertices_.push_back(v);
    if (vertices_.size() > 1) {
        edges_.push_back({uint16_t(vertices_.size() - 2), uint16_t(vertices_.size() - 1)});
        dirty_ = true;
    }
    box_[0] = std::min(box_[0], v.x);
    box_[1] = std::min(box_[1], v.y);
    box_[2] = std::max(box_[2], v.x);
    box_[3] = std::max(box_[3], v.y);
}

int Polygon2Df::findVertex(const Vec2f& v) const {
    for (size_t i = 0; i < vertices_.size(); ++i)
        if (vertices_[i].x == v.x && vertices_[i].y == v.y) return int(i);
    return -1;
}

bool Polygon2Df::isSimple() {
    if (!dirty_) return simple_;
    dirty_ = false;
    if (edges_.size() < 2) return simple_;
    for (auto a = edges_.begin(); a != edges_.end(); ++a) {
        for (auto b = a; b != edges_.end(); ++b) {
            if (a->from == b->from || a->from == b->to || a->to == b->from || a->to == b->to) continue;
            if (LineSegment2f::intersect(vertices_[a->from], vertices_[a->to], vertices_[b->from], vertices_[b->to],
                                         nullptr)) {
                simple_ = false;
                return false;
            }
        }
    }
    return simple_;
}

std::vector<Vec2f> Polygon2Df::subdivideCubic(const Vec2f& p0, const Vec2f& p1, const Vec2f& p2, const Vec2f& p3) {
    const int nearLegs = int(near(p0, p1)) + int(near(p1, p2)) + int(near(p2, p3));
    if (nearLegs >= 2) return {p1, p3};
    std::vector<Vec2f> out;
    out.reserve(17);
    const float step = 1.0f / 18.0f;
    float t = step;
    for (int i = 0; i < 17; ++i, t += step) {
        const float u = 1 - t;
        out.push_back(p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t));
    }
    return out;
}

Vec2f Polygon2Df::lineRotate(const Vec2f& a, const Vec2f& b, float angle) {
    Vec2f d = b - a;
    d = d / std::sqrt(d.x * d.x + d.y * d.y);
    const float c = std::cos(angle), s = std::sin(angle);
    return {d.x * c - d.y * s, d.x * s + d.y * c};
}

TriangleSoup* Polygon2Df::triangulationUseClip2Tri(float strokeWidth, bool caps) {
    const size_t n = vertices_.size();
    if (n < 2) return nullptr;
    const bool stroke = strokeWidth > 0;  // false for NaN too
    if (!stroke && n < 3) return nullptr;

    if (stroke) {
        const float hw = strokeWidth / 2;
        std::vector<Vec2f> d(n - 1), m(n - 1);
        for (size_t i = 0; i + 1 < n; ++i) {
            d[i] = LineSegment2f(vertices_[i], vertices_[i + 1]).direction();
            m[i] = Vec2f(d[i].y, -d[i].x);
        }
        std::vector<Vec2f> outline;
        outline.push_back(vertices_[0] + m[0] * hw);
        outline.push_back(vertices_[1] + m[0] * hw);
        for (size_t i = 1; i + 1 < n; ++i) outline.push_back(vertices_[i + 1] + m[i] * hw);
        if (caps) {
            const Vec2f last = outline.back();
            for (const Vec2f& p :
                 subdivideCubic(last, last, vertices_[n - 1] + d[n - 2] * hw, vertices_[n - 1] - m[n - 2] * hw))
                outline.push_back(p);
        }
        outline.push_back(vertices_[n - 1] - m[n - 2] * hw);
        outline.push_back(vertices_[n - 2] - m[n - 2] * hw);
        for (size_t i = n - 2; i-- > 0;) outline.push_back(vertices_[i] - m[i] * hw);
        if (caps) {
            const Vec2f last = outline.back();
            for (const Vec2f& p : subdivideCubic(last, last, vertices_[0] - d[0] * hw, outline.front()))
                outline.push_back(p);
        }
        vertices_ = std::move(outline);
    }

    std::vector<c2t::Point> ring;
    ring.reserve(vertices_.size() + 1);
    for (const Vec2f& v : vertices_) ring.emplace_back(v.x, v.y);
    if (!(vertices_.back() == vertices_.front())) ring.emplace_back(vertices_.front().x, vertices_.front().y);
    std::vector<c2t::Point> points;
    c2t::clip2tri().triangulate({ring}, points, {});

    std::vector<Vec2f> verts;
    std::vector<unsigned short> indices;
    indices.reserve(points.size());
    std::unordered_map<uint64_t, size_t> seen;
    for (const c2t::Point& p : points) {
        const Vec2f v(p.x + 0.0f, p.y + 0.0f);  // -0 and 0 are one vertex
        uint32_t bx, by;
        std::memcpy(&bx, &v.x, 4);
        std::memcpy(&by, &v.y, 4);
        const auto [it, added] = seen.emplace((uint64_t(bx) << 32) | by, verts.size());
        if (added) verts.push_back(v);
        if (verts.size() > kMaxSoupCount || indices.size() >= kMaxSoupCount - 2) return nullptr;
        indices.push_back(static_cast<unsigned short>(it->second));
    }
    auto* soup = new TriangleSoup;
    if (!indices.empty()) {
        soup->vertices = new Vec2f[verts.size()];
        std::copy(verts.begin(), verts.end(), soup->vertices);
        soup->indices = new unsigned short[indices.size()];
        std::copy(indices.begin(), indices.end(), soup->indices);
        soup->vertCount = static_cast<unsigned short>(verts.size());
        soup->indexCount = static_cast<unsigned short>(indices.size());
        soup->triangleCount = static_cast<unsigned short>(indices.size() / 3);
        soup->vertCapacity = soup->vertCount;
        soup->indexCapacity = soup->indexCount;
    }
    return soup;
}

}  // namespace SaffraFilter
