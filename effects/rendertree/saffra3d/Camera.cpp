#include "effects/rendertree/saffra3d/Camera.h"

#include <cmath>
#include <cstring>

namespace Saffra3D {

struct Camera::Private {
    Camera* owner = nullptr;
    Matrix4f view, projection;
    Vec3f eye, target, up;
    uint32_t vpX = 0, vpY = 0, vpWidth = 576, vpHeight = 1024;
    float left = 0, right = 0, bottom = 0, top = 0, near = 0, far = 0;
    bool orthographic = false;
    bool dirty = true;
    bool projectionGiven = false;
    bool viewGiven = false;

    void update() {
        if (!dirty) return;
        // A camera given no perspective keeps its all-zero frustum, and its
        // rebuilt projection is degenerate; the caller gives one before use.
        if (!viewGiven) Matrix4f::LookAt(view, eye.x, eye.y, eye.z, target.x, target.y, target.z, up.x, up.y, up.z);
        if (!projectionGiven) {
            const float l = left, r = right, b = bottom, t = top, n = near, f = far;
            Matrix4f p;
            std::memset(p.m, 0, sizeof p.m);
            if (!orthographic) {
                p.m[0] = 2 * n / (r - l);
                p.m[5] = 2 * n / (t - b);
                p.m[8] = (r + l) / (r - l);
                p.m[9] = (t + b) / (t - b);
                p.m[10] = -(f + n) / (f - n);
                p.m[11] = -1;
                p.m[14] = -2 * f * n / (f - n);
            } else {
                p.m[0] = 2 / (r - l);
                p.m[5] = 2 / (t - b);
                p.m[10] = -2 / (f - n);
                p.m[12] = -(r + l) / (r - l);
                p.m[13] = -(t + b) / (t - b);
                p.m[14] = -(f + n) / (f - n);
                p.m[15] = 1;
            }
            projection = p;
        }
        dirty = false;
    }
};

Camera::Camera() : d_(std::make_unique<Private>()) { d_->owner = this; }
Camera::~Camera() = default;

void Camera::setViewport(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    d_->vpX = x, d_->vpY = y, d_->vpWidth = width, d_->vpHeight = height;
}

void Camera::setPerspective(float fovy, float aspect, float near, float far) {
    const float h = std::tan(fovy / 2 * 0.017453292f) * near;
    d_->left = -aspect * h, d_->right = aspect * h, d_->bottom = -h, d_->top = h;
    d_->near = near, d_->far = far;
    d_->dirty = true;
    d_->projectionGiven = false;
}

void Camera::setLookAt(float ex, float ey, float ez, float tx, float ty, float tz, float ux, float uy, float uz) {
    d_->eye = {ex, ey, ez};
    d_->target = {tx, ty, tz};
    d_->up = {ux, uy, uz};
    d_->viewGiven = false;
    d_->dirty = true;
}

void Camera::setViewMatrix(const float* m) {
    if (!m) return;
    std::memcpy(d_->view.m, m, sizeof d_->view.m);
    d_->viewGiven = true;
}

void Camera::setProjectionMatrix(const float* m) {
    if (!m) return;
    std::memcpy(d_->projection.m, m, sizeof d_->projection.m);
    d_->projectionGiven = true;
}

void Camera::setOrthographic(bool orthographic) {
    d_->orthographic = orthographic;
    d_->dirty = true;
}

Matrix4f* Camera::viewMat() {
    d_->update();
    return &d_->view;
}

Matrix4f* Camera::projMat() {
    d_->update();
    return &d_->projection;
}

Vec3f Camera::eye() const { return d_->eye; }
Vec3f Camera::target() const { return d_->target; }
Vec3f Camera::up() const { return d_->up; }
uint32_t Camera::vpX() const { return d_->vpX; }
uint32_t Camera::vpY() const { return d_->vpY; }
uint32_t Camera::vpWidth() const { return d_->vpWidth; }
uint32_t Camera::vpHeight() const { return d_->vpHeight; }

}  // namespace Saffra3D
