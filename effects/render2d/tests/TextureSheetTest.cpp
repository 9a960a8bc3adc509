#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "effects/foundation/PngIO.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"
#include "effects/render/tests/GLTest.h"
#include "effects/render2d/TextureSheet.h"
#include "testing/TempDir.h"
#include "testing/WaitUntil.h"

using namespace SaffraFilter;
using effects_test::LoggingGLTest;
using effects_test::readBack;

namespace {

class TextureSheetTest : public LoggingGLTest {
protected:
    void SetUp() override {
        LoggingGLTest::SetUp();
        // Frame i is a 2 × 2 picture whose red value is 10·i.
        for (int i = 0; i < 10; ++i) {
            const std::string name = "f" + std::to_string(i) + ".png";
            std::vector<uint8_t> px(16, 255);
            for (int p = 0; p < 4; ++p) px[size_t(p) * 4] = uint8_t(10 * i);
            ASSERT_TRUE(SavePngToFile((dir_.path() / name).c_str(), px.data(), 2, 2, SF_PIXEL_FORMAT_RGBA));
            names_.push_back(name);
        }
    }
    int redOf(Context& ctx, Texture* t) { return t ? readBack(ctx, *t)[0] : -1; }
    static bool pumpUntil(Context& ctx, const std::function<bool()>& done) {
        return orvane::testing::waitUntil([&] {
            ctx.applyPerformFunctions();
            return done();
        });
    }
    std::string dir() const { return dir_.path().string(); }
    // Every frame through the array form, loaded in the background.
    bool loadArrayInBackground(TextureSheet& sheet) {
        std::vector<char[1024]> array(names_.size());
        for (size_t i = 0; i < names_.size(); ++i) strncpy(array[i], names_[i].c_str(), 1023);
        return sheet.load(array.data(), unsigned(array.size()), dir().c_str(), 40, true);
    }
    orvane::testing::TempDir dir_;
    std::vector<std::string> names_;
};

}  // namespace

TEST_F(TextureSheetTest, FramesByIndexAndByTime) {
    Context ctx;
    unsigned id = 0;
    TextureSheet* sheet = ctx.createTextureSheet(&id);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(sheet->frame(0), nullptr);  // not loaded yet
    ASSERT_TRUE(sheet->load(names_, dir().c_str(), 40, false));
    EXPECT_EQ(sheet->frames(), 10);
    EXPECT_EQ(sheet->FPS(), 25u);
    struct Case {
        unsigned long long time;
        int frame;
    };
    for (const Case& c : {Case{0, 0}, Case{39, 0}, Case{400, 0}, Case{440, 1}, Case{399, 9}})
        EXPECT_EQ(redOf(ctx, sheet->frame(c.time)), 10 * c.frame) << c.time;
    float speed = 2;
    ctx.setConfig(SF_ConfigKey_Animation2DPlaySpeed, &speed);
    EXPECT_EQ(redOf(ctx, sheet->frame(40ull)), 20);
    sheet->setFrameInterval(0);  // one frame a millisecond
    speed = 1;
    ctx.setConfig(SF_ConfigKey_Animation2DPlaySpeed, &speed);
    EXPECT_EQ(redOf(ctx, sheet->frame(7ull)), 70);
    EXPECT_EQ(sheet->FPS(), 1000u);
    EXPECT_EQ(sheet->frame(-1), nullptr);
    EXPECT_EQ(sheet->frame(10), nullptr);
    ASSERT_TRUE(sheet->load(std::vector<std::string>{"f1.png", "f2.png", "gone.png"}, dir().c_str(), 40, false));
    EXPECT_EQ(sheet->frames(), 3);
    EXPECT_EQ(sheet->frame(2), nullptr);  // missing file; tried again next time
    sheet->clear();
    EXPECT_FALSE(sheet->isLoaded());
    EXPECT_TRUE(ctx.destroyTextureSheet(id));
    EXPECT_EQ(ctx.getTextureSheet(id), nullptr);
}

TEST_F(TextureSheetTest, BackgroundLoadsOfBothForms) {
    Context ctx;
    unsigned id = 0;
    TextureSheet* sheet = ctx.createTextureSheet(&id);
    ASSERT_TRUE(loadArrayInBackground(*sheet));
    EXPECT_FALSE(sheet->isLoaded());
    EXPECT_FALSE(sheet->canDestroy());
    ASSERT_TRUE(pumpUntil(ctx, [&] { return sheet->isLoaded(); }));
    EXPECT_TRUE(sheet->canDestroy());
    EXPECT_EQ(redOf(ctx, sheet->frame(5)), 50);

    ASSERT_TRUE(sheet->load(names_, dir().c_str(), 40, true));
    EXPECT_TRUE(sheet->isLoaded());  // the list form hands out frames at once
    EXPECT_EQ(redOf(ctx, sheet->frame(3)), 30);
    ASSERT_TRUE(pumpUntil(ctx, [&] { return sheet->canDestroy(); }));
}

TEST_F(TextureSheetTest, ReloadWhileLoadingAndDelayedDestruction) {
    Context ctx;
    unsigned id = 0;
    TextureSheet* sheet = ctx.createTextureSheet(&id);
    ASSERT_TRUE(sheet->load(names_, dir().c_str(), 40, true));
    // The first loads are still on their way; they never reach these frames.
    ASSERT_TRUE(sheet->load(std::vector<std::string>{"f9.png", "f8.png"}, dir().c_str(), 40, true));
    EXPECT_TRUE(ctx.destroyTextureSheet(id));
    EXPECT_EQ(ctx.getTextureSheet(id), sheet);  // delayed while loading
    ASSERT_TRUE(pumpUntil(ctx, [&] { return ctx.getTextureSheet(id) == nullptr; }));
}

TEST_F(TextureSheetTest, ContextEndingDuringLoadsIsSafe) {
    auto ctx = std::make_unique<Context>();
    unsigned id = 0;
    ctx->createTextureSheet(&id)->load(names_, dir().c_str(), 40, true);
    ctx.reset();
}

TEST_F(TextureSheetTest, DestructionRefusesWhatIsNoSheetOfTheContext) {
    Context ctx, other;
    unsigned id = 0, otherId = 0, goneId = 0;
    TextureSheet* sheet = ctx.createTextureSheet(&id);
    TextureSheet* foreign = other.createTextureSheet(&otherId);
    ASSERT_TRUE(ctx.destroyTextureSheet(ctx.createTextureSheet(&goneId)));
    struct Case {
        const char* what;
        std::function<bool()> destroy;
        unsigned loggedId;
    };
    const Case cases[] = {
        {"null sheet", [&] { return ctx.destroyTextureSheet(static_cast<TextureSheet*>(nullptr)); }, 0},
        {"sheet of another context", [&] { return ctx.destroyTextureSheet(foreign); }, otherId},
        {"id of no object", [&] { return ctx.destroyTextureSheet(goneId + 7); }, goneId + 7},
        {"id 0", [&] { return ctx.destroyTextureSheet(0u); }, 0},
    };
    for (const Case& c : cases) {
        lines_.clear();
        EXPECT_FALSE(c.destroy()) << c.what;
        EXPECT_EQ(logged("destroyTextureSheet, textureSheetID is invalid! textureSheetID = [" +
                         std::to_string(c.loggedId) + "]"),
                  1u)
            << c.what;
    }
    EXPECT_EQ(other.getTextureSheet(otherId), foreign);
    lines_.clear();
    EXPECT_TRUE(ctx.destroyTextureSheet(sheet));
    EXPECT_EQ(ctx.getTextureSheet(id), nullptr);
    EXPECT_EQ(logged("destroyTextureSheet success, contextID = [" + std::to_string(ctx.id()) + "], textureSheetID = [" +
                     std::to_string(id) + "]."),
              1u);
}

TEST_F(TextureSheetTest, DestructionWhileLoadingIsQueuedOnce) {
    Context ctx;
    unsigned id = 0;
    TextureSheet* sheet = ctx.createTextureSheet(&id);
    ASSERT_TRUE(loadArrayInBackground(*sheet));
    ASSERT_FALSE(sheet->canDestroy());
    EXPECT_TRUE(ctx.destroyTextureSheet(sheet));
    EXPECT_EQ(ctx.getTextureSheet(id), sheet);
    EXPECT_FALSE(ctx.destroyTextureSheet(sheet));
    EXPECT_EQ(
        logged("delayDestroyObject, id is already in the delayDestroyObjects queue. id = [" + std::to_string(id) + "]"),
        1u);
    ASSERT_TRUE(pumpUntil(ctx, [&] { return ctx.getTextureSheet(id) == nullptr; }));
    EXPECT_EQ(logged("destroyTextureSheet success, contextID = [" + std::to_string(ctx.id()) + "], textureSheetID = [" +
                     std::to_string(id) + "]."),
              1u);
}

// The array form hands out frames only once its background loads have all
// finished: with no names none ever runs, so the sheet stays unloaded; the
// list form is loaded at once, names or none.
TEST_F(TextureSheetTest, AnEmptyArrayLoadedInTheBackgroundStaysUnloaded) {
    Context ctx;
    TextureSheet* sheet = ctx.createTextureSheet(nullptr);
    const char none[1][1024] = {};
    ASSERT_TRUE(sheet->load(none, 0, dir().c_str(), 40, true));
    EXPECT_FALSE(sheet->isLoaded());
    EXPECT_TRUE(sheet->canDestroy());
    lines_.clear();
    EXPECT_EQ(sheet->frame(0ull), nullptr);
    EXPECT_EQ(logged("TextureSheet is not loaded"), 1u);
    ASSERT_TRUE(sheet->load(none, 0, dir().c_str(), 40, false));
    EXPECT_TRUE(sheet->isLoaded());
    ASSERT_TRUE(sheet->load(std::vector<std::string>{}, dir().c_str(), 40, true));
    EXPECT_TRUE(sheet->isLoaded());
    lines_.clear();
    EXPECT_EQ(sheet->frame(0ull), nullptr);
    EXPECT_EQ(logged("TextureSheet current frame is invalid: 0"), 1u);
}

// The step of a frame is the interval divided by the play speed: speed 0
// makes it endless (the first frame holds), a negative speed a step of
// nothing, which counts as one millisecond.
TEST_F(TextureSheetTest, PlaySpeedsOfZeroOrBelowStretchOrShrinkTheStep) {
    Context ctx;
    TextureSheet* sheet = ctx.createTextureSheet(nullptr);
    ASSERT_TRUE(sheet->load(names_, dir().c_str(), 40, false));
    struct Case {
        float speed;
        unsigned long long time;
        int frame;
    };
    for (const Case& c : {Case{0, 440, 0}, Case{0, 4000000, 0}, Case{-1, 7, 7}, Case{-2, 13, 3}, Case{1, 440, 1}}) {
        float speed = c.speed;
        ctx.setConfig(SF_ConfigKey_Animation2DPlaySpeed, &speed);
        EXPECT_EQ(redOf(ctx, sheet->frame(c.time)), 10 * c.frame) << c.speed << " " << c.time;
    }
}

// Frame names come from an effect's documents: a name that climbs out of
// the sheet's folder is a missing frame, not a file read from elsewhere.
TEST_F(TextureSheetTest, AFrameNameOutsideTheFolderIsAMissingFrame) {
    Context ctx;
    std::filesystem::create_directories(dir_.path() / "sub");
    TextureSheet* sheet = ctx.createTextureSheet(nullptr);
    const std::string sub = (dir_.path() / "sub").string();
    ASSERT_TRUE(sheet->load(std::vector<std::string>{"../f1.png", "../f2.png"}, sub.c_str(), 40, false));
    EXPECT_EQ(sheet->frame(0), nullptr);
    EXPECT_EQ(sheet->frame(1), nullptr);
    ASSERT_TRUE(sheet->load(std::vector<std::string>{"f1.png"}, dir().c_str(), 40, false));
    EXPECT_EQ(redOf(ctx, sheet->frame(0)), 10);
}
