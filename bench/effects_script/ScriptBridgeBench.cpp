// Costs of the scripting bridge: a new script state with the API published,
// one engine-to-script call, and bound-object work done by a script.

#include <benchmark/benchmark.h>

#include "effects/script/core/LuaCall.h"
#include "effects/script/core/LuaWrapper.h"
#include "effects/script/math/MathBindings.h"

namespace {

using namespace SaffraFilter::LuaCpp;

void BM_NewState(benchmark::State& state) {
    InstallMathClasses();
    for (auto _ : state) {
        luaWrapper w;
        benchmark::DoNotOptimize(w.getRaw());
    }
}
BENCHMARK(BM_NewState)->Unit(benchmark::kMicrosecond);

void BM_EngineToScriptCall(benchmark::State& state) {
    luaWrapper w;
    lua_State* L = w.getRaw();
    luaL_dostring(L, "function onFrame(n) return n + 1 end");
    unsigned int n = 0;
    for (auto _ : state) {
        check_call(L, "onFrame");
        lua_pushinteger(L, n);
        n = doLuaCall<unsigned int>::_call(L, 1, 0);
    }
    benchmark::DoNotOptimize(n);
}
BENCHMARK(BM_EngineToScriptCall);

void BM_ScriptVectorMath(benchmark::State& state) {
    InstallMathClasses();
    luaWrapper w;
    lua_State* L = w.getRaw();
    luaL_dostring(L, R"(
    function step()
      local a, b = Vec3f.new(1, 2, 3), Vec3f.new(4, 5, 6)
      local c = (a + b) * 0.5
      return c:dot(a)
    end)");
    for (auto _ : state) {
        check_call(L, "step");
        benchmark::DoNotOptimize(doLuaCall<unsigned int>::_call(L, 0, 0));
    }
}
BENCHMARK(BM_ScriptVectorMath);

}  // namespace
