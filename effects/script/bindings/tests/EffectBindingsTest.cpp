// A script running in a scripted filter inside an effect drives the effect,
// frame-application and game members of its context: effects made, timed,
// saved and destroyed; frames applied singly and in chains; games made and
// controlled; messages sent. Files stay inside the script's package, and an
// effect destroyed from its own script goes only once its script returned.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "effects/engine/ContextEffects.h"
#include "effects/engine/Effect.h"
#include "effects/engine/FrameData.h"
#include "effects/engine/GraphicsEngine.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/filters/GreycstorationFilter.h"
#include "effects/filters/ImageEffectFilters.h"
#include "effects/render/Context.h"
#include "effects/render/tests/GLTest.h"
#include "effects/script/core/tests/ScriptTestSupport.h"
#include "effects/script/scripted/CustomLuaFilter.h"
#include "effects/script/scripted/CustomLuaGame.h"
#include "testing/TempDir.h"

namespace SaffraFilter {
namespace {

using LuaCpp::testing::Case;

// The filter's script runs what it is sent and answers with the result.
constexpr char kDriver[] = R"(
function onReceiveMessage(context, filter, message)
  ctx, me = context, filter
  local chunk, err = load(message)
  if not chunk then return 'LOAD ' .. err end
  local ok, result = pcall(chunk)
  if not ok then return 'ERROR ' .. tostring(result):gsub('^.-:%d+: ', '') end
  return tostring(result)
end
)";

class EffectBindings : public effects_test::LoggingGLTest {
protected:
    void SetUp() override {
        LoggingGLTest::SetUp();
        RegisterCustomLuaFilter();
        dir_.write("fx/driver.lua", kDriver);
        dir_.write("fx/game.json", R"({"type":"EmptyGame"})");
        dir_.write("fx/odd.json", R"({"type":"NoSuchGame"})");
        dir_.write("fx/broken.json", "not json");
        ASSERT_EQ(SF_CreateContext(&contextId_), SF_Result_Success);
        context_ = GetGraphicsEngine()->getContext(contextId_);
        const std::string json =
            R"({"version":9,"duration":10000,"filter_count":1,"filter_list":[)"
            R"({"type":"CustomLuaFilter","ext_data":{"luaScriptName":"driver.lua","filterDir":"fx"}}]})";
        ASSERT_EQ(SF_CreateEffectFromData(contextId_, json.c_str(), &effectId_, dir_.path().c_str()),
                  SF_Result_Success);
        Effect* effect = GetContextEffect(context_, effectId_);
        ASSERT_NE(effect, nullptr);
        driver_ = dynamic_cast<CustomLuaFilter*>(context_->getFilter(effect->filter(0)));
        ASSERT_NE(driver_, nullptr);
        ASSERT_EQ(run("package_dir = '" + dir_.path().string() + "/fx' return 1"), "1");
    }
    void TearDown() override {
        EXPECT_EQ(SF_DestroyContext(contextId_), SF_Result_Success);
        LoggingGLTest::TearDown();
    }
    std::string run(const std::string& code) {
        std::vector<char> reply(4096);
        driver_->onReceiveMessage(code.c_str(), reply.data(), static_cast<unsigned>(reply.size()));
        return reply.data();
    }
    void expectRows(const std::vector<Case>& rows) {
        for (const Case& c : rows) EXPECT_EQ(run(c.code), c.expected) << c.code;
    }

    orvane::testing::TempDir dir_;
    unsigned contextId_ = 0, effectId_ = 0;
    Context* context_ = nullptr;
    CustomLuaFilter* driver_ = nullptr;
};

TEST_F(EffectBindings, EffectsAreMadeTimedSavedAndDestroyed) {
    expectRows({
        {"e = ctx:createEmptyEffect(package_dir) return e > 0", "true"},
        {"return ctx:getEffectDuration(e) == i64.new(1000)", "true"},
        {"return ctx:getEffectDuration(999) == i64.new(0)", "true"},
        {"return ctx:restartEffectAnimation(e) .. ctx:pauseEffectAnimation(e) .. ctx:playEffectAnimation(e)", "000"},
        {"return ctx:restartEffectAnimation(999) .. ctx:pauseEffectAnimation(999) .. ctx:playEffectAnimation(999) .. "
         "ctx:seekEffectAnimation(999, i64.new(1))",
         "6666"},
        // Only an int64 value carries a time; a plain number seeks to 0.
        {"t = i64.new(7) ctx:seekEffectAnimation(e, i64.new(500)) ctx:getEffectAnimationTimeStamp(e, t) "
         "return t == i64.new(500)",
         "true"},
        {"ctx:seekEffectAnimation(e, 500) ctx:getEffectAnimationTimeStamp(e, t) return t == i64.new(0)", "true"},
        // Another full userdata gives its leading 64-bit field, as the int64
        // operators read it (for a bound array, its object's address); an
        // effect that plays once keeps the time as given.
        {"p = ctx:createEffectFromData('{\"version\":9,\"playMode\":1,\"filter_count\":0,\"filter_list\":[]}', "
         "package_dir) u = FloatArray.new(1) ctx:seekEffectAnimation(p, u) ctx:getEffectAnimationTimeStamp(p, t) "
         "return tostring(p > 0) .. tostring(t == i64.new(0) + u)",
         "truetrue"},
        {"return ctx:getEffectAnimationTimeStamp(e, nil) .. ctx:getEffectAnimationTimeStamp(e, SF_Texture.new())",
         "33"},
        // Track records are 16 bytes each of the userdata's own block: an
        // int64 value's holds one; a bound array's block is its object's
        // 24-byte record, not its elements; nil and numbers hold none.
        {"return ctx:setEffectTrackData(e, nil, 5) .. ctx:setEffectTrackData(e, 7, 1)", "33"},
        {"return ctx:setEffectTrackData(e, i64.new(5), 1) .. ctx:setEffectTrackData(e, i64.new(5), 2)", "03"},
        {"return ctx:setEffectTrackData(e, ByteArray.new(64), 1) .. ctx:setEffectTrackData(e, ByteArray.new(64), 2)",
         "03"},
        {"return ctx:setEffectTrackData(999, i64.new(5), 1) .. ctx:setEffectTrackData(999, nil, 1)", "63"},
        {"ctx:setEffectFilterFloatParam(e, 0, 'none', 1) ctx:setEffectFilterBoolParam(e, 5, 'x', 1) return 1", "1"},
        {"return ctx:saveEffectToFile(e, package_dir .. '/saved.sfeffect')", "true"},
        {"return ctx:saveEffectToFile(e, '/tmp/orvane-saved.sfeffect')", "false"},
        {"return ctx:saveEffectToFile(e, package_dir .. '/../../escaped.sfeffect')", "false"},
        {"loaded = ctx:createEffectFromFile(package_dir .. '/saved.sfeffect', package_dir) return loaded > 0", "true"},
        {"return ctx:updateEffectFromFile(loaded, package_dir .. '/saved.sfeffect', package_dir)", "true"},
        {"return ctx:createEffectFromFile('/etc/passwd', package_dir)", "0"},
        {"return ctx:createEmptyEffect('/etc')", "0"},
        {"return ctx:createEffectFromData('{', package_dir)", "0"},
        {"return ctx:createEffectFromPackage(package_dir .. '/none.zip', '', '')", "0"},
        {"return tostring(ctx:destroyEffect(e)) .. tostring(ctx:destroyEffect(e))", "truefalse"},
        {"return ctx:createEmptyEffect(package_dir) == e", "true"},
    });
    EXPECT_EQ(access((dir_.path() / "fx/saved.sfeffect").c_str(), F_OK), 0);
    EXPECT_EQ(access("/tmp/orvane-saved.sfeffect", F_OK), -1);
    EXPECT_EQ(access((dir_.path().parent_path() / "escaped.sfeffect").c_str(), F_OK), -1);
    EXPECT_EQ(logged("path outside the effect package"), 4u);
}

// The context's effect members take the last values of a call as their
// arguments, as every bound member does.
TEST_F(EffectBindings, EffectMembersTakeTheLastValuesOfACall) {
    expectRows({
        {"e = ctx:createEmptyEffect('/etc', package_dir) return e > 0", "true"},
        {"return ctx:playEffectAnimation(e, 999)", "6"},
        {"return ctx:getEffectDuration(e, 999) == i64.new(0)", "true"},
        {"return tostring(ctx:destroyEffect(999, e))", "true"},
    });
}

// What a script makes reads from the script's own package: without a
// resource folder its effect's scripts come from the package's folder (not
// the process's working folder), and the package's folder itself is a
// resource folder a script may name.
TEST_F(EffectBindings, ScriptMadeEffectsReadFromThePackagesFolder) {
    dir_.write("answer.lua", "function onReceiveMessage(c, f, m) return 'from the package' end\n");
    const std::string made =
        run("return ctx:createEffectFromData('{\"filter_count\":1,\"filter_list\":[{\"type\":\"CustomLuaFilter\","
            "\"ext_data\":{\"luaScriptName\":\"answer.lua\"}}]}', '')");
    Effect* effect = GetContextEffect(context_, static_cast<unsigned>(std::stoul(made)), false);
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(effect->filterCount(), 1u);
    char reply[64] = {};
    context_->getFilter(effect->filter(0))->onReceiveMessage("who", reply, sizeof reply);
    EXPECT_STREQ(reply, "from the package");
    EXPECT_EQ(logged("luaScriptPath is not exists"), 0u);
    expectRows({
        {"return ctx:createEmptyEffect(me:filterDir()) > 0", "true"},
        {"return ctx:createEmptyEffect(me:filterDir() .. '/') > 0", "true"},
        {"return ctx:createEmptyEffect(me:filterDir() .. '/..') > 0", "true"},  // the package's own folder
        {"return ctx:createEmptyEffect(me:filterDir() .. '/../..')", "0"},
    });
}

TEST_F(EffectBindings, FramesAreAppliedSinglyAndInChains) {
    expectRows({
        {"local doc = '{\"filter_count\":1,\"filter_list\":[{\"type\":\"BeautyFilter2\"}]}' "
         "a = ctx:createEffectFromData(doc, package_dir) b = ctx:createEffectFromData(doc, package_dir) "
         "tin = ctx:createTexture(4, 4):toSFTexture() tout = ctx:createTexture(4, 4):toSFTexture() return 1",
         "1"},
        {"return ctx:applyRGBA(999, nil, tin, tout, nil)", "6"},
        {"return ctx:applyRGBA(a, SF_FrameData.new(), tin, tout, nil)", "0"},
        // Without its debug texture the call is one value short.
        {"return ctx:applyRGBA(a, SF_FrameData.new(), tin, tout)",
         "ERROR wrong number of arguments: 5 expected, 4 given"},
        {"return ctx:applyFrame(a, nil, {tin}, {tout})", "0"},
        {"return ctx:applyFrame(a, nil, {tin}, nil)", "3"},
        {"return ctx:applyFrame(a, nil, {tin, 5}, {tout})", "ERROR bad argument #4 (a list of SF_Texture expected)"},
        {"ids = SFHandleArray.new(2) ids:set(0, a) ids:set(1, b) return ctx:applyBatchRGBA(ids, 2, nil, tin, tout, nil)",
         "0"},
        {"return ctx:applyBatchRGBA(ids, 3, nil, tin, tout, nil)", "3"},
        {"return ctx:applyBatchRGBA(ids, 0, nil, tin, tout, nil)", "3"},
        {"return ctx:applyBatchRGBA({a, b}, 2, nil, tin, tout, nil)", "3"},
        {"return ctx:applyBatchRGBA(ids, 2, nil, tin, nil, nil)", "3"},
        {"ids:set(0, 999) return ctx:applyBatchRGBA(ids, 2, nil, tin, tout, nil)", "6"},
        {"return ctx:applyBatchYUV(ids, 1, nil, tin, tin, tout, nil)", "6"},
    });
}

// A chain of three handlers ends in the output: the first writes the
// output, the second a temporary texture of the output's size, the third
// the output again, each reading what the one before it wrote.
TEST_F(EffectBindings, AChainOfThreeHandlersAlternatesTheOutputAndATemporary) {
    dir_.write("fx/step.lua", R"(
seen = 'not run'
function applyRGBA(context, filter, frameData, input, output, debug)
  seen = input.textureID .. '>' .. output.textureID .. ' ' .. output.width .. 'x' .. output.height
  return 0
end
function onReceiveMessage(context, filter, message) return seen end
)");
    ASSERT_EQ(
        run("local doc = '{\"filter_count\":1,\"filter_list\":[{\"type\":\"CustomLuaFilter\","
            "\"ext_data\":{\"luaScriptName\":\"step.lua\"}}]}' "
            "ids = SFHandleArray.new(3) for i = 0, 2 do ids:set(i, ctx:createEffectFromData(doc, package_dir)) end "
            "tin = ctx:createTexture(4, 2):toSFTexture() tout = ctx:createTexture(4, 2):toSFTexture() "
            "return ctx:applyBatchRGBA(ids, 3, nil, tin, tout, nil)"),
        "0");
    const std::string in = run("return tin.textureID"), out = run("return tout.textureID");
    std::vector<std::string> seen;
    for (int i = 0; i < 3; ++i) {
        const unsigned id = static_cast<unsigned>(std::stoul(run("return ids:get(" + std::to_string(i) + ")")));
        Effect* effect = GetContextEffect(context_, id);
        ASSERT_NE(effect, nullptr) << i;
        char reply[128] = {};
        context_->getFilter(effect->filter(0))->onReceiveMessage("seen", reply, sizeof reply);
        seen.emplace_back(reply);
    }
    EXPECT_EQ(seen[0], in + ">" + out + " 4x2");
    const std::string temp = seen[1].substr(out.size() + 1, seen[1].find(' ') - out.size() - 1);
    EXPECT_EQ(seen[1], out + ">" + temp + " 4x2");
    EXPECT_NE(temp, in);
    EXPECT_NE(temp, out);
    EXPECT_EQ(seen[2], temp + ">" + out + " 4x2");
}

// A frame a script hands to the engine must hold the rows its size and
// stride say (the engine writes that far, here a CPU filter writing the
// frame's rows by its stride): one that does not is refused with 3 and a log
// line, never a script error.
TEST_F(EffectBindings, ScriptFramesMustHoldTheirRows) {
    RegisterImageEffectFilters();
    GreycstorationFilter::setFrameSpacing(false);
    const std::string refused = "3";
    const auto frame = [](int bytes, int width, int height, int step, int format) {
        return "fr = SF_FrameData.new() fr.imageData = ByteArray.new(" + std::to_string(bytes) +
               ") fr.width = " + std::to_string(width) + " fr.height = " + std::to_string(height) +
               " fr.widthStep = " + std::to_string(step) + " fr.format = " + std::to_string(format) + " ";
    };
    const std::pair<std::string, std::string> rows[] = {
        {"local doc = '{\"filter_count\":1,\"filter_list\":[{\"type\":\"GreycstorationFilter\"}]}' "
         "a = ctx:createEffectFromData(doc, package_dir) "
         "tin = ctx:createTexture(4, 4):toSFTexture() tout = ctx:createTexture(4, 4):toSFTexture() return 1",
         "1"},
        {frame(64, 4, 4, 16, 3) + "return ctx:applyRGBA(a, fr, tin, tout, nil)", "0"},
        {frame(48, 4, 4, 12, 2) + "return ctx:applyRGBA(a, fr, tin, tout, nil)", "0"},
        {frame(16, 4, 4, 256, 3) + "return ctx:applyRGBA(a, fr, tin, tout, nil)", refused},
        {frame(64, 4, 4, 8, 3) + "return ctx:applyRGBA(a, fr, tin, tout, nil)", refused},
        {frame(64, 4, 4, -16, 3) + "return ctx:applyRGBA(a, fr, tin, tout, nil)", refused},
        {frame(64, 0, 4, 16, 3) + "return ctx:applyRGBA(a, fr, tin, tout, nil)", refused},
        {frame(64, 4, 5, 16, 3) + "return ctx:applyFrame(a, fr, {tin}, {tout})", refused},
        {frame(16, 4, 4, 16, 3) + "return ctx:applyYUV(a, fr, tin, tin, tout, nil)", refused},
        {frame(16, 4, 4, 16, 3) + "ids = SFHandleArray.new(1) ids:set(0, a) "
                                  "return ctx:applyBatchRGBA(ids, 1, fr, tin, tout, nil)",
         refused},
        {frame(16, 4, 4, 16, 3) + "return ctx:applyBatchYUV(ids, 1, fr, tin, tin, tout, nil)", refused},
        // A copy of a record borrows pixels nobody vouches for: refused.
        {frame(64, 4, 4, 16, 3) + "return ctx:applyRGBA(a, SF_FrameData.CloneFrameData(fr), tin, tout, nil)", refused},
    };
    for (const auto& [code, expected] : rows) EXPECT_EQ(run(code), expected) << code;
    EXPECT_EQ(logged("the frame's image holds"), 9u);
    for (const char* line : {"Context::applyRGBA, the frame's image holds 16 bytes, 4 rows of 256 bytes (4 pixels)",
                             "Context::applyRGBA, the frame's image holds 64 bytes, 4 rows of -16 bytes (4 pixels)",
                             "Context::applyRGBA, the frame's image holds 64 bytes, 4 rows of 16 bytes (0 pixels)",
                             "Context::applyFrame, the frame's image holds 64 bytes, 5 rows of 16 bytes (4 pixels)",
                             "Context::applyRGBA, the frame's image holds 0 bytes, 4 rows of 16 bytes (4 pixels)"})
        EXPECT_EQ(logged(line), 1u) << line;
    EXPECT_EQ(
        logged("Context::applyBatchYUV, the frame's image holds 16 bytes, 4 rows of 16 bytes (4 pixels) need more."),
        1u);
    GreycstorationFilter::setFrameSpacing(true);
}

TEST_F(EffectBindings, GamesAndMessages) {
    // A well-formed game file beside the package, not in it.
    orvane::testing::TempDir outside;
    outside.write("game.json", R"({"type":"EmptyGame"})");
    ASSERT_EQ(run("outside_dir = '" + outside.path().string() + "' return 1"), "1");
    expectRows({
        {"g = ctx:createGameFromFile(package_dir .. '/game.json', package_dir) return g > 0", "true"},
        {"return ctx:startGame(g) .. ctx:pauseGame(g) .. ctx:resumeGame(g) .. ctx:stopGame(g)", "0000"},
        {"return ctx:startGame(999) .. ctx:startGame(me:effectId())", "66"},
        {"return ctx:createGameFromFile(package_dir .. '/odd.json', package_dir)", "0"},
        {"return ctx:createGameFromFile(package_dir .. '/broken.json', package_dir)", "0"},
        {"return ctx:createGameFromFile('/etc/hostname', package_dir)", "0"},
        // Neither the file nor the resource folder may lie outside the package.
        {"return ctx:createGameFromFile(outside_dir .. '/game.json', package_dir)", "0"},
        {"return ctx:createGameFromFile(package_dir .. '/game.json', outside_dir)", "0"},
        {"return ctx:sendMessage(999, 'hello')", "4"},
        {"return ctx:sendMessage(ctx:createEmptyEffect(package_dir), 'hello')", "0"},
        {"return tostring(ctx:destroyGame(g)) .. tostring(ctx:destroyGame(g))", "truefalse"},
        {"return ctx:createEmptyEffect(package_dir) == g", "true"},
    });
    EXPECT_EQ(logged("Context::createGameFromFile, path outside the effect package"), 3u);
}

TEST_F(EffectBindings, AnEffectDestroyedFromItsOwnScriptGoesOnceTheScriptReturned) {
    // The effect holding the running filter, and so its script state: the
    // destruction is queued, the script goes on.
    EXPECT_EQ(run("local ok = ctx:destroyEffect(me:effectId()) return tostring(ok) .. ' ' .. me:effectId()"),
              "true " + std::to_string(effectId_));
    EXPECT_NE(GetContextEffect(context_, effectId_, false), nullptr);
    EXPECT_EQ(logged("is running its script: destroyed once it returns"), 1u);
    // Destroying another effect runs the queued functions while the script
    // still runs: the own effect stays queued.
    EXPECT_EQ(run("local other = ctx:createEmptyEffect(package_dir) ctx:destroyEffect(me:effectId()) "
                  "return tostring(ctx:destroyEffect(other))"),
              "true");
    EXPECT_NE(GetContextEffect(context_, effectId_, false), nullptr);
    context_->applyPerformFunctions();
    EXPECT_EQ(GetContextEffect(context_, effectId_, false), nullptr);
}

// A scripted game whose frame call destroys every game of its context, its
// own included: its destruction waits until the call has returned.
TEST_F(EffectBindings, AGameDestroyedFromItsOwnScriptGoesOnceTheScriptReturned) {
    RegisterCustomLuaGame();
    dir_.write("fx/selfgame.json", R"({"type":"CustomLuaGame","luaScriptName":"logic.lua"})");
    dir_.write("fx/selfgame/logic.lua", R"(
function init(context, game) return SF_Result_Success end
function applyRGBA(context, game, frameData, input, output, debug)
  for id = 1, 40 do context:destroyGame(id) end
  context:copyTexture(input, output)
  return 0
end
)");
    EXPECT_EQ(run("local tin, tout = ctx:createTexture(4, 4):toSFTexture(), ctx:createTexture(4, 4):toSFTexture() "
                  "local g = ctx:createGameFromFile(package_dir .. '/selfgame.json', package_dir .. '/selfgame') "
                  "local r = ctx:applyRGBA(g, nil, tin, tout, nil) "
                  "return tostring(g > 0) .. ' ' .. r .. ' ' .. ctx:startGame(g)"),
              "true 0 6");
    EXPECT_GE(logged("is running its script: destroyed once it returns"), 1u);
}

// The effect a script runs in, destroyed or replaced from the script's own
// frame call: the effect's application goes on through its second filter
// (it paints the output red), the destruction happens once the application
// has returned, and the update is refused.
TEST_F(EffectBindings, AnEffectKeepsItsFiltersUntilItsApplicationReturns) {
    dir_.write("self/paint.lua", R"(
function applyRGBA(context, filter, frame, input, output)
  context:bindFBO(output)
  context:setClearColor(1, 0, 0, 1)
  context:clearColorBuffer()
  return 0
end
)");
    const std::string doc =
        R"({"version":9,"duration":10000,"filter_count":2,"filter_list":[)"
        R"({"type":"CustomLuaFilter","ext_data":{"luaScriptName":"own.lua","filterDir":"self"}},)"
        R"({"type":"CustomLuaFilter","ext_data":{"luaScriptName":"paint.lua","filterDir":"self"}}]})";
    const struct {
        const char* name;
        const char* call;
        bool destroyed;
        const char* answer;
    } cases[] = {
        {"destroy", "return context:destroyEffect(filter:effectId())", true, ""},
        {"update",
         "return context:updateEffectFromData(filter:effectId(), '{\"filter_count\":0,\"filter_list\":[]}', '')", false,
         "false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir_.write("self/own.lua", std::string(R"(
function applyRGBA(context, filter, frame, input, output)
  answer = tostring((function() )") + c.call +
                                       R"( end)())
  context:copyTexture(input, output)
  return 0
end
function onReceiveMessage(context, filter, message) return answer end
)");
        unsigned id = 0;
        ASSERT_EQ(SF_CreateEffectFromData(contextId_, doc.c_str(), &id, dir_.path().c_str()), SF_Result_Success);
        Texture* in = context_->createTexture(8, 8);
        Texture* out = context_->createTexture(8, 8);
        _SF_Texture input = in->toSFTexture(), output = out->toSFTexture();
        context_->bindFBO(&output);
        context_->setClearColor(0, 0, 1, 1);
        context_->clearColorBuffer();
        glUseProgram(0);
        EXPECT_EQ(SF_ApplyRGBA(contextId_, id, &input, &output, nullptr, nullptr), SF_Result_Success);
        const std::vector<uint8_t> px = effects_test::readBack(*context_, *out);
        EXPECT_EQ(px[0], 255);  // the second filter ran
        EXPECT_EQ(px[2], 0);
        Effect* effect = GetContextEffect(context_, id, false);
        EXPECT_EQ(effect == nullptr, c.destroyed);
        if (effect != nullptr) {
            ASSERT_EQ(effect->filterCount(), 2u);
            char reply[64] = {};
            context_->getFilter(effect->filter(0))->onReceiveMessage("answer", reply, sizeof reply);
            EXPECT_STREQ(reply, c.answer);
            EXPECT_EQ(SF_DestroyEffect(contextId_, id), SF_Result_Success);
        }
        context_->destroyTexture(in);
        context_->destroyTexture(out);
    }
}

// The frame the engine hands a script keeps its size and pixels for the
// engine: a script may set them (or copy another record over them) for its
// own call, and they are the host's again when it returns, so the filter
// after it (a CPU filter writing the frame's rows by its stride) writes the
// host's pixels and no further.
TEST_F(EffectBindings, TheEnginesFrameKeepsItsSizeAndPixels) {
    RegisterImageEffectFilters();
    GreycstorationFilter::setFrameSpacing(false);
    dir_.write("frame/frame.lua", R"(
function applyRGBA(context, filter, fd, input, output)
  local tries = {}
  for _, f in ipairs({'imageData', 'width', 'height', 'widthStep', 'format'}) do
    local value = f == 'imageData' and ByteArray.new(1024) or 128
    tries[#tries + 1] = f .. '=' .. tostring((pcall(function() fd[f] = value end)))
  end
  local other = SF_FrameData.new()
  other.imageData = ByteArray.new(1 << 16) other.width = 128 other.height = 128 other.widthStep = 512
  other.format = 3 other.timestamp = 5
  SF_FrameData.CopyFrameData(fd, other)
  tries[#tries + 1] = fd.width .. 'x' .. fd.height .. '/' .. fd.widthStep .. '/' .. fd.format .. ' ' .. fd.timestamp
  seen = table.concat(tries, ' ')
  context:copyTexture(input, output)
  return 0
end
function onReceiveMessage(context, filter, message) return seen end
)");
    const std::string doc =
        R"({"version":9,"duration":10000,"filter_count":2,"filter_list":[)"
        R"({"type":"CustomLuaFilter","ext_data":{"luaScriptName":"frame.lua","filterDir":"frame"}},)"
        R"({"type":"GreycstorationFilter"}]})";
    unsigned id = 0;
    ASSERT_EQ(SF_CreateEffectFromData(contextId_, doc.c_str(), &id, dir_.path().c_str()), SF_Result_Success);
    constexpr int S = 16;
    Texture* in = context_->createTexture(S, S);
    Texture* out = context_->createTexture(S, S);
    _SF_Texture input = in->toSFTexture(), output = out->toSFTexture();
    context_->bindFBO(&input);
    context_->setClearColor(0, 0, 0.5f, 1);
    context_->clearColorBuffer();
    std::vector<uint8_t> pixels(size_t(S) * S * 4, 0);  // exactly the frame's rows
    _SF_FrameData frame{};
    frame.imageData = pixels.data();
    frame.width = S;
    frame.height = S;
    frame.widthStep = S * 4;
    frame.format = 3;
    glUseProgram(0);
    EXPECT_EQ(SF_ApplyRGBA(contextId_, id, &input, &output, nullptr, &frame), SF_Result_Success);
    EXPECT_EQ(frame.imageData, pixels.data());
    EXPECT_EQ(frame.width, S);
    EXPECT_EQ(frame.height, S);
    EXPECT_EQ(frame.widthStep, S * 4);
    EXPECT_EQ(frame.format, 3);
    // The smoothing filter wrote the input's blue into the host's frame.
    EXPECT_NEAR(pixels[2], 128, 2);
    EXPECT_NEAR(pixels[pixels.size() - 2], 128, 2);
    Effect* effect = GetContextEffect(context_, id, false);
    ASSERT_NE(effect, nullptr);
    char reply[256] = {};
    context_->getFilter(effect->filter(0))->onReceiveMessage("seen", reply, sizeof reply);
    EXPECT_STREQ(reply, "imageData=true width=true height=true widthStep=true format=true 128x128/512/3 5");
    EXPECT_EQ(SF_DestroyEffect(contextId_, id), SF_Result_Success);
    context_->destroyTexture(in);
    context_->destroyTexture(out);
    GreycstorationFilter::setFrameSpacing(true);
}

// A script whose frame call makes an effect of the folder below its own
// (or of its own folder) and applies it, in a chain of folders: the engine
// calls nest only so deep, and what the nested scripts run counts against
// the outermost call.
TEST_F(EffectBindings, ScriptsNestEngineCallsOnlySoDeepAndWithinTheOuterBudget) {
    const struct {
        const char* name;
        const char* work;
        const char* below;
        int protectedCalls;
        const char* expectedLog;
    } cases[] = {
        {"deep", "", "d/", 0, "refused: scripts call the engine 8 levels deep"},
        // An effect that makes and applies itself, each level from within
        // as many protected calls as a state allows: unbounded, the thread's
        // stack runs out long before any budget.
        {"self", "", "", 180, "refused: scripts call the engine 8 levels deep"},
        // Each level alone is well within a call's budget; together they are not.
        {"costly", "local x = 0 for i = 1, 200000 do x = x + i end", "d/", 0, "ran over its budget of"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lines_.clear();
        const std::string script = std::string(R"(
function applyRGBA(context, filter, frame, input, output)
  )") + c.work + R"(
  local dir = filter:filterDir()
  if dir:sub(-1) ~= '/' then dir = dir .. '/' end
  local id = context:createEffectFromFile(dir .. ')" +
                                   c.below + R"(effect.json', dir .. ')" + c.below + R"(')
  if id == 0 then context:copyTexture(input, output) return 0 end
  local function apply(n)
    if n == 0 then return context:applyRGBA(id, nil, input, output, nil) end
    local _, result = pcall(apply, n - 1)
    return result
  end
  return apply()" + std::to_string(c.protectedCalls) +
                                   R"()
end
)";
        const std::string doc = R"({"version":9,"duration":10000,"filter_count":1,"filter_list":[)"
                                R"({"type":"CustomLuaFilter","ext_data":{"luaScriptName":"n.lua","filterDir":""}}]})";
        std::string folder = std::string("chain-") + c.name;
        for (int level = 0; level < 16; ++level) {
            dir_.write(folder + "/effect.json", doc);
            dir_.write(folder + "/n.lua", script);
            folder += "/d";
        }
        const size_t before = context_->objectIds().size();
        unsigned id = 0;
        const std::string top = (dir_.path() / "chain-").string() + c.name;
        ASSERT_EQ(SF_CreateEffectFromFile(contextId_, (top + "/effect.json").c_str(), &id, top.c_str()),
                  SF_Result_Success);
        Texture* in = context_->createTexture(8, 8);
        Texture* out = context_->createTexture(8, 8);
        _SF_Texture input = in->toSFTexture(), output = out->toSFTexture();
        glUseProgram(0);
        SF_ApplyRGBA(contextId_, id, &input, &output, nullptr, nullptr);
        EXPECT_GE(logged(c.expectedLog), 1u);
        // The effect and its filter per level, and the textures.
        const size_t made = context_->objectIds().size() - before;
        EXPECT_LE(made, size_t(2 * 9 + 2));
        for (unsigned object : context_->objectIds())
            if (GetContextEffect(context_, object, false) != nullptr && object != effectId_)
                SF_DestroyEffect(contextId_, object);
        context_->destroyTexture(in);
        context_->destroyTexture(out);
    }
}

// Effects applying one another in a chain deeper than the engine lets
// calls nest: the refused call fails alone, its output gets its input, and
// the picture reaches the caller instead of the blank the refused level
// left behind.
TEST_F(EffectBindings, ACallRefusedForItsDepthLeavesThePictureToTheCallsAroundIt) {
    const struct {
        const char* name;
        const char* apply;
    } cases[] = {
        {"rgba", "context:applyRGBA(inner, nil, input, output, nil)"},
        {"frame", "context:applyFrame(inner, nil, {input}, {output})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lines_.clear();
        const std::string folder = std::string("nest-") + c.name;
        dir_.write(folder + "/n.lua", std::string(R"(
inner = 0
function onReceiveMessage(context, filter, message) inner = tonumber(message) return '' end
function applyRGBA(context, filter, frame, input, output)
  if inner == 0 then context:copyTexture(input, output) return 0 end
  return )") + c.apply + "\nend\n");
        const std::string doc = R"({"version":9,"duration":10000,"filter_count":1,"filter_list":[)"
                                R"({"type":"CustomLuaFilter","ext_data":{"luaScriptName":"n.lua","filterDir":")" +
                                folder + R"("}}]})";
        // Twelve effects, each told the next one's id: applying the first
        // nests twelve levels deep.
        std::vector<unsigned> ids(12);
        for (unsigned& id : ids)
            ASSERT_EQ(SF_CreateEffectFromData(contextId_, doc.c_str(), &id, dir_.path().c_str()), SF_Result_Success);
        for (size_t i = 0; i + 1 < ids.size(); ++i) {
            char reply[16] = {};
            Effect* effect = GetContextEffect(context_, ids[i], false);
            ASSERT_NE(effect, nullptr);
            context_->getFilter(effect->filter(0))
                ->onReceiveMessage(std::to_string(ids[i + 1]).c_str(), reply, sizeof reply);
        }
        Texture* in = context_->createTexture(8, 8);
        Texture* out = context_->createTexture(8, 8);
        _SF_Texture input = in->toSFTexture(), output = out->toSFTexture();
        context_->bindFBO(&input);
        context_->setClearColor(1, 0.5f, 0, 1);
        context_->clearColorBuffer();
        context_->bindFBO(&output);
        context_->setClearColor(0, 0, 0, 0);
        context_->clearColorBuffer();
        glUseProgram(0);
        SF_ApplyRGBA(contextId_, ids[0], &input, &output, nullptr, nullptr);
        EXPECT_GE(logged("refused: scripts call the engine 8 levels deep"), 1u);
        const std::vector<uint8_t> px = effects_test::readBack(*context_, *out);
        ASSERT_EQ(px.size(), size_t(8 * 8 * 4));
        for (size_t p = 0; p < px.size(); p += 4) {
            SCOPED_TRACE(p / 4);
            EXPECT_EQ(px[p], 255);
            EXPECT_NEAR(px[p + 1], 128, 1);
            EXPECT_EQ(px[p + 2], 0);
            EXPECT_EQ(px[p + 3], 255);
        }
        for (unsigned id : ids) EXPECT_EQ(SF_DestroyEffect(contextId_, id), SF_Result_Success);
        context_->destroyTexture(in);
        context_->destroyTexture(out);
    }
}

// A scripted filter of a package draws a lightning path over the frame it
// is given, with an object its context made; the effect applied through the
// flat interface as an application does, the output read back.
TEST_F(EffectBindings, AScriptedFilterDrawsALightningPathOverTheFrame) {
    dir_.write("bolt/bolt.lua", R"(
function initRenderer(context, filter)
  bolt = context:createLightningRenderer()
  bolt:setBegin(Vec3f.new(-1, 0, 0))
  bolt:setEnd(Vec3f.new(1, 0, 0))
  bolt:setDepth(4)
  local identity = FloatArray.new(16)
  identity:copyFromTable({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})
  local camera = context:engine3d():camera()
  camera:setViewMatrix(identity)
  camera:setProjectionMatrix(identity)
end
function applyRGBA(context, filter, frame, input, output)
  context:copyTexture(input, output)
  context:bindFBO(output)
  context:setViewport(0, 0, output.width, output.height)
  bolt:update()
  bolt:render()
  return 0
end
function teardownRenderer(context, filter)
  context:destroyLightningRenderer(bolt)
end
)");
    const std::string json =
        R"({"version":9,"duration":10000,"filter_count":1,"filter_list":[)"
        R"({"type":"CustomLuaFilter","ext_data":{"luaScriptName":"bolt.lua","filterDir":"bolt"}}]})";
    unsigned bolt = 0;
    ASSERT_EQ(SF_CreateEffectFromData(contextId_, json.c_str(), &bolt, dir_.path().c_str()), SF_Result_Success);
    Texture* in = context_->createTexture(16, 16);
    Texture* out = context_->createTexture(16, 16);
    const _SF_Texture inRecord = in->toSFTexture(), outRecord = out->toSFTexture();
    context_->bindFBO(&inRecord);
    context_->setClearColor(0, 0, 0.5f, 1);
    context_->clearColorBuffer();
    _SF_Texture input = inRecord, output = outRecord;
    // The application's own program: none (an earlier test's may be gone, and
    // the frame puts back what it found).
    glUseProgram(0);
    ASSERT_EQ(SF_ApplyFrame(contextId_, bolt, &input, 1, &output, 1, nullptr), SF_Result_Success);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const std::vector<uint8_t> px = effects_test::readBack(*context_, *out);
    const uint8_t* middle = &px[(8 * 16 + 8) * 4];
    const uint8_t* edge = &px[(1 * 16 + 8) * 4];
    EXPECT_GT(middle[0], 100);  // the path, added over the frame
    EXPECT_EQ(edge[0], 0);      // the frame itself
    EXPECT_NEAR(edge[2], 128, 1);
    EXPECT_EQ(SF_DestroyEffect(contextId_, bolt), SF_Result_Success);
    context_->destroyTexture(in);
    context_->destroyTexture(out);
}

}  // namespace
}  // namespace SaffraFilter
