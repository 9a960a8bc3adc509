// Cost per 1280x720 frame on the headless GL context (llvmpipe) of each
// catalogue beauty and face filter, and of an effect running three of them
// in filter mode. glFinish ends every iteration, so the time is the GPU's
// too.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "effects/beauty/BeautyFilters.h"
#include "effects/engine/FrameData.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/foundation/Log.h"
#include "platform/opengl/GLContext.h"

namespace {

constexpr int W = 1280, H = 720;

struct Frame {
    GLuint in = 0, out = 0;
    _SF_Texture inRec{}, outRec{};
    std::unique_ptr<_SF_FrameData> data = std::make_unique<_SF_FrameData>();

    Frame() {
        std::vector<uint8_t> px(size_t(W) * H * 4);
        uint32_t x = 12345;
        for (auto& b : px) x = x * 1103515245u + 12345u, b = static_cast<uint8_t>(120 + ((x >> 16) & 31));
        in = texture(px.data()), out = texture(nullptr);
        inRec = record(in), outRec = record(out);
        _SF_FaceFrameData& face = data->faceFrameDataArr.faceItemArr[0];
        data->faceFrameDataArr.faceCount = 1;
        face.facePointsCount = 106;
        face.facePoints[92] = 0.5f, face.facePoints[93] = 0.5f;  // centre
        face.facePoints[4] = 0.4f, face.facePoints[5] = 0.5f;    // width ends
        face.facePoints[60] = 0.6f, face.facePoints[61] = 0.5f;
    }
    ~Frame() {
        glDeleteTextures(1, &in);
        glDeleteTextures(1, &out);
    }
    static GLuint texture(const void* pixels) {
        GLuint id = 0;
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        return id;
    }
    static _SF_Texture record(GLuint id) {
        _SF_Texture t{};
        t.textureID = id, t.target = GL_TEXTURE_2D, t.format = GL_RGBA, t.width = W, t.height = H;
        return t;
    }
};

// Creates a handler in a fresh context and times its frames.
template <typename Make>
void run(benchmark::State& state, Make&& make) {
    SaffraFilter::g_logLevel = 0;
    auto gl = platform::GLContext::create(platform::GLProfile::Compatibility);
    if (!gl) {
        state.SkipWithError("no GL context");
        return;
    }
    platform::GLContextCurrent current(*gl);
    SaffraFilter::RegisterBeautyFilters();
    {
        Frame f;
        unsigned ctx = 0;
        SF_CreateContext(&ctx);
        const unsigned id = make(ctx);
        SF_ApplyFrame(ctx, id, &f.inRec, 1, &f.outRec, 1, f.data.get());
        glFinish();
        for (auto _ : state) {
            SF_ApplyFrame(ctx, id, &f.inRec, 1, &f.outRec, 1, f.data.get());
            glFinish();
        }
        SF_DestroyContext(ctx);
    }
}

void BM_Filter720p(benchmark::State& state, const char* type) {
    run(state, [type](unsigned ctx) {
        unsigned id = 0;
        SF_CreateFilter(ctx, type, &id);
        return id;
    });
}
BENCHMARK_CAPTURE(BM_Filter720p, BeautyFilter0, "BeautyFilter0")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Filter720p, Denoise, "Denoise")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Filter720p, FaceRangeBlurFilter, "FaceRangeBlurFilter")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Filter720p, BeautyFilter4, "BeautyFilter4")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Filter720p, BeautyFilter5, "BeautyFilter5")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Filter720p, BeautyFaceUFilter, "BeautyFaceUFilter")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Filter720p, BigHeadFilter, "BigHeadFilter")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Filter720p, BasicThinFaceFilter, "BasicThinFaceFilter")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#define FILTER_BENCH(name) BENCHMARK_CAPTURE(BM_Filter720p, name, #name)->Unit(benchmark::kMillisecond)->UseRealTime()
FILTER_BENCH(BeautyFilter1);
FILTER_BENCH(BeautyFilter3);
FILTER_BENCH(BeautyFilter6);
FILTER_BENCH(BeautyFilter7);
FILTER_BENCH(BeautyFilter8);
FILTER_BENCH(FleshyFaceFilter);
FILTER_BENCH(FaceLiftingFilter);
FILTER_BENCH(FaceLiftingOptFilter);
#undef FILTER_BENCH

// The caricature style with the most moves (29 per vertex).
void BM_ComicStyleTwo720p(benchmark::State& state) {
    run(state, [](unsigned ctx) {
        unsigned id = 0;
        SF_CreateFilter(ctx, "ComiclFaceLiftingFilter", &id);
        SF_SetFilterParamf(ctx, id, 0, 2.0f);
        return id;
    });
}
BENCHMARK(BM_ComicStyleTwo720p)->Unit(benchmark::kMillisecond)->UseRealTime();

// The face-lifting warp with every stage on, a full grid of 40 columns.
void BM_FaceLiftingAllStages720p(benchmark::State& state) {
    run(state, [](unsigned ctx) {
        unsigned id = 0;
        SF_CreateFilter(ctx, "I18nFaceLiftingFilter", &id);
        for (int index : {1, 5, 8, 11, 14, 17, 19, 21, 22, 24, 27, 30, 33, 35, 38})
            SF_SetFilterParamf(ctx, id, index, 0.5f);
        return id;
    });
}
BENCHMARK(BM_FaceLiftingAllStages720p)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EffectOfThreeFilters720p(benchmark::State& state) {
    run(state, [](unsigned ctx) {
        const char* doc =
            "{\"duration\":0,\"filter_count\":3,\"filter_list\":[{\"type\":\"BeautyFilter0\"},"
            "{\"type\":\"FaceRangeBlurFilter\"},{\"type\":\"Denoise\"}]}";
        unsigned id = 0;
        SF_CreateEffectFromData(ctx, doc, &id, "");
        return id;
    });
}
BENCHMARK(BM_EffectOfThreeFilters720p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
