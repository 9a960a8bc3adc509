#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "effects/render/Context.h"
#include "effects/render/GlChecker.h"
#include "effects/render/RenderBuffer.h"
#include "effects/render/Texture.h"
#include "effects/render/tests/GLTest.h"
#include "effects/script/core/TypedArrays.h"
#include "testing/TempDir.h"

using namespace SaffraFilter;
using effects_test::GLTest;

namespace {

class GpuObjects : public GLTest {};

TEST_F(GpuObjects, EachKindHasItsOwnIdTable) {
    Context ctx;
    const float data[4] = {1, 2, 3, 4};
    Buffer* vb = ctx.createVertexBuffer(sizeof data, data, GL_STATIC_DRAW);
    RenderBuffer* rb = ctx.createDepthRenderBuffer(32, 16);
    FrameBuffer* fb = ctx.createFrameBuffer();
    EXPECT_EQ(vb->id(), 1u);
    EXPECT_EQ(rb->id(), 1u);
    EXPECT_EQ(fb->id(), 1u);
    EXPECT_EQ(rb->width(), 32);
    EXPECT_EQ(rb->height(), 16);
    EXPECT_STRNE(vb->uuid(), "");
    ctx.destroyBuffer(vb);
    Buffer* ib = ctx.createIndexBuffer(8, nullptr, GL_DYNAMIC_DRAW);
    EXPECT_EQ(ib->id(), 1u);
    EXPECT_EQ(ib->type(), GLenum(GL_ELEMENT_ARRAY_BUFFER));

    // Whole-store and partial updates; ranges past the store are refused.
    EXPECT_TRUE(ib->update(0, 8, data));
    EXPECT_TRUE(ib->update(4, 4, data));
    EXPECT_FALSE(ib->update(5, 4, data));
    EXPECT_FALSE(ib->create(8, nullptr, GL_ARRAY_BUFFER, GL_STATIC_DRAW));
    float back[2] = {};
    glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, 8, back);
    EXPECT_EQ(back[0], 1.0f);
    EXPECT_EQ(back[1], 1.0f);
    ib->unbind();
    ctx.destroyBuffer(ib);
    ctx.destroyRenderBuffer(rb);
    ctx.destroyFrameBuffer(fb);
    ctx.destroyBuffer(nullptr);
}

template <class T>
std::vector<T> readBack(Buffer* buffer) {
    std::vector<T> back(buffer->size() / sizeof(T));
    buffer->bind();
    glGetBufferSubData(buffer->type(), 0, buffer->size(), back.data());
    buffer->unbind();
    return back;
}

TEST_F(GpuObjects, BuffersMadeFromTypedArraysHoldTheirElements) {
    Context ctx;
    LuaCpp::FloatArray floats(3);
    for (int i = 0; i < 3; ++i) floats.setNumber(i, 0.5 + i);
    LuaCpp::Uint16Array indices(5);
    for (int i = 0; i < 5; ++i) indices.setNumber(i, 40000 + i);
    Buffer* vb = ctx.createVertexBuffer(&floats, GL_STATIC_DRAW);
    Buffer* ib = ctx.createIndexBuffer(&indices, GL_STATIC_DRAW);
    ASSERT_TRUE(vb != nullptr && ib != nullptr);
    EXPECT_EQ(vb->type(), static_cast<uint32_t>(GL_ARRAY_BUFFER));
    EXPECT_EQ(vb->size(), 12u);
    EXPECT_EQ(readBack<float>(vb), (std::vector<float>{0.5f, 1.5f, 2.5f}));
    EXPECT_EQ(ib->type(), static_cast<uint32_t>(GL_ELEMENT_ARRAY_BUFFER));
    EXPECT_EQ(ib->size(), 10u);
    EXPECT_EQ(readBack<uint16_t>(ib), (std::vector<uint16_t>{40000, 40001, 40002, 40003, 40004}));
    EXPECT_NE(vb->id(), 0u);
    EXPECT_EQ(ib->id(), vb->id() + 1);
    ctx.destroyBuffer(vb);
    ctx.destroyBuffer(ib);
}

TEST_F(GpuObjects, TypedArraysUpdateWholeOrFromAnElement) {
    Context ctx;
    LuaCpp::FloatArray floats(4);
    for (int i = 0; i < 4; ++i) floats.setNumber(i, 10 + i);
    Buffer* vb = ctx.createVertexBuffer(6 * 4, nullptr, GL_STATIC_DRAW);
    ASSERT_TRUE(vb->update(0, 24, std::vector<float>(6, 0.0f).data()));
    EXPECT_TRUE(vb->updateFloatArray(8, &floats));
    EXPECT_EQ(readBack<float>(vb), (std::vector<float>{0, 0, 10, 11, 12, 13}));
    // Elements 1..2 to the start; a range past the array or the buffer is refused.
    EXPECT_TRUE(vb->updateFloatArrayOffset(0, &floats, 1, 2));
    EXPECT_FALSE(vb->updateFloatArrayOffset(0, &floats, 3, 2));
    EXPECT_FALSE(vb->updateFloatArrayOffset(0, &floats, 0xFFFFFFFFu, 2));
    EXPECT_FALSE(vb->updateFloatArray(12, &floats));
    EXPECT_FALSE(vb->updateFloatArray(0, static_cast<LuaCpp::FloatArray*>(nullptr)));
    EXPECT_EQ(readBack<float>(vb), (std::vector<float>{11, 12, 10, 11, 12, 13}));

    LuaCpp::Uint16Array indices(3);
    for (int i = 0; i < 3; ++i) indices.setNumber(i, 7 * (i + 1));
    Buffer* ib = ctx.createIndexBuffer(4 * 2, nullptr, GL_STATIC_DRAW);
    ASSERT_TRUE(ib->update(0, 8, std::vector<uint16_t>(4, 0).data()));
    EXPECT_TRUE(ib->updateUint16Array(2, &indices));
    EXPECT_TRUE(ib->updateUint16ArrayOffset(0, &indices, 2, 1));
    EXPECT_FALSE(ib->updateUint16ArrayOffset(0, &indices, 1, 3));
    EXPECT_FALSE(ib->updateUint16Array(4, &indices));
    EXPECT_EQ(readBack<uint16_t>(ib), (std::vector<uint16_t>{21, 7, 14, 21}));
    ctx.destroyBuffer(vb);
    ctx.destroyBuffer(ib);
}

TEST_F(GpuObjects, FrameBufferOperationsKeepTheCallersBinding) {
    Context ctx;
    GLuint host = 0;
    glGenFramebuffers(1, &host);
    glBindFramebuffer(GL_FRAMEBUFFER, host);
    FrameBuffer* fb = ctx.createFrameBuffer();
    Texture colour(&ctx, GL_TEXTURE_2D);
    colour.create(8, 8, GL_RGBA, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    RenderBuffer* depth = ctx.createDepthRenderBuffer(8, 8);
    fb->attachTexture(GL_TEXTURE_2D, colour.textureID(), GL_COLOR_ATTACHMENT0, 0);
    fb->attachRenderBuffer(depth->glID(), GL_DEPTH_ATTACHMENT);
    EXPECT_EQ(fb->attachedType(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE));
    EXPECT_EQ(fb->attachedID(GL_COLOR_ATTACHMENT0), colour.textureID());
    EXPECT_EQ(fb->attachedMipLevel(GL_COLOR_ATTACHMENT0), 0);
    fb->unattach(GL_COLOR_ATTACHMENT1);  // nothing attached there
    fb->unattachAll();
    EXPECT_EQ(fb->attachedType(GL_COLOR_ATTACHMENT0), GLenum(GL_NONE));
    EXPECT_EQ(fb->attachedType(GL_DEPTH_ATTACHMENT), GLenum(GL_RENDERBUFFER));
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), host);
    EXPECT_GE(FrameBuffer::maxColorAttachments(), 1);
    ctx.destroyRenderBuffer(depth);
    ctx.destroyFrameBuffer(fb);
    FrameBuffer::disable();
    glDeleteFramebuffers(1, &host);
}

TEST_F(GpuObjects, RenderBufferRefusesSizesBeyondTheMaximum) {
    Context ctx;
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
    RenderBuffer rb(&ctx);
    EXPECT_FALSE(rb.set(unsigned(maxSize) + 1, 4, GL_RGBA8));
    EXPECT_EQ(rb.width(), 0);
    EXPECT_TRUE(rb.set(4, 4, GL_RGBA8));
    EXPECT_EQ(rb.internalFormat(), unsigned(GL_RGBA8));
    Texture* d1 = ctx.sharedDepthTexture(64, 48);
    EXPECT_EQ(ctx.sharedDepthTexture(64, 48), d1);
    EXPECT_NE(ctx.sharedDepthTexture(32, 16)->width(), 64);
}

// An opaque 4x4 RGBA picture of one primary (0 red, 1 green, 2 blue).
std::vector<uint8_t> solid4x4(int channel) {
    std::vector<uint8_t> px(4 * 4 * 4);
    for (size_t i = 0; i < px.size(); i += 4) px[i + size_t(channel)] = 255, px[i + 3] = 255;
    return px;
}

TEST_F(GpuObjects, PixelBufferDeliversThePreviousRead) {
    Context ctx;
    const std::vector<uint8_t> red = solid4x4(0), green = solid4x4(1);
    Texture t(&ctx, GL_TEXTURE_2D);
    t.create(4, 4, GL_RGBA, red.data(), GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    const _SF_Texture rec = t.toData();
    PixelBuffer pbo(&ctx, 4, 4);
    std::vector<uint8_t> out(red.size(), 7);
    pbo.copyToMemory(&rec, out.data());
    EXPECT_EQ(out, std::vector<uint8_t>(red.size(), 0));  // nothing read before
    t.update(0, 0, 4, 4, GL_RGBA, green.data());
    pbo.copyToMemory(&rec, out.data());
    EXPECT_EQ(out, red);
    pbo.copyToMemory(&rec, out.data());
    EXPECT_EQ(out, green);
    // A record larger than the buffers is not read past them.
    _SF_Texture big = rec;
    big.width = 400;
    pbo.copyToMemory(&big, out.data());
}

// A record larger than the buffers were made for cannot be read into them or
// mapped from them: the destination, sized for the record, is left as it was.
TEST_F(GpuObjects, ARecordLargerThanTheBuffersLeavesTheDestinationAsItWas) {
    Context ctx;
    const std::vector<uint8_t> red = solid4x4(0);
    Texture t(&ctx, GL_TEXTURE_2D);
    t.create(4, 4, GL_RGBA, red.data(), GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    const _SF_Texture rec = t.toData();
    PixelBuffer pbo(&ctx, 4, 4);
    std::vector<uint8_t> out(red.size());
    pbo.copyToMemory(&rec, out.data());
    pbo.copyToMemory(&rec, out.data());
    ASSERT_EQ(out, red);  // both buffers hold the red picture now
    _SF_Texture big = rec;
    big.width = 400;
    std::vector<uint8_t> wide(size_t(big.width) * size_t(big.height) * 4, 7);
    pbo.copyToMemory(&big, wide.data());
    EXPECT_EQ(wide, std::vector<uint8_t>(wide.size(), 7));
    // The next record that fits is read again, one call late as ever.
    pbo.copyToMemory(&rec, out.data());
    pbo.copyToMemory(&rec, out.data());
    EXPECT_EQ(out, red);
}

// Rows of a picture whose width times its bytes a pixel is no multiple of
// four arrive whole and packed, as the buffers were sized for, under the
// GL's default pack alignment.
TEST_F(GpuObjects, PixelBufferDeliversRowsOfAnyWidth) {
    const struct {
        int width, height, format;
        size_t bytes;
    } cases[] = {{3, 2, GL_RGB, 3}, {5, 3, GL_RGB, 3}, {3, 3, GL_ALPHA, 1}, {3, 2, GL_RGBA, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " bytes " + std::to_string(c.bytes));
        Context ctx;
        const size_t n = size_t(c.width) * size_t(c.height);
        std::vector<uint8_t> px(n * 4);
        for (size_t i = 0; i < n; ++i)
            px[i * 4] = uint8_t(10 + i), px[i * 4 + 1] = 1, px[i * 4 + 2] = 2, px[i * 4 + 3] = uint8_t(100 + i);
        Texture t(&ctx, GL_TEXTURE_2D);
        t.create(c.width, c.height, GL_RGBA, px.data(), GL_NEAREST, GL_CLAMP_TO_EDGE, false);
        const _SF_Texture rec = t.toData();
        PixelBuffer pbo(&ctx, c.width, c.height, c.format);
        std::vector<uint8_t> expected(n * c.bytes);
        for (size_t i = 0; i < n; ++i) {
            if (c.format == GL_ALPHA) {
                expected[i] = px[i * 4 + 3];
                continue;
            }
            for (size_t b = 0; b < c.bytes; ++b) expected[i * c.bytes + b] = px[i * 4 + b];
        }
        std::vector<uint8_t> out(expected.size(), 7);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        pbo.copyToMemory(&rec, out.data());
        pbo.copyToMemory(&rec, out.data());
        EXPECT_EQ(out, expected);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

// A GL without pixel-pack buffers (OpenGL ES 2.0 without the extension):
// each call reads the record's picture straight into the destination, in
// the same call, whatever size the pixel buffer was made for.
TEST_F(GpuObjects, PixelBufferWithoutPackBuffersReadsTheRecordAtOnce) {
    const struct { int width, height; } made[] = {{4, 4}, {2, 2}, {0, 0}};
    for (const auto& m : made) {
        Context ctx;
        ctx.glChecker()->probeFrom({"vendor", "renderer", "OpenGL ES 2.0", "GL_OES_depth24", "OpenGL ES GLSL ES 1.00"});
        ASSERT_FALSE(ctx.glChecker()->isSupportPixelBuffer());
        const std::vector<uint8_t> red = solid4x4(0), green = solid4x4(1);
        Texture t(&ctx, GL_TEXTURE_2D);
        t.create(4, 4, GL_RGBA, red.data(), GL_NEAREST, GL_CLAMP_TO_EDGE, false);
        const _SF_Texture rec = t.toData();
        PixelBuffer pbo(&ctx, m.width, m.height);
        std::vector<uint8_t> out(red.size(), 7);
        pbo.copyToMemory(&rec, out.data());
        EXPECT_EQ(out, red) << m.width << " x " << m.height;
        t.update(0, 0, 4, 4, GL_RGBA, green.data());
        pbo.copyToMemory(&rec, out.data());
        EXPECT_EQ(out, green) << m.width << " x " << m.height;
        GLint pack = -1;
        glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack);
        EXPECT_EQ(pack, 0);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

// Reading a texture back packs its rows for the engine's own buffers; the
// caller's pack alignment is its own and comes back as it was.
TEST_F(GpuObjects, ReadBacksLeaveTheCallersPackAlignment) {
    Context ctx;
    orvane::testing::TempDir dir;
    Texture t(&ctx, GL_TEXTURE_2D);
    std::vector<uint8_t> px(3 * 2 * 4, 200);
    t.create(3, 2, GL_RGBA, px.data(), GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    const _SF_Texture rec = t.toData();
    PixelBuffer pbo(&ctx, 3, 2, GL_RGB);
    std::vector<uint8_t> out(3 * 2 * 4);
    const GLuint fbo = ctx.sharedFrameBufferID();
    const std::string png = (dir / "t.png").string(), jpeg = (dir / "t.jpg").string();
    const struct {
        const char* name;
        std::function<void()> read;
    } reads[] = {
        {"copyTexToMemry RGB", [&] { t.copyTexToMemry(out.data(), fbo, SF_PIXEL_FORMAT_RGB); }},
        {"saveToPng", [&] { t.saveToPng(png.c_str(), fbo); }},
        {"saveToJpeg", [&] { t.saveToJpeg(jpeg.c_str(), fbo, 75); }},
        {"PixelBuffer", [&] { pbo.copyToMemory(&rec, out.data()); }},
    };
    for (const auto& r : reads) {
        glPixelStorei(GL_PACK_ALIGNMENT, 8);
        r.read();
        GLint alignment = 0;
        glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
        EXPECT_EQ(alignment, 8) << r.name;
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

TEST_F(GpuObjects, RenderStateSetters) {
    Context ctx;
    ctx.setCullFace(RS_CullMode_Front);
    GLint face = 0;
    glGetIntegerv(GL_CULL_FACE_MODE, &face);
    EXPECT_EQ(face, GL_FRONT);
    ctx.setCullFace(static_cast<RS_CullMode>(7));  // enables, face unchanged
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    glGetIntegerv(GL_CULL_FACE_MODE, &face);
    EXPECT_EQ(face, GL_FRONT);
    ctx.setCullFace(RS_CullMode_None);
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    glCullFace(GL_BACK);
    ctx.setDepthFunc(RS_DepthFunc_GREATER);
    ctx.setDepthFunc(static_cast<RS_DepthFunc>(9));
    GLint func = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &func);
    EXPECT_EQ(func, GL_GREATER);
    glDepthFunc(GL_LESS);
    ctx.setBlendModeSeparate(RS_BlendFunc_SRC_ALPHA, RS_BlendFunc_INV_SRC_ALPHA, RS_BlendFunc_ONE, RS_BlendFunc_ZERO);
    GLint src = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &src);
    EXPECT_EQ(src, GL_SRC_ALPHA);
    ctx.setBlend(true);
    EXPECT_TRUE(ctx.getBlend());
    ctx.setBlend(false);
    ctx.setBlendMode(RS_BlendFunc_ONE, RS_BlendFunc_ZERO);
    EXPECT_EQ(Context::getPlatform(), SF_Platform_Mac);
    EXPECT_GT(ctx.getGLVersion(), 0);
}

}  // namespace

#include "effects/foundation/ImageLoadData.h"

namespace {
TEST_F(GpuObjects, PvrtcImagesAreReadButNotUploaded) {
    Context ctx;
    ImageLoadData pvrtc(true, 8, 8, TEX_TYPE_2D, 0, 0x8C02, 0);  // 4 bits a pixel, RGB
    memset(pvrtc.allocData(32, 0, 0), 0, 32);
    Texture t(&ctx, GL_TEXTURE_2D);
    t.create(&pvrtc, false, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    EXPECT_EQ(t.textureID(), 0u);
}
}  // namespace

#include <memory>

#include "effects/foundation/Utils.h"
#include "effects/render/BaseObject.h"

namespace {
class Loading : public BaseObject {
public:
    explicit Loading(bool* gone) : gone_(gone) {}
    ~Loading() override { *gone_ = true; }
    bool canDestroy() const override { return ready; }
    bool ready = false;

private:
    bool* gone_;
};

TEST_F(GpuObjects, ContextClockScratchBufferAndDelayedDestruction) {
    const uint64_t start = 1700000000000ull;  // wall-clock milliseconds
    uint64_t now = start;
    SetCurrentTimeSource([&] { return now; });
    {
        auto owned = std::make_unique<Context>();
        Context& ctx = *owned;
        // The clock starts at the first frame, not when the context is made.
        EXPECT_EQ(ctx.baseTime(), 0u);
        now += 70;
        ctx.updateTimestamp();
        EXPECT_EQ(ctx.timestamp(), 0u);
        EXPECT_EQ(ctx.baseTime(), start + 70);
        now += 250;
        ctx.updateTimestamp();
        EXPECT_EQ(ctx.timestamp(), 250u);
        ctx.setTimestamp(5000);
        now += 10;
        ctx.updateTimestamp();
        EXPECT_EQ(ctx.timestamp(), 5010u);
        ctx.setTimestamp(2000000001ull);  // past about 23 days: restarts
        ctx.updateTimestamp();
        EXPECT_EQ(ctx.timestamp(), 0u);

        const char text[] = "hello";
        char* copy = ctx.copyToTempBuffer(text, sizeof text);
        EXPECT_STREQ(copy, "hello");
        EXPECT_EQ(ctx.loadTextFromFile("/nonexistent/file"), "");
        EXPECT_EQ(ctx.sendMessage(3, "hi"), SF_Result_InvalidFrameHandler);

        bool gone = false;
        auto* object = new Loading(&gone);
        EXPECT_TRUE(ctx.delayDestroyObject(object));
        EXPECT_FALSE(ctx.delayDestroyObject(object));
        ctx.applyPerformFunctions();
        EXPECT_FALSE(gone);
        object->ready = true;
        ctx.applyPerformFunctions();
        EXPECT_TRUE(gone);
        // One still loading when the context ends goes with it.
        bool second = false;
        ctx.delayDestroyObject(new Loading(&second));
        ctx.callBackCaller()->performFunctionInCallerThread([&] { now += 1; });
        ctx.applyPerformFunctions();
        EXPECT_EQ(now, start + 331);
        owned.reset();
        EXPECT_TRUE(second);
    }
    SetCurrentTimeSource(nullptr);
}

// A background task's completion hands over what it held when it is done
// with: once the completions of a round have run and gone, an object that
// was waiting for what they held is destroyed in the same round.
TEST_F(GpuObjects, CompletionsAreGoneBeforeTheWaitingObjectsAreWalked) {
    Context ctx;
    bool gone = false;
    auto* object = new Loading(&gone);
    ASSERT_TRUE(ctx.delayDestroyObject(object));
    struct Hold {
        explicit Hold(Loading* o) : object(o) {}
        ~Hold() { object->ready = true; }
        Loading* object;
    };
    auto hold = std::make_shared<Hold>(object);
    bool ran = false;
    ctx.callBackCaller()->performFunctionInCallerThread([hold, &ran] { ran = true; });
    hold.reset();
    ctx.applyPerformFunctions();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(gone);
}

// A wall clock set back (by the time service, say) does not make the
// context's clock read the difference as some 584 million years: it starts
// again from 0 at the new time.
TEST_F(GpuObjects, ContextClockRestartsWhenTheWallClockGoesBack) {
    uint64_t now = 1700000000000ull;
    SetCurrentTimeSource([&] { return now; });
    {
        Context ctx;
        ctx.updateTimestamp();
        now += 400;
        ctx.updateTimestamp();
        ASSERT_EQ(ctx.timestamp(), 400u);
        now -= 1000;
        ctx.updateTimestamp();
        EXPECT_EQ(ctx.timestamp(), 0u);
        EXPECT_EQ(ctx.baseTime(), now);
        now += 30;
        ctx.updateTimestamp();
        EXPECT_EQ(ctx.timestamp(), 30u);
    }
    SetCurrentTimeSource(nullptr);
}

// The engine numbers the contexts it makes; until it has, a context has
// none.
TEST_F(GpuObjects, AContextHasNoIdUntilItIsGivenOne) {
    Context ctx;
    EXPECT_EQ(ctx.id(), 0u);
    ctx.setContexID(7);
    EXPECT_EQ(ctx.id(), 7u);
}

}  // namespace
