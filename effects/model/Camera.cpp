#include "effects/model/Camera.h"

#include <cmath>
#include <cstring>

namespace SaffraFilter {

Camera::Camera() : d_(new CameraPrivate) { d_->owner = this; }

Camera::~Camera() { delete d_; }

void Camera::setViewport(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    d_->vpX = x;
    d_->vpY = y;
    d_->vpWidth = width;
    d_->vpHeight = height;
}

void Camera::setPerspective(float fov, float aspect, float nearZ, float farZ) {
    const float top = std::tan(fov * 0.5f * 0.017453292f) * nearZ;
    d_->top = top;
    d_->bottom = -top;
    d_->right = aspect * top;
    d_->left = -d_->right;
    d_->near = nearZ;
    d_->far = farZ;
    d_->dirty = true;
    d_->projectionGiven = false;
}

void Camera::setOrthographic(bool orthographic) {
    d_->orthographic = orthographic;
    d_->dirty = true;
}

void Camera::setProjectionMatrix(const float* values) {
    if (!values) return;
    std::memcpy(d_->projectionMatrix.m, values, sizeof d_->projectionMatrix.m);
    d_->projectionGiven = true;
}

void Camera::setLookAt(float ex, float ey, float ez, float tx, float ty, float tz, float ux, float uy, float uz) {
    d_->eye = Vec3f(ex, ey, ez);
    d_->target = Vec3f(tx, ty, tz);
    d_->up = Vec3f(ux, uy, uz);
    d_->dirty = true;
}

void Camera::setViewMatrix(const float* values) {
    if (!values) return;
    std::memcpy(d_->viewMatrix.m, values, sizeof d_->viewMatrix.m);
    // A singular matrix has no inverse: the identity stands in (a camera at
    // the origin looking down -Z).
    const Matrix4f inv = d_->viewMatrix.inverted();
    const float* i = inv.m;
    d_->eye = Vec3f(i[12], i[13], i[14]);
    d_->target = Vec3f(i[12] - i[8], i[13] - i[9], i[14] - i[10]);
    d_->up = Vec3f(i[4], i[5], i[6]);
    d_->dirty = true;
}

void Camera::rebuild() {
    if (!d_->dirty) return;
    const Vec3f& e = d_->eye;
    const Vec3f& t = d_->target;
    const Vec3f& u = d_->up;
    Matrix4f::LookAt(d_->viewMatrix, e.x, e.y, e.z, t.x, t.y, t.z, u.x, u.y, u.z);
    if (!d_->projectionGiven) {
        const float l = d_->left, r = d_->right, b = d_->bottom, tp = d_->top, n = d_->near, f = d_->far;
        float* p = d_->projectionMatrix.m;
        std::memset(p, 0, sizeof d_->projectionMatrix.m);
        if (!d_->orthographic) {
            p[0] = 2 * n / (r - l);
            p[5] = 2 * n / (tp - b);
            p[8] = (r + l) / (r - l);
            p[9] = (tp + b) / (tp - b);
            p[10] = -(f + n) / (f - n);
            p[11] = -1;
            p[14] = -2 * f * n / (f - n);
        } else {
            p[0] = 2 / (r - l);
            p[5] = 2 / (tp - b);
            p[10] = -2 / (f - n);
            p[12] = -(r + l) / (r - l);
            p[13] = -(tp + b) / (tp - b);
            p[14] = -(f + n) / (f - n);
            p[15] = 1;
        }
    }
    d_->dirty = false;
}

const Matrix4f& Camera::viewMat() {
    rebuild();
    return d_->viewMatrix;
}

const Matrix4f& Camera::projMat() {
    rebuild();
    return d_->projectionMatrix;
}

Vec3f Camera::projToWorld(const Vec2f& point, float z) {
    rebuild();
    const Matrix4f a = d_->projectionMatrix * d_->viewMatrix;
    const float* A = a.m;
    const float d = (A[10] * z + A[14]) / (A[11] * z + A[15]);
    const Matrix4f inv = a.inverted();
    const float* B = inv.m;
    const float x = point.x, y = point.y;
    const float w = B[3] * x - B[7] * y + B[11] * d + B[15];
    return Vec3f((B[0] * x - B[4] * y + B[8] * d + B[12]) / w, (B[1] * x - B[5] * y + B[9] * d + B[13]) / w, z);
}

Vec3f Camera::worldToProj(const Vec3f& p) {
    rebuild();
    const Matrix4f a = d_->projectionMatrix * d_->viewMatrix;
    const float* A = a.m;
    const float w = A[3] * p.x + A[7] * p.y + A[11] * p.z + A[15];
    return Vec3f((A[0] * p.x + A[4] * p.y + A[8] * p.z + A[12]) / w, (A[1] * p.x + A[5] * p.y + A[9] * p.z + A[13]) / w,
                 (A[2] * p.x + A[6] * p.y + A[10] * p.z + A[14]) / w);
}

}  // namespace SaffraFilter
