// Engine objects a script makes through its context and gives back through
// a destroy member: lightning renderers, model-tree nodes, texture sheets
// and SVGA animations; and the class LightningRenderer itself.
//
// Every object reaches the script as a typed handle, whether or not its
// class has members in this state, so a destroy member only ever takes an
// object of its own kind that this script made, and a destroyed object's
// handles (a lightning renderer's line renderer among them) die with it.

#include <algorithm>
#include <cstdint>
#include <string>

#include "effects/foundation/Log.h"
#include "effects/foundation/MathTypes.h"
#include "effects/render/Context.h"
#include "effects/render2d/TextureSheet.h"
#include "effects/rendertree/LineRenderer.h"
#include "effects/rendertree/RendererTreeNode.h"
#include "effects/script/bindings/RenderBindings.h"
#include "effects/script/bindings/ScriptMade.h"
#include "effects/script/core/DocGen.h"
#include "effects/script/core/LuaBinding.h"
#include "effects/svga/SVGA.h"

namespace SaffraFilter {
namespace LuaCpp {

// Scripts never own these: the destroy members free them.
template <>
struct ReleasePolicy<LightningRenderer> {
    static void release(LightningRenderer*) {}
};

namespace {

// A handle of T under its script name (the registered one, or `fallback`
// while no state has registered the class).
template <class T>
void pushHandle(lua_State* L, T* object, const char* fallback) {
    if (object == nullptr) {
        lua_pushnil(L);
        return;
    }
    std::string name = luaRegisterClass<T>::className();
    if (name.empty()) name = fallback;
    NewObj(L, object, name.c_str(), TypeHash<T>());
}

// Objects the context lists (texture sheets, SVGA animations) it frees
// itself; a renderer or node a script never destroyed goes with its state.
template <class T>
int pushMadeHandle(lua_State* L, T* object, const char* name, MadeRelease release = nullptr) {
    NoteMade(L, object, release);
    pushHandle(L, object, name);
    return 1;
}

template <class T>
void deleteMade(void*, void* object) {
    delete static_cast<T*>(object);
}

// The object a destroy member was given: null for nil (or for an object
// this script did not make, which is logged); a handle of another class or
// a dead one raises.
template <class T>
T* madeArgument(lua_State* L, int index, const char* member) {
    if (lua_isnil(L, index)) return nullptr;
    T* object = checkObject<T>(L, index);
    if (!IsMade(L, object)) {
        _LogError("SaffraFilter", "Context::%s, the object was not made by this script!", member);
        return nullptr;
    }
    return object;
}

// Objects made with the context as their only argument and freed outright.
template <class T>
int createObject(lua_State* L, const char* name) {
    Context* c = checkObject<Context>(L, 1);
    return pushMadeHandle(L, c->createObject<T>(), name, &deleteMade<T>);
}

int createLightningRenderer(lua_State* L) { return createObject<LightningRenderer>(L, "LightningRenderer"); }
int createRendererTreeNode(lua_State* L) { return createObject<RendererTreeNode>(L, "RendererTreeNode"); }

// Handles of the parts an object owns, which go with it.
void forgetParts(lua_State* L, LightningRenderer* r) { ForgetObject(L, r->getLineRenderer()); }
// A tree's parts, and the views into the tree itself (its box and the box's
// corners).
void forgetParts(lua_State* L, RendererTreeNode* r) {
    ForgetTreeParts(L, r);
    ForgetObjectRange(L, r, sizeof(RendererTreeNode));
}

template <class T>
int destroyObject(lua_State* L, const char* member) {
    Context* c = checkObject<Context>(L, 1);
    TakeLastArgs(L, 1);
    T* object = madeArgument<T>(L, 2, member);
    if (object == nullptr) return 0;
    forgetParts(L, object);
    DropMade(L, object);
    c->destroyObject(object);
    return 0;
}

int destroyLightningRenderer(lua_State* L) { return destroyObject<LightningRenderer>(L, "destroyLightningRenderer"); }
int destroyRendererTreeNode(lua_State* L) { return destroyObject<RendererTreeNode>(L, "destroyRendererTreeNode"); }

int createTextureSheet(lua_State* L) {
    Context* c = checkObject<Context>(L, 1);
    unsigned id = 0;
    return pushMadeHandle(L, c->createTextureSheet(&id), "TextureSheet");
}

// Objects the context lists: a texture sheet goes at once or waits in the
// context's queue while its images still load; an SVGA animation loses one
// reference. Either way the script has given up this making of it, and its
// handles die with its last making, before the context may free it.
template <class T, bool (Context::*Release)(T*)>
int releaseListed(lua_State* L, const char* member) {
    Context* c = checkObject<Context>(L, 1);
    TakeLastArgs(L, 1);
    T* object = madeArgument<T>(L, 2, member);
    if (object == nullptr) {
        lua_pushboolean(L, 0);
        return 1;
    }
    DropMade(L, object);
    lua_pushboolean(L, (c->*Release)(object));
    return 1;
}

int destroyTextureSheet(lua_State* L) {
    return releaseListed<TextureSheet, static_cast<bool (Context::*)(TextureSheet*)>(&Context::destroyTextureSheet)>(
        L, "destroyTextureSheet");
}

// context:createSVGAFromFile(path, resource directory, async): both the
// animation file and the directory its images come from lie in the
// script's package. Each successful call is one reference, given back by
// one destroySVGA.
int createSVGAFromFile(lua_State* L) {
    Context* c = checkObject<Context>(L, 1);
    CheckArgCount(L, 2, 3);
    const int base = lua_gettop(L) - 2;
    std::string path, dir;
    const bool async = lua_toboolean(L, base + 2) != 0;
    SVGA* svga = nullptr;
    if (PackagePathArg(L, base, path, false, "createSVGAFromFile") &&
        PackagePathArg(L, base + 1, dir, true, "createSVGAFromFile"))
        svga = c->createSVGAFromFile(path.c_str(), dir.empty() ? nullptr : dir.c_str(), async);
    // Nothing made answers one nil.
    if (svga == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    NoteMade(L, svga);
    try {
        ChargeSvgaCanvas(L, svga);
    } catch (...) {
        DropMade(L, svga);
        c->releaseSVGA(svga);
        throw;
    }
    pushHandle(L, svga, "SVGA");
    return 1;
}

int destroySVGA(lua_State* L) {
    return releaseListed<SVGA, static_cast<bool (Context::*)(SVGA*)>(&Context::releaseSVGA)>(L, "destroySVGA");
}

// The line's handle keeps its lightning renderer's value, which the line's
// points are charged to.
int getLineRenderer(lua_State* L) {
    CheckArgCount(L, 2, 0);
    pushHandle(L, checkObject<LightningRenderer>(L, 1)->getLineRenderer(), "LineRenderer");
    if (lua_type(L, -1) == LUA_TUSERDATA) {
        lua_pushvalue(L, 1);
        lua_setuservalue(L, -2);
    }
    return 1;
}

// The points a lightning of that depth makes: 2^depth + 1, the depth
// bounded at 16 as the renderer bounds it (2 for no depth).
size_t lightningPoints(int32_t depth) { return depth <= 0 ? 2 : (size_t(1) << std::min(depth, 16)) + 1; }

// Charges a lightning renderer this state made for what it and its line
// will hold once its own list has `ownPoints` points and its line
// `linePoints`. Each list is its points; the line's ribbon holds two
// vertices of 36 bytes a point and six 16-bit indices a segment, each in a
// GL buffer and in memory. Every one of them only grows.
void chargeLightning(lua_State* L, LightningRenderer* lightning, size_t ownPoints, size_t linePoints) {
    const LineRenderer* line = lightning->getLineRenderer();
    const uint64_t n = linePoints;
    const uint64_t own = 12 * uint64_t(std::max(lightning->points().capacity(), ownPoints));
    const uint64_t listed = 12 * uint64_t(std::max(line->points().capacity(), linePoints));
    const uint64_t vertices = std::max<uint64_t>(line->vertexData().size(), n > 1 ? 72 * n : 0);
    const uint64_t indices = std::max<uint64_t>(2 * line->indexData().size(), n > 1 ? 12 * (n - 1) : 0);
    SetMadeStorage(L, lightning, own + listed + 2 * vertices + 2 * indices);
}

// lightning:update(): what the new line will hold is charged first.
int lightningUpdate(lua_State* L) {
    CheckArgCount(L, 2, 0);
    LightningRenderer* r = checkObject<LightningRenderer>(L, 1);
    const size_t points = lightningPoints(r->depth());
    chargeLightning(L, r, points, points);
    r->update();
    return 0;
}

}  // namespace

void ChargeLinePoints(lua_State* L, int lineIndex, size_t linePoints) {
    lua_getuservalue(L, lineIndex);
    if (lua_type(L, -1) == LUA_TUSERDATA) {
        LightningRenderer* owner = checkObject<LightningRenderer>(L, lua_gettop(L));
        chargeLightning(L, owner, owner->points().size(), linePoints);
    }
    lua_pop(L, 1);
}

void RegisterLightningClass(lua_State* L) {
    reg_cclass<LightningRenderer>::reg(L, "LightningRenderer", "", "", "3.6")
        .raw_method("update", lightningUpdate, 0, "", "3.6", "", "", 0)
        .method("render", &LightningRenderer::render, "", "3.6", "", "", 0)
        .method("setBegin", &LightningRenderer::setBegin, "", "3.6", "", "", 0)
        .method("setEnd", &LightningRenderer::setEnd, "", "3.6", "", "", 0)
        .method("setOffset", &LightningRenderer::setOffset, "", "3.6", "", "", 0)
        .method("setDepth", &LightningRenderer::setDepth, "", "3.6", "", "", 0)
        .raw_method("getLineRenderer", getLineRenderer, 0, "", "3.6", "", "", 0);
}

void RegisterObjectBindings(lua_State* L) {
    class_def<Context>(L)
        .raw_method("createTextureSheet", createTextureSheet, 0)
        .raw_method("destroyTextureSheet", destroyTextureSheet, 1)
        .raw_method("createSVGAFromFile", createSVGAFromFile, 3)
        .raw_method("destroySVGA", destroySVGA, 1)
        .raw_method("createLightningRenderer", createLightningRenderer, 0)
        .raw_method("destroyLightningRenderer", destroyLightningRenderer, 1)
        .raw_method("createRendererTreeNode", createRendererTreeNode, 0)
        .raw_method("destroyRendererTreeNode", destroyRendererTreeNode, 1);
}

}  // namespace LuaCpp
}  // namespace SaffraFilter
