// Frame cost of the catalogue's image filters at 1280x720 on the headless
// GL context (llvmpipe), applied through the flat interface as an
// application does. glFinish ends every iteration, so the time is the
// GPU's too. The glow's colour table and the noise image are written to a
// temporary folder first.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/effects_support/FilterFrameBench.h"
#include "effects/catalogue/BlurFilters.h"
#include "effects/catalogue/CatalogueFilters.h"
#include "effects/catalogue/ColourFilters.h"
#include "effects/filters/FilterSupport.h"

namespace {

using namespace SaffraFilter;

// Files the filters read, in a folder removed when the program ends.
struct Resources {
    Resources() {
        dir = std::filesystem::temp_directory_path() / ("orvane-catalogue-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        std::vector<uint8_t> table(64 * 64 * 4);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                uint8_t* p = &table[(size_t(y) * 64 + x) * 4];
                p[0] = uint8_t((x % 16) * 17), p[1] = uint8_t((y % 16) * 17),
                p[2] = uint8_t(((y / 16) * 4 + x / 16) * 17), p[3] = 255;
            }
        SavePng((dir / "table.png").c_str(), table.data(), 64, 64, SF_PIXEL_FORMAT_RGBA);
        std::vector<uint8_t> noise(256 * 256 * 4);
        for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t((i * 2246822519u) >> 24);
        SavePng((dir / "noise.png").c_str(), noise.data(), 256, 256, SF_PIXEL_FORMAT_RGBA);
    }
    ~Resources() { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

Resources& resources() {
    static Resources r;
    return r;
}

void configure(unsigned ctx, unsigned f, const std::string& type) {
    const auto& dir = resources().dir;
    if (type == "SoftGlowFilter") {
        SoftGlowExtData r{};
        CopyText(r.LUTPath, (dir / "table.png").string());
        SF_SetFilterExtData(ctx, f, &r);
    } else if (type == "NoiseTVFilter") {
        NoiseTVExtData r{};
        CopyText(r.noisePngPath, (dir / "noise.png").string());
        SF_SetFilterExtData(ctx, f, &r);
    }
}

const char* const kTimed[] = {
    "MaskBlurFilter",        "MotionBlurFilter",     "SpiralBlurFilter",     "ZoomBlurFilter",
    "TranslationBlurFilter", "UnsharpMaskFilter",    "SoftGlowFilter",       "SobelEdgeDetectionFilter",
    "SmoothToonFilter",      "NoiseTVFilter",        "SelectiveColorFilter", "VignetteFilter",
    "RippleFilter",          "PolarPixellateFilter", "ShakeFilter",          "PhantomFilter",
    "SoulObeFilter",
};

const bool kRegistered = orvane::bench::registerFilterBenchmarks(kTimed, RegisterCatalogueFilters, configure);

}  // namespace
