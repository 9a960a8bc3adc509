// The strip renderers of scripts: "TrailRenderer" (made and owned by the
// script), "LineRenderer" (the line of a lightning renderer, borrowed) and
// "PathRenderer" (a resampled point path, made and owned by the script).
//
// A texture handed to a renderer stays alive while the renderer may draw
// with it: the renderer's state holds one more reference until it closes,
// so a script destroying its own texture never leaves a renderer sampling
// freed memory. Indices a script gives are checked; what the renderers
// keep for a script counts against its memory bound.

#include <algorithm>
#include <cmath>
#include <string>
#include <type_traits>
#include <vector>

#include "effects/foundation/Log.h"
#include "effects/foundation/MathTypes.h"
#include "effects/model/AnimationCurve.h"
#include "effects/model/Gradient.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"
#include "effects/rendertree/LineRenderer.h"
#include "effects/rendertree/MaterialLegacy.h"
#include "effects/rendertree/TrailRenderer.h"
#include "effects/script/bindings/RenderBindings.h"
#include "effects/script/bindings/ScriptMade.h"
#include "effects/script/core/DocGen.h"
#include "effects/script/core/LuaBinding.h"
#include "effects/vector/PathRenderer.h"

namespace SaffraFilter {
namespace LuaCpp {

// The line of a lightning renderer goes with it.
template <>
struct ReleasePolicy<LineRenderer> {
    static void release(LineRenderer*) {}
};

void push_obj(lua_State* L, const std::vector<Vec3f>& points) {
    lua_createtable(L, static_cast<int>(points.size()), 0);
    lua_Integer i = 0;
    for (const Vec3f& p : points) {
        pushOwnedCopy(L, p);
        lua_rawseti(L, -2, ++i);
    }
}

namespace {

constexpr char kTag[] = "SaffraFilter";
// A path of a script: its points live outside the script's heap, and one
// with a long lifetime grows with every point the script adds, so they
// count against the state's memory bound. Its list never gives memory
// back, so the charge follows the most points it has held, two point
// records (32 bytes) each for the list's worst growth.
class ScriptPath final : public PathRenderer {
public:
    static constexpr uint64_t kBytes = sizeof(PathRenderer);
    static constexpr uint64_t kBytesPerPoint = 32;
    ScriptPath(lua_State* owner, Context* context) : PathRenderer(context), owner_(owner) {}
    ~ScriptPath() override { ReleaseScriptStorage(owner_, charged_); }
    // Before a call that may leave `points` points: the difference is
    // charged (past the bound the budget's error is raised, nothing changed).
    void chargeUpTo(lua_State* L, size_t points) {
        const uint64_t bytes = kBytes + kBytesPerPoint * std::max<uint64_t>(points, most_);
        if (bytes <= charged_) return;
        ChargeScriptStorage(L, bytes - charged_);
        charged_ = bytes;
    }
    // After it: what was charged beyond the most points held goes back.
    void settle(size_t points) {
        most_ = std::max<uint64_t>(most_, points);
        const uint64_t bytes = kBytes + kBytesPerPoint * most_;
        if (bytes >= charged_) return;
        ReleaseScriptStorage(owner_, charged_ - bytes);
        charged_ = bytes;
    }

private:
    lua_State* owner_;
    uint64_t charged_ = kBytes;
    uint64_t most_ = 0;
};

// A trail of a script: besides its material and GL buffers, about 6 KiB
// before its first point (trails made in a loop count that), it keeps the
// values the script sets on its material, a copy of each width curve and
// colour gradient the script gives it, and its points with what each
// rebuild makes of them; all of it counts against the state's memory bound
// too. A copy keeps the storage of the largest list copied before, and the
// lists a rebuild fills never give memory back, so the charge follows the
// most keys of each list, and the most points with their rebuild, the
// trail has held.
class ScriptTrail final : public TrailRenderer {
public:
    static constexpr uint64_t kBytes = 8192;
    // A point kept, twice for the list's worst growth.
    static constexpr uint64_t kBytesPerPoint = 2 * sizeof(TrailRendererPrivate::Point);
    // A point a rebuild draws: its two vertices and six indices (twice for
    // the lists' worst growth, once more in the GL buffers) and its length.
    static constexpr uint64_t kBytesPerDrawnPoint = 3 * (2 * sizeof(TrailVertex) + 6 * sizeof(uint16_t)) + 4;
    ScriptTrail(lua_State* owner, Context* context) : TrailRenderer(context), owner_(owner) {}
    ~ScriptTrail() override {
        UntrackMaterialValues(getMaterial());
        ReleaseScriptStorage(owner_, charged_);
    }
    // Before the copy: what it may hold more is charged (past the bound the
    // budget's error is raised, nothing changed).
    void holdCurve(lua_State* L, const AnimationCurve& c) {
        const size_t keys = c.keys().size();
        if (keys <= curveKeys_) return;
        holdKeys(L, keys, colorKeys_, alphaKeys_);
    }
    void holdGradient(lua_State* L, const Gradient& g) {
        holdKeys(L, curveKeys_, std::max(colorKeys_, g.colorKeys().size()), std::max(alphaKeys_, g.alphaKeys().size()));
    }
    // Before a call that may leave `points` points and rebuild them with
    // the trail's smoothing: the difference is charged (past the bound the
    // budget's error is raised, nothing changed).
    void holdPoints(lua_State* L, size_t points) {
        charge(L, kBytes + keyBytes_ + std::max(pointBytes_, pointBytes(points)));
    }
    // After it: what was charged beyond the most points held goes back.
    void settlePoints() {
        pointBytes_ = std::max(pointBytes_, pointBytes(size_t(getPositionCount())));
        const uint64_t total = kBytes + keyBytes_ + pointBytes_;
        if (total >= charged_) return;
        ReleaseScriptStorage(owner_, charged_ - total);
        charged_ = total;
    }

private:
    // A smoothed trail draws its first two points and, from the third on,
    // each point after the points inserted before it.
    uint64_t pointBytes(size_t points) const {
        uint64_t drawn = points;
        if (curvelize() && points > 2) drawn += uint64_t(points - 2) * uint64_t(std::max(curveInsertPointCount(), 0));
        const uint64_t perDrawn = kBytesPerDrawnPoint + (curvelize() ? kBytesPerPoint : 0);
        return uint64_t(points) * kBytesPerPoint + drawn * perDrawn;
    }
    void holdKeys(lua_State* L, size_t curve, size_t colors, size_t alphas) {
        const uint64_t keys = uint64_t(curve) * sizeof(Keyframe) + uint64_t(colors) * sizeof(Gradient::GradientRGB) +
                              uint64_t(alphas) * sizeof(Gradient::GradientAlpha);
        charge(L, kBytes + keys + pointBytes_);
        keyBytes_ = keys;
        curveKeys_ = curve;
        colorKeys_ = colors;
        alphaKeys_ = alphas;
    }
    void charge(lua_State* L, uint64_t total) {
        if (total <= charged_) return;
        ChargeScriptStorage(L, total - charged_);
        charged_ = total;
    }
    lua_State* owner_;
    uint64_t charged_ = kBytes;
    uint64_t keyBytes_ = 0, pointBytes_ = 0;
    size_t curveKeys_ = 0, colorKeys_ = 0, alphaKeys_ = 0;
};

// The trail copies the curve or gradient it is given.
int trailSetWidthCurve(lua_State* L) {
    CheckArgCount(L, 2, 1);
    TrailRenderer* t = checkObject<TrailRenderer>(L, 1);
    const AnimationCurve* curve = checkObject<AnimationCurve>(L, lua_gettop(L));
    if (auto* charged = dynamic_cast<ScriptTrail*>(t)) charged->holdCurve(L, *curve);
    t->setWidthCurve(*curve);
    return 0;
}
int trailSetColorGradient(lua_State* L) {
    CheckArgCount(L, 2, 1);
    TrailRenderer* t = checkObject<TrailRenderer>(L, 1);
    const Gradient* gradient = checkObject<Gradient>(L, lua_gettop(L));
    if (auto* charged = dynamic_cast<ScriptTrail*>(t)) charged->holdGradient(L, *gradient);
    t->setColorGradient(*gradient);
    return 0;
}

// A member that charges the calling state: the receiver's own methods read
// their arguments as every bound method does, the state passed first.
template <auto Fn>
struct WithState;
template <class... A, void (*Fn)(lua_State*, TrailRenderer&, A...)>
struct WithState<Fn> {
    static constexpr int arity = sizeof...(A);
    static int call(lua_State* L) {
        TrailRenderer* self = checkObject<TrailRenderer>(L, 1);
        CheckArgCount(L, 2, arity);
        return invokeWith<A...>(
            L, lua_gettop(L) - arity + 1, [&](auto&&... a) { Fn(L, *self, std::forward<decltype(a)>(a)...); },
            std::index_sequence_for<A...>{});
    }
};

// A point that is no Vec3f object (nil, false, a number) is no point.
void trailAddPoint(lua_State* L, TrailRenderer& t, ObjectOrNull<const Vec3f> position, float time, bool newStrip) {
    auto* charged = dynamic_cast<ScriptTrail*>(&t);
    if (charged != nullptr) charged->holdPoints(L, size_t(t.getPositionCount()) + 1);
    t.addPoint(position.object, time, newStrip);
    if (charged != nullptr) charged->settlePoints();
}

// The new point's charge comes before the rebuild it enters.
void trailUpdate(lua_State* L, TrailRenderer& t, ObjectOrNull<const Vec3f> position, float time, bool newStrip) {
    auto* charged = dynamic_cast<ScriptTrail*>(&t);
    if (charged != nullptr) charged->holdPoints(L, size_t(t.getPositionCount()) + 1);
    t.update(position.object, time, newStrip);
    if (charged != nullptr) charged->settlePoints();
}

// A rebuild with a smoothing set since the last one may draw more.
void trailUpdateBuffer(lua_State* L, TrailRenderer& t, float time) {
    auto* charged = dynamic_cast<ScriptTrail*>(&t);
    if (charged != nullptr) charged->holdPoints(L, size_t(t.getPositionCount()));
    t.updateBuffer(time);
    if (charged != nullptr) charged->settlePoints();
}

template <class T>
int setTexture(lua_State* L) {
    CheckArgCount(L, 2, 2);
    T* r = checkObject<T>(L, 1);
    const int base = lua_gettop(L) - 1;
    Texture* texture = Arg<Texture*>::get(L, base);
    const Vec4f rect = *checkObject<Vec4f>(L, base + 1);
    HoldTexture(L, texture);
    r->setTexture(texture, rect);
    return 0;
}

Vec3f getPosition(lua_State* L, TrailRenderer& t, int index) {
    if (index < 0 || index >= t.getPositionCount())
        luaL_error(L, "TrailRenderer:getPosition: index %d outside 0 to %d", index, t.getPositionCount() - 1);
    return t.getPosition(index);
}

int trailGetPosition(lua_State* L) {
    CheckArgCount(L, 2, 1);
    TrailRenderer* t = checkObject<TrailRenderer>(L, 1);
    pushOwnedCopy(L, getPosition(L, *t, Arg<int>::get(L, lua_gettop(L))));
    return 1;
}

// The trail's material, whose handle keeps the trail's script value alive.
// A shader call with another name replaces the material (a new one can take
// the old one's address): the handles taken before it die then; the same
// name keeps the material and its handles.
int trailGetMaterial(lua_State* L) {
    CheckArgCount(L, 2, 0);
    TrailRenderer* t = checkObject<TrailRenderer>(L, 1);
    objPush(L, t->getMaterial());
    if (lua_type(L, -1) == LUA_TUSERDATA) {
        lua_pushvalue(L, 1);
        lua_setuservalue(L, -2);
    }
    return 1;
}

int trailSetShader(lua_State* L) {
    CheckArgCount(L, 2, 1);
    TrailRenderer* t = checkObject<TrailRenderer>(L, 1);
    const std::string name = Arg<std::string>::get(L, lua_gettop(L));
    if (name == t->shaderName()) return 0;
    ForgetObject(L, t->getMaterial());
    auto* charged = dynamic_cast<ScriptTrail*>(t);
    if (charged != nullptr) UntrackMaterialValues(t->getMaterial());
    t->setShader(name);
    if (charged != nullptr) TrackMaterialValues(L, t->getMaterial());
    return 0;
}

int pathAddPoint(lua_State* L) {
    CheckArgCount(L, 2, 2);
    PathRenderer* p = checkObject<PathRenderer>(L, 1);
    const int base = lua_gettop(L) - 1;
    const Vec3f point = *checkObject<Vec3f>(L, base);
    const float time = Arg<float>::get(L, base + 1);
    auto* charged = dynamic_cast<ScriptPath*>(p);
    const size_t before = p->getPoints().size();
    if (charged != nullptr) charged->chargeUpTo(L, before + PathRenderer::kMaxInsertedPoints + 1);
    const std::vector<Vec3f> added = p->addPoint(point, time);
    if (charged != nullptr) charged->settle(before + added.size());
    push_obj(L, added);
    return 1;
}

int pathGetPoints(lua_State* L) {
    CheckArgCount(L, 2, 0);
    push_obj(L, checkObject<PathRenderer>(L, 1)->getPoints());
    return 1;
}

// line:setPoints(list): a value that is no table clears the line; what the
// line will hold is charged to its lightning renderer first (past the
// script's memory bound nothing changes).
int lineSetPoints(lua_State* L) {
    CheckArgCount(L, 2, 1);
    LineRenderer* line = checkObject<LineRenderer>(L, 1);
    const std::vector<Vec3f> points =
        lua_istable(L, -1) ? Arg<std::vector<Vec3f>>::get(L, lua_gettop(L)) : std::vector<Vec3f>{};
    ChargeLinePoints(L, 1, points.size());
    line->setPoints(points);
    return 0;
}

template <class T>
int newWithContext(lua_State* L) {
    Context* c = checkObject<Context>(L, lua_gettop(L));
    if constexpr (std::is_same_v<T, TrailRenderer>) {
        ObjectRecord* r = pushOwnedRecord<T>(L);
        ChargeScriptStorage(L, ScriptTrail::kBytes);
        auto* trail = new ScriptTrail(MainState(L), c);
        r->object = static_cast<TrailRenderer*>(trail);
        TrackMaterialValues(L, trail->getMaterial());
        return 1;
    }
    if constexpr (std::is_same_v<T, PathRenderer>) {
        ObjectRecord* r = pushOwnedRecord<T>(L);
        ChargeScriptStorage(L, ScriptPath::kBytes);
        r->object = static_cast<PathRenderer*>(new ScriptPath(MainState(L), c));
        return 1;
    }
    ObjectRecord* r = pushOwnedRecord<T>(L);
    r->object = new T(c);
    return 1;
}

template <class T>
void registerConstructor(lua_State* L, lua_CFunction function, const char* since) {
    memberfield f;
    f.kind = kMemberConstructor;
    f.function = function;
    class_def<T>(L)._constructor(1, f);
    if (_docGen != nullptr)
        DocConstructor(CollectDocArgs("constructor, 1 param", since, 1, "[Context](#context)", "context"));
}

}  // namespace

void RegisterTrailBindings(lua_State* L) {
    reg_cclass<TrailRenderer>::reg(L, "TrailRenderer", "", "", "3.6");
    registerConstructor<TrailRenderer>(L, &newWithContext<TrailRenderer>, "3.3");
    class_def<TrailRenderer>(L)
        .documentPlain()
        .raw_method("update", &WithState<&trailUpdate>::call, WithState<&trailUpdate>::arity)
        .raw_method("addPoint", &WithState<&trailAddPoint>::call, WithState<&trailAddPoint>::arity)
        .raw_method("updateBuffer", &WithState<&trailUpdateBuffer>::call, WithState<&trailUpdateBuffer>::arity)
        .method("render", &TrailRenderer::render)
        .raw_method("setShader", &trailSetShader, 1)
        .raw_method("setTexture", &setTexture<TrailRenderer>, 2)
        .method("setTextureMode", &TrailRenderer::setTextureMode)
        .method("setTextureTilingRate", &TrailRenderer::setTextureTilingRate)
        .raw_method("getMaterial", &trailGetMaterial, 0)
        .method("setMinVertexDistance", &TrailRenderer::setMinVertexDistance)
        .raw_method("setWidthCurve", &trailSetWidthCurve, 1)
        .method("setWidthMultiplier", &TrailRenderer::setWidthMultiplier)
        .raw_method("setColorGradient", &trailSetColorGradient, 1)
        .method("setTime", &TrailRenderer::setTime)
        .method("setCurvelize", &TrailRenderer::setCurvelize)
        .method("setCurveInsertPointCount", &TrailRenderer::setCurveInsertPointCount)
        .method("clear", &TrailRenderer::clear)
        .method("getPositionCount", &TrailRenderer::getPositionCount)
        .raw_method("getPosition", &trailGetPosition, 1);

    reg_cclass<LineRenderer>::reg(L, "LineRenderer", "", "", "3.6")
        .method("update", &LineRenderer::update, "", "3.6", "", "", 0)
        .method("render", &LineRenderer::render, "", "3.6", "", "", 0)
        .method("setShader", &LineRenderer::setShader, "", "3.6", "", "", 0)
        .raw_method("setPoints", &lineSetPoints, 1, "", "3.6", "", "", 0)
        .method("setLineWidth", &LineRenderer::setLineWidth, "", "3.6", "", "", 0)
        .method("setColor", &LineRenderer::setColor, "", "3.6", "", "", 0)
        .raw_method("setTexture", &setTexture<LineRenderer>, 2, "", "3.6", "", "", 0);

    reg_cclass<PathRenderer>::reg(L, "PathRenderer", "", "", "3.6");
    registerConstructor<PathRenderer>(L, &newWithContext<PathRenderer>, "3.2");
    class_def<PathRenderer>(L)
        .method("setPointLifeTime", &PathRenderer::setPointLifeTime, "", "3.6", "", "", 0)
        .method("setInsertPointsMinDistance", &PathRenderer::setInsertPointsMinDistance, "", "3.6", "", "", 0)
        .method("setNewPointMinDistance", &PathRenderer::setNewPointMinDistance, "", "3.6", "", "", 0)
        .method("setContinueNewPointMaxTime", &PathRenderer::setContinueNewPointMaxTime, "", "3.6", "", "", 0)
        .raw_method("addPoint", &pathAddPoint, 2, "", "3.6", "", "", 0)
        .method("clearPoints", &PathRenderer::clearPoints, "", "3.6", "", "", 0)
        .method("update", &PathRenderer::update, "", "3.6", "", "", 0)
        .raw_method("getPoints", &pathGetPoints, 0, "", "3.6", "", "", 0);
}

}  // namespace LuaCpp
}  // namespace SaffraFilter
