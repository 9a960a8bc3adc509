#pragma once
// Lines for scripted effects: a ribbon of constant width along a 3D
// polyline drawn with a legacy material through the engine camera; a jagged
// lightning line between two points; independent 2D segments.

#include <cstdint>
#include <string>
#include <vector>

#include "effects/foundation/MathTypes.h"
#include "effects/render/PlaneRender.h"
#include "platform/opengl/GL.h"

namespace SaffraFilter {

class Context;
class LineRenderer;
class LightningRenderer;
class Line2DRender;
class MaterialLegacy;
class Program;
class Texture;

// The one-pass material of line and trail ribbons: additive for
// "particle_add_pass", alpha-blended otherwise, no culling, no depth; tint
// 0.5 and the white texture.
MaterialLegacy* CreateRibbonMaterial(Context* context, const std::string& shader);

struct LineRendererPrivate {
    LineRenderer* owner = nullptr;
    Context* context = nullptr;
    std::string shader;
    MaterialLegacy* material = nullptr;
    std::vector<Vec3f> points;
    bool dirty = true;
    float lineWidth = 1.0f;
    GLuint vertexBuffer = 0;
    int32_t vertexCapacity = 0;
    std::vector<uint8_t> vertexData;
    GLuint indexBuffer = 0;
    int32_t indexCapacity = 0;
    std::vector<uint16_t> indexData;
    Vec4f textureTransform{1, 1, 0, 0};
};

class LineRenderer {
public:
    explicit LineRenderer(Context* context);
    virtual ~LineRenderer();
    LineRenderer(const LineRenderer&) = delete;
    LineRenderer& operator=(const LineRenderer&) = delete;
    virtual void update();
    virtual void render();

    void setShader(const std::string& pass);
    void setColor(const Color& color);
    void setPoints(const std::vector<Vec3f>& points);
    void setLineWidth(float width);
    void setTexture(Texture* texture, const Vec4f& transform);
    MaterialLegacy* material() const { return d_->material; }
    const std::vector<Vec3f>& points() const { return d_->points; }
    // The last built ribbon: 9 floats a vertex (position, colour, texture
    // coordinate), two vertices a point; six indices a segment.
    const std::vector<uint8_t>& vertexData() const { return d_->vertexData; }
    const std::vector<uint16_t>& indexData() const { return d_->indexData; }

private:
    LineRendererPrivate* d_;
};

struct LightningRendererPrivate {
    LightningRenderer* owner = nullptr;
    Context* context = nullptr;
    LineRenderer* line = nullptr;
    Vec3f begin{0, 0, 0}, end{0, 0, 0}, offset{0, 0, 0};
    int32_t depth = 0;
    std::vector<Vec3f> points;
};

class LightningRenderer {
public:
    explicit LightningRenderer(Context* context);
    virtual ~LightningRenderer();
    LightningRenderer(const LightningRenderer&) = delete;
    LightningRenderer& operator=(const LightningRenderer&) = delete;
    virtual void update();
    virtual void render();

    void setBegin(const Vec3f& v) { d_->begin = v; }
    void setEnd(const Vec3f& v) { d_->end = v; }
    void setOffset(const Vec3f& v) { d_->offset = v; }
    void setDepth(int32_t depth) { d_->depth = depth; }
    int32_t depth() const { return d_->depth; }
    LineRenderer* getLineRenderer() const { return d_->line; }
    const std::vector<Vec3f>& points() const { return d_->points; }

private:
    void subdivide(const Vec3f& a, const Vec3f& b, int level, const Vec3f& offset);
    LightningRendererPrivate* d_;
};

struct Line2DRenderPrivate {
    Line2DRender* owner = nullptr;
    GLuint positions = 0;
    GLuint colors = 0;
    int32_t vertexCount = 0;
};

class Line2DRender : public Render {
public:
    Line2DRender(const float* positions, int32_t count);
    ~Line2DRender() override;
    Line2DRender(const Line2DRender&) = delete;
    Line2DRender& operator=(const Line2DRender&) = delete;

    int32_t getVertexCount() const { return d_->vertexCount; }
    void updatePoints(const float* positions, int32_t n);
    void updateColors(const float* colors, int32_t n);
    void draw(Program* program, bool flag) override;

private:
    Line2DRenderPrivate* d_;
};

}  // namespace SaffraFilter
