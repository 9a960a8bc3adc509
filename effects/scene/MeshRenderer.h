#pragma once
// Draws a shared Mesh with the materials of its Renderer base.

#include <memory>

#include "effects/scene/Renderer.h"

namespace SaffraFilter {

class Mesh;

class MeshRenderer : public Renderer {
public:
    MeshRenderer() = default;

    Mesh* getMesh() const { return mesh_.get(); }
    const std::shared_ptr<Mesh>& sharedMesh() const { return mesh_; }
    void setSharedMesh(const std::shared_ptr<Mesh>& mesh) { mesh_ = mesh; }
    void clone(Object* other) override;
    void cloneMeshRenderer(MeshRenderer* other) { clone(other); }

    void fillVertexBuffer(int submesh, std::vector<VertexBuffer>& out) override;
    void fillIndexBuffer(int submesh, IndexBuffer& out) override;

    // The attribute list of a mesh's current vertex buffer, with or without
    // the bone blocks; shared by both mesh renderers.
    static void FillMeshVertexBuffers(Mesh& mesh, bool withBones, std::vector<VertexBuffer>& out);
    static void FillMeshIndexBuffer(Mesh& mesh, int submesh, IndexBuffer& out);

private:
    std::shared_ptr<Mesh> mesh_;
};

}  // namespace SaffraFilter
