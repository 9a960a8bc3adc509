#pragma once
// Script classes of the entity-component scene: "Object", "Entity",
// "Component", "Transform", "RenderCamera", "AnimationClip", "Animation",
// "Renderer", "MeshRenderer", "SkinnedMeshRenderer", "ParticleSystem",
// "Material", "Shader", "Mesh", "World" and "Resources", with the camera
// clear-flag and animation play-mode constants; then "ImageProc", and the
// vector-path classes "SvgaPathData" and "TriangleSoup"; and the face
// morph "MorphFace".
//
// Scene objects belong to their world, never to a script: every handle is
// borrowed, and every handle of an object dies with the object (a later use
// is a script error), whether the world, its entity or the host freed it.
// Worlds a script made and never destroyed go with its state.

#include "effects/script/core/Lua.h"
#include "effects/script/core/LuaBinding.h"

namespace SaffraFilter {
class Context;
class Mesh;
class World;
namespace LuaCpp {

// The trampolines of Mesh's buffer methods, the operation in their one
// upvalue: they take the buffer as the script's array, whose size only they
// see, and refuse a call the array cannot hold before the operation runs.
template <>
struct memberfunbinder<void (Mesh::*)(float*, int)> {
    static int lua_cfunction(lua_State* L);
};
template <>
struct memberfunbinder<void (Mesh::*)(int, unsigned short*, int)> {
    static int lua_cfunction(lua_State* L);
};

// The trampolines of World's class functions, the operation in their one
// upvalue: a world a script makes is its own until it destroys it (and goes
// with its state otherwise), and only such a world is destroyed, once; the
// handles of a destroyed world die with it. Bind shares Destroy's.
template <>
struct funbinder<World* (*)(Context*)> {
    static int lua_cfunction(lua_State* L);
};
template <>
struct funbinder<void (*)(World*)> {
    static int lua_cfunction(lua_State* L);
};

// The trampoline of Resources' directory setter (the one class function of
// this function type), the operation in its one upvalue: the directory must
// lie inside the script's package, or nothing is set.
template <>
struct funbinder<void (*)(const char*)> {
    static int lua_cfunction(lua_State* L);
};

// The scene classes are registered by luaWrapperPrivate::luaRegClass_ECS and
// the vector-path classes by luaWrapperPrivate::luaRegClass_animation2d.
// MorphFace.
void RegisterMorphFaceBindings(lua_State* L);

// Adds both registrations to every script state made from now on (once per
// process; math classes must be installed as well).
void InstallSceneClasses();

}  // namespace LuaCpp
}  // namespace SaffraFilter
