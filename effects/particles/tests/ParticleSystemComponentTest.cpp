// The particle-system component on a scene world: seeds from the platform
// generator, restart replaying its seed, pause and play shifting the clocks,
// stop and play, the shared size scale, the camera frame handed to the
// system, mesh copies, and the buffers the draw loop is given.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "effects/particles/ParticleSystem.h"
#include "effects/particles/ParticleSystemData.h"
#include "effects/particles/tests/ParticleWriter.h"
#include "effects/scene/Entity.h"
#include "effects/scene/Mesh.h"
#include "effects/scene/RenderCamera.h"
#include "effects/scene/Transform.h"
#include "effects/scene/tests/SceneTestSupport.h"

namespace SaffraFilter {
namespace {

std::shared_ptr<ParticleSystemData> described(float rate, float lo, float hi, int32_t mode = 0) {
    particle_test::Writer w;
    w.emitterSystem(rate, 100, lo, hi, mode);
    MemoryStream s(w.bytes.data(), int32_t(w.bytes.size()));
    return ParticleSystemData::ReadParticleSystemData(s);
}

uint32_t seedOf(int r) { return uint32_t(double(r) * 4.656612873077393e-10 * 4294967295.0); }

std::vector<float> speeds(const ParticleSystemData& s) {
    std::vector<float> out;
    for (Particle* p = s.particles.begin(); p != s.particles.end(); p = p->next) out.push_back(p->baseVelocity.z);
    return out;
}

// What the draw loop would be given; true when there is anything to draw.
bool fill(ParticleSystem& c, std::vector<Renderer::VertexBuffer>& vb, Renderer::IndexBuffer& ib) {
    vb.clear();
    ib = Renderer::IndexBuffer{};
    c.fillVertexBuffer(0, vb);
    c.fillIndexBuffer(0, ib);
    return !vb.empty() || ib.buffer != 0;
}

class ParticleSystemComponentTest : public scene_test::SceneGLTest {
protected:
    ParticleSystem* add(const std::shared_ptr<ParticleSystemData>& system, const char* name = "particles") {
        auto* c = Entity::Create(name)->addComponent<ParticleSystem>();
        c->setParticleSystem(system);
        return c;
    }
};

TEST_F(ParticleSystemComponentTest, SeedsComeFromSuccessiveRandValuesAndRestartReplaysThem) {
    std::srand(11);
    const int r1 = std::rand(), r2 = std::rand();
    std::srand(11);
    auto a = described(4, 1, 3), b = described(4, 1, 3);
    add(a, "a");
    add(b, "b");
    world_->updateWithTime(0);
    ASSERT_NE(a->random, nullptr);
    EXPECT_EQ(a->randomSeed, seedOf(r1));
    EXPECT_EQ(b->randomSeed, seedOf(r2));

    ParticleSystem* c = add(described(4, 1, 3), "c");
    world_->updateWithTime(1);
    std::vector<std::vector<float>> runs;
    for (float start : {10.0f, 20.0f}) {
        c->restart();
        for (float t = start; t <= start + 1.01f; t += 0.25f) world_->updateWithTime(t);
        runs.push_back(speeds(*c->particleSystem()));
    }
    ASSERT_GE(runs[0].size(), 3u);
    EXPECT_EQ(runs[0], runs[1]);
    for (float v : runs[0]) {
        EXPECT_GE(v, 1.0f);
        EXPECT_LE(v, 3.0f);
    }
}

TEST_F(ParticleSystemComponentTest, PausePlayAndStopShiftClocksAndEmission) {
    ParticleSystem* c = add(described(2, 1, 1));
    const ParticleSystemData& s = *c->particleSystem();
    for (float t : {0.0f, 1.0f, 2.0f}) world_->updateWithTime(t);
    const int before = s.particles.size();
    ASSERT_GT(before, 0);
    const float birth = s.particles.begin()->birthTime, start = s.startTime;
    c->pause();
    for (float t : {3.0f, 4.0f, 5.0f}) world_->updateWithTime(t);
    EXPECT_EQ(s.particles.size(), before);  // not advanced while paused
    c->play();
    EXPECT_FLOAT_EQ(s.particles.begin()->birthTime, birth + 3);
    EXPECT_FLOAT_EQ(s.startTime, start + 3);
    const float shifted = s.startTime;
    c->play();  // already running: nothing moves
    EXPECT_FLOAT_EQ(s.startTime, shifted);

    c->stop();
    for (float t : {6.0f, 7.0f}) world_->updateWithTime(t);
    const int stopped = s.particles.size();
    c->play();
    EXPECT_EQ(s.lastEmitTime, -1.0f);
    for (float t : {8.0f, 9.0f}) world_->updateWithTime(t);
    EXPECT_GT(s.particles.size(), stopped);
    // Emission resumed from the current time: no catch-up for the stop.
    EXPECT_LE(s.particles.size(), stopped + 3);
}

TEST_F(ParticleSystemComponentTest, TheSizeScaleIsSharedAndTheCameraFrameIsHandedOver) {
    auto a = described(2, 1, 1);
    auto b = std::make_shared<ParticleSystemData>();
    b->modules = a->modules;
    ParticleSystem* ca = add(a, "a");
    add(b, "b");
    ca->setParticleSizeScale({2, 3, 4});
    EXPECT_EQ(b->modules->main.particleSizeScale.y, 3.0f);

    // Without a camera the frame stays as it was: all zero.
    world_->updateWithTime(0);
    EXPECT_EQ(a->cameraTarget.z, 0.0f);
    EXPECT_EQ(a->cameraUp.y, 0.0f);
    Entity* eye = Entity::Create("eye");
    auto* camera = eye->addComponent<RenderCamera>();
    eye->getTransform()->setLocalPosition({1, 2, 3});
    eye->getTransform()->setLocalRotation(Quaternion::EulerDegree(0, 90, 0));
    ca->setCamera(camera);
    world_->updateWithTime(0.5f);
    EXPECT_FLOAT_EQ(a->cameraPosition.z, 3);
    const Vec3f forward = eye->getTransform()->getRotation() * Vec3f(0, 0, 1);
    EXPECT_NEAR(std::abs(forward.x), 1, 1e-5);
    EXPECT_NEAR(a->cameraTarget.x, 1 + forward.x, 1e-5);
    EXPECT_NEAR(a->cameraTarget.z, 3, 1e-5);
    EXPECT_NEAR(a->cameraUp.y, 1, 1e-5);
    ca->setCamera(nullptr);
    Entity::Destroy(eye);
}

TEST_F(ParticleSystemComponentTest, BuffersOnlyWithLiveParticlesAndMeshesCopiedEachFrame) {
    ParticleSystem* c = add(described(2, 1, 1, 4));
    std::vector<Renderer::VertexBuffer> vb;
    Renderer::IndexBuffer ib;
    EXPECT_FALSE(fill(*c, vb, ib));

    auto mesh = std::make_shared<Mesh>();
    mesh->positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh->uv = {{0, 0}, {1, 0}, {0, 1}};
    mesh->colors = {Color(1, 0, 0, 1), Color(0, 1, 0, 1), Color(0, 0, 1, 1)};
    mesh->submeshes = {{0, 1, 2}};
    c->setMesh(mesh);
    for (float t : {0.0f, 0.5f, 1.0f, 1.5f}) world_->updateWithTime(t);
    const ParticleSystemData& s = *c->particleSystem();
    ASSERT_GT(s.particles.size(), 0);
    EXPECT_EQ(s.meshIndices, (std::vector<uint16_t>{0, 1, 2}));
    mesh->submeshes.clear();
    mesh->positions.push_back({1, 1, 0});
    world_->updateWithTime(2);
    EXPECT_EQ(s.meshPositions.size(), 4u);  // copied again this frame
    EXPECT_EQ(s.meshIndices.size(), 3u);    // no index list: the last one stays

    ASSERT_TRUE(fill(*c, vb, ib));
    ASSERT_EQ(vb.size(), 3u);
    const char* names[] = {"aPosition", "aColor", "aTextureCoord"};
    const int sizes[] = {3, 4, 2}, offsets[] = {0, 12, 28};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(vb[i].name, names[i]);
        EXPECT_EQ(vb[i].size, sizes[i]);
        EXPECT_EQ(vb[i].offset, offsets[i]);
        EXPECT_EQ(vb[i].stride, 36);
        EXPECT_EQ(vb[i].type, GLenum(GL_FLOAT));
        EXPECT_EQ(vb[i].buffer, s.vertexBuffer);
    }
    EXPECT_NE(ib.buffer, 0u);
    EXPECT_EQ(ib.mode, GLenum(GL_TRIANGLES));
    EXPECT_EQ(ib.type, GLenum(GL_UNSIGNED_SHORT));
    EXPECT_EQ(ib.count, s.particles.size() * 3);
}

// More live quads than 16-bit indices can number: the index range handed to
// the draw loop stays inside the index store that was built for them.
TEST_F(ParticleSystemComponentTest, TheIndexRangeStaysInsideTheIndexStore) {
    ParticleSystem* c = add(described(2, 1, 1));
    world_->updateWithTime(0);
    ParticleSystemData& s = *c->particleSystem();
    Particle p;
    p.size = Vec3f(1, 1, 1);
    p.color = Color(1, 1, 1, 1);
    p.uvScale = Vec2f(1, 1);
    while (s.particles.size() < 20000) s.particles.push_back(p);
    s.UpdateBuffer();
    std::vector<Renderer::VertexBuffer> vb;
    Renderer::IndexBuffer ib;
    ASSERT_TRUE(fill(*c, vb, ib));
    GLint bytes = 0;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib.buffer);
    glGetBufferParameteriv(GL_ELEMENT_ARRAY_BUFFER, GL_BUFFER_SIZE, &bytes);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    EXPECT_GT(ib.count, 0);
    EXPECT_LE(ib.count * 2, bytes);
}

TEST_F(ParticleSystemComponentTest, WithoutASystemEveryOperationDoesNothing) {
    auto* c = Entity::Create("empty")->addComponent<ParticleSystem>();
    c->play();
    c->pause();
    c->stop();
    c->restart();
    c->setParticleSizeScale({2, 2, 2});
    world_->updateWithTime(1);
    std::vector<Renderer::VertexBuffer> vb;
    Renderer::IndexBuffer ib;
    EXPECT_FALSE(fill(*c, vb, ib));
}

}  // namespace
}  // namespace SaffraFilter
