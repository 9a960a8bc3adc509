// Texture storage by format and GL: half floats, sRGB, depth, what an
// OpenGL ES 2 context without the needed extension refuses, textures made
// without a context, separate alpha pictures and the pixel copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "effects/foundation/ImageIO.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/PngIO.h"
#include "effects/foundation/tests/ImageFixtures.h"
#include "effects/render/Context.h"
#include "effects/render/GlChecker.h"
#include "effects/render/Program.h"
#include "effects/render/QuadRender.h"
#include "effects/render/Texture.h"
#include "effects/render/tests/GLTest.h"
#include "testing/TempDir.h"

using namespace SaffraFilter;
using effects_test::KtxSpec;
using effects_test::makeKtx;
using effects_test::readBack;

namespace {

class TextureFormats : public effects_test::LoggingGLTest {
protected:
    // Level 0 of the texture as GL reports it.
    static GLint level0(const Texture& t, GLenum what) {
        GLint v = 0;
        glBindTexture(GL_TEXTURE_2D, t.textureID());
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, what, &v);
        return v;
    }
    // Fills the whole texture with one colour through a drawn pass.
    static void fill(Context& ctx, Texture& t, float r, float g, float b, float a) {
        Program* pass = ctx.createCustomShaderPass(
            "attribute vec4 aPosition;\nattribute vec4 aTextureCoord;\nvoid main() { gl_Position = aPosition; }\n",
            "uniform vec4 uColor;\nvoid main() { gl_FragColor = uColor; }\n");
        ASSERT_NE(pass, nullptr);
        t.bindFBO(ctx.sharedFrameBufferID());
        pass->use();
        pass->setUniform4f("uColor", r, g, b, a);
        glViewport(0, 0, t.width(), t.height());
        glDisable(GL_BLEND);
        ctx.sharedQuadRender()->draw(pass, false);
        ctx.destroyCustomShaderPass(pass);
    }
    static std::vector<float> readFloats(Context& ctx, Texture& t) {
        std::vector<float> out(size_t(t.width()) * t.height() * 4);
        t.bindFBO(ctx.sharedFrameBufferID());
        glReadPixels(0, 0, t.width(), t.height(), GL_RGBA, GL_FLOAT, out.data());
        return out;
    }
};

TEST_F(TextureFormats, HalfFloatTexturesKeepValuesBeyondTheByteRange) {
    Context ctx;
    EXPECT_TRUE(ctx.isSupportTextureHalfFloat());
    Texture drawn(&ctx, GL_TEXTURE_2D);
    drawn.create(4, 2, GL_RGBA16F, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    EXPECT_EQ(drawn.toData().pixelComponentFormat, uint32_t(GL_HALF_FLOAT));
    EXPECT_EQ(level0(drawn, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA16F);
    fill(ctx, drawn, 2.5f, -1.0f, 0.25f, 1.0f);
    auto px = readFloats(ctx, drawn);
    EXPECT_FLOAT_EQ(px[0], 2.5f);  // an 8-bit texture would hold 1
    EXPECT_FLOAT_EQ(px[1], -1.0f);
    EXPECT_FLOAT_EQ(px[2], 0.25f);
    EXPECT_FLOAT_EQ(px[4 * 7 + 0], 2.5f);

    // Pixels handed over for such a texture are half floats.
    const uint16_t half[4] = {0x4100, 0xBC00, 0x3400, 0x3C00};  // 2.5, -1, 0.25, 1
    Texture uploaded(&ctx, GL_TEXTURE_2D);
    uploaded.create(1, 1, GL_RGBA16F, half, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    px = readFloats(ctx, uploaded);
    EXPECT_EQ(px, std::vector<float>({2.5f, -1.0f, 0.25f, 1.0f}));
    // The same size again updates in place, still as half floats.
    const uint16_t next[4] = {0x4000, 0x0000, 0x3C00, 0x3C00};  // 2, 0, 1, 1
    uploaded.create(1, 1, GL_RGBA16F, next, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    EXPECT_FLOAT_EQ(readFloats(ctx, uploaded)[0], 2.0f);
}

TEST_F(TextureFormats, StorageFollowsTheFormatAndWhatTheGlOffers) {
    // An OpenGL ES 2 context is told by its version string; desktop GL
    // takes the sized formats.
    struct Case {
        const char* version;
        const char* extensions;
        int format;
        GLint internal;  // 0: no storage
        GLenum type;
        const char* log;
    } cases[] = {
        {nullptr, nullptr, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT24, GL_UNSIGNED_INT, nullptr},
        {nullptr, nullptr, GL_SRGB8_ALPHA8, GL_SRGB8_ALPHA8, GL_UNSIGNED_BYTE, nullptr},
        {nullptr, nullptr, GL_SRGB8, GL_SRGB8, GL_UNSIGNED_BYTE, nullptr},
        {"OpenGL ES 2.0", "", GL_RGBA16F, 0, GL_UNSIGNED_BYTE, "The hardware not support float texture"},
        {"OpenGL ES 2.0", "", GL_DEPTH_COMPONENT, 0, GL_UNSIGNED_BYTE, "The hardware not support depth texture"},
        {"OpenGL ES 2.0", "GL_OES_depth_texture", GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, nullptr},
        {"OpenGL ES 2.0", "", GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, nullptr},
        {"OpenGL ES 2.0", "", GL_SRGB8, GL_RGB, GL_UNSIGNED_BYTE, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version ? c.version : "desktop") + " format " + std::to_string(c.format));
        lines_.clear();
        Context ctx;
        if (c.version)
            ctx.glChecker()->probeFrom({"vendor", "renderer", c.version, c.extensions, "OpenGL ES GLSL ES 1.00"});
        Texture t(&ctx, GL_TEXTURE_2D);
        t.create(8, 4, c.format, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
        if (c.internal == 0) {
            EXPECT_EQ(level0(t, GL_TEXTURE_WIDTH), 0);
        } else {
            EXPECT_EQ(level0(t, GL_TEXTURE_WIDTH), 8);
            // GL may report an unsized request as its sized equivalent.
            const GLint got = level0(t, GL_TEXTURE_INTERNAL_FORMAT);
            if (c.internal == GL_RGBA || c.internal == GL_RGB || c.internal == GL_DEPTH_COMPONENT)
                EXPECT_TRUE(got == c.internal || (c.internal == GL_RGBA && got == GL_RGBA8) ||
                            (c.internal == GL_RGB && got == GL_RGB8) ||
                            (c.internal == GL_DEPTH_COMPONENT && got == GL_DEPTH_COMPONENT16))
                    << got;
            else
                EXPECT_EQ(got, c.internal);
            EXPECT_EQ(t.toData().pixelComponentFormat, uint32_t(c.type));
        }
        EXPECT_EQ(logged(c.log ? c.log : "The hardware not support"), c.log ? 1u : 0u);
    }
}

TEST_F(TextureFormats, WithoutAContextNothingIsUploadedOrSet) {
    Context ctx;
    const uint8_t px[16] = {};
    Texture orphan(nullptr, GL_TEXTURE_2D);
    orphan.create(2, 2, GL_RGBA, px, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    EXPECT_EQ(logged("Texture createSampler error: sf context is null"), 1u);
    EXPECT_EQ(logged("Texture texImage2D error: sf context is null"), 1u);
    EXPECT_EQ(level0(orphan, GL_TEXTURE_WIDTH), 0);
    GLint wrap = 0, filter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_EQ(wrap, GL_REPEAT);  // GL's defaults, not the settings asked for
    EXPECT_EQ(filter, GL_NEAREST_MIPMAP_LINEAR);

    // With a context the sampler takes the stored settings, mipmapped
    // minification included.
    Texture t(&ctx, GL_TEXTURE_2D);
    t.create(2, 2, GL_RGBA, px, GL_LINEAR, GL_REPEAT, true);
    GLint minFilter = 0, wrapR = 0;
    glBindTexture(GL_TEXTURE_2D, t.textureID());
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_R, &wrapR);
    EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(wrapR, GL_REPEAT);
}

// A mipmapped texture made from pixels carries its whole chain of levels,
// so a mipmapped sampler reads it (with level 0 alone it is incomplete).
TEST_F(TextureFormats, AMipmappedTextureFromPixelsHasEveryLevel) {
    Context ctx;
    const std::vector<uint8_t> px(8 * 4 * 4, 200);
    Texture t(&ctx, GL_TEXTURE_2D);
    t.create(8, 4, GL_RGBA, px.data(), GL_LINEAR, GL_CLAMP_TO_EDGE, true);
    glBindTexture(GL_TEXTURE_2D, t.textureID());
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 3, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 3, GL_TEXTURE_HEIGHT, &h);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
}

// Only the unsized depth format is attached as depth: a texture naming a
// sized depth format (as a reference may) is bound as the colour target.
TEST_F(TextureFormats, OnlyTheDepthFormatIsAttachedAsDepth) {
    Context ctx;
    Texture colour(&ctx, GL_TEXTURE_2D);
    colour.create(4, 4, GL_RGBA, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    Texture depth(&ctx, GL_TEXTURE_2D);
    depth.create(4, 4, GL_DEPTH_COMPONENT, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    struct Row {
        int format;
        GLuint id;
        GLenum attachment;
    } rows[] = {
        {GL_DEPTH_COMPONENT, depth.textureID(), GL_DEPTH_ATTACHMENT},
        {GL_DEPTH_COMPONENT24, colour.textureID(), GL_COLOR_ATTACHMENT0},
        {GL_DEPTH_COMPONENT16, colour.textureID(), GL_COLOR_ATTACHMENT0},
        {GL_RGBA, colour.textureID(), GL_COLOR_ATTACHMENT0},
    };
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.format);
        Texture ref(&ctx, 4, 4, row.format, GL_TEXTURE_2D, row.id);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glBindTexture(GL_TEXTURE_2D, 0);
        // The framebuffer bound before is handed back; the texture is left
        // bound, as callers go on to set it up.
        EXPECT_EQ(ref.bindFBO(fbo), 0u);
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(GLuint(bound), row.id);
        GLint name = 0;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, row.attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                              &name);
        EXPECT_EQ(GLuint(name), row.id);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
}

// A copy into memory writes packed rows, as the caller sized its buffer:
// RGB rows of an odd width padded to four bytes would slide the second row
// along and write past the end of width x height x 3 bytes.
TEST_F(TextureFormats, ACopyToMemoryOfAnOddWidthWritesPackedRows) {
    Context ctx;
    constexpr int W = 3, H = 2;
    std::vector<uint8_t> px(size_t(W) * H * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(10 + i);
    Texture t(&ctx, GL_TEXTURE_2D);
    t.create(W, H, GL_RGBA, px.data(), GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    constexpr size_t kGuard = 8;
    std::vector<uint8_t> out(size_t(W) * H * 3 + kGuard, 0xEE);
    ASSERT_TRUE(t.copyTexToMemry(out.data(), ctx.sharedFrameBufferID(), SF_PIXEL_FORMAT_RGB));
    for (int p = 0; p < W * H; ++p)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(out[size_t(p) * 3 + c], px[size_t(p) * 4 + c]) << p << " " << c;
    for (size_t i = size_t(W) * H * 3; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << i;
}

// A JPEG of a texture whose RGB rows are not a multiple of four bytes keeps
// its rows apart: the writer takes packed rows, so the read-back packs them
// too (rows padded to four bytes would slide every row along and bring the
// padding in as black pixels).
TEST_F(TextureFormats, AJpegOfAnOddWidthTextureKeepsItsRows) {
    Context ctx;
    orvane::testing::TempDir dir;
    constexpr int W = 3, H = 16;
    std::vector<uint8_t> px(size_t(W) * H * 4, 255);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t* p = &px[(size_t(y) * W + x) * 4];
            p[0] = y < H / 2 ? 255 : 0;
            p[1] = 0;
            p[2] = y < H / 2 ? 0 : 255;
        }
    Texture t(&ctx, GL_TEXTURE_2D);
    t.create(W, H, GL_RGBA, px.data(), GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    const std::string path = (dir.path() / "rows.jpg").string();
    ASSERT_TRUE(t.saveToJpeg(path.c_str(), ctx.sharedFrameBufferID(), 95));
    int w = 0, h = 0;
    uint8_t* back = LoadJpegFromFile(path, w, h);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(w, W);
    ASSERT_EQ(h, H);
    for (int y : {1, 2, 13, 14})
        for (int x = 0; x < W; ++x) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            const uint8_t* p = &back[(size_t(y) * W + x) * 3];
            const int strong = y < H / 2 ? p[0] : p[2];
            EXPECT_GT(strong, 150);
        }
    FreeJpegMemory(back);
}

TEST_F(TextureFormats, SrgbLoadsDecodeToLinearWhenSampled) {
    orvane::testing::TempDir dir("effects-srgb");
    const std::string png = (dir.path() / "grey.png").string(), jpg = (dir.path() / "grey.jpg").string();
    const std::vector<uint8_t> rgba(4 * 4 * 4, 128), rgb(4 * 4 * 3, 128);
    ASSERT_TRUE(SavePngToFile(png.c_str(), rgba.data(), 4, 4, SF_PIXEL_FORMAT_RGBA));
    ASSERT_TRUE(SaveJpegToFile(jpg.c_str(), rgb.data(), 4, 4, SF_PIXEL_FORMAT_RGB, 100));
    // 128 in sRGB is 0.2158 linear.
    const double linear = std::pow((128 / 255.0 + 0.055) / 1.055, 2.4) * 255;
    struct Case {
        const std::string& path;
        bool srgb;
        int format;
        double sampled;
    } cases[] = {{png, false, GL_RGBA, 128},
                 {png, true, GL_SRGB8_ALPHA8, linear},
                 {jpg, false, GL_RGB, 128},
                 {jpg, true, GL_SRGB8, linear}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + (c.srgb ? " srgb" : " plain"));
        Context ctx;
        Texture* t =
            c.srgb ? ctx.loadTextureFromFilesRGB(c.path.c_str(), GL_TEXTURE_2D, GL_NEAREST, GL_CLAMP_TO_EDGE, false,
                                                 false, false)
                   : ctx.loadTextureFromFile(c.path.c_str(), GL_TEXTURE_2D, GL_NEAREST, GL_CLAMP_TO_EDGE, false, false);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->format(), c.format);
        Texture* out = ctx.createTexture(4, 4);
        ASSERT_TRUE(ctx.copyTexture(t, out));
        EXPECT_NEAR(readBack(ctx, *out)[0], c.sampled, 2.5);
        ctx.destroyTexture(out);
        ctx.destroyTexture(t);
    }
}

TEST_F(TextureFormats, ContainerPicturesTakeTheirAlphaFromANeighbouringFile) {
    orvane::testing::TempDir dir("effects-ktx-alpha");
    KtxSpec spec;  // 2x2 RGBA bytes
    spec.glType = GL_UNSIGNED_BYTE;
    spec.glFormat = GL_RGBA;
    spec.internalFormat = GL_RGBA8;
    spec.width = spec.height = 2;
    spec.levelSizes = {16};
    const std::string colour = dir.write("pic.ktx", makeKtx(spec)).string();
    const std::string lone = dir.write("lone.ktx", makeKtx(spec)).string();
    const std::string png = (dir.path() / "pic.png").string();
    std::vector<uint8_t> rgba(2 * 2 * 4, 40);
    ASSERT_TRUE(SavePngToFile(png.c_str(), rgba.data(), 2, 2, SF_PIXEL_FORMAT_RGBA));
    Context ctx;
    for (const std::string& path : {lone, png}) {
        Texture* alone = ctx.loadTexture(path.c_str());
        ASSERT_NE(alone, nullptr);
        EXPECT_EQ(alone->toData().textureID_a, 0u);
        ctx.destroyTexture(alone);
    }
    dir.write("pic_a.ktx", makeKtx(spec));
    Texture* t = ctx.loadTexture(colour.c_str());
    ASSERT_NE(t, nullptr);
    const _SF_Texture rec = t->toData();
    ASSERT_NE(rec.textureID_a, 0u);
    EXPECT_NE(rec.textureID_a, rec.textureID);
    // The alpha picture's bytes ('a') are in the second texture.
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, rec.textureID_a, 0);
    uint8_t alpha[4] = {};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, alpha);
    EXPECT_EQ(alpha[0], uint8_t('a'));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    // Both go with the texture.
    ctx.destroyTexture(t);
    EXPECT_FALSE(glIsTexture(rec.textureID));
    EXPECT_FALSE(glIsTexture(rec.textureID_a));

    // A picture name with no file of its own is read from a container of the
    // same name, alpha included.
    dir.write("swap.ktx", makeKtx(spec));
    dir.write("swap_a.ktx", makeKtx(spec));
    Texture* swapped = ctx.loadTexture((dir.path() / "swap.png").string().c_str());
    ASSERT_NE(swapped, nullptr);
    EXPECT_EQ(swapped->width(), 2);
    EXPECT_NE(swapped->toData().textureID_a, 0u);
    ctx.destroyTexture(swapped);
}

TEST_F(TextureFormats, PixelCopyAndTearDown) {
    Context ctx;
    Texture t(&ctx, GL_TEXTURE_2D);
    EXPECT_EQ(t.getData(), nullptr);
    const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    t.setData(bytes, 6);
    ASSERT_NE(t.getData(), nullptr);
    uint8_t out[8] = {};
    t.getDataCopy(out, 2, 3, 3);  // bytes 3..5 to out[2..4]
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), std::vector<uint8_t>({0, 0, 4, 5, 6, 0, 0, 0}));
    t.getDataCopy(out, 0, 4, 3);  // past the copy: nothing
    EXPECT_EQ(out[0], 0);
    t.setData(nullptr, 0);
    EXPECT_EQ(t.getData(), nullptr);

    // A reference survives the tear-down of its wrapper; an own texture
    // does not.
    t.create(2, 2, GL_RGBA, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    const GLuint own = t.textureID();
    Texture ref(&ctx, GL_TEXTURE_2D);
    ref.createFromRef(2, 2, GL_RGBA, GL_TEXTURE_2D, own);
    ref.tearDown();
    EXPECT_EQ(ref.textureID(), 0u);
    EXPECT_TRUE(glIsTexture(own));
    {
        Texture wrapper(&ctx, 2, 2, GL_RGBA, GL_TEXTURE_2D, own);
        EXPECT_TRUE(wrapper.isReference());
        EXPECT_EQ(wrapper.toData().textureID, own);
    }
    EXPECT_TRUE(glIsTexture(own));
    t.setData(bytes, 6);
    t.tearDown();
    EXPECT_FALSE(glIsTexture(own));
    EXPECT_EQ(t.textureID(), 0u);
    EXPECT_EQ(t.getData(), nullptr);
}

}  // namespace
