#pragma once
// A legacy node showing a whole 3D model: the model file's nodes as renderer
// nodes linked by their transforms, one mesh, one material and, when the
// model is animated, one clip player for the whole tree. Owners place it,
// play clips and update and draw it once a frame.

#include <memory>
#include <string>
#include <vector>

#include "effects/render/Node.h"
#include "effects/rendertree/RendererNode.h"

namespace SaffraFilter {

class AnimationLegacy;
class MaterialLegacy;
class MeshLegacy;
class RendererTreeNode;
class ParticleSystemRendererNodeLegacy;

// Particle-system nodes are made by the particle systems' module, which
// installs these operations; without them a node carrying a particle system
// stays a plain node and the particle controls act on nothing.
struct ParticleNodeHooks {
    // A node that takes over `data` (the pointer is set to null).
    RendererNode* (*make)(Context* context, ParticleSystemDataLegacy*& data);
    // A node with a copy of the system of `source`, a particle node.
    RendererNode* (*copy)(Context* context, RendererNode* source);
    // The node as a particle node, or null.
    ParticleSystemRendererNodeLegacy* (*asParticleNode)(RendererNode* node);
    void (*play)(ParticleSystemRendererNodeLegacy* node);
    void (*pause)(ParticleSystemRendererNodeLegacy* node);
    void (*stop)(ParticleSystemRendererNodeLegacy* node);
    void (*restart)(ParticleSystemRendererNodeLegacy* node);
    void (*enableInstanceRenderMode)(ParticleSystemRendererNodeLegacy* node);
    void (*beginBatch)(Context* context, MaterialLegacy* material, int32_t materialIndex);
    void (*endBatch)(Context* context);
};
void SetParticleNodeHooks(const ParticleNodeHooks* hooks);
const ParticleNodeHooks* GetParticleNodeHooks();

enum AnimationWrapMode : int32_t { AnimationWrapLoop = 0, AnimationWrapOnce = 1, AnimationWrapClamp = 2 };

struct BlendShapeInfo {
    std::string path;
    std::string name;
    int32_t index = 0;
    MeshBlendShape* shape = nullptr;  // the mesh's own; not owned
};

struct RendererTreeNodePrivate {
    RendererTreeNode* owner = nullptr;
    MeshLegacy* mesh = nullptr;
    MaterialLegacy* material = nullptr;
    AnimationLegacy* animation = nullptr;  // owned: its bones are this tree's nodes
    // A copy shares the mesh and the material with its source: whichever of
    // them goes (or loads another model) last frees them.
    std::shared_ptr<MeshLegacy> sharedMesh;
    std::shared_ptr<MaterialLegacy> sharedMaterial;
    bool isCopy = false;
    std::string modelPath;
    std::vector<RendererNode*> nodes;  // owned, in drawing order
    RendererNode* rootNode = nullptr;
    std::vector<BlendShapeInfo> blendShapes;
    Matrix4f worldMatrixExt;
    std::unique_ptr<Matrix4f> oldWorldMatrixExt;
    std::string clipName;
    int32_t wrapMode = 0;
    float clipStartTime = 0;
    float clipTime = 0;
    float frameTime = 0;
    float frameDeltaTime = 0;

    void clear();
};

class RendererTreeNode : public Node {
public:
    explicit RendererTreeNode(Context* context);
    ~RendererTreeNode() override;

    void clear();
    void loadModel(const std::string& path);
    // The path of the model loaded last (a load of the same path does nothing).
    const std::string& modelPath() const;
    void copy(RendererTreeNode* source);
    RendererNode* getRootNode() const { return d_->rootNode; }
    MaterialLegacy* getMaterial() const { return d_->material; }
    MeshLegacy* getMesh() const { return d_->mesh; }
    const std::vector<RendererNode*>& nodes() const { return d_->nodes; }

    void setWorldMatrixExt(const Matrix4f& m);
    const Matrix4f& getWorldMatrixExt() const { return d_->worldMatrixExt; }
    Matrix4f rootWorldMatrix() const;
    Matrix4f rootWorldMatrixOld() const;
    Vec3f rootWorldScale() const { return Vec3f(scale_, scale_, scale_); }

    std::vector<std::string> getAnimationClipNames() const;
    void playAnimation(const std::string& clip, int32_t wrapMode);
    void setFrameTimes(float time, float interval);
    float getFrameTime() const { return d_->frameTime; }
    float getFrameDeltaTime() const { return d_->frameDeltaTime; }
    float clipTime() const { return d_->clipTime; }

    void update(float) override;
    void render(Context* context) override;

    std::vector<int32_t> getSubmeshIndices() const;
    BoundingBox getSubmeshBoundingBox(int32_t index) const;
    void setSubmeshVisible(int32_t index, bool visible);
    int32_t getBlendShapeCount() const { return int32_t(d_->blendShapes.size()); }
    const std::string& getBlendShapeName(int32_t index) const;
    float getBlendShapeWeight(int32_t index) const;
    void setBlendShapeWeight(int32_t index, float weight);

    // Particle-system nodes of the model, in node order, and their controls;
    // pause, stop and restart also start the previous world matrix afresh.
    std::vector<ParticleSystemRendererNodeLegacy*> getParticleSystems() const;
    void playParticleSystems();
    void pauseParticleSystems();
    void stopParticleSystems();
    void restartParticleSystems();
    void enableParticleSystemsInstanceRenderMode();
    // An outer batch around the drawing of several trees' particle systems.
    static void beginParticleSystemBatchRender(Context* context, MaterialLegacy* material, int32_t materialIndex);
    static void endParticleSystemBatchRender(Context* context);
    // Does nothing: a batch is left only by its own end.
    static void resetParticleSystemBatchRender(Context* context);

private:
    void finishLoad();
    void findRootAndBlendShapes();
    RendererNode* createNode(const NodeData& record, NodeTransform* parent);
    void sortNodes();
    void findBones();
    void findBlendShapes(RendererNode* node);
    RendererTreeNodePrivate* d_;
};

}  // namespace SaffraFilter
