#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "effects/foundation/ImageIO.h"
#include "effects/foundation/PngIO.h"
#include "effects/render/AsyncTextureLoader.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"
#include "effects/render/tests/GLTest.h"
#include "testing/TempDir.h"
#include "testing/WaitUntil.h"

using namespace SaffraFilter;
using effects_test::GLTest;
using effects_test::readBack;

namespace {

class AsyncLoad : public GLTest {
protected:
    std::string picture(const char* name, int w, int h, uint8_t value) {
        const std::string path = (dir_.path() / name).string();
        std::vector<uint8_t> px(size_t(w) * h * 4, value);
        EXPECT_TRUE(SavePngToFile(path.c_str(), px.data(), w, h, SF_PIXEL_FORMAT_RGBA));
        return path;
    }
    // Frame applications, until the condition holds (bounded).
    static bool pumpUntil(Context& ctx, const std::function<bool()>& done) {
        return orvane::testing::waitUntil([&] {
            ctx.applyPerformFunctions();
            return done();
        });
    }
    orvane::testing::TempDir dir_;
};

TEST_F(AsyncLoad, DecodesOnTheWorkerAndUploadsOnTheGLThread) {
    const std::string a = picture("a.png", 4, 2, 50), b = picture("b.png", 4, 2, 90), c = picture("c.png", 8, 8, 7);
    Context ctx;
    Texture* slot = nullptr;
    int loaded = 0;
    ctx.loadTextureAsync(
        &slot, a.c_str(), GL_LINEAR, [&](void*) { ++loaded; }, nullptr);
    // Nothing lands before a frame application, however fast the worker is.
    orvane::testing::waitUntil([&] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(slot, nullptr);
    ASSERT_TRUE(pumpUntil(ctx, [&] { return loaded == 1; }));
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(readBack(ctx, *slot)[0], 50);
    // Same size: the texture object stays, its pixels change.
    Texture* first = slot;
    ctx.loadTextureAsync(
        &slot, b.c_str(), GL_LINEAR, [&](void*) { ++loaded; }, nullptr);
    ASSERT_TRUE(pumpUntil(ctx, [&] { return loaded == 2; }));
    EXPECT_EQ(slot, first);
    EXPECT_EQ(readBack(ctx, *slot)[0], 90);
    // Another size: a new texture.
    ctx.loadTextureAsync(
        &slot, c.c_str(), GL_LINEAR, [&](void*) { ++loaded; }, nullptr);
    ASSERT_TRUE(pumpUntil(ctx, [&] { return loaded == 3; }));
    EXPECT_EQ(slot->width(), 8);
    // A missing file empties the destination and still completes.
    ctx.loadTextureAsync(
        &slot, (dir_.path() / "none.png").string().c_str(), GL_LINEAR, [&](void*) { ++loaded; }, nullptr);
    ASSERT_TRUE(pumpUntil(ctx, [&] { return loaded == 4; }));
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(ctx.asyncTextureLoader()->pendingCount(), 0u);
}

// A picture of the destination's size replaces the pixels of the texture
// there, even when its kind gives another upload format (a JPEG into a
// texture made from a PNG).
TEST_F(AsyncLoad, ASameSizedPictureOfAnotherKindKeepsTheTexture) {
    const std::string png = picture("a.png", 4, 2, 50);
    const std::string jpeg = (dir_.path() / "b.jpg").string();
    const std::vector<uint8_t> grey(4 * 2 * 3, 200);
    ASSERT_TRUE(SaveJpegToFile(jpeg.c_str(), grey.data(), 4, 2, SF_PIXEL_FORMAT_RGB, 95));
    Context ctx;
    Texture* slot = nullptr;
    int loaded = 0;
    ctx.loadTextureAsync(
        &slot, png.c_str(), GL_LINEAR, [&](void*) { ++loaded; }, nullptr);
    ASSERT_TRUE(pumpUntil(ctx, [&] { return loaded == 1; }));
    ASSERT_NE(slot, nullptr);
    // Held here too, so that a replacement could not take its address.
    Texture* first = slot;
    first->incRef();
    ctx.loadTextureAsync(
        &slot, jpeg.c_str(), GL_LINEAR, [&](void*) { ++loaded; }, nullptr);
    ASSERT_TRUE(pumpUntil(ctx, [&] { return loaded == 2; }));
    EXPECT_EQ(slot, first);
    EXPECT_EQ(first->refCount(), 2);
    const std::vector<uint8_t> px = readBack(ctx, *first);
    EXPECT_NEAR(px[0], 200, 3);
    EXPECT_EQ(px[3], 255);
    const bool kept = slot == first;
    if (!kept) slot->decRef();
    first->decRef();
    if (kept) first->decRef();
}

TEST_F(AsyncLoad, BatchCompletesOnceAndEndingContextCancelsTheRest) {
    const std::string a = picture("a.png", 2, 2, 1), b = picture("b.png", 2, 2, 2), c = picture("c.png", 2, 2, 3);
    auto ctx = std::make_unique<Context>();
    Texture* slots[3] = {};
    std::vector<TextureData> batch = {
        {a.c_str(), GL_LINEAR, &slots[0]}, {b.c_str(), GL_LINEAR, &slots[1]}, {c.c_str(), GL_LINEAR, &slots[2]}};
    int completions = 0;
    ctx->loadTextureBatchAsync(
        batch, [&](void*) { ++completions; }, nullptr);
    std::vector<TextureData> none;
    ctx->loadTextureBatchAsync(
        none, [&](void*) { ++completions; }, nullptr);
    ASSERT_TRUE(pumpUntil(*ctx, [&] { return completions == 1; }));
    EXPECT_EQ(ctx->asyncTextureLoader()->pendingCount(), 0u);
    for (Texture* t : slots) {
        ASSERT_NE(t, nullptr);
        t->decRef();
    }

    // Many loads, then the context ends: each one either completes (decoded
    // in time) or is cancelled, never both, and nothing runs afterwards.
    constexpr int kLoads = 40;
    std::vector<Texture*> many(kLoads, nullptr);
    int done = 0, cancelled = 0;
    for (int i = 0; i < kLoads; ++i)
        ctx->loadTextureAsync(
            &many[size_t(i)], a.c_str(), GL_LINEAR, [&](void*) { ++done; }, [&] { ++cancelled; });
    ctx.reset();
    EXPECT_EQ(done + cancelled, kLoads);
    for (Texture* t : many) {
        EXPECT_TRUE(t == nullptr || t->width() == 2);
        if (t) t->decRef();  // made from files, not cached: nothing of the context is touched
    }
}

}  // namespace
