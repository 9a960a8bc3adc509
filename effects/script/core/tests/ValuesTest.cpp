#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <cstdlib>
#include <vector>

#include "effects/foundation/Log.h"
#include "effects/script/core/LuaBinding.h"
#include "effects/script/core/LuaCall.h"
#include "effects/script/core/LuaValues.h"
#include "effects/script/core/LuaWrapper.h"
#include "effects/script/core/TypedArrays.h"
#include "effects/script/core/tests/ScriptTestSupport.h"

namespace SaffraFilter::LuaCpp {
namespace {

using testing::Case;
using testing::eval;

TEST(ValuesTest, Int64Values) {
    luaWrapper w;
    const Case cases[] = {
        {"return tostring(i64.new(9007199254740993))", "9007199254740992"},
        {"return tostring(i64.new(-3.7))", "-3"},
        {"return tostring(i64.new(0/0))", "-9223372036854775808"},
        {"return tostring(i64.new(1e300))", "-9223372036854775808"},
        {"local a = i64.new(5) local b = a + 1 return tostring(a) .. ' ' .. tostring(rawequal(a, b))", "6 true"},
        {"local a = i64.new(5) local b = 1 + a return tostring(a) .. ' ' .. tostring(b)", "5 6"},
        {"return tostring(i64.new(-7) % 3)", "-1"},
        {"return tostring(i64.new(-7) / 2)", "-3"},
        {"return tostring(i64.new(-1))", "-1"},
        {"return tostring(i64.new(-1) < i64.new(0))", "true"},
        {"return tostring(i64.new(3) == i64.new(3))", "true"},
        {"return tostring(i64.new(3) <= 2)", "false"},
        {"return tostring(i64.new(2^62) * 2)", "-9223372036854775808"},
        {"return tostring(i64.new(i64.new(12)))", "12"},
        {"return tostring(i64.new(2) * '4')", "8"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(w.getRaw(), c.code), c.expected) << c.code;
}

TEST(ValuesTest, Integer64IsABoundClassNotAnInt64) {
    luaWrapper w;
    lua_State* L = w.getRaw();
    pushOwnedCopy(L, Integer64(-42));
    lua_setglobal(L, "v");
    const Case cases[] = {
        {"return tostring(v:getValue())", "-42"},
        // The value comes back as an int64 value, with its arithmetic, and
        // independent of the object it came from.
        {"return type(v:getValue()) .. ' ' .. tostring(math.type(v:getValue()))", "userdata nil"},
        {"return tostring(v:getValue() * 2)", "-84"},
        {"local a = v:getValue() local b = v:getValue() return tostring(rawequal(a, b)) .. ' ' .. tostring(a == b)",
         "false true"},
        {"return tostring(v):match('^Integer64')", "Integer64"},
        {"return tostring(v + 1)", "nil"},  // no arithmetic: not an int64 value
        {"return type(Integer64.new)", "nil"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(L, c.code), c.expected) << c.code;
}

// The boxed value's own text form, which the script's "toString" calls.
TEST(ValuesTest, Integer64WritesItselfInDecimal) {
    const struct {
        int64_t value;
        const char* text;
    } cases[] = {{0, "0"}, {-42, "-42"}, {INT64_MIN, "-9223372036854775808"}, {INT64_MAX, "9223372036854775807"}};
    luaWrapper w;
    lua_State* L = w.getRaw();
    for (const auto& c : cases) {
        EXPECT_EQ(Integer64(c.value).toString(), c.text);
        pushOwnedCopy(L, Integer64(c.value));
        lua_setglobal(L, "v");
        EXPECT_EQ(eval(L, "return v:toString()"), c.text);
    }
}

TEST(ValuesTest, Int64Errors) {
    luaWrapper w;
    const Case cases[] = {
        {"return i64.new('5')", "ERROR: invaild argument"},
        {"return i64.new({})", "ERROR: invaild argument"},
        {"return i64.new()", "ERROR: invaild argument"},
        {"return i64.new(1) + {}", "ERROR: bad argument"},
        {"return type(i64.new(1) + FloatArray.new(1))", "userdata"},  // read as its leading field
        {"return i64.new(1) / 0", "ERROR: int64 division by zero or overflow"},
        {"return i64.new(1) % 0", "ERROR: int64 division by zero or overflow"},
        {"return i64.new(math.mininteger) / -1", "ERROR: int64 division by zero or overflow"},
        // The operators' table is the value's metatable, as scripts see it;
        // calling its finaliser by hand releases nothing.
        {"local m = getmetatable(i64.new(1)) return type(m.__add) .. type(m.__gc)", "functionfunction"},
        {"local v = i64.new(4) getmetatable(v).__gc(v) return tostring(v)", "4"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(w.getRaw(), c.code), c.expected) << c.code;
}

// A full userdata that is no int64 value takes part in the operators, and
// in the text function, as its leading signed 64-bit field: for a viewing
// constant array that is the address of the elements it views.
TEST(ValuesTest, AnotherUserdataCountsAsItsLeadingField) {
    luaWrapper w;
    lua_State* L = w.getRaw();
    static const float floats[2] = {1, 2};
    lua_pushConstFloatArray(L, floats, 2, false);
    lua_setglobal(L, "a");
    const std::string field = std::to_string(reinterpret_cast<intptr_t>(floats));
    const std::string next = std::to_string(reinterpret_cast<intptr_t>(floats) + 1);
    const struct {
        std::string code, expected;
    } cases[] = {
        {"return tostring(i64.new(0) + a)", field},
        {"return tostring(i64.new(1) + a)", next},
        {"return tostring(i64.new(" + field + ") == a)", "true"},
        {"return a - i64.new(0)", "ERROR: bad argument"},  // as a left operand it is never written
        {"return getmetatable(i64.new(0)).__tostring(a)", field},
        {"return tostring(i64.new(0) < a) .. tostring(a <= i64.new(0))", "truefalse"},
        {"local b = a return tostring(b[1]) .. tostring(#a)", "1.02"},  // the array itself is untouched
    };
    for (const auto& c : cases) EXPECT_EQ(eval(L, c.code.c_str()), c.expected) << c.code;
}

// The parameter conversions take the value on top, pop it, and give the
// elements of the one kind of value each accepts (null for any other), or
// for 64-bit values the leading field of a full userdata.
TEST(ValuesTest, ParameterConversionsTakeTheirKindsAndPop) {
    luaWrapper w;
    lua_State* L = w.getRaw();
    static const float floats[2] = {1, 2};
    static const int32_t ints[1] = {3};
    static int lightTarget = 0;
    lua_pushConstFloatArray(L, floats, 2, false);
    lua_setglobal(L, "cf");
    lua_pushConstIntArray(L, ints, 1, false);
    lua_setglobal(L, "ci");
    lua_pushlightuserdata(L, &lightTarget);
    lua_setglobal(L, "light");
    ASSERT_EQ(eval(L,
                   "fa, ia, ha, sa = FloatArray.new(2), IntArray.new(2), SFHandleArray.new(2), Uint16Array.new(2) "
                   "full = i64.new(-2) return 1"),
              "1");
    const auto elementsOf = [&](const char* global) -> const void* {
        lua_getglobal(L, global);
        const void* p = nullptr;
        if (auto* a = TestTypedArray<FloatArray>(L, -1)) p = a->data();
        if (auto* a = TestTypedArray<IntArray>(L, -1)) p = a->data();
        if (auto* a = TestTypedArray<SFHandleArray>(L, -1)) p = a->data();
        if (auto* a = TestTypedArray<Uint16Array>(L, -1)) p = a->data();
        lua_pop(L, 1);
        return p;
    };
    const auto blockOf = [&](const char* global) {
        lua_getglobal(L, global);
        void* block = lua_touserdata(L, -1);
        lua_pop(L, 1);
        return block;
    };
    const void* fullBlock = blockOf("full");
    const auto* floatRecord = static_cast<const ObjectRecord*>(blockOf("fa"));
    using Pop = const void* (*)(lua_State*);
    const Pop toFloats = [](lua_State* S) -> const void* { return popvalue<float*>(S); };
    const Pop toConstFloats = [](lua_State* S) -> const void* { return popvalue<const float*>(S); };
    const Pop toInts = [](lua_State* S) -> const void* { return popvalue<int*>(S); };
    const Pop toHandles = [](lua_State* S) -> const void* { return popvalue<const unsigned int*>(S); };
    const Pop toShorts = [](lua_State* S) -> const void* { return popvalue<unsigned short*>(S); };
    const struct {
        const char* name;
        Pop pop;
        const char* value;  // a script expression
        const void* expected;
    } cases[] = {
        {"float*", toFloats, "cf", floats},
        {"float*", toFloats, "{data = light}", &lightTarget},
        {"float*", toFloats, "{data = full}", fullBlock},
        {"float*", toFloats, "setmetatable({}, {__index = {data = light}})", &lightTarget},
        {"float*", toFloats, "{data = 5}", nullptr},
        {"float*", toFloats, "{}", nullptr},
        {"float*", toFloats, "fa", elementsOf("fa")},
        {"float*", toFloats, "ci", nullptr},
        {"float*", toFloats, "ia", nullptr},
        {"float*", toFloats, "3", nullptr},
        {"const float*", toConstFloats, "fa", elementsOf("fa")},
        {"const float*", toConstFloats, "{data = light}", &lightTarget},
        {"int*", toInts, "ia", elementsOf("ia")},
        {"int*", toInts, "ci", nullptr},
        {"int*", toInts, "fa", nullptr},
        {"int*", toInts, "{data = light}", nullptr},
        {"const unsigned int*", toHandles, "ha", elementsOf("ha")},
        {"const unsigned int*", toHandles, "ia", nullptr},
        {"unsigned short*", toShorts, "sa", elementsOf("sa")},
        {"unsigned short*", toShorts, "ha", nullptr},
    };
    for (const auto& c : cases) {
        const std::string code = std::string("return ") + c.value;
        ASSERT_EQ(luaL_loadstring(L, code.c_str()), LUA_OK) << code;
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK) << code;
        const int top = lua_gettop(L);
        EXPECT_EQ(c.pop(L), c.expected) << c.name << " of " << c.value;
        EXPECT_EQ(lua_gettop(L), top - 1) << c.name << " of " << c.value;
    }
    const struct {
        const char* value;
        unsigned long long expected;
    } wide[] = {
        {"i64.new(-2)", 0xFFFFFFFFFFFFFFFEull},
        {"i64.new(500)", 500},
        {"fa", reinterpret_cast<uintptr_t>(floatRecord->object)},
        {"cf", reinterpret_cast<uintptr_t>(floats)},
        {"500", 0},
        {"'500'", 0},
        {"light", 0},
        {"{500}", 0},
    };
    for (const auto& c : wide) {
        const std::string code = std::string("return ") + c.value;
        ASSERT_EQ(luaL_loadstring(L, code.c_str()), LUA_OK) << code;
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK) << code;
        const int top = lua_gettop(L);
        EXPECT_EQ(popvalue<unsigned long long>(L), c.expected) << c.value;
        EXPECT_EQ(lua_gettop(L), top - 1) << c.value;
    }
    // A block too small for the field has none: nothing past it is read.
    *static_cast<uint32_t*>(lua_newuserdata(L, sizeof(uint32_t))) = 7;
    EXPECT_EQ(popvalue<unsigned long long>(L), 0u);
}

// The list conversions copy the bound objects a table holds, in its
// traversal order, and pop it; anything but a table is an empty list left
// on the stack, and a value of another kind is refused, never read.
TEST(ValuesTest, ObjectListsAreCopiedOutOfTables) {
    // The objects are the test's: their classes are not bound in this
    // state, so nothing would free a copy the script owned.
    Vec3f a(1, 2, 3), b(-4, 5, 0.5f);
    _SF_Texture texture{};
    texture.textureID = 9;
    texture.width = 64;
    texture.height = 32;
    luaWrapper w;
    lua_State* L = w.getRaw();
    const auto lend = [&](auto& object, const char* name) {
        ObjectRecord* r = pushOwnedRecord<std::remove_reference_t<decltype(object)>>(L);
        r->object = &object;
        r->owns = 0;
        lua_setglobal(L, name);
    };
    lend(a, "a");
    lend(b, "b");
    lend(texture, "t");
    const auto load = [&](const char* code) {
        const std::string chunk = std::string("return ") + code;
        EXPECT_EQ(luaL_loadstring(L, chunk.c_str()), LUA_OK) << code;
        EXPECT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK) << code;
        return lua_gettop(L);
    };
    const auto text = [](const std::vector<Vec3f>& points) {
        std::string s;
        for (const Vec3f& p : points) s += std::to_string(int(p.x * 2)) + "," + std::to_string(int(p.y)) + ";";
        return s;
    };
    const struct {
        const char* value;
        std::string points;  // x doubled, then y, of each point
        int left;            // values the conversion leaves of the one pushed
    } cases[] = {
        {"{a, b}", "2,2;-8,5;", 0},
        {"{b, a, b}", "-8,5;2,2;-8,5;", 0},
        {"{}", "", 0},
        {"3", "", 1},
        {"'x'", "", 1},
        {"a", "", 1},
    };
    for (const auto& c : cases) {
        const int top = load(c.value);
        EXPECT_EQ(text(popvalue<std::vector<Vec3f>>(L)), c.points) << c.value;
        EXPECT_EQ(lua_gettop(L), top - 1 + c.left) << c.value;
        lua_settop(L, 0);
    }
    int top = load("{t, t}");
    const std::vector<_SF_Texture> textures = popvalue<std::vector<_SF_Texture>>(L);
    ASSERT_EQ(textures.size(), 2u);
    EXPECT_EQ(textures[1].textureID, 9u);
    EXPECT_EQ(textures[1].width, 64u);
    EXPECT_EQ(lua_gettop(L), top - 1);
    top = load("nil");
    EXPECT_TRUE(popvalue<std::vector<_SF_Texture>>(L).empty());
    EXPECT_EQ(lua_gettop(L), top);
    lua_settop(L, 0);

    // Values of another kind are refused with the script's error.
    lua_pushcfunction(L, [](lua_State* S) {
        lua_getglobal(S, "list");
        popvalue<std::vector<Vec3f>>(S);
        return 0;
    });
    lua_setglobal(L, "points");
    lua_pushcfunction(L, [](lua_State* S) {
        lua_getglobal(S, "list");
        popvalue<std::vector<_SF_Texture>>(S);
        return 0;
    });
    lua_setglobal(L, "textures");
    const Case refused[] = {
        {"list = {a, t} points() return 1", "ERROR: bad argument (a list of Vec3f expected)"},
        {"list = {a, 4} points() return 1", "ERROR: bad argument (a list of Vec3f expected)"},
        {"list = {t, a} textures() return 1", "ERROR: bad argument (a list of SF_Texture expected)"},
        {"list = {t, i64.new(1)} textures() return 1", "ERROR: bad argument (a list of SF_Texture expected)"},
    };
    for (const Case& c : refused) EXPECT_EQ(eval(L, c.code), c.expected) << c.code;
}

TEST(ValuesTest, ConstantArrays) {
    luaWrapper w;
    lua_State* L = w.getRaw();
    const float floats[3] = {1.5f, 2.0f, 3.25f};
    const int32_t ints[2] = {-5, 7};
    const uint8_t bytes[1] = {200};
    lua_pushConstFloatArray(L, floats, 3, true);
    lua_setglobal(L, "f");
    lua_pushConstIntArray(L, ints, 2, false);
    lua_setglobal(L, "i");
    lua_pushConstByteArray(L, bytes, 1, true);
    lua_setglobal(L, "b");
    const Case cases[] = {
        {"return #f", "3"},
        {"return f[1]", "1.5"},
        {"return f[3.9]", "3.25"},
        {"return f[0.5]", "1.5"},
        {"return f[0]", "ERROR: Index out of range"},
        {"return f[4]", "ERROR: Index out of range"},
        {"return f[1e12]", "ERROR: Index out of range"},
        {"return f[0/0]", "ERROR: Index out of range"},
        {"return tostring(f)", "FloatArray[3] readonly"},
        {"return tostring(i)", "IntArray[2] readonly"},
        {"return tostring(b)", "ByteArray[1] readonly"},
        {"return i[1]", "-5"},
        {"return b[1]", "200"},
        {"local n = 0 for _, v in ipairs(f) do n = n + 1 end return n", "ERROR: Index out of range"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(L, c.code), c.expected) << c.code;
    EXPECT_NE(eval(L, "f[1] = 3 return 1").find("ERROR"), std::string::npos);
    EXPECT_NE(eval(L, "return f.x").find("number expected"), std::string::npos);

    EXPECT_NE(lua_testConstFloatArray(L, (lua_getglobal(L, "f"), -1)), nullptr);
    EXPECT_EQ(lua_testConstIntArray(L, -1), nullptr);
    lua_pop(L, 1);
}

// Copies a script is handed live outside its heap: they count against its
// memory bound until collected, so copies kept without end stop there.
TEST(ValuesTest, ConstantCopiesCountAgainstTheMemoryBound) {
    const ScriptBudget defaults = GetScriptBudget();
    ScriptBudget budget = defaults;
    budget.memoryBytes = size_t(64) << 20;
    SetScriptBudget(budget);
    luaWrapper w;
    SetScriptBudget(defaults);
    lua_State* L = w.getRaw();
    static const std::vector<uint8_t> picture(size_t(4) << 20);
    lua_pushcfunction(L, [](lua_State* S) {
        lua_pushConstByteArray(S, picture.data(), picture.size(), true);
        return 1;
    });
    lua_setglobal(L, "copy");
    std::string got;
    {
        ScriptEntry entry(L);
        got = eval(L, R"(
          kept = {}
          local ok, err = pcall(function() for i = 1, 40 do kept[i] = copy() end end)
          return #kept .. ' ' .. tostring(err))");
    }
    const int count = std::atoi(got.c_str());
    EXPECT_GE(count, 12) << got;
    EXPECT_LE(count, 16) << got;
    EXPECT_NE(got.find("not enough memory"), std::string::npos) << got;
    EXPECT_EQ(eval(L, "kept = nil collectgarbage() return 1"), "1");
    EXPECT_EQ(ScriptStorageBytes(L), 0u);
    // What the script let go of is collected before a charge is refused:
    // copies and arrays made and dropped in a loop never pass the bound.
    ScriptEntry entry(L);
    EXPECT_EQ(eval(L, "for i = 1, 40 do local c, a = copy(), FloatArray.new(1 << 20) end return 'done'"), "done");
}

// A script cannot reach the arrays' metatable: were it able to take out its
// finaliser, the copies it holds would never be freed.
TEST(ValuesTest, ScriptsCannotKeepConstantCopiesFromBeingFreed) {
    luaWrapper w;
    lua_State* L = w.getRaw();
    static const std::vector<uint8_t> bytes(4096, 7);
    lua_pushConstByteArray(L, bytes.data(), bytes.size(), true);
    lua_setglobal(L, "b");
    EXPECT_EQ(eval(L, "pcall(function() getmetatable(b).__gc = nil end) return b[1]"), "7");
    EXPECT_GT(ScriptStorageBytes(L), 0u);
    EXPECT_EQ(eval(L, "b = nil collectgarbage() return 1"), "1");
    EXPECT_EQ(ScriptStorageBytes(L), 0u);
}

std::vector<std::string> g_lines;
void capture(const char* line) { g_lines.emplace_back(line); }

TEST(ValuesTest, GlobalFunctions) {
    luaWrapper w;
    lua_State* L = w.getRaw();
    g_lines.clear();
    SetLogCallback(capture);
    const uint8_t mask = g_logLevel;
    g_logLevel = 0xFF;
    EXPECT_EQ(eval(L, "SF_LOGV('T', 'verbose') return 1"), "1");
    EXPECT_TRUE(g_lines.empty());
    EXPECT_EQ(eval(L, "SF_LOGE('T', '100%s done') return 1"), "1");
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_NE(g_lines[0].find("100%s done"), std::string::npos);
    g_logLevel = mask;
    SetLogCallback(nullptr);
    const Case cases[] = {
        {"return SF_BASE64_ENCODE('')", ""},
        {"return SF_BASE64_ENCODE('abcd')", "YWJjZA=="},
        {"return SF_BASE64_ENCODE('ab\\0cd')", "YWI="},
        {"return SF_MD5('')", ""},
        {"return SF_MD5('abc')", "900150983cd24fb0d6963f7d28e17f72"},
        {"return SF_MD5(12)", "c20ad4d76fe97759aa27a0c99bff6710"},
        // Too few values are refused before the function runs (as for
        // every class function), and no text is a script error.
        {"return SF_MD5()", "ERROR: wrong number of arguments: 1 expected, 0 given"},
        {"return SF_LOGI('only one')", "ERROR: wrong number of arguments: 2 expected, 1 given"},
        {"return SF_MD5({})", "ERROR: bad argument #1 to 'SF_MD5' (string expected, got table)"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(L, c.code), c.expected) << c.code;
}

// Each global is a closure of the binder of its signature with one light
// userdata upvalue; a log call with more arguments than two logs its last
// argument under the one before as tag.
TEST(ValuesTest, GlobalsAreBinderClosuresTakingTheirLastArguments) {
    luaWrapper w;
    lua_State* L = w.getRaw();
    for (const char* name :
         {"SF_LOGV", "SF_LOGD", "SF_LOGI", "SF_LOGW", "SF_LOGE", "SF_LOGT", "SF_BASE64_ENCODE", "SF_MD5"}) {
        lua_getglobal(L, name);
        ASSERT_TRUE(lua_iscfunction(L, -1)) << name;
        ASSERT_NE(lua_getupvalue(L, -1, 1), nullptr) << name;
        EXPECT_EQ(lua_type(L, -1), LUA_TLIGHTUSERDATA) << name;
        lua_pop(L, 1);
        EXPECT_EQ(lua_getupvalue(L, -1, 2), nullptr) << name;
        lua_pop(L, 1);
    }
    // Two log globals of one signature share their binder.
    lua_getglobal(L, "SF_LOGI");
    lua_getglobal(L, "SF_LOGE");
    EXPECT_EQ(lua_tocfunction(L, -1), lua_tocfunction(L, -2));
    lua_pop(L, 2);
    g_lines.clear();
    SetLogCallback(capture);
    const uint8_t mask = g_logLevel;
    g_logLevel = 0xFF;
    EXPECT_EQ(eval(L, "SF_LOGI('unused', 'Tag3', 'third') return 1"), "1");
    g_logLevel = mask;
    SetLogCallback(nullptr);
    ASSERT_EQ(g_lines.size(), 1u);
    // The line carries the message only: the last argument, not the tag
    // before it.
    EXPECT_NE(g_lines[0].find("third"), std::string::npos) << g_lines[0];
    EXPECT_EQ(g_lines[0].find("Tag3"), std::string::npos) << g_lines[0];
    EXPECT_EQ(eval(L, "return SF_BASE64_ENCODE('a') .. ' ' .. SF_BASE64_ENCODE('ab') .. ' ' .. SF_BASE64_ENCODE(12)"),
              "YQ== YWI= MTI=");
}

}  // namespace
}  // namespace SaffraFilter::LuaCpp
