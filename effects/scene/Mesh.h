#pragma once
// The geometry of the scene runtime: per-vertex arrays, 16-bit index lists
// per submesh and blend shapes. GL buffers are built on demand: one static
// vertex buffer holding the arrays as consecutive blocks, one index buffer
// holding every submesh, and after the first blend-shape update a dynamic
// vertex buffer of the same layout with the blended positions, normals and
// tangents.
//
// An array or a delta list shorter than the vertex count (a morph target
// without normals, UVs set for fewer vertices) is never read past its end:
// missing entries count as zero in the buffers and a short delta list takes
// no part in blending.

#include <cstdint>
#include <string>
#include <vector>

#include "effects/foundation/MathTypes.h"
#include "effects/scene/Object.h"
#include "platform/opengl/GL.h"

namespace SaffraFilter {

// Four 16-bit signed integers (bone indices).
struct Vec4s {
    int16_t x = 0, y = 0, z = 0, w = 0;
};

class Mesh : public Object {
public:
    struct BlendShape {
        std::string name;
        std::vector<Vec3f> positionDeltas;
        std::vector<Vec3f> normalDeltas;
        std::vector<Vec3f> tangentDeltas;
        float weight = 0;
    };

    Mesh() = default;
    ~Mesh() override;

    // The arrays, filled by the creator.
    std::vector<Vec3f> positions;
    std::vector<Vec3f> normals;
    std::vector<Vec4f> tangents;
    std::vector<Vec2f> uv;
    std::vector<Vec2f> uv2;
    std::vector<Color> colors;
    std::vector<Vec4s> boneIndices;
    std::vector<Vec4f> boneWeights;
    std::vector<std::vector<uint16_t>> submeshes;
    std::vector<BlendShape> blendShapes;

    int getVertexCount() const { return int(positions.size()); }
    void getVertices(float* dst, int count);
    void getVerticesBlendShaped(float* dst, int count);
    void updateVertices(float* src, int count);
    void getUVs(float* dst, int count);
    void updateUVs(float* src, int count);
    int getSubmeshCount() { return int(submeshes.size()); }
    // 0 for a submesh outside the list.
    int getIndexCount(int submesh);
    void getIndices(int submesh, unsigned short* dst, int count);
    void updateIndices(int submesh, unsigned short* src, int count);
    int getBlendShapeCount() const { return int(blendShapes.size()); }
    // An empty name for an index outside the list.
    const std::string& getBlendShapeName(int index) const;
    const std::vector<Vec3f>& blendedPositions() const { return blended_; }

    GLuint getVertexBuffer();
    GLuint getIndexBuffer();
    void updateBlendShapes();
    // Bytes of the eight-block vertex layout.
    size_t vertexLayoutSize() const;
    void markVerticesChanged() { verticesChanged_ = true; }
    void markIndicesChanged() { indicesChanged_ = true; }

private:
    void layOut(uint8_t* out, bool blended);

    std::vector<Vec3f> blended_;
    GLuint staticBuffer_ = 0;
    GLuint indexBuffer_ = 0;
    GLuint blendBuffer_ = 0;
    std::vector<uint8_t> blendScratch_;
    size_t blendBufferSize_ = 0;
    bool verticesChanged_ = true;
    bool indicesChanged_ = true;
};

}  // namespace SaffraFilter
