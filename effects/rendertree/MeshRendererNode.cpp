#include "effects/rendertree/MeshRendererNode.h"

#include "effects/mesh/MeshLegacy.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"
#include "effects/rendertree/Engine.h"
#include "effects/rendertree/MaterialLegacy.h"

namespace SaffraFilter {

namespace {
const BoundingBox kNoBox;
}  // namespace

MeshRendererNode::MeshRendererNode(Context* context) : RendererNode(context), d_(new MeshRendererNodePrivate) {
    d_->owner = this;
}

MeshRendererNode::~MeshRendererNode() { delete d_; }

const BoundingBox& MeshRendererNode::getBoundingBox() const { return d_->mesh ? d_->mesh->boundingBox : kNoBox; }

const BoundingBox& MeshRendererNode::getSubmeshBoundingBox(int mesh, int sub) const {
    return d_->mesh ? d_->mesh->getSubmeshBoundingBox(mesh, sub) : kNoBox;
}

void MeshRendererNode::render(Context* ctx, const Matrix4f& root) {
    MeshNodeData& data = d_->data;
    if (data.meshIndex < 0 || data.subMeshIndex < 0 || !visible || !d_->mesh || !material || !ctx) return;
    Camera* camera = ctx->engine3d()->camera();
    Program* program = nullptr;
    int pass = data.passIndex;
    if (material->isMaterialValid(pass)) {
        // A pass whose shader the context does not know draws nothing.
        program = material->getProgram(pass);
        if (!program) return;
        program->use();
        if (!data.inverseBindPoses.empty() && data.inverseBindPoses.size() == data.bones.size()) {
            const Matrix4f& view = camera->viewMat();
            d_->palette.assign(data.bones.size() * 12, 0.0f);
            for (size_t i = 0; i < data.bones.size(); ++i) {
                Matrix4f m = view * root;
                if (data.bones[i]) m = m * data.bones[i]->localToWorldMatrix();
                m = m * data.inverseBindPoses[i];
                for (int row = 0; row < 3; ++row)
                    for (int col = 0; col < 4; ++col)
                        d_->palette[i * 12 + size_t(row) * 4 + size_t(col)] = m.m[col * 4 + row];
            }
            program->setUniform4fv("uBones", int(data.bones.size() * 3), d_->palette.data());
            program->setUniformMatrix4fv("uProjectionMatrix", 1, false, camera->projMat().m);
        }
    } else {
        program = ctx->shaderPass("mesh3d_tex_pass");
        if (program) {
            program->use();
            const float white[4] = {1, 1, 1, 1};
            program->setUniform4fv("uColor", 1, white);
        }
        pass = -1;
    }
    if (!program) return;
    const GLboolean mask = data.occluder ? GL_FALSE : GL_TRUE;
    glColorMask(mask, mask, mask, mask);
    draw(program, pass, root * transform.localToWorldMatrix());
}

void MeshRendererNode::draw(Program* program, int pass, const Matrix4f& model) {
    Camera* camera = context->engine3d()->camera();
    const Matrix4f modelView = camera->viewMat() * model;
    const Matrix4f mvp = camera->projMat() * modelView;
    material->onDrawBegin();
    if (program->getHandle("uIsMirror", false) >= 0) program->setUniform1i("uIsMirror", 0);
    if (program->getHandle("uMVP", false) >= 0) program->setUniformMatrix4fv("uMVP", 1, false, mvp.m);
    if (material->isMaterialValid(pass)) {
        if (program->getHandle("uModelViewMatrix", false) >= 0)
            program->setUniformMatrix4fv("uModelViewMatrix", 1, false, modelView.m);
        material->apply(pass);
    } else if (Texture* t = material->getTexture("uTexture")) {
        program->setUniformTexture("uTexture", 0, t->textureID(), GL_TEXTURE_2D);
    }
    d_->mesh->drawSubMesh(d_->data.meshIndex, d_->data.subMeshIndex, program, &mvp);
    material->onDrawEnd();
}

}  // namespace SaffraFilter
