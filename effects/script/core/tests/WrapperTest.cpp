#include <gtest/gtest.h>
#include <malloc.h>

#include <string>
#include <vector>

#include "effects/foundation/Log.h"
#include "effects/script/core/LuaBinding.h"
#include "effects/script/core/LuaConstants.h"
#include "effects/script/core/LuaWrapper.h"
#include "effects/script/core/tests/ProbeClasses.h"
#include "effects/script/core/tests/ScriptTestSupport.h"
#include "testing/TempDir.h"

namespace SaffraFilter::LuaCpp {
namespace {

std::vector<std::string> g_lines;
void captureLine(const char* line) { g_lines.emplace_back(line); }

class WrapperTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_lines.clear();
        SetLogCallback(captureLine);
    }
    void TearDown() override { SetLogCallback(nullptr); }
    orvane::testing::TempDir dir;
};

TEST_F(WrapperTest, DofileLeavesTheChunksResults) {
    luaWrapper w;
    lua_State* L = w.getRaw();
    ASSERT_TRUE(w.dofile(dir.write("t.lua", "return {}").c_str()));
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_TRUE(lua_istable(L, -1));
    lua_settop(L, 0);
    ASSERT_TRUE(w.dofile(dir.write("n.lua", "x = 1").c_str()));
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(WrapperTest, DofileFailuresAreLoggedAndReportedFalse) {
    luaWrapper w;
    lua_State* L = w.getRaw();
    const auto bad = dir.write("bad.lua", "return (");
    EXPECT_FALSE(w.dofile(bad.c_str()));
    EXPECT_EQ(lua_gettop(L), 0);
    ASSERT_FALSE(g_lines.empty());
    EXPECT_NE(g_lines.back().find("bad.lua"), std::string::npos);

    const std::string missing = (dir.path() / "missing.lua").string();
    EXPECT_FALSE(w.dofile(missing.c_str()));
    EXPECT_NE(g_lines.back().find("failed to load file: " + missing), std::string::npos) << g_lines.back();
    EXPECT_FALSE(w.dofile(dir.write("plain.sflua", "return 1").c_str()));
    EXPECT_FALSE(w.dofile(dir.write("raise.lua", "error({})").c_str()));
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(WrapperTest, HasFunctionAndLuaPath) {
    luaWrapper w;
    lua_State* L = w.getRaw();
    ASSERT_TRUE(w.dofile(dir.write("f.lua", "function f() end t = {} n = 3").c_str()));
    EXPECT_TRUE(w.hasFunction("f"));
    EXPECT_TRUE(w.hasFunction("SF_MD5"));
    EXPECT_FALSE(w.hasFunction("t"));
    EXPECT_FALSE(w.hasFunction("n"));
    EXPECT_FALSE(w.hasFunction("none"));
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "path");
    const std::string before = lua_tostring(L, -1);
    lua_settop(L, 0);
    EXPECT_EQ(w.addLuaPath("/x/?.lua"), 0);
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "path");
    EXPECT_EQ(std::string(lua_tostring(L, -1)), before + ";/x/?.lua");
    lua_settop(L, 0);
}

std::vector<std::string> g_events;
void handlerA(lua_State*) { g_events.push_back("A"); }
void handlerB(lua_State*) { g_events.push_back("B"); }
int finaliser(lua_State*) {
    g_events.push_back("gc");
    return 0;
}

TEST_F(WrapperTest, CloseHandlersRunOnceEachBeforeFinalisers) {
    g_events.clear();
    {
        luaWrapper w;
        lua_State* L = w.getRaw();
        lua_newuserdata(L, 1);
        lua_newtable(L);
        lua_pushcfunction(L, finaliser);
        lua_setfield(L, -2, "__gc");
        lua_setmetatable(L, -2);
        lua_setglobal(L, "keep");
        RegisterLuaStateCloseHandler(L, handlerA);
        RegisterLuaStateCloseHandler(L, handlerB);
        RegisterLuaStateCloseHandler(L, handlerA);
    }
    EXPECT_EQ(g_events, (std::vector<std::string>{"A", "B", "A", "gc"}));
}

TEST_F(WrapperTest, TwoStatesHaveIndependentGlobals) {
    luaWrapper a, b;
    EXPECT_EQ(testing::eval(a.getRaw(), "x = 1 return type(FloatArray.new)"), "function");
    EXPECT_EQ(testing::eval(b.getRaw(), "return tostring(x) .. type(FloatArray.new) .. type(i64.new)"),
              "nilfunctionfunction");
}

TEST_F(WrapperTest, FreshStatesCarryTheConstants) {
    luaWrapper w;
    const testing::Case cases[] = {
        {"local n = 0 for k, v in pairs(_G) do if math.type(v) == 'integer' and (k:match('^SF_') or k:match('^RS_') "
         "or k:match('^GLE?SL?_VERSION_')) then n = n + 1 end end return n",
         "107"},
        {"return GL_TEXTURE_2D .. ' ' .. GL_REPEAT .. ' ' .. TRIANGLE_FAN .. ' ' .. CUBE_MAP_NEGATIVE_Z",
         "3553 10497 6 34074"},
        {"return tostring(SF_TextAlignment_Left) .. SF_TextAligment_Left", "nil0"},
        {"for k, v in pairs(_G) do if k:match('^SF_RequiredFrameData_') and v == 4 then return k end end return 'none'",
         "none"},
    };
    for (const auto& c : cases) EXPECT_EQ(testing::eval(w.getRaw(), c.code), c.expected) << c.code;
}

// A constant is stored through the table the global "_G" names, with an
// ordinary assignment; once a script has made "_G" something else, a fresh
// table becomes "_G" and holds the constants set afterwards.
TEST_F(WrapperTest, ConstantsGoThroughTheTableNamedUnderG) {
    luaWrapper w;
    lua_State* L = w.getRaw();
    ASSERT_EQ(testing::eval(
                  L,
                  "setmetatable(_G, {__newindex = function(t, k, v) rawset(t, k, math.type(v) and v * 2 or v) end}) "
                  "return 1"),
              "1");
    luaSetGlobalEnum(L, "PROBE_DOUBLED", 4);
    EXPECT_EQ(testing::eval(L, "return PROBE_DOUBLED"), "8");
    ASSERT_EQ(testing::eval(L, "real = _G _G = 5 return 1"), "1");
    luaSetGlobalEnum(L, "PROBE_LATER", 7);
    EXPECT_EQ(testing::eval(L,
                            "local n = 0 for _ in pairs(_G) do n = n + 1 end "
                            "return type(_G) .. n .. _G.PROBE_LATER .. tostring(rawget(real, 'PROBE_LATER'))"),
              "table17nil");
}

// Objects a script still owns when its state closes are freed with it,
// those it dropped and those it kept.
TEST(WrapperCloseTest, OwnedObjectsGoWithTheState) {
    const int before = testing::Probe::alive;
    {
        luaWrapper w;
        testing::RegisterProbes(w.getRaw());
        ASSERT_EQ(testing::runError(w.getRaw(), "Probe.new(1, 2, 3) kept = Probe.new() local r = kept:ref()"), "");
        EXPECT_EQ(testing::Probe::alive, before + 2);
    }
    EXPECT_EQ(testing::Probe::alive, before);
}

// A finaliser that runs while the state closes may still call the method
// closures it kept: the member tables are gone by then, the closures are not.
// Freed memory is overwritten here, so a closure that still pointed into a
// dropped table would call through garbage rather than a stale pointer.
double g_closingSum = 0;
TEST(WrapperCloseTest, MethodClosuresKeptByFinalisersWorkWhileTheStateCloses) {
    g_closingSum = 0;
    struct Perturb {
        Perturb() { mallopt(M_PERTURB, 0xa5); }
        ~Perturb() { mallopt(M_PERTURB, 0); }
    };
    {
        Perturb overwriteFreed;
        luaWrapper w;
        testing::RegisterProbes(w.getRaw());
        lua_register(w.getRaw(), "report", [](lua_State* L) -> int {
            g_closingSum = luaL_checknumber(L, 1);
            return 0;
        });
        ASSERT_EQ(testing::runError(w.getRaw(), R"(
      local p = Probe.new(1, 2, 3)
      local sum, scale = p.sum, p.scale
      keep = setmetatable({}, {__gc = function() scale(p, 2) report(sum(p)) end})
    )"),
                  "");
    }
    EXPECT_EQ(g_closingSum, 12);
}

}  // namespace
}  // namespace SaffraFilter::LuaCpp
