#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "effects/foundation/Log.h"
#include "effects/foundation/PngIO.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"
#include "effects/render/tests/GLTest.h"
#include "effects/render2d/UISpriteRenderer.h"
#include "testing/TempDir.h"

using namespace SaffraFilter;
using effects_test::GLTest;
using effects_test::readBack;

namespace {

std::vector<std::string> gLines;
void keepLine(const char* line) { gLines.emplace_back(line); }
int linesWith(const char* text) {
    int n = 0;
    for (const auto& l : gLines) n += l.find(text) != std::string::npos;
    return n;
}

class UISpriteTest : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        gLines.clear();
        SetLogCallback(keepLine);
    }
    void TearDown() override {
        SetLogCallback(nullptr);
        GLTest::TearDown();
    }
    // A picture of one colour under the renderer's resource directory.
    void picture(const std::string& name, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
        std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
        for (size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = 255;
        ASSERT_TRUE(SavePngToFile((dir_.path() / name).c_str(), px.data(), w, h, SF_PIXEL_FORMAT_RGBA));
    }
    std::string dir() const { return dir_.path().string(); }
    // Screen, content and target all one square.
    static void square(UISpriteRenderer& r, int side) {
        r.setScreenSize(side, side);
        r.setContentSize(side, side);
        r.setTargetSize(side, side);
    }
    // One frame of the sprites into a cleared square target.
    static void frameInto(Context& ctx, const _SF_Texture& t, UISpriteRenderer& r, int side) {
        ctx.bindFBO(&t);
        glViewport(0, 0, side, side);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        r.updateSprites();
        r.drawSprites();
        ctx.unbindFBO();
    }
    unsigned long long now_ = 1000;
    orvane::testing::TempDir dir_;
};

Vec4f apply(const Matrix4f& m, float x, float y) { return m * Vec4f(x, y, 0, 1); }

}  // namespace

TEST_F(UISpriteTest, GameSizeFitsContentThenTarget) {
    Context ctx;
    UISpriteRenderer r(&ctx, dir().c_str(), false);
    r.setScreenSize(1920, 1080);
    r.setContentSize(720, 1280);
    r.setTargetSize(720, 1280);
    int w, h;
    r.getGameSize(w, h);
    EXPECT_EQ(w, 607);
    EXPECT_EQ(h, 1079);
    EXPECT_FLOAT_EQ(r.getSpriteScale(), 607.0f / 720.0f);
}

// Scripts may set any side to zero, in any order; the fit keeps its integer
// rule wherever it can divide and never divides by zero.
TEST_F(UISpriteTest, GameSizeWithZeroSides) {
    struct Row {
        int sw, sh, cw, ch, tw, th;
        int gw, gh;
        float scale;
    };
    const Row rows[] = {
        // A zero-wide content fits as zero wide, and so does the target in it.
        {1920, 1080, 0, 5, 720, 1280, 0, 0, 0.0f},
        // Content set before the screen: nothing to scale the content by.
        {0, 0, 0, 5, 720, 1280, 0, 0, 0.0f},
        // No target yet: the fitted content is the game, drawn unscaled.
        {1920, 1080, 720, 1280, 0, 0, 607, 1080, 1.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message()
                     << row.sw << "x" << row.sh << " " << row.cw << "x" << row.ch << " " << row.tw << "x" << row.th);
        Context ctx;
        UISpriteRenderer r(&ctx, dir().c_str(), false);
        r.setScreenSize(row.sw, row.sh);
        r.setContentSize(row.cw, row.ch);
        r.setTargetSize(row.tw, row.th);
        int w = -1, h = -1;
        r.getGameSize(w, h);
        EXPECT_EQ(w, row.gw);
        EXPECT_EQ(h, row.gh);
        EXPECT_FLOAT_EQ(r.getSpriteScale(), row.scale);
    }
}

TEST_F(UISpriteTest, SpriteMatricesAnchorsAndAlignment) {
    Matrix4f m;
    UISpriteRenderer::BuildSpriteMatrix(m, 0, 0, 100, 50, 200, 100, 0, Vec2f(0.5f, 0.5f));
    Vec4f p = apply(m, -1, 1);
    EXPECT_NEAR(p.x, -0.5f, 1e-6);
    EXPECT_NEAR(p.y, 0.5f, 1e-6);
    UISpriteRenderer::BuildSpriteMatrix(m, 0, 0, 100, 50, 200, 100, 0, Vec2f(0, 0));
    p = apply(m, -1, 1);
    EXPECT_NEAR(p.x, 0, 1e-6);
    EXPECT_NEAR(p.y, 0, 1e-6);
    // Before a screen size is known a sprite lands nowhere on the picture.
    UISpriteRenderer::BuildSpriteMatrix(m, 0, 0, 100, 50, 0, 0, 0, Vec2f(0.5f, 0.5f));
    p = apply(m, -1, 1);
    EXPECT_FALSE(std::isfinite(p.x));
    EXPECT_FALSE(std::isfinite(p.y));

    Context ctx;
    UISpriteRenderer r(&ctx, dir().c_str(), false);
    r.setScreenSize(1920, 1080);
    r.setContentSize(720, 1280);
    r.setTargetSize(720, 1280);
    r.enableSpriteScale(false);
    const int id = r.addSprite("a.png", 0, 0, 2, 2, 0, 2 | 4, 0, Vec2f(0.5f, 0.5f), Color());
    const Vec4f c = apply(r.spriteMatrix(*r.sprite(id)), 0, 0);  // the sprite's centre
    EXPECT_NEAR(c.x, -303.0f * 2 / 1920, 1e-5);
    EXPECT_NEAR(c.y, 539.0f * 2 / 1080, 1e-5);  // y down before the reflection
}

TEST_F(UISpriteTest, SpritesTableDrawOrderAndMissingIds) {
    Context ctx;
    UISpriteRenderer r(&ctx, dir().c_str(), false);
    const int a = r.addSprite("a", 1, 2, 3, 4, 5, 0, 0, Vec2f(), Color());
    const int b = r.addSprite("b", 0, 0, 1, 1, 1, 0, 0, Vec2f(), Color());
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(r.getSpritePos(a).y, 2);
    int w, h;
    r.getSpriteSize(99, w, h);
    EXPECT_EQ(w, 0);
    EXPECT_FALSE(r.isSpriteVisible(99));
    r.setSpritePos(99, 5, 5);  // nothing happens
    r.removeSprite(a);
    EXPECT_EQ(r.sprite(a), nullptr);
    r.clearSprite();
    EXPECT_EQ(r.addSprite("c", 0, 0, 1, 1, 0, 0, 0, Vec2f(), Color()), 0);
}

TEST_F(UISpriteTest, AtlasPackingShelvesAndOverflow) {
    Context ctx;
    picture("wide.png", 1000, 100, 255, 0, 0);
    picture("wide2.png", 1000, 100, 0, 255, 0);
    picture("wide3.png", 1000, 100, 0, 0, 255);
    UISpriteRenderer r(&ctx, dir().c_str(), true);
    r.setScreenSize(100, 100);
    for (const char* n : {"wide.png", "wide2.png", "wide3.png"})
        r.addSprite(n, 0, 0, 10, 10, 0, 0, 0, Vec2f(), Color());
    r.updateSprites();
    Vec4f rect;
    ASSERT_TRUE(r.atlasRect("wide2.png", rect));
    EXPECT_FLOAT_EQ(rect.x * 2048, 1001);
    ASSERT_TRUE(r.atlasRect("wide3.png", rect));
    EXPECT_FLOAT_EQ(rect.x, 0);
    EXPECT_FLOAT_EQ(rect.y * 2048, 101);
    EXPECT_EQ(r.batchVertices().size(), 12u);

    picture("tall.png", 1, 2047, 9, 9, 9);
    UISpriteRenderer fits(&ctx, dir().c_str(), true);
    fits.addSprite("tall.png", 0, 0, 1, 1, 0, 0, 0, Vec2f(), Color());
    fits.updateSprites();
    EXPECT_TRUE(fits.atlasRect("tall.png", rect));

    picture("huge.png", 1, 2048, 9, 9, 9);
    UISpriteRenderer over(&ctx, dir().c_str(), true);
    over.addSprite("huge.png", 0, 0, 1, 1, 0, 0, 0, Vec2f(), Color());
    over.updateSprites();
    EXPECT_EQ(linesWith("UISpriteRenderer: atlas over max size"), 2);
    EXPECT_EQ(linesWith("always over atlas size"), 1);
    EXPECT_TRUE(over.batchVertices().size() == 4u);
}

// A picture wider than the atlas does not fit it: packing overflows (the
// atlas cannot hold a copy past its right edge), as a too tall one does.
TEST_F(UISpriteTest, APictureWiderThanTheAtlasOverflows) {
    Context ctx;
    picture("broad.png", 32, 4, 255, 0, 0);
    UISpriteRenderer r(&ctx, dir().c_str(), true, 16);
    r.addSprite("broad.png", 0, 0, 1, 1, 0, 0, 0, Vec2f(), Color());
    r.updateSprites();
    Vec4f rect;
    EXPECT_FALSE(r.atlasRect("broad.png", rect));
    EXPECT_EQ(linesWith("UISpriteRenderer: atlas over max size"), 2);
    EXPECT_EQ(linesWith("always over atlas size"), 1);
}

// A picture the context's texture cache already holds without its pixels
// (loaded by someone else) is packed from what the GPU holds, not from an
// empty copy.
TEST_F(UISpriteTest, APictureCachedWithoutPixelsIsPackedFromTheGpu) {
    Context ctx;
    picture("red.png", 2, 2, 255, 0, 0);
    const std::string path = dir() + "/red.png";
    Texture* held = ctx.loadTextureFromFile(path.c_str(), GL_TEXTURE_2D, GL_LINEAR, GL_CLAMP_TO_EDGE, false, false);
    ASSERT_NE(held, nullptr);
    UISpriteRenderer r(&ctx, dir().c_str(), true, 16);
    r.addSprite("red.png", 0, 0, 1, 1, 0, 0, 0, Vec2f(), Color());
    r.updateSprites();
    Vec4f rect;
    ASSERT_TRUE(r.atlasRect("red.png", rect));
    Texture* atlas = r.getAtlasTexture();
    ASSERT_NE(atlas, nullptr);
    const std::vector<uint8_t> px = readBack(ctx, *atlas);
    EXPECT_EQ(px[0], 255);  // the atlas's first texel holds the picture
    EXPECT_EQ(px[3], 255);
    ctx.destroyTexture(held);
}

TEST_F(UISpriteTest, BatchAndSingleDrawsPutSpritesWhereTheyBelong) {
    Context ctx;
    picture("red.png", 4, 4, 255, 0, 0);
    picture("green.png", 4, 4, 0, 255, 0);
    Texture* out = ctx.createTexture(64, 64);
    const _SF_Texture t = out->toData();
    const int32_t side = 64;  // the design size updateSprites reads
    ctx.setConfig(SF_ConfigKey_ScreenWidth, &side);
    ctx.setConfig(SF_ConfigKey_ScreenHeight, &side);
    for (bool batch : {true, false}) {
        UISpriteRenderer r(&ctx, dir().c_str(), batch);
        square(r, 64);
        // Left half red, right half green, placed from the screen centre.
        r.addSprite("red.png", -16, 0, 32, 64, 0, 0, 0, Vec2f(0.5f, 0.5f), Color());
        r.addSprite("green.png", 16, 0, 32, 64, 0, 0, 0, Vec2f(0.5f, 0.5f), Color());
        frameInto(ctx, t, r, 64);
        const auto px = readBack(ctx, *out);
        EXPECT_EQ(px[size_t(32 * 64 + 8) * 4 + 0], 255) << batch;
        EXPECT_EQ(px[size_t(32 * 64 + 56) * 4 + 1], 255) << batch;
        EXPECT_EQ(px[size_t(32 * 64 + 56) * 4 + 0], 0) << batch;
    }
    out->decRef();
}

// The batch drawn is the one the last update built: sprites shown since, or
// a draw before any update, never read past what the buffers hold.
TEST_F(UISpriteTest, ABatchDrawsOnlyWhatTheLastUpdateBuilt) {
    Context ctx;
    picture("red.png", 4, 4, 255, 0, 0);
    Texture* out = ctx.createTexture(16, 16);
    const _SF_Texture t = out->toData();
    UISpriteRenderer r(&ctx, dir().c_str(), true);
    square(r, 16);
    const int shown = r.addSprite("red.png", 0, 0, 8, 8, 0, 0, 0, Vec2f(0.5f, 0.5f), Color());
    const auto primitives = [&] {
        GLuint query = 0;
        glGenQueries(1, &query);
        ctx.bindFBO(&t);
        glViewport(0, 0, 16, 16);
        glBeginQuery(GL_PRIMITIVES_GENERATED, query);
        r.drawSprites();
        glEndQuery(GL_PRIMITIVES_GENERATED);
        ctx.unbindFBO();
        GLuint n = 0xFFFFFFFF;
        glGetQueryObjectuiv(query, GL_QUERY_RESULT, &n);
        glDeleteQueries(1, &query);
        return n;
    };
    EXPECT_EQ(primitives(), 0u);  // nothing built yet
    r.updateSprites();
    EXPECT_EQ(primitives(), 2u);
    for (int i = 0; i < 100; ++i) r.addSprite("red.png", i % 8, 0, 2, 2, 1, 0, 0, Vec2f(0.5f, 0.5f), Color());
    EXPECT_EQ(primitives(), 2u);
    r.setSpriteVisible(shown, false);
    r.updateSprites();
    EXPECT_EQ(primitives(), 200u);
    out->decRef();
}

// A batch indexes its vertices with 16 bits: a sprite past the 16384th
// would wrap onto the first one's corners and draw it a second time.
TEST_F(UISpriteTest, SpritesPastWhatABatchCanIndexDoNotDrawTheFirstAgain) {
    Context ctx;
    picture("red.png", 4, 4, 255, 0, 0);
    Texture* out = ctx.createTexture(16, 16);
    const _SF_Texture t = out->toData();
    const int32_t side = 16;
    ctx.setConfig(SF_ConfigKey_ScreenWidth, &side);
    ctx.setConfig(SF_ConfigKey_ScreenHeight, &side);
    UISpriteRenderer r(&ctx, dir().c_str(), true);
    square(r, 16);
    r.addSprite("red.png", 0, 0, 16, 16, 0, 0, 0, Vec2f(0.5f, 0.5f), Color{1, 1, 1, 0.5f});
    // Far off the picture, after the first in draw order.
    for (int i = 0; i < 16384; ++i) r.addSprite("red.png", 1000, 1000, 2, 2, 1, 0, 0, Vec2f(0.5f, 0.5f), Color());
    frameInto(ctx, t, r, 16);
    const auto px = readBack(ctx, *out);
    EXPECT_NEAR(px[size_t(8 * 16 + 8) * 4], 128, 2) << "the half-covering sprite is drawn once";
    out->decRef();
}

TEST_F(UISpriteTest, InstancesGrowInStepsAndDrawOnlyWhatExists) {
    Context ctx;
    picture("dot.png", 2, 2, 255, 255, 255);
    Texture* out = ctx.createTexture(8, 8);
    const _SF_Texture t = out->toData();
    ctx.bindFBO(&t);
    UISpriteRenderer r(&ctx, dir().c_str(), false);
    r.setGetTimeFunc([this] { return now_; });
    for (int i = 0; i < 12; ++i) r.addInstance(Matrix4f::IDENTITY);
    EXPECT_EQ(r.instanceCapacity(), 1000);
    r.drawSpriteInstanced("dot.png", 5, 10, Color(), Vec4f(1, 1, 0, 0));  // 15 > 12: nothing
    for (int i = 12; i < 1001; ++i) r.addInstance(Matrix4f::IDENTITY);
    EXPECT_EQ(r.instanceCapacity(), 2000);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glViewport(0, 0, 8, 8);
    r.drawSpriteInstanced("dot.png", 5, 10, Color(), Vec4f(1, 1, 0, 0));
    ctx.unbindFBO();
    EXPECT_EQ(readBack(ctx, *out)[3], 255);      // instances cover the whole target
    r.updateInstance(5000, Matrix4f::IDENTITY);  // ignored
    r.clearInstances();
    EXPECT_EQ(r.instanceCount(), 0);
    out->decRef();
}

TEST_F(UISpriteTest, BlendModesLeaveBlendingOff) {
    Context ctx;
    picture("p.png", 2, 2, 1, 2, 3);
    Texture* out = ctx.createTexture(4, 4);
    const _SF_Texture t = out->toData();
    ctx.bindFBO(&t);
    UISpriteRenderer r(&ctx, dir().c_str(), false);
    glBlendFunc(GL_ONE, GL_ZERO);
    r.setBlendMode(3);
    r.drawSprite("p.png", Matrix4f::IDENTITY, Color(), Vec4f(1, 1, 0, 0));
    GLint src = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &src);
    EXPECT_EQ(src, GL_ONE);  // mode 3 keeps the functions
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    r.drawSprite("missing.png", Matrix4f::IDENTITY, Color(), Vec4f(1, 1, 0, 0));
    EXPECT_EQ(linesWith("Texture load failed:"), 1);
    ctx.unbindFBO();
    out->decRef();
}

TEST_F(UISpriteTest, AnimationsOnAnInjectedClock) {
    Context ctx;
    UISpriteRenderer r(&ctx, dir().c_str(), false);
    r.setGetTimeFunc([this] { return now_; });
    const int id = r.addSprite("a", 10, 20, 4, 4, 0, 0, 0, Vec2f(), Color());
    int moved = 0;
    r.moveSpriteTo(id, 110, 20, 2.0f, 1.0f, [&] { ++moved; });
    now_ += 500;
    r.updateSprites();
    EXPECT_EQ(r.getSpritePos(id).x, 10);  // still in its delay
    now_ += 1000;                         // 1.5 s: a quarter of the way
    r.updateSprites();
    EXPECT_FLOAT_EQ(r.getSpritePos(id).x, 35);
    now_ += 2000;
    r.updateSprites();
    EXPECT_EQ(r.getSpritePos(id).x, 110);
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(r.actionCount(), 0u);

    int resized = 0;
    r.resizeSpriteTo(id, 40, 8, 0, 0, [&] { ++resized; });  // no duration: lands at the next update
    r.rotateSpriteTo(id, 90, 1, 0, nullptr);
    r.animateSpriteColorTo(id, Color(0, 0, 0, 0), 1, 0, nullptr);
    now_ += 500;
    r.updateSprites();
    int w, h;
    r.getSpriteSize(id, w, h);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(resized, 1);
    EXPECT_FLOAT_EQ(r.sprite(id)->rotation, 45);
    EXPECT_FLOAT_EQ(r.sprite(id)->color.a, 0.5f);

    r.moveSpriteTo(42, 0, 0, 1, 0, [&] { ++moved; });  // no such sprite: nothing
    EXPECT_EQ(r.sprite(42), nullptr);
}

TEST_F(UISpriteTest, ImageSequencesLoopsAndRemoval) {
    Context ctx;
    UISpriteRenderer r(&ctx, dir().c_str(), false);
    r.setGetTimeFunc([this] { return now_; });
    const int id = r.addSprite("own", 0, 0, 4, 4, 0, 0, 0, Vec2f(), Color());
    const std::string names[3] = {"one", "two", "three"};
    r.addSpriteFrames(id, names, 3);
    int ended = 0;
    r.playSpriteFrames(id, false, false, 2.0f, 0, 0, [&] { ++ended; });
    now_ += 900;
    r.updateSprites();
    EXPECT_EQ(r.sprite(id)->name, "one");  // ⌊0.45 × 4⌋ = 1
    now_ += 2000;
    r.updateSprites();
    EXPECT_EQ(ended, 1);

    r.playSpriteFrames(id, true, false, 1.0f, 3, 0, [&] { ++ended; });
    for (int cycle = 0; cycle < 3; ++cycle) {
        now_ += 1000;
        r.updateSprites();
    }
    EXPECT_EQ(ended, 2);  // three cycles, one callback
    r.playSpriteFrames(id, true, false, 1.0f, 0, 0, [&] { ++ended; });
    for (int cycle = 0; cycle < 5; ++cycle) {
        now_ += 1000;
        r.updateSprites();
    }
    EXPECT_EQ(r.actionCount(), 1u);  // loops for ever
    r.moveSpriteTo(id, 5, 5, 10, 0, nullptr);
    r.stopSpriteFrames(id);
    EXPECT_EQ(r.actionCount(), 1u);  // the move stays
    EXPECT_EQ(ended, 2);

    r.playSpriteFrames(id, false, true, 0.5f, 0, 0, [&] { ++ended; });
    now_ += 600;
    r.updateSprites();
    EXPECT_EQ(r.sprite(id), nullptr);  // removed when finished
    EXPECT_EQ(ended, 3);
    EXPECT_EQ(r.actionCount(), 1u);  // the move ran before the sprite went
    r.updateSprites();
    EXPECT_EQ(r.actionCount(), 0u);  // its sprite is gone: called and dropped
}

// A first add with no names still starts the sequence at the sprite's own
// image: a sequence of one frame plays and ends.
TEST_F(UISpriteTest, AnEmptyFirstAddGivesTheOwnImageAsTheSequence) {
    Context ctx;
    UISpriteRenderer r(&ctx, dir().c_str(), false);
    r.setGetTimeFunc([this] { return now_; });
    const int id = r.addSprite("own", 0, 0, 4, 4, 0, 0, 0, Vec2f(), Color());
    r.addSpriteFrames(id, nullptr, 0);
    int ended = 0;
    r.playSpriteFrames(id, false, false, 1.0f, 0, 0, [&] { ++ended; });
    EXPECT_EQ(r.actionCount(), 1u);
    now_ += 500;
    r.updateSprites();
    EXPECT_EQ(r.sprite(id)->name, "own");
    now_ += 1000;
    r.updateSprites();
    EXPECT_EQ(ended, 1);
    const std::string more[1] = {"next"};
    r.addSpriteFrames(id, more, 1);  // a later call appends
    r.playSpriteFrames(id, false, false, 1.0f, 0, 0, nullptr);
    now_ += 600;
    r.updateSprites();
    EXPECT_EQ(r.sprite(id)->name, "next");  // ⌊0.6 × 2⌋ = 1
}

TEST_F(UISpriteTest, CallbacksMayChangeTheAnimationList) {
    Context ctx;
    UISpriteRenderer r(&ctx, dir().c_str(), false);
    r.setGetTimeFunc([this] { return now_; });
    const int a = r.addSprite("a", 0, 0, 1, 1, 0, 0, 0, Vec2f(), Color());
    const int b = r.addSprite("b", 0, 0, 1, 1, 0, 0, 0, Vec2f(), Color());
    const std::string frames[1] = {"x"};
    r.addSpriteFrames(b, frames, 1);
    int chained = 0, stopped = 0;
    r.moveSpriteTo(a, 1, 1, 0, 0, [&] {
        r.stopSpriteFrames(b);
        r.moveSpriteTo(a, 2, 2, 0, 0, [&] { ++chained; });  // added during the walk, advanced in it
    });
    r.playSpriteFrames(b, true, false, 1, 0, 0, [&] { ++stopped; });
    now_ += 10;
    r.updateSprites();
    EXPECT_EQ(chained, 1);
    EXPECT_EQ(stopped, 0);
    EXPECT_EQ(r.actionCount(), 0u);
    r.moveSpriteTo(a, 3, 3, 0, 0, [&] { r.clearSprite(); });
    r.moveSpriteTo(a, 4, 4, 0, 0, [&] { ++chained; });
    r.updateSprites();
    EXPECT_EQ(chained, 1);  // dropped by the clear, never called
    EXPECT_EQ(r.sprite(a), nullptr);
}

TEST_F(UISpriteTest, BatchedSceneWithAlignmentFollowsAMoveAndResizeOnTheClock) {
    Context ctx;
    picture("red.png", 4, 4, 255, 0, 0);
    const int32_t side = 64;
    ctx.setConfig(SF_ConfigKey_ScreenWidth, &side);
    ctx.setConfig(SF_ConfigKey_ScreenHeight, &side);
    Texture* out = ctx.createTexture(64, 64);
    const _SF_Texture t = out->toData();
    UISpriteRenderer r(&ctx, dir().c_str(), true);
    r.setGetTimeFunc([this] { return now_; });
    r.setScreenSize(64, 64);
    r.setTargetSize(64, 64);
    // Anchored at its left edge on the screen's left edge (flag 2), centred
    // vertically; 8 wide, moving 32 to the right and growing to 16 over 1 s.
    const int id = r.addSprite("red.png", 0, 0, 8, 8, 0, 2, 0, Vec2f(0, 0.5f), Color());
    r.moveSpriteTo(id, 32, 0, 1.0f, 0, nullptr);
    r.resizeSpriteTo(id, 16, 8, 1.0f, 0, nullptr);
    auto frame = [&] {
        frameInto(ctx, t, r, 64);
        return readBack(ctx, *out);
    };
    auto red = [](const std::vector<uint8_t>& px, int x) { return px[size_t(32 * 64 + x) * 4] == 255; };
    auto px = frame();  // t = 0: x 0–8
    EXPECT_TRUE(red(px, 4));
    EXPECT_FALSE(red(px, 12));
    now_ += 500;  // half way: x 16–28
    px = frame();
    EXPECT_FALSE(red(px, 12));
    EXPECT_TRUE(red(px, 20));
    EXPECT_FALSE(red(px, 30));
    now_ += 1000;  // the end: x 32–48
    px = frame();
    EXPECT_FALSE(red(px, 30));
    EXPECT_TRUE(red(px, 40));
    EXPECT_FALSE(red(px, 50));
    EXPECT_EQ(r.actionCount(), 0u);
    out->decRef();
}
