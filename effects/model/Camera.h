#pragma once
// The camera of the older 3D paths: an eye, a target and an up vector give
// the view; a perspective frustum, an orthographic box or a matrix given
// directly give the projection. Both are rebuilt lazily on the next read.

#include <cstdint>

#include "effects/foundation/MathTypes.h"

namespace SaffraFilter {

class Camera;

struct CameraPrivate {
    Camera* owner = nullptr;
    Matrix4f viewMatrix;
    Matrix4f projectionMatrix;
    Vec3f eye{0, 0, 0};
    Vec3f target{0, 0, 0};
    Vec3f up{0, 0, 0};
    uint32_t vpX = 0, vpY = 0, vpWidth = 576, vpHeight = 1024;
    // A camera read before any projection is set gets the frustum of a 60°
    // square view from 0.1 to 1000.
    float left = -0.057735f, right = 0.057735f, bottom = -0.057735f, top = 0.057735f, near = 0.1f, far = 1000.0f;
    bool orthographic = false;
    bool dirty = true;
    bool projectionGiven = false;
};

class Camera {
public:
    Camera();
    ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    void setViewport(uint32_t x, uint32_t y, uint32_t width, uint32_t height);
    void setPerspective(float fovDegrees, float aspect, float nearZ, float farZ);
    void setOrthographic(bool orthographic);
    void setProjectionMatrix(const float* values);
    void setLookAt(float eyeX, float eyeY, float eyeZ, float targetX, float targetY, float targetZ, float upX,
                   float upY, float upZ);
    // Keeps only what a look-at can express: the eye, target and up derived
    // from the matrix replace it at the next rebuild.
    void setViewMatrix(const float* values);

    const Matrix4f& viewMat();
    const Matrix4f& projMat();
    Matrix4f getViewMat() { return viewMat(); }
    Matrix4f getProjMat() { return projMat(); }
    const Vec3f& eye() const { return d_->eye; }
    const Vec3f& target() const { return d_->target; }
    const Vec3f& up() const { return d_->up; }
    uint32_t vpX() const { return d_->vpX; }
    uint32_t vpY() const { return d_->vpY; }
    uint32_t vpWidth() const { return d_->vpWidth; }
    uint32_t vpHeight() const { return d_->vpHeight; }

    // A normalised screen point (y grows downwards) to the world point that
    // has the view depth of (0, 0, z); the result's z is z.
    Vec3f projToWorld(const Vec2f& point, float z);
    Vec3f worldToProj(const Vec3f& point);

private:
    void rebuild();
    CameraPrivate* d_;
};

}  // namespace SaffraFilter
