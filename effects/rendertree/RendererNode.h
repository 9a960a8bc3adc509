#pragma once
// Base of every node of a legacy model's render tree: an embedded transform,
// the context, the tree's material and the tree that built it, a box and a
// visible flag. A node of the model with neither mesh nor particle system
// stays a plain node: it draws nothing but carries a transform for its
// children and for bones.

#include "effects/model/MeshData.h"
#include "effects/rendertree/NodeTransform.h"

namespace SaffraFilter {

class Context;
class MaterialLegacy;
class RendererTreeNode;

class RendererNode {
public:
    explicit RendererNode(Context* context) : context(context) {}
    virtual ~RendererNode() = default;
    RendererNode(const RendererNode&) = delete;
    RendererNode& operator=(const RendererNode&) = delete;

    virtual const BoundingBox& getBoundingBox() const { return boundingBox; }
    virtual void update() {}
    virtual void render(Context* /*context*/, const Matrix4f& /*rootWorldMatrix*/) {}

    NodeTransform* getTransform() { return &transform; }

    Context* context;
    NodeTransform transform;
    MaterialLegacy* material = nullptr;
    RendererTreeNode* tree = nullptr;
    BoundingBox boundingBox{Vec3f(0, 0, 0), Vec3f(0, 0, 0)};
    bool visible = true;
};

}  // namespace SaffraFilter
