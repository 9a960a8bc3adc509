#include <gtest/gtest.h>

#include <string>

#include "effects/script/core/LuaCall.h"
#include "effects/script/core/LuaWrapper.h"
#include "effects/script/core/tests/ProbeClasses.h"
#include "effects/script/core/tests/ScriptTestSupport.h"

namespace SaffraFilter::LuaCpp {
namespace {

class CallTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(testing::runError(L(), R"(
      function nothing() end
      function minusOne() return -1 end
      function twoNine() return 2.9 end
      function seven() return '7' end
      function mixed() return {1, 2.5, 'a', true} end
      function large() return {9007199254740993, math.maxinteger, -4.0} end
      function keyed() return {x = 1} end
      function empty() return {} end
      function nested() return {{}} end
      function withFunction() return {1, print} end
      function raiseShort() error('boom', 0) end
      function raiseTable() error({}) end
      function selfish() local t = {} t[1] = t return t end
      function badLen() return setmetatable({}, {__len = function() error('no') end}) end
      function echo(p) return p:sum() end
      function deep() local t = {} for i = 1, 150 do t = {t} end return t end
      function negativeLength() return {setmetatable({x = 1}, {__len = function() return -1 end})} end
    )"),
                  "");
    }
    lua_State* L() { return w.getRaw(); }
    template <class R>
    R call(const char* name) {
        check_call(L(), name);
        return doLuaCall<R>::_call(L(), 0, 0);
    }
    luaWrapper w;
};

TEST_F(CallTest, ResultsConvertToEngineTypes) {
    EXPECT_EQ(call<unsigned int>("nothing"), 0u);
    EXPECT_FALSE(call<bool>("nothing"));
    EXPECT_EQ(call<std::string>("nothing"), "");
    EXPECT_TRUE(call<std::vector<any>>("nothing").empty());
    EXPECT_EQ(call<unsigned int>("minusOne"), 4294967295u);
    EXPECT_EQ(call<unsigned int>("twoNine"), 2u);
    EXPECT_EQ(call<unsigned int>("seven"), 7u);
    EXPECT_EQ(call<_SF_Result>("seven"), static_cast<_SF_Result>(7));
    EXPECT_EQ(call<_SF_Result>("nothing"), SF_Result_Success);
    EXPECT_EQ(call<std::string>("seven"), "7");
    EXPECT_TRUE(call<bool>("seven"));
    EXPECT_EQ(lua_gettop(L()), 0);
}

TEST_F(CallTest, ListsConvertElementByElement) {
    auto list = call<std::vector<any>>("mixed");
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].get<long long>(), 1);
    EXPECT_EQ(list[1].get<double>(), 2.5);
    EXPECT_EQ(list[2].get<std::string>(), "a");
    EXPECT_TRUE(list[3].get<bool>());
    // Every number is taken as a double: whole ones within 64 bits are
    // integers, the others numbers.
    auto large = call<std::vector<any>>("large");
    ASSERT_EQ(large.size(), 3u);
    ASSERT_TRUE(large[0].is<long long>());
    EXPECT_EQ(large[0].get<long long>(), 9007199254740992LL);
    ASSERT_TRUE(large[1].is<double>());
    EXPECT_EQ(large[1].get<double>(), 9223372036854775808.0);
    ASSERT_TRUE(large[2].is<long long>());
    EXPECT_EQ(large[2].get<long long>(), -4);
    auto keyed = call<std::vector<any>>("empty");
    EXPECT_TRUE(keyed.empty());
    auto nested = call<std::vector<any>>("nested");
    ASSERT_EQ(nested.size(), 1u);
    EXPECT_TRUE(nested[0].is<std::vector<any>>());
    EXPECT_TRUE(nested[0].get<std::vector<any>>().empty());
    // A keyed table comes back as a reference that pushes the same table.
    lua_newtable(L());
    lua_getglobal(L(), "keyed");
    lua_call(L(), 0, 1);
    lua_rawseti(L(), -2, 1);
    auto refs = popvalue_list(L());
    ASSERT_EQ(refs.size(), 1u);
    ASSERT_TRUE(refs[0].is<luaObject>());
    refs[0].push(L());
    lua_getfield(L(), -1, "x");
    EXPECT_EQ(lua_tointeger(L(), -1), 1);
    lua_settop(L(), 0);
}

// Nesting a script may build is converted however deep it goes (a table
// holding itself is refused, see FailuresAreThrownAsTexts); any length but
// zero, even a negative one a "__len" claims, makes a list.
TEST_F(CallTest, NestedTablesConvertToTheirDepth) {
    std::vector<any> list = call<std::vector<any>>("deep");
    int depth = 0;
    while (list.size() == 1 && list[0].is<std::vector<any>>()) {
        ++depth;
        const std::vector<any> inner = list[0].get<std::vector<any>>();
        list = inner;
    }
    EXPECT_EQ(depth, 150);
    EXPECT_TRUE(list.empty());
    const std::vector<any> negative = call<std::vector<any>>("negativeLength");
    ASSERT_EQ(negative.size(), 1u);
    ASSERT_TRUE(negative[0].is<std::vector<any>>());
    EXPECT_TRUE(negative[0].get<std::vector<any>>().empty());
    EXPECT_EQ(lua_gettop(L()), 0);
}

// Each value pushes through the pusher of its kind, and so does a copy;
// a kind without a script form, and an empty value, push nil.
TEST_F(CallTest, ValuesPushThroughThePusherOfTheirKind) {
    const int probe = 0;
    const struct {
        const char* what;
        any value;
        const char* shows;  // type name and text of the pushed value
    } cases[] = {
        {"long long", any(-3LL), "userdata -3"},
        {"whole double", any(2.0), "number 2"},
        {"double", any(2.5), "number 2.5"},
        {"bool", any(true), "boolean true"},
        {"text to its first zero", any(std::string("a\0b", 3)), "string a"},
        {"null address", any(static_cast<const void*>(nullptr)), "nil nil"},
        {"address of no class", any(static_cast<const void*>(&probe)), "userdata light"},
        {"empty list", any(std::vector<any>{}), "nil nil"},
        {"list", any(std::vector<any>{any(1LL), any(), any(std::string("x"))}), "table 1,nil,x"},
        {"float", any(1.5f), "nil nil"},
        {"empty", any(), "nil nil"},
    };
    ASSERT_EQ(testing::runError(L(), R"(
      function show(v)
        if type(v) == 'table' then
          local out = {}
          for i = 1, 3 do out[i] = tostring(v[i]) end
          return 'table ' .. table.concat(out, ',')
        end
        if type(v) == 'userdata' and math.type(v) == nil and tostring(v):find('^userdata') then
          return 'userdata light'
        end
        return type(v) .. ' ' .. tostring(v)
      end
    )"),
              "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const any& v : {c.value, any(c.value)}) {
            lua_getglobal(L(), "show");
            v.push(L());
            lua_call(L(), 1, 1);
            EXPECT_STREQ(lua_tostring(L(), -1), c.shows);
            lua_pop(L(), 1);
        }
        if (!c.value.empty()) {
            const int top = lua_gettop(L());
            concrete_any_pusher<float>().push(L(), c.value);
            EXPECT_TRUE(lua_isnil(L(), -1));
            lua_settop(L(), top);
        }
    }
}

TEST_F(CallTest, FailuresAreThrownAsTexts) {
    struct Case {
        const char* function;
        const char* text;
    } cases[] = {
        {"missing", "There is no function in lua missing"},
        {"raiseShort", "boom\n4"},
        {"raiseTable", "lua_pcall default error"},
        {"withFunction", "error"},
        {"selfish", "error"},
        {"badLen", "error"},
    };
    for (const auto& c : cases) {
        try {
            call<std::vector<any>>(c.function);
            ADD_FAILURE() << c.function;
        } catch (const std::string& text) {
            EXPECT_EQ(text, c.text) << c.function;
        }
        EXPECT_EQ(lua_gettop(L()), 0) << c.function;
    }
}

// A list is charged for what its conversion copies: one long text named
// many times is as many copies, and passes the call's budget; a long list
// of numbers copies nothing but its elements and is taken.
TEST_F(CallTest, ListsAreChargedForTheTextsTheyCopy) {
    ASSERT_EQ(testing::runError(L(), R"(
      big = string.rep('x', 100 * 1024 * 1024)
      function named() local t = {} for i = 1, 30 do t[i] = big end return t end
      numbers = {}
      for i = 1, 1000000 do numbers[i] = i end
      function many() return numbers end
    )"),
              "");
    try {
        call<std::vector<any>>("named");
        ADD_FAILURE() << "a list of 30 copies of 100 MiB was taken";
    } catch (const std::string& text) {
        EXPECT_EQ(text, "error");
    }
    EXPECT_TRUE(ReportBudgetFailure(L(), "named"));
    EXPECT_EQ(lua_gettop(L()), 0);
    const std::vector<any> list = call<std::vector<any>>("many");
    ASSERT_EQ(list.size(), 1000000u);
    EXPECT_EQ(list.back().get<long long>(), 1000000);
}

TEST_F(CallTest, EngineObjectsArePushedBorrowed) {
    testing::RegisterProbes(L());
    testing::Probe p(1, 2, 3);
    check_call(L(), "echo");
    objPush(L(), &p);
    EXPECT_EQ(doLuaCall<unsigned int>::_call(L(), 1, 0), 6u);
    objPush<testing::Probe>(L(), nullptr);
    EXPECT_TRUE(lua_isnil(L(), -1));
    lua_settop(L(), 0);
    any list(std::vector<any>{any(1LL), any(std::string("s")), any()});
    list.push(L());
    lua_setglobal(L(), "pushed");
    EXPECT_EQ(testing::eval(L(), "return tostring(pushed[1]) .. pushed[2] .. tostring(pushed[3])"), "1snil");
}

}  // namespace
}  // namespace SaffraFilter::LuaCpp
