#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "media/video/gl/tests/ConsoleCapture.h"
#include "media/video/gl/ZVGLProgram.h"
#include "media/video/pipeline/LogCapture.h"
#include "platform/opengl/GLContext.h"
#include "platform/syslog/SystemLog.h"

using namespace platform;

namespace {

const char* kVertex = R"(#version 150
in vec4 position;
in vec2 texCoord;
out vec2 uv;
uniform float gain;
void main() { gl_Position = position * gain; uv = texCoord; })";
const char* kFragment = R"(#version 150
in vec2 uv;
out vec4 color;
uniform vec4 tint;
void main() { color = tint * step(-1.0, uv.x); })";

void expectMatrix(const MGLMatrix& m, const std::array<float, 16>& want) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.mtxElements()[i], want[i], 1e-5f) << "element " << i;
}

}  // namespace

TEST(MGLMatrix, BuildersGiveTheirMatrices) {
    struct Case {
        const char* name;
        MGLMatrix m;
        std::array<float, 16> want;
    };
    std::vector<Case> cases;
    cases.push_back({"identity", MGLMatrix(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}});
    cases.push_back({"ortho",
                     MGLMatrix().setOrthographic(0, 4, 0, 2, -1, 3),
                     {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -0.5f, 0, -1, -1, -0.5f, 1}});
    cases.push_back({"translate", MGLMatrix().setTranslate(1, 2, 3), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}});
    cases.push_back({"scale", MGLMatrix().setScale(2, 3, 4), {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}});
    // 90° about z maps x to y: column 0 = (0, 1, 0).
    cases.push_back(
        {"rotate z", MGLMatrix().setRotate(90, 0, 0, 1), {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}});
    cases.push_back(
        {"rotate long z", MGLMatrix().setRotate(90, 0, 0, 2), {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}});
    cases.push_back(
        {"rotate long x", MGLMatrix().setRotate(90, -3, 0, 0), {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1}});
    // Scale then translate on the right: the translation is scaled.
    cases.push_back({"scale×translate",
                     MGLMatrix().setScale(2, 3, 4).translate(1, 1, 1),
                     {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 2, 3, 4, 1}});
    cases.push_back({"translate×scale",
                     MGLMatrix().setTranslate(1, 1, 1).scale(2, 3, 4),
                     {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 1, 1, 1}});
    // Eye at (0, 0, 5) looking at the origin: identity rotation, z shifted by −5.
    cases.push_back({"lookAt",
                     MGLMatrix().setLookAt(0, 0, 5, 0, 0, 0, 0, 1, 0),
                     {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -5, 1}});
    // Looking down −x from the origin: the view's forward (−z) is world −x.
    cases.push_back({"lookAt side",
                     MGLMatrix().setLookAt(0, 0, 0, -1, 0, 0, 0, 1, 0),
                     {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectMatrix(c.m, c.want);
    }
}

// A direction of length zero has no normal form: the builders divide by its
// length as for any other, and the rotation part is not a number rather than
// a made-up matrix that looks valid.
TEST(MGLMatrix, ZeroDirectionsGiveNotANumber) {
    struct Case {
        const char* name;
        MGLMatrix m;
        std::vector<int> nanElements;
    };
    std::vector<Case> cases;
    cases.push_back({"eye at centre", MGLMatrix().setLookAt(1, 2, 3, 1, 2, 3, 0, 1, 0), {0, 1, 2, 4, 5, 6, 8, 9, 10}});
    cases.push_back({"up along view", MGLMatrix().setLookAt(0, 0, 5, 0, 0, 0, 0, 0, 1), {0, 1, 4, 5, 8, 9}});
    cases.push_back({"zero axis", MGLMatrix().setRotate(30, 0, 0, 0), {0, 1, 2, 4, 5, 6, 8, 9, 10}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i : c.nanElements) EXPECT_TRUE(std::isnan(c.m.mtxElements()[i])) << "element " << i;
        EXPECT_EQ(c.m.mtxElements()[15], 1.0f);
    }
}

TEST(MGLMatrix, MultiplyingFormsEqualSetFormTimesReceiverAndSelfMultiplySquares) {
    MGLMatrix base;
    base.setRotate(30, 1, 2, 3).translate(4, -2, 1);
    MGLMatrix rot;
    rot.setRotate(45, 0, 1, 1);
    MGLMatrix viaMultiply = base;
    viaMultiply.multiply(rot);
    MGLMatrix viaBuilder = base;
    viaBuilder.rotate(45, 0, 1, 1);
    expectMatrix(viaBuilder, [&] {
        std::array<float, 16> a;
        std::copy(viaMultiply.mtxElements(), viaMultiply.mtxElements() + 16, a.begin());
        return a;
    }());

    // Self-multiplication: 45° twice is 90°.
    MGLMatrix m;
    m.setRotate(45, 0, 0, 1);
    m.multiply(m);
    expectMatrix(m, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});

    MGLMatrix t;
    t.setTranslate(1, 2, 3).scale(2, 2, 2);
    float v[4] = {1, 1, 1, 1};
    t.multiplyVector4(v);
    EXPECT_FLOAT_EQ(v[0], 3);
    EXPECT_FLOAT_EQ(v[1], 4);
    EXPECT_FLOAT_EQ(v[2], 5);
    EXPECT_FLOAT_EQ(v[3], 1);
}

TEST(ZVGLProgram, CompilesBindsAttributesByOrderLinksAndDrawsWithUniforms) {
    auto ctx = GLContext::create(GLProfile::Core32);
    ASSERT_TRUE(ctx) << GLContext::lastError();
    GLContextCurrent scope(*ctx);
    ZVGLProgram prog(kVertex, kFragment);
    EXPECT_NE(prog.vertShader(), 0u);
    EXPECT_NE(prog.fragShader(), 0u);
    prog.addAttribute("texCoord");
    prog.addAttribute("position");
    prog.addAttribute("texCoord");  // already there: keeps its location
    EXPECT_EQ(prog.attributeIndex("texCoord"), 0u);
    EXPECT_EQ(prog.attributeIndex("position"), 1u);
    EXPECT_FALSE(prog.initialized());
    ASSERT_TRUE(prog.link());
    EXPECT_TRUE(prog.initialized());
    EXPECT_EQ(prog.vertShader(), 0u);
    EXPECT_EQ(prog.fragShader(), 0u);
    EXPECT_EQ(glGetAttribLocation(prog.program(), "texCoord"), 0);
    EXPECT_EQ(glGetAttribLocation(prog.program(), "position"), 1);
    // A second link finds no shaders left and still succeeds.
    EXPECT_TRUE(prog.link());

    // Draw a full-screen quad with the tint and read it back.
    GLFramebuffer fbo(8, 8);
    prog.use();
    glUniform4f(GLint(prog.uniformIndex("tint")), 0.0f, 1.0f, 0.0f, 1.0f);
    glUniform1f(GLint(prog.uniformIndex("gain")), 1.0f);
    const float quad[] = {-1, -1, 0, 1, 1, -1, 0, 1, -1, 1, 0, 1, 1, 1, 0, 1};
    GLuint vao, vbo;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(prog.attributeIndex("position"));
    glVertexAttribPointer(prog.attributeIndex("position"), 4, GL_FLOAT, GL_FALSE, 0, nullptr);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    const auto px = fbo.readPixels();
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[1], 255);
    EXPECT_EQ(px[2], 0);
    prog.validate();
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
}

TEST(ZVGLProgram, BrokenShadersKeepTheirLogsAndMissingFilesCompileNothing) {
    auto ctx = GLContext::create(GLProfile::Core32);
    ASSERT_TRUE(ctx) << GLContext::lastError();
    GLContextCurrent scope(*ctx);
    {
        ZVGLProgram prog("#version 150\nvoid main() { gl_Position = undefinedThing; }", kFragment);
        EXPECT_FALSE(prog.vertexShaderLog().empty());
        EXPECT_TRUE(prog.fragmentShaderLog().empty());
        EXPECT_FALSE(prog.link());
        EXPECT_FALSE(prog.initialized());
    }
    {
        ZVGLProgram prog(kVertex, "#version 150\nout vec4 c; void main() { c = nope; }");
        EXPECT_TRUE(prog.vertexShaderLog().empty());
        EXPECT_FALSE(prog.fragmentShaderLog().empty());
    }
    {
        // Sources from the resource directory; a missing file leaves its shader out.
        const std::string base = "video3-glprog-" + std::to_string(::getpid());
        const auto dir = std::filesystem::path(ZVGLProgram::resourceDirectory());
        std::ofstream(dir / (base + ".vsh")) << kVertex;
        std::ofstream(dir / (base + ".fsh")) << kFragment;
        ZVGLProgram fromFiles = ZVGLProgram::withFiles(base, base);
        EXPECT_TRUE(fromFiles.link());
        ZVGLProgram fragFile = ZVGLProgram::withFragmentFile(kVertex, base);
        EXPECT_TRUE(fragFile.link());
        ZVGLProgram missing = ZVGLProgram::withFiles(base + "-absent", base);
        EXPECT_EQ(missing.vertShader(), 0u);
        EXPECT_NE(missing.fragShader(), 0u);
        std::filesystem::remove(dir / (base + ".vsh"));
        std::filesystem::remove(dir / (base + ".fsh"));
    }
}

// A shader whose source is missing is attached as the name 0: the GL
// refuses that one (GL_INVALID_VALUE) and keeps the other shader attached.
TEST(ZVGLProgram, AMissingShaderIsAttachedAsTheNameZero) {
    auto ctx = GLContext::create(GLProfile::Core32);
    ASSERT_TRUE(ctx) << GLContext::lastError();
    GLContextCurrent scope(*ctx);
    struct Case {
        const char* vertex;
        const char* fragment;
    };
    for (const Case& c : {Case{nullptr, kFragment}, Case{kVertex, nullptr}}) {
        while (glGetError() != GL_NO_ERROR) {}
        ZVGLProgram prog(c.vertex, c.fragment);
        EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE)) << (c.vertex ? "no fragment" : "no vertex");
        GLint attached = 0;
        glGetProgramiv(prog.program(), GL_ATTACHED_SHADERS, &attached);
        EXPECT_EQ(attached, 1);
    }
}

// A shader that fails is a programming fault: told on the process's console,
// not in the media log.
TEST(ZVGLProgram, ShaderFailuresAreToldOnTheConsole) {
    auto ctx = GLContext::create(GLProfile::Core32);
    ASSERT_TRUE(ctx) << GLContext::lastError();
    GLContextCurrent scope(*ctx);
    ConsoleCapture capture;
    ASSERT_TRUE(capture.ok());
    auto log = LogCapture::install();
    { ZVGLProgram brokenVertex("#version 150\nvoid main() { gl_Position = undefinedThing; }", kFragment); }
    { ZVGLProgram brokenFragment(kVertex, "#version 150\nout vec4 c; void main() { c = nope; }"); }
    { ZVGLProgram noVertex(nullptr, kFragment); }
    ZQVideolibLoger::shareInstance().setDelegate(nullptr);
    const std::string console = capture.finish();
    const auto occurrences = [&](const std::string& text) {
        std::size_t count = 0;
        for (auto at = console.find(text); at != std::string::npos; at = console.find(text, at + 1)) ++count;
        return count;
    };
    EXPECT_EQ(occurrences("Failed to compile vertex shader"), 2u) << console;  // broken, then missing
    EXPECT_EQ(occurrences("Failed to compile fragment shader"), 1u) << console;
    EXPECT_EQ(occurrences("Failed to load vertex shader"), 1u) << console;
    EXPECT_EQ(log->count("Failed to"), 0u);
}
