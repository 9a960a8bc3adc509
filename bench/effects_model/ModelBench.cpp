// Model content on the CPU: reading a binary bundle's meshes, evaluating a
// curve, posing a 30-bone skeleton from a clip.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "effects/model/AnimationCurve.h"
#include "effects/model/Bundle3D.h"
#include "effects/model/tests/BundleWriter.h"
#include "effects/rendertree/AnimationLegacy.h"
#include "effects/rendertree/RendererNode.h"
#include "testing/TempDir.h"

using namespace SaffraFilter;
using model_test::Bytes;

namespace {

// One mesh of n × n vertices (position, normal, texture coordinate) and one
// part of its grid triangles.
std::string gridBundle(const std::string& dir, int n) {
    Bytes mesh;
    mesh.u32(1).u32(3);
    mesh.u32(3).str("GL_FLOAT").str("VERTEX_ATTRIB_POSITION");
    mesh.u32(3).str("GL_FLOAT").str("VERTEX_ATTRIB_NORMAL");
    mesh.u32(2).str("GL_FLOAT").str("VERTEX_ATTRIB_TEX_COORD");
    mesh.u32(uint32_t(n * n * 8));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) mesh.floats({float(x), float(y), 0, 0, 0, 1, float(x) / n, float(y) / n});
    std::vector<uint16_t> indices;
    for (int y = 0; y + 1 < n; ++y)
        for (int x = 0; x + 1 < n; ++x) {
            const uint16_t a = uint16_t(y * n + x), b = uint16_t(a + n);
            for (uint16_t i : {a, b, uint16_t(b + 1), a, uint16_t(b + 1), uint16_t(a + 1)}) indices.push_back(i);
        }
    mesh.u32(1).str("grid").u32(uint32_t(indices.size()));
    for (uint16_t i : indices) mesh.u16(i);
    mesh.floats({0, 0, 0, float(n), float(n), 0});
    const std::string path = dir + "/grid.sfmodel";
    model_test::writeFile(path, model_test::binaryBundle(2, 5, {{"m", 34, mesh}}));
    return path;
}

void BM_BundleMeshRead(benchmark::State& state) {
    orvane::testing::TempDir dir;
    const std::string path = gridBundle(dir.path().string(), int(state.range(0)));
    for (auto _ : state) {
        Bundle3D bundle;
        bundle.load(path);
        MeshDatas meshes;
        bundle.loadMeshDatas(meshes);
        benchmark::DoNotOptimize(meshes.meshes.data());
    }
}
BENCHMARK(BM_BundleMeshRead)->Arg(64)->Arg(180);

void BM_CurveEvaluate(benchmark::State& state) {
    AnimationCurve curve(Smooth);
    for (int k = 0; k < 30; ++k) curve.addKey(float(k), float(k % 7));
    curve.autoGenKeyframeTagents();
    float t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(curve.evaluate(t));
        t = t > 29 ? 0 : t + 0.37f;
    }
}
BENCHMARK(BM_CurveEvaluate);

void BM_PoseSkeleton(benchmark::State& state) {
    std::vector<std::unique_ptr<RendererNode>> nodes;
    std::vector<RendererNode*> raw;
    auto* clip = new Animation3DData;
    for (int b = 0; b < 30; ++b) {
        nodes.push_back(std::make_unique<RendererNode>(nullptr));
        const std::string name = "bone" + std::to_string(b);
        nodes.back()->transform.name = name;
        if (b) {
            nodes.back()->transform.parent = &nodes[size_t(b - 1)]->transform;
            nodes[size_t(b - 1)]->transform.children.push_back(&nodes.back()->transform);
        }
        raw.push_back(nodes.back().get());
        for (int k = 0; k < 60; ++k) {
            clip->translationKeys[name].push_back({float(k) / 30, Vec3f(0, 1, 0)});
            clip->rotationKeys[name].push_back(
                {float(k) / 30, Quaternion(0, 0, std::sin(k * 0.01f), std::cos(k * 0.01f))});
        }
    }
    AnimationLegacy player;
    player.addClip("c", clip);
    player.initBones(raw);
    float t = 0;
    for (auto _ : state) {
        player.updateBones("c", t);
        benchmark::DoNotOptimize(nodes.back()->transform.localToWorldMatrix());
        t = t > 1.9f ? 0 : t + 1.0f / 30;
    }
}
BENCHMARK(BM_PoseSkeleton);

}  // namespace
