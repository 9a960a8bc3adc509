// Cost of a binary vector-animation frame on the headless GL context
// (llvmpipe): 100 picture sprites and 20 shape soups drawn into a 1280x720
// texture through the pooled picture and the coverage pass, and a UI sprite
// scene of 200 sprites batched from its atlas. glFinish ends every
// iteration, so the time is the GPU's too.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "effects/foundation/Log.h"
#include "effects/foundation/PngIO.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"
#include "effects/render2d/SpriteRenderer.h"
#include "effects/render2d/UISpriteRenderer.h"
#include "effects/svga/SVGA2.h"
#include "effects/svga/tests/A2mWriter.h"
#include "platform/opengl/GLContext.h"

namespace fs = std::filesystem;
using namespace SaffraFilter;

namespace {

void quiet(const char*) {}

struct Scene {
    Scene() : dir(fs::temp_directory_path() / ("svga-bench-" + std::to_string(getpid()))) {
        fs::create_directories(dir);
        std::vector<uint8_t> page(64 * 64 * 4, 200);
        SavePngToFile((dir / "anim0.png").c_str(), page.data(), 64, 64, SF_PIXEL_FORMAT_RGBA);
        const auto atlas = a2m::buildAtlas({{"a", 0, 0, 32, 32}, {"b", 32, 0, 32, 32}});
        std::ofstream(dir / "anim0.atlas", std::ios::binary)
            .write(reinterpret_cast<const char*>(atlas.data()), long(atlas.size()));
        std::vector<a2m::Sprite> sprites;
        for (int i = 0; i < 100; ++i)
            sprites.push_back(a2m::still("s" + std::to_string(i), 0, uint16_t(i % 2), 30,
                                         {0, int16_t((i % 10) * 70), int16_t((i / 10) * 120), 64, 64}, 0.8f));
        a2m::Sprite shapes = a2m::still("shapes", 0, 0, 30, {0, 0, 0, 720, 1280});
        std::vector<a2m::Shape> list;
        for (int k = 0; k < 20; ++k)
            list.push_back(a2m::Shape{0,
                                      {a2m::Soup{{{0, 0}, {300, 0}, {0, 300}}, {0, 1, 2}, {0.2f, 0.4f, 0.8f, 0.5f}}},
                                      {1, 0, float(k * 20), 0, 1, float(k * 40)}});
        shapes.shapes = {{0.0f, list}};
        sprites.push_back(shapes);
        const auto bytes = a2m::build(3, 1, 15, 30, 720, 1280, sprites);
        std::ofstream(dir / "anim.a2m", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    }
    ~Scene() { fs::remove_all(dir); }
    fs::path dir;
};

void BM_Svga2Frame720p(benchmark::State& state) {
    SetLogCallback(quiet);
    auto gl = platform::GLContext::create(platform::GLProfile::Compatibility);
    platform::GLContextCurrent current(*gl);
    Scene scene;
    {
        Context ctx;
        SVGA2 player;
        player.setContext(&ctx);
        player.initRenderer();
        if (!player.load((scene.dir / "anim.a2m").c_str(), false)) {
            state.SkipWithError("animation did not load");
            return;
        }
        Texture* out = ctx.createTexture(1280, 720);
        _SF_Texture t = out->toData();
        int frame = 0;
        for (auto _ : state) {
            player.apply(&t, _SF_Rect{0, 0, 1, 1, 0}, frame++ % 30);
            glFinish();
        }
        out->decRef();
    }
    SetLogCallback(nullptr);
}
BENCHMARK(BM_Svga2Frame720p)->Unit(benchmark::kMillisecond);

// The first frame of a sprite renderer with many sprites: its vertex and
// index arrays grow to exactly what each sprite adds, copying what they
// hold at every growth.
void BM_SpriteRendererFirstFrame(benchmark::State& state) {
    SetLogCallback(quiet);
    auto gl = platform::GLContext::create(platform::GLProfile::Compatibility);
    platform::GLContextCurrent current(*gl);
    {
        Context ctx;
        const unsigned sprites = unsigned(state.range(0));
        for (auto _ : state) {
            SpriteRenderer r(&ctx);
            if (!r.initialize(sprites)) {
                state.SkipWithError("no sprite pass");
                break;
            }
            for (unsigned i = 0; i < sprites; ++i)
                r.addRects(Rectf(float(i % 50), float(i / 50), 1, 1), 1, Rectf(0, 0, 1, 1), false, 0, 0,
                           r.setVisiable(0, true));
            benchmark::DoNotOptimize(r.vertices().data());
        }
    }
    SetLogCallback(nullptr);
}
BENCHMARK(BM_SpriteRendererFirstFrame)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_UISpriteBatch720p(benchmark::State& state) {
    SetLogCallback(quiet);
    auto gl = platform::GLContext::create(platform::GLProfile::Compatibility);
    platform::GLContextCurrent current(*gl);
    Scene scene;
    {
        Context ctx;
        std::vector<uint8_t> px(32 * 32 * 4, 180);
        for (int i = 0; i < 8; ++i)
            SavePngToFile((scene.dir / ("ui" + std::to_string(i) + ".png")).c_str(), px.data(), 32, 32,
                          SF_PIXEL_FORMAT_RGBA);
        UISpriteRenderer ui(&ctx, scene.dir.c_str(), true);
        ui.setScreenSize(1280, 720);
        ui.setTargetSize(720, 1280);
        for (int i = 0; i < 200; ++i)
            ui.addSprite(("ui" + std::to_string(i % 8) + ".png").c_str(), (i % 20) * 30 - 300, (i / 20) * 60 - 300, 40,
                         40, i % 5, 0, float(i), Vec2f(0.5f, 0.5f), Color());
        Texture* out = ctx.createTexture(1280, 720);
        const _SF_Texture t = out->toData();
        for (auto _ : state) {
            ctx.bindFBO(&t);
            glViewport(0, 0, 1280, 720);
            ui.updateSprites();
            ui.drawSprites();
            glFinish();
        }
        ctx.unbindFBO();
        out->decRef();
    }
    SetLogCallback(nullptr);
}
BENCHMARK(BM_UISpriteBatch720p)->Unit(benchmark::kMillisecond);

}  // namespace
