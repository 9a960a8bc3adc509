#pragma once
// A time-stamped trail of 3D points for effect scripts: points far from the
// last one are filled in at a fixed spacing, a long pause starts a fresh
// point, and points older than the life time expire. It draws nothing.

#include <memory>
#include <vector>

#include "effects/foundation/MathTypes.h"

namespace SaffraFilter {

class Context;

class PathRenderer {
public:
    explicit PathRenderer(Context* context);
    virtual ~PathRenderer();

    void setPointLifeTime(float seconds);
    // Spacing of filled-in points, taken as given: a negative one fills in
    // nothing, and one too small for the distance fills in at most the bound.
    void setInsertPointsMinDistance(float distance);
    void setNewPointMinDistance(float distance);
    void setContinueNewPointMaxTime(float seconds);
    // The positions stored by this call, in order.
    std::vector<Vec3f> addPoint(const Vec3f& position, float time);
    // Removes expired points; their number.
    int update(float time);
    void clearPoints();
    std::vector<Vec3f> getPoints() const;

    // Points filled in by one addPoint are bounded.
    static constexpr int kMaxInsertedPoints = 10000;

private:
    struct Point {
        Vec3f position;
        float time;
    };
    Context* context_;
    std::vector<Point> points_;
    float lifeTime_ = -1;
    float insertDistance_ = 10000;
    float newPointDistance_ = 10;
    float continueTime_ = 1;
};

}  // namespace SaffraFilter
