#pragma once
// The render-tree node that draws one sub-mesh of a legacy mesh with one
// pass of the tree's material, optionally skinned by a bone palette, or as
// an occluder that writes depth only.

#include <string>
#include <vector>

#include "effects/rendertree/RendererNode.h"

namespace SaffraFilter {

class MeshLegacy;
class Program;
class MeshRendererNode;

struct MeshNodeData {
    int32_t meshIndex = -1;
    int32_t subMeshIndex = -1;
    int32_t passIndex = -1;
    int32_t fourthIndex = -1;  // kept for the record; nothing reads it
    std::vector<std::string> boneNames;
    std::vector<Matrix4f> inverseBindPoses;
    std::vector<NodeTransform*> bones;  // not owned; null: no bone transform
    bool occluder = false;
};

struct MeshRendererNodePrivate {
    MeshRendererNode* owner = nullptr;
    MeshLegacy* mesh = nullptr;  // not owned
    MeshNodeData data;
    std::vector<float> palette;  // 12 a bone: the first three rows
};

class MeshRendererNode : public RendererNode {
public:
    explicit MeshRendererNode(Context* context);
    ~MeshRendererNode() override;

    void setMesh(MeshLegacy* mesh) { d_->mesh = mesh; }
    MeshLegacy* getMesh() const { return d_->mesh; }
    MeshNodeData& getMeshNodeData() { return d_->data; }
    const BoundingBox& getBoundingBox() const override;
    const BoundingBox& getSubmeshBoundingBox(int mesh, int sub) const;
    void render(Context* context, const Matrix4f& rootWorldMatrix) override;
    // The palette of the last skinned draw.
    const std::vector<float>& bonePalette() const { return d_->palette; }

private:
    void draw(Program* program, int pass, const Matrix4f& model);
    MeshRendererNodePrivate* d_;
};

}  // namespace SaffraFilter
