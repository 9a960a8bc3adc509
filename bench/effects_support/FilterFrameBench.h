// Frame timing shared by the effect filters' benchmark programs: one
// 1280x720 frame through a filter on the headless GL context (llvmpipe),
// applied through the flat interface as an application does. glFinish ends
// every iteration, so the time is the GPU's too. Header only: each program
// links the filter modules it times and nothing more.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "effects/engine/SaffraFilter.h"
#include "effects/foundation/Log.h"
#include "platform/opengl/GLContext.h"

namespace orvane::bench {

constexpr int kFrameWidth = 1280, kFrameHeight = 720;

// A texture with linear filtering and clamped edges, RGBA unless another
// format is named; pixels may be null for a texture that is only drawn
// into.
inline GLuint makeTexture(int w, int h, const void* pixels, GLenum format = GL_RGBA) {
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), w, h, 0, format, GL_UNSIGNED_BYTE, pixels);
    return id;
}

// The flat interface's record of a 2D texture.
inline _SF_Texture textureRecord(GLuint id, int w, int h, GLenum format = GL_RGBA) {
    _SF_Texture t{};
    t.textureID = id, t.target = GL_TEXTURE_2D, t.format = format, t.width = w, t.height = h;
    return t;
}

// The same for a whole RGBA frame.
inline _SF_Texture frameRecord(GLuint id) { return textureRecord(id, kFrameWidth, kFrameHeight); }

// Sets a filter up (tables, images) before its frames are timed.
using ConfigureFilter = void (*)(unsigned ctx, unsigned filter, const std::string& type);

// Times one filter type on a noise frame. The first frame, untimed, loads
// the filter's resources and builds its programs.
inline void timeFilterFrames(benchmark::State& state, const std::string& type, ConfigureFilter configure) {
    auto gl = platform::GLContext::create(platform::GLProfile::Compatibility);
    if (!gl) {
        state.SkipWithError("no GL context");
        return;
    }
    platform::GLContextCurrent current(*gl);
    std::vector<uint8_t> px(size_t(kFrameWidth) * kFrameHeight * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t((i * 2654435761u) >> 24);
    GLuint in = makeTexture(kFrameWidth, kFrameHeight, px.data()),
           out = makeTexture(kFrameWidth, kFrameHeight, nullptr);
    unsigned ctx = 0, f = 0;
    SF_CreateContext(&ctx);
    if (SF_CreateFilter(ctx, type.c_str(), &f) != SF_Result_Success) {
        state.SkipWithError("filter not available");
        SF_DestroyContext(ctx);
        return;
    }
    configure(ctx, f, type);
    _SF_Texture i = frameRecord(in), o = frameRecord(out);
    SF_ApplyFrame(ctx, f, &i, 1, &o, 1, nullptr);
    glFinish();
    for (auto _ : state) {
        SF_ApplyFrame(ctx, f, &i, 1, &o, 1, nullptr);
        glFinish();
    }
    SF_DestroyFilter(ctx, f);
    SF_DestroyContext(ctx);
    glDeleteTextures(1, &in);
    glDeleteTextures(1, &out);
}

// Registers "BM_Filter720p/<type>" for each type named; registerTypes makes
// the filter types known to the engine before each run.
template <std::size_t N>
bool registerFilterBenchmarks(const char* const (&types)[N], void (*registerTypes)(), ConfigureFilter configure) {
    for (const char* name : types)
        benchmark::RegisterBenchmark(("BM_Filter720p/" + std::string(name)).c_str(), [name, registerTypes,
                                                                                      configure](benchmark::State& s) {
            SaffraFilter::g_logLevel = 0;
            registerTypes();
            timeFilterFrames(s, name, configure);
        })->Unit(benchmark::kMillisecond);
    return true;
}

}  // namespace orvane::bench
