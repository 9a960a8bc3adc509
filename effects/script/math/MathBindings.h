#pragma once
// Script classes of the math value types: Vec2f, Vec3f, Vec4f, Vec2i,
// Vec3us, Matrix4f, Quaternion and Color, with their operators and text
// forms.

#include <utility>

#include "effects/script/core/Lua.h"

namespace SaffraFilter {
namespace LuaCpp {

void luaRegClass_Vec2i(lua_State* L);
void luaRegClass_Vec3us(lua_State* L);
void luaRegClass_Quaternion(lua_State* L);
void luaRegClass_Color(lua_State* L);

// The registrations of the four classes not among the script state's own
// (luaWrapperPrivate's luaRegClass_Vec2f, _Vec3f, _Vec4f, _Matrix4f).
// All eight, in the order a script state publishes them.
void RegisterMathClasses(lua_State* L);
// Makes every new script state register them (idempotent).
void InstallMathClasses();

// A metamethod: its name and its function.
using Entry = std::pair<const char*, lua_CFunction>;

// Sets a metamethod of a class's owning metatable (nothing when the class is
// not open in this state).
void regMetaMethod(lua_State* L, const char* className, const Entry& entry);

}  // namespace LuaCpp
}  // namespace SaffraFilter
