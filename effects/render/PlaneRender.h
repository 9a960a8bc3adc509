#pragma once
// Small renderers drawing with a program the caller made current: the base
// of the engine's 2D renderers, a textured plane (four-vertex strip, from a
// size centred on the origin or from four corners, once or instanced), and
// point sprites with 2, 3 or 4 position components and optional colours.

#include "effects/foundation/MathTypes.h"
#include "platform/opengl/GL.h"

namespace SaffraFilter {

class Program;

class Render {
public:
    virtual ~Render() = default;
    virtual void draw(Program* program, bool flipY) = 0;
};

class PlaneRender : public Render {
public:
    PlaneRender(float width, float height, float offsetX, float offsetY, bool bDynamic);
    PlaneRender(const Vec3f* positions, const Vec2f* texCoords);
    ~PlaneRender() override;
    PlaneRender(const PlaneRender&) = delete;
    PlaneRender& operator=(const PlaneRender&) = delete;

    // At most four; larger counts change nothing.
    void updateSubPositions(const Vec3f* positions, int n);
    void updateSubTexureCoords(const Vec2f* texCoords, int n);
    void update(float, float, float, float) {}
    void draw(Program* program, bool flipY) override;
    void drawInstanced(Program* program, int instances);

private:
    void build(const float* positions, const float* texCoords, GLenum usage);
    void drawWith(Program* program, int instances);
    GLuint positions_ = 0, texCoords_ = 0, indices_ = 0;
};

class PointSprite2DRender : public Render {
public:
    PointSprite2DRender(const Vec2f* points, int count);
    PointSprite2DRender(const Vec3f* points, int count);
    PointSprite2DRender(const Vec4f* points, int count);
    PointSprite2DRender(const float* points, int count);
    PointSprite2DRender(const float* points, int count, int components);
    ~PointSprite2DRender() override;
    PointSprite2DRender(const PointSprite2DRender&) = delete;
    PointSprite2DRender& operator=(const PointSprite2DRender&) = delete;

    // Never more points or colours than the buffers were made for. Vectors
    // fill as many bytes as they hold, whatever the components a point.
    void updatePoints(const Vec2f* points, int n) { upload(&points->x, n, 2); }
    void updatePoints(const Vec3f* points, int n) { upload(&points->x, n, 3); }
    void updatePoints(const Vec4f* points, int n) { upload(&points->x, n, 4); }
    // Floats come a point's components each: more points than the sprite
    // holds do not fit its buffer and none is written.
    void updatePoints(const float* points, int n) {
        if (n <= count_) upload(points, n, components_);
    }
    void updateColors(const float* rgba, int n);
    void draw(Program* program, bool) override { draw(program, -1); }
    // n points (all of them for a negative n or one at or above the count).
    void draw(Program* program, int n);
    int getVerNum() const { return count_; }

private:
    void build(const float* points, int count, int components);
    void upload(const float* points, int n, int components);
    GLuint positions_ = 0, colors_ = 0;
    int count_ = 0, components_ = 2, colorCount_ = 0;
};

}  // namespace SaffraFilter
