#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "effects/foundation/ImageIO.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/PngIO.h"
#include "effects/render/Context.h"
#include "effects/render/GlChecker.h"
#include "effects/render/RenderBuffer.h"
#include "effects/render/ResObjMgr.h"
#include "effects/render/Texture.h"
#include "effects/render/TextureResObjMgr.h"
#include "effects/render/TexturePool.h"
#include "effects/render/tests/GLTest.h"
#include "testing/TempDir.h"

using namespace SaffraFilter;
using effects_test::GLTest;
using effects_test::readBack;

namespace {

TEST(ResPathKeys, SlashesNormaliseAndPiecesHashAsOne) {
    EXPECT_EQ(NormalisedResPath("fx\\heart\\a.png"), "fx/heart/a.png");
    EXPECT_EQ(ResPathKey(NormalisedResPath("fx\\heart\\a.png")), ResPathKey("fx/heart/a.png"));
    HashMurmur2A pieces;
    pieces.begin();
    pieces.addUnaligned("fx/he", 5);
    pieces.addAligned("art/a.png", 9);
    EXPECT_EQ(pieces.end(), ResPathKey("fx/heart/a.png"));
    EXPECT_NE(ResPathKey("fx/heart/a.png"), ResPathKey("fx/heart/b.png"));
}

// Counts its own deletions.
struct Counted : ResObj {
    explicit Counted(int* deleted) : deleted(deleted) {}
    ~Counted() override { ++*deleted; }
    int* deleted;
};

TEST(RefCounting, PlainCountsNeverDeleteResourcesDeleteAtZero) {
    RefObj plain;
    EXPECT_EQ(plain.getRefCount(), 1);
    EXPECT_EQ(plain.incRef(), 2);
    EXPECT_EQ(plain.decRef(), 1);
    EXPECT_EQ(plain.decRef(), 0);  // still alive: only counted
    EXPECT_EQ(plain.getRefCount(), 0);

    int deleted = 0;
    RefObj* res = new Counted(&deleted);
    EXPECT_EQ(res->incRef(), 2);
    EXPECT_EQ(res->decRef(), 1);  // through the base: the resource's own release
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(res->decRef(), 0);
    EXPECT_EQ(deleted, 1);
}

TEST(RefCounting, ConcurrentReleasesDeleteExactlyOnce) {
    int deleted = 0;
    constexpr int kThreads = 4, kRefsEach = 2000;
    auto* res = new Counted(&deleted);
    for (int i = 0; i < kThreads * kRefsEach - 1; ++i) res->incRef();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([res] {
            for (int i = 0; i < kRefsEach; ++i) res->decRef();
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(deleted, 1);
}

// A manager whose loads make counted resources and count the loads.
struct CountedMgr : ResObjMgr<ResObj, int> {
    ResObj* load(const std::string&, const int&) override {
        ++loads;
        return new ResObj;
    }
    int loads = 0;
};

// Two paths whose keys collide are two files: each load gets its own
// resource, and releasing one leaves the other's entry.
TEST(ResObjMgrTest, PathsWithCollidingKeysKeepTheirOwnResources) {
    const std::string first = "p0042595.png", second = "p0050099.png";
    ASSERT_EQ(ResPathKey(first), ResPathKey(second));
    CountedMgr mgr;
    ResObj* a = mgr.createResObj(first, 0);
    ResObj* b = mgr.createResObj(second, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(mgr.loads, 2);
    EXPECT_EQ(a->getRefCount(), 1);
    EXPECT_STREQ(b->filePath(), second.c_str());
    mgr.releaseResObj(a);
    EXPECT_EQ(mgr.createResObj(second, 0), b);
    EXPECT_EQ(b->getRefCount(), 2);
    EXPECT_EQ(mgr.loads, 2);
    delete a;
    delete b;
}

// Releasing a resource removes the entry of its path, whichever resource
// it holds; one of another path stays.
TEST(ResObjMgrTest, AReleaseRemovesItsPathsEntry) {
    CountedMgr mgr;
    ResObj* old = mgr.createResObj("fx\\a.png", 0);
    mgr.clear();
    ResObj* fresh = mgr.createResObj("fx/a.png", 0);
    ResObj* other = mgr.createResObj("fx/b.png", 0);
    ASSERT_NE(fresh, old);
    EXPECT_STREQ(old->filePath(), "fx/a.png");
    mgr.releaseResObj(old);
    EXPECT_EQ(mgr.size(), 1u);
    ResObj* third = mgr.createResObj("fx/a.png", 0);
    EXPECT_NE(third, fresh);
    EXPECT_EQ(mgr.createResObj("fx/b.png", 0), other);
    EXPECT_EQ(mgr.loads, 4);
    for (ResObj* r : {old, fresh, other, third}) delete r;
}

class Resources : public GLTest {};

TEST_F(Resources, FileLoadsAreSharedByPathAndReleasedWithTheirLastUser) {
    orvane::testing::TempDir dir;
    const std::string png = (dir.path() / "pic.png").string();
    std::vector<uint8_t> px = {10, 20, 30, 255, 40, 50, 60, 128};
    ASSERT_TRUE(SavePngToFile(png.c_str(), px.data(), 2, 1, SF_PIXEL_FORMAT_RGBA));
    Context ctx;
    Texture* a = ctx.loadTexture(png.c_str());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(readBack(ctx, *a), px);
    // Later loads share the first, whatever sampling they ask for.
    Texture* b = ctx.loadTextureFromFile(png.c_str(), GL_TEXTURE_2D, GL_NEAREST, GL_REPEAT, false, false);
    EXPECT_EQ(b, a);
    EXPECT_EQ(a->refCount(), 2);
    EXPECT_STREQ(a->filePath(), png.c_str());
    ctx.destroyTexture(b);
    ctx.destroyTexture(a);
    Texture* c = ctx.loadTextureFromFile(png.c_str(), GL_TEXTURE_2D, GL_LINEAR, GL_CLAMP_TO_EDGE, false, true);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->refCount(), 1);
    EXPECT_EQ(c->getDataCopy(), px);
    // Dropping the cache leaves the texture alive; its later release removes
    // whatever entry its path then has (a newer load's), so the next load
    // reads the file again while the newer texture stays valid.
    ctx.clearCachedResource();
    Texture* d = ctx.loadTexture(png.c_str());
    ASSERT_NE(d, nullptr);
    EXPECT_NE(d, c);
    ctx.destroyTexture(c);
    Texture* e = ctx.loadTexture(png.c_str());
    ASSERT_NE(e, nullptr);
    EXPECT_NE(e, d);
    EXPECT_EQ(e->refCount(), 1);
    EXPECT_EQ(d->refCount(), 1);
    EXPECT_EQ(readBack(ctx, *d), px);
    ctx.destroyTexture(d);  // takes e's entry with it; e lives on uncached
    EXPECT_EQ(readBack(ctx, *e), px);
    ctx.destroyTexture(e);

    EXPECT_EQ(ctx.loadTexture((dir.path() / "missing.png").string().c_str()), nullptr);
    EXPECT_EQ(ctx.loadTexture(""), nullptr);
    EXPECT_EQ(ctx.loadTextureFromFile(png.c_str(), GL_TEXTURE_CUBE_MAP, GL_LINEAR, GL_CLAMP_TO_EDGE, false, false),
              nullptr);
}

// Objects made on the context for their caller, who deletes them; a texture
// given back through releaseObject loses one reference, the last one frees it
// and takes it out of the cache.
TEST_F(Resources, ObjectsAreMadeForTheCallerAndTexturesReleasedOneReferenceAtATime) {
    Context ctx;
    RenderBuffer* buffer = ctx.createObject<RenderBuffer>();
    ASSERT_NE(buffer, nullptr);
    EXPECT_NE(buffer->glID(), 0u);
    EXPECT_TRUE(buffer->set(4, 4, GL_RGBA8));
    ctx.destroyObject(buffer);
    ctx.destroyObject<RenderBuffer>(nullptr);

    orvane::testing::TempDir dir;
    const std::string png = (dir.path() / "pic.png").string();
    std::vector<uint8_t> px = {10, 20, 30, 255};
    ASSERT_TRUE(SavePngToFile(png.c_str(), px.data(), 1, 1, SF_PIXEL_FORMAT_RGBA));
    Texture* a = ctx.loadTexture(png.c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(ctx.loadTexture(png.c_str()), a);
    ctx.releaseObject(a);
    EXPECT_EQ(a->refCount(), 1);
    EXPECT_EQ(ctx.loadTexture(png.c_str()), a);
    ctx.releaseObject(a);
    ctx.releaseObject(a);
    ctx.releaseObject<Texture>(nullptr);
    Texture* again = ctx.loadTexture(png.c_str());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->refCount(), 1);
    ctx.releaseObject(again);
}

// Dropping the cached resources also frees the drawing objects every pass
// shares (framebuffer, quad, depth buffers); the next draw makes them anew.
TEST_F(Resources, ClearingCachedResourcesDropsTheSharedDrawingObjects) {
    Context ctx;
    Texture* in = ctx.createTexture2D(1, 1, std::vector<uint8_t>{200, 100, 50, 255}.data(), GL_RGBA, GL_NEAREST,
                                      GL_CLAMP_TO_EDGE, false);
    Texture* out = ctx.createTexture(1, 1);
    ASSERT_TRUE(ctx.copyTexture(in, out));
    const GLuint fbo = ctx.sharedFrameBufferID();
    const GLuint depthBuffer = ctx.sharedDepthRenderbuffer(8, 8);
    Texture* depth = ctx.sharedDepthTexture(8, 8);
    depth->incRef();
    ASSERT_TRUE(glIsFramebuffer(fbo));
    ASSERT_TRUE(glIsRenderbuffer(depthBuffer));

    ctx.clearCachedResource();
    EXPECT_FALSE(glIsFramebuffer(fbo));
    EXPECT_FALSE(glIsRenderbuffer(depthBuffer));
    EXPECT_EQ(depth->refCount(), 1);  // only ours is left
    EXPECT_NE(ctx.sharedDepthTexture(8, 8), depth);
    depth->decRef();

    const std::vector<uint8_t> black = {0, 0, 0, 0};
    out->update(0, 0, 1, 1, GL_RGBA, black.data());
    ASSERT_TRUE(ctx.copyTexture(in, out));
    EXPECT_EQ(readBack(ctx, *out), (std::vector<uint8_t>{200, 100, 50, 255}));
    ctx.destroyTexture(in);
    ctx.destroyTexture(out);
}

// The creation record's internal format picks the texture's format: RGBA
// by default, sRGB on request (without alpha for a JPEG picture).
TEST_F(Resources, TheRequestedInternalFormatPicksTheLoadedFormat) {
    orvane::testing::TempDir dir;
    const std::string png = (dir.path() / "pic.png").string();
    const std::string jpg = (dir.path() / "pic.jpg").string();
    const std::vector<uint8_t> px = {10, 20, 30, 255};
    ASSERT_TRUE(SavePngToFile(png.c_str(), px.data(), 1, 1, SF_PIXEL_FORMAT_RGBA));
    ASSERT_TRUE(SaveJpegToFile(jpg.c_str(), px.data(), 1, 1, SF_PIXEL_FORMAT_RGB, 90));
    Context ctx;
    TextureResObjMgr mgr;
    SExTexCreateParam param;
    param.context = &ctx;
    EXPECT_EQ(param.colorFormat, GL_RGBA);
    struct Row {
        const std::string* path;
        int32_t colorFormat;
        int expected;
    } rows[] = {
        {&png, GL_RGBA, GL_RGBA},
        {&jpg, GL_RGBA, GL_RGB},
        {&png, GL_SRGB8_ALPHA8, GL_SRGB8_ALPHA8},
        {&jpg, GL_SRGB8_ALPHA8, GL_SRGB8},
    };
    for (const Row& row : rows) {
        param.colorFormat = row.colorFormat;
        Texture* t = mgr.load(*row.path, param);
        ASSERT_NE(t, nullptr) << *row.path;
        EXPECT_EQ(t->format(), row.expected) << *row.path << " " << row.colorFormat;
        t->decRef();
    }
}

// A picture file asked for as a volume is a flat picture: a texture whose
// storage holds the file, not a volume texture that no upload could fill.
TEST_F(Resources, APictureAskedForAsAVolumeHoldsThePicture) {
    orvane::testing::TempDir dir;
    const std::string png = (dir.path() / "pic.png").string();
    const std::vector<uint8_t> px = {10, 20, 30, 255};
    ASSERT_TRUE(SavePngToFile(png.c_str(), px.data(), 1, 1, SF_PIXEL_FORMAT_RGBA));
    Context ctx;
    TextureResObjMgr mgr;
    SExTexCreateParam param;
    param.context = &ctx;
    param.target = GL_TEXTURE_3D;
    while (glGetError() != GL_NO_ERROR) {}
    Texture* t = mgr.load(png, param);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(readBack(ctx, *t), px);
    t->decRef();
}

// Every sRGB load says so at error level, also one served from the cache.
TEST_F(Resources, EverySrgbLoadIsReported) {
    orvane::testing::TempDir dir;
    const std::string png = (dir.path() / "pic.png").string();
    const std::vector<uint8_t> px = {10, 20, 30, 255};
    ASSERT_TRUE(SavePngToFile(png.c_str(), px.data(), 1, 1, SF_PIXEL_FORMAT_RGBA));
    Context ctx;
    if (!ctx.glChecker()->isSupportsRGBA()) GTEST_SKIP() << "no sRGB textures on this GL";
    static int reported = 0;
    reported = 0;
    SetLogLevelCallback([](const char* line, int level) {
        if (level == kLogError && std::string(line) == "use srgb texture") ++reported;
    });
    Texture* a =
        ctx.loadTextureFromFilesRGB(png.c_str(), GL_TEXTURE_2D, GL_LINEAR, GL_CLAMP_TO_EDGE, false, false, false);
    Texture* b =
        ctx.loadTextureFromFilesRGB(png.c_str(), GL_TEXTURE_2D, GL_LINEAR, GL_CLAMP_TO_EDGE, false, false, false);
    SetLogLevelCallback(nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(b, a);
    EXPECT_EQ(a->format(), GL_SRGB8_ALPHA8);
    EXPECT_EQ(reported, 2);
    ctx.destroyTexture(b);
    ctx.destroyTexture(a);
}

// No path is no file: every loader answers null at once and logs nothing
// (a script's load of an empty path says its own line, in the binding).
TEST_F(Resources, NoPathLoadsNothingAndLogsNothing) {
    Context ctx;
    static int lines = 0;
    lines = 0;
    SetLogLevelCallback([](const char*, int) { ++lines; });
    for (const char* path : {static_cast<const char*>(nullptr), ""}) {
        EXPECT_EQ(ctx.loadTexture(path), nullptr);
        EXPECT_EQ(ctx.loadTextureFromFile(path, GL_TEXTURE_2D, GL_LINEAR, GL_CLAMP_TO_EDGE, false, false), nullptr);
        EXPECT_EQ(ctx.loadTextureFromFilesRGB(path, GL_TEXTURE_2D, GL_LINEAR, GL_CLAMP_TO_EDGE, false, false, false),
                  nullptr);
    }
    SetLogLevelCallback(nullptr);
    EXPECT_EQ(lines, 0);
}

TEST_F(Resources, JpegLoadsAsRgbAndPooledTexturesComeAndGo) {
    orvane::testing::TempDir dir;
    const std::string jpg = (dir.path() / "pic.jpg").string();
    std::vector<uint8_t> rgb(8 * 8 * 3, 200);
    ASSERT_TRUE(SaveJpegToFile(jpg.c_str(), rgb.data(), 8, 8, SF_PIXEL_FORMAT_RGB, 90));
    Context ctx;
    Texture* t = ctx.loadTexture(jpg.c_str());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->format(), GL_RGB);
    EXPECT_NEAR(readBack(ctx, *t)[0], 200, 3);
    ctx.destroyTexture(t);

    Texture* pooled = ctx.getTexture(16, 16);
    EXPECT_EQ(ctx.texturePool()->occupiedCount(), 1u);
    ctx.releaseTexture(pooled);
    EXPECT_EQ(ctx.getTextureFormat(16, 16, GL_RGBA), pooled);
    ctx.releaseTexture(pooled);
    Texture* plain = ctx.createTexture(4, 4);
    EXPECT_EQ(plain->width(), 4);
    _SF_Texture rec = plain->toData();
    Texture* ref = ctx.createTextureRef(&rec);
    EXPECT_TRUE(ref->isReference());
    EXPECT_EQ(ref->textureID(), plain->textureID());
    ctx.destroyTexture(ref);
    EXPECT_TRUE(glIsTexture(plain->textureID()));
    ctx.destroyTexture(plain);
}

}  // namespace
