#include "effects/rendertree/saffra3d/SceneNode.h"

#include <cmath>

namespace Saffra3D {

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.29578f;

struct Quat {
    float x, y, z, w;
};

Quat hamilton(const Quat& a, const Quat& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

}  // namespace

void SceneNode::setTransform(const Vec3f* translation, const Vec3f* rotation, const Vec3f* scale) {
    const Vec3f t = translation ? *translation : Vec3f{};
    const Vec3f r = rotation ? *rotation : Vec3f{};
    const Vec3f s = scale ? *scale : Vec3f{1, 1, 1};
    const float ax = r.x * kDegToRad / 2, ay = r.y * kDegToRad / 2, az = r.z * kDegToRad / 2;
    const Quat qx{std::sin(ax), 0, 0, std::cos(ax)}, qy{0, std::sin(ay), 0, std::cos(ay)},
        qz{0, 0, std::sin(az), std::cos(az)};
    const Quat q = hamilton(hamilton(qy, qx), qz);
    Matrix4f m;
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    const float rot[9] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),
                          2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
                          2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y)};
    const float sc[3] = {s.x, s.y, s.z};
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row) m.m[4 * c + row] = rot[3 * c + row] * sc[c];
    m.m[12] = t.x, m.m[13] = t.y, m.m[14] = t.z;
    transform = m;
    changed = true;
}

void SceneNode::setTransform(const Matrix4f& matrix) {
    transform = matrix;
    changed = true;
}

void SceneNode::getTransform(Vec3f& translation, Vec3f& rotation, Vec3f& scale) {
    changed = false;
    transform.decompose(translation, rotation, scale);
    rotation.x *= kRadToDeg;
    rotation.y *= kRadToDeg;
    rotation.z *= kRadToDeg;
}

Matrix4f* SceneNode::getTransMatrix() {
    changed = false;
    return &transform;
}

}  // namespace Saffra3D
