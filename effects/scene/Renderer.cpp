#include "effects/scene/Renderer.h"

#include <climits>

#include "effects/render/Context.h"
#include "effects/render/GlChecker.h"
#include "effects/render/Program.h"
#include "effects/scene/Entity.h"
#include "effects/scene/Material.h"
#include "effects/scene/RenderCamera.h"
#include "effects/scene/Shader.h"
#include "effects/scene/SkinnedMeshRenderer.h"
#include "effects/scene/Transform.h"
#include "effects/scene/World.h"
#include "platform/opengl/GL.h"

namespace SaffraFilter {

Renderer::Renderer() : world_(World::Current()) {
    if (world_) world_->addRenderer(this);
}

Renderer::~Renderer() {
    if (world_) world_->removeRenderer(this);
}

void Renderer::markWorldForSorting() {
    if (world_) world_->setRenderersNeedSorting();
}

void Renderer::clone(Object* other) {
    Object::clone(other);
    auto* r = dynamic_cast<Renderer*>(other);
    if (r && r != this) materials_ = r->materials_;
    markWorldForSorting();
}

int Renderer::getQueue() const {
    int queue = INT_MAX;
    for (const auto& m : materials_)
        if (m && m->getQueue() < queue) queue = m->getQueue();
    return queue;
}

std::shared_ptr<Material> Renderer::getSharedMaterial() const { return materials_.empty() ? nullptr : materials_[0]; }

void Renderer::setSharedMaterial(const std::shared_ptr<Material>& material) {
    materials_.resize(1);
    materials_[0] = material;
    markWorldForSorting();
}

void Renderer::setSharedMaterials(const std::vector<std::shared_ptr<Material>>& materials) {
    materials_ = materials;
    markWorldForSorting();
}

Material* Renderer::getMaterial() const { return materials_.empty() ? nullptr : materials_[0].get(); }

std::vector<Material*> Renderer::getMaterials() const {
    std::vector<Material*> out;
    out.reserve(materials_.size());
    for (const auto& m : materials_) out.push_back(m.get());
    return out;
}

namespace {
bool visibleTo(Renderer* r, RenderCamera* camera) {
    Entity* e = r->getEntity();
    if (!e || !e->isActiveInTree()) return false;
    const unsigned bit = unsigned(e->getLayer()) & 31u;
    return (unsigned(camera->getCullingMask()) >> bit) & 1u;
}
}  // namespace

void Renderer::Render(RenderCamera* camera) {
    if (!camera) return;
    World* w = camera->world() ? camera->world() : World::Current();
    if (!w) return;
    // A draw may not change the list, but a copy keeps the walk safe anyway.
    const std::vector<Renderer*> list = w->renderers();
    for (int transparent = 0; transparent < 2; ++transparent) {
        for (Renderer* r : list) {
            if (!visibleTo(r, camera)) continue;
            for (size_t i = 0; i < r->materials_.size(); ++i) {
                Material* m = r->materials_[i].get();
                if (!m || (m->getQueue() >= 3000) != bool(transparent)) continue;
                r->drawInCamera(camera, m, int(i), -1);
            }
        }
    }
}

void Renderer::render(RenderCamera* camera, int index) {
    if (index < 0 || size_t(index) >= materials_.size() || !materials_[size_t(index)]) return;
    drawInCamera(camera, materials_[size_t(index)].get(), index, -1);
}

void Renderer::drawInCamera(RenderCamera* camera, Material* material, int submesh, int pass) {
    if (!camera || !material || !getTransform()) return;
    Shader* shader = material->getShader();
    Transform* cameraTransform = camera->getTransform();
    const Matrix4f& m = getTransform()->getLocalToWorldMatrix();
    const Matrix4f& v = camera->getViewMatrix();
    const Matrix4f& p = camera->getProjectionMatrix();
    const Matrix4f& vp = camera->getViewProjectionMatrix();
    const Vec3f c = cameraTransform ? cameraTransform->getPosition() : Vec3f{0, 0, 0};
    const float t = TimeManager::GetTime();
    material->setMatrix("uWorldMatrix", m);
    material->setMatrix("uViewMatrix", v);
    material->setMatrix("uProjectionMatrix", p);
    material->setMatrix("uWorldViewMatrix", v * m);
    material->setMatrix("uViewProjectionMatrix", vp);
    material->setMatrix("uMVP", vp * m);
    material->setVector("uWorldCameraPos", Vec4f{c.x, c.y, c.z, 0});
    material->setVector("_Time", Vec4f{t / 20, t, 2 * t, 3 * t});

    const std::string& replacement = camera->getReplacementShader();
    if (!replacement.empty()) {
        std::string name = replacement;
        auto* skinned = dynamic_cast<SkinnedMeshRenderer*>(this);
        if (skinned && !skinned->getBones().empty()) name = "SkinnedMesh/" + name;
        if (shader)
            for (const std::string& k : shader->keywords()) {
                if (k == "_ALPHATEST_ON") name += "Cutout";
                if (k == "_ALPHABLEND_ON" && replacement == "ShadowMap") return;
            }
        shader = Shader::Find(name.c_str(), {});
        if (!shader) return;
    }
    if (!shader) return;

    const int n = shader->getPassCount();
    if (pass >= n) return;
    const int first = pass < 0 ? 0 : pass;
    const int last = pass < 0 ? n : pass + 1;
    // Instancing is the current world's context's to tell, as the time is.
    World* w = World::Current();
    Context* ctx = w ? w->context() : nullptr;
    const bool instancing = ctx && ctx->glChecker() && ctx->glChecker()->isSupportDrawInstanced();
    for (int i = first; i < last; ++i) {
        Program* program = shader->getProgram(i);
        if (!program) continue;
        program->use();
        applyProgram(program);
        material->applyUniforms(program);
        shader->applyRenderStates(i);
        std::vector<VertexBuffer> buffers;
        IndexBuffer indices;
        fillVertexBuffer(submesh, buffers);
        fillIndexBuffer(submesh, indices);
        std::vector<const VertexBuffer*> bound;
        for (const VertexBuffer& b : buffers) {
            if (program->getHandle(b.name, false) < 0) continue;
            glBindBuffer(GL_ARRAY_BUFFER, b.buffer);
            program->setVertexAttribPointer(b.name.c_str(), b.size, b.type, false, b.stride,
                                            reinterpret_cast<const void*>(intptr_t(b.offset)));
            if (instancing) program->setVertexAttribDivisor(b.name.c_str(), b.divisor);
            bound.push_back(&b);
        }
        if (indices.buffer > 0) {
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices.buffer);
            if (isDrawInstanced()) {
                if (instancing && getInstanceCount() > 0 && indices.count > 0)
                    glDrawElementsInstanced(indices.mode, indices.count, indices.type,
                                            reinterpret_cast<const void*>(intptr_t(indices.offset)),
                                            getInstanceCount());
            } else if (indices.count > 0) {
                glDrawElements(indices.mode, indices.count, indices.type,
                               reinterpret_cast<const void*>(intptr_t(indices.offset)));
            }
        }
        for (const VertexBuffer* b : bound) {
            if (instancing) program->setVertexAttribDivisor(b->name.c_str(), 0);
            program->disableVertexAttrib(b->name.c_str());
        }
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

}  // namespace SaffraFilter
