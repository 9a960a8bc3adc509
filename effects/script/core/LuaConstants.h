#pragma once
// The integer constants every script state offers: the engine's enumerations
// ("SF_", "RS_", "GLES_VERSION_", "GLSL_VERSION_" prefixes), the OpenGL names
// scripts pass to the context, and five "GL_" constants.

#include "effects/script/core/Lua.h"

namespace SaffraFilter {
namespace LuaCpp {

void RegisterEnumConstants(lua_State* L);
// Sets the global `name` to `value` (through the table "_G").
void luaSetGlobalEnum(lua_State* L, const char* name, lua_Integer value);

}  // namespace LuaCpp
}  // namespace SaffraFilter
