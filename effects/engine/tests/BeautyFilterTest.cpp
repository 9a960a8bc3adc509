#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "effects/engine/BeautyFilter2.h"
#include "effects/engine/GraphicsEngine.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/engine/tests/CpuReference.h"
#include "effects/engine/tests/EngineTestSupport.h"
#include "effects/render/Context.h"
#include "effects/render/GlChecker.h"
#include "effects/render/TexturePool.h"
#include "effects/render/tests/GLTest.h"
#include "platform/opengl/GLContext.h"

using namespace engine_test;

namespace {

constexpr int W = 1280, H = 720;

// A synthetic face: a lit background, a noisy skin-tone ellipse with dark
// sharp-edged eyes and mouth. Rows bottom-up; bytes in the order the video
// pipeline's beauty hook hands them over (blue in the first byte: the hook
// uploads BGRA bytes into an RGBA texture).
std::vector<uint8_t> syntheticFace(int w, int h, unsigned seed, double noiseSigma = 6.0) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, noiseSigma);
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double r = 60 + 80.0 * x / w, g = 70 + 60.0 * y / h, b = 90;
            const double ex = (x - w / 2.0) / (w * 0.22), ey = (y - h / 2.0) / (h * 0.42);
            if (ex * ex + ey * ey < 1.0) {
                r = 222 + noise(rng);
                g = 172 + noise(rng);
                b = 146 + noise(rng);
                const bool eye = (std::abs(x - w / 2 + w / 12) < w / 40 || std::abs(x - w / 2 - w / 12) < w / 40) &&
                                 std::abs(y - h / 2 - h / 10) < h / 40;
                const bool mouth = std::abs(x - w / 2) < w / 14 && std::abs(y - h / 2 + h / 6) < h / 60;
                if (eye || mouth) r = g = b = 30;
            }
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(std::clamp(b, 0.0, 255.0));  // hook order: B, G, R, A
            p[1] = uint8_t(std::clamp(g, 0.0, 255.0));
            p[2] = uint8_t(std::clamp(r, 0.0, 255.0));
            p[3] = 255;
        }
    }
    return px;
}

// CPU reference of the RGBA path with the default parameters and the given
// opacity: every intermediate is stored in 8 bits, as the GPU stores it in
// RGBA8 textures, and sampling is bilinear with clamp-to-edge.
// Rows y0 .. y1 - 1 of the output (the rest stays zero); intermediates are
// computed only as far as those rows reach.
std::vector<uint8_t> reference(const std::vector<uint8_t>& in, int w, int h, double opacity, int y0, int y1) {
    const double whiteness = 0.7, gaussSize = 0.65, radius = 3.26775, step = 5.36653, eps = 0.002905;
    const int strength = 5;
    const int r = std::max(1, int(radius));
    const int n = 2 * r - 1;
    Plane src{w, h, std::vector<double>(in.size())};
    for (size_t i = 0; i < in.size(); ++i) src.v[i] = in[i] / 255.0;
    Plane a{w, h, std::vector<double>(in.size())}, b = a, a2 = a;
    // Vertical reach: 4 Gaussian taps of GaussSize, then the guided window.
    const int gaussReach = int(std::ceil(4 * gaussSize)) + 1;
    const int guidedReach = int(std::ceil((r - 1) * step)) + 1;
    const int bFrom = std::max(0, y0 - gaussReach), bTo = std::min(h, y1 + gaussReach);
    const int aFrom = std::max(0, bFrom - guidedReach), aTo = std::min(h, bTo + guidedReach);
    for (int y = aFrom; y < aTo; ++y)
        for (int x = 0; x < w; ++x) {
            double s1 = 0, s2 = 0;
            for (int k = 1 - r; k <= r - 1; ++k) {
                const double g = src.sample(x, y, k * step, 0, 1);
                s1 += g;
                s2 += g * g;
            }
            double* o = &a.v[(size_t(y) * w + x) * 4];
            o[0] = q8(s1 / n);
            o[1] = q8(s2 / n);
            o[2] = 1;
            o[3] = q8(src.at(x, y, 1));
        }
    const double* weights = kGauss9;
    for (int y = bFrom; y < bTo; ++y)
        for (int x = 0; x < w; ++x) {
            double m = 0, m2 = 0;
            for (int k = 1 - r; k <= r - 1; ++k) {
                m += a.sample(x, y, 0, k * step, 0);
                m2 += a.sample(x, y, 0, k * step, 1);
            }
            m /= n;
            const double v = m2 / n - m * m, I = a.at(x, y, 3);
            const double aa = std::clamp(v / (v + eps), 0.0, 1.0);
            const double q = aa * I + (m - aa * m);
            double hh = I - q + 0.5;
            for (int i = 0; i < strength; ++i) hh = hl(hh);
            const double kk = 1 + 0.17 * std::pow(I, 0.3);
            const double t = std::clamp(I * kk + hh * (1 - kk), 0.0, 1.0);
            const double d = q8(I + (I + (t - I) * std::pow(I, 0.33) - I) * std::pow(I, 0.39) - I + 0.5);
            double* o = &b.v[(size_t(y) * w + x) * 4];
            o[0] = o[1] = o[2] = d;
            o[3] = 1;
        }
    for (int y = bFrom; y < bTo; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                double s = weights[0] * b.sample(x, y, 0, 0, c);
                for (int j = 1; j <= 4; ++j)
                    s += weights[j] * (b.sample(x, y, -j * gaussSize, 0, c) + b.sample(x, y, j * gaussSize, 0, c));
                a2.v[(size_t(y) * w + x) * 4 + c] = q8(s);
            }
    std::vector<uint8_t> out(in.size());
    const double wc[3] = {0.45, 0.39, 0.39};
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                double s = weights[0] * a2.sample(x, y, 0, 0, c);
                for (int j = 1; j <= 4; ++j)
                    s += weights[j] * (a2.sample(x, y, 0, -j * gaussSize, c) + a2.sample(x, y, 0, j * gaussSize, c));
                const double xv = src.at(x, y, c);
                const double yv = xv + (std::clamp(xv + 2 * s - 1, 0.0, 1.0) - xv) * 0.32;
                const double t = std::max(0.0, (yv - 0.031372) * 1.0324);
                const double wv = (1 - std::max(1 - 8 * t, 0.0)) * wc[c] * whiteness;
                const double z = yv + (1 - (1 - t) * (1 - t) - yv) * wv;
                out[(size_t(y) * w + x) * 4 + c] = uint8_t(std::lround(q8(xv + (z - xv) * opacity) * 255));
                out[(size_t(y) * w + x) * 4 + 3] = 255;
            }
    return out;
}

// Variance of one channel over a rectangle of a bottom-up RGBA picture.
double variance(const std::vector<uint8_t>& px, int w, int x0, int y0, int x1, int y1, int c) {
    double s = 0, s2 = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const double v = px[(size_t(y) * w + x) * 4 + c];
            s += v;
            s2 += v * v;
            ++n;
        }
    return s2 / n - (s / n) * (s / n);
}

class BeautyFilter : public effects_test::GLTest {};

// The application's sequence: context, "BeautyFilter2", "Opacity" 0.9
// through the parameter record, then one frame after another.
TEST_F(BeautyFilter, ApplicationSequenceMatchesReferenceAndLeavesHostStateAlone) {
    const auto face = syntheticFace(W, H, 7);
    HostTexture in(W, H, GL_RGBA, face.data()), out(W, H, GL_RGBA, nullptr);
    _SF_Texture inRec = in.record(), outRec = out.record();

    unsigned ctx = 0, filter = 0;
    ASSERT_EQ(SF_CreateContext(&ctx), SF_Result_Success);
    ASSERT_EQ(SF_CreateFilter(ctx, "BeautyFilter2", &filter), SF_Result_Success);
    _SF_Param* opacity = nullptr;
    ASSERT_EQ(SF_GetFilterParamData(ctx, filter, "Opacity", &opacity), SF_Result_Success);
    ASSERT_EQ(opacity->type, SF_ParamType_Float);
    static_cast<_SF_Paramf*>(opacity->data)->val = 0.9f;
    ASSERT_EQ(SF_SetFilterParamData(ctx, filter, "Opacity", opacity), SF_Result_Success);
    _SF_Param* intensity = reinterpret_cast<_SF_Param*>(1);
    EXPECT_EQ(SF_GetFilterParamData(ctx, filter, "Intensity", &intensity), SF_Result_Failed);
    EXPECT_EQ(intensity, nullptr);

    // A host with its own state: program, buffers, units, blending, scissor,
    // an enabled attribute array and its own framebuffer.
    GLuint hostFbo = 0, hostBuffer = 0, hostTex[2] = {};
    glGenFramebuffers(1, &hostFbo);
    glGenBuffers(1, &hostBuffer);
    glGenTextures(2, hostTex);
    GLuint hostProgram = platform::glBuildProgram("#version 120\nattribute vec4 p; void main(){gl_Position=p;}",
                                                  "#version 120\nvoid main(){gl_FragColor=vec4(1.0);}", {"p"});
    ASSERT_NE(hostProgram, 0u);
    auto hostState = [&] {
        glBindFramebuffer(GL_FRAMEBUFFER, hostFbo);
        glUseProgram(hostProgram);
        glBindBuffer(GL_ARRAY_BUFFER, hostBuffer);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, hostTex[1]);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, hostTex[0]);
        glActiveTexture(GL_TEXTURE2);
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO);
        glEnable(GL_SCISSOR_TEST);
        glScissor(3, 4, 50, 60);
        glViewport(1, 2, 33, 44);
        glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE);
        glEnableVertexAttribArray(3);
    };
    hostState();
    const GLState before = GLState::capture();

    ASSERT_EQ(SF_ApplyFrame(ctx, filter, &inRec, 1, &outRec, 1, nullptr), SF_Result_Success);
    EXPECT_TRUE(GLState::capture().hostGetsBack(before));
    const auto first = out.read();
    // A band across eyes, mouth, skin and the face's edge.
    const int y0 = H / 2 - H / 4, y1 = H / 2 + H / 6;
    const auto expected = reference(face, W, H, 0.9, y0, y1);
    int worst = 0;
    for (size_t i = size_t(y0) * W * 4; i < size_t(y1) * W * 4; ++i)
        worst = std::max(worst, std::abs(int(first[i]) - int(expected[i])));
    EXPECT_LE(worst, 2) << "largest difference from the reference, in 1/255";

    SaffraFilter::Context* context = SaffraFilter::GetGraphicsEngine()->getContext(ctx);
    GLuint probeEarly = 0;
    for (int frame = 2; frame <= 300; ++frame) {
        ASSERT_EQ(SF_ApplyFrame(ctx, filter, &inRec, 1, &outRec, 1, nullptr), SF_Result_Success);
        ASSERT_TRUE(GLState::capture().hostGetsBack(before)) << "frame " << frame;
        if (frame == 10) glGenTextures(1, &probeEarly), glDeleteTextures(1, &probeEarly);
    }
    // Steady state: no texture was made or dropped after frame 10, and the
    // pool holds nothing occupied.
    GLuint probeLate = 0;
    glGenTextures(1, &probeLate);
    glDeleteTextures(1, &probeLate);
    EXPECT_EQ(probeLate, probeEarly + 1);
    EXPECT_EQ(context->texturePool()->occupiedCount(), 0u);
    EXPECT_EQ(out.read(), first);

    EXPECT_EQ(SF_DestroyFilter(ctx, filter), SF_Result_Success);
    EXPECT_EQ(SF_DestroyContext(ctx), SF_Result_Success);
    EXPECT_EQ(SaffraFilter::GetGraphicsEngine(), nullptr);
    unsigned again = 0;
    EXPECT_EQ(SF_CreateFilter(ctx, "BeautyFilter2", &again), SF_Result_NotInitialized);

    glDisableVertexAttribArray(3);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glUseProgram(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDeleteProgram(hostProgram);
    glDeleteTextures(2, hostTex);
    glDeleteBuffers(1, &hostBuffer);
    glDeleteFramebuffers(1, &hostFbo);
    glActiveTexture(GL_TEXTURE0);
}

// Smooths a noisy skin patch, keeps a sharp edge, and with opacity 0 (the
// filter clamps nothing) gives the input back.
TEST_F(BeautyFilter, SmoothsSkinKeepsEdgesAndOpacityZeroIsIdentity) {
    const int w = 320, h = 180;
    // Strong sensor noise on skin; the filter pulls each pixel against the
    // sign of its deviation from the local mean.
    const auto face = syntheticFace(w, h, 11, 14.0);
    HostTexture in(w, h, GL_RGBA, face.data()), out(w, h, GL_RGBA, nullptr), debug(w, h, GL_RGBA, nullptr);
    _SF_Texture inRec = in.record(), outs[2] = {out.record(), debug.record()};
    unsigned ctx = 0, filter = 0;
    ASSERT_EQ(SF_CreateContext(&ctx), SF_Result_Success);
    ASSERT_EQ(SF_CreateFilter(ctx, "BeautyFilter2", &filter), SF_Result_Success);

    ASSERT_EQ(SF_ApplyFrame(ctx, filter, &inRec, 1, outs, 2, nullptr), SF_Result_Success);
    const auto smoothed = out.read();
    // Skin patch right of the face centre, away from eyes and mouth.
    const int x0 = w / 2 + w / 12 + w / 40 + 4, y0 = h / 2 - 10, x1 = x0 + 20, y1 = y0 + 20;
    EXPECT_LT(variance(smoothed, w, x0, y0, x1, y1, 1), 0.85 * variance(face, w, x0, y0, x1, y1, 1));
    // The mouth's edge: dark inside, bright skin a few pixels away.
    const int mx = w / 2, my = h / 2 - h / 6;
    const auto green = [&](const std::vector<uint8_t>& p, int x, int y) { return int(p[(size_t(y) * w + x) * 4 + 1]); };
    EXPECT_LT(green(smoothed, mx, my), 70);
    EXPECT_GT(green(smoothed, mx, my + h / 60 + 6), 150);
    // The debug texture holds the grey detail layer.
    const auto detail = debug.read();
    const size_t c = (size_t(y0) * w + x0) * 4;
    EXPECT_EQ(detail[c], detail[c + 1]);
    EXPECT_EQ(detail[c + 1], detail[c + 2]);

    ASSERT_EQ(SF_SetFilterParamf(ctx, filter, 0, 0.0f), SF_Result_Success);
    ASSERT_EQ(SF_ApplyFrame(ctx, filter, &inRec, 1, outs, 1, nullptr), SF_Result_Success);
    const auto identity = out.read();
    int worst = 0;
    for (size_t i = 0; i < identity.size(); ++i) worst = std::max(worst, std::abs(int(identity[i]) - int(face[i])));
    EXPECT_LE(worst, 1);

    // A smaller output re-creates the work textures at its size.
    HostTexture small(w / 2, h / 2, GL_RGBA, nullptr);
    _SF_Texture smallRec = small.record();
    ASSERT_EQ(SF_ApplyFrame(ctx, filter, &inRec, 1, &smallRec, 1, nullptr), SF_Result_Success);
    const auto scaled = small.read();
    EXPECT_NEAR(green(scaled, 0, 0), green(face, 0, 0), 3);
    EXPECT_EQ(SF_DestroyContext(ctx), SF_Result_Success);
    EXPECT_EQ(SaffraFilter::GetGraphicsEngine(), nullptr);
}

// The camera path: an NV12 frame (luma plane and a luminance-alpha chroma
// plane) through the NV12 path smooths flat noise and keeps edges; colours
// come out in the order they went in.
TEST_F(BeautyFilter, Nv12CameraFrameSmoothsFlatAreasAndKeepsEdges) {
    const int w = 256, h = 144;
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, 5.0);
    std::vector<uint8_t> y(size_t(w) * h), uv(size_t(w / 2) * (h / 2) * 2);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            y[size_t(j) * w + i] = uint8_t(std::clamp((i < w / 2 ? 170.0 : 40.0) + noise(rng), 0.0, 255.0));
    for (size_t i = 0; i < uv.size(); i += 2) {
        uv[i] = 110;      // U: a little below neutral
        uv[i + 1] = 150;  // V: reddish
    }
    HostTexture yTex(w, h, GL_LUMINANCE, y.data()), uvTex(w / 2, h / 2, GL_LUMINANCE_ALPHA, uv.data());
    HostTexture plain(w, h, GL_RGBA, nullptr), smoothed(w, h, GL_RGBA, nullptr);
    _SF_Texture yRec = yTex.record(), uvRec = uvTex.record(), plainRec = plain.record(), outRec = smoothed.record();
    unsigned ctx = 0, filter = 0;
    ASSERT_EQ(SF_CreateContext(&ctx), SF_Result_Success);
    ASSERT_EQ(SF_CreateFilter(ctx, "BeautyFilter2", &filter), SF_Result_Success);
    ASSERT_EQ(SF_ConvertYUVToRGB(ctx, &yRec, &uvRec, &plainRec), SF_Result_Success);
    ASSERT_EQ(SF_ApplyFilterYUV(ctx, filter, &yRec, &uvRec, &outRec, nullptr, nullptr), SF_Result_Success);
    const auto before = plain.read(), after = smoothed.read();
    // Red above blue: V above neutral reaches red, not blue.
    const size_t mid = (size_t(h / 2) * w + w / 4) * 4;
    EXPECT_GT(after[mid + 0], after[mid + 2]);
    EXPECT_LT(variance(after, w, 20, 20, w / 2 - 20, h - 20, 1),
              0.5 * variance(before, w, 20, 20, w / 2 - 20, h - 20, 1));
    // Across the edge the step stays: mean of 4 columns each side.
    auto columnMean = [&](const std::vector<uint8_t>& p, int x) {
        double s = 0;
        for (int j = 20; j < h - 20; ++j) s += p[(size_t(j) * w + x) * 4 + 1];
        return s / (h - 40);
    };
    const double stepBefore = columnMean(before, w / 2 - 2) - columnMean(before, w / 2 + 1);
    const double stepAfter = columnMean(after, w / 2 - 2) - columnMean(after, w / 2 + 1);
    EXPECT_GT(stepAfter, 0.8 * stepBefore);
    EXPECT_EQ(SF_DestroyContext(ctx), SF_Result_Success);
}

// The camera hook's two ends: BGRA bytes go up into an RGBA texture (red
// and blue exchanged inside the engine) and come back with a BGRA
// read-back, which exchanges them again: the colours keep their places.
TEST_F(BeautyFilter, HookChannelOrderComesBackInPlace) {
    const int w = 64, h = 32;
    std::vector<uint8_t> bgra(size_t(w) * h * 4);
    for (size_t i = 0; i < bgra.size(); i += 4) {
        bgra[i + 0] = 60;   // blue
        bgra[i + 1] = 110;  // green
        bgra[i + 2] = 230;  // red
        bgra[i + 3] = 255;
    }
    HostTexture in(w, h, GL_RGBA, bgra.data()), out(w, h, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();
    unsigned ctx = 0, filter = 0;
    ASSERT_EQ(SF_CreateContext(&ctx), SF_Result_Success);
    ASSERT_EQ(SF_CreateFilter(ctx, "BeautyFilter2", &filter), SF_Result_Success);
    ASSERT_EQ(SF_ApplyFrame(ctx, filter, &i, 1, &o, 1, nullptr), SF_Result_Success);
    const auto back = out.read(GL_BGRA);  // bytes: texture b, g, r, a
    const size_t c = (size_t(h / 2) * w + w / 2) * 4;
    // Byte 0 is the red that went in at byte 2; the flat patch keeps its hue
    // (whitening brightens it a little).
    EXPECT_NEAR(back[c + 0], 230, 12);
    EXPECT_NEAR(back[c + 1], 110, 25);
    EXPECT_NEAR(back[c + 2], 60, 25);
    EXPECT_GT(back[c + 0], back[c + 1]);
    EXPECT_GT(back[c + 1], back[c + 2]);
    EXPECT_EQ(SF_DestroyContext(ctx), SF_Result_Success);
}

// Where the GL renderer runs on the processor, the filter computes the
// RGBA chain there; the picture is the GL chain's within one level of 255
// at every value (rounding at the 8-bit stores and the renderer's own
// filtering precision). Each row forces one path and then the other on the
// same input with the same parameters.
TEST_F(BeautyFilter, TheProcessorPathGivesTheGlPictureWithinOneLevel) {
    struct Row {
        const char* what;
        int w, h;
        double noise;
        // Parameter index and value pairs set on both filters.
        std::vector<std::pair<unsigned, float>> params;
    };
    const Row rows[] = {
        {"the application's 720p frame, Opacity 0.9", W, H, 6.0, {{0, 0.9f}}},
        {"an odd size with strong noise, defaults", 321, 197, 20.0, {}},
        {"Opacity at its minimum, Whiteness at its maximum", 160, 90, 10.0, {{0, 0.1f}, {1, 1.5f}}},
        {"one tap per window, one hard-light step, narrow Gaussian", 200, 120, 12.0, {{3, 1.5f}, {6, 1.0f}, {2, 0.1f}}},
        {"wide windows and Gaussian, large Eps", 240, 160, 12.0, {{3, 6.0f}, {4, 2.2f}, {2, 3.7f}, {5, 0.01f}}},
        {"Whiteness 0, Strength 4.9", 128, 72, 8.0, {{1, 0.0f}, {6, 4.9f}}},
    };
    struct Restore {
        ~Restore() { SaffraFilter::BeautyFilter2::setRenderer(SaffraFilter::BeautyFilter2::Renderer::Automatic); }
    } restore;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto face = syntheticFace(row.w, row.h, 5, row.noise);
        HostTexture in(row.w, row.h, GL_RGBA, face.data()), out(row.w, row.h, GL_RGBA, nullptr);
        _SF_Texture inRec = in.record(), outRec = out.record();
        std::vector<uint8_t> pictures[2];
        for (int cpu = 0; cpu < 2; ++cpu) {
            SaffraFilter::BeautyFilter2::setRenderer(cpu ? SaffraFilter::BeautyFilter2::Renderer::Cpu
                                                         : SaffraFilter::BeautyFilter2::Renderer::Gpu);
            unsigned ctx = 0, filter = 0;
            ASSERT_EQ(SF_CreateContext(&ctx), SF_Result_Success);
            ASSERT_EQ(SF_CreateFilter(ctx, "BeautyFilter2", &filter), SF_Result_Success);
            for (const auto& [index, value] : row.params)
                ASSERT_EQ(SF_SetFilterParamf(ctx, filter, index, value), SF_Result_Success);
            // The caller's own pixel transfer state stays as it was.
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glPixelStorei(GL_PACK_ALIGNMENT, 8);
            ASSERT_EQ(SF_ApplyFrame(ctx, filter, &inRec, 1, &outRec, 1, nullptr), SF_Result_Success);
            GLint unpackAlignment = 0, packAlignment = 0;
            glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpackAlignment);
            glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
            EXPECT_EQ(unpackAlignment, 1);
            EXPECT_EQ(packAlignment, 8);
            auto* engineFilter = dynamic_cast<SaffraFilter::BeautyFilter2*>(
                SaffraFilter::GetGraphicsEngine()->getContext(ctx)->getFilter(filter));
            ASSERT_NE(engineFilter, nullptr);
            EXPECT_EQ(engineFilter->rendersOnCpu(), cpu == 1);
            pictures[cpu] = out.read();
            EXPECT_EQ(SF_DestroyContext(ctx), SF_Result_Success);
        }
        ASSERT_EQ(pictures[0].size(), pictures[1].size());
        int worst = 0;
        std::size_t changed = 0;
        for (std::size_t i = 0; i < pictures[0].size(); ++i) {
            worst = std::max(worst, std::abs(int(pictures[0][i]) - int(pictures[1][i])));
            changed += pictures[0][i] != face[i];
        }
        EXPECT_LE(worst, 1) << "largest difference between the two paths, in 1/255";
        // The filter did something, so the agreement means something.
        EXPECT_GT(changed, pictures[0].size() / 4);
    }
}

// Left to choose, the filter takes the processor path on a software GL
// renderer (Mesa's llvmpipe on the build machines) and the GL passes on a GPU.
TEST_F(BeautyFilter, ASoftwareGlRendererChoosesTheProcessorPath) {
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    ASSERT_NE(renderer, nullptr);
    const bool software = platform::isSoftwareGlRenderer(renderer);
    HostTexture in(64, 32, GL_RGBA, syntheticFace(64, 32, 2).data()), out(64, 32, GL_RGBA, nullptr);
    _SF_Texture inRec = in.record(), outRec = out.record();
    unsigned ctx = 0, filter = 0;
    ASSERT_EQ(SF_CreateContext(&ctx), SF_Result_Success);
    ASSERT_EQ(SF_CreateFilter(ctx, "BeautyFilter2", &filter), SF_Result_Success);
    ASSERT_EQ(SF_ApplyFrame(ctx, filter, &inRec, 1, &outRec, 1, nullptr), SF_Result_Success);
    auto* engineFilter = dynamic_cast<SaffraFilter::BeautyFilter2*>(
        SaffraFilter::GetGraphicsEngine()->getContext(ctx)->getFilter(filter));
    ASSERT_NE(engineFilter, nullptr);
    EXPECT_EQ(engineFilter->rendersOnCpu(), software) << renderer;
    EXPECT_EQ(SF_DestroyContext(ctx), SF_Result_Success);
}

// The choice follows the renderer the context's GL names: told a GPU's
// strings before its first frame, the filter runs the GL passes and gives
// their picture byte for byte; told a software renderer's, the processor's.
TEST_F(BeautyFilter, TheRendererNamedByTheGlDecidesWhereTheChainRuns) {
    struct Row {
        const char* vendor;
        const char* renderer;
        const char* version;
        bool cpu;
    };
    const Row rows[] = {
        {"NVIDIA Corporation", "NVIDIA GeForce GTX 1060/PCIe/SSE2", "4.6.0 NVIDIA 525.147.05", false},
        {"Intel", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "4.6 (Compatibility Profile) Mesa 22.3.6", false},
        {"AMD", "AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0-17-amd64)",
         "4.6 (Compatibility Profile) Mesa 22.3.6", false},
        {"Mesa", "llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 (Compatibility Profile) Mesa 22.3.6", true},
    };
    struct Restore {
        ~Restore() { SaffraFilter::BeautyFilter2::setRenderer(SaffraFilter::BeautyFilter2::Renderer::Automatic); }
    } restore;
    const auto face = syntheticFace(160, 90, 9, 10.0);
    HostTexture in(160, 90, GL_RGBA, face.data()), out(160, 90, GL_RGBA, nullptr);
    _SF_Texture inRec = in.record(), outRec = out.record();
    auto apply = [&](const SaffraFilter::GlChecker::Strings* strings, bool* onCpu) {
        unsigned ctx = 0, filter = 0;
        EXPECT_EQ(SF_CreateContext(&ctx), SF_Result_Success);
        EXPECT_EQ(SF_CreateFilter(ctx, "BeautyFilter2", &filter), SF_Result_Success);
        SaffraFilter::Context* context = SaffraFilter::GetGraphicsEngine()->getContext(ctx);
        if (strings) context->glChecker()->probeFrom(*strings);
        EXPECT_EQ(SF_ApplyFrame(ctx, filter, &inRec, 1, &outRec, 1, nullptr), SF_Result_Success);
        auto* engineFilter = dynamic_cast<SaffraFilter::BeautyFilter2*>(context->getFilter(filter));
        EXPECT_NE(engineFilter, nullptr);
        if (engineFilter && onCpu) *onCpu = engineFilter->rendersOnCpu();
        auto picture = out.read();
        EXPECT_EQ(SF_DestroyContext(ctx), SF_Result_Success);
        return picture;
    };
    // The GL passes' picture, forced.
    SaffraFilter::BeautyFilter2::setRenderer(SaffraFilter::BeautyFilter2::Renderer::Gpu);
    const auto passes = apply(nullptr, nullptr);
    SaffraFilter::BeautyFilter2::setRenderer(SaffraFilter::BeautyFilter2::Renderer::Automatic);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.renderer);
        const SaffraFilter::GlChecker::Strings strings{row.vendor, row.renderer, row.version, "", "4.60"};
        bool onCpu = !row.cpu;
        const auto picture = apply(&strings, &onCpu);
        EXPECT_EQ(onCpu, row.cpu);
        if (!row.cpu) EXPECT_EQ(picture, passes);
    }
}

// Tearing the filter down gives back its work textures only: the passes
// (and the choice of path made with them) are taken once, at the first
// frame, and a frame after the tear-down draws again with new textures.
TEST_F(BeautyFilter, TearDownKeepsThePassesTakenAtTheFirstFrame) {
    struct Restore {
        ~Restore() { SaffraFilter::BeautyFilter2::setRenderer(SaffraFilter::BeautyFilter2::Renderer::Automatic); }
    } restore;
    const auto face = syntheticFace(64, 32, 2);
    HostTexture in(64, 32, GL_RGBA, face.data()), out(64, 32, GL_RGBA, nullptr);
    _SF_Texture inRec = in.record(), outRec = out.record();
    unsigned ctx = 0, filter = 0;
    ASSERT_EQ(SF_CreateContext(&ctx), SF_Result_Success);
    ASSERT_EQ(SF_CreateFilter(ctx, "BeautyFilter2", &filter), SF_Result_Success);
    SaffraFilter::BeautyFilter2::setRenderer(SaffraFilter::BeautyFilter2::Renderer::Gpu);
    ASSERT_EQ(SF_ApplyFrame(ctx, filter, &inRec, 1, &outRec, 1, nullptr), SF_Result_Success);
    const auto first = out.read();
    auto* engineFilter = dynamic_cast<SaffraFilter::BeautyFilter2*>(
        SaffraFilter::GetGraphicsEngine()->getContext(ctx)->getFilter(filter));
    ASSERT_NE(engineFilter, nullptr);
    engineFilter->tearDown();
    SaffraFilter::BeautyFilter2::setRenderer(SaffraFilter::BeautyFilter2::Renderer::Cpu);
    HostTexture out2(64, 32, GL_RGBA, nullptr);
    _SF_Texture out2Rec = out2.record();
    ASSERT_EQ(SF_ApplyFrame(ctx, filter, &inRec, 1, &out2Rec, 1, nullptr), SF_Result_Success);
    EXPECT_FALSE(engineFilter->rendersOnCpu());
    EXPECT_EQ(out2.read(), first);
    EXPECT_EQ(SF_DestroyContext(ctx), SF_Result_Success);
}

// The processor path's AVX2 loops give the portable loops' picture within
// one level (fused multiply-adds round once where the portable loops round
// twice), and the AVX-512 loops give the AVX2 loops' picture byte for byte
// (the same operations lane for lane). Widths that are no whole number of
// vector blocks run the rows' last pixels through the loops' remainder; the
// parameter rows reach the one-tap window, the widest windows and a
// strength of zero.
TEST(BeautyCpuRenderer, TheVectorLoopsGiveThePortablePictureWithinOneLevel) {
    using Set = SaffraFilter::BeautyCpuRenderer::InstructionSet;
    if (SaffraFilter::BeautyCpuRenderer::bestInstructionSet() == Set::Portable)
        GTEST_SKIP() << "this processor runs the portable loops only";
    const bool avx512 = SaffraFilter::BeautyCpuRenderer::bestInstructionSet() == Set::Avx512;
    struct Row {
        const char* what;
        int w, h;
        double noise;
        SaffraFilter::BeautyCpuParameters p;
    };
    SaffraFilter::BeautyCpuParameters wide;
    wide.radius = 20.0f, wide.step = 10.0f, wide.gaussSize = 10.0f, wide.eps = 0.01f;
    SaffraFilter::BeautyCpuParameters narrow;
    narrow.radius = 1.5f, narrow.step = 0.1f, narrow.gaussSize = 0.1f, narrow.strength = 0, narrow.whiteness = 1.5f,
    narrow.opacity = 1.0f;
    const Row rows[] = {
        {"the sent picture's size, defaults", 854, 480, 6.0, {}},
        {"a width of one block and a bit, strong noise", 9, 7, 25.0, {}},
        {"odd sizes, wide windows", 203, 61, 12.0, wide},
        {"one tap, no hard light, full whitening", 130, 33, 12.0, narrow},
        {"a width of one wide block and one narrow one", 24, 5, 25.0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto face = syntheticFace(row.w, row.h, 3, row.noise);
        std::vector<uint8_t> pictures[3];
        for (Set set : {Set::Portable, Set::Avx2, Set::Avx512}) {
            if (set == Set::Avx512 && !avx512) continue;
            SaffraFilter::BeautyCpuRenderer renderer;
            ASSERT_TRUE(renderer.setInstructionSet(set));
            auto& out = pictures[int(set)];
            out.assign(face.size(), 0x55);
            renderer.render(face.data(), out.data(), row.w, row.h, row.p);
        }
        if (avx512) {
            EXPECT_TRUE(pictures[2] == pictures[1]) << "the AVX-512 loops' picture is the AVX2 loops' one";
        }
        int worst = 0;
        std::size_t changed = 0, opaque = 0;
        for (std::size_t i = 0; i < face.size(); ++i) {
            worst = std::max(worst, std::abs(int(pictures[0][i]) - int(pictures[1][i])));
            changed += pictures[1][i] != face[i];
            opaque += i % 4 == 3 && pictures[1][i] == 255;
        }
        EXPECT_LE(worst, 1) << "largest difference between the two sets of loops, in 1/255";
        EXPECT_GT(changed, face.size() / 4) << "the filter did too little for the agreement to mean much";
        EXPECT_EQ(opaque, face.size() / 4) << "every pixel comes out opaque";
    }
}

}  // namespace
