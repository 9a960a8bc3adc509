// Every bound member of every class registered in a full state, called with
// bad receivers and arguments: each call must end in a script error (or,
// for a member without parameters, return), never in a crash. Runs under
// the address and undefined-behaviour sanitizers in CI.

#include <gtest/gtest.h>

#include <string>

#include "effects/script/core/LuaWrapper.h"
#include "effects/script/core/TypedArrays.h"
#include "effects/script/core/tests/ConformanceWalk.h"
#include "effects/script/core/tests/ProbeClasses.h"
#include "effects/script/core/tests/ScriptTestSupport.h"

namespace SaffraFilter::LuaCpp {
namespace {

TEST(ConformanceTest, EveryBoundMemberRefusesBadArguments) {
    luaWrapper w;
    lua_State* L = w.getRaw();
    testing::RegisterProbes(L);
    // make_dead(cls): a handle of that class whose engine object is gone.
    static testing::Probe deadProbe;
    lua_pushcfunction(L, [](lua_State* S) -> int {
        const std::string cls = luaL_checkstring(S, 1);
        if (cls != "Probe") return 0;
        objPush(S, &deadProbe);
        ForgetObject(S, &deadProbe);
        return 1;
    });
    lua_setglobal(L, "make_dead");
    ASSERT_EQ(testing::runError(
                  L, "function other_of(cls) return cls:match('Array') and Probe.new() or FloatArray.new(1) end"),
              "");

    lua_Integer calls = 0;
    EXPECT_EQ((testing::RunConformanceWalk<Integer64, ByteArray, IntArray, FloatArray, SFHandleArray, Uint16Array,
                                           testing::Probe, testing::ProbeChild>(L, &calls)),
              "");
    EXPECT_GT(calls, 60);  // the walk reached the members
}

TEST(ConformanceTest, GlobalFunctionsRefuseBadArguments) {
    luaWrapper w;
    for (const char* f :
         {"SF_LOGD", "SF_LOGI", "SF_LOGW", "SF_LOGE", "SF_LOGT", "SF_LOGV", "SF_BASE64_ENCODE", "SF_MD5"}) {
        for (const char* args : {"", "nil", "{}", "{}, {}", "nil, nil"}) {
            const std::string code = std::string(f) + "(" + args + ")";
            EXPECT_NE(testing::runError(w.getRaw(), code), "") << code;
        }
    }
    for (const char* code :
         {"i64.new(nil)", "i64.new(1) + nil", "i64.new(1) < {}", "tostring(i64.new(1)) .. i64.new(1)"}) {
        EXPECT_NE(testing::runError(w.getRaw(), code), "") << code;
    }
}

}  // namespace
}  // namespace SaffraFilter::LuaCpp
