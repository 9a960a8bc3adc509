#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "effects/foundation/PngIO.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"
#include "effects/render/tests/GLTest.h"
#include "effects/svga/SVGA1.h"
#include "effects/svga/SVGA2.h"
#include "effects/svga/tests/A2mWriter.h"
#include "testing/TempDir.h"
#include "testing/WaitUntil.h"

using namespace SaffraFilter;
using effects_test::GLTest;
using effects_test::readBack;

namespace {

class SVGA1Test : public GLTest {
protected:
    std::string file(const std::string& name, const std::string& text) {
        const std::string path = dir_.path().string() + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string picture(const std::string& name, uint8_t r, uint8_t g, uint8_t b) {
        const std::string path = dir_.path().string() + "/" + name;
        std::vector<uint8_t> px(4 * 4 * 4);
        for (size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = 255;
        EXPECT_TRUE(SavePngToFile(path.c_str(), px.data(), 4, 4, SF_PIXEL_FORMAT_RGBA));
        return path;
    }
    static bool pumpUntil(Context& ctx, const std::function<bool()>& done) {
        return orvane::testing::waitUntil([&] {
            ctx.applyPerformFunctions();
            return done();
        });
    }
    // Two sprites over a 100 × 100 box: "left" covers the left half in red,
    // "right" the right half in blue; frame 1 hides the right one (alpha 0).
    std::string document() {
        picture("red.png", 255, 0, 0);
        picture("blue.png", 0, 0, 255);
        return file("anim.spec", R"({
      "movie": {"fps": 20, "frames": 2, "viewBox": {"width": 100, "height": 100}},
      "images": {"left": "red", "right": "blue"},
      "sprites": [
        {"imageKey": "left", "frames": [
          {"alpha": 1, "layout": {"width": 50, "height": 100}},
          {"alpha": 1, "layout": {"width": 50, "height": 100}}]},
        {"imageKey": "right", "frames": [
          {"alpha": 1, "layout": {"width": 50, "height": 100}, "transform": {"a": 1, "b": 0, "c": 0, "d": 1, "tx": 50, "ty": 0}},
          {"alpha": 0}]}]})");
    }
    orvane::testing::TempDir dir_;
};

std::vector<uint8_t> draw(Context& ctx, SVGA& player, int frame, _SF_Result* result = nullptr) {
    Texture* out = ctx.createTexture(64, 64);
    _SF_Texture t = out->toData();
    const _SF_Result r = player.applyRGBA(&t, frame);
    if (result) *result = r;
    auto px = readBack(ctx, *out);
    out->decRef();
    return px;
}

const uint8_t* at(const std::vector<uint8_t>& px, int x, int y) { return &px[size_t(y * 64 + x) * 4]; }

}  // namespace

TEST_F(SVGA1Test, ParsesAndDrawsFrames) {
    Context ctx;
    SVGA1 player;
    player.setContext(&ctx);
    player.setResDir(dir_.path().string().c_str());
    player.initRenderer();
    ASSERT_TRUE(player.load(document().c_str(), false));
    EXPECT_EQ(player.FPS(), 20);
    EXPECT_EQ(player.frames(), 2);
    _SF_Result r;
    auto px = draw(ctx, player, 0, &r);
    ASSERT_EQ(r, SF_Result_Success);
    EXPECT_EQ(at(px, 10, 32)[0], 255);
    EXPECT_EQ(at(px, 54, 32)[2], 255);
    EXPECT_EQ(at(px, 54, 32)[0], 0);
    px = draw(ctx, player, 1);
    EXPECT_EQ(at(px, 54, 32)[3], 0);  // alpha 0 draws nothing
    draw(ctx, player, 2, &r);
    EXPECT_EQ(r, SF_Result_Failed);
    EXPECT_EQ(player.render(0, 1, 1), SF_Result_Failed);

    float m[16];
    ASSERT_EQ(player.getSpriteTransform("right", 0, m), SF_Result_Success);
    EXPECT_EQ(m[0], 50);
    EXPECT_EQ(m[12], 50);
    EXPECT_EQ(player.getSpriteTransform("right", 5, m), SF_Result_Failed);
    EXPECT_EQ(player.getSpriteTransform("none", 0, m), SF_Result_Failed);
    EXPECT_EQ(player.getSpriteAlpha("right", 1), 0.0f);
    EXPECT_EQ(player.getSpriteAlpha("none", 0), 1.0f);
    ASSERT_EQ(player.setSpriteVisible("left", false), SF_Result_Success);
    px = draw(ctx, player, 0);
    EXPECT_EQ(at(px, 10, 32)[3], 0);
    // A replacement picture is taken at the next draw.
    player.setSpriteVisible("left", true);
    EXPECT_TRUE(player.setImageForSprite("left", picture("green.png", 0, 255, 0).c_str()));
    EXPECT_FALSE(player.setImageForSprite("nothing", "x"));
    px = draw(ctx, player, 0);
    EXPECT_EQ(at(px, 10, 32)[1], 255);
}

// An empty view box maps the view box onto nothing: drawn straight into the
// target, its sprites land nowhere.
TEST_F(SVGA1Test, AnEmptyViewBoxDrawsNothingStraightIntoTheTarget) {
    picture("red.png", 255, 0, 0);
    const std::string doc = file("empty.spec", R"({
      "movie": {"fps": 20, "frames": 1, "viewBox": {"width": 0, "height": 0}},
      "images": {"left": "red"},
      "sprites": [{"imageKey": "left", "frames": [{"alpha": 1, "layout": {"width": 50, "height": 100}}]}]})");
    Context ctx;
    SVGA1 player;
    player.setContext(&ctx);
    player.setResDir(dir_.path().string().c_str());
    player.initRenderer();
    player.enableRenderToOuputDirect(true);
    ASSERT_TRUE(player.load(doc.c_str(), false));
    _SF_Result r;
    const auto px = draw(ctx, player, 0, &r);
    ASSERT_EQ(r, SF_Result_Success);
    for (int y = 0; y < 64; y += 4)
        for (int x = 0; x < 64; x += 4) ASSERT_NE(at(px, x, y)[0], 255) << x << "," << y;
}

TEST_F(SVGA1Test, CanvasScalesTheViewBoxIntoTheIntermediatePicture) {
    Context ctx;
    struct Case {
        int w, h, max, cw, ch;
    };
    for (const Case& c :
         {Case{750, 1334, 1024, 575, 1024}, Case{500, 500, 1024, 500, 500}, Case{750, 1334, 0, 575, 1024}}) {
        SVGA1 player;
        player.setFixedTextureMaxSize(c.max);
        ASSERT_TRUE(player.load(file("box.spec", "{\"movie\": {\"viewBox\": {\"width\": " + std::to_string(c.w) +
                                                     ", \"height\": " + std::to_string(c.h) + "}}}")
                                    .c_str(),
                                false));
        int cw, ch;
        player.canvasSize(cw, ch);
        EXPECT_EQ(cw, c.cw);
        EXPECT_EQ(ch, c.ch);
        EXPECT_FLOAT_EQ(float(cw) / float(player.fixedTextureMaxSize()), c.cw == 575 ? 0.5615234375f : c.cw / 1024.0f);
    }
    // Any positive side is taken as the canvas's largest, past 8192 too: a
    // 20000 x 12000 movie is drawn at 16384 x 9830 when asked for 16384.
    SVGA1 big;
    big.setFixedTextureMaxSize(16384);
    EXPECT_EQ(big.fixedTextureMaxSize(), 16384);
    ASSERT_TRUE(big.load(file("big.movie", "{\"movie\": {\"viewBox\": {\"width\": 20000, \"height\": 12000}}}").c_str(),
                         false));
    int cw, ch;
    big.canvasSize(cw, ch);
    EXPECT_EQ(cw, 16384);
    EXPECT_EQ(ch, 9830);
}

TEST_F(SVGA1Test, BrokenOrPartialDocuments) {
    SVGA1 player;
    EXPECT_FALSE(player.load(file("bad.spec", "{ not json").c_str(), false));
    EXPECT_FALSE(player.isLoaded());
    EXPECT_FALSE(player.load((dir_.path().string() + "/missing.spec").c_str(), false));
    ASSERT_TRUE(
        player.load(file("empty.spec", "{\"movie\": {\"viewBox\": {\"width\": 0, \"height\": 0}}}").c_str(), false));
    EXPECT_EQ(player.frames(), 0);
    EXPECT_TRUE(std::isinf(player.entity()->viewMatrix.m[0]));  // an empty box scales by 2 / 0
    ASSERT_TRUE(
        player.load(file("types.spec", R"({"movie": "x", "images": [1], "sprites": {"a": 1}})").c_str(), false));
    EXPECT_TRUE(player.entity()->sprites.empty());
}

TEST_F(SVGA1Test, ImagesResolveAgainstTheResourceDirectory) {
    SVGA1 player;
    std::filesystem::create_directories(dir_.path().string() + "/anim");
    picture("anim/img0.png", 1, 2, 3);
    player.setResDir(dir_.path().string().c_str());
    const std::string doc = dir_.path().string() + "/anim/a.spec";
    std::ofstream(doc) << R"({"images": {"k": "img0", "w": "other"}})";
    ASSERT_TRUE(player.load(doc.c_str(), false));
    EXPECT_EQ(player.entity()->images.at("k").path, dir_.path().string() + "/anim/img0.png");
    EXPECT_EQ(player.entity()->images.at("w").path, dir_.path().string() + "/anim/other.webp");

    // Without a resource folder the images are found beside the document.
    SVGA1 plain;
    ASSERT_TRUE(plain.load(doc.c_str(), false));
    EXPECT_EQ(plain.entity()->images.at("k").path, dir_.path().string() + "/anim/img0.png");
}

TEST_F(SVGA1Test, BackgroundLoadCompletesAcrossFrameApplications) {
    Context ctx;
    const std::string doc = document();
    SVGA* player = ctx.createSVGAFromFile(doc.c_str(), dir_.path().string().c_str(), true);
    ASSERT_NE(player, nullptr);
    EXPECT_FALSE(player->isLoaded());
    EXPECT_FALSE(player->canDestroy());
    ASSERT_TRUE(pumpUntil(ctx, [&] { return player->isLoaded(); }));
    EXPECT_TRUE(player->canDestroy());
    _SF_Result r;
    const auto px = draw(ctx, *player, 0, &r);
    EXPECT_EQ(r, SF_Result_Success);
    EXPECT_EQ(at(px, 10, 32)[0], 255);
    EXPECT_EQ(at(px, 54, 32)[2], 255);
    ctx.releaseSVGA(player);
}

TEST_F(SVGA1Test, ReleasedWhileLoadingGoesOnceTheLoadsAreDone) {
    Context ctx;
    SVGA* player = ctx.createSVGAFromFile(document().c_str(), dir_.path().string().c_str(), true);
    ASSERT_NE(player, nullptr);
    const unsigned id = player->id();
    EXPECT_TRUE(ctx.releaseSVGA(id));
    EXPECT_EQ(ctx.getBaseObject(id), player);  // kept while its loads run
    // Asking for the file again now gives a new player, never the one going.
    SVGA* fresh = ctx.createSVGAFromFile(document().c_str(), dir_.path().string().c_str(), false);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, player);
    EXPECT_EQ(fresh->refCount(), 1);
    ASSERT_TRUE(pumpUntil(ctx, [&] { return ctx.getBaseObject(id) == nullptr; }));
    EXPECT_TRUE(fresh->isLoaded());
    ctx.releaseSVGA(fresh);
}

TEST_F(SVGA1Test, ASecondLoadDetachesTheBackgroundOne) {
    Context ctx;
    SVGA1 player;
    player.setContext(&ctx);
    player.setResDir(dir_.path().string().c_str());
    player.initRenderer();
    ASSERT_TRUE(player.load(document().c_str(), true));
    EXPECT_FALSE(player.canDestroy());
    ASSERT_TRUE(player.load(file("other.spec", "{\"movie\": {\"frames\": 3}}").c_str(), false));
    EXPECT_TRUE(player.canDestroy());
    EXPECT_EQ(player.frames(), 3);
    // The first document's parse and pictures arrive and are dropped.
    orvane::testing::waitUntil(
        [&] {
            ctx.applyPerformFunctions();
            return false;
        },
        std::chrono::milliseconds(200));
    EXPECT_EQ(player.frames(), 3);
    EXPECT_TRUE(player.entity()->images.empty());
}

TEST_F(SVGA1Test, DocumentWithoutPicturesCountsAsLoaded) {
    Context ctx;
    SVGA* player = ctx.createSVGAFromFile(file("bare.spec", "{\"movie\": {\"frames\": 1}}").c_str(), nullptr, true);
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(pumpUntil(ctx, [&] { return player->isLoaded(); }));
    EXPECT_TRUE(player->canDestroy());
    ctx.releaseSVGA(player);
}

TEST_F(SVGA1Test, ContextEndingDuringABackgroundLoadIsSafe) {
    auto ctx = std::make_unique<Context>();
    ASSERT_NE(ctx->createSVGAFromFile(document().c_str(), dir_.path().string().c_str(), true), nullptr);
    ctx.reset();
}

TEST_F(SVGA1Test, CachePerNormalisedPathAndExtensionChoice) {
    Context ctx;
    const std::string doc = document();
    SVGA* a = ctx.createSVGAFromFile(doc.c_str(), dir_.path().string().c_str(), false);
    ASSERT_NE(a, nullptr);
    std::string backslashed = doc;
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    // Backslashes read as slashes: a second reference to the same player.
    SVGA* b = ctx.createSVGAFromFile(backslashed.c_str(), dir_.path().string().c_str(), false);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->refCount(), 2);
    EXPECT_EQ(a->decRef(), 1);
    EXPECT_EQ(ctx.getSVGA(a->id()), a);
    const unsigned id = a->id();
    EXPECT_EQ(a->decRef(), 0);
    EXPECT_EQ(ctx.getSVGA(id), nullptr);
    EXPECT_FALSE(ctx.releaseSVGA(id));

    const std::string upper = file("UP.SPEC", "{}");
    SVGA* u = ctx.createSVGAFromFile(upper.c_str(), nullptr, false);
    EXPECT_NE(dynamic_cast<SVGA1*>(u), nullptr);
    ctx.releaseSVGA(u);
    for (const std::string& name : {std::string("a.json"), std::string("noext"), std::string("anim.v2/movie")})
        EXPECT_EQ(ctx.createSVGAFromFile((dir_.path().string() + "/" + name).c_str(), nullptr, false), nullptr) << name;
    // A failed load leaves no entry: the next attempt reads the file again.
    const std::string later = dir_.path().string() + "/later.spec";
    EXPECT_EQ(ctx.createSVGAFromFile(later.c_str(), nullptr, false), nullptr);
    file("later.spec", "{}");
    SVGA* l = ctx.createSVGAFromFile(later.c_str(), nullptr, false);
    EXPECT_NE(l, nullptr);
    ctx.releaseSVGA(l);

    // Clearing the context's caches makes the next request load afresh; the
    // player already handed out lives on.
    SVGA* first = ctx.createSVGAFromFile(later.c_str(), nullptr, false);
    ctx.clearCachedResource();
    SVGA* second = ctx.createSVGAFromFile(later.c_str(), nullptr, false);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->refCount(), 1);
    ctx.releaseSVGA(first);
    ctx.releaseSVGA(second);

    const std::string a2mPath = dir_.path().string() + "/x.A2M";
    std::ofstream(a2mPath, std::ios::binary) << "am2x";  // too short: refused by the binary player
    EXPECT_EQ(ctx.createSVGAFromFile(a2mPath.c_str(), nullptr, false), nullptr);
}

TEST(SVGABase, TexturePathsAndRectangle) {
    orvane::testing::TempDir dir;
    SVGA1 player;
    player.setResDir(dir.path().string().c_str());
    std::ofstream(dir.path().string() + "/img0.png") << "x";
    EXPECT_EQ(player.getTextureResFullPath("img0"), dir.path().string() + "/img0.png");
    EXPECT_EQ(player.getTextureResFullPath("img1"), dir.path().string() + "/img1.webp");
    const std::string existing = dir.path().string() + "/img0.png";
    EXPECT_EQ(player.getTextureResFullPath(existing.c_str()), existing);
    char out[1024];
    player.getTextureResFullPath("img0", out);
    EXPECT_EQ(std::string(out), dir.path().string() + "/img0.png");
    player.setResDir(nullptr);
    EXPECT_EQ(std::string(player.resDir()), dir.path().string());
    player.setRect(0.5f, 0.25f, 0.1f, 0.2f, 1);
    EXPECT_FLOAT_EQ(float(player.getRect().x), 0.1f);
    EXPECT_FLOAT_EQ(float(player.getRect().y), 0.2f);
    EXPECT_FLOAT_EQ(float(player.getRect().width), 0.5f);
    EXPECT_FLOAT_EQ(float(player.getRect().height), 0.25f);
    const std::string longDir(2000, 'd');
    player.setResDir(longDir.c_str());
    EXPECT_EQ(std::string(player.resDir()).size(), 1023u);
}

namespace {

// A player that reports its deletion.
class TrackedSVGA : public SVGA2 {
public:
    explicit TrackedSVGA(bool* gone) : gone_(gone) {}
    ~TrackedSVGA() override { *gone_ = true; }

private:
    bool* gone_;
};

class SVGADestruction : public effects_test::LoggingGLTest {};

}  // namespace

TEST_F(SVGADestruction, LastReferenceTakesThePathOfThePlayersState) {
    struct Case {
        const char* what;
        bool registered;
        bool loading;
        bool result;
        const char* line;  // logged at the last reference
    };
    const Case cases[] = {
        {"registered and idle", true, false, true, "destroySVGA success"},
        {"registered and loading", true, true, true, nullptr},
        {"never registered, idle", false, false, false, "destroySVGA failed"},
        {"never registered, loading", false, true, false, nullptr},
    };
    for (const Case& c : cases) {
        Context ctx;
        bool gone = false;
        auto* player = new TrackedSVGA(&gone);
        player->setContext(&ctx);
        if (c.registered) ctx.addSVGA(player);
        const unsigned id = player->id();
        player->setCanDestory(!c.loading);
        lines_.clear();
        EXPECT_EQ(ctx._destroySVGA(player), c.result) << c.what;
        if (c.line) {
            EXPECT_EQ(logged(c.line), 1u) << c.what;
        }
        EXPECT_EQ(gone, !c.loading) << c.what;
        if (c.loading) {
            EXPECT_EQ(ctx.getBaseObject(id) == player, c.registered) << c.what;
            ctx.applyPerformFunctions();
            EXPECT_FALSE(gone) << c.what;  // its loads still run
            player->setCanDestory(true);
            ctx.applyPerformFunctions();
            EXPECT_TRUE(gone) << c.what;
        }
        if (c.registered) {
            EXPECT_EQ(ctx.getBaseObject(id), nullptr) << c.what;
        }
    }
    Context ctx;
    EXPECT_FALSE(ctx._destroySVGA(nullptr));
}

// A path with no extension is refused with the illegal-path line, the empty
// path too.
TEST_F(SVGADestruction, AnEmptyPathIsAnIllegalPath) {
    Context ctx;
    EXPECT_EQ(ctx.createSVGAFromFile("", nullptr, false), nullptr);
    EXPECT_EQ(logged("createSVGAFromFile failed, illegal svga file path, path = []"), 1u);
}

TEST_F(SVGADestruction, ReleaseDropsReferencesOnlyOfThisContextsPlayers) {
    Context ctx, other;
    bool gone = false;
    auto* player = new TrackedSVGA(&gone);
    player->setContext(&other);
    other.addSVGA(player);
    player->incRef();
    EXPECT_FALSE(ctx.releaseSVGA(player));
    EXPECT_EQ(logged("destroySVGA, svgaID is invalid! svgaID = [" + std::to_string(player->id()) + "]"), 1u);
    EXPECT_EQ(player->refCount(), 2);
    EXPECT_FALSE(ctx.releaseSVGA(static_cast<SVGA*>(nullptr)));
    EXPECT_TRUE(other.releaseSVGA(player));
    EXPECT_TRUE(other.releaseSVGA(player->id()));
    EXPECT_TRUE(gone);
}

TEST(SVGA1Document, ImagesOfARelativeDocumentWithoutResourceFolderAreNamedBesideIt) {
    // No file of these names exists, so each name ends in ".webp".
    const struct {
        const char* document;
        const char* image;
    } cases[] = {
        {"anim/a.spec", "anim/img0.webp"},
        {"fx/anim/a.spec", "fx/anim/img0.webp"},
    };
    for (const auto& c : cases) {
        const auto entity = SVGAVideoEntity::parse(R"({"images": {"k": "img0"}})", c.document, "");
        ASSERT_NE(entity, nullptr);
        EXPECT_EQ(entity->images.at("k").path, c.image) << c.document;
    }
}
