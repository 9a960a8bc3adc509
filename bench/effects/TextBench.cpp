// Cost of turning a text into its texture on the headless GL context: the
// glyphs are prepared once, later renderings lay out and draw quads only.
#include <benchmark/benchmark.h>

#include "effects/foundation/Log.h"
#include "effects/render/Context.h"
#include "effects/render/Text.h"
#include "platform/opengl/GLContext.h"

namespace {
void BM_TextToTexture(benchmark::State& state) {
    SaffraFilter::g_logLevel = 0;
    auto gl = platform::GLContext::create(platform::GLProfile::Compatibility);
    if (!gl) {
        state.SkipWithError("no GL context");
        return;
    }
    platform::GLContextCurrent current(*gl);
    {
        SaffraFilter::Context ctx;
        SaffraFilter::Text text(&ctx);
        SaffraFilter::Text::TTFConfig config;
        config.fontFilePath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
        config.fontSize = static_cast<float>(state.range(0));
        config.outlineSize = static_cast<int>(state.range(1));
        text.createWithTTF(config);
        bool flip = false;
        for (auto _ : state) {
            text.setText(flip ? "Hello, effects 12:00" : "Hello, effects 12:01");
            flip = !flip;
            benchmark::DoNotOptimize(text.getTexture());
        }
        glFinish();
    }
}
BENCHMARK(BM_TextToTexture)->Args({32, 0})->Args({32, 2})->Unit(benchmark::kMicrosecond);
}  // namespace
