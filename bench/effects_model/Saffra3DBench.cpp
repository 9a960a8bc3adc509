// The legacy 3D scene through its flat interface: a scene of 20 textured
// OBJ cubes rendered with mode 5 and a touch record into a 1280x720 target
// on this machine's GL (llvmpipe headless); one iteration is one frame,
// finished with glFinish.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "effects/render/Context.h"
#include "effects/rendertree/saffra3d/S3D.h"
#include "effects/rendertree/saffra3d/tests/SceneFiles.h"
#include "platform/opengl/GLContext.h"
#include "testing/TempDir.h"

namespace {

void BM_S3DRender720p(benchmark::State& state) {
    auto gl = platform::GLContext::create(platform::GLProfile::Compatibility);
    if (!gl) return state.SkipWithError("no GL context");
    platform::GLContextCurrent current(*gl);
    orvane::testing::TempDir dir;
    dir.write("cube.obj", s3d_test::kCube);
    s3d_test::writePng(dir, "red.png", 255, 0, 0);
    std::string nodes;
    for (int k = 0; k < 20; ++k) {
        if (k) nodes += ",";
        nodes += R"({"type": "mesh", "name": "n)" + std::to_string(k) +
                 R"(", "geometry": "cube", "texture": "red", "depthtest": "true", "transform": ")" +
                 std::to_string(float(k % 5) * 3 - 6) + "," + std::to_string(float(k / 5) * 3 - 4.5f) +
                 R"(,-20,0,30,0,1,1,1"})";
    }
    const std::string text = R"({"textures": [{"name": "red", "path": "red.png"}],
    "geometries": [{"name": "cube", "path": "cube.obj"}], "nodes": [)" +
                             nodes + "]}";
    auto ctx = std::make_unique<SaffraFilter::Context>();
    int scene = -1;
    S3D_LoadScene(ctx.get(), text.c_str(), s3d_test::folderOf(dir).c_str(), &scene);
    if (scene <= 0) return state.SkipWithError("scene did not load");
    S3D_SetViewport(ctx.get(), unsigned(scene), 0, 0, 1280, 720);
    S3D_SetLookAt(ctx.get(), unsigned(scene), 0, 0, 0, 0, 0, -1, 0, 1, 0);
    S3D_SetPerspective(ctx.get(), unsigned(scene), 60, 1280.0f / 720, 1, 100);
    {
        s3d_test::TestFramebuffer target(1280);
        for (auto _ : state) {
            glClear(GL_COLOR_BUFFER_BIT);
            AROperation op{1, 0, 0.5f, 0.5f, -1};
            S3D_Render(ctx.get(), unsigned(scene), 5, &op);
            glFinish();
            benchmark::DoNotOptimize(op.nodeId);
        }
    }
    S3D_ReleaseScene(ctx.get(), unsigned(scene));
    ctx.reset();
}
BENCHMARK(BM_S3DRender720p)->Unit(benchmark::kMillisecond);

}  // namespace
