// Frame cost of node graphs at 1280x720 on the headless GL context
// (llvmpipe), applied through the flat interface with a frame record as an
// application does: a mesh node drawing a model through the head pose of
// the record's face, and a last-frame graph. glFinish ends every
// iteration, so the time is the GPU's too.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "effects/engine/FrameData.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/engine/tests/EngineTestSupport.h"
#include "effects/foundation/Log.h"
#include "effects/nodegraph/GraphNodes.h"
#include "effects/nodegraph/tests/SquareModel.h"
#include "platform/opengl/GLContext.h"

namespace {

constexpr int W = 1280, H = 720;

// The templates and the model, in a folder removed when the program ends.
struct Resources {
    Resources() {
        dir = std::filesystem::temp_directory_path() / ("orvane-nodegraph-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        const std::string model = nodegraph_test::writeSquareModel(dir);
        std::ofstream(dir / "mesh.json")
            << R"({"nodesnum":5,"nodes":[{"nodetype":"GlobalParamNode","paramtype":1},)"
            << R"({"nodetype":"MeshNode","texx":1280,"texy":720,"vspath":")" << (dir / "model.vs").string()
            << R"(","pspath":")" << (dir / "model.ps").string() << R"("},)"
            << R"({"nodetype":"NumberNode","datatype":7,"typenum":1,"Path":")" << model << R"("},)"
            << R"({"nodetype":"GlobalParamNode","paramtype":3},{"nodetype":"GlobalParamNode","paramtype":4}],)"
            << R"("linksnum":4,"link":[{"inputname":"In Tex","outputname":"out","selfobj":0,"linkobj":1},)"
            << R"({"inputname":"mesh","outputname":"out","selfobj":1,"linkobj":2},)"
            << R"({"inputname":"viewMat","outputname":"mat","selfobj":1,"linkobj":3},)"
            << R"({"inputname":"projMat","outputname":"mat","selfobj":1,"linkobj":4}]})";
        std::ofstream(dir / "last.json")
            << R"({"nodesnum":3,"nodes":[{"nodetype":"GlobalParamNode","paramtype":1},)"
            << R"({"nodetype":"GlobalParamNode","paramtype":5},{"nodetype":"GlobalParamNode","paramtype":0}],)"
            << R"("linksnum":2,"link":[{"inputname":"In Tex","outputname":"tex","selfobj":0,"linkobj":1},)"
            << R"({"inputname":"in","outputname":"In Tex","selfobj":1,"linkobj":2}]})";
    }
    ~Resources() { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

Resources& resources() {
    static Resources r;
    return r;
}

// One face 2 in front of the camera, seen through a 90° perspective.
std::unique_ptr<_SF_FrameData> faceFrame() {
    auto frame = std::make_unique<_SF_FrameData>();
    frame->faceFrameDataArr.faceCount = 1;
    _SF_HeadPose& pose = frame->faceFrameDataArr.faceItemArr[0].headPose;
    const float a = float(W) / H, n = 0.1f, f = 100;
    const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -2, 1};
    const float proj[16] = {1 / a, 0, 0, 0, 0, 1, 0, 0, 0, 0, (f + n) / (n - f), -1, 0, 0, 2 * f * n / (n - f), 0};
    memcpy(pose.modelViewMat, view, sizeof view);
    memcpy(pose.projectionMat, proj, sizeof proj);
    return frame;
}

void BM_Graph720p(benchmark::State& state, const char* templateFile) {
    SaffraFilter::g_logLevel = 0;
    SaffraFilter::RegisterGraphNodes();
    auto gl = platform::GLContext::create(platform::GLProfile::Compatibility);
    if (!gl) {
        state.SkipWithError("no GL context");
        return;
    }
    platform::GLContextCurrent current(*gl);
    std::vector<uint8_t> px(size_t(W) * H * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t((i * 2654435761u) >> 24);
    engine_test::HostTexture in(W, H, GL_RGBA, px.data()), out(W, H, GL_RGBA, nullptr);
    unsigned ctx = 0, f = 0;
    SF_CreateContext(&ctx);
    SF_CreateFilter(ctx, "CustomGraphics", &f);
    const std::string json =
        R"({"type":"CustomGraphics","gptemplate":")" + (resources().dir / templateFile).string() + "\"}";
    SF_UpdateFilterFromData(ctx, f, json.c_str());
    auto frame = faceFrame();
    _SF_Texture i = in.record(), o = out.record();
    SF_ApplyFrame(ctx, f, &i, 1, &o, 1, frame.get());  // wires the graph, loads the model
    glFinish();
    for (auto _ : state) {
        SF_ApplyFrame(ctx, f, &i, 1, &o, 1, frame.get());
        glFinish();
    }
    SF_DestroyFilter(ctx, f);
    SF_DestroyContext(ctx);
}

BENCHMARK_CAPTURE(BM_Graph720p, MeshNodeThroughFacePose, "mesh.json")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Graph720p, LastFrameBuffer, "last.json")->Unit(benchmark::kMillisecond);

}  // namespace
