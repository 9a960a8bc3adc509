#include "effects/vector/PathRenderer.h"

#include <cmath>

namespace SaffraFilter {

PathRenderer::PathRenderer(Context* context) : context_(context) { (void)context_; }
PathRenderer::~PathRenderer() = default;

void PathRenderer::setPointLifeTime(float seconds) { lifeTime_ = seconds; }

void PathRenderer::setInsertPointsMinDistance(float distance) { insertDistance_ = distance; }

void PathRenderer::setNewPointMinDistance(float distance) { newPointDistance_ = distance; }
void PathRenderer::setContinueNewPointMaxTime(float seconds) { continueTime_ = seconds; }

std::vector<Vec3f> PathRenderer::addPoint(const Vec3f& p, float t) {
    if (points_.empty() || t - points_.back().time > continueTime_) {
        points_.push_back({p, t});
        return {p};
    }
    const Point last = points_.back();
    const Vec3f delta = p - last.position;
    const float h = std::sqrt(delta.x * delta.x + delta.y * delta.y + delta.z * delta.z);
    const float s = insertDistance_;
    std::vector<Vec3f> added;
    if (!(h > s)) return added;
    const float ratio = h / s;
    float k = std::floor(ratio);
    if (std::fabs(ratio - k) < 0.0001f) k -= 1;
    if (k > kMaxInsertedPoints) k = kMaxInsertedPoints;
    const Vec3f dir = h < 0.000001f ? Vec3f(0, 0, 0) : delta / h;
    for (int j = 1; j <= int(k); ++j) {
        const Vec3f pos = last.position + dir * (s * float(j));
        points_.push_back({pos, last.time + float(j) * (t - last.time) * s / h});
        added.push_back(pos);
    }
    return added;
}

int PathRenderer::update(float t) {
    if (!(lifeTime_ >= 0)) return 0;
    const size_t before = points_.size();
    std::erase_if(points_, [&](const Point& p) { return t - p.time > lifeTime_; });
    return int(before - points_.size());
}

void PathRenderer::clearPoints() { points_.clear(); }

std::vector<Vec3f> PathRenderer::getPoints() const {
    std::vector<Vec3f> out;
    out.reserve(points_.size());
    for (const Point& p : points_) out.push_back(p.position);
    return out;
}

}  // namespace SaffraFilter
