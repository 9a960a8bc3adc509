#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "effects/foundation/Log.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/QuadRender.h"
#include "effects/render/RenderStatesRestorer.h"
#include "effects/render/Texture.h"
#include "effects/render/TexturePool.h"
#include "effects/render/tests/GLTest.h"

using namespace SaffraFilter;
using effects_test::GLTest;
using effects_test::readBack;

namespace {

class ContextOps : public effects_test::LoggingGLTest {
protected:
    // A one-texel texture of the given colour (0..255 per channel).
    Texture* texel(Context& ctx, std::vector<uint8_t> rgba, int size = 1) {
        std::vector<uint8_t> px;
        for (int i = 0; i < size * size; ++i) px.insert(px.end(), rgba.begin(), rgba.end());
        auto* t = new Texture(&ctx, GL_TEXTURE_2D);
        t->create(size, size, GL_RGBA, px.data(), GL_NEAREST, GL_CLAMP_TO_EDGE, false);
        owned_.emplace_back(t);
        return t;
    }
    std::vector<std::unique_ptr<Texture>> owned_;
};

TEST_F(ContextOps, CatalogueLookupAndBlueFallback) {
    Context ctx;
    EXPECT_EQ(Context::getShaderPassCount(), 225);
    EXPECT_STREQ(Context::getShaderName(0), "default_error_pass");
    EXPECT_STREQ(Context::getShaderName(224), "lab2lab_pass");
    EXPECT_EQ(Context::getShaderName(225), nullptr);
    Program* copy = ctx.shaderPass("copy_pass");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(ctx.shaderPass("copy_pass"), copy);
    EXPECT_EQ(ctx.sharedCopyPass(), copy);
    EXPECT_EQ(ctx.shaderPass("no_such_pass"), nullptr);
    EXPECT_EQ(logged("Invalid shader program key! [no_such_pass]"), 1u);

    // A catalogue pass whose filter is not built draws solid blue; only the
    // fallback is cached, so every request for the failing name tries it again.
    Program* fallback = ctx.shaderPass("denoise_init_pass");
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback, ctx.shaderPass("default_error_pass"));
    EXPECT_EQ(ctx.shaderPass("denoise_init_pass"), fallback);
    EXPECT_EQ(logged("shader pass [denoise_init_pass] is not available"), 2u);
    EXPECT_EQ(logged("shader program init error [denoise_init_pass], use default error shader program instead!"), 2u);
    Texture* out = texel(ctx, {0, 0, 0, 0}, 4);
    out->bindFBO(ctx.sharedFrameBufferID());
    fallback->use();
    glViewport(0, 0, 4, 4);
    ctx.sharedQuadRender()->draw(fallback, false);
    EXPECT_EQ(readBack(ctx, *out),
              std::vector<uint8_t>({0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255,
                                    0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255,
                                    0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255,
                                    0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255}));
}

TEST_F(ContextOps, SourcesAreRewrittenForDesktopGL) {
    const std::string rewritten = Program::rewriteForDesktop(
        "#version 100\nprecision   mediump\tfloat;\nprecision highp int ;\nprecision lowp sampler2D;\n"
        "varying highp vec2 v;\n");
    EXPECT_EQ(rewritten.find("precision"), std::string::npos);
    EXPECT_EQ(rewritten.find("#version 100"), std::string::npos);
    EXPECT_EQ(rewritten.rfind("#version 120\n", 0), 0u);
    Context ctx;
    Program* custom = ctx.createCustomShaderPass(
        "precision highp float;\nattribute vec4 aPosition;\nvoid main() { gl_Position = aPosition; }\n",
        "precision mediump float;\nprecision mediump int;\nuniform lowp vec4 uColor;\n"
        "void main() { gl_FragColor = uColor; }\n");
    ASSERT_NE(custom, nullptr);
    ctx.destroyCustomShaderPass(custom);
    // A stage written with the ES dialect's own version line builds as well:
    // a second version line after the desktop one would not compile.
    Program* versioned = ctx.createCustomShaderPass(
        "#version 100\nattribute vec4 aPosition;\nvoid main() { gl_Position = aPosition; }\n",
        "#version 100\nprecision mediump float;\nvoid main() { gl_FragColor = vec4(1.0); }\n");
    ASSERT_NE(versioned, nullptr);
    ctx.destroyCustomShaderPass(versioned);
    EXPECT_EQ(ctx.createCustomShaderPass("void main() { nonsense }", "void main() {}"), nullptr);
    EXPECT_EQ(logged("Context::createShaderPass, shader program init error!"), 1u);
    EXPECT_EQ(logged("Failed to compile vertex shader"), 1u);
    EXPECT_GE(logged("Shader compile log:"), 1u);
    // A fragment stage that does not compile, and stages that do not link
    // (a varying of two types).
    const char* vertex =
        "attribute vec4 aPosition;\nvarying float vShade;\n"
        "void main() { vShade = 1.0; gl_Position = aPosition; }\n";
    EXPECT_EQ(ctx.createCustomShaderPass(vertex, "void main() { broken }"), nullptr);
    EXPECT_EQ(logged("Failed to compile fragment shader"), 1u);
    EXPECT_EQ(
        ctx.createCustomShaderPass(vertex, "varying vec3 vShade;\nvoid main() { gl_FragColor = vec4(vShade, 1.0); }\n"),
        nullptr);
    EXPECT_EQ(logged("Failed to link program: "), 1u);
    EXPECT_EQ(logged("Context::createShaderPass, shader program init error!"), 3u);
}

// A setter given a name the program lacks is told so, for attributes as for
// uniforms, at every call; a present name is set without a word.
TEST_F(ContextOps, SettersWarnAtEveryCallOfANameTheProgramLacks) {
    Context ctx;
    Program* program =
        ctx.createCustomShaderPass("attribute vec4 aPosition;\nvoid main() { gl_Position = aPosition; }\n",
                                   "uniform vec4 uColor;\nvoid main() { gl_FragColor = uColor; }\n");
    ASSERT_NE(program, nullptr);
    program->use();
    const float positions[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
    for (int frame = 0; frame < 3; ++frame) {
        program->setVertexAttribPointer("aPosition", 2, GL_FLOAT, false, 0, positions);
        program->setVertexAttribPointer("aMissingCoord", 2, GL_FLOAT, false, 0, positions);
        program->setVertexAttribDivisor("aMissingDivisor", 1);
        program->disableVertexAttrib("aMissingDisabled");
        program->setUniform4f("uColor", 1, 0, 0, 1);
        program->setUniform1f("uMissing", 1);
        program->disableVertexAttrib("aPosition");
    }
    struct Case {
        const char* name;
        size_t lines;
    } cases[] = {{"aPosition", 0},        {"aMissingCoord", 3}, {"aMissingDivisor", 3},
                 {"aMissingDisabled", 3}, {"uColor", 0},        {"uMissing", 3}};
    for (const auto& c : cases)
        EXPECT_EQ(logged(std::string("Could not get attrib location for ") + c.name), c.lines) << c.name;
    ctx.destroyCustomShaderPass(program);
}

// Scripts name the variables they set: a name of the other kind (a
// uniform handed to an attribute setter, an attribute to a uniform setter)
// sets nothing, rather than whatever shares its location number, so the
// quad keeps its corners and its colour.
TEST_F(ContextOps, ASetterGivenANameOfTheOtherKindSetsNothing) {
    Context ctx;
    Program* program = ctx.createCustomShaderPass(
        "attribute vec2 aPosition;\nvoid main() { gl_Position = vec4(aPosition, 0.0, 1.0); }\n",
        "uniform vec4 uColor;\nvoid main() { gl_FragColor = uColor; }\n");
    ASSERT_NE(program, nullptr);
    // The one attribute and the one uniform both sit at location 0.
    ASSERT_EQ(program->getHandle("aPosition", true), 0);
    ASSERT_EQ(glGetUniformLocation(program->programID(), "uColor"), 0);
    Texture* out = texel(ctx, {0, 0, 0, 0}, 4);
    out->bindFBO(ctx.sharedFrameBufferID());
    glViewport(0, 0, 4, 4);
    program->use();
    const float whole[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
    const float corner[8] = {-1, -1, -0.5f, -1, -1, -0.5f, -0.5f, -0.5f};
    program->setVertexAttribPointer("aPosition", 2, GL_FLOAT, false, 0, whole);
    program->setUniform4f("uColor", 1, 0, 0, 1);
    program->setVertexAttribPointer("uColor", 2, GL_FLOAT, false, 0, corner);
    program->setUniform4f("aPosition", 0, 1, 0, 1);
    program->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
    program->disableVertexAttrib("aPosition");
    std::vector<uint8_t> red;
    for (int i = 0; i < 16; ++i) red.insert(red.end(), {255, 0, 0, 255});
    EXPECT_EQ(readBack(ctx, *out), red);
    EXPECT_EQ(logged("Could not get attrib location for uColor"), 1u);
    EXPECT_EQ(logged("Could not get attrib location for aPosition"), 1u);
    ctx.destroyCustomShaderPass(program);
}

// Shader text from packages and scripts is bounded before it reaches the
// driver: a software rasteriser runs whatever a fragment stage declares for
// every pixel, so a local array of millions of floats is refused however
// its size is written, while arrays of usual sizes compile.
TEST_F(ContextOps, ShadersDeclaringHugeArraysAreRefusedBeforeTheDriver) {
    const char* vertex = "attribute vec4 aPosition;\nvoid main() { gl_Position = aPosition; }\n";
    const struct {
        std::string fragment;
        bool accepted;
    } cases[] = {
        {"uniform vec2 uPoints[106];\nvoid main() { float w[64]; w[3] = uPoints[105].x; gl_FragColor = vec4(w[3]); }\n",
         true},
        {"void main() { float a[8000000]; a[7] = 1.0; gl_FragColor = vec4(a[7]); }\n", false},
        {"void main() { float a[0x7A1200]; a[7] = 1.0; gl_FragColor = vec4(a[7]); }\n", false},
        {"const int N = 8000000;\nvoid main() { float a[N]; a[7] = 1.0; gl_FragColor = vec4(a[7]); }\n", false},
        {"#define N 4000\nvoid main() { float a[N * 2000]; a[7] = 1.0; gl_FragColor = vec4(a[7]); }\n", false},
        {"void main() { float a[3000][3000]; a[7][7] = 1.0; gl_FragColor = vec4(a[7][7]); }\n", false},
        {"void main() { gl_FragColor = vec4(1.0); }\n" + std::string(300 << 10, ' '), false},
    };
    Context ctx;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fragment.substr(0, 60));
        lines_.clear();
        Program* program = ctx.createCustomShaderPass(vertex, c.fragment.c_str());
        EXPECT_EQ(program != nullptr, c.accepted);
        EXPECT_EQ(logged("Shader refused: "), c.accepted ? 0u : 1u);
        if (program != nullptr) ctx.destroyCustomShaderPass(program);
    }
}

// The bound reads sizes as the compiler does: constants defined by
// expressions of other constants, macros, struct members, and every array
// of the shader together; a size it cannot evaluate is refused rather than
// guessed. Shaders of usual shapes are accepted and compile.
TEST_F(ContextOps, TheArrayBoundEvaluatesSizesAndCountsTheWholeShader) {
    std::string manyArrays;
    for (int i = 0; i < 500; ++i) manyArrays += "float a" + std::to_string(i) + "[16000];\n";
    auto body = [](const std::string& declarations, const std::string& use = "1.0") {
        return declarations + "\nvoid main() { gl_FragColor = vec4(" + use + "); }\n";
    };
    const char* kTooMany = "more than";
    const char* kUnreadable = "cannot evaluate";
    const struct {
        std::string fragment;
        const char* refusal;  // nullptr: accepted
    } cases[] = {
        // Each used to reach the driver.
        {"const int N = 4000 * 2000;\nvoid main() { float a[N]; a[7] = 1.0; gl_FragColor = vec4(a[7]); }\n", kTooMany},
        {"const int M = 4000;\nconst int N = M * 2000;\n"
         "void main() { float a[N]; a[7] = 1.0; gl_FragColor = vec4(a[7]); }\n",
         kTooMany},
        {"void main() {\n" + manyArrays + "a7[7] = 1.0; gl_FragColor = vec4(a7[7]); }\n", kTooMany},
        {body("#define N 4000\n#define M (N * 2000)\nuniform float a[M];", "a[1]"), kTooMany},
        {body("struct S { float a[1000]; vec4 b; };\nuniform S s[100];", "s[1].a[2]"), kTooMany},
        {body("uniform float a[4], b[20000];", "b[1]"), kTooMany},
        {body("uniform float a[10000];\nuniform vec4 b[10000];", "a[1]"), kTooMany},
        {body("#define BIG float a[8000000];\nBIG"), kTooMany},
        // Macros with parameters are expanded with their arguments.
        {body("#define ARRAY(n) float a[n];\nARRAY(8000000)"), kTooMany},
        {body("#define SQ(x) ((x) * (x))\nuniform float a[SQ(4000)];", "a[1]"), kTooMany},
        {body("uniform float a[int(8.0e6)];", "a[1]"), kUnreadable},
        {body("uniform float a[UNDEFINED];", "a[1]"), kUnreadable},
        {body("const int N = int(8.0e6);\nuniform float a[N];", "a[1]"), kUnreadable},
        {body("uniform float a[4000 * 4000 * 4000 * 4000 * 4000 * 4000];", "a[1]"), kUnreadable},
        // Usual shapes.
        {body("uniform vec2 uFacePoint[106];\nuniform int uType[106];", "uFacePoint[105].x"), nullptr},
        {body("#define PARAM_NUM 4\nuniform vec4 vParam[PARAM_NUM];", "vParam[PARAM_NUM - 1]"), nullptr},
        {"const int K = 3;\nconst int N = K * 2 + 1;\nuniform float uWeight[N];\nuniform int uIndex;\n"
         "void main() {\n  float s = 0.0;\n  for (int i = 0; i < N; ++i) s += uWeight[i];\n"
         "  float w[N];\n  w[uIndex] = s;\n  gl_FragColor = vec4(w[uIndex]);\n}\n",
         nullptr},
        {body("struct Light { vec3 colour[4]; float power; };\nuniform Light uLights[2];",
              "uLights[1].colour[3].x * uLights[0].power"),
         nullptr},
        {"// float big[99999999];\n/* uniform float huge[8000000]; */\n"
         "void main() {\n  float a[1000], b[1000], c[1000];\n  a[1] = 1.0, b[2] = 2.0, c[3] = 3.0;\n"
         "  float w[3] = float[3](a[1], b[2], c[3]);\n  gl_FragColor = vec4(w[2]);\n}\n",
         nullptr},
    };
    const char* vertex = "attribute vec4 aPosition;\nvoid main() { gl_Position = aPosition; }\n";
    Context ctx;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fragment.substr(0, 80));
        std::string why;
        const bool accepted = ShaderSourceAcceptable(c.fragment, &why);
        EXPECT_EQ(accepted, c.refusal == nullptr) << why;
        if (c.refusal != nullptr) {
            EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
            continue;  // never handed to the driver
        }
        lines_.clear();
        Program* program = ctx.createCustomShaderPass(vertex, c.fragment.c_str());
        EXPECT_NE(program, nullptr);
        if (program != nullptr) ctx.destroyCustomShaderPass(program);
    }
}

// Macros are counted as the compiler reads them: at every use, expanded,
// and the text they expand to is held to the byte bound. A macro whose array
// fit the bound was counted once however often it was used; each use below
// cost the software rasteriser seconds and hundreds of megabytes (500 uses
// ran into the watchdog). Every refusal comes from the check, before any
// text reaches the driver.
TEST_F(ContextOps, MacrosAreCountedAtEveryUse) {
    auto uses = [](const std::string& macro, int n, const std::string& use = "BIG") {
        std::string s = "uniform int uIndex;\n" + macro + "\nvoid main() {\n  float s = 0.0;\n";
        for (int i = 0; i < n; ++i) s += "  { " + use + " }\n";
        return s + "  gl_FragColor = vec4(s);\n}\n";
    };
    const std::string big = "#define BIG float a[16000]; a[uIndex] = 1.0; s += a[uIndex + 1];";
    const std::string small = "#define BIG float a[1000]; a[uIndex] = 1.0; s += a[uIndex + 1];";
    const std::string function = "#define ARRAY(n) float a[n]; a[uIndex] = 1.0; s += a[uIndex + 1];";
    std::string doubling = "#define M0 float a0[2];\n";
    for (int i = 1; i <= 20; ++i)
        doubling +=
            "#define M" + std::to_string(i) + " M" + std::to_string(i - 1) + " M" + std::to_string(i - 1) + "\n";
    std::string empty = "#define E0\n";
    for (int i = 1; i <= 30; ++i)
        empty += "#define E" + std::to_string(i) + " E" + std::to_string(i - 1) + " E" + std::to_string(i - 1) + "\n";
    std::string chain = "#define C0 1.0\n";
    for (int i = 1; i <= 400; ++i) chain += "#define C" + std::to_string(i) + " C" + std::to_string(i - 1) + "\n";
    const char* kTooMany = "more than";
    const struct {
        std::string fragment;
        const char* refusal;  // nullptr: accepted
    } cases[] = {
        {uses(big, 1), kTooMany},
        {uses(big, 2), kTooMany},
        {uses(big, 8), kTooMany},
        {uses(big, 500), kTooMany},
        {uses(small, 1), nullptr},
        {uses(small, 5), kTooMany},
        {uses(function, 1, "ARRAY(1000)"), nullptr},
        {uses(function, 5, "ARRAY(1000)"), kTooMany},
        {uses(function, 1, "ARRAY(4000 * 4)"), kTooMany},
        {uses("#define INNER float a[1000];\n#define OUTER INNER INNER", 3, "OUTER"), kTooMany},
        // Defined in both branches of a conditional block, which the check
        // does not evaluate: the larger definition counts.
        {uses("#ifdef LARGE\n#define N 16000\n#else\n#define N 10\n#endif\n#define BIG float a[N];", 1), kTooMany},
        // Expanded, over the byte bound; nothing but empty words; too deep.
        {uses(doubling, 1, "M20"), "bytes once its macros are expanded"},
        {uses(empty, 1, "E30"), "steps to expand"},
        {uses(chain, 1, "s += C400;"), "nest more than"},
        // A macro's own name in its body is not expanded again.
        {uses("#define s s", 1, "s += 1.0;"), nullptr},
        {uses("#define ADD(x, y) x ## y\n#define BIG float ADD(a, b)[3]; ab[uIndex] = 1.0;", 2), nullptr},
    };
    const char* vertex = "attribute vec4 aPosition;\nvoid main() { gl_Position = aPosition; }\n";
    Context ctx;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fragment.substr(0, 160));
        std::string why;
        EXPECT_EQ(ShaderSourceAcceptable(c.fragment, &why), c.refusal == nullptr) << why;
        if (c.refusal != nullptr) {
            EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
        }
        lines_.clear();
        Program* program = ctx.createCustomShaderPass(vertex, c.fragment.c_str());
        EXPECT_EQ(program != nullptr, c.refusal == nullptr);
        // Refused before the driver: no compile log, no compile failure.
        EXPECT_EQ(logged("Shader refused: "), c.refusal == nullptr ? 0u : 1u);
        EXPECT_EQ(logged("Failed to compile"), 0u);
        if (program != nullptr) ctx.destroyCustomShaderPass(program);
    }
}

// One context's programs share one bound: an effect that builds many
// programs, each under the bound of one shader, is refused the one that
// would take their arrays past it, and given back what a destroyed program
// held. A refused program takes nothing.
TEST_F(ContextOps, AContextsProgramsShareOneArrayBound) {
    const char* vertex = "attribute vec4 aPosition;\nvoid main() { gl_Position = aPosition; }\n";
    const std::string fragment =
        "uniform int uIndex;\nvoid main() {\n  float a[3000];\n  a[uIndex] = 1.0;\n"
        "  gl_FragColor = vec4(a[uIndex + 1]);\n}\n";
    const uint64_t fit = kMaxContextShaderArrayElements / 3000;  // programs that fit together
    Context ctx;
    std::vector<Program*> programs;
    for (uint64_t i = 0; i < fit; ++i) {
        programs.push_back(ctx.createCustomShaderPass(vertex, fragment.c_str()));
        ASSERT_NE(programs.back(), nullptr) << i;
    }
    lines_.clear();
    EXPECT_EQ(ctx.createCustomShaderPass(vertex, fragment.c_str()), nullptr);
    EXPECT_EQ(logged("in all"), 1u);
    EXPECT_EQ(logged("Failed to compile"), 0u);
    // Another context has a bound of its own.
    Context other;
    Program* elsewhere = other.createCustomShaderPass(vertex, fragment.c_str());
    EXPECT_NE(elsewhere, nullptr);
    other.destroyCustomShaderPass(elsewhere);
    ctx.destroyCustomShaderPass(programs.back());
    programs.back() = ctx.createCustomShaderPass(vertex, fragment.c_str());
    EXPECT_NE(programs.back(), nullptr);
    for (Program* p : programs) ctx.destroyCustomShaderPass(p);
}

// f(B, S) per channel for the twenty blend modes, as the GPU computes it
// (HSL modes checked separately on whole colours).
double blendRef(int mode, double b, double s) {
    switch (mode) {
        case 0:
            return s;
        case 1:
            return std::max(b + s - 1, 0.0);
        case 2:
            return b * s;
        case 3:
            return b < 0.5 ? 2 * b * s : 1 - 2 * (1 - b) * (1 - s);
        case 4:
            return s < 0.5 ? 2 * b * s + b * b * (1 - 2 * s) : std::sqrt(b) * (2 * s - 1) + 2 * b * (1 - s);
        case 5:
            return s < 0.5 ? 2 * s * b : 1 - 2 * (1 - s) * (1 - b);
        case 6:
            return std::clamp(b + 2 * s - 1, 0.0, 1.0);
        case 7:
            return 1 - (1 - b) * (1 - s);
        case 8:
            return s == 0 ? 0 : std::max(1 - (1 - b) / s, 0.0);
        case 9:
            return std::abs(s - b);
        case 10:
            return s == 1 ? 1 : b / (1 - s);
        case 11:
            return b + s;
        case 16:
            return std::min(b, s);
        case 18:
            return std::max(b, s);
    }
    return -1;
}

TEST_F(ContextOps, BlendModesFollowTheirFormulas) {
    Context ctx;
    const std::vector<uint8_t> base = {200, 100, 30, 255}, blend = {64, 180, 128, 255};
    Texture* b = texel(ctx, base);
    Texture* s = texel(ctx, blend);
    Texture* out = texel(ctx, {0, 0, 0, 0});
    const _SF_Texture br = b->toData(), sr = s->toData(), orr = out->toData();
    for (int mode : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 16, 18}) {
        for (float opacity : {1.0f, 0.5f}) {
            ASSERT_TRUE(ctx.blendTexture(&br, &sr, &orr, _SF_BlendMode(mode), opacity));
            const auto px = readBack(ctx, *out);
            for (int c = 0; c < 3; ++c) {
                // f is mixed in as it is (the dodges exceed 1); only the stored colour is cut.
                const double bv = base[c] / 255.0, f = blendRef(mode, bv, blend[c] / 255.0);
                EXPECT_NEAR(px[c], std::clamp(bv + (f - bv) * opacity, 0.0, 1.0) * 255, 1.5)
                    << "mode " << mode << " channel " << c;
            }
            EXPECT_EQ(px[3], 255);
        }
    }
    // Whole-colour modes: darker/lighter colour by channel sum; HSL hue of
    // a grey blend keeps the base's lightness as grey.
    ASSERT_TRUE(ctx.blendTexture(&br, &sr, &orr, SF_BlendMode_DarkenColor, 1));
    EXPECT_EQ(readBack(ctx, *out), std::vector<uint8_t>({200, 100, 30, 255}));  // 330 < 372
    ASSERT_TRUE(ctx.blendTexture(&br, &sr, &orr, SF_BlendMode_LightenColor, 1));
    EXPECT_EQ(readBack(ctx, *out), std::vector<uint8_t>({64, 180, 128, 255}));
    Texture* grey = texel(ctx, {90, 90, 90, 255});
    const _SF_Texture gr = grey->toData();
    ASSERT_TRUE(ctx.blendTexture(&br, &gr, &orr, SF_BlendMode_HSLColor, 1));
    const auto hsl = readBack(ctx, *out);
    EXPECT_NEAR(hsl[0], 115, 2);  // lightness of the base, (200 + 30) / 2
    EXPECT_NEAR(hsl[0], hsl[1], 1);
    EXPECT_NEAR(hsl[1], hsl[2], 1);
    // A blend texture of alpha 0.5 blends half way; opacity 0 keeps the base.
    Texture* half = texel(ctx, {0, 0, 0, 128});
    const _SF_Texture hr = half->toData();
    ASSERT_TRUE(ctx.blendTexture(&br, &hr, &orr, SF_BlendMode_Multiply, 1));
    EXPECT_NEAR(readBack(ctx, *out)[0], 100, 1.5);
    ASSERT_TRUE(ctx.blendTexture(&br, &sr, &orr, SF_BlendMode_Screen, 0));
    EXPECT_EQ(readBack(ctx, *out)[0], 200);
    EXPECT_FALSE(ctx.blendTexture(&br, &sr, &orr, _SF_BlendMode(20), 1));
}

// The HSL modes cut each channel of their colour to [0, 1]: a base brighter
// than white in a float texture gives no channel past white.
TEST_F(ContextOps, HslBlendModesCutTheirColourToTheUnitRange) {
    Context ctx;
    auto floatTexel = [&](std::vector<float> rgba) {
        auto* t = new Texture(&ctx, GL_TEXTURE_2D);
        t->create(1, 1, GL_RGBA16F, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
        glBindTexture(GL_TEXTURE_2D, t->textureID());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_FLOAT, rgba.data());
        owned_.emplace_back(t);
        return t;
    };
    Texture* base = floatTexel({1.5f, 1.2f, 0.9f, 1.0f});  // lightness 1.2
    Texture* out = floatTexel({0, 0, 0, 0});
    Texture* blend = texel(ctx, {51, 102, 204, 255});  // saturation 0.6
    const _SF_Texture br = base->toData(), sr = blend->toData(), orr = out->toData();
    for (auto mode :
         {SF_BlendMode_HSLColor, SF_BlendMode_HSLHue, SF_BlendMode_HSLSaturate, SF_BlendMode_HSLLuminosity}) {
        ASSERT_TRUE(ctx.blendTexture(&br, &sr, &orr, mode, 1));
        std::vector<float> px(4, -1);
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, out->textureID(), 0);
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, px.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        for (int c = 0; c < 3; ++c) {
            EXPECT_GE(px[c], 0.0f) << "mode " << mode << " channel " << c;
            EXPECT_LE(px[c], 1.0f) << "mode " << mode << " channel " << c;
            // The base's lightness with the blend's hue and saturation lies above white throughout.
            if (mode == SF_BlendMode_HSLColor) {
                EXPECT_FLOAT_EQ(px[c], 1.0f) << "channel " << c;
            }
        }
    }
}

TEST_F(ContextOps, CopyConvertSwapMirrorComposite) {
    Context ctx;
    Texture* a = texel(ctx, {26, 51, 77, 128});
    Texture* out = texel(ctx, {0, 0, 0, 0});
    const _SF_Texture ar = a->toData(), orr = out->toData();
    ASSERT_TRUE(ctx.swapRGB(&ar, &orr));
    EXPECT_EQ(readBack(ctx, *out), std::vector<uint8_t>({77, 51, 26, 255}));
    ASSERT_TRUE(ctx.copyTexture(a, out));
    EXPECT_EQ(readBack(ctx, *out), std::vector<uint8_t>({26, 51, 77, 128}));
    EXPECT_TRUE(ctx.copyTexture(&ar, &ar));
    EXPECT_FALSE(ctx.copyTexture(a, nullptr));

    // NV12: neutral chroma gives grey; V above neutral raises red.
    const uint8_t y = 128;
    const uint8_t uvNeutral[2] = {128, 128}, uvRed[2] = {128, 200};
    Texture yT(&ctx, GL_TEXTURE_2D), uvT(&ctx, GL_TEXTURE_2D);
    yT.create(1, 1, GL_LUMINANCE, &y, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    uvT.create(1, 1, GL_LUMINANCE_ALPHA, uvNeutral, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    ASSERT_TRUE(ctx.nv12ToRGB(&yT, &uvT, out));
    auto px = readBack(ctx, *out);
    EXPECT_NEAR(px[0], 128, 1);
    EXPECT_NEAR(px[1], 128, 1);
    EXPECT_NEAR(px[2], 128, 1);
    EXPECT_EQ(px[3], 255);
    uvT.create(1, 1, GL_LUMINANCE_ALPHA, uvRed, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    ASSERT_TRUE(ctx.nv12ToRGB(&yT, &uvT, out));
    px = readBack(ctx, *out);
    const double u = 128 / 255.0 - 0.5;
    EXPECT_NEAR(px[0], std::clamp((128 / 255.0 + 1.57481 * (200 / 255.0 - 0.5)) * 255, 0.0, 255.0), 1.5);
    EXPECT_NEAR(px[1], (128 / 255.0 - 0.18732 * u - 0.46813 * (200 / 255.0 - 0.5)) * 255, 1.5);

    // Mirror and composite on a 2x2 picture: left column red, right blue.
    const uint8_t quad[16] = {255, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0, 255, 0, 0, 255, 255};
    Texture pic(&ctx, GL_TEXTURE_2D), other(&ctx, GL_TEXTURE_2D), o2(&ctx, GL_TEXTURE_2D);
    pic.create(2, 2, GL_RGBA, quad, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    const uint8_t green[16] = {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
    other.create(2, 2, GL_RGBA, green, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    o2.create(2, 2, GL_RGBA, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    const _SF_Texture pr = pic.toData(), gr = other.toData(), o2r = o2.toData();
    struct Case {
        int h, v;
        uint8_t firstRed;
    } mirrors[] = {{1, 0, 0}, {0, 1, 255}, {1, 1, 0}, {0, 0, 255}, {2, 0, 255}};
    for (const auto& m : mirrors) {
        ASSERT_TRUE(ctx.mirrorTexture(&pr, &o2r, m.h, m.v));
        EXPECT_EQ(readBack(ctx, o2)[0], m.firstRed) << m.h << "," << m.v;
    }
    ASSERT_TRUE(ctx.compositeTexture(&pr, &gr, &o2r, 0.5f, 0));
    px = readBack(ctx, o2);
    EXPECT_EQ(px[0], 255);  // left: input 0
    EXPECT_EQ(px[5], 255);  // right: input 1 (green)
    ASSERT_TRUE(ctx.compositeTexture(&pr, &gr, &o2r, 0.0f, 1));
    EXPECT_EQ(readBack(ctx, o2)[1], 255);
}

// Each operation drawn on texture objects gives what its record form gives;
// a missing texture is refused without drawing.
TEST_F(ContextOps, TextureObjectFormsDrawAsTheRecordForms) {
    Context ctx;
    const uint8_t pixels[16] = {255, 0, 0, 255, 0, 0, 255, 128, 10, 20, 30, 255, 200, 100, 50, 64};
    Texture pic(&ctx, GL_TEXTURE_2D), other(&ctx, GL_TEXTURE_2D), byObject(&ctx, GL_TEXTURE_2D),
        byRecord(&ctx, GL_TEXTURE_2D);
    pic.create(2, 2, GL_RGBA, pixels, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    const uint8_t green[16] = {0, 255, 0, 128, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 0};
    other.create(2, 2, GL_RGBA, green, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    byObject.create(2, 2, GL_RGBA, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    byRecord.create(2, 2, GL_RGBA, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    const _SF_Texture pr = pic.toData(), gr = other.toData(), rr = byRecord.toData();
    struct Case {
        const char* name;
        std::function<bool(Texture*, Texture*)> objects;
        std::function<bool()> records;
    } cases[] = {
        {"mirror", [&](Texture* in, Texture* out) { return ctx.mirrorTexture(in, out, 1, 1); },
         [&] { return ctx.mirrorTexture(&pr, &rr, 1, 1); }},
        {"swap", [&](Texture* in, Texture* out) { return ctx.swapRGB(in, out); },
         [&] { return ctx.swapRGB(&pr, &rr); }},
        {"blend",
         [&](Texture* in, Texture* out) { return ctx.blendTexture(in, &other, out, SF_BlendMode_Multiply, 0.75f); },
         [&] { return ctx.blendTexture(&pr, &gr, &rr, SF_BlendMode_Multiply, 0.75f); }},
        {"composite", [&](Texture* in, Texture* out) { return ctx.compositeTexture(in, &other, out, 0.5f, 1); },
         [&] { return ctx.compositeTexture(&pr, &gr, &rr, 0.5f, 1); }},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.records()) << c.name;
        ASSERT_TRUE(c.objects(&pic, &byObject)) << c.name;
        EXPECT_EQ(readBack(ctx, byObject), readBack(ctx, byRecord)) << c.name;
        EXPECT_NE(readBack(ctx, byObject), readBack(ctx, pic)) << c.name;
        EXPECT_FALSE(c.objects(&pic, nullptr)) << c.name;
        EXPECT_FALSE(c.objects(nullptr, &byObject)) << c.name;
    }
    EXPECT_FALSE(ctx.blendTexture(&pic, nullptr, &byObject, SF_BlendMode_Normal, 1));
    EXPECT_FALSE(ctx.compositeTexture(&pic, nullptr, &byObject, 0.5f, 0));
}

// A caller's texture seen through the texture interface: it reports the
// record, re-points, takes drawing and is never deleted by its wrapper.
TEST_F(ContextOps, ACallersTextureWorksThroughTheTextureInterface) {
    Context ctx;
    Texture first(&ctx, GL_TEXTURE_2D), second(&ctx, GL_TEXTURE_2D);
    first.create(4, 2, GL_RGBA, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    second.create(2, 2, GL_RGBA, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    const _SF_Texture record = first.toData();
    ITexture* wrapper = ctx.refOutTex(&record);
    ASSERT_NE(wrapper, nullptr);
    _SF_Texture seen{};
    wrapper->toData(&seen);
    EXPECT_EQ(seen.textureID, first.textureID());
    EXPECT_EQ(seen.width, 4);
    EXPECT_EQ(seen.height, 2);
    EXPECT_EQ(seen.target, unsigned(GL_TEXTURE_2D));
    EXPECT_EQ(seen.format, unsigned(GL_RGBA));
    // The record is taken as it is, a target it leaves unset included.
    _SF_Texture untargeted = record;
    untargeted.target = 0;
    ASSERT_EQ(ctx.refOutTex(&untargeted), wrapper);
    wrapper->toData(&seen);
    EXPECT_EQ(seen.target, 0u);

    wrapper->updateRef(2, 2, GL_RGBA, GL_TEXTURE_2D, second.textureID());
    EXPECT_EQ(wrapper->textureID(), second.textureID());
    EXPECT_EQ(wrapper->width(), 2);
    wrapper->bindFBO(ctx.sharedFrameBufferID());
    glViewport(0, 0, 2, 2);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(readBack(ctx, second)[0], 255);
    wrapper->tearDown();
    EXPECT_EQ(wrapper->textureID(), 0u);
    EXPECT_TRUE(glIsTexture(second.textureID()));
}

// Passes offered by name beside the context's own operations.
TEST_F(ContextOps, PassesOfferedByNameComputeTheirFormulas) {
    Context ctx;
    Program* error = ctx.shaderPass("default_error_pass");
    Texture* out = texel(ctx, {0, 0, 0, 0});
    auto run = [&](const char* name, Texture& target, const std::function<void(Program*)>& set) {
        Program* pass = ctx.shaderPass(name);
        EXPECT_NE(pass, error) << name;
        ctx.prepareFullScreenDraw();
        target.bindFBO(ctx.sharedFrameBufferID());
        pass->use();
        set(pass);
        glViewport(0, 0, target.width(), target.height());
        ctx.sharedQuadRender()->draw(pass, false);
        return readBack(ctx, target);
    };

    Texture* in = texel(ctx, {64, 128, 192, 200});
    const std::vector<double> rgb = {64 / 255.0, 128 / 255.0, 192 / 255.0};
    struct Case {
        const char* pass;
        const char* uniform;
        float value;
        std::function<double(double)> f;
    } cases[] = {
        {"brightness_pass", "uBrightness", 0.1f, [](double c) { return c + 0.1; }},
        {"exposure_pass", "uExposure", 0.5f, [](double c) { return c * std::pow(2.0, 0.5); }},
        {"contrast_pass", "uContrast", 1.5f, [](double c) { return (c - 0.5) * 1.5 + 0.5; }},
        {"copy_oes_pass", nullptr, 0, [](double c) { return c; }},
    };
    for (const Case& c : cases) {
        const auto px = run(c.pass, *out, [&](Program* p) {
            p->setUniformTexture("uTexture0", 0, in->textureID(), GL_TEXTURE_2D);
            if (c.uniform) p->setUniform1f(c.uniform, c.value);
        });
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(px[ch], std::clamp(c.f(rgb[ch]), 0.0, 1.0) * 255, 1.5) << c.pass << " channel " << ch;
        EXPECT_EQ(px[3], 200) << c.pass;
    }
    EXPECT_EQ(ctx.sharedCopyOESPass(), ctx.shaderPass("copy_oes_pass"));

    // Crop: the right half of a four-column strip stretched over the output.
    const uint8_t strip[16] = {10, 0, 0, 255, 20, 0, 0, 255, 30, 0, 0, 255, 40, 0, 0, 255};
    Texture columns(&ctx, GL_TEXTURE_2D), wide(&ctx, GL_TEXTURE_2D);
    columns.create(4, 1, GL_RGBA, strip, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    wide.create(4, 1, GL_RGBA, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    auto reds = [](const std::vector<uint8_t>& px) { return std::vector<uint8_t>{px[0], px[4], px[8], px[12]}; };
    EXPECT_EQ(reds(run("crop_pass", wide,
                       [&](Program* p) {
                           p->setUniformTexture("uTexture0", 0, columns.textureID(), GL_TEXTURE_2D);
                           p->setUniform2f("uCropScale", 0.5f, 1.0f);
                           p->setUniform2f("uCropOffset", 0.5f, 0.0f);
                       })),
              std::vector<uint8_t>({30, 30, 40, 40}));

    // The liquify warp moves the texture coordinate of every corner by its
    // control point's vector: the picture slides one column to the left.
    std::vector<float> centers(212, -10.0f), radius(106, 0.01f), weight(106, 1.0f), moves(212, 0.0f);
    std::vector<int> types(106, 0);
    const float corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        centers[2 * i] = corners[i][0];
        centers[2 * i + 1] = corners[i][1];
        radius[i] = 0.5f;
        types[i] = 3;
        moves[2 * i] = 0.25f;
    }
    auto liquify = [&](float intensity) {
        return reds(run("faceliquify_pass", wide, [&](Program* p) {
            p->setUniformTexture("uInputImageTexture", 0, columns.textureID(), GL_TEXTURE_2D);
            p->setUniform1f("uAspectRatio", 1.0f);
            p->setUniform2fv("uCenter", 106, centers.data());
            p->setUniform1fv("uRadius", 106, radius.data());
            p->setUniform1fv("uWeight", 106, weight.data());
            p->setUniform1iv("uType", 106, types.data());
            p->setUniform2fv("moveVector", 106, moves.data());
            p->setUniform2f("uNosePoint", 0.5f, 0.5f);
            p->setUniform1f("uIntensity", intensity);
        }));
    };
    EXPECT_EQ(liquify(1.0f), std::vector<uint8_t>({20, 30, 40, 40}));
    EXPECT_EQ(liquify(0.0f), std::vector<uint8_t>({10, 20, 30, 40}));

    // Three planes to RGBA, with and without the alpha plane.
    const uint8_t yv = 128, uv = 100, vv = 200, av = 77;
    Texture yT(&ctx, GL_TEXTURE_2D), uT(&ctx, GL_TEXTURE_2D), vT(&ctx, GL_TEXTURE_2D), aT(&ctx, GL_TEXTURE_2D);
    yT.create(1, 1, GL_LUMINANCE, &yv, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    uT.create(1, 1, GL_LUMINANCE, &uv, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    vT.create(1, 1, GL_LUMINANCE, &vv, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    aT.create(1, 1, GL_LUMINANCE, &av, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    const double y = 1.1643 * yv / 255.0 - 0.0728, u = uv / 255.0 - 0.5, v = vv / 255.0 - 0.5;
    const double expected[3] = {y + 1.5958 * v, y - 0.39173 * u - 0.8129 * v, y + 2.017 * u};
    for (int hasAlpha : {1, 0}) {
        const auto px = run("yuvtorgba_pass", *out, [&](Program* p) {
            p->setUniformTexture("uTextureY", 0, yT.textureID(), GL_TEXTURE_2D);
            p->setUniformTexture("uTextureU", 1, uT.textureID(), GL_TEXTURE_2D);
            p->setUniformTexture("uTextureV", 2, vT.textureID(), GL_TEXTURE_2D);
            p->setUniformTexture("uTextureA", 3, aT.textureID(), GL_TEXTURE_2D);
            p->setUniform1i("uHasAlpha", hasAlpha);
        });
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(px[ch], std::clamp(expected[ch], 0.0, 1.0) * 255, 1.5) << ch;
        EXPECT_EQ(px[3], hasAlpha ? av : 255);
    }
    glActiveTexture(GL_TEXTURE0);
}

TEST_F(ContextOps, TexturePoolReusesAndSweeps) {
    Context ctx;
    TexturePool* pool = ctx.texturePool();
    Texture* a = pool->getUnoccupiedTexture(72, 128, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    Texture* b = pool->getUnoccupiedTexture(72, 128, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    EXPECT_NE(a, b);
    pool->releaseTextureOccupied(b);
    pool->releaseTextureOccupied(a);
    // Free textures are found by size and format only.
    EXPECT_EQ(pool->getUnoccupiedTexture(72, 128, GL_RGBA, GL_NEAREST, GL_REPEAT, false), a);
    pool->releaseTextureOccupied(a);
    pool->releaseTextureOccupied(a);
    EXPECT_EQ(logged("TexturePool::releaseTextureOccupied, texture is not occupied!"), 1u);
    // a has been handed out twice so far, b once: a (first in the free list)
    // gets four more, 6 in all, and survives the sweep; b does not.
    for (int i = 0; i < 4; ++i)
        pool->releaseTextureOccupied(pool->getUnoccupiedTexture(72, 128, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false));
    EXPECT_EQ(pool->freeCount(), 2u);
    for (int i = 0; i < 59; ++i) pool->applyAutoClearUnoccupiedTextures();
    EXPECT_EQ(pool->freeCount(), 2u);
    pool->applyAutoClearUnoccupiedTextures();
    EXPECT_EQ(pool->freeCount(), 1u);
    EXPECT_EQ(pool->getUnoccupiedTexture(72, 128, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false), a);
    EXPECT_EQ(pool->occupiedCount(), 1u);
}

TEST_F(ContextOps, NestedRestorersOnlyOuterSavesAndRestores) {
    Context ctx;
    glEnable(GL_DEPTH_TEST);
    glEnableVertexAttribArray(5);
    {
        AutoRenderStatesRestorer outer(&ctx);
        EXPECT_TRUE(ctx.isLockedRenderStatesSave());
        glEnable(GL_CULL_FACE);
        {
            AutoRenderStatesRestorer inner(&ctx);
            glDisable(GL_DEPTH_TEST);
            glDisableVertexAttribArray(5);
        }
        EXPECT_TRUE(ctx.isLockedRenderStatesSave());
        // The inner one restored nothing.
        EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    }
    EXPECT_FALSE(ctx.isLockedRenderStatesSave());
    GLint attrib = 0;
    glGetVertexAttribiv(5, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &attrib);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(attrib, 0);  // attribute arrays are not part of the snapshot
    glDisable(GL_DEPTH_TEST);
}

// Around an application the host gets back the snapshot; the viewport,
// blend functions, scissor, colour mask, attribute arrays and the other
// texture units stay as the drawing left them, for the host to set.
TEST_F(ContextOps, TheAutomaticRestorerLeavesViewportBlendFunctionsAndOtherUnitsAsDrawn) {
    Context ctx;
    GLuint textures[2] = {};
    glGenTextures(2, textures);
    glViewport(1, 2, 3, 4);
    glBlendFunc(GL_ONE, GL_ONE);
    glScissor(5, 6, 7, 8);
    {
        AutoRenderStatesRestorer r(&ctx);
        glEnable(GL_BLEND);
        glEnableVertexAttribArray(6);
        glViewport(0, 0, 9, 9);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, 9, 9);
        glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, textures[1]);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, textures[0]);
    }
    GLint attrib = -1, viewport[4] = {}, scissor[4] = {}, src = 0, unit0 = -1, unit1 = 0;
    GLboolean mask[4] = {};
    glGetVertexAttribiv(6, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &attrib);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_SCISSOR_BOX, scissor);
    glGetIntegerv(GL_BLEND_SRC_RGB, &src);
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &unit0);
    glActiveTexture(GL_TEXTURE1);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &unit1);
    glActiveTexture(GL_TEXTURE0);
    // Put back:
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(unit0, 0);
    // Left as drawn:
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_EQ(scissor[2], 9);
    EXPECT_EQ(mask[1], GL_FALSE);
    EXPECT_EQ(attrib, 1);
    EXPECT_EQ(viewport[2], 9);
    EXPECT_EQ(src, GL_SRC_ALPHA);
    EXPECT_EQ(GLuint(unit1), textures[1]);
    glBlendFunc(GL_ONE, GL_ZERO);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisableVertexAttribArray(6);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glDeleteTextures(2, textures);
}

// A program current on entry that is deleted and replaced inside is not
// put back once it is gone: no GL error is left for the caller.
TEST_F(ContextOps, ARestorerDoesNotPutBackAProgramDeletedMeanwhile) {
    Context ctx;
    auto makeProgram = [] {
        const GLuint p = glCreateProgram();
        const GLuint vs = glCreateShader(GL_VERTEX_SHADER);
        const char* src = "#version 120\nvoid main() { gl_Position = vec4(0.0); }\n";
        glShaderSource(vs, 1, &src, nullptr);
        glCompileShader(vs);
        glAttachShader(p, vs);
        glLinkProgram(p);
        glDeleteShader(vs);
        return p;
    };
    const GLuint host = makeProgram(), other = makeProgram();
    glUseProgram(host);
    {
        AutoRenderStatesRestorer r(&ctx);
        glDeleteProgram(host);
        glUseProgram(other);  // the host's program is gone now
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    // Either nothing, or the host's program when the driver still keeps it.
    EXPECT_TRUE(current == 0 || glIsProgram(GLuint(current)));
    glDeleteProgram(other);
}

}  // namespace
