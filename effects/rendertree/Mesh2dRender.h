#pragma once
// An indexed 2D triangle mesh: positions, texture coordinates, optional
// colours and 16-bit triangle indices, each in its own GL buffer, with the
// vertex data replaceable in place between frames (warped face grids, masks
// and stickers draw with it). Drawn with a program the caller made current,
// filled or as per-triangle outlines.

#include <cstdint>

#include "effects/foundation/MathTypes.h"
#include "effects/render/PlaneRender.h"

namespace SaffraFilter {

class Program;

class Mesh2dRender : public Render {
public:
    Mesh2dRender(const Vec2f* positions, const Vec2f* texCoords, int vertexCount, const Vec3us* triangles,
                 int triangleCount);
    // Indices narrowed to their low 16 bits; every index is uploaded.
    Mesh2dRender(const float* positions, const float* texCoords, int vertexCount, const int32_t* indices,
                 int indexCount);
    ~Mesh2dRender() override;
    Mesh2dRender(const Mesh2dRender&) = delete;
    Mesh2dRender& operator=(const Mesh2dRender&) = delete;

    // At most the vertex count; larger counts change nothing.
    void updateSubPositions(const Vec2f* positions, int n);
    void updateSubPositions(const float* positions, int n);
    void updateSubTexureCoords(const Vec2f* texCoords, int n);
    void updateSubTexureCoords(const float* texCoords, int n);
    // The colour buffer holds every vertex from its first update on.
    void updateSubColors(const float* colors, int n);
    void updateTriIndices(const Vec3us* triangles, int triangleCount);
    void updateTriIndices(const int32_t* indices, int indexCount);
    void draw(Program* program, bool flipY) override;
    void setWireframe(bool wireframe, bool lineLoop);
    int getVerNum() const { return vertexCount_; }
    int getTriNum() const { return triangleCount_; }

private:
    void build(const void* positions, const void* texCoords, const uint16_t* indices, int indexCount);
    void replaceIndices(const uint16_t* indices, int indexCount);
    void subData(GLuint buffer, const void* data, int bytes);
    GLuint positions_ = 0, texCoords_ = 0, colors_ = 0, indices_ = 0;
    int vertexCount_ = 0;
    int triangleCount_ = 0;
    bool wireframe_ = false;
    bool lineLoop_ = true;
};

}  // namespace SaffraFilter
