#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "effects/foundation/ImageLoadData.h"
#include "effects/render/Context.h"
#include "effects/render/GlChecker.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"
#include "effects/render/tests/GLTest.h"
#include "testing/WaitUntil.h"

using namespace SaffraFilter;
using effects_test::GLTest;
using effects_test::readBack;

class RenderCore : public GLTest {};

TEST_F(RenderCore, TexturesUploadUpdateAndReadBack) {
    Context ctx;
    auto* t = new Texture(&ctx, GL_TEXTURE_2D);
    std::vector<uint8_t> px(4 * 2 * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 7);
    t->create(4, 2, GL_RGBA, px.data(), GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    EXPECT_NE(t->textureID(), 0u);
    EXPECT_EQ(readBack(ctx, *t), px);
    const uint8_t red[4] = {255, 0, 0, 255};
    t->update(1, 1, 1, 1, GL_RGBA, red);
    EXPECT_EQ(readBack(ctx, *t)[(1 * 4 + 1) * 4], 255);
    // Same size and format: only the pixels are replaced, the name stays.
    const GLuint id = t->textureID();
    t->create(4, 2, GL_RGBA, px.data(), GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    EXPECT_EQ(t->textureID(), id);
    EXPECT_EQ(readBack(ctx, *t), px);
    std::vector<uint8_t> rgb(size_t(4) * 2 * 3);
    EXPECT_TRUE(t->copyTexToMemry(rgb.data(), ctx.sharedFrameBufferID(), SF_PIXEL_FORMAT_RGB));
    EXPECT_EQ(rgb[3], px[4]);
    t->incRef();
    EXPECT_EQ(t->refCount(), 2);
    t->decRef();
    t->decRef();
}

// A texture made again at another size or format gets a GL texture of its
// own and gives the one it held back to GL; a reference never deletes the
// caller's texture, also when it is made a texture of its own.
TEST_F(RenderCore, ANewSizeReplacesTheGlTexture) {
    Context ctx;
    Texture t(&ctx, GL_TEXTURE_2D);
    t.create(4, 4, GL_RGBA, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    const GLuint first = t.textureID();
    ASSERT_NE(first, 0u);
    t.create(8, 4, GL_RGBA, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    EXPECT_NE(t.textureID(), first);
    EXPECT_FALSE(glIsTexture(first));
    const GLuint second = t.textureID();
    t.create(8, 4, GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    EXPECT_FALSE(glIsTexture(second));
    EXPECT_TRUE(glIsTexture(t.textureID()));

    GLuint callers = 0;
    glGenTextures(1, &callers);
    glBindTexture(GL_TEXTURE_2D, callers);
    glBindTexture(GL_TEXTURE_2D, 0);
    Texture ref(&ctx, 4, 4, GL_RGBA, GL_TEXTURE_2D, callers);
    ref.create(16, 16, GL_RGBA, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    EXPECT_NE(ref.textureID(), callers);
    EXPECT_TRUE(glIsTexture(callers));
    glDeleteTextures(1, &callers);
}

// The explicit-format form defines storage for 2D textures only; a cube
// map's faces come one by one, and the 2D texture bound meanwhile keeps its
// own storage.
TEST_F(RenderCore, ExplicitFormatStorageIsForTwoDimensionalTexturesOnly) {
    Context ctx;
    GLuint other = 0;
    glGenTextures(1, &other);
    glBindTexture(GL_TEXTURE_2D, other);
    std::vector<uint8_t> px(4 * 4 * 4, 9);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());

    auto* cube = new Texture(&ctx, GL_TEXTURE_CUBE_MAP);
    cube->create(8, 8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    EXPECT_NE(cube->textureID(), 0u);
    EXPECT_EQ(cube->width(), 8);

    glBindTexture(GL_TEXTURE_2D, other);
    GLint width = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &other);
    cube->decRef();
}

// Only a reference is re-pointed by updateRef; a texture with storage of
// its own keeps it, and createFromRef is what turns a texture into a
// reference.
TEST_F(RenderCore, UpdateRefChangesOnlyReferences) {
    Context ctx;
    auto* owned = new Texture(&ctx, GL_TEXTURE_2D);
    owned->create(4, 2, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    const GLuint id = owned->textureID();
    GLuint callers = 0;
    glGenTextures(1, &callers);
    glBindTexture(GL_TEXTURE_2D, callers);
    glBindTexture(GL_TEXTURE_2D, 0);
    owned->updateRef(16, 16, GL_RGB, GL_TEXTURE_2D, callers);
    EXPECT_FALSE(owned->isReference());
    EXPECT_EQ(owned->textureID(), id);
    EXPECT_EQ(owned->width(), 4);
    EXPECT_EQ(owned->format(), GL_RGBA);
    EXPECT_TRUE(glIsTexture(id));

    owned->createFromRef(16, 16, GL_RGB, GL_TEXTURE_2D, callers);
    EXPECT_TRUE(owned->isReference());
    EXPECT_EQ(owned->textureID(), callers);
    EXPECT_FALSE(glIsTexture(id));
    owned->updateRef(32, 8, GL_RGBA, GL_TEXTURE_2D, callers);
    EXPECT_EQ(owned->width(), 32);
    owned->decRef();
    EXPECT_TRUE(glIsTexture(callers));
    glDeleteTextures(1, &callers);
}

TEST_F(RenderCore, VolumeTexturesHoldTheirSlicesAndWrapOnAllAxes) {
    Context ctx;
    auto* t = new Texture(&ctx, GL_TEXTURE_3D);
    // 3 x 2 x 2 RGB: rows of 9 bytes, so the upload must not assume 4-byte rows.
    std::vector<uint8_t> px(3 * 2 * 2 * 3);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(5 + i * 3);
    t->create3D(3, 2, 2, GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, px.data(), GL_NEAREST, GL_REPEAT, false);
    ASSERT_NE(t->textureID(), 0u);
    EXPECT_EQ(t->depth(), 2);
    EXPECT_FALSE(t->isCompressed());
    std::vector<uint8_t> back(px.size());
    glBindTexture(GL_TEXTURE_3D, t->textureID());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_3D, 0, GL_RGB, GL_UNSIGNED_BYTE, back.data());
    EXPECT_EQ(back, px);
    GLint wrapR = 0, minFilter = 0;
    glGetTexParameteriv(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, &wrapR);
    glGetTexParameteriv(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, &minFilter);
    EXPECT_EQ(wrapR, GL_REPEAT);
    EXPECT_EQ(minFilter, GL_NEAREST);
    GLint alignment = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 4);
    // Same size and format: the storage stays; an empty volume is refused.
    const GLuint id = t->textureID();
    t->create3D(3, 2, 2, GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, nullptr, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    EXPECT_EQ(t->textureID(), id);
    t->create3D(3, 2, 0, GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, nullptr, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    EXPECT_EQ(t->depth(), 2);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const _SF_Texture rec = t->toSFTexture();
    EXPECT_EQ(rec.textureID, id);
    EXPECT_EQ(rec.target, GLenum(GL_TEXTURE_3D));
    EXPECT_EQ(rec.width, 3);
    glBindTexture(GL_TEXTURE_3D, 0);
    t->decRef();
}

TEST_F(RenderCore, ImageLoadDataUploadsPlainAndCompressedLevels) {
    Context ctx;
    ImageLoadData plain(false, 2, 2, TEX_TYPE_2D, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE);
    uint8_t* level0 = plain.allocData(16, 0, 0);
    for (int i = 0; i < 16; ++i) level0[i] = uint8_t(100 + i);
    Texture t(&ctx, GL_TEXTURE_2D);
    t.create(&plain, false, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    EXPECT_EQ(t.format(), GL_RGBA);
    EXPECT_EQ(readBack(ctx, t), std::vector<uint8_t>(level0, level0 + 16));

    // An all-zero ETC1 block decodes to grey 2 everywhere.
    ImageLoadData etc(true, 4, 4, TEX_TYPE_2D, 0, 0x8D64, 0);
    memset(etc.allocData(8, 0, 0), 0, 8);
    Texture c(&ctx, GL_TEXTURE_2D);
    c.create(&etc, false, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    EXPECT_EQ(c.format(), 0x8D64);
    // Compressed textures cannot back a framebuffer: read the level itself.
    uint8_t px[4 * 4 * 4] = {};
    glBindTexture(GL_TEXTURE_2D, c.textureID());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_EQ(px[0], 2);
    EXPECT_EQ(px[63], 255);

    ImageLoadData cube(false, 1, 1, TEX_TYPE_CUBE, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE);
    for (uint32_t f = 0; f < 6; ++f) memset(cube.allocData(4, 0, f), int(f * 40), 4);
    Texture cubeTex(&ctx, GL_TEXTURE_CUBE_MAP);
    cubeTex.create(&cube, false, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    uint8_t face5[4] = {};
    glBindTexture(GL_TEXTURE_CUBE_MAP, cubeTex.textureID());
    glGetTexImage(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 0, GL_RGBA, GL_UNSIGNED_BYTE, face5);
    EXPECT_EQ(face5[0], 200);
}

TEST_F(RenderCore, ProgramsIgnoreUnknownNames) {
    Context ctx;
    Program* pass = ctx.shaderPass("text_ttf_pass");
    ASSERT_NE(pass, nullptr);
    EXPECT_EQ(ctx.shaderPass("text_ttf_pass"), pass);
    EXPECT_EQ(ctx.shaderPass("no_such_pass"), nullptr);
    pass->use();
    pass->setUniform1i("nothing", 3);
    pass->setUniform4f("uColor", 1, 0, 0, 1);
    pass->disableVertexAttrib("aNothing");
    Program broken("#version 120\nvoid main() { nonsense; }", "#version 120\nvoid main() {}");
    EXPECT_FALSE(broken.valid());
}

// A sampler the program lacks takes no unit: the texture units and the
// active unit stay as the caller left them.
TEST_F(RenderCore, ASamplerTheProgramLacksBindsNoTexture) {
    Context ctx;
    Program* pass = ctx.shaderPass("text_ttf_pass");
    ASSERT_NE(pass, nullptr);
    pass->use();
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    auto boundOn = [](GLenum unit) {
        GLint active = 0, bound = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        glActiveTexture(unit);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glActiveTexture(static_cast<GLenum>(active));
        return GLuint(bound);
    };

    pass->setUniformTexture("noSuchSampler", 3, texture, GL_TEXTURE_2D);
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE0);
    EXPECT_EQ(boundOn(GL_TEXTURE3), 0u);

    pass->setUniformTexture("uTexture", 3, texture, GL_TEXTURE_2D);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE3);
    EXPECT_EQ(boundOn(GL_TEXTURE3), texture);

    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glDeleteTextures(1, &texture);
}

TEST_F(RenderCore, CapabilitiesOfThisContext) {
    GlChecker checker;
    testing::internal::CaptureStdout();
    const bool instanced = checker.isSupportDrawInstanced();
    checker.isSupportHalfTexture();
    const std::string out = testing::internal::GetCapturedStdout();
    // Desktop GL: version codes keep their initial values.
    EXPECT_EQ(checker.glVersion(), 1);
    EXPECT_EQ(checker.glslVersion(), 1);
    EXPECT_STRNE(checker.getRenderer(), "");
    EXPECT_TRUE(instanced);
    // Probed once, logged once.
    size_t count = 0;
    for (size_t p = out.find("GL_VENDOR = "); p != std::string::npos; p = out.find("GL_VENDOR = ", p + 1)) ++count;
    EXPECT_EQ(count, 1u);
}

TEST(GlCheckerStrings, VersionCodesAndExtensionTests) {
    struct Case {
        const char* version;
        const char* glsl;
        const char* extensions;
        int gl, glslCode;
        bool instanced, half, halfLinear, rgba16f;
    };
    const Case cases[] = {
        {"OpenGL ES 3.0 Mesa", "OpenGL ES GLSL ES 3.00", "", 1, 1, true, true, true, false},
        {"OpenGL ES 2.0 Mesa", "OpenGL ES GLSL ES 1.00", "GL_OES_depth24", 0, 0, false, false, false, false},
        {"2.1 Mesa", "1.20", "", 1, 1, true, true, true, false},
        {"OpenGL ES 2.0", "3.20 ES", "GL_OES_texture_half_float_linear", 0, 3, false, true, true, false},
        {"OpenGL ES 3.1", "3.10 ES", "GL_X", 2, 2, true, true, true, false},
        {"OpenGL ES 2.0", "1.00", "GL_EXT_color_buffer_half_float,GL_EXT_draw_instanced", 0, 0, true, false, false,
         true},
    };
    for (const auto& c : cases) {
        GlChecker checker;
        checker.probeFrom({"v", "r", c.version, c.extensions, c.glsl});
        EXPECT_EQ(checker.glVersion(), c.gl) << c.version;
        EXPECT_EQ(checker.glslVersion(), c.glslCode) << c.glsl;
        EXPECT_EQ(checker.isSupportDrawInstanced(), c.instanced) << c.version;
        EXPECT_EQ(checker.isSupportHalfTexture(), c.half) << c.version;
        EXPECT_EQ(checker.isSupportTextureHalfFloatLinear(), c.halfLinear) << c.version;
        EXPECT_EQ(checker.isSupportRenderToRGBA16F(), c.rgba16f) << c.version;
        EXPECT_FALSE(checker.isSupportOESDepthTexture());
    }
}

TEST_F(RenderCore, CompletionsRunOnlyWhenTheContextAppliesThem) {
    Context ctx;
    std::atomic<int> ran{0};
    int completed = 0;
    for (int i = 0; i < 3; ++i)
        ctx.workerPool()->enqueue(
            WorkerPool::TaskType0, [&completed, i](void*) { EXPECT_EQ(completed++, i); }, nullptr, [&] { ++ran; },
            nullptr);
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return ran == 3; }));
    // Nothing has run on this thread until the next frame applies them.
    EXPECT_EQ(completed, 0);
    ASSERT_TRUE(orvane::testing::waitUntil([&] {
        ctx.applyPerformFunctions();
        return completed == 3;
    }));
}
