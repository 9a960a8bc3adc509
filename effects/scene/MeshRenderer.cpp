#include "effects/scene/MeshRenderer.h"

#include "effects/foundation/Log.h"
#include "effects/render/Program.h"
#include "effects/scene/Mesh.h"
#include "effects/scene/SkinnedMeshRenderer.h"
#include "effects/scene/Transform.h"

namespace SaffraFilter {

void MeshRenderer::clone(Object* other) {
    Renderer::clone(other);
    if (auto* m = dynamic_cast<MeshRenderer*>(other)) mesh_ = m->mesh_;
}

void MeshRenderer::FillMeshVertexBuffers(Mesh& mesh, bool withBones, std::vector<VertexBuffer>& out) {
    const GLuint buffer = mesh.getVertexBuffer();
    const int32_t n = mesh.getVertexCount();
    int32_t offset = 0;
    auto add = [&](bool present, const char* name, int size, GLenum type, int stride) {
        if (!present) return;
        out.push_back(VertexBuffer{buffer, name, size, type, stride, offset, 0});
        offset += n * stride;
    };
    add(!mesh.positions.empty(), "aPosition", 3, GL_FLOAT, 12);
    add(!mesh.normals.empty(), "aNormal", 3, GL_FLOAT, 12);
    add(!mesh.tangents.empty(), "aTangent", 4, GL_FLOAT, 16);
    add(!mesh.uv.empty(), "aTextureCoord", 2, GL_FLOAT, 8);
    add(!mesh.uv2.empty(), "aTextureCoord1", 2, GL_FLOAT, 8);
    add(!mesh.colors.empty(), "aColor", 4, GL_FLOAT, 16);
    if (withBones) {
        add(!mesh.boneIndices.empty(), "aBlendIndex", 4, GL_SHORT, 8);
        add(!mesh.boneWeights.empty(), "aBlendWeight", 4, GL_FLOAT, 16);
    }
}

void MeshRenderer::FillMeshIndexBuffer(Mesh& mesh, int submesh, IndexBuffer& out) {
    if (submesh < 0) return;
    const int count = mesh.getSubmeshCount();
    if (count == 0) return;
    if (submesh >= count) submesh = 0;
    int32_t before = 0;
    for (int i = 0; i < submesh; ++i) before += mesh.getIndexCount(i);
    out.buffer = mesh.getIndexBuffer();
    out.mode = GL_TRIANGLES;
    out.count = mesh.getIndexCount(submesh);
    out.type = GL_UNSIGNED_SHORT;
    out.offset = 2 * before;
}

void MeshRenderer::fillVertexBuffer(int, std::vector<VertexBuffer>& out) {
    if (mesh_) FillMeshVertexBuffers(*mesh_, false, out);
}

void MeshRenderer::fillIndexBuffer(int submesh, IndexBuffer& out) {
    if (mesh_) FillMeshIndexBuffer(*mesh_, submesh, out);
}

float SkinnedMeshRenderer::getBlendShapeWeight(int index) const {
    if (!mesh_ || index < 0 || index >= mesh_->getBlendShapeCount()) return 0;
    return mesh_->blendShapes[size_t(index)].weight;
}

void SkinnedMeshRenderer::setBlendShapeWeight(int index, float weight) {
    if (!mesh_ || index < 0 || index >= mesh_->getBlendShapeCount()) return;
    float& stored = mesh_->blendShapes[size_t(index)].weight;
    if (SceneNearlyEqual(stored, weight)) return;
    stored = weight;
    blendShapesChanged_ = true;
}

void SkinnedMeshRenderer::setBlendShapeWeightByName(const std::string& name, float weight) {
    if (!mesh_) return;
    for (int i = 0; i < mesh_->getBlendShapeCount(); ++i)
        if (mesh_->blendShapes[size_t(i)].name == name) {
            setBlendShapeWeight(i, weight);
            return;
        }
}

void SkinnedMeshRenderer::replaceBones(Transform* root) {
    if (!root) return;
    for (Transform*& bone : bones_) {
        const std::string name = bone ? bone->name() : std::string();
        if (Transform* found = ObjectUtils::FindAnyChild(root, name))
            bone = found;
        else
            _LogError("SaffraFilter", "replaceBones error, can't find target bone: %s", name.c_str());
    }
    addon_ = true;
}

void SkinnedMeshRenderer::updateBones() {
    if (!paletteUsable()) return;
    palette_.resize(bones_.size() * 12);
    for (size_t i = 0; i < bones_.size(); ++i) {
        // A bone whose transform is missing contributes its bind pose alone.
        const Matrix4f b = bones_[i] ? bones_[i]->getLocalToWorldMatrix() * poses_[i] : poses_[i];
        float* p = &palette_[i * 12];
        for (int row = 0; row < 3; ++row) {
            p[row * 4 + 0] = b.m[row];
            p[row * 4 + 1] = b.m[4 + row];
            p[row * 4 + 2] = b.m[8 + row];
            p[row * 4 + 3] = b.m[12 + row];
        }
    }
}

void SkinnedMeshRenderer::updateBlendShapes() {
    if (!mesh_ || !blendShapesChanged_) return;
    blendShapesChanged_ = false;
    mesh_->updateBlendShapes();
}

void SkinnedMeshRenderer::lateUpdate() {
    if (!mesh_) return;
    updateBones();
    updateBlendShapes();
}

void SkinnedMeshRenderer::applyProgram(Program* program) {
    if (!program || !paletteUsable() || palette_.size() != bones_.size() * 12) return;
    program->setUniform4fv("uBones", int(bones_.size() * 3), palette_.data());
}

void SkinnedMeshRenderer::fillVertexBuffer(int, std::vector<VertexBuffer>& out) {
    if (mesh_) MeshRenderer::FillMeshVertexBuffers(*mesh_, true, out);
}

void SkinnedMeshRenderer::fillIndexBuffer(int submesh, IndexBuffer& out) {
    if (mesh_) MeshRenderer::FillMeshIndexBuffer(*mesh_, submesh, out);
}

}  // namespace SaffraFilter
