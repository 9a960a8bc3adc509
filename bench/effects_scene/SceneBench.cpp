// Cost of the scene runtime on the headless GL context (llvmpipe): one frame
// of a world (update and render into a 1280x720 camera target) with a skinned,
// morphing mesh and a field of static quads, and the reading of a glTF
// document. glFinish ends every rendered iteration, so the time is the GPU's too.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

#include "effects/foundation/Log.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"
#include "effects/scene/Entity.h"
#include "effects/scene/Material.h"
#include "effects/scene/Mesh.h"
#include "effects/scene/MeshRenderer.h"
#include "effects/scene/RenderCamera.h"
#include "effects/scene/SkinnedMeshRenderer.h"
#include "effects/scene/Transform.h"
#include "effects/scene/World.h"
#include "effects/scene/gltf/glTFAsset.h"
#include "platform/opengl/GLContext.h"
#include "testing/TempDir.h"

using namespace SaffraFilter;

namespace {

const char* kUnlit = R"(return { {
  vs = [[attribute vec3 aPosition; uniform mat4 uMVP; void main() { gl_Position = uMVP * vec4(aPosition, 1.0); }]],
  fs = [[uniform vec4 uColor; void main() { gl_FragColor = uColor; }]] } })";

std::shared_ptr<Mesh> quad() {
    auto m = std::make_shared<Mesh>();
    m->positions = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    m->submeshes = {{0, 1, 2, 0, 2, 3}};
    return m;
}

void BM_SceneFrame720p(benchmark::State& state) {
    auto gl = platform::GLContext::create(platform::GLProfile::Compatibility);
    if (!gl) {
        state.SkipWithError("no GL context");
        return;
    }
    platform::GLContextCurrent current(*gl);
    SetLogCallback([](const char*) {});
    orvane::testing::TempDir dir("orvane-scene-bench");
    dir.write("shader/Unlit.shader.lua", kUnlit);
    {
        Context ctx;
        World* world = World::Create(&ctx);
        Resources::SetResourceDir(dir.path().c_str());
        Texture target(&ctx, GL_TEXTURE_2D);
        target.create(1280, 720, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
        auto* camera = Entity::Create("camera")->addComponent<RenderCamera>();
        camera->setRenderTarget(&target, nullptr);
        camera->setClearFlags(1);
        camera->getTransform()->setLocalPosition({0, 0, -10});
        auto material = Material::Create("Unlit");
        const int quads = int(state.range(0));
        for (int i = 0; i < quads; ++i) {
            Entity* e = Entity::Create("quad");
            e->getTransform()->setLocalPosition({float(i % 8) - 4, float(i / 8) - 2, float(i % 3)});
            auto* r = e->addComponent<MeshRenderer>();
            r->setSharedMesh(quad());
            r->setSharedMaterial(material);
        }
        Entity* bone = Entity::Create("bone");
        auto* skinned = Entity::Create("skin")->addComponent<SkinnedMeshRenderer>();
        auto mesh = quad();
        mesh->boneIndices.assign(4, Vec4s{});
        mesh->boneWeights.assign(4, Vec4f(1, 0, 0, 0));
        mesh->blendShapes.push_back({"s", std::vector<Vec3f>(4, Vec3f{0, 1, 0}), {}, {}, 0});
        skinned->setSharedMesh(mesh);
        skinned->setBones({bone->getTransform()});
        skinned->setBonePoseMatrices({Matrix4f()});
        skinned->setSharedMaterial(material);
        float t = 0;
        for (auto _ : state) {
            t += 1.0f / 30;
            bone->getTransform()->setLocalPosition({std::sin(t), 0, 0});
            skinned->setBlendShapeWeight(0, 0.5f + 0.5f * std::cos(t));
            world->updateWithTime(t);
            world->render();
            glFinish();
        }
        camera->setRenderTarget(nullptr, nullptr);
        World::Destroy(world);
    }
    SetLogCallback(nullptr);
}
BENCHMARK(BM_SceneFrame720p)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_GltfRead(benchmark::State& state) {
    std::string doc = R"({"scenes": [{"nodes": [0]}], "nodes": [)";
    const int nodes = int(state.range(0));
    for (int i = 0; i < nodes; ++i) {
        if (i) doc += ",";
        doc += R"({"name": "n)" + std::to_string(i) + R"(", "translation": [1.0, 2.0, 3.0], "rotation": [0, 0, 0, 1],
      "children": [)" +
               (i + 1 < nodes ? std::to_string(i + 1) : "") + R"(], "extras": {"components": [
      {"typeName": "DynamicBone", "damping": 0.2, "gravity": [0, -9.8, 0]}]}})";
    }
    doc += "]}";
    for (auto _ : state) {
        glTFAsset asset;
        benchmark::DoNotOptimize(asset.parse(reinterpret_cast<const uint8_t*>(doc.data()), doc.size(), "x.gltf"));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_GltfRead)->Arg(100)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
