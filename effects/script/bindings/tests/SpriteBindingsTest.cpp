// The sprite renderer driven by scripts on a real GL context: sizes and
// their views, sprite ids, animations under a clock the script gives,
// completions that are script functions, sprites drawn one by one, from the
// packed atlas and as instances (read back as pixels), and the refusals:
// images outside the package, what a renderer holds past the memory bound,
// completions past the call's budget, callables that are no functions.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "effects/foundation/PngIO.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"
#include "effects/render2d/UISpriteRenderer.h"
#include "effects/script/bindings/tests/ScriptGLFixture.h"
#include "effects/script/core/LuaBinding.h"
#include "effects/script/core/LuaSandbox.h"
#include "effects/script/core/LuaWrapper.h"
#include "effects/script/core/tests/ScriptTestSupport.h"
#include "effects/script/math/MathBindings.h"
#include "effects/script/scripted/EngineRecords.h"
#include "testing/TempDir.h"

namespace SaffraFilter::LuaCpp {
namespace {

using testing::Case;
using testing::eval;
using testing::runError;

constexpr char kPrelude[] = R"(
function err(f, ...)
  local ok, m = pcall(f, ...)
  if ok then return 'no error' end
  return (tostring(m):gsub('^test:%d+: ', ''))
end
white = Color.new(1, 1, 1, 1)
centre = Vec2f.new(0.5, 0.5)
plainUV = Vec4f.new(1, 1, 0, 0)
now = 0
clock = function() return now end
function pos(r, id) local p = r:getSpritePos(id) return p.x .. ' ' .. p.y end
function size(r, id) local s = r:getSpriteSize(id) return s.x .. 'x' .. s.y end
-- A renderer r on the script clock with one 10 x 10 red sprite id at the
-- origin; note(what) makes a completion that adds what to the list done.
function clockedSprite()
  r = UISpriteRenderer.new(ctx, package_dir, false)
  r:setGetTimeFunc(clock)
  id = r:addSprite('red.png', 0, 0, 10, 10, 0, 0, 0, centre, white)
  done = {}
end
function note(what) return function() done[#done + 1] = what end end
-- A cleared square target of 64 x 64 the sprites draw into.
function target64()
  local t = ctx:createTexture(64, 64)
  ctx:bindFBO(t:toSFTexture())
  ctx:setViewport(0, 0, 64, 64)
  ctx:setClearColor(0, 0, 0, 1)
  ctx:clearColorBuffer()
  return t
end
)";

class SpriteBindings : public testing::ScriptGLTest {
protected:
    SpriteBindings() : ScriptGLTest("orvane-script-sprite") {}
    void SetUp() override {
        LoggingGLTest::SetUp();
        picture("red.png", 4, 4, 255, 0, 0);
        picture("green.png", 4, 4, 0, 255, 0);
        picture("blue.png", 4, 4, 0, 0, 255);
        picture("big.png", 16, 16, 255, 255, 255);
        startScript(kPrelude);
    }
    void picture(const std::string& name, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
        std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
        for (size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = 255;
        ASSERT_TRUE(SavePngToFile((dir_.path() / name).c_str(), px.data(), w, h, SF_PIXEL_FORMAT_RGBA));
    }
    // The pixels of the script's texture global `name`.
    std::vector<uint8_t> pixelsOf(const char* name) {
        lua_getglobal(L, name);
        ObjectRecord* r = TestRecord(L, -1);
        lua_pop(L, 1);
        if (r == nullptr || r->object == nullptr) return {};
        return effects_test::readBack(ctx_, *static_cast<Texture*>(r->object));
    }
    // A fresh state whose memory bound is `bytes` and whose calls may run
    // long (later states get the default again).
    void restartWithMemoryBound(size_t bytes) {
        const ScriptBudget defaults = GetScriptBudget();
        ScriptBudget budget = defaults;
        budget.memoryBytes = bytes;
        budget.instructionsPerCall = 100000000;
        budget.millisecondsPerCall = 60000;
        SetScriptBudget(budget);
        wrapper_.reset();
        startScript(kPrelude);
        SetScriptBudget(defaults);
    }
    static std::string rgb(const std::vector<uint8_t>& px, int x, int y) {
        const size_t i = (size_t(y) * 64 + size_t(x)) * 4;
        if (px.size() < i + 4) return "none";
        return std::to_string(px[i]) + " " + std::to_string(px[i + 1]) + " " + std::to_string(px[i + 2]);
    }
};

TEST_F(SpriteBindings, SizesFitTheGameAreaAndTheScreenAndContentViewsFollowTheRenderer) {
    ASSERT_EQ(runError(L, "r = UISpriteRenderer.new(ctx, package_dir, false)"), "");
    expectRows({
        {"return tostring(r:getAtlasTexture())", "nil"},
        {"local b = UISpriteRenderer.new(ctx, package_dir, true) return b:getAtlasTexture():width()", "2048"},
        {"local b = UISpriteRenderer.new(ctx, package_dir, 0, 1024) return b:getAtlasTexture():height()", "1024"},
        // The atlas has the side the script gives: none at 0 (every picture
        // then overflows it).
        {"local b = UISpriteRenderer.new(ctx, package_dir, true, 0) return b:getAtlasTexture():width()", "0"},
        {"local b = UISpriteRenderer.new(ctx, package_dir, true, 4097) return b:getAtlasTexture():width()", "4097"},
        {"return (err(UISpriteRenderer.new, ctx, package_dir)):find('constructor') ~= nil", "true"},
        {"r:setScreenSize(1000, 1000) r:setContentSize(500, 1000) r:setTargetSize(400, 400) "
         "local g = r:getGameSize() return g.x .. ' ' .. g.y .. ' ' .. r:getSpriteScale()",
         "500 500 1.25"},
        {"r:setScreenSize(1280, 720) r:setContentSize(720, 1280) r:setTargetSize(720, 1280) "
         "local g = r:getGameSize() return g.x .. ' ' .. g.y",
         "405 720"},
        // Two views of one pair; the game size is a copy.
        {"a, b, g = r:getScreenSize(), r:getScreenSize(), r:getGameSize() r:setScreenSize(640, 480) "
         "return a.x .. ' ' .. b.y .. ' ' .. tostring(rawequal(a, b)) .. ' ' .. g.x",
         "640 480 false 405"},
        {"local c = r:getContentSize() c.x = 77 local d = r:getContentSize() return d.x", "77"},
        {"r:setScreenSize(720, 1280) r:setContentSize(720, 1280) r:setTargetSize(720, 1280) "
         "return math.type(r:getSpriteScale()) .. ' ' .. r:getSpriteScale()",
         "integer 1"},
        // A zero-wide content fits as zero wide; with no target the fit is
        // the game area, unscaled.
        {"r:setTargetSize(0, 0) r:setContentSize(0, 5) local g = r:getGameSize() "
         "return g.x .. ' ' .. g.y .. ' ' .. r:getSpriteScale()",
         "0 1280 1"},
        // Any sides are kept as given.
        {"r:setScreenSize(-1, 5) r:setScreenSize(5, 100000) local s = r:getScreenSize() return s.x .. ' ' .. s.y",
         "5 100000"},
    });
    {
        // Under the storage bound an atlas is charged at the side asked for:
        // 9000 a side (324 MB) and 100000 pass the bound, a negative side
        // passes any.
        ScriptEntry entry(L);
        EXPECT_EQ(eval(L, "return UISpriteRenderer.new(ctx, package_dir, true, 9000)"),
                  "ERROR: not enough memory: 324000000 bytes more of engine storage would pass the script's 268435456");
        EXPECT_EQ(
            eval(L, "return UISpriteRenderer.new(ctx, package_dir, true, 100000)"),
            "ERROR: not enough memory: 40000000000 bytes more of engine storage would pass the script's 268435456");
        EXPECT_EQ(eval(L, "return UISpriteRenderer.new(ctx, package_dir, true, -1):getAtlasTexture()"),
                  "ERROR: not enough memory: 18446744073709551615 bytes more of engine storage would pass the script's "
                  "268435456");
    }
    EXPECT_EQ(logged("image directory outside the effect package"), 0u);
    ASSERT_EQ(runError(L, "UISpriteRenderer.new(ctx, '/etc', false)"), "");
    EXPECT_EQ(logged("image directory outside the effect package: [/etc]"), 1u);
    // A view keeps its renderer: the renderer goes only with the last view.
    ASSERT_EQ(runError(L, "view = r:getScreenSize() r = nil a = nil b = nil collectgarbage() collectgarbage()"), "");
    EXPECT_EQ(eval(L, "return view.x .. ' ' .. view.y"), "5 100000");
    ASSERT_EQ(
        runError(L, "atlas = UISpriteRenderer.new(ctx, package_dir, true, 64):getAtlasTexture() collectgarbage()"), "");
    EXPECT_EQ(eval(L, "return atlas:width()"), "64");
}

TEST_F(SpriteBindings, SpritesCountTheirIdsAndRefuseWhatIsOutOfBounds) {
    ASSERT_EQ(runError(L,
                       "r = UISpriteRenderer.new(ctx, package_dir, false) function add(name, x, y) "
                       "return r:addSprite(name or 'red.png', x or 0, y or 0, 10, 20, 0, 0, 0, centre, white) end"),
              "");
    expectRows({
        {"return add() .. add() .. add()", "012"},
        {"r:removeSprite(1) return add() .. ' ' .. tostring(r:isSpriteVisible(1))", "3 false"},
        {"r:clearSprite() return add()", "0"},
        {"return math.type(add(nil, 10.7, -3.9)) .. ' ' .. pos(r, 1)", "integer 10 -3"},
        {"r:setSpriteVisible(1, false) return tostring(r:isSpriteVisible(1)) .. ' ' .. tostring(r:isSpriteVisible(0))",
         "false true"},
        {"return pos(r, 99) .. ' ' .. size(r, 99) .. ' ' .. size(r, 0)", "0 0 0x0 10x20"},
        {"local s = r:getSpriteSize(0) r:setSpriteSize(0, 3, 4) return s.x .. ' ' .. size(r, 0)", "10 3x4"},
        // Positions and sides are kept as given; past the int range a move
        // starts from its end.
        {"r:setSpritePos(0, 0/0, 1) r:setSpritePos(0, 1e300, 1) r:setSpriteSize(0, 1, 200000) "
         "return pos(r, 0) .. ' ' .. size(r, 0)",
         "inf 1 1x200000"},
        {"now = 0 r:setGetTimeFunc(clock) r:moveSpriteTo(0, 0, 0, 1, 0, nil) now = 500 r:updateSprites() "
         "r:drawSprites() return pos(r, 0)",
         "1073741824 0.5"},
        // Names outside the package are taken; their images never load.
        {"return add('../outside.png') .. ' ' .. add('../../../etc/passwd') .. ' ' .. add(nil, 2e6, 0)", "2 3 4"},
        {"r:setSpriteName(0, '../../etc/hosts') r:preloadTextures({'red.png', '../hosts'}) "
         "r:preloadTextures('red.png') return 1",
         "1"},
        // A number argument that is no number reads 0.
        {"r:setBlendMode('2') return err(r.setBlendMode, r, 'two')", "no error"},
        {"return tostring(rawget(UISpriteRenderer, 'BuildSpriteMatrix') ~= nil) .. ' ' .. tostring(r.BuildSpriteMatrix)",
         "true nil"},
        {"r.addSprite = 5 r.anything = 1 return type(r.addSprite) .. ' ' .. tostring(r.anything)", "function nil"},
        {"return tostring(r + r) .. ' ' .. tostring(r == UISpriteRenderer.new(ctx, package_dir, false))", "nil false"},
    });
    EXPECT_EQ(logged("image outside the effect package"), 1u);
    // Any number of sprites; what they hold, their names and frames with
    // them, counts against the state's memory bound (256 MiB here), and goes
    // back with them.
    EXPECT_EQ(eval(L, "r:clearSprite() local last for i = 1, 5000 do last = add() end return last"), "4999");
    ASSERT_EQ(runError(L, "r:clearSprite() big = string.rep('n', 1 << 20)"), "");
    const uint64_t before = ScriptStorageBytes(L);
    struct Row {
        const char* fill;
        const char* drop;
    };
    const Row rows[] = {
        {"add(big)", "r:clearSprite()"},
        {"r:addSpriteFrames(first, {big}, 1)", "r:removeSprite(first)"},
        {"r:setSpriteName(add(), big)", "r:clearSprite()"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fill);
        // One call of the engine's for each row: the bound holds in it, and
        // each row has a call's time (a slow build takes long to fill 256 MiB).
        std::string got;
        {
            ScriptEntry entry(L);
            got = eval(L, std::string("first = add() n = 0 local ok, e = pcall(function() "
                                      "for i = 1, 400 do ") +
                              row.fill + " n = i end end) return n .. ' ' .. tostring(e)");
        }
        EXPECT_GE(std::atoi(got.c_str()), 200) << got;
        EXPECT_LT(std::atoi(got.c_str()), 256) << got;
        EXPECT_NE(got.find("not enough memory"), std::string::npos) << got;
        ASSERT_EQ(runError(L, std::string(row.drop) + " r:clearSprite() collectgarbage()"), "");
        EXPECT_EQ(ScriptStorageBytes(L), before);
    }
}

TEST_F(SpriteBindings, AnimationsFollowTheScriptClockAndCallTheirCompletions) {
    ASSERT_EQ(runError(L, R"(
    clockedSprite()
    r:moveSpriteTo(id, 100, 50, 1.0, 0.5, note('move'))
    r:resizeSpriteTo(id, 30, 20, 2.0, 0, note('resize'))
    r:rotateSpriteTo(id, 90, 0, 0, nil)
    function at(t) now = t r:updateSprites() return pos(r, id) .. ' ' .. size(r, id) .. ' ' .. table.concat(done, ',') end
  )"),
              "");
    // Each row is one update at a time given by the clock.
    expectRows({
        {"return at(0)", "0 0 10x10 "},
        {"return at(500)", "0 0 15x12 "},
        {"return at(1000)", "50 25 20x15 "},
        {"return at(1500)", "100 50 25x17 move"},
        {"return at(3000)", "100 50 30x20 move,resize"},
        {"return at(4000)", "100 50 30x20 move,resize"},
    });
    // Image frames: the sprite goes when its frames have played once.
    ASSERT_EQ(runError(L, R"(
    r:addSpriteFrames(id, {'green.png', 'blue.png', 'ignored.png'}, 2)
    r:playSpriteFrames(id, false, true, 3.0, 0, 0, note('frames'))
  )"),
              "");
    expectRows({
        {"return at(4500) .. ' ' .. tostring(r:isSpriteVisible(id))", "100 50 30x20 move,resize true"},
        {"return at(7000) .. ' ' .. tostring(r:isSpriteVisible(id))", "0 0 0x0 move,resize,frames false"},
    });
    // A failing completion is logged; the others still run. A completion may
    // remove its sprite and start the next animation.
    ASSERT_EQ(runError(L, R"(
    done = {}
    a = r:addSprite('red.png', 0, 0, 10, 10, 0, 0, 0, centre, white)
    b = r:addSprite('red.png', 0, 0, 10, 10, 0, 0, 0, centre, white)
    r:moveSpriteTo(a, 10, 0, 0.5, 0, function() error('broken') end)
    r:moveSpriteTo(b, 10, 0, 0.5, 0, function()
      r:removeSprite(a)
      r:moveSpriteTo(b, 20, 0, 0.5, 0, note('again'))
    end)
  )"),
              "");
    expectRows({
        {"return at(7500) .. '|' .. tostring(r:isSpriteVisible(a)) .. ' ' .. pos(r, b)", "0 0 0x0 |false 10 0"},
        {"return at(8000) .. '|' .. pos(r, b)", "0 0 0x0 again|20 0"},
    });
    EXPECT_EQ(logged("the completion of a sprite animation failed"), 1u);
    EXPECT_EQ(logged("broken"), 1u);
    // A completion that starts itself again without end runs until the
    // engine's call into the script has spent its budget, with no count of
    // animations of its own; the records of the ended animations go back,
    // and the renderer goes on in the next call.
    const uint64_t before = ScriptStorageBytes(L);
    {
        ScriptEntry entry(L);
        EXPECT_EQ(runError(L,
                           "count = 0 function again() count = count + 1 r:moveSpriteTo(b, 0, 0, 0, 0, again) end "
                           "r:moveSpriteTo(b, 0, 0, 0, 0, again) r:updateSprites()"),
                  "the script ran over its instruction budget");
    }
    EXPECT_GT(std::stoll(eval(L, "return count")), 4096);
    EXPECT_EQ(ScriptStorageBytes(L), before);
    {
        ScriptEntry entry(L);
        EXPECT_EQ(eval(L,
                       "local ended r:moveSpriteTo(b, 7, 0, 0, 0, function() ended = 'ended' end) "
                       "r:updateSprites() return pos(r, b) .. ' ' .. tostring(ended)"),
                  "7 0 ended");
    }
    EXPECT_EQ(ScriptStorageBytes(L), before);
    // Refusals: callables that are no functions, times no animation has.
    expectRows({
        {"return err(r.moveSpriteTo, r, b, 0, 0, 1, 0, {})", "bad argument #7 (function or nil expected, got table)"},
        {"return err(r.setGetTimeFunc, r, nil)",
         "UISpriteRenderer:setGetTimeFunc: a function giving milliseconds expected"},
        {"return err(r.setGetTimeFunc, r, 1000)", "bad argument #2 (function or nil expected, got number)"},
        // A time that is no number moves the sprite to no place.
        {"r:moveSpriteTo(b, 5, 0, 0/0, 0, note('never')) r:resizeSpriteTo(b, 5, 5, 1, -1, nil) "
         "r:rotateSpriteTo(b, 1/0, 1, 0, nil) local p = at(9000) local x = r:getSpritePos(b).x "
         "return p .. '|' .. tostring(x ~= x) .. ' ' .. size(r, b)",
         "0 0 0x0 again|true 5x5"},
        {"r:moveSpriteTo(b, 5, 0, 1, 0, nil) r:addSpriteFrames(b, {'x.png'}, 5) r:addSpriteFrames(b, {'/etc/x'}, 1) "
         "return 1",
         "1"},
    });
    EXPECT_EQ(logged("5 names of a list of 1"), 1u);
    // A clock that fails or gives no time keeps the last time it gave.
    ASSERT_EQ(runError(L,
                       "flaky = function() if mode == 'error' then error('no clock') elseif mode == 'text' then "
                       "return 'soon' end return now end"),
              "");
    expectRows({
        {"now = 9000 r:setGetTimeFunc(flaky) c = r:addSprite('red.png', 0, 0, 10, 10, 0, 0, 0, centre, white) "
         "r:moveSpriteTo(c, 100, 0, 1, 0, nil) now = 9500 mode = 'error' r:updateSprites() return pos(r, c)",
         "0 0"},
        {"mode = 'text' r:updateSprites() return pos(r, c)", "0 0"},
        {"mode = nil r:updateSprites() return pos(r, c)", "50 0"},
    });
    EXPECT_EQ(logged("the clock failed"), 1u);
    EXPECT_EQ(logged("the clock gave no time in milliseconds (string)"), 1u);
}

// An animation runs by any finite times: a negative duration ends it at
// the next update, a negative delay starts it part-way, a delay of more than
// the clock will count keeps it waiting. Angles are any number.
TEST_F(SpriteBindings, AnimationsRunByAnyFiniteTimesAndAngles) {
    ASSERT_EQ(runError(L, R"(
    clockedSprite()
    function at(t) now = t r:updateSprites() return pos(r, id) .. ' ' .. table.concat(done, ',') end
  )"),
              "");
    expectRows({
        {"r:moveSpriteTo(id, 40, 0, -1, 0, note('at once')) return at(0)", "40 0 at once"},
        {"r:moveSpriteTo(id, 80, 0, 1, -0.5, note('early')) return at(0)", "60 0 at once"},
        {"return at(500)", "80 0 at once,early"},
        {"r:moveSpriteTo(id, 0, 0, 1, 2e6, note('late')) return at(100000)", "80 0 at once,early"},
        {"r:resizeSpriteTo(id, 30, 30, 2e6, 0, nil) r:rotateSpriteTo(id, 1e30, 0, 0, nil) return at(100000)",
         "80 0 at once,early"},
        {"r:moveSpriteTo(id, 0, 0, 0/0, 0, note('never')) r:moveSpriteTo(id, 0, 0, 1, 1/0, note('never')) "
         "return at(200000)",
         "80 0 at once,early"},
    });
    lua_getglobal(L, "r");
    ObjectRecord* record = TestRecord(L, -1);
    lua_pop(L, 1);
    ASSERT_NE(record, nullptr);
    const auto* renderer = static_cast<const UISpriteRenderer*>(record->object);
    ASSERT_NE(renderer->sprite(0), nullptr);
    EXPECT_FLOAT_EQ(renderer->sprite(0)->rotation, 1e30f);
    EXPECT_EQ(renderer->sprite(0)->size[0], 10);
}

TEST_F(SpriteBindings, SpritesDrawOneByOneFromTheAtlasAndAsInstances) {
    ASSERT_EQ(runError(L, R"(
    local c = ctx:config() c.screenWidth = 64 c.screenHeight = 64
    function layout(r)
      r:setScreenSize(64, 64) r:setTargetSize(64, 64)
      r:addSprite('red.png', -16, 0, 16, 16, 0, 0, 0, centre, white)
      r:addSprite('green.png', 16, 0, 16, 16, 1, 0, 0, centre, white)
      r:addSprite('blue.png', 16, 0, 16, 16, 2, 0, 0, centre, white)
      r:setSpriteVisible(2, false)
    end
    single = UISpriteRenderer.new(ctx, package_dir, false) layout(single)
    batch = UISpriteRenderer.new(ctx, package_dir, true, 64) layout(batch)
    one = target64() single:updateSprites() single:drawSprites()
    packed = target64() batch:updateSprites() batch:drawSprites()
    mirrored = target64() batch:drawSpritesMirror(true)
  )"),
              "");
    for (const char* picture : {"one", "packed"}) {
        const std::vector<uint8_t> px = pixelsOf(picture);
        EXPECT_EQ(rgb(px, 16, 32), "255 0 0") << picture;
        EXPECT_EQ(rgb(px, 48, 32), "0 255 0") << picture;
        EXPECT_EQ(rgb(px, 32, 32), "0 0 0") << picture;
        EXPECT_EQ(rgb(px, 2, 2), "0 0 0") << picture;
    }
    const std::vector<uint8_t> mirrored = pixelsOf("mirrored");
    EXPECT_EQ(rgb(mirrored, 16, 32), "0 255 0");
    EXPECT_EQ(rgb(mirrored, 48, 32), "255 0 0");
    // Both pictures went into the atlas, a pixel apart.
    const std::vector<uint8_t> atlas = [&] {
        EXPECT_EQ(runError(L, "atlas = batch:getAtlasTexture()"), "");
        return pixelsOf("atlas");
    }();
    EXPECT_EQ(rgb(atlas, 1, 1), "255 0 0");
    EXPECT_EQ(rgb(atlas, 6, 1), "0 255 0");
    EXPECT_EQ(rgb(atlas, 4, 1), "0 0 0");

    // A texture drawn with no program draws as with the renderer's own.
    ASSERT_EQ(runError(L, R"(
    m = Matrix4f.new()
    UISpriteRenderer.BuildSpriteMatrix(m, 0, 0, 32, 32, 64, 64, 0, centre)
    tex = ctx:loadTexture(package_dir .. '/green.png')
    own = target64() single:drawSpriteWithTexture(tex, m, white, plainUV)
    none = target64() single:drawSpriteWithTextureAndProgram(tex, nil, m, white, plainUV)
  )"),
              "");
    const std::vector<uint8_t> own = pixelsOf("own");
    EXPECT_EQ(rgb(own, 32, 32), "0 255 0");
    EXPECT_EQ(rgb(own, 8, 32), "0 0 0");
    EXPECT_EQ(own, pixelsOf("none"));

    // Instances: two copies of one picture; a draw past the instances draws
    // nothing.
    ASSERT_EQ(runError(L, R"(
    now = 0 single:setGetTimeFunc(clock)
    local left, right = Matrix4f.new(), Matrix4f.new()
    UISpriteRenderer.BuildSpriteMatrix(left, -16, 0, 8, 8, 64, 64, 0, centre)
    UISpriteRenderer.BuildSpriteMatrix(right, 16, 16, 8, 8, 64, 64, 0, centre)
    single:addInstance(left) single:addInstance(left) single:updateInstance(1, right)
    single:updateInstance(5, right)
    copies = target64() single:drawSpriteInstanced('blue.png', 0, 2, white, plainUV)
    past = target64() single:drawSpriteInstanced('blue.png', 1, 2, white, plainUV)
  )"),
              "");
    const std::vector<uint8_t> copies = pixelsOf("copies");
    EXPECT_EQ(rgb(copies, 16, 32), "0 0 255");
    // Design y grows downwards: 16 pixels below the centre, 16 rows up from
    // the bottom of the picture as GL reads it.
    EXPECT_EQ(rgb(copies, 48, 16), "0 0 255");
    EXPECT_EQ(rgb(copies, 48, 48), "0 0 0");
    EXPECT_EQ(rgb(copies, 32, 32), "0 0 0");
    EXPECT_EQ(rgb(pixelsOf("past"), 16, 32), "0 0 0");
}

// A picture outside the package is never drawn, however its name reaches
// the renderer; the sprites naming it are kept as sprites whose image fails
// to load, and the same picture inside the package draws.
TEST_F(SpriteBindings, APictureOutsideThePackageIsNamedButNeverDrawn) {
    const orvane::testing::TempDir outside("orvane-script-sprite-outside");
    const std::vector<uint8_t> white(16 * 16 * 4, 255);
    ASSERT_TRUE(SavePngToFile((outside.path() / "white.png").c_str(), white.data(), 16, 16, SF_PIXEL_FORMAT_RGBA));
    const std::string name = "../" + outside.path().filename().string() + "/white.png";
    lua_pushstring(L, name.c_str());
    lua_setglobal(L, "outside");
    ASSERT_EQ(runError(L, R"(
    local c = ctx:config() c.screenWidth = 64 c.screenHeight = 64
    m = Matrix4f.new()
    UISpriteRenderer.BuildSpriteMatrix(m, 0, 0, 32, 32, 64, 64, 0, centre)
    function drawn(name, setup)
      local r = UISpriteRenderer.new(ctx, package_dir, false)
      r:setScreenSize(64, 64) r:setTargetSize(64, 64)
      local id = r:addSprite(name, 0, 0, 32, 32, 0, 0, 0, centre, white)
      if setup then setup(r, id) end
      target = target64() r:updateSprites() r:drawSprites()
      return id
    end
  )"),
              "");
    struct Row {
        const char* script;
        const char* centre;
    };
    const Row rows[] = {
        {"return drawn('big.png')", "255 255 255"},
        {"return drawn(outside)", "0 0 0"},
        {"return drawn('big.png', function(r, id) r:setSpriteName(id, outside) end)", "0 0 0"},
        {"return drawn('big.png', function(r, id) r:preloadTextures({outside}) r:setSpriteName(id, outside) end)",
         "0 0 0"},
        {"return drawn('big.png', function(r, id) r:setSpriteVisible(id, false) "
         "target = target64() r:drawSprite(outside, m, white, plainUV) end)",
         "0 0 0"},
        {"return drawn('big.png', function(r, id) r:setSpriteVisible(id, false) r:addInstance(m) "
         "target = target64() r:drawSpriteInstanced(outside, 0, 1, white, plainUV) end)",
         "0 0 0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.script);
        EXPECT_EQ(eval(L, row.script), "0");
        EXPECT_EQ(rgb(pixelsOf("target"), 32, 32), row.centre);
    }
    EXPECT_GE(logged("image outside the effect package"), 5u);
}

// Instances are taken without a count of their own: the list they fill
// counts against the state's memory bound (8 MiB here), and goes back when
// they are cleared.
TEST_F(SpriteBindings, InstancesCountAgainstTheMemoryBound) {
    restartWithMemoryBound(size_t(8) << 20);
    ASSERT_EQ(runError(L, "r = UISpriteRenderer.new(ctx, package_dir, false) m = Matrix4f.new()"), "");
    ScriptEntry entry(L);
    const uint64_t before = ScriptStorageBytes(L);
    for (int round = 0; round < 2; ++round) {
        const std::string got = eval(L,
                                     "n = 0 local ok, e = pcall(function() for i = 1, 200000 do r:addInstance(m) n = i "
                                     "end end) return n .. ' ' .. tostring(e)");
        // 104 bytes an instance, in memory and in the GL.
        EXPECT_GT(std::atoi(got.c_str()), 66000) << got;
        EXPECT_LT(std::atoi(got.c_str()), 81000) << got;
        EXPECT_NE(got.find("not enough memory"), std::string::npos) << got;
        ASSERT_EQ(runError(L, "r:clearInstances()"), "");
        EXPECT_EQ(ScriptStorageBytes(L), before);
    }
}

// Pending animations have no count of their own: their records, and the
// completions they keep, count against the state's memory bound (8 MiB
// here) while the renderer holds them. A script starting them without end
// is stopped there with the bound's error, what it started before kept;
// they go back when they end, and with the renderer.
TEST_F(SpriteBindings, WhatARendererHoldsCountsAgainstTheMemoryBound) {
    restartWithMemoryBound(size_t(8) << 20);
    ASSERT_EQ(runError(L,
                       "now = 0 function fresh() "
                       "r = UISpriteRenderer.new(ctx, package_dir, false) r:setGetTimeFunc(clock) "
                       "s = r:addSprite('red.png', 0, 0, 10, 10, 0, 0, 0, centre, white) "
                       "r:addSpriteFrames(s, {'green.png'}, 1) end "
                       "function later() end"),
              "");
    // Each starts one animation of sprite s that waits 1000 s.
    const char* const starts[] = {
        "r:moveSpriteTo(s, 5, 5, 1, 1000, nil)",
        "r:animateSpriteColorTo(s, white, 1, 1000, later)",
        "r:resizeSpriteTo(s, 5, 5, 1, 1000, later)",
        "r:rotateSpriteTo(s, 90, 1, 1000, nil)",
        "r:playSpriteFrames(s, false, false, 1, 0, 1000, later)",
    };
    ScriptEntry entry(L);
    for (const char* start : starts) {
        SCOPED_TRACE(start);
        const uint64_t before = ScriptStorageBytes(L);
        const std::string got = eval(L, std::string("fresh() n = 0 local ok, e = pcall(function() "
                                                    "for i = 1, 200000 do ") +
                                            start + " n = i end end) return n .. ' ' .. tostring(e)");
        EXPECT_GT(std::atoi(got.c_str()), 10000) << got;
        EXPECT_NE(got.find("not enough memory"), std::string::npos) << got;
        EXPECT_GT(ScriptStorageBytes(L), before + (size_t(4) << 20));
        // Ended, they go back; the sprite's frames stay with it.
        ASSERT_EQ(runError(L, "now = 2000000 r:updateSprites() now = 0"), "");
        const uint64_t ended = ScriptStorageBytes(L);
        EXPECT_LT(ended, before + 4096) << ended - before;
        // Left pending, they go with the renderer.
        ASSERT_EQ(runError(L, std::string("for i = 1, 1000 do ") + start + " end"), "");
        EXPECT_GT(ScriptStorageBytes(L), ended);
        ASSERT_EQ(runError(L, "r = nil s = nil collectgarbage() collectgarbage()"), "");
        EXPECT_EQ(ScriptStorageBytes(L), before);
    }
}

TEST_F(SpriteBindings, AnAtlasTooSmallForThePicturesIsClearedAndTheBatchKept) {
    ASSERT_EQ(runError(L, R"(
    local c = ctx:config() c.screenWidth = 64 c.screenHeight = 64
    r = UISpriteRenderer.new(ctx, package_dir, true, 8)
    r:setScreenSize(64, 64) r:setTargetSize(64, 64)
    r:addSprite('red.png', 0, 0, 16, 16, 0, 0, 0, centre, white)
    first = target64() r:updateSprites() r:drawSprites()
    r:addSprite('big.png', 0, 0, 16, 16, 1, 0, 0, centre, white)
    r:updateSprites()
  )"),
              "");
    EXPECT_EQ(rgb(pixelsOf("first"), 32, 32), "255 0 0");
    EXPECT_EQ(logged("UISpriteRenderer: atlas over max size"), 2u);
    EXPECT_EQ(logged("always over atlas size"), 1u);
}

// The members of one signature are one binder, told apart by the operation
// their closure carries; the signatures differ between the groups.
TEST_F(SpriteBindings, MembersOfOneSignatureShareOneBinder) {
    ASSERT_EQ(runError(L, "r = UISpriteRenderer.new(ctx, package_dir, false)"), "");
    const auto binder = [&](const char* name) {
        lua_getglobal(L, "r");
        lua_getfield(L, -1, name);
        const lua_CFunction f = lua_tocfunction(L, -1);
        lua_pop(L, 2);
        return f;
    };
    const std::vector<std::vector<const char*>> groups = {
        {"setScreenSize", "setTargetSize", "setContentSize"},
        {"getScreenSize", "getContentSize"},
        {"enableSpriteScale", "drawSpritesMirror"},
        {"setBlendMode", "removeSprite", "stopSpriteFrames"},
        {"clearInstances", "clearSprite", "updateSprites", "drawSprites"},
        {"moveSpriteTo", "resizeSpriteTo"},
    };
    std::vector<lua_CFunction> firsts;
    for (const auto& group : groups) {
        const lua_CFunction first = binder(group.front());
        ASSERT_NE(first, nullptr) << group.front();
        for (const char* name : group) EXPECT_EQ(binder(name), first) << name << " and " << group.front();
        for (lua_CFunction other : firsts) EXPECT_NE(other, first) << group.front();
        firsts.push_back(first);
    }
}

}  // namespace
}  // namespace SaffraFilter::LuaCpp
