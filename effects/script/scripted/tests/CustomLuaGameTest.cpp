#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effects/engine/GraphicsEngine.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/SFTypes.h"
#include "effects/foundation/Utils.h"
#include "effects/engine/FrameData.h"
#include "effects/script/core/DocGen.h"
#include "effects/script/scripted/tests/DocumentedClass.h"
#include "effects/script/scripted/CustomLuaGame.h"
#include "testing/TempDir.h"

namespace SaffraFilter {
namespace {

std::vector<std::string> g_lines;
void capture(const char* line) { g_lines.emplace_back(line); }

constexpr char kScript[] = R"(
calls = {}
local function note(name) calls[#calls + 1] = name end
function init(context, game)
  assert(context == nil)
  note('init:' .. game:gameDir():sub(-5))
  return SF_Result_Success
end
function start(context, game) note('start') end
function pause(context, game) note('pause') end
function resume(context, game) note('resume') end
function stop(context, game) note('stop') end
function sendEvent(context, game, text)
  note('event:' .. text)
  if text == 'ping' then game:callGameEventCallback('pong') end
  if text == 'boom' then error('bad event') end
end
function requiredFrameData(context, game) return {SF_RequiredFrameData_FaceLandmarker, SF_RequiredFrameData_Gesture} end
function requiredInputCount(context, game) return 2 end
function applyRGBA(context, game, frameData, input, output, debug)
  note('rgba:' .. input.width .. 'x' .. input.height .. ':' .. tostring(debug):match('^[%w_]+') .. ':' ..
       string.format('%.1f', game:timestamp()) .. ':' .. tostring(game:currentTimeMS():getValue()))
  output.textureID = input.textureID + 1
  return SF_Result_Success
end
function destory(context, game) io_used = true end
)";

class CustomLuaGameTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_lines.clear();
        SetLogCallback(capture);
        SetCurrentTimeSource([this] { return now; });
    }
    void TearDown() override {
        SetCurrentTimeSource(nullptr);
        SetLogCallback(nullptr);
    }
    std::unique_ptr<CustomLuaGame> load(const std::string& script, const std::string& json) {
        dir.write("game/logic.lua", script);
        auto game = std::make_unique<CustomLuaGame>();
        game->setResDir((dir.path() / "game").c_str());
        result = game->readObject(json);
        return game;
    }
    orvane::testing::TempDir dir;
    uint64_t now = 1000000;
    int result = -1;
};

TEST_F(CustomLuaGameTest, DeepDocumentsAreRefusedWithoutRecursion) {
    const size_t deep = 3000000;
    const std::string nested = std::string(deep, '[') + std::string(deep, ']');
    auto game = load(kScript, R"({"type":"CustomLuaGame","luaScriptName":"logic.sflua","x":)" + nested + "}");
    EXPECT_EQ(result, SF_Result_JsonParseFailed);
    bool refused = false;
    for (const auto& l : g_lines) refused = refused || l.find("nests too deeply") != std::string::npos;
    EXPECT_TRUE(refused);
    // Nothing of the script runs: the frame is not handed to it.
    _SF_Texture in{}, out{};
    in.textureID = 41;
    game->applyRGBA(&in, &out, nullptr, nullptr);
    EXPECT_NE(out.textureID, 42u);
}

TEST_F(CustomLuaGameTest, EveryClientCallReachesTheScript) {
    auto game = load(kScript, R"({"type":"CustomLuaGame","luaScriptName":"logic.sflua"})");
    ASSERT_EQ(result, 0);
    std::vector<std::string> events;
    game->setEventCallback([&](int32_t, const char* text) { events.emplace_back(text); });
    game->start();
    game->pause();
    game->resume();
    game->sendEvent("ping");
    game->sendEvent("boom");
    game->stop();
    EXPECT_EQ(events, std::vector<std::string>{"pong"});
    EXPECT_EQ(game->requiredFrameData(), 1u | 8u);
    EXPECT_EQ(game->requiredInputCount(), 2u);
    EXPECT_EQ(game->requiredOutputCount(), 1u);  // not defined: 1
    EXPECT_FALSE(game->isAllowSameInputOutput());

    _SF_Texture in, out;
    in.textureID = 41;
    in.width = 64;
    in.height = 32;
    now += 1500;
    EXPECT_EQ(game->applyRGBA(&in, &out, nullptr, nullptr), SF_Result_Success);
    EXPECT_EQ(out.textureID, 42u);
    // One frame through the generic entry: one input goes the RGBA way.
    now += 500;
    EXPECT_EQ(game->applyFrame(&in, 1, &out, 1, nullptr), SF_Result_Success);
    // A frame's record takes the game's time, in seconds since construction.
    _SF_FrameData frame{};
    now += 250;
    EXPECT_EQ(game->applyRGBA(&in, &out, nullptr, &frame), SF_Result_Success);
    EXPECT_FLOAT_EQ(frame.timestamp, 2.25f);
    now += 250;
    EXPECT_EQ(game->applyFrame(&in, 1, &out, 1, &frame), SF_Result_Success);
    EXPECT_FLOAT_EQ(frame.timestamp, 2.5f);

    bool sawError = false;
    for (const auto& l : g_lines) sawError |= l.find("Call lua [sendEvent] error: ") != std::string::npos;
    EXPECT_TRUE(sawError);
    game.reset();  // "destory" runs without error
    for (const auto& l : g_lines) EXPECT_EQ(l.find("destory"), std::string::npos) << l;
}

// With a documentation collector installed, the class "Game" records its six
// methods in registration order, each with the since-version 3.6 and empty
// texts; it has no constructor.
TEST_F(CustomLuaGameTest, ItsClassIsDocumentedMemberByMember) {
    LuaCpp::DocGen gen;
    LuaCpp::_docGen = &gen;
    auto game = load(kScript, R"({"type":"CustomLuaGame","luaScriptName":"logic.sflua"})");
    LuaCpp::_docGen = nullptr;
    ASSERT_EQ(result, 0);
    const std::vector<std::string> names = scripted_test::methodsDocumentedAt36(gen, "Game", false);
    const std::vector<std::string> expected = {"resDir",        "gameDir",   "callGameEventCallback",
                                               "currentTimeMS", "timestamp", "deltaTime"};
    EXPECT_EQ(names, expected);
}

TEST_F(CustomLuaGameTest, CallsAreSeenInOrderWithTheGameClock) {
    auto game = load(kScript + std::string(R"(
    local plainEvent = sendEvent
    function sendEvent(context, game, text)
      if text == 'dump' then game:callGameEventCallback(table.concat(calls, ',')) else plainEvent(context, game, text) end
    end)"),
                     R"({"luaScriptName":"logic"})");
    ASSERT_EQ(result, 0);
    game->start();
    _SF_Texture in, out;
    in.width = 2;
    in.height = 3;
    now += 2500;
    game->applyRGBA(&in, &out, &out, nullptr);
    game->sendEvent("x");
    std::string dump;
    game->setEventCallback([&](int32_t, const char* text) { dump = text; });
    game->sendEvent("dump");
    EXPECT_EQ(dump, "init:game/,start,rgba:2x3:SF_Texture_gc:2.5:1002500,event:x")
        << "the debug output is a borrowed record";
}

TEST_F(CustomLuaGameTest, LoadingFailuresAreReported) {
    struct Case {
        const char* script;
        const char* json;
        int expected;
        const char* logged;
    };
    // A name longer than its 255-character field is looked for by its first
    // 255 characters.
    const std::string longName = "logic" + std::string(295, 'x');
    const std::string cutPath = (dir.path() / "game" / ("logic" + std::string(250, 'x') + ".lua]")).string();
    const std::string longJson = R"({"luaScriptName":")" + longName + "\"}";
    const Case cases[] = {
        {"function init() return 0 end", longJson.c_str(), 1, cutPath.c_str()},
        {"function init() return 0 end", R"({"luaScriptName":""})", 1, "luaScriptName is empty!"},
        {"function init() return 0 end", R"({"luaScriptName":"missing"})", 1, "luaScriptPath is not exists!"},
        {"return (", R"({"luaScriptName":"logic"})", 1, "_luaState->dofile failed!"},
        {"x = 1", R"({"luaScriptName":"logic"})", 1, "Call lua [init] error: There is no function in lua init"},
        {"function init() return 1 end", R"({"luaScriptName":"logic"})", 1, nullptr},
        {"function init() end", R"({"luaScriptName":"logic"})", 0, nullptr},
        {"function init() return 0 end", R"({"sfversion":"9.0","luaScriptName":"logic"})", 9, nullptr},
        {"function init() return 0 end", "not json", 12, nullptr},
        // A name is joined to the game's folder: ".." may move within it, an
        // absolute name lies under it, and what leads out is not run.
        {"function init() return 0 end", R"({"luaScriptName":"../game/logic.lua"})", 0, nullptr},
        {"function init() return 0 end", R"({"luaScriptName":"sub/../logic.lua"})", 0, nullptr},
        {"function init() return 0 end", R"({"luaScriptName":"/etc/logic"})", 1, "luaScriptPath is not exists!"},
        {"function init() return 0 end", R"({"luaScriptName":"../outside.lua"})", 1, "leaves the game folder"},
        {"function init() return 0 end", R"({"luaScriptName":"../game.lua"})", 1, "leaves the game folder"},
    };
    // Scripts beside the game's folder, each of which init would accept.
    dir.write("outside.lua", "function init() return 0 end");
    dir.write("game.lua", "function init() return 0 end");
    dir.write("game/sub/notes.txt", "");
    for (const Case& c : cases) {
        g_lines.clear();
        auto game = load(c.script, c.json);
        EXPECT_EQ(result, c.expected) << c.json << " " << c.script;
        if (c.logged != nullptr) {
            bool found = false;
            for (const auto& l : g_lines) found |= l.find(c.logged) != std::string::npos;
            EXPECT_TRUE(found) << c.logged;
        }
    }
}

TEST_F(CustomLuaGameTest, ScriptsStayInsideTheirPackage) {
    dir.write("secret.lua", "return 'secret'");
    auto game = load(R"(
    function init() return 0 end
    function sendEvent(context, game, text)
      local ok, err = pcall(dofile, game:resDir() .. '/../secret.lua')
      game:callGameEventCallback(tostring(ok) .. ' ' .. tostring(io) .. ' ' .. tostring(os.execute))
    end)",
                     R"({"luaScriptName":"logic"})");
    ASSERT_EQ(result, 0);
    std::string reply;
    game->setEventCallback([&](int32_t, const char* text) { reply = text; });
    game->sendEvent("try");
    EXPECT_EQ(reply, "false nil nil");
}

TEST_F(CustomLuaGameTest, WithoutAScriptNothingIsCalled) {
    CustomLuaGame game;
    game.start();
    game.sendEvent("x");
    EXPECT_EQ(game.requiredFrameData(), 0u);
    EXPECT_EQ(game.requiredInputCount(), 1u);
    _SF_Texture t;
    EXPECT_EQ(game.applyRGBA(&t, &t, nullptr, nullptr), SF_Result_Failed);
}

TEST(CustomLuaGameCatalogueTest, TheCatalogueMakesScriptedGames) {
    RegisterCustomLuaGame();
    GraphicsEngine engine;
    engine.registerCatalogue();
    const GameRegInfo* info = engine.getGameRegInfo("CustomLuaGame");
    ASSERT_NE(info, nullptr);
    Game* game = info->createFunc();
    EXPECT_NE(dynamic_cast<CustomLuaGame*>(game), nullptr);
    info->destroyFunc(game);
}

}  // namespace
}  // namespace SaffraFilter
