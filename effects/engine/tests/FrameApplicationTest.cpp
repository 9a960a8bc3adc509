#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "effects/engine/BaseFilter.h"
#include "effects/engine/FrameData.h"
#include "effects/engine/GraphicsEngine.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/engine/tests/EngineTestSupport.h"
#include "effects/foundation/PngIO.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/QuadRender.h"
#include "effects/render/Texture.h"
#include "effects/render/TexturePool.h"
#include "effects/render/tests/GLTest.h"
#include "testing/TempDir.h"

using namespace engine_test;
using namespace SaffraFilter;

namespace {

// Test filters registered from outside the catalogue: one inverts its
// input, two fill their output with a colour (through the scissor box).
class InvertFilter : public BaseFilter {
public:
    static BaseFilter* create() { return new InvertFilter; }
    static void destroy(BaseFilter* f) {
        if (auto* self = dynamic_cast<InvertFilter*>(f)) {
            self->tearDown();
            delete self;
        }
    }
    ~InvertFilter() override { context()->destroyCustomShaderPass(pass_); }
    void initRenderer() override {
        pass_ = context()->createCustomShaderPass(
            "attribute vec4 aPosition; attribute vec4 aTextureCoord; varying vec2 v;\n"
            "void main() { gl_Position = aPosition; v = aTextureCoord.xy; }\n",
            "precision mediump float; uniform sampler2D uTexture0; varying vec2 v;\n"
            "void main() { gl_FragColor = vec4(1.0 - texture2D(uTexture0, v).rgb, 1.0); }\n");
    }
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture*) override {
        prepare();
        out->bindFBO(context()->sharedFrameBufferID());
        context()->prepareFullScreenDraw();
        glViewport(0, 0, out->width(), out->height());
        pass_->use();
        pass_->setUniformTexture("uTexture0", 0, in->textureID(), GL_TEXTURE_2D);
        context()->sharedQuadRender()->draw(pass_, false);
    }

private:
    Program* pass_ = nullptr;
};

template <int R, int G, int B>
class FillFilter : public BaseFilter {
public:
    static BaseFilter* create() { return new FillFilter; }
    static void destroy(BaseFilter* f) { delete dynamic_cast<FillFilter*>(f); }
    void initRenderer() override {}
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData*, Texture*, Texture* out, Texture*) override {
        out->bindFBO(context()->sharedFrameBufferID());
        glClearColor(R / 255.0f, G / 255.0f, B / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
};

// A filter that may write over its own input.
class InPlaceFilter : public FillFilter<0, 0, 255> {
public:
    static BaseFilter* create() { return new InPlaceFilter; }
    static void destroy(BaseFilter* f) { delete dynamic_cast<InPlaceFilter*>(f); }
    bool isAllowSameInputOutput() const override { return true; }
};

// A filter whose drawing fails by throwing.
class ThrowingFilter : public BaseFilter {
public:
    static BaseFilter* create() { return new ThrowingFilter; }
    static void destroy(BaseFilter* f) { delete dynamic_cast<ThrowingFilter*>(f); }
    void initRenderer() override {}
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData*, Texture*, Texture*, Texture*) override { throw std::runtime_error("draw failed"); }
};

class FrameApplication : public effects_test::GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        ASSERT_EQ(SF_CreateContext(&ctx_), SF_Result_Success);
        ASSERT_TRUE(RegisterFilter("TestInvert", &InvertFilter::create, &InvertFilter::destroy));
        ASSERT_TRUE(RegisterFilter("TestRed", &FillFilter<255, 0, 0>::create, &FillFilter<255, 0, 0>::destroy));
        ASSERT_TRUE(RegisterFilter("TestGreen", &FillFilter<0, 255, 0>::create, &FillFilter<0, 255, 0>::destroy));
    }
    void TearDown() override {
        EXPECT_EQ(SF_DestroyContext(ctx_), SF_Result_Success);
        EXPECT_EQ(GetGraphicsEngine(), nullptr);
        GLTest::TearDown();
    }
    unsigned filter(const char* type) {
        unsigned id = 0;
        EXPECT_EQ(SF_CreateFilter(ctx_, type, &id), SF_Result_Success);
        return id;
    }
    unsigned ctx_ = 0;
};

TEST_F(FrameApplication, BatchesChainThroughOnePooledTexture) {
    std::vector<uint8_t> px(8 * 4 * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = (i % 4 == 3) ? 255 : uint8_t(i * 5);
    HostTexture in(8, 4, GL_RGBA, px.data()), out(8, 4, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();
    const unsigned inv1 = filter("TestInvert"), inv2 = filter("TestInvert"), inv3 = filter("TestInvert");
    const unsigned two[] = {inv1, inv2}, three[] = {inv1, inv2, inv3};
    ASSERT_EQ(SF_ApplyBatchRGBA(ctx_, two, 2, &i, &o, nullptr, nullptr), SF_Result_Success);
    EXPECT_EQ(out.read(), px);
    ASSERT_EQ(SF_ApplyBatchRGBA(ctx_, three, 3, &i, &o, nullptr, nullptr), SF_Result_Success);
    EXPECT_EQ(out.read()[0], 255 - px[0]);

    // Results: one per accepted step, never past the caller's count; a
    // missing handler ends the batch with its code.
    _SF_Result results[3] = {SF_Result_Failed, SF_Result_Failed, SF_Result_Failed};
    EXPECT_EQ(SF_ApplyFrameBatch(ctx_, three, 3, &i, 1, &o, 1, nullptr, results, 2), SF_Result_Success);
    EXPECT_EQ(results[0], SF_Result_Success);
    EXPECT_EQ(results[1], SF_Result_Success);
    EXPECT_EQ(results[2], SF_Result_Failed);
    const unsigned broken[] = {inv1, 4242, inv3};
    _SF_Result r3[3] = {SF_Result_Failed, SF_Result_Failed, SF_Result_Failed};
    EXPECT_EQ(SF_ApplyFrameBatch(ctx_, broken, 3, &i, 1, &o, 1, nullptr, r3, 3), SF_Result_InvalidEffect);
    EXPECT_EQ(r3[0], SF_Result_Success);
    EXPECT_EQ(r3[1], SF_Result_Failed);
    EXPECT_EQ(SF_ApplyFrameBatch(ctx_, three, 3, &i, 3, &o, 1, nullptr, r3, 3), SF_Result_InvalidInput);
    EXPECT_EQ(SF_ApplyFrameBatch(ctx_, three, 3, &i, 1, &o, 1, nullptr, r3, 0), SF_Result_InvalidInput);
    EXPECT_EQ(GetGraphicsEngine()->getContext(ctx_)->texturePool()->occupiedCount(), 0u);
}

// A scissor box the host left set does not cut what the engine draws. What
// the engine set for its drawing stays so, for the host to set again: the
// scissor test off and every channel written. A texture utility draws under
// the host's colour mask, so the channels the host masked keep what the
// output held.
TEST_F(FrameApplication, TheHostsScissorAndColourMaskDoNotCutTheDrawing) {
    std::vector<uint8_t> px(4 * 4 * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = (i % 4 == 3) ? 255 : uint8_t(40 + i);
    const std::vector<uint8_t> before(px.size(), 9);
    HostTexture in(4, 4, GL_RGBA, px.data()), out(4, 4, GL_RGBA, nullptr), copy(4, 4, GL_RGBA, before.data());
    _SF_Texture i = in.record(), o = out.record(), c = copy.record();
    const unsigned invert = filter("TestInvert");
    auto hostSets = [] {
        glEnable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE);
    };
    glScissor(0, 0, 1, 1);
    hostSets();
    ASSERT_EQ(SF_ApplyRGBA(ctx_, invert, &i, &o, nullptr, nullptr), SF_Result_Success);
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    GLint box[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(box[2], 1);
    GLboolean mask[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_EQ(mask[1], GL_TRUE);
    hostSets();
    ASSERT_EQ(SF_CopyTexture(ctx_, &i, &c), SF_Result_Success);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    const std::vector<uint8_t> inverted = out.read(), copied = copy.read();
    for (size_t k = 0; k < px.size(); ++k) {
        if (k % 4 == 3) continue;
        EXPECT_EQ(inverted[k], 255 - px[k]) << k;
        EXPECT_EQ(copied[k], k % 4 == 1 ? before[k] : px[k]) << k;
    }
}

// A batch takes its intermediate texture at the size of the caller's
// output: without an output it is refused before anything is taken.
TEST_F(FrameApplication, BatchesWithoutAnOutputAreRefused) {
    HostTexture in(8, 4, GL_RGBA, nullptr);
    _SF_Texture i = in.record();
    const unsigned inv = filter("TestInvert");
    const unsigned one[] = {inv};
    _SF_Result results[1] = {SF_Result_Failed};
    EXPECT_EQ(SF_ApplyBatchRGBA(ctx_, one, 1, &i, nullptr, nullptr, nullptr), SF_Result_InvalidInput);
    EXPECT_EQ(SF_ApplyBatchYUV(ctx_, one, 1, &i, &i, nullptr, nullptr, nullptr), SF_Result_InvalidInput);
    EXPECT_EQ(SF_ApplyFrameBatch(ctx_, one, 1, &i, 1, nullptr, 0, nullptr, results, 1), SF_Result_InvalidInput);
    EXPECT_EQ(results[0], SF_Result_Failed);
    // An output list declared empty is not read, whatever its pointer holds.
    std::vector<uint8_t> kept(8 * 4 * 4, 77);
    HostTexture out(8, 4, GL_RGBA, kept.data());
    _SF_Texture o = out.record();
    EXPECT_EQ(SF_ApplyFrameBatch(ctx_, one, 1, &i, 1, &o, 0, nullptr, results, 1), SF_Result_InvalidInput);
    EXPECT_EQ(results[0], SF_Result_Failed);
    EXPECT_EQ(out.read(), kept);
    EXPECT_EQ(GetGraphicsEngine()->getContext(ctx_)->texturePool()->occupiedCount(), 0u);
    EXPECT_EQ(GetGraphicsEngine()->getContext(ctx_)->texturePool()->freeCount(), 0u);
}

// A batch with no input still chains: the first handler is handed the
// missing input and its own answer stands, and the pooled texture is taken
// and given back as for any batch.
TEST_F(FrameApplication, ABatchWithoutAnInputLeavesItToItsFirstHandler) {
    unsigned game = 0;
    ASSERT_EQ(SF_CreateEmptyGame(ctx_, &game, ""), SF_Result_Success);
    const unsigned inv = filter("TestInvert");
    HostTexture out(8, 4, GL_RGBA, nullptr);
    _SF_Texture o = out.record();
    TexturePool* pool = GetGraphicsEngine()->getContext(ctx_)->texturePool();
    struct Case {
        unsigned id;
        _SF_Result result;  // the handler's answer to a missing input
    } cases[] = {{game, SF_Result_Success}, {inv, SF_Result_InvalidInput}};
    for (const auto& c : cases) {
        const unsigned ids[] = {c.id};
        EXPECT_EQ(SF_ApplyBatchRGBA(ctx_, ids, 1, nullptr, &o, nullptr, nullptr), c.result) << c.id;
        _SF_Result results[1] = {SF_Result_Failed};
        EXPECT_EQ(SF_ApplyFrameBatch(ctx_, ids, 1, nullptr, 1, &o, 1, nullptr, results, 1), c.result) << c.id;
        EXPECT_EQ(results[0], c.result == SF_Result_Success ? SF_Result_Success : SF_Result_Failed) << c.id;
        EXPECT_EQ(SF_ApplyFrameBatch(ctx_, ids, 1, nullptr, 2, &o, 1, nullptr, results, 1), SF_Result_InvalidInput)
            << c.id;
    }
    const unsigned ids[] = {inv};
    EXPECT_EQ(SF_ApplyBatchYUV(ctx_, ids, 1, nullptr, nullptr, &o, nullptr, nullptr), SF_Result_InvalidInput);
    EXPECT_EQ(pool->occupiedCount(), 0u);
    EXPECT_EQ(pool->freeCount(), 1u);
}

// The context applies a handler to whole vectors of records as to counted
// arrays, and tells which handlers may write over their input.
TEST_F(FrameApplication, ContextTakesRecordVectorsAndTellsInPlaceHandlers) {
    Context* c = GetGraphicsEngine()->getContext(ctx_);
    ASSERT_TRUE(RegisterFilter("TestInPlace", &InPlaceFilter::create, &InPlaceFilter::destroy));
    std::vector<uint8_t> px(4 * 4 * 4, 40);
    HostTexture in(4, 4, GL_RGBA, px.data()), out(4, 4, GL_RGBA, nullptr);
    const _SF_Texture i = in.record(), o = out.record();
    const unsigned invert = filter("TestInvert"), inPlace = filter("TestInPlace");
    ASSERT_EQ(c->applyFrame(invert, nullptr, std::vector<_SF_Texture>{i}, std::vector<_SF_Texture>{o}),
              SF_Result_Success);
    EXPECT_EQ(out.read()[0], 255 - 40);
    EXPECT_EQ(c->applyFrame(invert, nullptr, std::vector<_SF_Texture>{}, std::vector<_SF_Texture>{o}),
              SF_Result_InvalidInput);
    EXPECT_EQ(c->applyFrame(4242, nullptr, std::vector<_SF_Texture>{i}, std::vector<_SF_Texture>{o}),
              SF_Result_InvalidEffect);

    struct Case {
        unsigned id;
        _SF_Result result;
        int allowed;  // 7: left as it was
    } cases[] = {{invert, SF_Result_Success, 0},
                 {inPlace, SF_Result_Success, 1},
                 {4242, SF_Result_InvalidInput, 7},
                 {0, SF_Result_InvalidInput, 7}};
    for (const auto& k : cases) {
        int allowed = 7;
        EXPECT_EQ(c->isAllowSameInputOutput(k.id, &allowed), k.result) << k.id;
        EXPECT_EQ(allowed, k.allowed) << k.id;
        allowed = 7;
        EXPECT_EQ(SF_IsAllowSameInputOutput(ctx_, k.id, &allowed), k.result) << k.id;
        EXPECT_EQ(allowed, k.allowed) << k.id;
    }
    // A missing answer pointer is the interface's to refuse; the context
    // writes through the one it is given.
    unsigned count = 0;
    EXPECT_EQ(SF_IsAllowSameInputOutput(ctx_, inPlace, nullptr), SF_Result_InvalidInput);
    EXPECT_EQ(SF_GetRequiredInputCount(ctx_, inPlace, nullptr), SF_Result_InvalidInput);
    EXPECT_EQ(SF_GetRequiredOutputCount(ctx_, inPlace, nullptr), SF_Result_InvalidInput);
    EXPECT_EQ(SF_GetRequiredInputCount(ctx_, inPlace, &count), SF_Result_Success);
    EXPECT_EQ(count, 1u);
    // The context is looked up first: without one the answer is 1 whatever
    // the pointer.
    const unsigned ids[] = {inPlace};
    EXPECT_EQ(SF_IsAllowSameInputOutput(ctx_ + 100, inPlace, nullptr), SF_Result_Failed);
    EXPECT_EQ(SF_GetRequiredInputCount(ctx_ + 100, inPlace, nullptr), SF_Result_Failed);
    EXPECT_EQ(SF_GetRequiredOutputCount(ctx_ + 100, inPlace, nullptr), SF_Result_Failed);
    EXPECT_EQ(SF_GetRequiredFrameData(ctx_ + 100, ids, 1, nullptr), SF_Result_Failed);
}

// A filter reads one RGBA picture: further inputs (the second side of a
// transition, an effect's extra media) are not taken for the planes of an
// NV12 frame, nor refused.
TEST_F(FrameApplication, AFilterDrawsItsFirstInputWhateverTheInputCount) {
    std::vector<uint8_t> first(4 * 4 * 4, 40), other(4 * 4 * 4, 200);
    HostTexture a(4, 4, GL_RGBA, first.data()), b(4, 4, GL_RGBA, other.data()), c(4, 4, GL_RGBA, other.data());
    const unsigned invert = filter("TestInvert");
    for (unsigned count : {2u, 3u}) {
        HostTexture out(4, 4, GL_RGBA, nullptr);
        _SF_Texture ins[3] = {a.record(), b.record(), c.record()}, o = out.record();
        EXPECT_EQ(SF_ApplyFrame(ctx_, invert, ins, count, &o, 1, nullptr), SF_Result_Success) << count;
        const std::vector<uint8_t> px = out.read();
        EXPECT_EQ(px[0], 255 - 40) << count;
        EXPECT_EQ(px[px.size() - 2], 255 - 40) << count;
    }
}

TEST_F(FrameApplication, SplitScreenDrawsEachSideThenComposites) {
    HostTexture in(64, 8, GL_RGBA, nullptr), out(64, 8, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();
    const unsigned red = filter("TestRed"), green = filter("TestGreen");
    auto redAt = [&](int x) { return int(out.read()[size_t(x) * 4]); };
    ASSERT_EQ(SF_ApplyDoubleEffectRGBA(ctx_, red, green, 0, &i, 0.005f, &o, nullptr, nullptr), SF_Result_Success);
    EXPECT_EQ(redAt(0), 0);  // B alone
    ASSERT_EQ(SF_ApplyDoubleEffectRGBA(ctx_, red, green, 0, &i, 0.995f, &o, nullptr, nullptr), SF_Result_Success);
    EXPECT_EQ(redAt(63), 255);  // A alone
    ASSERT_EQ(SF_ApplyDoubleEffectRGBA(ctx_, red, green, 0, &i, 0.5f, &o, nullptr, nullptr), SF_Result_Success);
    EXPECT_EQ(redAt(0), 255);
    EXPECT_EQ(redAt(31), 255);
    EXPECT_EQ(redAt(32), 0);
    EXPECT_EQ(redAt(63), 0);
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
}

// Between the two ends the split position is taken from the output's size:
// without an output there is nothing to split, and nothing is drawn.
TEST_F(FrameApplication, SplitScreenWithoutAnOutputIsRefused) {
    HostTexture in(64, 8, GL_RGBA, nullptr);
    _SF_Texture i = in.record();
    const unsigned red = filter("TestRed"), green = filter("TestGreen");
    TexturePool* pool = GetGraphicsEngine()->getContext(ctx_)->texturePool();
    const size_t free = pool->freeCount();
    EXPECT_EQ(SF_ApplyDoubleEffectRGBA(ctx_, red, green, 1, &i, 0.5f, nullptr, nullptr, nullptr),
              SF_Result_InvalidInput);
    EXPECT_EQ(pool->occupiedCount(), 0u);
    EXPECT_EQ(pool->freeCount(), free);
}

TEST_F(FrameApplication, TransitionsApplyOneSideAtTheEnds) {
    HostTexture in(8, 8, GL_RGBA, nullptr), out(8, 8, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();
    const unsigned red = filter("TestRed"), green = filter("TestGreen");
    ASSERT_EQ(SF_ApplyFrameTransit(ctx_, red, green, 0, &i, 1, 0.0f, &o, 1, nullptr), SF_Result_Success);
    EXPECT_EQ(out.read()[0], 255);
    ASSERT_EQ(SF_ApplyFrameTransit(ctx_, red, green, 0, &i, 1, 1.0f, &o, 1, nullptr), SF_Result_Success);
    EXPECT_EQ(out.read()[1], 255);
    EXPECT_EQ(SF_ApplyFrameTransit(ctx_, red, green, 0, &i, 1, 0.5f, &o, 1, nullptr), SF_Result_InvalidInput);
    // A filter is no transition effect.
    EXPECT_EQ(SF_ApplyFrameTransit(ctx_, red, green, red, &i, 1, 0.5f, &o, 1, nullptr), SF_Result_InvalidInput);
    const unsigned a[] = {red}, b[] = {green};
    _SF_Result results[1];
    ASSERT_EQ(SF_ApplyFrameBatchTransit(ctx_, a, 1, b, 1, 0, 1.0f, &i, 1, &o, 1, nullptr, results, 1),
              SF_Result_Success);
    EXPECT_EQ(out.read()[1], 255);
    EXPECT_EQ(SF_ApplyFrameBatchTransit(ctx_, a, 1, b, 1, red, 0.5f, &i, 1, &o, 1, nullptr, results, 1),
              SF_Result_InvalidInput);
    // Between the ends the sides take the first input's size: a missing
    // input list is refused before anything is taken.
    EXPECT_EQ(SF_ApplyFrameTransit(ctx_, red, green, red, nullptr, 1, 0.5f, &o, 1, nullptr), SF_Result_InvalidInput);
    EXPECT_EQ(SF_ApplyFrameBatchTransit(ctx_, a, 1, b, 1, red, 0.5f, nullptr, 1, &o, 1, nullptr, results, 1),
              SF_Result_InvalidInput);
    EXPECT_EQ(GetGraphicsEngine()->getContext(ctx_)->texturePool()->occupiedCount(), 0u);
}

TEST_F(FrameApplication, SaveTextureWritesPngOrJpegByExtension) {
    orvane::testing::TempDir dir;
    std::vector<uint8_t> px(6 * 4 * 4);
    for (size_t i = 0; i < px.size(); i += 4) px[i] = 200, px[i + 1] = 40, px[i + 2] = 90, px[i + 3] = 255;
    HostTexture t(6, 4, GL_RGBA, px.data());
    _SF_Texture rec = t.record();
    struct Case {
        const char* name;
        bool jpeg;
    } cases[] = {{"a.png", false}, {"b.JPG", true}, {"c.jpeg", true}, {"noext", false}, {"d.bmp", false}};
    for (const auto& c : cases) {
        const std::string path = dir.path().string() + "/" + c.name;
        ASSERT_EQ(SF_SaveTexture(ctx_, &rec, path.c_str()), SF_Result_Success) << c.name;
        int w = 0, h = 0;
        unsigned char* back = c.jpeg ? LoadJpeg(path, w, h) : LoadPng(path, w, h);
        ASSERT_NE(back, nullptr) << c.name;
        EXPECT_EQ(w, 6);
        EXPECT_EQ(h, 4);
        EXPECT_NEAR(back[0], 200, c.jpeg ? 8 : 0) << c.name;
        EXPECT_NEAR(back[2], 90, c.jpeg ? 8 : 0) << c.name;
        free(back);
    }
    EXPECT_EQ(SF_SaveTexture(ctx_, &rec, (dir.path().string() + "/missing/x.png").c_str()), SF_Result_Failed);
    EXPECT_EQ(SF_SaveTexture(ctx_, nullptr, "x.png"), SF_Result_InvalidInput);
    // The caller's texture survives the save.
    EXPECT_TRUE(glIsTexture(t.id));
}

TEST_F(FrameApplication, ContextSavesTexturesAndUploadsFramePixels) {
    Context* context = GetGraphicsEngine()->getContext(ctx_);
    orvane::testing::TempDir dir;
    // Odd width: RGB rows of 9 bytes must not be read as 4-byte aligned.
    const int w = 3, h = 2;
    std::vector<uint8_t> rgb(w * h * 3), rgba(w * h * 4);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(10 + i);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(100 + i);
    HostTexture t(w, h, GL_RGBA, nullptr);
    _SF_Texture rec = t.record();
    _SF_FrameData frame{};
    frame.imageData = rgb.data();
    frame.width = w;
    frame.height = h;
    frame.format = 1;
    context->frameDataToTexture(&frame, &rec);
    std::vector<uint8_t> expected;
    for (size_t p = 0; p < size_t(w * h); ++p)
        expected.insert(expected.end(), {rgb[3 * p], rgb[3 * p + 1], rgb[3 * p + 2], 255});
    EXPECT_EQ(t.read(), expected);
    GLint alignment = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 4);

    frame.imageData = rgba.data();
    frame.format = 3;
    context->frameDataToTexture(&frame, &rec);
    EXPECT_EQ(t.read(), rgba);
    // Frames without pixels or size leave the texture as it was.
    LogCapture log;
    for (int c = 0; c < 3; ++c) {
        _SF_FrameData bad = frame;
        if (c == 0) bad.imageData = nullptr;
        if (c == 1) bad.width = 0;
        if (c == 2) bad.height = -1;
        context->frameDataToTexture(&bad, &rec);
    }
    context->frameDataToTexture(nullptr, &rec);
    context->frameDataToTexture(&frame, nullptr);
    EXPECT_EQ(log.count("Context::frameDataToTexture, invalid frame or texture."), 5u);
    EXPECT_EQ(t.read(), rgba);

    const std::string path = dir.path().string() + "/saved.png";
    EXPECT_TRUE(context->saveTexture(&rec, path.c_str()));
    int rw = 0, rh = 0;
    unsigned char* back = LoadPng(path, rw, rh);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(rw, w);
    EXPECT_EQ(rh, h);
    free(back);
    EXPECT_FALSE(context->saveTexture(&rec, (dir.path().string() + "/missing/x.png").c_str()));
    EXPECT_FALSE(context->saveTexture(nullptr, path.c_str()));
}

TEST_F(FrameApplication, TextureHelpersNeedAContext) {
    uint8_t px[4] = {1, 2, 3, 4};
    Texture* t = CreateTexture(ctx_, 1, 1, GL_RGBA, GL_TEXTURE_2D, px);
    ASSERT_NE(t, nullptr);
    Texture* ref = CreateReferenceTexture(ctx_, 1, 1, GL_RGBA, GL_TEXTURE_2D, t->textureID());
    ASSERT_NE(ref, nullptr);
    DestroyTexture(ctx_, ref);
    EXPECT_TRUE(glIsTexture(t->textureID()));
    DestroyTexture(ctx_, t);
    EXPECT_EQ(CreateTexture(ctx_ + 9, 1, 1, GL_RGBA, GL_TEXTURE_2D, px), nullptr);
    PixelBuffer* pbo = CreatePixelBuffer(ctx_, 1, 1, GL_RGBA);
    EXPECT_NE(pbo, nullptr);
    DestroyPixelBuffer(ctx_, pbo);
    EXPECT_EQ(CreateCustomShaderPass(ctx_, "void main(){", "x"), nullptr);
}

// An application that ends by a throw still counts towards the pool's
// periodic release: free render targets of a stream whose handler keeps
// failing are given back like any others.
TEST_F(FrameApplication, AThrownApplicationStillRunsTheFinishHook) {
    ASSERT_TRUE(RegisterFilter("TestThrow", &ThrowingFilter::create, &ThrowingFilter::destroy));
    const unsigned f = filter("TestThrow");
    HostTexture in(4, 4, GL_RGBA, nullptr), out(4, 4, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();
    TexturePool* pool = GetGraphicsEngine()->getContext(ctx_)->texturePool();
    pool->releaseTextureOccupied(pool->getUnoccupiedTexture(16, 16, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false));
    ASSERT_EQ(pool->freeCount(), 1u);
    for (int n = 0; n < 60; ++n) ASSERT_EQ(SF_ApplyRGBA(ctx_, f, &i, &o, nullptr, nullptr), SF_Result_Failed);
    EXPECT_EQ(pool->freeCount(), 0u);
}

}  // namespace
