// The scene classes as scripts see them. Members are bound through small
// functions beside the registration wherever the engine member would hand
// out more than is safe: values a script reads (positions, rotations,
// matrices) are views of the engine's stored values, tied to the handle of
// their transform or camera so that they die with it; arrays are checked
// against the counts they must hold; a parent that would close a loop of
// transforms, a draw without camera or material and scene calls while no
// world is current are refused as script errors.

#include "effects/script/ecs/SceneClassBindings.h"

#include <map>
#include <mutex>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "effects/foundation/Log.h"
#include "effects/foundation/MathTypes.h"
#include "effects/particles/ParticleSystem.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"
#include "effects/scene/Animation.h"
#include "effects/scene/AnimationClip.h"
#include "effects/scene/Entity.h"
#include "effects/scene/Material.h"
#include "effects/scene/Mesh.h"
#include "effects/scene/MeshRenderer.h"
#include "effects/scene/RenderCamera.h"
#include "effects/scene/Renderer.h"
#include "effects/scene/Shader.h"
#include "effects/scene/SkinnedMeshRenderer.h"
#include "effects/scene/Transform.h"
#include "effects/scene/World.h"
#include "effects/script/bindings/RenderBindings.h"
#include "effects/script/bindings/ScriptMade.h"
#include "effects/script/core/LuaBinding.h"
#include "effects/script/core/LuaConstants.h"
#include "effects/script/core/LuaSandbox.h"
#include "effects/script/core/LuaWrapper.h"
#include "effects/script/core/TypedArrays.h"

namespace SaffraFilter {
namespace LuaCpp {

namespace {

constexpr char kTag[] = "SaffraFilter";
// A mesh takes at most this many submeshes from a script.
constexpr int kMaxSubmeshes = 4096;

// ---------------------------------------------------------------------------
// Handles die with their objects. The states that registered the scene
// classes, each with the thread that runs it: a scene object going on a
// thread drops the handles of the states of that thread (scenes, like the
// current world, are per thread).

std::recursive_mutex& statesMutex() {
    static auto* m = new std::recursive_mutex;
    return *m;
}
std::map<lua_State*, std::thread::id>& sceneStates() {
    static auto* s = new std::map<lua_State*, std::thread::id>;
    return *s;
}

// Particle systems a script gave a camera, by camera: a camera that goes
// leaves its systems without one, and a system that goes leaves the list.
std::map<Object*, std::vector<ParticleSystem*>>& systemsOfCamera() {
    static auto* m = new std::map<Object*, std::vector<ParticleSystem*>>;
    return *m;
}
std::map<Object*, Object*>& cameraOfSystem() {
    static auto* m = new std::map<Object*, Object*>;
    return *m;
}

void dropSystem(Object* system) {
    auto it = cameraOfSystem().find(system);
    if (it == cameraOfSystem().end()) return;
    auto& list = systemsOfCamera()[it->second];
    std::erase_if(list, [&](ParticleSystem* s) { return static_cast<Object*>(s) == system; });
    if (list.empty()) systemsOfCamera().erase(it->second);
    cameraOfSystem().erase(it);
}

void objectGone(Object* object) {
    std::lock_guard<std::recursive_mutex> lock(statesMutex());
    dropSystem(object);
    if (auto it = systemsOfCamera().find(object); it != systemsOfCamera().end()) {
        for (ParticleSystem* system : it->second) {
            system->setCamera(nullptr);
            cameraOfSystem().erase(static_cast<Object*>(system));
        }
        systemsOfCamera().erase(it);
    }
    const std::thread::id self = std::this_thread::get_id();
    for (const auto& [L, thread] : sceneStates()) {
        if (thread != self) continue;
        try {
            ForgetObject(L, object);
        } catch (...) {
            // Out of memory in the state while an object is destroyed: its
            // handles stay, but nothing may leave a destructor.
        }
    }
}

void stateClosing(lua_State* L) {
    std::lock_guard<std::recursive_mutex> lock(statesMutex());
    sceneStates().erase(L);
}

void watchState(lua_State* L) {
    static std::once_flag once;
    std::call_once(once, [] { Object::SetDestroyObserver(&objectGone); });
    lua_State* main = MainState(L);
    {
        std::lock_guard<std::recursive_mutex> lock(statesMutex());
        sceneStates()[main] = std::this_thread::get_id();
    }
    RegisterLuaStateCloseHandler(main, &stateClosing);
}

// ---------------------------------------------------------------------------
// Helpers.

World* currentWorld(lua_State* L, const char* what) {
    World* w = World::Current();
    if (w == nullptr) luaL_error(L, "%s: no world is current", what);
    return w;
}

template <class T>
void pushList(lua_State* L, const std::vector<T*>& list) {
    lua_createtable(L, static_cast<int>(list.size()), 0);
    lua_Integer i = 0;
    for (T* item : list) {
        objPush<T>(L, item);
        lua_rawseti(L, -2, ++i);
    }
}

// Whether `count` items of `per` floats fit an array of `size`.
bool fits(int count, int per, size_t size) { return count >= 0 && uint64_t(count) * uint64_t(per) <= size; }

// A scene object asked for: a value that is no userdata at all stands for
// none; a handle must be a live object of the class.
template <class T>
T* objectOrNone(lua_State* L, int index) {
    const int type = lua_type(L, index);
    if (type != LUA_TUSERDATA && type != LUA_TLIGHTUSERDATA) return nullptr;
    return checkObject<T>(L, index);
}

// ---------------------------------------------------------------------------
// Entity.

// Only a component of this entity is removed: anything else, another
// class's object included, changes nothing.
int entityRemoveComponent(lua_State* L) {
    CheckArgCount(L, 2, 1);
    Entity* e = checkObject<Entity>(L, 1);
    const int at = lua_gettop(L);
    ObjectRecord* r = lua_type(L, at) == LUA_TUSERDATA ? TestRecord(L, at) : nullptr;
    if (r == nullptr || CastObject(r->typeHash, TypeHash<Component>(), r->object) == nullptr) return 0;
    e->removeComponent(checkObject<Component>(L, at));
    return 0;
}

template <class C>
C* addComponent(Entity& e) {
    return e.addComponent<C>();
}
template <class C>
C* getComponent(Entity& e) {
    return e.getComponent<C>();
}

template <class C>
int componentsInChildren(lua_State* L) {
    CheckArgCount(L, 2, 0);
    pushList(L, checkObject<Entity>(L, 1)->getComponentsInChildren<C>());
    return 1;
}

int entityCreate(lua_State* L) {
    CheckArgCount(L, 1, 1);
    const std::string name = Arg<std::string>::get(L, lua_gettop(L));
    World* w = currentWorld(L, "Entity.Create");
    objPush(L, Entity::Create(name.c_str(), w));
    return 1;
}

int entityDestroy(lua_State* L) {
    CheckArgCount(L, 1, 1);
    Entity::Destroy(checkObject<Entity>(L, lua_gettop(L)));
    return 0;
}

// ---------------------------------------------------------------------------
// Transform.

// A parent that is the transform itself or one of its descendants would make
// the hierarchy a loop.
void setParent(lua_State* L, Transform& t, Transform* parent) {
    for (Transform* p = parent; p != nullptr; p = p->getParent())
        if (p == &t) luaL_error(L, "Transform:setParent: the new parent is the transform or one of its descendants");
    t.setParent(parent);
}

int transformSetParent(lua_State* L) {
    CheckArgCount(L, 2, 1);
    Transform* t = checkObject<Transform>(L, 1);
    Transform* parent = objectOrNone<Transform>(L, lua_gettop(L));
    setParent(L, *t, parent);
    return 0;
}

Transform* childAt(Transform& t, int index) {
    if (index < 0 || index >= t.getChildCount()) return nullptr;
    return t.getChild(index);
}

// ---------------------------------------------------------------------------
// RenderCamera.

template <void (RenderCamera::*Set)(const float*)>
void setExternalMatrix(RenderCamera& camera, ArrayRef<const float> values) {
    if (values.count < 16) {
        _LogError(kTag, "RenderCamera, a matrix needs 16 floats, the array holds %zu.", values.count);
        return;
    }
    (camera.*Set)(values.data);
}

// The camera goes on drawing into its targets: the state holds them.
int setRenderTarget(lua_State* L) {
    CheckArgCount(L, 2, 2);
    RenderCamera* camera = checkObject<RenderCamera>(L, 1);
    const int base = lua_gettop(L) - 1;
    Texture* colour = objectOrNone<Texture>(L, base);
    Texture* depth = objectOrNone<Texture>(L, base + 1);
    HoldTexture(L, colour);
    HoldTexture(L, depth);
    camera->setRenderTarget(colour, depth);
    return 0;
}

// ---------------------------------------------------------------------------
// Animation.

// Any number is kept as the mode: the enumeration is a 32-bit integer, and
// past a clip's end a mode that is none of the four lets the time run on.
void setPlayMode(Animation& a, int mode) { a.setPlayMode(static_cast<AnimationPlayMode>(mode)); }

// ---------------------------------------------------------------------------
// Renderers.

int rendererGetMaterials(lua_State* L) {
    CheckArgCount(L, 2, 0);
    pushList(L, checkObject<Renderer>(L, 1)->getMaterials());
    return 1;
}

int rendererDrawInCamera(lua_State* L) {
    CheckArgCount(L, 2, 4);
    Renderer* r = checkObject<Renderer>(L, 1);
    const int base = lua_gettop(L) - 3;
    RenderCamera* camera = checkObject<RenderCamera>(L, base);
    Material* material = checkObject<Material>(L, base + 1);
    const int submesh = Arg<int>::get(L, base + 2);
    const int pass = Arg<int>::get(L, base + 3);
    // Into the frame buffer the script has bound: the camera gives the view.
    r->drawInCamera(camera, material, submesh, pass);
    return 0;
}

// Any renderer is a source, whatever class its handle names (the children
// lists hand out plain renderers): the renderer's own clone takes what that
// source has, the mesh only from a mesh renderer. A nil source changes
// nothing.
void cloneMeshRenderer(MeshRenderer& r, Renderer* source) {
    if (source != nullptr) r.clone(source);
}

void setParticleCamera(ParticleSystem& system, RenderCamera* camera) {
    std::lock_guard<std::recursive_mutex> lock(statesMutex());
    dropSystem(&system);
    system.setCamera(camera);
    if (camera != nullptr) {
        systemsOfCamera()[camera].push_back(&system);
        cameraOfSystem()[&system] = camera;
    }
}

// ---------------------------------------------------------------------------
// Material and Shader.

int shaderFind(lua_State* L) {
    // Find(name) or Find(name, keywords): a trailing table is the keyword list.
    const int top = lua_gettop(L);
    std::vector<std::string> keywords;
    int nameAt = top;
    if (top >= 2 && lua_istable(L, top)) {
        keywords = Arg<std::vector<std::string>>::get(L, top);
        nameAt = top - 1;
    } else if (top >= 2 && lua_isnil(L, top)) {
        nameAt = top - 1;
    }
    if (nameAt < 1) luaL_error(L, "Shader.Find: a shader name expected");
    const std::string name = Arg<std::string>::get(L, nameAt);
    currentWorld(L, "Shader.Find");
    objPush(L, Shader::Find(name.c_str(), keywords));
    return 1;
}

void materialSetShader(lua_State* L, Material& m, Shader* shader) {
    if (shader == nullptr) luaL_error(L, "Material:setShader: a shader expected");
    m.setShader(shader);
}

int materialSetShaderRaw(lua_State* L) {
    CheckArgCount(L, 2, 1);
    Material* m = checkObject<Material>(L, 1);
    materialSetShader(L, *m, Arg<Shader*>::get(L, lua_gettop(L)));
    return 0;
}

// A keyword change that names a variant whose shader cannot be found keeps
// the material's shader: a material never draws without one.
void setKeywords(Material& m, const std::vector<std::string>& keywords) {
    Shader* before = m.getShader();
    m.enableKeywords(keywords);
    if (m.getShader() == nullptr && before != nullptr) {
        _LogError(kTag, "Material:enableKeywords, no variant of the shader for these keywords; the shader stays.");
        m.setShader(before);
    }
}

// material:enableKeywords(list): a value that is no table is the empty list.
int materialEnableKeywords(lua_State* L) {
    CheckArgCount(L, 2, 1);
    Material* m = checkObject<Material>(L, 1);
    const int at = lua_gettop(L);
    setKeywords(*m, lua_istable(L, at) ? Arg<std::vector<std::string>>::get(L, at) : std::vector<std::string>{});
    return 0;
}

template <void (Material::*Change)(const std::string&)>
void changeKeyword(Material& m, const std::string& keyword) {
    Shader* before = m.getShader();
    (m.*Change)(keyword);
    if (m.getShader() == nullptr && before != nullptr) {
        _LogError(kTag, "Material, no variant of the shader for keyword %s; the shader stays.", keyword.c_str());
        m.setShader(before);
    }
}

// ---------------------------------------------------------------------------
// Mesh: counts are in vertices (three floats a position, two a coordinate)
// or indices, and the script's array must hold them. The operations take a
// bare pointer and trust it; only the call's trampoline sees the script's
// array, so it checks the call before the operation runs.

template <int Per>
bool meshArray(const char* what, int count, size_t size) {
    if (fits(count, Per, size)) return true;
    _LogError(kTag, "Mesh:%s, %d items of %d floats do not fit an array of %zu.", what, count, Per, size);
    return false;
}

// The five operations that share the float-buffer signature differ in the
// floats one item takes (a position three, a texture coordinate two) and in
// whether they read the array or fill the mesh from it.
using MeshBuffer = void (Mesh::*)(float*, int);
using MeshIndexBuffer = void (Mesh::*)(int, unsigned short*, int);
bool meshBufferFits(MeshBuffer fn, int count, size_t size) {
    if (fn == &Mesh::getVertices) return meshArray<3>("getVertices", count, size);
    if (fn == &Mesh::getVerticesBlendShaped) return meshArray<3>("getVerticesBlendShaped", count, size);
    if (fn == &Mesh::getUVs) return meshArray<2>("getUVs", count, size);
    if (fn == &Mesh::updateVertices) return meshArray<3>("updateVertices", count, size);
    if (fn == &Mesh::updateUVs) return meshArray<2>("updateUVs", count, size);
    return false;
}

// Every index must name a vertex the mesh has: a draw never reads past the
// vertex buffer.
bool meshIndicesFit(Mesh& m, int submesh, ArrayRef<const uint16_t> in, int count) {
    if (!meshArray<1>("updateIndices", count, in.count)) return false;
    if (submesh < 0 || submesh >= kMaxSubmeshes) {
        _LogError(kTag, "Mesh:updateIndices, submesh %d is outside 0 to %d.", submesh, kMaxSubmeshes - 1);
        return false;
    }
    for (int i = 0; i < count; ++i) {
        if (in.data[i] >= m.getVertexCount()) {
            _LogError(kTag, "Mesh:updateIndices, index %d names no vertex of the %d.", int(in.data[i]),
                      m.getVertexCount());
            return false;
        }
    }
    return true;
}

// The operation a method field holds (its closure's one upvalue).
template <class Fn>
Fn boundOperation(lua_State* L) {
    return *static_cast<Fn*>(lua_touserdata(L, lua_upvalueindex(1)));
}

}  // namespace

// A call the script's array cannot hold is refused.
int memberfunbinder<MeshBuffer>::lua_cfunction(lua_State* L) {
    Mesh* self = checkObject<Mesh>(L, 1);
    CheckArgCount(L, 2, 2);
    return stepWith<ArrayRef<float>, int>(
        L, lua_gettop(L) - 1,
        [&](ArrayRef<float> buffer, int count) {
            const MeshBuffer fn = boundOperation<MeshBuffer>(L);
            if (meshBufferFits(fn, count, buffer.count)) (self->*fn)(buffer.data, count);
            return 0;
        },
        std::index_sequence_for<ArrayRef<float>, int>{});
}
// Only a Uint16Array is an index buffer.
int memberfunbinder<MeshIndexBuffer>::lua_cfunction(lua_State* L) {
    Mesh* self = checkObject<Mesh>(L, 1);
    CheckArgCount(L, 2, 3);
    return stepWith<int, ArrayRef<uint16_t>, int>(
        L, lua_gettop(L) - 2,
        [&](int submesh, ArrayRef<uint16_t> buffer, int count) {
            const MeshIndexBuffer fn = boundOperation<MeshIndexBuffer>(L);
            const bool fits = fn == &Mesh::updateIndices
                                  ? meshIndicesFit(*self, submesh, {buffer.data, buffer.count}, count)
                                  : meshArray<1>("getIndices", count, buffer.count);
            if (fits) (self->*fn)(submesh, buffer.data, count);
            return 0;
        },
        std::index_sequence_for<int, ArrayRef<uint16_t>, int>{});
}

namespace {

// ---------------------------------------------------------------------------
// World: worlds a script makes are its own until it destroys them, and go
// with its state otherwise.

void deleteWorld(void*, void* world) { World::Destroy(static_cast<World*>(world)); }

}  // namespace

int funbinder<World* (*)(Context*)>::lua_cfunction(lua_State* L) {
    const auto make = reinterpret_cast<World* (*)(Context*)>(lua_touserdata(L, lua_upvalueindex(1)));
    Context* ctx = nullptr;
    if (lua_gettop(L) >= 1) ctx = Arg<Context*>::get(L, lua_gettop(L));
    World* w = make(ctx);
    NoteMade(L, w, &deleteWorld);
    objPush(L, w);
    return 1;
}

// World.Destroy(world): nil, and any value that is no userdata, destroys
// nothing.
int funbinder<void (*)(World*)>::lua_cfunction(lua_State* L) {
    const auto fn = reinterpret_cast<void (*)(World*)>(lua_touserdata(L, lua_upvalueindex(1)));
    CheckArgCount(L, 1, 1);
    if (fn != &World::Destroy) {
        fn(Arg<World*>::get(L, lua_gettop(L)));
        return 0;
    }
    if (!lua_isuserdata(L, -1)) return 0;
    World* w = checkObject<World>(L, lua_gettop(L));
    // One the script made leaves the worlds its state would delete.
    if (IsMade(L, w)) DropMade(L, w);
    ForgetObject(L, w);
    fn(w);
    return 0;
}

// Resources.SetResourceDir(dir): the package folder itself, or a folder
// inside it; any other folder is refused with a line and sets nothing.
int funbinder<void (*)(const char*)>::lua_cfunction(lua_State* L) {
    const auto set = reinterpret_cast<void (*)(const char*)>(lua_touserdata(L, lua_upvalueindex(1)));
    CheckArgCount(L, 1, 1);
    const std::string dir = Arg<std::string>::get(L, lua_gettop(L));
    if (dir.empty() || !IsScriptPathAllowed(L, dir + "/_")) {
        _LogError(kTag, "Resources.SetResourceDir, folder outside the effect package: [%s]", dir.c_str());
        return 0;
    }
    currentWorld(L, "Resources.SetResourceDir");
    set(dir.c_str());
    return 0;
}

namespace {

// The documentation texts of every scene method and class function:
// description, since-version, return type and return description (no
// parameters are documented).
const char* const kDoc[4] = {"", "3.6", "", ""};

template <class T>
void addFunction(lua_State* L, const char* name, lua_CFunction fn) {
    lua_getglobal(L, luaRegisterClass<T>::className().c_str());
    lua_pushcfunction(L, fn);
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
    if (_docGen != nullptr) DocMethod(name, CollectDocArgs(kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0), true);
}

}  // namespace

void luaWrapperPrivate::luaRegClass_ECS(lua_State* L) {
    watchState(L);

    reg_cclass<Object>::reg(L, "Object", "", "", "3.6")
        .method("getID", &Object::getID, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method(
            "getName", +[](Object& o) { return o.name(); }, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method(
            "setName", +[](Object& o, const std::string& name) { o.setName(name.c_str()); }, kDoc[0], kDoc[1], kDoc[2],
            kDoc[3], 0);

    reg_cclass<Entity, Object>::reg(L, "Entity", "", "", "3.6")
        .method("addComponentRenderCamera", &addComponent<RenderCamera>, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("getComponentRenderCamera", &getComponent<RenderCamera>, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("addComponentAnimation", &addComponent<Animation>, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("getComponentAnimation", &getComponent<Animation>, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("addComponentMeshRenderer", &addComponent<MeshRenderer>, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("getComponentMeshRenderer", &getComponent<MeshRenderer>, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("getComponentSkinnedMeshRenderer", &getComponent<SkinnedMeshRenderer>, kDoc[0], kDoc[1], kDoc[2],
                kDoc[3], 0)
        .method("getComponentParticleSystem", &getComponent<ParticleSystem>, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .raw_method("getComponentsInChildrenRenderer", &componentsInChildren<Renderer>, 0, kDoc[0], kDoc[1], kDoc[2],
                    kDoc[3], 0)
        .raw_method("getComponentsInChildrenSkinnedMeshRenderer", &componentsInChildren<SkinnedMeshRenderer>, 0,
                    kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("getTransform", &Entity::getTransform, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .raw_method("removeComponent", &entityRemoveComponent, 1, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("setActive", &Entity::setActive, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("isActiveSelf", &Entity::isActiveSelf, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("isActiveInTree", &Entity::isActiveInTree, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("getLayer", &Entity::getLayer, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("setLayer", &Entity::setLayer, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("setLayerRecursively", &Entity::setLayerRecursively, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0);
    addFunction<Entity>(L, "Create", &entityCreate);
    addFunction<Entity>(L, "Destroy", &entityDestroy);

    reg_cclass<Component, Object>::reg(L, "Component", "", "", "3.6")
        .method("getEntity", &Component::getEntity, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("getTransform", &Component::getTransform, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0);

    reg_cclass<Transform, Component>::reg(L, "Transform", "transform", "[Component](#component)", "3.6")
        .method("getParent", &Transform::getParent, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .raw_method("setParent", &transformSetParent, 1, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("getChildCount", &Transform::getChildCount, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("getChild", &childAt, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method(
            "find", +[](Transform& t, const std::string& path) { return t.find(path); }, kDoc[0], kDoc[1], kDoc[2],
            kDoc[3], 0)
        .method("getLocalPosition", &Transform::getLocalPosition, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("setLocalPosition", &Transform::setLocalPosition, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("setLocalPositionOffset", &Transform::setLocalPositionOffset, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("getLocalRotation", &Transform::getLocalRotation, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("setLocalRotation", &Transform::setLocalRotation, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("setLocalRotationOffset", &Transform::setLocalRotationOffset, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("getLocalScale", &Transform::getLocalScale, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("setLocalScale", &Transform::setLocalScale, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("setLocalScaleOffset", &Transform::setLocalScaleOffset, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("getPosition", &Transform::getPosition, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("setPosition", &Transform::setPosition, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("getRotation", &Transform::getRotation, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("setRotation", &Transform::setRotation, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("getScale", &Transform::getScale, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("setScale", &Transform::setScale, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("getLocalToWorldMatrix", &Transform::getLocalToWorldMatrix, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("getWorldToLocalMatrix", &Transform::getWorldToLocalMatrix, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0);

    luaSetGlobalEnum(L, "SF_CameraClearFlags_Skybox", 0);
    luaSetGlobalEnum(L, "SF_CameraClearFlags_ColorAndDepth", 1);
    luaSetGlobalEnum(L, "SF_CameraClearFlags_DepthOnly", 2);
    luaSetGlobalEnum(L, "SF_CameraClearFlags_Nothing", 3);

    reg_cclass<RenderCamera, Component>::reg(L, "RenderCamera", "", "", "3.6")
        .method("setClearFlags", &RenderCamera::setClearFlags, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("setClearColor", &RenderCamera::setClearColor, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("getCullingMask", &RenderCamera::getCullingMask, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("setCullingMask", &RenderCamera::setCullingMask, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("setOrthographic", &RenderCamera::setOrthographic, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("setOrthographicSize", &RenderCamera::setOrthographicSize, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("setFieldOfView", &RenderCamera::setFieldOfView, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("setClipNear", &RenderCamera::setClipNear, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("setClipFar", &RenderCamera::setClipFar, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("setViewportRect", &RenderCamera::setViewportRect, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("setDepth", &RenderCamera::setDepth, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("getTargetWidth", &RenderCamera::getTargetWidth, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("getTargetHeight", &RenderCamera::getTargetHeight, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("setTargetSize", &RenderCamera::setTargetSize, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .raw_method("setRenderTarget", &setRenderTarget, 2, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("setReplacementShader", &RenderCamera::setReplacementShader, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("setLeftHandSpace", &RenderCamera::setLeftHandSpace, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("setViewMatrixExternal", &setExternalMatrix<&RenderCamera::setViewMatrixExternal>, kDoc[0], kDoc[1],
                kDoc[2], kDoc[3], 0)
        .method("setProjectionMatrixExternal", &setExternalMatrix<&RenderCamera::setProjectionMatrixExternal>, kDoc[0],
                kDoc[1], kDoc[2], kDoc[3], 0)
        .method("getViewMatrix", &RenderCamera::getViewMatrix, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("getProjectionMatrix", &RenderCamera::getProjectionMatrix, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("getViewProjectionMatrix", &RenderCamera::getViewProjectionMatrix, kDoc[0], kDoc[1], kDoc[2], kDoc[3],
                0);

    reg_cclass<AnimationClip, Object>::reg(L, "AnimationClip", "", "", "3.6")
        .method("getTimeLength", &AnimationClip::getTimeLength, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0);

    luaSetGlobalEnum(L, "SF_AnimationPlayMode_Once", Once);
    luaSetGlobalEnum(L, "SF_AnimationPlayMode_Loop", Loop);
    luaSetGlobalEnum(L, "SF_AnimationPlayMode_PingPong", PingPong);
    luaSetGlobalEnum(L, "SF_AnimationPlayMode_Clamp", Clamp);

    reg_cclass<Animation, Component>::reg(L, "Animation", "", "", "3.6")
        .method("getClipCount", &Animation::getClipCount, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("getClipName", &Animation::getClipName, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("hasClip", &Animation::hasClip, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("getClip", &Animation::getClip, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("setPlayMode", &setPlayMode, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("play", &Animation::play, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("stop", &Animation::stop, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("pause", &Animation::pause, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("crossFade", &Animation::crossFade, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("setTime", &Animation::setTime, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("getPlayState", &Animation::getPlayState, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        // Without both animations nothing moves; onto its own animation a
        // clip is taken out and put back, its running plays dropped.
        .static_method("MoveClip", &Animation::MoveClip, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0);

    reg_cclass<Renderer, Component>::reg(L, "Renderer", "", "", "3.6")
        .method("getMaterial", &Renderer::getMaterial, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .raw_method("getMaterials", &rendererGetMaterials, 0, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .raw_method("drawInCamera", &rendererDrawInCamera, 4, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0);
    reg_cclass<MeshRenderer, Renderer>::reg(L, "MeshRenderer", "", "", "3.6")
        .method("getMesh", &MeshRenderer::getMesh, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("cloneMeshRenderer", &cloneMeshRenderer, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0);
    reg_cclass<SkinnedMeshRenderer, Renderer>::reg(L, "SkinnedMeshRenderer", "", "", "3.6")
        .method("getMesh", &SkinnedMeshRenderer::getMesh, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("getBlendShapeWeight", &SkinnedMeshRenderer::getBlendShapeWeight, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("setBlendShapeWeight", &SkinnedMeshRenderer::setBlendShapeWeight, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method(
            "replaceBones",
            +[](SkinnedMeshRenderer& r, Transform* root) {
                if (root != nullptr) r.replaceBones(root);
            },
            kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0);
    reg_cclass<ParticleSystem, Renderer>::reg(L, "ParticleSystem", "", "", "3.6")
        .method("setCamera", &setParticleCamera, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("play", &ParticleSystem::play, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("pause", &ParticleSystem::pause, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("stop", &ParticleSystem::stop, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("restart", &ParticleSystem::restart, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("setParticleSizeScale", &ParticleSystem::setParticleSizeScale, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0);

    // The material's own name entry binds the same name as the inherited one,
    // which stays in use.
    reg_cclass<Material, Object>::reg(L, "Material", "", "", "3.6")
        .method(
            "getName", +[](Object& o) { return o.name(); }, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method(
            "setMatrix", +[](Material& m, const std::string& n, const Matrix4f& v) { m.setMatrix(n.c_str(), v); },
            kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method(
            "setVector", +[](Material& m, const std::string& n, const Vec4f& v) { m.setVector(n.c_str(), v); }, kDoc[0],
            kDoc[1], kDoc[2], kDoc[3], 0)
        .method(
            "setColor", +[](Material& m, const std::string& n, const Color& v) { m.setColor(n.c_str(), v); }, kDoc[0],
            kDoc[1], kDoc[2], kDoc[3], 0)
        .method(
            "setFloat", +[](Material& m, const std::string& n, float v) { m.setFloat(n.c_str(), v); }, kDoc[0], kDoc[1],
            kDoc[2], kDoc[3], 0)
        .method(
            "setInt", +[](Material& m, const std::string& n, int v) { m.setInt(n.c_str(), v); }, kDoc[0], kDoc[1],
            kDoc[2], kDoc[3], 0)
        .method(
            "setTextureSF",
            +[](Material& m, const std::string& n, const _SF_Texture* t) { m.setTextureSF(n.c_str(), t); }, kDoc[0],
            kDoc[1], kDoc[2], kDoc[3], 0)
        .method("getQueue", &Material::getQueue, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("setQueue", &Material::setQueue, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("getShader", &Material::getShader, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .raw_method("setShader", &materialSetShaderRaw, 1, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .raw_method("enableKeywords", &materialEnableKeywords, 1, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("enableKeyword", &changeKeyword<&Material::enableKeyword>, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("disableKeyword", &changeKeyword<&Material::disableKeyword>, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0);

    reg_cclass<Shader, Object>::reg(L, "Shader", "", "", "3.6")
        .method("getPassCount", &Shader::getPassCount, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("getProgram", &Shader::getProgram, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("getQueue", &Shader::getQueue, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0);
    addFunction<Shader>(L, "Find", &shaderFind);

    reg_cclass<Mesh, Object>::reg(L, "Mesh", "", "", "3.6")
        .method("getVertexCount", &Mesh::getVertexCount, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("getVertices", &Mesh::getVertices, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("getVerticesBlendShaped", &Mesh::getVerticesBlendShaped, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("updateVertices", &Mesh::updateVertices, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("getUVs", &Mesh::getUVs, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("updateUVs", &Mesh::updateUVs, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("getSubmeshCount", &Mesh::getSubmeshCount, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("getIndexCount", &Mesh::getIndexCount, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("getIndices", &Mesh::getIndices, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("updateIndices", &Mesh::updateIndices, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("getBlendShapeCount", &Mesh::getBlendShapeCount, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("getBlendShapeName", &Mesh::getBlendShapeName, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0);

    auto world = reg_cclass<World>::reg(L, "World", "", "", "3.6");
    world.method("update", &World::update, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("updateWithTime", &World::updateWithTime, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .method("render", &World::render, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0);
    world.static_method("Create", &World::Create, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .static_method("Destroy", &World::Destroy, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .static_method("Bind", &World::Bind, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0);

    auto resources = reg_cclass<Resources>::reg(L, "Resources", "", "", "3.6");
    // Without a current world the engine answers an empty directory and
    // loads nothing (nil).
    resources.static_method("SetResourceDir", &Resources::SetResourceDir, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .static_method("GetResourceDir", &Resources::GetResourceDir, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0)
        .static_method("LoadGLTF", &Resources::LoadGLTF, kDoc[0], kDoc[1], kDoc[2], kDoc[3], 0);
}

void InstallSceneClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        AddStateRegistration(&RegisterMorphFaceBindings, RegistrationPlace::kAfterText);
        AddStateRegistration(&luaWrapperPrivate::luaRegClass_ECS);
        AddStateRegistration(&luaWrapperPrivate::luaRegClass_animation2d);
    });
}

}  // namespace LuaCpp
}  // namespace SaffraFilter
