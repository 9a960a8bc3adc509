#pragma once
// Column-major matrices of the 2D renderers' placement.

#include <cmath>

#include "effects/foundation/MathTypes.h"

namespace SaffraFilter {

inline Matrix4f PlaneTranslation(float x, float y) {
    Matrix4f t = Matrix4f::IDENTITY;
    t.m[12] = x;
    t.m[13] = y;
    return t;
}

// Counter-clockwise about +z (from +x toward +y), in degrees.
inline Matrix4f PlaneRotation(float degrees) {
    Matrix4f r = Matrix4f::IDENTITY;
    const float a = degrees * float(M_PI) / 180.0f;
    r.m[0] = std::cos(a);
    r.m[1] = std::sin(a);
    r.m[4] = -std::sin(a);
    r.m[5] = std::cos(a);
    return r;
}

}  // namespace SaffraFilter
