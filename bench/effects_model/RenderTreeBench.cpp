// Drawing on this machine's GL (llvmpipe headless): an OBJ sphere-like grid
// through the legacy mesh node and a 60-point trail, each into a 1280×720
// target. One iteration is one frame, finished with glFinish.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "effects/mesh/MeshLegacy.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"
#include "effects/rendertree/Engine.h"
#include "effects/rendertree/MaterialLegacy.h"
#include "effects/rendertree/MeshRendererNode.h"
#include "effects/rendertree/TrailRenderer.h"
#include "platform/opengl/GLContext.h"

using namespace SaffraFilter;

namespace {

struct Frame {
    Frame() : gl(platform::GLContext::create(platform::GLProfile::Compatibility)) {
        if (!gl) return;
        current = std::make_unique<platform::GLContextCurrent>(*gl);
        ctx = std::make_unique<Context>();
        target = ctx->createTexture(1280, 720);
        Camera* camera = ctx->engine3d()->camera();
        camera->setPerspective(60, 1280.0f / 720, 0.1f, 100);
        camera->setLookAt(0, 0, 6, 0, 0, 0, 0, 1, 0);
    }
    ~Frame() {
        if (target) target->decRef();
        ctx.reset();
    }
    void begin() {
        record = target->toData();
        ctx->bindFBO(&record);
        glViewport(0, 0, 1280, 720);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    void end() {
        glFinish();
        ctx->unbindFBO();
    }
    std::shared_ptr<platform::GLContext> gl;
    std::unique_ptr<platform::GLContextCurrent> current;
    std::unique_ptr<Context> ctx;
    Texture* target = nullptr;
    _SF_Texture record{};
};

void BM_MeshNode720p(benchmark::State& state) {
    Frame f;
    if (!f.ctx) return state.SkipWithError("no GL context");
    const int n = 100;
    MeshDatas datas;
    auto* m = new MeshData;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            m->vertices.insert(m->vertices.end(),
                               {float(x) / n * 4 - 2, float(y) / n * 4 - 2, 0, float(x) / n, float(y) / n});
    m->attributes = {{3, GL_FLOAT, 0, 12}, {2, GL_FLOAT, 2, 8}};
    std::vector<uint16_t> indices;
    for (int y = 0; y + 1 < n; ++y)
        for (int x = 0; x + 1 < n; ++x) {
            const uint16_t a = uint16_t(y * n + x), b = uint16_t(a + n);
            for (uint16_t i : {a, b, uint16_t(b + 1), a, uint16_t(b + 1), uint16_t(a + 1)}) indices.push_back(i);
        }
    m->partIndices = {indices};
    m->partIds = {"grid"};
    datas.meshes.push_back(m);
    MeshLegacy mesh(f.ctx.get());
    mesh.setMeshDatas(&datas, false);
    MaterialDatas materials;
    materials.materials.resize(1);  // no shader: the textured mesh pass
    MaterialLegacy material(f.ctx.get());
    material.setMaterialDatas(&materials);
    MeshRendererNode node(f.ctx.get());
    node.material = &material;
    node.setMesh(&mesh);
    node.getMeshNodeData().meshIndex = node.getMeshNodeData().subMeshIndex = 0;
    for (auto _ : state) {
        f.begin();
        node.render(f.ctx.get(), Matrix4f());
        f.end();
    }
}
BENCHMARK(BM_MeshNode720p)->Unit(benchmark::kMillisecond);

void BM_Trail720p(benchmark::State& state) {
    Frame f;
    if (!f.ctx) return state.SkipWithError("no GL context");
    TrailRenderer trail(f.ctx.get());
    trail.setTime(0);
    trail.setWidthMultiplier(0.2f);
    float t = 0;
    for (auto _ : state) {
        const Vec3f p(std::sin(t) * 2, std::cos(t * 1.3f), 0);
        trail.update(&p, t, false);
        f.begin();
        trail.render();
        f.end();
        t += 0.05f;
        if (trail.getPositionCount() > 60) trail.clear();
    }
}
BENCHMARK(BM_Trail720p)->Unit(benchmark::kMillisecond);

}  // namespace
