#pragma once
// The camera of a legacy 3D scene: a viewport, a view from eye, target and
// up (or a matrix given directly) and a perspective or orthographic frustum
// (or a projection given directly), rebuilt lazily when read.

#include <cstdint>
#include <memory>

#include "effects/rendertree/saffra3d/Math3D.h"

namespace Saffra3D {

class Camera {
public:
    Camera();
    ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    void setViewport(uint32_t x, uint32_t y, uint32_t width, uint32_t height);
    void setPerspective(float fovyDegrees, float aspect, float near, float far);
    void setLookAt(float eyeX, float eyeY, float eyeZ, float targetX, float targetY, float targetZ, float upX,
                   float upY, float upZ);
    void setViewMatrix(const float* m);
    void setProjectionMatrix(const float* m);
    void setOrthographic(bool orthographic);
    Matrix4f* viewMat();
    Matrix4f* projMat();
    Vec3f eye() const;
    Vec3f target() const;
    Vec3f up() const;
    uint32_t vpX() const;
    uint32_t vpY() const;
    uint32_t vpWidth() const;
    uint32_t vpHeight() const;

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

}  // namespace Saffra3D
