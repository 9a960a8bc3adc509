// The Json module of every script state: JSON text to tables and back, with
// the number rules scripts rely on, and refusals that stay within bounds.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "effects/foundation/Log.h"
#include "effects/script/core/LuaJson.h"
#include "effects/script/core/LuaWrapper.h"
#include "effects/script/core/tests/ScriptTestSupport.h"
#include "testing/TempDir.h"

namespace SaffraFilter::LuaCpp {
namespace {

using testing::Case;
using testing::eval;

std::vector<std::string> g_lines;
void capture(const char* line) { g_lines.emplace_back(line); }

class JsonTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_lines.clear();
        SetLogCallback(capture);
    }
    void TearDown() override { SetLogCallback(nullptr); }
    bool logged(const std::string& text) const {
        for (const auto& l : g_lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    luaWrapper w;
    lua_State* L = w.getRaw();
};

TEST_F(JsonTest, ModuleIsGlobalAndLoaded) {
    EXPECT_EQ(eval(L, "return Json == require('Json') and Json == package.loaded.Json"), "true");
    EXPECT_EQ(eval(L, "local n = 0 for k in pairs(Json) do n = n + 1 end return n"), "2");
}

TEST_F(JsonTest, JsonToTableMapsValues) {
    const Case cases[] = {
        {"local t = Json.JsonToTable('{\"a\":1,\"b\":[true,null,5],\"c\":null}')"
         " return math.type(t.a)..tostring(t.b[1])..tostring(t.b[2])..t.b[3]..tostring(t.c)",
         "integertruenil5nil"},
        {"return next(Json.JsonToTable('42')) == nil and next(Json.JsonToTable('true')) == nil"
         " and next(Json.JsonToTable(42)) == nil",
         "true"},
        {"local t = Json.JsonToTable('[2147483647, 2147483648, -2147483648, -2147483649, 1.0]')"
         " return math.type(t[1])..t[1]..' '..tostring(t[2]:getValue())..' '..math.type(t[3])..t[3]..' '"
         "..tostring(t[4]:getValue())..' '..math.type(t[5])",
         "integer2147483647 2147483648 integer-2147483648 -2147483649 float"},
        {"return Json.JsonToTable('[18446744073709551615]')[1]:getValue()", "-1"},
        {"return Json.JsonToTable('{\"k\":1,\"k\":2}').k", "2"},
        {"return #Json.JsonToTable('[1]\\0garbage')", "1"},
        {"return Json.JsonToTable({}, '[7]')[1]", "7"},
        {"return select('#', Json.JsonToTable({}))", "0"},
        {"return select('#', Json.JsonToTable('{\"a\":'))", "0"},
        {"return select('#', Json.JsonToTable(''))", "0"},
        {"return select('#', Json.JsonToTable('[1,]'))", "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(L, c.code), c.expected) << c.code;
    EXPECT_TRUE(logged("JsonToTable: parse json failed! error code = ")) << g_lines.size();
}

TEST_F(JsonTest, TableToJsonWritesPrettyText) {
    const Case cases[] = {
        {"return Json.TableToJson({})", "null"},
        {"return Json.TableToJson({a = {}})", "{\n    \"a\": null\n}"},
        {"return Json.TableToJson({1, 2, 3})", "[\n    1,\n    2,\n    3\n]"},
        {"return Json.TableToJson({2147483648, 4294967296})", "[\n    -2147483648,\n    0\n]"},
        {"return Json.TableToJson({0.1}):match('0%.1000000014901161') ~= nil", "true"},
        {"return Json.TableToJson({Json.JsonToTable('[1099511627776]')[1]})", "[\n    1099511627776\n]"},
        {"return Json.TableToJson({}, {true, 'x'})", "[\n    true,\n    \"x\"\n]"},
        {"return select('#', Json.TableToJson('text'))", "0"},
        {"local t = {} t[3] = 'a' t[7] = 'a' return Json.TableToJson(t)", "[\n    \"a\",\n    \"a\"\n]"},
        // Once a number key made the table an array, a value under a key
        // of another kind follows as the next element.
        {"return Json.TableToJson({10, 20, [true] = 30})", "[\n    10,\n    20,\n    30\n]"},
        {"return Json.TableToJson({[true] = 30})", "null"},
        {"return Json.TableToJson({q = 'say \"hi\"\\n'})", "{\n    \"q\": \"say \\\"hi\\\"\\n\"\n}"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(L, c.code), c.expected) << c.code;
}

TEST_F(JsonTest, UnwritableValuesAreSkippedAndLogged) {
    EXPECT_EQ(eval(L, "return Json.TableToJson({f = print})"), "{}");
    EXPECT_TRUE(logged("ParseJsonFromTable: invalid value type"));
    EXPECT_EQ(eval(L, "return Json.TableToJson({a = 1, v = i64.new(5)})"), "{\n    \"a\": 1\n}");
    EXPECT_TRUE(logged("ParseJsonFromTable: invalid userdata value type"));
}

TEST_F(JsonTest, MixedKeysBecomeAnObject) {
    EXPECT_EQ(eval(L,
                   "local t = Json.JsonToTable(Json.TableToJson({10, 20, name = 'n'}))"
                   " return t['1']..t['2']..t.name"),
              "1020n");
}

TEST_F(JsonTest, RefusesWhatCannotBeWrittenOrNestsTooDeep) {
    const Case cases[] = {
        {"return select('#', Json.TableToJson({0/0}))", "0"},
        {"return select('#', Json.TableToJson({1e300}))", "0"},
        {"local t = {} t.self = t return select('#', Json.TableToJson(t))", "0"},
        {"local t = {} for i = 1, 1000 do t = {t} end return select('#', Json.TableToJson(t))", "0"},
        {"return select('#', Json.JsonToTable(string.rep('[', 100000)..string.rep(']', 100000)))", "0"},
        // A parser that recursed once per level would run out of stack here
        // (about a million levels take the default one past 8 MiB).
        {"return select('#', Json.JsonToTable(string.rep('[', 2000000)..string.rep(']', 2000000)))", "0"},
        {"local t = {} for i = 1, 100 do t = {t} end return Json.TableToJson(t):sub(1, 1)", "["},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(L, c.code), c.expected) << c.code;
}

TEST_F(JsonTest, ScriptInAPackageRoundTripsItsSettings) {
    orvane::testing::TempDir dir;
    const std::string script = (dir.path() / "main.lua").string();
    std::ofstream(script) << "local s = Json.JsonToTable('{\"name\":\"glow\",\"levels\":[1,2,3],\"on\":true}')\n"
                             "s.levels[4] = 4\n"
                             "local back = Json.JsonToTable(Json.TableToJson(s))\n"
                             "return back.name .. #back.levels .. tostring(back.on)\n";
    ASSERT_TRUE(w.dofile(script.c_str()));
    EXPECT_STREQ(lua_tostring(L, -1), "glow4true");
}

}  // namespace
}  // namespace SaffraFilter::LuaCpp
