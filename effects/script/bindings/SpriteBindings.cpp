// "UISpriteRenderer" as scripts see it: a screen-space sprite renderer a
// script makes with "new" and owns, with its sprites, animations, instances
// and atlas.
//
// Scripts are untrusted, so:
// - animation completions and the clock are script functions (or nil for
//   no completion), called protected on the state whose call drives the
//   renderer; a failing one is logged and the renderer goes on;
// - frame lists are tables of image names, taken in sequence order;
// - images load only from inside the script's package (a name outside it
//   is taken, and its image fails to load);
// - sides, positions and times are taken as given (the renderer keeps
//   what lies past the int range at its end); what the sprites (their
//   records, names and frames), the animation records and the instances
//   hold counts against the state's memory bound while the renderer holds
//   it; a completion that starts a new animation each time it ends runs
//   until the call into the script has spent its budget;
// - the Vec2i views of the screen and content sizes and the atlas handle
//   keep the renderer alive while they live.
//
// A completion that refers to its own renderer keeps it alive until the
// animation has ended; a clock that does stays with the renderer until the
// state closes.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "effects/foundation/Log.h"
#include "effects/foundation/MathTypes.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"
#include "effects/render2d/UISpriteRenderer.h"
#include "effects/script/bindings/RenderBindings.h"
#include "effects/script/bindings/ScriptMade.h"
#include "effects/script/core/DocGen.h"
#include "effects/script/core/LuaBinding.h"
#include "effects/script/core/LuaCall.h"
#include "effects/script/core/LuaSandbox.h"
#include "effects/script/core/LuaWrapper.h"

namespace SaffraFilter {
namespace LuaCpp {

namespace {

constexpr char kTag[] = "SaffraFilter";

// A script function argument: nil gives none.
struct ScriptFunction {
    luaObject fn;
};

}  // namespace

template <>
struct HasOwnConversion<ScriptFunction> : std::true_type {};
template <>
struct Arg<ScriptFunction> {
    using Storage = ScriptFunction;
    static Storage get(lua_State* L, int i) {
        if (lua_isnil(L, i)) return {};
        if (lua_type(L, i) != LUA_TFUNCTION)
            luaL_error(L, "bad argument #%d (function or nil expected, got %s)", i, luaL_typename(L, i));
        lua_pushvalue(L, i);
        return {luaObject(L)};
    }
    static ScriptFunction value(Storage& s) { return s; }
};

namespace {

// The state whose call into a renderer runs on this thread: the renderer's
// script functions run on it (it may be a coroutine of the state that made
// them).
thread_local lua_State* t_caller = nullptr;

class CallerScope {
public:
    explicit CallerScope(lua_State* L) : previous_(t_caller) { t_caller = L; }
    ~CallerScope() { t_caller = previous_; }
    CallerScope(const CallerScope&) = delete;
    CallerScope& operator=(const CallerScope&) = delete;

private:
    lua_State* previous_;
};

lua_State* callerFor(lua_State* main) { return t_caller != nullptr && MainState(t_caller) == main ? t_caller : main; }

// Calls the function with no arguments and `results` results left on the
// stack of `S` on success; logs and leaves nothing on failure.
bool callProtected(lua_State* S, const luaObject& fn, int results, const char* what) {
    if (!lua_checkstack(S, 2 + results)) return false;
    fn.push(S);
    int status;
    {
        // The renderer may ask outside any call of the engine's.
        ScriptEntry entry(S);
        status = lua_pcall(S, 0, results, 0);
    }
    if (status == LUA_OK) return true;
    const char* message = lua_tostring(S, -1);
    _LogError(kTag, "UISpriteRenderer: the %s failed: %s", what, message != nullptr ? message : "(no message)");
    lua_pop(S, 1);
    return false;
}

// The renderer's clock: the script function's milliseconds. A failure, a
// value that is no time, or a call from inside the clock itself gives the
// last good time.
std::function<unsigned long long()> clockOf(lua_State* L, const luaObject& fn) {
    struct State {
        unsigned long long last = 0;
        bool busy = false;
    };
    auto state = std::make_shared<State>();
    lua_State* main = MainState(L);
    return [main, fn, state]() -> unsigned long long {
        if (state->busy) return state->last;
        state->busy = true;
        lua_State* S = callerFor(main);
        const int top = lua_gettop(S);
        if (callProtected(S, fn, 1, "clock")) {
            int isInteger = 0;
            const lua_Integer n = lua_tointegerx(S, -1, &isInteger);
            const double d = lua_tonumber(S, -1);
            if (isInteger && n >= 0)
                state->last = static_cast<unsigned long long>(n);
            else if (lua_type(S, -1) == LUA_TNUMBER && std::isfinite(d) && d >= 0 && d < 9.2e18)
                state->last = static_cast<unsigned long long>(d);
            else
                _LogError(kTag, "UISpriteRenderer: the clock gave no time in milliseconds (%s)", luaL_typename(S, -1));
        }
        lua_settop(S, top);
        state->busy = false;
        return state->last;
    };
}

std::function<void()> completionOf(lua_State* L, const ScriptFunction& f) {
    if (!f.fn.valid()) return {};
    lua_State* main = MainState(L);
    return [main, fn = f.fn]() {
        lua_State* S = callerFor(main);
        const int top = lua_gettop(S);
        callProtected(S, fn, 0, "completion of a sprite animation");
        lua_settop(S, top);
    };
}

// A renderer a script made: its atlas is charged at the making, and what
// its sprites (their names and frames are the script's to choose), its
// animation records and its instances hold as they grow, all given back
// when the renderer goes.
class ScriptSpriteRenderer final : public UISpriteRenderer {
public:
    ScriptSpriteRenderer(lua_State* owner, uint64_t storage, Context* context, const char* dir, bool autoBatch,
                         int atlas)
        : UISpriteRenderer(context, dir, autoBatch, atlas), owner_(owner), storage_(storage) {}
    ~ScriptSpriteRenderer() override { ReleaseScriptStorage(owner_, storage_ + charged_); }
    // Before a call that may make the sprites, animations or instances hold
    // up to `more` bytes more: charged first (past the bound the budget's
    // error is raised, nothing changed).
    void reserve(lua_State* L, uint64_t more) {
        const uint64_t bytes = held() + more;
        if (bytes <= charged_) return;
        ChargeScriptStorage(L, bytes - charged_);
        charged_ = bytes;
    }
    // After a call: what they no longer hold goes back.
    void settle() {
        const uint64_t bytes = held();
        if (bytes >= charged_) return;
        ReleaseScriptStorage(owner_, charged_ - bytes);
        charged_ = bytes;
    }

private:
    uint64_t held() const { return spriteStorageBytes() + actionStorageBytes() + instanceStorageBytes(); }

    lua_State* owner_;
    uint64_t storage_;
    uint64_t charged_ = 0;
};

ScriptSpriteRenderer* charged(UISpriteRenderer& r) { return dynamic_cast<ScriptSpriteRenderer*>(&r); }

// ---------------------------------------------------------------------------
// Members that need the calling state: a binder passing it first. There is
// one binder a signature; the member's function comes with its closure.

template <class F>
struct Bound;
template <class R, class... A>
struct Bound<R (*)(lua_State*, UISpriteRenderer&, A...)> {
    using Fn = R (*)(lua_State*, UISpriteRenderer&, A...);
    static constexpr int arity = sizeof...(A);
    static int call(lua_State* L) {
        const Fn fn = *static_cast<Fn*>(lua_touserdata(L, lua_upvalueindex(1)));
        CheckArgCount(L, 2, arity);
        UISpriteRenderer* self = checkObject<UISpriteRenderer>(L, 1);
        CallerScope scope(L);
        return invokeWith<A...>(
            L, lua_gettop(L) - arity + 1,
            [&](auto&&... a) -> R { return fn(L, *self, std::forward<decltype(a)>(a)...); },
            std::index_sequence_for<A...>{});
    }
};

// A member record whose closure carries `data` (a function or member
// pointer) for its binder.
template <class D>
memberfield carrying(lua_CFunction binder, D data, int arity) {
    static_assert(std::is_trivially_copyable_v<D>, "a closure carries a plain pointer");
    memberfield f;
    f.kind = kMemberMethod;
    f.function = binder;
    f.data = std::make_shared<D>(data);
    f.dataSize = sizeof(D);
    f.arity = arity;
    return f;
}

template <auto Fn, class... Doc>
void bind(class_def<UISpriteRenderer>& def, const char* name, Doc&&... doc) {
    using F = decltype(Fn);
    def.insert(name, carrying(&Bound<F>::call, Fn, Bound<F>::arity));
    if (_docGen != nullptr && sizeof...(Doc) > 0) DocMethod(name, CollectDocArgs(std::forward<Doc>(doc)...), false);
}

// Raw members (reading their own arguments) with the arity the member
// catalogue reports.
template <class... Doc>
void bindRaw(class_def<UISpriteRenderer>& def, const char* name, lua_CFunction fn, int arity, Doc&&... doc) {
    memberfield f;
    f.kind = kMemberMethod;
    f.function = fn;
    f.arity = arity;
    def.insert(name, f);
    if (_docGen != nullptr && sizeof...(Doc) > 0) DocMethod(name, CollectDocArgs(std::forward<Doc>(doc)...), false);
}

// ---------------------------------------------------------------------------
// Sizes.

template <void (UISpriteRenderer::*Set)(int, int)>
void setSides(lua_State*, UISpriteRenderer& r, int w, int h) {
    (r.*Set)(w, h);
}

// A Vec2i that is the renderer's own pair (the one the closure's member
// names), keeping the renderer alive.
using PairOf = Vec2i& (UISpriteRenderer::*)();
int sizeView(lua_State* L) {
    const PairOf pair = *static_cast<PairOf*>(lua_touserdata(L, lua_upvalueindex(1)));
    CheckArgCount(L, 2, 0);
    UISpriteRenderer* r = checkObject<UISpriteRenderer>(L, 1);
    objPush(L, &(r->*pair)());
    if (lua_type(L, -1) == LUA_TUSERDATA) {
        lua_pushvalue(L, 1);
        lua_setuservalue(L, -2);
    }
    return 1;
}

Vec2i gameSize(UISpriteRenderer& r) {
    Vec2i v;
    r.getGameSize(v.x, v.y);
    return v;
}

int atlasTexture(lua_State* L) {
    CheckArgCount(L, 2, 0);
    UISpriteRenderer* r = checkObject<UISpriteRenderer>(L, 1);
    objPush(L, r->getAtlasTexture());
    if (lua_type(L, -1) == LUA_TUSERDATA) {
        lua_pushvalue(L, 1);
        lua_setuservalue(L, -2);
    }
    return 1;
}

void setBlendMode(lua_State*, UISpriteRenderer& r, int mode) { r.setBlendMode(mode); }

void setGetTimeFunc(lua_State* L, UISpriteRenderer& r, ScriptFunction clock) {
    if (!clock.fn.valid()) luaL_error(L, "UISpriteRenderer:setGetTimeFunc: a function giving milliseconds expected");
    r.setGetTimeFunc(clockOf(L, clock.fn));
}

// ---------------------------------------------------------------------------
// Drawing at once.

void drawSprite(lua_State*, UISpriteRenderer& r, std::string name, const Matrix4f& m, const Color& c, const Vec4f& uv) {
    r.drawSprite(name.c_str(), m, c, uv);
}

void drawWithTexture(UISpriteRenderer& r, Texture* t, const Matrix4f& m, const Color& c, const Vec4f& uv) {
    r.drawSprite(t, m, c, uv);
}

void drawWithTextureAndProgram(UISpriteRenderer& r, Texture* t, Program* p, const Matrix4f& m, const Color& c,
                               const Vec4f& uv) {
    r.drawSprite(t, p, m, c, uv);
}

void addInstance(lua_State* L, UISpriteRenderer& r, const Matrix4f& m) {
    ScriptSpriteRenderer* c = charged(r);
    if (c != nullptr) c->reserve(L, r.instanceGrowthBytes());
    const Matrix4f copy = m;
    r.addInstance(copy);
    if (c != nullptr) c->settle();
}

void clearInstances(lua_State*, UISpriteRenderer& r) {
    r.clearInstances();
    if (ScriptSpriteRenderer* c = charged(r)) c->settle();
}

void updateInstance(lua_State*, UISpriteRenderer& r, int index, const Matrix4f& m) { r.updateInstance(index, m); }

void drawSpriteInstanced(lua_State*, UISpriteRenderer& r, std::string name, int first, int count, const Color& c,
                         const Vec4f& uv) {
    r.drawSpriteInstanced(name.c_str(), first, count, c, uv);
}

// ---------------------------------------------------------------------------
// Sprites.

int addSprite(lua_State* L, UISpriteRenderer& r, std::string name, int x, int y, int w, int h, int z, int alignment,
              float rotation, const Vec2f& anchor, const Color& color) {
    ScriptSpriteRenderer* c = charged(r);
    if (c != nullptr) c->reserve(L, UISpriteRenderer::kSpriteRecordBytes + name.size());
    const int id = r.addSprite(name.c_str(), x, y, w, h, z, alignment, rotation, anchor, color);
    if (c != nullptr) c->settle();
    return id;
}

Vec2i spriteSize(UISpriteRenderer& r, int id) {
    Vec2i v;
    r.getSpriteSize(id, v.x, v.y);
    return v;
}

void setSpriteName(lua_State* L, UISpriteRenderer& r, int id, std::string name) {
    ScriptSpriteRenderer* c = charged(r);
    if (c != nullptr && r.sprite(id) != nullptr) c->reserve(L, name.size());
    r.setSpriteName(id, name.c_str());
    if (c != nullptr) c->settle();
}

// Sprites go here (and in an update, with their frames played, where the
// ended animation records go too): what they held goes back.
void removeSprite(lua_State*, UISpriteRenderer& r, int id) {
    r.removeSprite(id);
    if (ScriptSpriteRenderer* c = charged(r)) c->settle();
}

void clearSprite(lua_State*, UISpriteRenderer& r) {
    r.clearSprite();
    if (ScriptSpriteRenderer* c = charged(r)) c->settle();
}

void updateSprites(lua_State*, UISpriteRenderer& r) {
    r.updateSprites();
    if (ScriptSpriteRenderer* c = charged(r)) c->settle();
}

void drawSprites(lua_State*, UISpriteRenderer& r) { r.drawSprites(); }

// renderer:preloadTextures(names): a value that is no table loads nothing.
int preloadTextures(lua_State* L) {
    CheckArgCount(L, 2, 1);
    UISpriteRenderer* r = checkObject<UISpriteRenderer>(L, 1);
    if (!lua_istable(L, -1)) return 0;
    r->preloadTextures(Arg<std::vector<std::string>>::get(L, lua_gettop(L)));
    return 0;
}

// ---------------------------------------------------------------------------
// Animations.

// Starts an animation of a sprite there is, its record charged first (one
// a completion starts is charged while the ended records of the update are
// still held); a record the renderer did not make goes back.
template <class Start>
void animate(lua_State* L, UISpriteRenderer& r, int id, Start&& start) {
    if (r.sprite(id) == nullptr) return;
    ScriptSpriteRenderer* c = charged(r);
    if (c != nullptr) c->reserve(L, UISpriteRenderer::actionRecordBytes());
    start();
    if (c != nullptr) c->settle();
}

void moveSpriteTo(lua_State* L, UISpriteRenderer& r, int id, int x, int y, float duration, float delay,
                  ScriptFunction done) {
    animate(L, r, id, [&] { r.moveSpriteTo(id, x, y, duration, delay, completionOf(L, done)); });
}

void animateSpriteColorTo(lua_State* L, UISpriteRenderer& r, int id, const Color& color, float duration, float delay,
                          ScriptFunction done) {
    animate(L, r, id, [&] { r.animateSpriteColorTo(id, color, duration, delay, completionOf(L, done)); });
}

void resizeSpriteTo(lua_State* L, UISpriteRenderer& r, int id, int w, int h, float duration, float delay,
                    ScriptFunction done) {
    animate(L, r, id, [&] { r.resizeSpriteTo(id, w, h, duration, delay, completionOf(L, done)); });
}

void rotateSpriteTo(lua_State* L, UISpriteRenderer& r, int id, float angle, float duration, float delay,
                    ScriptFunction done) {
    animate(L, r, id, [&] { r.rotateSpriteTo(id, angle, duration, delay, completionOf(L, done)); });
}

void playSpriteFrames(lua_State* L, UISpriteRenderer& r, int id, bool loop, bool removeWhenDone, float duration,
                      int loops, float delay, ScriptFunction done) {
    animate(L, r, id,
            [&] { r.playSpriteFrames(id, loop, removeWhenDone, duration, loops, delay, completionOf(L, done)); });
}

// Outside an update the stopped records go at once.
void stopSpriteFrames(lua_State*, UISpriteRenderer& r, int id) {
    r.stopSpriteFrames(id);
    if (ScriptSpriteRenderer* c = charged(r)) c->settle();
}

// renderer:addSpriteFrames(id, names, count): the first `count` names of
// the sequence, which must hold them.
int addSpriteFrames(lua_State* L) {
    CheckArgCount(L, 2, 3);
    UISpriteRenderer* r = checkObject<UISpriteRenderer>(L, 1);
    const int base = lua_gettop(L) - 2;
    const int id = Arg<int>::get(L, base);
    luaL_checktype(L, base + 1, LUA_TTABLE);
    const int count = Arg<int>::get(L, base + 2);
    const UISpriteRenderer::Sprite* s = r->sprite(id);
    if (s == nullptr) return 0;
    const lua_Integer length = static_cast<lua_Integer>(lua_rawlen(L, base + 1));
    if (count < 0 || count > length) {
        _LogError(kTag, "UISpriteRenderer:addSpriteFrames, %d names of a list of %lld.", count,
                  static_cast<long long>(length));
        return 0;
    }
    std::vector<std::string> names;
    names.reserve(size_t(count));
    // The sprite's own name starts the sequence, when it has none yet.
    uint64_t bytes = s->frames.empty() ? sizeof(std::string) + s->name.size() : 0;
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, base + 1, i);
        names.push_back(Arg<std::string>::get(L, lua_gettop(L)));
        lua_pop(L, 1);
        bytes += sizeof(std::string) + names.back().size();
    }
    ScriptSpriteRenderer* c = charged(*r);
    if (c != nullptr) c->reserve(L, bytes);
    r->addSpriteFrames(id, names.data(), count);
    if (c != nullptr) c->settle();
    return 0;
}

// ---------------------------------------------------------------------------
// Construction: new(context, resource directory, auto batch[, atlas side]).

int construct(lua_State* L, int count) {
    const int base = lua_gettop(L) - count + 1;
    Context* c = checkObject<Context>(L, base);
    const std::string dir = Arg<std::string>::get(L, base + 1);
    const bool autoBatch = Arg<bool>::get(L, base + 2);
    const int atlas = count == 4 ? Arg<int>::get(L, base + 3) : 2048;
    // Whether images named in it may load: a file directly inside it.
    if (!IsScriptPathAllowed(L, dir + "/image"))
        _LogError(kTag, "UISpriteRenderer.new, image directory outside the effect package: [%s]", dir.c_str());
    // A batching renderer holds an atlas of the side the script chose, made
    // with the renderer from a zeroed copy in memory: its storage counts
    // against the state's memory bound until the handle goes. A negative side
    // is charged past any bound (the zeroed copy would be its square).
    const uint64_t storage = autoBatch ? TextureStorageBytes(uint32_t(atlas), uint32_t(atlas), 0, false) : 0;
    ObjectRecord* record = pushOwnedRecord<UISpriteRenderer>(L);
    ChargeScriptStorage(L, storage);
    lua_State* main = MainState(L);
    auto* renderer = new ScriptSpriteRenderer(main, storage, c, dir.c_str(), autoBatch, atlas);
    // Images load only from the package; the renderer goes with the state,
    // so the state outlives the filter.
    renderer->setImageFilter([main](const std::string& path) {
        if (IsScriptPathAllowed(main, path)) return true;
        _LogError(kTag, "UISpriteRenderer, image outside the effect package: [%s]", path.c_str());
        return false;
    });
    record->object = static_cast<UISpriteRenderer*>(renderer);
    return 1;
}

int construct3(lua_State* L) { return construct(L, 3); }
int construct4(lua_State* L) { return construct(L, 4); }

}  // namespace

void RegisterSpriteBindings(lua_State* L) {
    constexpr const char* kMatrix = "[Matrix4f](#matrix4f)";
    constexpr const char* kColor = "[Color](#color)";
    constexpr const char* kVec4 = "[Vec4f](#vec4f)";
    constexpr const char* kTexture = "[Texture](#texture)";
    auto def = reg_cclass<UISpriteRenderer>::reg(L, "UISpriteRenderer", "", "", "3.6");
    for (const auto& [count, fn] : {std::pair<int, lua_CFunction>{3, &construct3}, {4, &construct4}}) {
        memberfield f;
        f.kind = kMemberConstructor;
        f.function = fn;
        def._constructor(count, f);
    }
    if (_docGen != nullptr) {
        DocConstructor(CollectDocArgs("constructor, 3 param", "3.2", 3, "[Context](#context)", "context", "string",
                                      "res dir", "bool", "enable auto batch or not"));
        DocConstructor(CollectDocArgs("constructor, 4 param", "4.5", 4, "[Context](#context)", "context", "string",
                                      "res dir", "bool", "enable auto batch or not", "int", "atlas size"));
    }
    def.insert("getScreenSize", carrying(&sizeView, PairOf(&UISpriteRenderer::screenSize), 0));
    if (_docGen != nullptr) DocMethod("getScreenSize", CollectDocArgs("", "3.6", "", "", 0), false);
    bind<&setSides<&UISpriteRenderer::setScreenSize>>(def, "setScreenSize", "", "3.6", "", "", 0);
    bind<&setSides<&UISpriteRenderer::setTargetSize>>(def, "setTargetSize", "", "3.6", "", "", 0);
    def.insert("getContentSize", carrying(&sizeView, PairOf(&UISpriteRenderer::contentSize), 0));
    bind<&setSides<&UISpriteRenderer::setContentSize>>(def, "setContentSize");
    def.method("getGameSize", &gameSize, "", "3.6", "", "", 0)
        .method("getSpriteScale", &UISpriteRenderer::getSpriteScale, "", "3.6", "", "", 0)
        .method("enableSpriteScale", &UISpriteRenderer::enableSpriteScale, "", "3.6", "", "", 0);
    bind<&setGetTimeFunc>(def, "setGetTimeFunc");
    bind<&setBlendMode>(def, "setBlendMode", "", "3.6", "", "", 0);
    bindRaw(def, "getAtlasTexture", &atlasTexture, 0, "", "3.6", "", "", 0);
    bind<&drawSprite>(def, "drawSprite", "draw sprite", "3.2", "void", "", 4, "string", "sprite image file name",
                      kMatrix, "sprite matrix", kColor, "sprite color", kVec4, "sprite uv scale offset");
    def.method("drawSpriteWithTexture", &drawWithTexture, "draw sprite with texture", "3.2", "void", "", 4, kTexture,
               "sprite texture", kMatrix, "sprite matrix", kColor, "sprite color", kVec4, "sprite uv scale offset")
        .method("drawSpriteWithTextureAndProgram", &drawWithTextureAndProgram, "draw sprite with texture and program",
                "4.5", "void", "", 5, kTexture, "sprite texture", "[Program](#program)", "program", kMatrix,
                "sprite matrix", kColor, "sprite color", kVec4, "sprite uv scale offset");
    bind<&addInstance>(def, "addInstance", "", "3.6", "", "", 0);
    bind<&updateInstance>(def, "updateInstance", "", "3.6", "", "", 0);
    bind<&clearInstances>(def, "clearInstances", "", "3.6", "", "", 0);
    bind<&drawSpriteInstanced>(def, "drawSpriteInstanced", "", "3.6", "", "", 0);
    bind<&addSprite>(def, "addSprite", "", "3.6", "", "", 0);
    def.method("setSpriteColor", &UISpriteRenderer::setSpriteColor, "", "3.6", "", "", 0)
        .method("setSpriteVisible", &UISpriteRenderer::setSpriteVisible, "", "3.6", "", "", 0)
        .method("isSpriteVisible", &UISpriteRenderer::isSpriteVisible, "", "3.6", "", "", 0)
        .method("getSpritePos", &UISpriteRenderer::getSpritePos, "", "3.6", "", "", 0)
        .method("setSpritePos", &UISpriteRenderer::setSpritePos, "", "3.6", "", "", 0)
        .method("getSpriteSize", &spriteSize, "", "3.6", "", "", 0)
        .method("setSpriteSize", &UISpriteRenderer::setSpriteSize, "", "3.6", "", "", 0);
    bind<&setSpriteName>(def, "setSpriteName", "", "3.6", "", "", 0);
    def.method("setSpriteUVScaleOffset", &UISpriteRenderer::setSpriteUVScaleOffset, "", "3.6", "", "", 0);
    bind<&removeSprite>(def, "removeSprite", "", "3.6", "", "", 0);
    bind<&clearSprite>(def, "clearSprite", "", "3.6", "", "", 0);
    bind<&updateSprites>(def, "updateSprites", "", "3.6", "", "", 0);
    bind<&drawSprites>(def, "drawSprites", "", "3.6", "", "", 0);
    def.method("drawSpritesMirror", &UISpriteRenderer::drawSpritesMirror, "", "3.6", "", "", 0);
    bindRaw(def, "preloadTextures", &preloadTextures, 1);
    bind<&moveSpriteTo>(def, "moveSpriteTo");
    bind<&animateSpriteColorTo>(def, "animateSpriteColorTo");
    bind<&resizeSpriteTo>(def, "resizeSpriteTo");
    bind<&rotateSpriteTo>(def, "rotateSpriteTo");
    bindRaw(def, "addSpriteFrames", &addSpriteFrames, 3);
    bind<&playSpriteFrames>(def, "playSpriteFrames");
    bind<&stopSpriteFrames>(def, "stopSpriteFrames");
    def.static_method("BuildSpriteMatrix", &UISpriteRenderer::BuildSpriteMatrix, "", "3.6", "", "", 0);
}

}  // namespace LuaCpp
}  // namespace SaffraFilter
