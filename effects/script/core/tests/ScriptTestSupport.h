#pragma once
// Helpers of the scripting tests: run a chunk in a state and read back what
// it returned or the error it raised.

#include <cctype>
#include <string>

#include "effects/script/core/LuaLoader.h"
#include "effects/script/core/LuaWrapper.h"

namespace SaffraFilter::LuaCpp::testing {

// One row of a table of script snippets and what they give.
struct Case {
    const char* code;
    const char* expected;
};

// A Lua function `show(...)` giving its arguments as "type:value" texts
// joined by "|", to compare what calls give in two states.
inline constexpr char kShowResults[] = R"(
  local function show(...)
    local t = table.pack(...)
    local out = {}
    for i = 1, t.n do out[#out + 1] = type(t[i]) .. ':' .. tostring(t[i]) end
    return table.concat(out, '|')
  end
)";

// Drops the "test:N: " position that errors raised from the chunk carry.
inline std::string withoutPosition(std::string message) {
    if (message.rfind("test:", 0) != 0) return message;
    size_t i = 5;
    while (i < message.size() && std::isdigit(static_cast<unsigned char>(message[i]))) ++i;
    if (i > 5 && message.compare(i, 2, ": ") == 0) return message.substr(i + 2);
    return message;
}

// Runs `code` as a text chunk; returns "" on success (results dropped) or the
// error message.
inline std::string runError(lua_State* L, const std::string& code) {
    const int top = lua_gettop(L);
    int status = luaL_loadbufferx(L, code.data(), code.size(), "=test", "t");
    if (status == LUA_OK) status = lua_pcall(L, 0, 0, 0);
    std::string message;
    if (status != LUA_OK)
        message = withoutPosition(lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "(non-text error)");
    lua_settop(L, top);
    return message;
}

// Runs `code` (which must "return" one value) and gives that value as text
// (tostring), or "ERROR: <message>".
inline std::string eval(lua_State* L, const std::string& code) {
    const int top = lua_gettop(L);
    int status = luaL_loadbufferx(L, code.data(), code.size(), "=test", "t");
    if (status == LUA_OK) status = lua_pcall(L, 0, 1, 0);
    std::string out;
    if (status != LUA_OK) {
        out = "ERROR: " + withoutPosition(lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "?");
    } else {
        out = luaL_tolstring(L, -1, nullptr);
    }
    lua_settop(L, top);
    return out;
}

}  // namespace SaffraFilter::LuaCpp::testing
