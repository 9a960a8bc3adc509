#include "effects/particles/ParticleSystem.h"

#include "effects/particles/ParticleSystemData.h"
#include "effects/scene/Mesh.h"
#include "effects/scene/RenderCamera.h"
#include "effects/scene/Transform.h"
#include "platform/opengl/GL.h"

namespace SaffraFilter {

ParticleSystem::ParticleSystem() = default;

ParticleSystem::~ParticleSystem() {
    mesh_.reset();
    system_.reset();
}

void ParticleSystem::setParticleSizeScale(const Vec3f& scale) {
    if (system_ && system_->modules) system_->modules->main.particleSizeScale = scale;
}

void ParticleSystem::play() {
    if (system_) system_->play();
}

void ParticleSystem::pause() {
    if (system_) system_->pause();
}

void ParticleSystem::stop() {
    if (system_) system_->stop();
}

void ParticleSystem::restart() {
    if (system_) system_->restart();
}

void ParticleSystem::update() {
    if (!system_ || !system_->modules) return;
    ParticleSystemData& s = *system_;
    if (!s.random) s.reseed(true);
    if (Transform* t = getTransform()) {
        s.localScale = t->getLocalScale();
        s.worldScale = t->getScale();
        s.localToWorld = t->getLocalToWorldMatrix();
    }
    if (camera_) {
        if (Transform* ct = camera_->getTransform()) {
            const Vec3f p = ct->getPosition();
            const Quaternion q = ct->getRotation();
            s.cameraPosition = p;
            s.cameraTarget = p + q * Vec3f{0, 0, 1};
            s.cameraUp = q * Vec3f{0, 1, 0};
        }
    }
    if (mesh_) {
        s.meshPositions = mesh_->positions;
        s.meshUVs = mesh_->uv;
        s.meshColors = mesh_->colors;
        if (!mesh_->submeshes.empty()) s.meshIndices = mesh_->submeshes[0];
    }
    s.Update(TimeManager::GetTime());
    if (!s.particles.empty()) s.UpdateBuffer();
}

void ParticleSystem::fillVertexBuffer(int, std::vector<VertexBuffer>& out) {
    if (!system_ || system_->particles.empty()) return;
    const uint32_t buffer = system_->vertexBuffer;
    const int32_t stride = int32_t(sizeof(ParticleSystemData::Vertex));
    out.push_back({buffer, "aPosition", 3, GL_FLOAT, stride, 0, 0});
    out.push_back({buffer, "aColor", 4, GL_FLOAT, stride, 12, 0});
    out.push_back({buffer, "aTextureCoord", 2, GL_FLOAT, stride, 28, 0});
}

void ParticleSystem::fillIndexBuffer(int, IndexBuffer& out) {
    if (!system_ || system_->particles.empty()) return;
    out.buffer = system_->indexBuffer;
    out.mode = GL_TRIANGLES;
    out.count = system_->drawnParticleCount() * system_->indicesPerParticle();
    out.type = GL_UNSIGNED_SHORT;
    out.offset = 0;
}

}  // namespace SaffraFilter
