#pragma once
// Particle systems of model bundles inside the legacy model tree: the node
// that owns one system (play, pause, stop, restart, instanced mode, copies,
// update on the tree's clock, drawing through the tree's material), and the
// batch renderer each context shares, which draws the quads of every
// quad-mode system of one material entry with one indexed draw.

#include <cstdint>
#include <memory>
#include <vector>

#include "effects/foundation/MathTypes.h"
#include "effects/particles/ParticleSystemData.h"
#include "effects/rendertree/MaterialLegacy.h"
#include "effects/rendertree/RendererNode.h"

namespace SaffraFilter {

class Camera;
class Context;

class ParticleSystemRendererLegacy {
public:
    ParticleSystemRendererLegacy();
    ~ParticleSystemRendererLegacy();
    ParticleSystemRendererLegacy(const ParticleSystemRendererLegacy&) = delete;
    ParticleSystemRendererLegacy& operator=(const ParticleSystemRendererLegacy&) = delete;

    // Only the outermost pair captures the camera and the material entry and
    // draws.
    void beginBatchRender(Camera* camera, MaterialLegacy* material, int materialIndex);
    void endBatchRender();
    // Forgets every open batch without drawing.
    void reset();
    void updateBuffer(const ParticleSystemDataLegacy* system, const ParticleList& list);
    void flushBufferIfNeeds();
    static void FillIndexBuffer(uint64_t quads, uint16_t* out);
    void FillVertexBuffer(const ParticleSystemDataLegacy* system, const ParticleList& list,
                          ParticleSystemData::Vertex* out);
    int32_t depth() const { return depth_; }
    uint64_t quadCount() const { return quadCount_; }
    uint64_t indexBytes() const { return indexBytes_; }
    // Draws so far, and the bytes in use of the CPU block (for the tests).
    int32_t drawCount() const { return draws_; }
    size_t blockSize() const { return buffer_.size(); }

private:
    std::vector<VertexAttr> attributes_;
    uint64_t quadCount_ = 0;
    uint64_t indexBytes_ = 0;
    std::vector<uint8_t> buffer_;
    GLuint vertexBuffer_ = 0, indexBuffer_ = 0;
    Matrix4f viewProjection_;
    MaterialLegacy* material_ = nullptr;
    int materialIndex_ = 0;
    int32_t depth_ = 0;
    Vec3f eye_{0, 0, 0}, target_{0, 0, 0}, up_{0, 1, 0};
    int32_t draws_ = 0;
};

class ParticleSystemRendererNodeLegacy : public RendererNode {
public:
    explicit ParticleSystemRendererNodeLegacy(Context* context);
    ~ParticleSystemRendererNodeLegacy() override;

    ParticleSystemDataLegacy* getParticleSystemData() const;
    void moveParticleSystemData(ParticleSystemDataLegacy*& data);
    void copyParticleSystemData(const ParticleSystemDataLegacy* source);
    void play();
    void pause();
    void stop();
    void restart();
    void enableInstanceRenderMode();
    void copyModules(ParticleSystemRendererNodeLegacy* other);
    void update() override;
    void render(Context* context, const Matrix4f& parent) override;
    int32_t materialIndex() const;

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

// Installs the model-bundle reader of particle systems, the tree's particle
// nodes, the particle passes and the screen and track particle filters of
// the catalogue (on every engine made from then on).
void RegisterParticleSystems();

}  // namespace SaffraFilter
