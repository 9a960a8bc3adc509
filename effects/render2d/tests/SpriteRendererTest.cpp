#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"
#include "effects/render/tests/GLTest.h"
#include "effects/render2d/SpriteRenderer.h"
#include "effects/vector/Polygon2Df.h"

using namespace SaffraFilter;
using effects_test::LoggingGLTest;
using effects_test::readBack;

namespace {

// Draws go to a small texture (there is no default framebuffer).
class SpriteRendererTest : public LoggingGLTest {
protected:
    void SetUp() override {
        LoggingGLTest::SetUp();
        sink_ = ctx_.createTexture(4, 4);
        const _SF_Texture t = sink_->toData();
        ctx_.bindFBO(&t);
    }
    void TearDown() override {
        ctx_.unbindFBO();
        sink_->decRef();
        SpriteRenderer::setIndexCapacityLimitForTesting(0);
        LoggingGLTest::TearDown();
    }
    Context ctx_;
    Texture* sink_ = nullptr;
};

Vec4f apply(const Matrix4f& m, float x, float y) { return m * Vec4f(x, y, 0, 1); }

}  // namespace

TEST_F(SpriteRendererTest, RectanglesShareOneIndexArrayAndOneDraw) {
    Context& ctx = ctx_;
    SpriteRenderer r(&ctx);
    ASSERT_TRUE(r.initialize(3));
    for (int i = 0; i < 3; ++i) {
        const unsigned slot = r.setVisiable(0, true);
        EXPECT_EQ(slot, unsigned(i));
        r.addRects(Rectf(0, 0, 10, 10), 1, Rectf(0, 0, 1, 1), false, 0, 0, slot);
    }
    EXPECT_EQ(r.setVisiable(0, false), 0u);
    EXPECT_EQ(r.setVisiable(0, true), 3u);  // full: the capacity, never a slot
    ASSERT_EQ(r.vertices().size(), 12u);
    const std::vector<unsigned short> want = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7, 8, 9, 10, 10, 9, 11};
    EXPECT_EQ(r.indices(), want);
    r.render(nullptr, nullptr);
    EXPECT_EQ(r.lastDrawCalls(), 1);
    EXPECT_TRUE(r.vertices().empty());
    EXPECT_EQ(r.visibleCount(), 0u);
}

TEST_F(SpriteRendererTest, BatchesOfFiftyOrOneSlot) {
    Context& ctx = ctx_;
    struct Case {
        unsigned slots;
        bool old;
        int draws;
    };
    for (const Case& c : {Case{40, false, 1}, Case{150, false, 3}, Case{3, true, 3}}) {
        SpriteRenderer r(&ctx);
        r.setIsOldDevice(c.old);
        ASSERT_TRUE(r.initialize(c.slots));
        for (unsigned i = 0; i < c.slots; ++i)
            r.addRects(Rectf(float(i), 0, 1, 1), 1, Rectf(0, 0, 1, 1), false, 0, 0, r.setVisiable(0, true));
        EXPECT_EQ(r.vertices()[4 * (c.slots - 1)].index, float((c.slots - 1) % r.batchSize()));
        r.render(nullptr, nullptr);
        EXPECT_EQ(r.lastDrawCalls(), c.draws) << c.slots;
    }
}

// A shape whose triangulation came back empty (no arrays, zero counts) still
// starts its slot where it would be: the batch before it ends there, and
// the batch it opens is drawn.
// Geometry that 16-bit indices cannot number is dropped: 16384 rectangles
// fill 65536 vertices and the next one is not added (its indices would wrap
// onto the first sprite's vertices). A soup index past the soup's own
// vertices names its first vertex instead of another sprite's.
TEST_F(SpriteRendererTest, GeometryPastSixteenBitIndicesIsDroppedAndSoupIndicesStayInTheSoup) {
    SpriteRenderer r(&ctx_);
    ASSERT_TRUE(r.initialize(16386));
    for (unsigned i = 0; i < 16385; ++i)
        r.addRects(Rectf(0, 0, 1, 1), 1, Rectf(0, 0, 1, 1), false, 0, 0, r.setVisiable(0, true));
    EXPECT_EQ(r.vertices().size(), 65536u);
    EXPECT_EQ(r.indices().size(), 6u * 16384);
    r.render(nullptr, nullptr);

    TriangleSoup soup;
    soup.vertices = new Vec2f[3]{Vec2f(0, 0), Vec2f(1, 0), Vec2f(0, 1)};
    soup.indices = new unsigned short[3]{0, 1, 7};
    soup.vertCount = 3;
    soup.indexCount = 3;
    soup.triangleCount = 1;
    r.addRects(Rectf(0, 0, 1, 1), 1, Rectf(0, 0, 1, 1), false, 0, 0, r.setVisiable(0, true));
    r.addTriangles(&soup, Rectf(0, 0, 1, 1), 1, Rectf(0, 0, 1, 1), r.setVisiable(0, true));
    ASSERT_EQ(r.indices().size(), 9u);
    EXPECT_EQ(std::vector<unsigned short>(r.indices().begin() + 6, r.indices().end()),
              (std::vector<unsigned short>{4, 5, 4}));
}

TEST_F(SpriteRendererTest, EmptySoupStillMarksWhereItsSlotStarts) {
    SpriteRenderer r(&ctx_);
    ASSERT_TRUE(r.initialize(150));
    TriangleSoup empty;
    for (unsigned i = 0; i < 150; ++i) {
        const unsigned slot = r.setVisiable(0, true);
        if (i == 50)
            r.addTriangles(&empty, Rectf(0, 0, 1, 1), 1, Rectf(0, 0, 1, 1), nullptr, Vec4f(1, 0, 0, 1), slot);
        else
            r.addRects(Rectf(float(i), 0, 1, 1), 1, Rectf(0, 0, 1, 1), false, 0, 0, slot);
    }
    r.render(nullptr, nullptr);
    EXPECT_EQ(r.lastDrawCalls(), 3);
}

// When the index array cannot grow, the call's geometry is dropped with its
// own line; what the frame already holds still draws.
TEST_F(SpriteRendererTest, AFailedIndexGrowthDropsOnlyThatCallsGeometry) {
    struct Case {
        bool soup;
        const char* line;
    };
    for (const Case& c : {Case{false, ">>Error: SpriteRender updataRects:  Failed realloc _renderIndics"},
                          Case{true, ">>Error: SpriteRender updateTriangles:  Failed realloc _renderIndics"}}) {
        lines_.clear();
        SpriteRenderer r(&ctx_);
        ASSERT_TRUE(r.initialize(3));
        SpriteRenderer::setIndexCapacityLimitForTesting(12);  // room for two rectangles
        for (int i = 0; i < 2; ++i)
            r.addRects(Rectf(float(i), 0, 1, 1), 1, Rectf(0, 0, 1, 1), false, 0, 0, r.setVisiable(0, true));
        const unsigned slot = r.setVisiable(0, true);
        if (c.soup) {
            TriangleSoup soup;
            soup.vertices = new Vec2f[3]{{0, 0}, {1, 0}, {0, 1}};
            soup.indices = new unsigned short[3]{0, 1, 2};
            soup.vertCount = 3;
            soup.indexCount = 3;
            soup.triangleCount = 1;
            r.addTriangles(&soup, Rectf(0, 0, 1, 1), 1, Rectf(0, 0, 1, 1), nullptr, Vec4f(1, 0, 0, 1), slot);
        } else {
            r.addRects(Rectf(2, 0, 1, 1), 1, Rectf(0, 0, 1, 1), false, 0, 0, slot);
        }
        EXPECT_EQ(logged(c.line), 1u) << c.line;
        EXPECT_EQ(r.vertices().size(), 8u);
        const std::vector<unsigned short> kept = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
        EXPECT_EQ(r.indices(), kept);
        r.render(nullptr, nullptr);
        EXPECT_EQ(r.lastDrawCalls(), 1);
        SpriteRenderer::setIndexCapacityLimitForTesting(0);
    }
}

// The arrays grow to exactly what the frame's geometry needs and keep that
// capacity: the next frame of the same size grows them no more.
TEST_F(SpriteRendererTest, ArraysGrowExactlyToNeedAndKeepTheirCapacity) {
    constexpr unsigned kSprites = 200;
    SpriteRenderer r(&ctx_);
    ASSERT_TRUE(r.initialize(kSprites));
    for (int frame = 0; frame < 2; ++frame) {
        for (unsigned i = 0; i < kSprites; ++i) {
            r.addRects(Rectf(float(i % 50), float(i / 50), 1, 1), 1, Rectf(0, 0, 1, 1), false, 0, 0,
                       r.setVisiable(0, true));
            const size_t vertexCapacity = frame == 0 ? 4u * (i + 1) : 4u * kSprites;
            const size_t indexCapacity = frame == 0 ? 6u * (i + 1) : 6u * kSprites;
            ASSERT_EQ(r.vertices().capacity(), vertexCapacity) << frame << " " << i;
            ASSERT_EQ(r.indices().capacity(), indexCapacity) << frame << " " << i;
        }
        ASSERT_EQ(r.vertices().size(), 4u * kSprites);
        r.render(nullptr, nullptr);  // frees the slots for the next frame
    }
}

TEST_F(SpriteRendererTest, FittedRectanglesAndSoupTextureCoordinates) {
    Context ctx;
    SpriteRenderer r(&ctx);
    ASSERT_TRUE(r.initialize(2));
    r.addRects(Rectf(0, 0, 30, 40), 1, Rectf(0.5f, 0.5f, 0.1f, 0.1f), true, 10, 20, r.setVisiable(0, true));
    EXPECT_EQ(r.vertices()[0].x, 10);
    EXPECT_EQ(r.vertices()[0].y, 10);
    EXPECT_EQ(r.vertices()[3].x, 20);
    EXPECT_EQ(r.vertices()[3].y, 30);
    EXPECT_EQ(r.vertices()[3].u, 1);

    TriangleSoup soup;
    soup.vertices = new Vec2f[3]{{50, 50}, {100, 50}, {50, 100}};
    soup.indices = new unsigned short[3]{0, 1, 2};
    soup.vertCount = 3;
    soup.indexCount = 3;
    soup.triangleCount = 1;
    r.addTriangles(&soup, Rectf(0, 0, 100, 100), 0.5f, Rectf(0.5f, 0, 0.25f, 0.5f), r.setVisiable(0, true));
    EXPECT_FLOAT_EQ(r.vertices()[4].u, 0.625f);
    EXPECT_FLOAT_EQ(r.vertices()[4].v, 0.25f);
    EXPECT_EQ(r.indices().back(), 6);  // soup indices follow the rectangle's vertices
    r.addTriangles(&soup, Rectf(0, 0, 100, 100), 1, Rectf(), nullptr, Vec4f(1, 0, 0, 1), 9);  // no such slot
    EXPECT_EQ(r.vertices().size(), 7u);
}

TEST_F(SpriteRendererTest, SpriteMatrixMapsContentToTheCanvas) {
    Context ctx;
    SpriteRenderer r(&ctx);
    r.buildSpriteMatrix(100, 100, 100, 100, 100, 100, 0, 0, 0, false, false, Vec2f(0.5f, 0.5f));
    Vec4f a = apply(*r.getProjMatrix(), 0, 0), b = apply(*r.getProjMatrix(), 100, 100);
    EXPECT_NEAR(a.x, -1, 1e-5);
    EXPECT_NEAR(a.y, -1, 1e-5);
    EXPECT_NEAR(b.x, 1, 1e-5);
    EXPECT_NEAR(b.y, 1, 1e-5);
    r.buildSpriteMatrix(100, 100, 100, 100, 100, 100, 0, 0, 90, false, false, Vec2f(0.5f, 0.5f));
    const Vec4f c = apply(*r.getProjMatrix(), 100, 50);  // (50, 100) before projection
    EXPECT_NEAR(c.x, 0, 1e-5);
    EXPECT_NEAR(c.y, 1, 1e-5);
    r.buildSpriteMatrix(100, 100, 100, 100, 100, 100, 0, 0, 0, true, true, Vec2f(0.5f, 0.5f));
    a = apply(*r.getProjMatrix(), 0, 0);
    EXPECT_NEAR(a.x, 1, 1e-5);
    EXPECT_NEAR(a.y, 1, 1e-5);
    r.buildSpriteMatrix(0, 0, 10, 10, 0, 0, 0, 0, 0, false, false, Vec2f(0.5f, 0.5f));  // no infinities
    EXPECT_TRUE(std::isfinite(r.getProjMatrix()->m[0]));
}

TEST_F(SpriteRendererTest, DrawsAtlasRegionsAndShapeColours) {
    Context ctx;
    // 2 × 1 atlas: a red texel and a green one.
    const uint8_t texels[] = {255, 0, 0, 255, 0, 255, 0, 255};
    std::unique_ptr<AtlasTexture> atlas(new AtlasTexture(&ctx, GL_TEXTURE_2D));
    atlas->create(2, 1, GL_RGBA, texels, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    atlas->addRect("red", Rectf(0, 0, 1, 1));
    atlas->addRect("green", Rectf(1, 0, 1, 1));
    Rectf green;
    ASSERT_TRUE(atlas->getTextureCoord(1, green));

    Texture* target = ctx.createTexture(8, 8);
    const _SF_Texture out = target->toData();
    ctx.bindFBO(&out);
    glViewport(0, 0, 8, 8);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);

    SpriteRenderer r(&ctx);
    ASSERT_TRUE(r.initialize(2));
    r.buildSpriteMatrix(8, 8, 8, 8, 8, 8, 0, 0, 0, false, false, Vec2f(0.5f, 0.5f));
    r.addRects(Rectf(0, 0, 4, 8), 1, green, false, 0, 0, r.setVisiable(0, true));  // left half green
    TriangleSoup soup;                                                             // right half as a blue shape
    soup.vertices = new Vec2f[4]{{4, 0}, {8, 0}, {4, 8}, {8, 8}};
    soup.indices = new unsigned short[6]{0, 1, 2, 2, 1, 3};
    soup.vertCount = 4;
    soup.indexCount = 6;
    soup.triangleCount = 2;
    const unsigned slot = r.setVisiable(0, true);
    r.addTriangles(&soup, Rectf(0, 0, 8, 8), 1, Rectf(), nullptr, Vec4f(0, 0, 1, 1), slot);
    r.render(atlas.get(), nullptr);
    ctx.unbindFBO();

    const auto px = readBack(ctx, *target);
    auto at = [&](int x, int y) { return &px[size_t(y * 8 + x) * 4]; };
    EXPECT_EQ(at(1, 4)[0], 0);
    EXPECT_EQ(at(1, 4)[1], 255);
    EXPECT_EQ(at(6, 4)[2], 255);
    EXPECT_EQ(at(6, 4)[1], 0);
    target->decRef();
    atlas.release()->decRef();
}

TEST_F(SpriteRendererTest, AtlasRectanglesAreNormalisedAndIndexedFromZero) {
    std::unique_ptr<AtlasTexture> atlas(new AtlasTexture(&ctx_, GL_TEXTURE_2D));
    atlas->create(256, 128, GL_RGBA, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    atlas->addRect("first", Rectf(64, 32, 128, 64));
    Rectf r;
    ASSERT_TRUE(atlas->getTextureCoord(0, r));
    EXPECT_FLOAT_EQ(r.x, 0.25f);
    EXPECT_FLOAT_EQ(r.y, 0.25f);
    EXPECT_FLOAT_EQ(r.width, 0.5f);
    EXPECT_FLOAT_EQ(r.height, 0.5f);
    EXPECT_EQ(atlas->findRectIndex("first"), 0);
    EXPECT_FALSE(atlas->getTextureCoord("first", r));  // index 0 is not found by name
    atlas->addRect("second", Rectf(0, 0, 256, 128));
    atlas->addRect("second", Rectf(0, 0, 1, 1));     // held above 0: unchanged
    atlas->addRect("first", Rectf(0, 0, 128, 128));  // appends without renaming
    EXPECT_EQ(atlas->rectCount(), 3u);
    EXPECT_EQ(atlas->findRectIndex("first"), 0);
    ASSERT_TRUE(atlas->getTextureCoord("second", r));
    EXPECT_FLOAT_EQ(r.width, 1.0f);
    EXPECT_FALSE(atlas->getTextureCoord(-1, r));
    EXPECT_FALSE(atlas->getTextureCoord(3, r));
    EXPECT_EQ(atlas->findRectIndex("none"), -1);
    atlas.release()->decRef();
}

TEST_F(SpriteRendererTest, EmptyAtlasDrawIssuesNothingHarmful) {
    Atlas2dRender batch;
    batch.bufferData(nullptr, 0, nullptr, 0);
    EXPECT_EQ(batch.getIndNum(), 0);
    Program* pass = ctx_.shaderPass("svga2_tex_pass");
    ASSERT_TRUE(pass);
    pass->use();
    batch.draw(pass, false);
    while (glGetError() != GL_NO_ERROR) {}
    // The counts are kept as given; GL refuses a negative store and draw.
    batch.bufferData(nullptr, -1, nullptr, -2);
    EXPECT_EQ(batch.getVerNum(), -1);
    EXPECT_EQ(batch.getIndNum(), -2);
    batch.draw(pass, false);
    while (glGetError() != GL_NO_ERROR) {}
}
