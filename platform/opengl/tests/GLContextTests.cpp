#include "platform/opengl/GLContext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>

using platform::GLContext;
using platform::GLContextCurrent;
using platform::GLFramebuffer;
using platform::GLProfile;

namespace {

struct Rgba {
    uint8_t r, g, b, a;
};

Rgba pixelAt(const std::vector<uint8_t>& rgba, int width, int x, int y) {
    const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// A quad over the left half of the target, drawn in the profile's own GLSL.
GLuint leftHalfProgram(GLProfile profile, std::string* log) {
    std::string vs = platform::glslVersionLine(profile);
    std::string fs = vs;
    if (profile == GLProfile::Core32) {
        vs += "in vec2 pos; void main() { gl_Position = vec4(pos, 0.0, 1.0); }\n";
        fs += "out vec4 color; void main() { color = vec4(0.0, 0.0, 1.0, 1.0); }\n";
    } else {
        vs += "attribute vec2 pos; void main() { gl_Position = vec4(pos, 0.0, 1.0); }\n";
        fs += "void main() { gl_FragColor = vec4(0.0, 0.0, 1.0, 1.0); }\n";
    }
    return platform::glBuildProgram(vs.c_str(), fs.c_str(), {"pos"}, log);
}

class GLContextProfiles : public ::testing::TestWithParam<GLProfile> {};

TEST_P(GLContextProfiles, DrawsIntoFramebufferAndReadsBackTopRowFirst) {
    auto ctx = GLContext::create(GetParam());
    ASSERT_NE(ctx, nullptr) << GLContext::lastError();
    if (GetParam() == GLProfile::Core32) {
        EXPECT_GE(ctx->majorVersion() * 10 + ctx->minorVersion(), 32);
    }
    EXPECT_FALSE(ctx->versionString().empty());

    GLContextCurrent scope(*ctx);
    ASSERT_TRUE(scope.ok());
    EXPECT_EQ(GLContext::current(), ctx.get());
    constexpr int W = 32, H = 16;
    GLFramebuffer fbo(W, H);
    ASSERT_TRUE(fbo.valid());

    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Green over the top four rows (GL counts rows from the bottom).
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, H - 4, W, 4);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);

    std::string log;
    GLuint program = leftHalfProgram(GetParam(), &log);
    ASSERT_NE(program, 0u) << log;
    const float quad[] = {-1, -1, 0, -1, -1, 1, 0, 1};
    GLuint vao = 0, vbo = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glUseProgram(program);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    auto rgba = fbo.readPixels();
    ASSERT_EQ(rgba.size(), size_t(W * H * 4));
    struct Case {
        int x, y;
        Rgba want;
    };
    const Case cases[] = {
        {W - 1, 0, {0, 255, 0, 255}},      // top right: green band
        {W - 1, H - 1, {255, 0, 0, 255}},  // bottom right: clear colour
        {0, 0, {0, 0, 255, 255}},          // left half: the quad over everything
        {W / 2 - 1, H - 1, {0, 0, 255, 255}},
        {W / 2, H / 2, {255, 0, 0, 255}},
    };
    for (const auto& c : cases) {
        Rgba got = pixelAt(rgba, W, c.x, c.y);
        EXPECT_EQ(got.r, c.want.r) << c.x << "," << c.y;
        EXPECT_EQ(got.g, c.want.g) << c.x << "," << c.y;
        EXPECT_EQ(got.b, c.want.b) << c.x << "," << c.y;
    }
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    glDeleteProgram(program);
}

INSTANTIATE_TEST_SUITE_P(Both, GLContextProfiles, ::testing::Values(GLProfile::Core32, GLProfile::Compatibility),
                         [](const auto& info) { return info.param == GLProfile::Core32 ? "Core32" : "Compatibility"; });

TEST(GLContext, ProgramBuildReportsCompileErrors) {
    auto ctx = GLContext::create(GLProfile::Core32);
    ASSERT_NE(ctx, nullptr) << GLContext::lastError();
    GLContextCurrent scope(*ctx);
    std::string log;
    EXPECT_EQ(platform::glBuildProgram("#version 150 core\nvoid main() { nonsense; }\n",
                                       "#version 150 core\nvoid main() {}\n", {}, &log),
              0u);
    EXPECT_FALSE(log.empty());
}

TEST(GLContext, SharedContextSeesTexturesAndNestedScopesRestore) {
    auto a = GLContext::create(GLProfile::Core32);
    ASSERT_NE(a, nullptr) << GLContext::lastError();
    auto b = GLContext::create(GLProfile::Core32, a.get());
    ASSERT_NE(b, nullptr) << GLContext::lastError();

    GLContextCurrent outer(*a);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    const uint8_t texel[4] = {10, 20, 30, 255};
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    glFinish();
    {
        GLContextCurrent inner(*b);
        EXPECT_EQ(GLContext::current(), b.get());
        EXPECT_TRUE(glIsTexture(texture));
        GLFramebuffer fbo(1, 1);
        GLuint readFbo = 0;
        glGenFramebuffers(1, &readFbo);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        auto px = platform::glReadPixelsTopDown(0, 0, 1, 1);
        ASSERT_EQ(px.size(), 4u);
        EXPECT_EQ(px[0], 10);
        EXPECT_EQ(px[1], 20);
        EXPECT_EQ(px[2], 30);
        glDeleteFramebuffers(1, &readFbo);
    }
    EXPECT_EQ(GLContext::current(), a.get());
    EXPECT_TRUE(a->isCurrent());
    glDeleteTextures(1, &texture);
}

TEST(GLContext, MovesBetweenThreadsUnderItsLock) {
    auto ctx = GLContext::create(GLProfile::Core32);
    ASSERT_NE(ctx, nullptr) << GLContext::lastError();
    std::vector<uint8_t> seen;
    std::thread worker([&] {
        GLContextCurrent scope(*ctx);
        ASSERT_TRUE(scope.ok());
        GLFramebuffer fbo(2, 2);
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        seen = fbo.readPixels();
    });
    worker.join();
    EXPECT_FALSE(ctx->isCurrent());
    ASSERT_EQ(seen.size(), 16u);
    EXPECT_EQ(seen[1], 255);
    // Released by the worker's scope, so this thread can take it now.
    GLContextCurrent scope(*ctx);
    EXPECT_TRUE(scope.ok());
    EXPECT_EQ(GLContext::current(), ctx.get());
}

// The renderers that draw on the CPU, by the names their GL gives.
TEST(GLRenderer, SoftwareRenderersAreKnownByTheirNames) {
    const std::pair<const char*, bool> cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"zink Vulkan 1.3(llvmpipe (LLVM 15.0.6, 256 bits) (MESA_LLVMPIPE))", true},
        {"D3D12 (Microsoft Basic Render Driver)", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0-17-amd64)", false},
        {"NVIDIA GeForce GTX 1060/PCIe/SSE2", false},
        {"virgl (Intel(R) UHD Graphics 620 (KBL GT2))", false},
    };
    for (const auto& [renderer, software] : cases)
        EXPECT_EQ(platform::isSoftwareGlRenderer(renderer), software) << renderer;
}

// The rasterizer threads a process has, by the names llvmpipe gives them.
int rasterizerThreads() {
    int n = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        n += name.rfind("llvmpipe-", 0) == 0;
    }
    return n;
}

// In a fresh process (the test program run again for the one case), a
// picture drawn after the program's first lines asked for it: llvmpipe
// draws on the calling thread and starts no pool, unless the environment
// asked for one; a GPU's driver starts no rasterizer threads at all, asked
// or not, and draws the same.
TEST(GLRenderer, SoftwareGlDrawsOnTheCallingThreadUnlessAPoolIsAsked) {
    // Which GL this is is asked in the first run only: the runs of the one
    // case must make their first display after asking.
    bool software = true;
    if (GTEST_FLAG_GET(internal_run_death_test).empty()) {
        auto probe = GLContext::create(GLProfile::Core32);
        ASSERT_TRUE(probe) << GLContext::lastError();
        software = probe->rendererString().rfind("llvmpipe", 0) == 0;
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::pair<const char*, int> cases[] = {{nullptr, 0}, {"2", 2}, {"3", 3}};
    for (const auto& [asked, threads] : cases) {
        SCOPED_TRACE(asked ? asked : "none asked");
        EXPECT_EXIT(
            {
                if (asked)
                    setenv("LP_NUM_THREADS", asked, 1);
                else
                    unsetenv("LP_NUM_THREADS");
                platform::drawSoftwareGlOnTheCallingThread();
                auto ctx = GLContext::create(GLProfile::Core32);
                if (!ctx) std::_Exit(100);
                GLContextCurrent scope(*ctx);
                GLFramebuffer fbo(64, 64);
                glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
                glClear(GL_COLOR_BUFFER_BIT);
                const auto rgba = fbo.readPixels();
                if (rgba.size() < 4 || rgba[1] != 255) std::_Exit(101);
                std::_Exit(rasterizerThreads());
            },
            ::testing::ExitedWithCode(software ? threads : 0), "");
    }
}

}  // namespace
