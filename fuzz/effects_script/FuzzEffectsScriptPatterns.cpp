// The pattern functions scripts get (find, match, gmatch, gsub, counted
// against the budget) against Lua's own: an input is a subject, a pattern
// and a replacement separated by 0xFF bytes; every call must give the same
// results and errors in both states. Patterns with more than three
// quantifiers are skipped, as Lua's own matcher could backtrack for ages.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>

#include "effects/foundation/Log.h"
#include "effects/script/core/LuaWrapper.h"
#include "effects/script/core/tests/ScriptTestSupport.h"

namespace {

const std::string kCompare = std::string("local s, p, r = ...\n") + SaffraFilter::LuaCpp::testing::kShowResults + R"(
  local out = {}
  out[1] = show(pcall(string.find, s, p))
  out[2] = show(pcall(string.find, s, p, 2))
  out[3] = show(pcall(string.match, s, p))
  out[4] = show(pcall(string.gsub, s, p, r))
  out[5] = show(pcall(string.gsub, s, p, function(a, b) return b or a end))
  out[6] = show(pcall(function()
    local all = {}
    for a, b in string.gmatch(s, p) do all[#all + 1] = show(a, b) if #all > 64 then break end end
    return table.concat(all, ';')
  end))
  return table.concat(out, '\n')
)";

std::string run(lua_State* L, const std::string& s, const std::string& p, const std::string& r) {
    const int top = lua_gettop(L);
    std::string out = "load failed";
    if (luaL_loadbufferx(L, kCompare.data(), kCompare.size(), "=compare", "t") == LUA_OK) {
        lua_pushlstring(L, s.data(), s.size());
        lua_pushlstring(L, p.data(), p.size());
        lua_pushlstring(L, r.data(), r.size());
        int status;
        {
            SaffraFilter::LuaCpp::ScriptEntry entry(L);
            status = lua_pcall(L, 3, 1, 0);
        }
        size_t n = 0;
        const char* text = lua_tolstring(L, -1, &n);
        out = (status == LUA_OK ? "" : "error: ") + (text != nullptr ? std::string(text, n) : std::string("?"));
    }
    lua_settop(L, top);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (SaffraFilter::SetLogCallback([](const char*) {}), true);
    (void)quiet;
    if (size > 512) return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t a = input.find('\xff');
    const size_t b = a == std::string::npos ? std::string::npos : input.find('\xff', a + 1);
    if (b == std::string::npos) return 0;
    const std::string subject = input.substr(0, a), pattern = input.substr(a + 1, b - a - 1),
                      replacement = input.substr(b + 1);
    int quantifiers = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '*' || c == '+' || c == '-' || c == '?' ||
            (c == '%' && i + 1 < pattern.size() && pattern[i + 1] == 'b'))
            ++quantifiers;
    }
    if (quantifiers > 3 || subject.size() > 128) return 0;
    static lua_State* plain = [] {
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        return L;
    }();
    // A generous budget: a call it stops is the one difference allowed.
    static auto* wrapper = [] {
        SaffraFilter::LuaCpp::ScriptBudget budget;
        budget.instructionsPerCall = 100000000;
        SaffraFilter::LuaCpp::SetScriptBudget(budget);
        return new SaffraFilter::LuaCpp::luaWrapper;
    }();
    const std::string expected = run(plain, subject, pattern, replacement);
    const std::string got = run(wrapper->getRaw(), subject, pattern, replacement);
    if (expected != got && got.find("ran over its") == std::string::npos) {
        std::fprintf(stderr, "pattern functions differ\nLua's:\n%s\nscript's:\n%s\n", expected.c_str(), got.c_str());
        std::abort();
    }
    lua_gc(plain, LUA_GCCOLLECT, 0);
    lua_gc(wrapper->getRaw(), LUA_GCCOLLECT, 0);
    return 0;
}
