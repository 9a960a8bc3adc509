#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "effects/foundation/PackageManager.h"
#include "effects/foundation/PngIO.h"
#include "effects/foundation/Unzipper.h"
#include "effects/foundation/tests/ZipFixture.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"
#include "effects/render/tests/GLTest.h"
#include "effects/render2d/SpriteRenderer.h"
#include "effects/svga/SVGA2.h"
#include "effects/svga/SpriteSvga.h"
#include "effects/svga/tests/A2mWriter.h"
#include "effects/vector/SvgPath.h"

using namespace SaffraFilter;
using effects_test::GLTest;
using effects_test::readBack;
namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// 8 × 4 page: left square red, right square green.
void writePage(const fs::path& stem, int index) {
    std::vector<uint8_t> px(8 * 4 * 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            uint8_t* p = &px[size_t(y * 8 + x) * 4];
            p[0] = x < 4 ? 255 : 0;
            p[1] = x < 4 ? 0 : 255;
            p[2] = 0;
            p[3] = 255;
        }
    const std::string base = stem.string() + std::to_string(index);
    ASSERT_TRUE(SavePngToFile((base + ".png").c_str(), px.data(), 8, 4, SF_PIXEL_FORMAT_RGBA));
    writeFile(base + ".atlas", a2m::buildAtlas({{"red", 0, 0, 4, 4}, {"green", 4, 0, 4, 4}}));
}

class SVGA2Test : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        dir_ = fs::temp_directory_path() / ("svga2-" + std::to_string(getpid()) + "-" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override {
        fs::remove_all(dir_);
        GLTest::TearDown();
    }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes, int pages = 1) {
        const fs::path file = dir_ / name;
        writeFile(file, bytes);
        for (int i = 0; i < pages; ++i) writePage(file.parent_path() / file.stem(), i);
        return file.string();
    }
    fs::path dir_;
};

std::vector<uint8_t> twoSprites(uint32_t version) {
    // Red on the left half, green on the right half of a 100 × 100 animation.
    return a2m::build(
        version, 1, 15, 30, 100, 100,
        {a2m::still("red", 0, 0, 30, {0, 0, 0, 50, 100}), a2m::still("green", 0, 1, 30, {0, 50, 0, 50, 100})});
}

}  // namespace

TEST(SVGA2Header, RefusedHeaders) {
    const auto good = twoSprites(2);
    SVGA2Header h;
    EXPECT_TRUE(SVGA2::parseHeader(good.data(), good.size(), h));
    EXPECT_EQ(h.frameCount, 30u);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    auto patched = [&](size_t at, uint32_t v) {
        auto b = good;
        memcpy(&b[at], &v, 4);
        return b;
    };
    auto v3 = twoSprites(3);
    auto v3wrong = v3;
    v3wrong[22] ^= 1;
    for (const Case& c :
         {Case{"short", std::vector<uint8_t>(good.begin(), good.begin() + 29)}, Case{"magic", patched(0, 0x78326d62)},
          Case{"version 4", patched(4, 4)}, Case{"v3 size field", v3wrong}, Case{"no sprites", patched(18, 0)}})
        EXPECT_FALSE(SVGA2::parseHeader(c.bytes.data(), c.bytes.size(), h)) << c.name;
    // No frame count is too many by itself.
    for (uint32_t frames : {1u << 21, 0xffffffffu}) {
        const auto long_ = patched(10, frames);
        EXPECT_TRUE(SVGA2::parseHeader(long_.data(), long_.size(), h)) << frames;
        EXPECT_EQ(h.frameCount, frames);
    }
    EXPECT_TRUE(SVGA2::parseHeader(v3.data(), v3.size(), h));
    auto v0 = patched(4, 0);
    ASSERT_TRUE(SVGA2::parseHeader(v0.data(), v0.size(), h));
    std::vector<std::unique_ptr<SpriteSvga>> sprites;
    unsigned soups = 0;
    EXPECT_FALSE(SVGA2::parseSprites(v0.data(), v0.size(), h, {}, nullptr, sprites, soups));
}

TEST(SVGA2Parse, TracksMasksClipsAndShapes) {
    a2m::Sprite masked = a2m::still("masked", 0, 0, 2, {0, 0, 0, 10, 10});
    a2m::Soup tri{{{0, 0}, {10, 0}, {0, 10}}, {0, 1, 2}, {1, 0, 0, 1}};
    masked.masks = {{0.0f, {tri, tri}}, {1.0f, {tri}}};
    a2m::Sprite shaped = a2m::still("shaped", 0, 0, 3, {0, 0, 0, 10, 10});
    a2m::Shape shape{0, {tri, tri}, {1, 0, 5, 0, 1, 0}};
    shaped.shapes = {{0.0f, {shape}}, {1.0f, {a2m::Shape{3, {}, {}}}}, {2.0f, {shape, a2m::Shape{1, {tri}, {}}}}};
    const auto bytes = a2m::build(3, 0, 15, 3, 10, 10, {masked, shaped});
    SVGA2Header h;
    ASSERT_TRUE(SVGA2::parseHeader(bytes.data(), bytes.size(), h));
    std::vector<std::unique_ptr<SpriteSvga>> sprites;
    unsigned soups = 0;
    ASSERT_TRUE(SVGA2::parseSprites(bytes.data(), bytes.size(), h, {}, nullptr, sprites, soups));
    ASSERT_EQ(sprites.size(), 2u);
    EXPECT_EQ(sprites[0]->getImageKey(), "masked");
    EXPECT_EQ(sprites[0]->animation_soup_data(0).size(), 2u);
    EXPECT_EQ(sprites[0]->animation_soup_data(1)[0]->triangleCount, 1);
    EXPECT_EQ(soups, 3u);  // the second sprite's largest key holds three soups
    const ShapesSoupContainer& repeated = sprites[1]->animation_shape_data(1);
    EXPECT_EQ(repeated.referenceKey, 0);
    ASSERT_EQ(repeated.shapes.size(), 1u);
    EXPECT_EQ(repeated.shapes[0]->triangles[0]->color.x, 1);
    EXPECT_EQ(repeated.shapes[0]->transform.m[3], 5);  // row-major translation
}

TEST(SVGA2Parse, ClipPathsOfVersionOne) {
    a2m::Sprite clipped = a2m::still("", 0, 0, 3, {0, 0, 0, 10, 10});
    clipped.clips = {{0, 0}, {2, 0}, {1, 7} /* no such path */, {9, 0} /* no such frame */};
    a2m::ClipPath square{{0, 1, 1, 1, 9}, {0, 0, 10, 0, 10, 10, 0, 10}};
    const auto bytes = a2m::build(1, 1, 15, 3, 10, 10, {clipped, a2m::still("", 5, 0, 3, {0, 0, 0, 1, 1})}, {square});
    SVGA2Header h;
    ASSERT_TRUE(SVGA2::parseHeader(bytes.data(), bytes.size(), h));
    std::vector<std::unique_ptr<SpriteSvga>> sprites;
    unsigned soups = 0;
    AtlasTexture* page = nullptr;  // stands for one loaded page
    ASSERT_TRUE(SVGA2::parseSprites(bytes.data(), bytes.size(), h, {page}, nullptr, sprites, soups));
    ASSERT_EQ(sprites.size(), 1u);  // the sprite on page 5 is skipped in version 1
    EXPECT_TRUE(sprites[0]->getHasMask());
    SpriteRenderer none(nullptr);
    sprites[0]->update(&none, 0, false, 0, 0);  // a renderer without slots takes nothing
}

// A version 1 file may declare two thousand million frames with clip keys
// at its first and last frames: the clip mask has a slot for every declared
// frame, yet only the keyed ones take room (not 16 GB of empty slots).
TEST(SVGA2Parse, AClipMaskOfAVeryLongAnimationEndsAtItsLastKey) {
    a2m::Sprite clipped = a2m::still("", 0, 0, 1, {0, 0, 0, 10, 10});
    clipped.clips = {{0, 0}, {0x7ffffffeu, 0}};
    a2m::ClipPath square{{0, 1, 1, 1, 9}, {0, 0, 10, 0, 10, 10, 0, 10}};
    const auto bytes = a2m::build(1, 1, 15, 0x7fffffffu, 10, 10, {clipped}, {square});
    SVGA2Header h;
    ASSERT_TRUE(SVGA2::parseHeader(bytes.data(), bytes.size(), h));
    std::vector<std::unique_ptr<SpriteSvga>> sprites;
    unsigned soups = 0;
    rusage before{}, after{};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &before), 0);
    ASSERT_TRUE(SVGA2::parseSprites(bytes.data(), bytes.size(), h, {nullptr}, nullptr, sprites, soups));
    ASSERT_EQ(getrusage(RUSAGE_SELF, &after), 0);
    ASSERT_EQ(sprites.size(), 1u);
    EXPECT_TRUE(sprites[0]->getHasMask());
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64L * 1024) << "peak resident size grew by this many kB";
}

TEST(SVGA2Parse, OffsetsOutsideTheFileFail) {
    const auto good = twoSprites(2);
    SVGA2Header h;
    ASSERT_TRUE(SVGA2::parseHeader(good.data(), good.size(), h));
    for (size_t field : {size_t(4), size_t(16), size_t(24), size_t(32)}) {  // key, alpha, transform, layout offsets
        auto bad = good;
        const uint32_t far = uint32_t(bad.size() - 2);
        memcpy(&bad[30 + field], &far, 4);
        std::vector<std::unique_ptr<SpriteSvga>> sprites;
        unsigned soups = 0;
        EXPECT_FALSE(SVGA2::parseSprites(bad.data(), bad.size(), h, {}, nullptr, sprites, soups)) << field;
    }
    auto huge = good;
    const uint32_t many = 0x40000000;
    memcpy(&huge[30 + 12], &many, 4);  // opacity key count
    std::vector<std::unique_ptr<SpriteSvga>> sprites;
    unsigned soups = 0;
    EXPECT_FALSE(SVGA2::parseSprites(huge.data(), huge.size(), h, {}, nullptr, sprites, soups));
}

// A mask or shape track that declares a thousand million keys in a file of a
// few hundred bytes fails at its first missing key; room is not reserved for
// the declared count (32 GB of keys) first.
TEST(SVGA2Parse, HugeMaskAndShapeKeyCountsFailWithoutReservingThem) {
    a2m::Sprite masked = a2m::still("masked", 0, 0, 2, {0, 0, 0, 10, 10});
    a2m::Soup tri{{{0, 0}, {10, 0}, {0, 10}}, {0, 1, 2}, {1, 0, 0, 1}};
    masked.masks = {{0.0f, {tri}}};
    masked.shapes = {{0.0f, {a2m::Shape{0, {tri}, {1, 0, 0, 0, 1, 0}}}}};
    const auto good = a2m::build(3, 0, 15, 2, 10, 10, {masked});
    SVGA2Header h;
    ASSERT_TRUE(SVGA2::parseHeader(good.data(), good.size(), h));
    for (size_t field : {size_t(36), size_t(44)}) {  // mask and shape key counts
        auto bad = good;
        const uint32_t many = 0x40000000;
        memcpy(&bad[30 + field], &many, 4);
        std::vector<std::unique_ptr<SpriteSvga>> sprites;
        unsigned soups = 0;
        EXPECT_FALSE(SVGA2::parseSprites(bad.data(), bad.size(), h, {}, nullptr, sprites, soups)) << field;
    }
}

TEST(SVGA2Parse, AtlasFiles) {
    std::vector<SVGA2AtlasRect> rects;
    const auto good = a2m::buildAtlas({{"a", 1, 2, 3, 4}, {"bb", 5, 6, 7, 8}});
    ASSERT_TRUE(SVGA2::parseAtlasFile(good.data(), good.size(), rects));
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[1].name, "bb");
    EXPECT_EQ(rects[1].pixels.height, 8);
    auto badMagic = good;
    badMagic[0] = 'x';
    auto badVersion = good;
    badVersion[4] = 2;
    const std::vector<uint8_t> cut(good.begin(), good.end() - 1);
    for (const auto& bad : {badMagic, badVersion, cut})
        EXPECT_FALSE(SVGA2::parseAtlasFile(bad.data(), bad.size(), rects));
}

TEST_F(SVGA2Test, DrawsFramesFromTheAtlasIntoATexture) {
    Context ctx;
    for (uint32_t version : {1u, 2u, 3u}) {
        const std::string path = write("anim" + std::to_string(version) + ".a2m", twoSprites(version));
        SVGA2 player;
        player.setContext(&ctx);
        player.initRenderer();
        ASSERT_TRUE(player.load(path.c_str(), false)) << version;
        EXPECT_TRUE(player.isInited());
        EXPECT_EQ(player.frames(), 30);
        Texture* out = ctx.createTexture(64, 64);
        _SF_Texture t = out->toData();
        EXPECT_EQ(player.apply(&t, _SF_Rect{0, 0, 1, 1, 0}, 3), SF_Result_Success);
        EXPECT_EQ(player.lastRenderCalls(), 1);
        const auto px = readBack(ctx, *out);
        auto at = [&](int x, int y) { return &px[size_t(y * 64 + x) * 4]; };
        EXPECT_EQ(at(10, 32)[0], 255) << version;
        EXPECT_EQ(at(10, 32)[1], 0);
        EXPECT_EQ(at(54, 32)[1], 255);
        EXPECT_EQ(at(54, 32)[3], 255);
        EXPECT_EQ(player.apply(&t, _SF_Rect{0, 0, 1, 1, 0}, 30), SF_Result_Failed);
        EXPECT_EQ(player.apply(&t, _SF_Rect{0, 0, 1, 1, 0}, -1), SF_Result_Failed);
        // Half the size; offsets count from the centred position.
        EXPECT_EQ(player.apply(&t, _SF_Rect{0, 0, 0.5, 0.5, 0}, 0), SF_Result_Success);
        const auto half = readBack(ctx, *out);
        EXPECT_EQ(half[size_t(30 * 64 + 30) * 4 + 3], 255);
        EXPECT_EQ(half[size_t(4 * 64 + 4) * 4 + 3], 0);
        EXPECT_EQ(half[size_t(60 * 64 + 60) * 4 + 3], 0);
        out->decRef();
    }
}

TEST_F(SVGA2Test, MissingPagesOrRectanglesFailTheLoad) {
    Context ctx;
    const std::string path =
        write("two.a2m", a2m::build(2, 2, 15, 1, 10, 10, {a2m::still("a", 0, 0, 1, {0, 0, 0, 1, 1})}));
    SVGA2 player;
    player.setContext(&ctx);
    EXPECT_FALSE(player.load(path.c_str(), false));  // page 1 is missing
    EXPECT_FALSE(player.isLoaded());
    const std::string broken = write("broken.a2m", twoSprites(2));
    fs::remove(dir_ / "broken0.atlas");
    EXPECT_FALSE(player.load(broken.c_str(), false));
}

TEST_F(SVGA2Test, ConsecutiveSpritesOfOnePageShareARenderCall) {
    Context ctx;
    const a2m::Layout at{0, 0, 0, 10, 10};
    const auto bytes = a2m::build(2, 2, 15, 1, 100, 100,
                                  {a2m::still("a", 0, 0, 1, at), a2m::still("b", 0, 1, 1, at),
                                   a2m::still("c", 1, 0, 1, at), a2m::still("d", 0, 0, 1, at)});
    const std::string path = write("pages.a2m", bytes, 2);
    SVGA2 player;
    player.setContext(&ctx);
    player.initRenderer();
    ASSERT_TRUE(player.load(path.c_str(), false));
    Texture* out = ctx.createTexture(16, 16);
    _SF_Texture t = out->toData();
    ASSERT_EQ(player.apply(&t, _SF_Rect{0, 0, 1, 1, 0}, 0), SF_Result_Success);
    EXPECT_EQ(player.lastRenderCalls(), 3);
    // A replacement picture between two sprites of page 0 splits them.
    const std::string picture = (dir_ / "pages1.png").string();
    EXPECT_TRUE(player.setImageForSprite("b", picture.c_str()));
    EXPECT_FALSE(player.setImageForSprite("zz", picture.c_str()));
    ASSERT_EQ(player.apply(&t, _SF_Rect{0, 0, 1, 1, 0}, 0), SF_Result_Success);
    EXPECT_EQ(player.lastRenderCalls(), 4);
    player.clearImageForSprite("b");
    ASSERT_EQ(player.apply(&t, _SF_Rect{0, 0, 1, 1, 0}, 0), SF_Result_Success);
    EXPECT_EQ(player.lastRenderCalls(), 3);
    out->decRef();
}

TEST_F(SVGA2Test, ReplacementPicturesAskedForBeforeLoadingApplyAfterIt) {
    Context ctx;
    const std::string path = write("later.a2m", twoSprites(2));
    SVGA2 player;
    player.setContext(&ctx);
    EXPECT_TRUE(player.setImageForSprite("red", "/first.png"));
    EXPECT_TRUE(player.setImageForSprite("red", "/second.png"));  // the first pending path stays
    ASSERT_TRUE(player.load(path.c_str(), false));
    EXPECT_EQ(player.sprites()[0]->getTextureData().path, "/first.png");
}

TEST_F(SVGA2Test, TimeModePlaysLoopsAndStops) {
    Context ctx;
    const std::string path = write("timed.a2m", twoSprites(2));
    SVGA2 player;
    player.setContext(&ctx);
    player.initRenderer();
    ASSERT_TRUE(player.load(path.c_str(), true));
    Texture* out = ctx.createTexture(32, 32);
    _SF_Texture t = out->toData();
    EXPECT_EQ(player.apply(&t, _SF_Rect{0, 0, 1, 1, 0}, 0), SF_Result_Failed);  // time mode
    EXPECT_FALSE(player.replay());
    _SF_AnimatorPlayMode mode;
    mode.mode = 1;
    player.setAnimatorPlayMode(mode);
    EXPECT_EQ(player.play(1000, 1.0f, 2), 4000u);
    EXPECT_FLOAT_EQ(player.duration(), 2.0f);
    player.renderSVGA(&t, 3500);
    EXPECT_FLOAT_EQ(player.elapsed(), 0.5f);
    EXPECT_EQ(player.loopsLeft(), 1);
    player.renderSVGA(&t, 5200);
    EXPECT_FLOAT_EQ(player.elapsed(), 2.0f);
    EXPECT_EQ(player.state(), SVGA2::kStopped);
    EXPECT_TRUE(player.replay());

    mode.mode = 3;  // hold the last frame, keep playing
    player.setAnimatorPlayMode(mode);
    player.play(0, 1.0f, 1);
    EXPECT_EQ(player.updateFrameIndex(2.5f), 29);
    EXPECT_TRUE(player.isPlaying());
    mode.mode = 0;  // wrap for ever
    player.setAnimatorPlayMode(mode);
    player.play(0, 1.0f, 1);
    EXPECT_EQ(player.updateFrameIndex(2.2f), 3);
    EXPECT_EQ(player.updateFrameIndex(0.5f), 10);
    EXPECT_TRUE(player.isPlaying());
    EXPECT_FALSE(player.setSpeed(0.5f));
    EXPECT_TRUE(player.setSpeed(2));
    EXPECT_FALSE(player.setSpeed(2));
    player.pause(true);
    EXPECT_EQ(player.state(), SVGA2::kPaused);
    out->decRef();
}

TEST_F(SVGA2Test, PlacementIsCheckedAndApplySizesTheImage) {
    Context ctx;
    const std::string path = write("placed.a2m", twoSprites(2));
    SVGA2 player;
    player.setContext(&ctx);
    player.initRenderer();
    ASSERT_TRUE(player.load(path.c_str(), false));
    Texture* out = ctx.createTexture(720, 1280);
    _SF_Texture t = out->toData();
    ASSERT_EQ(player.apply(&t, _SF_Rect{0.25, 0, 0.5, 0.5, 0}, 0), SF_Result_Success);
    EXPECT_EQ(player.viewWidth(), 360);
    EXPECT_EQ(player.viewHeight(), 640);
    const Matrix4f before = *player.getRenderer()->getProjMatrix();
    player.setCanvasSize(-1, 5);
    player.setImageSize(3, -1);
    EXPECT_EQ(player.viewWidth(), 360);
    EXPECT_EQ(memcmp(before.m, player.getRenderer()->getProjMatrix()->m, sizeof(before.m)), 0);
    player.setRotation(90);
    EXPECT_NE(memcmp(before.m, player.getRenderer()->getProjMatrix()->m, sizeof(before.m)), 0);
    out->decRef();
}

TEST_F(SVGA2Test, FrameRateZeroDividesNothing) {
    Context ctx;
    const std::string path =
        write("still.a2m", a2m::build(2, 1, 0, 5, 10, 10, {a2m::still("a", 0, 0, 5, {0, 0, 0, 10, 10})}));
    SVGA2 player;
    player.setContext(&ctx);
    ASSERT_TRUE(player.load(path.c_str(), true));
    EXPECT_EQ(player.play(0, 1, 3), 0u);
    EXPECT_EQ(player.updateFrameIndex(1.0f), 0);
}

TEST_F(SVGA2Test, ClipPathsMasksAndShapesDrawOnlyTheirGeometry) {
    Context ctx;
    // Version 1: the red picture over the whole box, clipped to its left half.
    a2m::Sprite clipped = a2m::still("", 0, 0, 1, {0, 0, 0, 100, 100});
    clipped.clips = {{0, 0}};
    const a2m::ClipPath leftHalf{{0, 1, 1, 1, 9}, {0, 0, 50, 0, 50, 100, 0, 100}};
    const std::string v1 = write("clip.a2m", a2m::build(1, 1, 15, 1, 100, 100, {clipped}, {leftHalf}));
    // Version 3: a blue shape over the top half; a green mask over the bottom
    // right quarter.
    a2m::Sprite shaped = a2m::still("shape", 0, 0, 1, {0, 0, 0, 100, 100});
    a2m::Soup top{{{0, 50}, {100, 50}, {0, 100}, {100, 100}}, {0, 1, 2, 2, 1, 3}, {0, 0, 1, 1}};
    shaped.shapes = {{0.0f, {a2m::Shape{0, {top}, {1, 0, 0, 0, 1, 0}}}}};
    a2m::Sprite masked = a2m::still("mask", 0, 1, 1, {0, 0, 0, 100, 100});
    masked.masks = {{0.0f, {a2m::Soup{{{50, 0}, {100, 0}, {50, 50}, {100, 50}}, {0, 1, 2, 2, 1, 3}, {}}}}};
    const std::string v3 = write("shape.a2m", a2m::build(3, 1, 15, 1, 100, 100, {shaped, masked}));

    Texture* out = ctx.createTexture(64, 64);
    _SF_Texture t = out->toData();
    auto at = [](const std::vector<uint8_t>& px, int x, int y) { return &px[size_t(y * 64 + x) * 4]; };
    {
        SVGA2 player;
        player.setContext(&ctx);
        player.initRenderer();
        ASSERT_TRUE(player.load(v1.c_str(), false));
        ASSERT_EQ(player.apply(&t, _SF_Rect{0, 0, 1, 1, 0}, 0), SF_Result_Success);
        const auto px = readBack(ctx, *out);
        EXPECT_EQ(at(px, 10, 32)[0], 255);
        EXPECT_EQ(at(px, 54, 32)[3], 0);
    }
    {
        SVGA2 player;
        player.setContext(&ctx);
        player.initRenderer();
        ASSERT_TRUE(player.load(v3.c_str(), false));
        ASSERT_EQ(player.apply(&t, _SF_Rect{0, 0, 1, 1, 0}, 0), SF_Result_Success);
        const auto px = readBack(ctx, *out);
        EXPECT_EQ(at(px, 32, 54)[2], 255);  // the shape's colour, not the page
        EXPECT_EQ(at(px, 54, 10)[1], 255);  // the mask shows the green region
        EXPECT_EQ(at(px, 10, 10)[3], 0);    // neither reaches the bottom left
    }
    out->decRef();
}

TEST_F(SVGA2Test, StoppedTimeModeDrawsNothing) {
    Context ctx;
    const std::string path = write("ends.a2m", twoSprites(2));
    SVGA2 player;
    player.setContext(&ctx);
    player.initRenderer();
    ASSERT_TRUE(player.load(path.c_str(), true));
    _SF_AnimatorPlayMode once;
    once.mode = 1;
    player.setAnimatorPlayMode(once);
    player.play(0, 1, 1);
    player.setTranslation(16, 16, 16, 16, 0, 0, 0, false, false);  // the caller places time-mode players
    Texture* out = ctx.createTexture(16, 16);
    _SF_Texture t = out->toData();
    player.renderSVGA(&t, 500);
    EXPECT_EQ(readBack(ctx, *out)[size_t(8 * 16 + 8) * 4 + 3], 255);
    player.renderSVGA(&t, 2500);  // past the single loop: stopped
    EXPECT_TRUE(player.isStoped());
    player.renderSVGA(&t, 2600);
    EXPECT_EQ(readBack(ctx, *out)[size_t(8 * 16 + 8) * 4 + 3], 0);
    out->decRef();
}

TEST_F(SVGA2Test, AnimationsInsideAnEffectPackage) {
    Context ctx;
    const fs::path loose = dir_ / "loose";
    fs::create_directories(loose);
    const std::string a2mPath = (loose / "anim.a2m").string();
    writeFile(a2mPath, twoSprites(2));
    writePage(loose / "anim", 0);
    auto read = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string zip = (dir_ / "fx.zip").string();
    ASSERT_TRUE(effects_test::writeZip(zip, {{"anim.a2m", read(loose / "anim.a2m")},
                                             {"anim0.png", read(loose / "anim0.png")},
                                             {"anim0.atlas", read(loose / "anim0.atlas")}}));
    auto* reader = new ziputils::unzipper;
    ASSERT_TRUE(reader->open(zip.c_str()));
    const std::string package = (dir_ / "fx").string() + "/";
    ASSERT_TRUE(PackageManager::getInstance()->addPackage(package.c_str(), reader));
    SVGA2 player;
    player.setContext(&ctx);
    player.initRenderer();
    EXPECT_TRUE(player.load((package + "anim.a2m").c_str(), false));
    EXPECT_EQ(player.frames(), 30);
    PackageManager::destroyInstance();
}
