#pragma once
// A geometry of the legacy 3D scene: meshes whose vertex streams and 16-bit
// triangle indices live in buffers of the engine's device, and the model-space
// box the scene loader widens.

#include <cstdint>
#include <memory>
#include <vector>

#include "effects/rendertree/saffra3d/Math3D.h"

namespace SaffraFilter {
class Context;
}

namespace Saffra3D {

// Buffer handles on the device; 0 = absent.
struct MeshRecord {
    uint32_t triangleCount = 0;
    uint32_t vertexCount = 0;
    uint32_t positions = 0;
    uint32_t normals = 0;
    uint32_t texcoords = 0;
    uint32_t colors = 0;
    uint32_t indices = 0;
};

class Geometry3D {
public:
    explicit Geometry3D(SaffraFilter::Context* context);
    ~Geometry3D();
    Geometry3D(const Geometry3D&) = delete;
    Geometry3D& operator=(const Geometry3D&) = delete;

    // Nothing without positions or vertices.
    void addMeshData(const Vec3f* positions, const Vec3f* normals, const Vec2f* texcoords, const Vec3f* colors,
                     const Vec3us* triangles, uint32_t vertexCount, uint32_t triangleCount);
    uint32_t meshCount() const;
    // The first record for an index past the end (a zero record when empty).
    MeshRecord meshData(uint32_t index) const;

    Vec3f boxMin{3.402823466e+38f, 3.402823466e+38f, 3.402823466e+38f};
    Vec3f boxMax{-3.402823466e+38f, -3.402823466e+38f, -3.402823466e+38f};

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

}  // namespace Saffra3D
