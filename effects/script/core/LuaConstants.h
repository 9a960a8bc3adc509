#pragma once
// The integer constants every script state offers: the engine's enumerations
// ("SF_", "RS_", "GLES_VERSION_", "GLSL_VERSION_" prefixes), the OpenGL names
// scripts pass to the context, and five "GL_" constants.

#include "effects/script/core/Lua.h"

namespace SaffraFilter {
namespace LuaCpp {

// Defines them all; the set-up of a state runs it before the classes'
// registrations, whose own constants (the scene's) follow these.
void RegisterEnumConstants(lua_State* L);
// Stores the integer `value` under `name` in the table the global "_G"
// names, with an ordinary assignment (a metatable of that table takes part);
// when "_G" names no table, a new table becomes "_G" and takes it.
template <class T>
void luaSetGlobal(lua_State* L, const char* name, const T& value);
template <>
void luaSetGlobal<int>(lua_State* L, const char* name, const int& value);

// Sets the global `name` to `value` (through the table "_G") and hands the
// constant to the documentation collector, when there is one.
void luaSetGlobalEnum(lua_State* L, const char* name, int value, const char* description = "",
                      const char* since = "3.6");

}  // namespace LuaCpp
}  // namespace SaffraFilter
