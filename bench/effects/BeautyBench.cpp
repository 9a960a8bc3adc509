// Cost of the beauty filter on the headless GL context (llvmpipe): one
// 1280x720 frame through BeautyFilter2 as the application applies it, and
// the whole camera hook: NV12 planes uploaded, converted, red and blue
// exchanged as the video pipeline hands them over, filtered, and read back.
// glFinish ends every iteration, so the time is the GPU's too.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/effects_support/FilterFrameBench.h"

namespace {

using orvane::bench::makeTexture;
using orvane::bench::textureRecord;
constexpr int W = orvane::bench::kFrameWidth, H = orvane::bench::kFrameHeight;

std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t x = 12345;
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(120 + ((x >> 16) & 31));
    }
    return v;
}

void BM_BeautyFilter2Frame720p(benchmark::State& state) {
    SaffraFilter::g_logLevel = 0;
    auto gl = platform::GLContext::create(platform::GLProfile::Compatibility);
    if (!gl) {
        state.SkipWithError("no GL context");
        return;
    }
    platform::GLContextCurrent current(*gl);
    const auto px = pattern(size_t(W) * H * 4);
    GLuint in = makeTexture(W, H, px.data()), out = makeTexture(W, H, nullptr);
    _SF_Texture inRec = textureRecord(in, W, H), outRec = textureRecord(out, W, H);
    unsigned ctx = 0, filter = 0;
    SF_CreateContext(&ctx);
    SF_CreateFilter(ctx, "BeautyFilter2", &filter);
    SF_ApplyFrame(ctx, filter, &inRec, 1, &outRec, 1, nullptr);
    glFinish();
    for (auto _ : state) {
        SF_ApplyFrame(ctx, filter, &inRec, 1, &outRec, 1, nullptr);
        glFinish();
    }
    SF_DestroyContext(ctx);
    glDeleteTextures(1, &in);
    glDeleteTextures(1, &out);
}
BENCHMARK(BM_BeautyFilter2Frame720p)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BeautyHookCameraFrame720p(benchmark::State& state) {
    SaffraFilter::g_logLevel = 0;
    auto gl = platform::GLContext::create(platform::GLProfile::Compatibility);
    if (!gl) {
        state.SkipWithError("no GL context");
        return;
    }
    platform::GLContextCurrent current(*gl);
    const auto yPlane = pattern(size_t(W) * H), uvPlane = pattern(size_t(W) * H / 2);
    GLuint y = makeTexture(W, H, nullptr, GL_LUMINANCE), uv = makeTexture(W / 2, H / 2, nullptr, GL_LUMINANCE_ALPHA);
    GLuint rgb = makeTexture(W, H, nullptr), swapped = makeTexture(W, H, nullptr), out = makeTexture(W, H, nullptr);
    _SF_Texture yRec = textureRecord(y, W, H, GL_LUMINANCE),
                uvRec = textureRecord(uv, W / 2, H / 2, GL_LUMINANCE_ALPHA), rgbRec = textureRecord(rgb, W, H),
                swappedRec = textureRecord(swapped, W, H), outRec = textureRecord(out, W, H);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    std::vector<uint8_t> readBack(size_t(W) * H * 4);
    unsigned ctx = 0, filter = 0;
    SF_CreateContext(&ctx);
    SF_CreateFilter(ctx, "BeautyFilter2", &filter);
    for (auto _ : state) {
        glBindTexture(GL_TEXTURE_2D, y);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, W, H, GL_LUMINANCE, GL_UNSIGNED_BYTE, yPlane.data());
        glBindTexture(GL_TEXTURE_2D, uv);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, W / 2, H / 2, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, uvPlane.data());
        SF_ConvertYUVToRGB(ctx, &yRec, &uvRec, &rgbRec);
        SF_SwapRGB(ctx, &rgbRec, &swappedRec);
        SF_ApplyFrame(ctx, filter, &swappedRec, 1, &outRec, 1, nullptr);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, out, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W, H, GL_BGRA, GL_UNSIGNED_BYTE, readBack.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        benchmark::DoNotOptimize(readBack.data());
    }
    SF_DestroyContext(ctx);
    glDeleteFramebuffers(1, &fbo);
    GLuint all[] = {y, uv, rgb, swapped, out};
    glDeleteTextures(5, all);
}
BENCHMARK(BM_BeautyHookCameraFrame720p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
