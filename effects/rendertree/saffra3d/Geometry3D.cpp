#include "effects/rendertree/saffra3d/Geometry3D.h"

#include "effects/render/Context.h"
#include "effects/rendertree/saffra3d/Engine.h"
#include "effects/rendertree/saffra3d/GLDevice.h"

namespace Saffra3D {

struct Geometry3D::Private {
    Geometry3D* owner = nullptr;
    SaffraFilter::Context* context = nullptr;
    std::vector<MeshRecord> meshes;
    GLDevice* device() const { return context ? context->s3dEngine()->device() : nullptr; }
};

Geometry3D::Geometry3D(SaffraFilter::Context* context) : d_(std::make_unique<Private>()) {
    d_->owner = this;
    d_->context = context;
}

Geometry3D::~Geometry3D() {
    GLDevice* device = d_->device();
    if (!device) return;
    for (const MeshRecord& m : d_->meshes)
        for (uint32_t handle : {m.positions, m.normals, m.texcoords, m.colors, m.indices})
            if (handle) device->destroyBuffer(handle);
}

void Geometry3D::addMeshData(const Vec3f* positions, const Vec3f* normals, const Vec2f* texcoords, const Vec3f* colors,
                             const Vec3us* triangles, uint32_t vertexCount, uint32_t triangleCount) {
    GLDevice* device = d_->device();
    if (!positions || vertexCount == 0 || !device) return;
    MeshRecord m;
    m.vertexCount = vertexCount;
    m.triangleCount = triangleCount;
    m.positions = device->createVertexBuffer(vertexCount * 12, positions);
    if (normals) m.normals = device->createVertexBuffer(vertexCount * 12, normals);
    if (texcoords) m.texcoords = device->createVertexBuffer(vertexCount * 8, texcoords);
    if (colors) m.colors = device->createVertexBuffer(vertexCount * 12, colors);
    if (triangles) m.indices = device->createIndexBuffer(triangleCount * 6, triangles);
    d_->meshes.push_back(m);
}

uint32_t Geometry3D::meshCount() const { return uint32_t(d_->meshes.size()); }

MeshRecord Geometry3D::meshData(uint32_t index) const {
    if (d_->meshes.empty()) return {};
    return index < d_->meshes.size() ? d_->meshes[index] : d_->meshes.front();
}

}  // namespace Saffra3D
