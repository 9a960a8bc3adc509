// Particle systems: one simulation step of a description-based system with
// 5000 live particles and its vertex fill, one frame of a legacy system with
// 2000 particles, and a legacy system of 2000 quads drawn instanced into a
// 1280x720 target on this machine's GL (llvmpipe headless), finished with
// glFinish; the scene component's frame at 720p and a dynamic bone chain.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "effects/model/Camera.h"
#include "effects/particles/ParticleEmitter.h"
#include "effects/particles/ParticleRender.h"
#include "effects/particles/ParticleSystem.h"
#include "effects/particles/ParticleSystemData.h"
#include "effects/particles/ParticleSystemOld.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"
#include "effects/rendertree/Attribute.h"
#include "effects/physics/DynamicBone.h"
#include "effects/rendertree/Engine.h"
#include "effects/scene/Entity.h"
#include "effects/scene/Material.h"
#include "effects/scene/RenderCamera.h"
#include "effects/scene/Transform.h"
#include "effects/scene/World.h"
#include "platform/opengl/GLContext.h"
#include "testing/TempDir.h"

using namespace SaffraFilter;
using MinMaxCurve = ParticleSystemData::MinMaxCurve;
using Modules = ParticleSystemData::Modules;

namespace {

MinMaxCurve constant(float v) {
    MinMaxCurve c;
    c.mode = 0;
    c.constantMin = v;
    return c;
}

// A cone emitting 5000 particles a second that live 1 s, with colour, size
// and velocity over lifetime, warmed up to its steady count.
std::unique_ptr<ParticleSystemData> busySystem() {
    auto s = std::make_unique<ParticleSystemData>();
    Modules& m = *s->modules;
    m.main.duration = 5;
    m.main.looping = true;
    m.main.startLifetime = constant(1);
    m.main.startSpeed = constant(2);
    m.main.startSize = constant(0.1f);
    m.main.simulationSpeed = 1;
    m.main.maxParticles = 5000;
    m.emission.enabled = true;
    m.emission.rateOverTime = constant(5000);
    m.shape.enabled = true;
    m.shape.shapeType = 4;
    m.shape.angle = 25;
    m.shape.radius = 1;
    m.shape.radiusThickness = 1;
    m.shape.arc = 360;
    m.velocityOverLifetime.enabled = true;
    m.velocityOverLifetime.y = constant(1);
    m.sizeOverLifetime.enabled = true;
    m.sizeOverLifetime.sizeCurve = constant(0.5f);
    m.colorOverLifetime.enabled = true;
    m.colorOverLifetime.gradient.mode = 0;
    s->rendererEnabled = true;
    s->worldScale = s->localScale = Vec3f(1, 1, 1);
    s->cameraPosition = Vec3f(0, 0, 10);
    s->cameraUp = Vec3f(0, 1, 0);
    for (int k = 0; k < 80; ++k) s->Update(float(k) / 60.0f);
    return s;
}

void BM_DescriptionStep5000(benchmark::State& state) {
    auto s = busySystem();
    float t = 80.0f / 60.0f;
    for (auto _ : state) {
        t += 1.0f / 60.0f;
        s->Update(t);
        benchmark::DoNotOptimize(s->particles.size());
    }
    state.counters["particles"] = double(s->particles.size());
}
BENCHMARK(BM_DescriptionStep5000)->Unit(benchmark::kMicrosecond);

void BM_DescriptionVertices5000(benchmark::State& state) {
    auto s = busySystem();
    std::vector<ParticleSystemData::Vertex> out(size_t(s->particles.size()) * 4);
    for (auto _ : state) {
        s->FillVertexBuffer(out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["particles"] = double(s->particles.size());
}
BENCHMARK(BM_DescriptionVertices5000)->Unit(benchmark::kMicrosecond);

std::unique_ptr<ParticleSystemOld> legacySystem(Context* ctx) {
    auto s = std::make_unique<ParticleSystemOld>(ctx);
    s->setParticleQuota(2000);
    s->emitter()->setEmissionRate(1000);
    s->emitter()->setParticleLiveTime(new AttributeRandom(1.5f, 2.5f, ""));
    s->emitter()->setEmitAngle(new AttributeConstant(40, ""));
    s->setPosition(Vec3f(0, 0, -60));
    for (int k = 0; k < 180; ++k) s->update(1.0f / 60);
    return s;
}

void BM_LegacyStep2000(benchmark::State& state) {
    auto s = legacySystem(nullptr);
    for (auto _ : state) {
        s->update(1.0f / 60);
        benchmark::DoNotOptimize(s->getParticlePool().liveList.size());
    }
    state.counters["particles"] = double(s->getParticlePool().liveList.size());
}
BENCHMARK(BM_LegacyStep2000)->Unit(benchmark::kMicrosecond);

void BM_LegacyDrawInstanced720p(benchmark::State& state) {
    auto gl = platform::GLContext::create(platform::GLProfile::Compatibility);
    if (!gl) return state.SkipWithError("no GL context");
    platform::GLContextCurrent current(*gl);
    ProvideParticlePasses();
    auto ctx = std::make_unique<Context>();
    Texture* target = ctx->createTexture(1280, 720);
    Texture* white = new Texture(ctx.get(), GL_TEXTURE_2D);
    white->create(8, 8, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    ctx->engine3d()->resource()->addTexture("spark", white);
    {
        auto s = legacySystem(ctx.get());
        s->renderer()->setTexture("spark", ctx.get());
        _SF_Texture record = target->toData();
        for (auto _ : state) {
            ctx->bindFBO(&record);
            glViewport(0, 0, 1280, 720);
            glClear(GL_COLOR_BUFFER_BIT);
            s->update(1.0f / 60);
            s->render(ctx.get());
            glFinish();
            ctx->unbindFBO();
        }
        state.counters["particles"] = double(s->getParticlePool().liveList.size());
    }
    target->decRef();
    ctx.reset();
}
BENCHMARK(BM_LegacyDrawInstanced720p)->Unit(benchmark::kMillisecond);

// The scene-runtime component: one frame of a world holding the 5000-particle
// system (simulation, vertex upload) drawn by a camera into a 1280x720
// target, finished with glFinish.
void BM_ComponentFrame720p(benchmark::State& state) {
    auto gl = platform::GLContext::create(platform::GLProfile::Compatibility);
    if (!gl) return state.SkipWithError("no GL context");
    platform::GLContextCurrent current(*gl);
    orvane::testing::TempDir dir("orvane-particle-bench");
    dir.write("shader/Particle.shader.lua",
              "return { { vs = [[attribute vec3 aPosition; attribute vec4 aColor; uniform mat4 uViewProjectionMatrix;\n"
              "varying vec4 vColor; void main() { vColor = aColor;\n"
              "gl_Position = uViewProjectionMatrix * vec4(aPosition, 1.0); }]],\n"
              "fs = [[varying vec4 vColor; void main() { gl_FragColor = vColor; }]], rs = { Cull = Off } } }\n");
    auto ctx = std::make_unique<Context>();
    World* world = World::Create(ctx.get());
    Resources::SetResourceDir(dir.path().c_str());
    {
        Texture target(ctx.get(), GL_TEXTURE_2D);
        target.create(1280, 720, GL_RGBA, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
        Entity* eye = Entity::Create("eye");
        eye->getTransform()->setLocalPosition({0, 0, -10});
        auto* camera = eye->addComponent<RenderCamera>();
        camera->setRenderTarget(&target, nullptr);
        camera->setClearFlags(1);
        std::shared_ptr<ParticleSystemData> system = busySystem();
        auto* ps = Entity::Create("particles")->addComponent<ParticleSystem>();
        ps->setParticleSystem(system);
        ps->setSharedMaterial(Material::Create("Particle"));
        ps->setCamera(camera);
        float t = 80.0f / 60.0f;
        for (auto _ : state) {
            world->updateWithTime(t);
            world->render();
            glFinish();
            t += 1.0f / 60;
        }
        state.counters["particles"] = double(system->particles.size());
        camera->setRenderTarget(nullptr, nullptr);
    }
    World::Destroy(world);
    ctx.reset();
}
BENCHMARK(BM_ComponentFrame720p)->Unit(benchmark::kMillisecond);

// A dynamic bone chain of 30 bones (with end point) pushed by a force
// against a sphere collider: one frame of three fixed-rate steps.
void BM_DynamicBoneChain30(benchmark::State& state) {
    auto gl = platform::GLContext::create(platform::GLProfile::Compatibility);
    if (!gl) return state.SkipWithError("no GL context");
    platform::GLContextCurrent current(*gl);
    auto ctx = std::make_unique<Context>();
    World* world = World::Create(ctx.get());
    {
        Entity* holder = Entity::Create("holder");
        Transform* parent = holder->getTransform();
        Transform* root = nullptr;
        for (int i = 0; i < 30; ++i) {
            Entity* e = Entity::Create("bone");
            e->getTransform()->setParent(parent);
            e->getTransform()->setLocalPosition({0, i == 0 ? 0.0f : -0.1f, 0});
            parent = e->getTransform();
            if (!root) root = parent;
        }
        auto* collider = Entity::Create("ball")->addComponent<DynamicBoneCollider>();
        collider->getTransform()->setLocalPosition({0.5f, -1.5f, 0});
        auto* bone = holder->addComponent<DynamicBone>();
        bone->root = root;
        bone->endLength = 1;
        bone->force = {0.01f, 0, 0};
        bone->radius = 0.05f;
        bone->colliders = {collider};
        bone->setupParticles();
        for (auto _ : state) {
            bone->initTransforms();
            bone->updateDynamicBones(0.1f);
        }
        state.counters["particles"] = double(bone->particles().size());
    }
    World::Destroy(world);
    ctx.reset();
}
BENCHMARK(BM_DynamicBoneChain30)->Unit(benchmark::kMicrosecond);

}  // namespace
