#pragma once
// The scene-runtime renderer of one description-based particle system: each
// frame it hands the system the world's time, its entity's placement and a
// camera's frame, copies the particle mesh in, steps the simulation and
// rebuilds the geometry that the scene's draw loop then binds.

#include <memory>
#include <vector>

#include "effects/foundation/MathTypes.h"
#include "effects/scene/Renderer.h"

namespace SaffraFilter {

class Mesh;
class ParticleSystemData;
class RenderCamera;

class ParticleSystem : public Renderer {
public:
    ParticleSystem();
    ~ParticleSystem() override;

    // The system is shared with every other holder of the same description.
    const std::shared_ptr<ParticleSystemData>& particleSystem() const { return system_; }
    void setParticleSystem(const std::shared_ptr<ParticleSystemData>& system) { system_ = system; }
    const std::shared_ptr<Mesh>& mesh() const { return mesh_; }
    void setMesh(const std::shared_ptr<Mesh>& mesh) { mesh_ = mesh; }
    // Not owned; the camera must outlive this component or be unset first.
    void setCamera(RenderCamera* camera) { camera_ = camera; }
    RenderCamera* camera() const { return camera_; }

    // Writes into the shared modules: every system sharing them sees it.
    void setParticleSizeScale(const Vec3f& scale);
    void play();
    void pause();
    void stop();
    void restart();

    void update() override;
    void fillVertexBuffer(int submesh, std::vector<VertexBuffer>& out) override;
    void fillIndexBuffer(int submesh, IndexBuffer& out) override;

private:
    std::shared_ptr<ParticleSystemData> system_;
    std::shared_ptr<Mesh> mesh_;
    RenderCamera* camera_ = nullptr;
};

}  // namespace SaffraFilter
