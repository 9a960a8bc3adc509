#pragma once
// Draws skinned and morphing meshes: binds bone indices and weights, computes
// the bone palette (three rows of bone world matrix x bind pose per bone) in
// its late update and uploads it as "uBones", and holds the blend-shape
// weights of its mesh.

#include <memory>
#include <string>
#include <vector>

#include "effects/foundation/MathTypes.h"
#include "effects/scene/Renderer.h"

namespace SaffraFilter {

class Mesh;
class Transform;

class SkinnedMeshRenderer : public Renderer {
public:
    SkinnedMeshRenderer() = default;

    Mesh* getMesh() const { return mesh_.get(); }
    void setSharedMesh(const std::shared_ptr<Mesh>& mesh) { mesh_ = mesh; }
    Transform* getRootBone() const { return rootBone_; }
    void setRootBone(Transform* t) { rootBone_ = t; }
    const std::vector<Transform*>& getBones() const { return bones_; }
    void setBones(const std::vector<Transform*>& bones) { bones_ = bones; }
    void setBonePoseMatrices(const std::vector<Matrix4f>& poses) { poses_ = poses; }
    const std::vector<Matrix4f>& getBonePoseMatrices() const { return poses_; }
    const std::vector<float>& getBonePalette() const { return palette_; }
    void replaceBones(Transform* root);
    bool isAddon() const { return addon_; }

    float getBlendShapeWeight(int index) const;
    void setBlendShapeWeight(int index, float weight);
    void setBlendShapeWeightByName(const std::string& name, float weight);
    bool blendShapesChanged() const { return blendShapesChanged_; }

    void updateBones();
    void updateBlendShapes();
    void lateUpdate() override;
    void applyProgram(Program* program) override;
    void fillVertexBuffer(int submesh, std::vector<VertexBuffer>& out) override;
    void fillIndexBuffer(int submesh, IndexBuffer& out) override;

private:
    bool paletteUsable() const { return !bones_.empty() && bones_.size() == poses_.size(); }

    std::shared_ptr<Mesh> mesh_;
    Transform* rootBone_ = nullptr;
    std::vector<Transform*> bones_;
    std::vector<Matrix4f> poses_;
    std::vector<float> palette_;
    bool blendShapesChanged_ = false;
    bool addon_ = false;
};

}  // namespace SaffraFilter
