#pragma once
// The script module "Json": JSON text to script tables (JsonToTable) and
// script tables to indented JSON text (TableToJson).

#include "effects/script/core/Lua.h"

namespace SaffraFilter {
namespace LuaCpp {

// Deepest nesting either direction converts; deeper input (and a table that
// contains itself) is refused instead of exhausting the stack.
constexpr int kMaxJsonDepth = 128;

// Opener given to luaL_requiref: a table with the two functions.
int luaopen_Json(lua_State* L);

}  // namespace LuaCpp
}  // namespace SaffraFilter
