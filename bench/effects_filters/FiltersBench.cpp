// Frame cost of the image-effect filters and a small node graph at
// 1280x720 on the headless GL context (llvmpipe), applied through the flat
// interface as an application does. glFinish ends every iteration, so the
// time is the GPU's too. Table images and the graph template are written
// to a temporary folder first.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/effects_support/FilterFrameBench.h"
#include "effects/filters/BlendFilter.h"
#include "effects/filters/FilterSupport.h"
#include "effects/filters/LookUpTableAnimationFilter.h"
#include "effects/filters/LookUpTableFilter.h"
#include "effects/nodegraph/GraphNodes.h"

namespace {

using namespace SaffraFilter;

// Files the filters read, in a folder removed when the program ends.
struct Resources {
    Resources() {
        dir = std::filesystem::temp_directory_path() / ("orvane-filters-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        std::vector<uint8_t> table(512 * 512 * 4);
        for (int y = 0; y < 512; ++y)
            for (int x = 0; x < 512; ++x) {
                uint8_t* p = &table[(size_t(y) * 512 + x) * 4];
                p[0] = uint8_t((x % 64) * 4), p[1] = uint8_t((y % 64) * 4), p[2] = uint8_t(((y / 64) * 8 + x / 64) * 4),
                p[3] = 255;
            }
        SavePng((dir / "table.png").c_str(), table.data(), 512, 512, SF_PIXEL_FORMAT_RGBA);
        std::vector<uint8_t> image(256 * 256 * 4, 160);
        SavePng((dir / "image.png").c_str(), image.data(), 256, 256, SF_PIXEL_FORMAT_RGBA);
        std::ofstream cube(dir / "table.cube");
        cube << "LUT_3D_SIZE 17\n";
        for (int b = 0; b < 17; ++b)
            for (int g = 0; g < 17; ++g)
                for (int r = 0; r < 17; ++r) cube << r / 16.0 << " " << g / 16.0 << " " << b / 16.0 << "\n";
        std::ofstream graph(dir / "graph.json");
        graph << R"({"nodesnum":4,"nodes":[{"nodetype":"GlobalParamNode","paramtype":1},)"
                 R"({"nodetype":"FilterNode","filtertype":"HighLightShadowFilter"},)"
                 R"({"nodetype":"FilterNode","filtertype":"CurveFilter"},)"
                 R"({"nodetype":"GlobalParamNode","paramtype":0}],"linksnum":3,"link":[)"
                 R"({"inputname":"In Tex","outputname":"out","selfobj":0,"linkobj":1},)"
                 R"({"inputname":"tex","outputname":"out","selfobj":1,"linkobj":2},)"
                 R"({"inputname":"tex","outputname":"In Tex","selfobj":2,"linkobj":3}]})";
    }
    ~Resources() { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

Resources& resources() {
    static Resources r;
    return r;
}

// Sets the filter up before its frames are timed.
void configure(unsigned ctx, unsigned f, const std::string& type) {
    const auto& dir = resources().dir;
    if (type == "BlendFilter") {
        BlendFilterRecord r{};
        CopyText(r.blendImagePath, (dir / "image.png").string());
        r.blendMode = 3;
        SF_SetFilterExtData(ctx, f, &r);
    } else if (type == "LookUpTableFilter") {
        LutPathRecord r{};
        CopyText(r.path, (dir / "table.png").string());
        SF_SetFilterExtData(ctx, f, &r);
    } else if (type == "LookUpTable3DFilter") {
        LutPathRecord r{};
        CopyText(r.path, (dir / "table.cube").string());
        SF_SetFilterExtData(ctx, f, &r);
    } else if (type == "EdgeMaskLookUpTableFilter") {
        EdgeMaskLutRecord r{};
        CopyText(r.lutPath, (dir / "table.png").string());
        r.edgeDetectMode = 3;
        SF_SetFilterExtData(ctx, f, &r);
    } else if (type == "CustomGraphics") {
        const std::string json = R"({"type":"CustomGraphics","gptemplate":")" + (dir / "graph.json").string() + "\"}";
        SF_UpdateFilterFromData(ctx, f, json.c_str());
    }
}

const char* const kTimed[] = {"CopyFilter",        "BlendFilter",
                              "LookUpTableFilter", "LookUpTable3DFilter",
                              "CurveFilter",       "HighLightShadowFilter",
                              "GlassSphereFilter", "DistortionShakeFilter",
                              "DivisionFilter",    "CannyEdgeDetectionFilter",
                              "BokehBlurFilter",   "EdgeMaskLookUpTableFilter",
                              "CustomGraphics"};

const bool kRegistered = orvane::bench::registerFilterBenchmarks(kTimed, RegisterGraphNodes, configure);

}  // namespace
