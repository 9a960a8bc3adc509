// The value classes AnimationCurve and Gradient, which scripts make, fill
// with keys and evaluate (a trail renderer takes copies of them). Scripts
// own their instances. Their keys live outside the script's heap, so what a
// script's curve or gradient holds counts against the state's memory bound:
// a script adding keys every frame is stopped there with the bound's error.

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "effects/foundation/Log.h"
#include "effects/foundation/MathTypes.h"
#include "effects/model/AnimationCurve.h"
#include "effects/model/Gradient.h"
#include "effects/script/bindings/RenderBindings.h"
#include "effects/script/core/DocGen.h"
#include "effects/script/core/LuaBinding.h"
#include "effects/script/core/LuaWrapper.h"

namespace SaffraFilter {
namespace LuaCpp {

namespace {

// What each curve or gradient a script made holds against its state's
// memory bound (the object and its key lists' storage), by object: the
// classes have no virtual destructor to carry it, and the script's handle
// deletes them through the release below.
struct KeyCharge {
    lua_State* owner;
    uint64_t bytes;
};
std::mutex& chargesMutex() {
    static auto* m = new std::mutex;  // never destroyed: states may close at exit
    return *m;
}
std::unordered_map<const void*, KeyCharge>& charges() {
    static auto* m = new std::unordered_map<const void*, KeyCharge>;
    return *m;
}

// Gives back what a script's curve or gradient held (nothing for one the
// script did not make).
void releaseCharge(const void* object) {
    KeyCharge charge{nullptr, 0};
    {
        std::lock_guard<std::mutex> lock(chargesMutex());
        auto it = charges().find(object);
        if (it == charges().end()) return;
        charge = it->second;
        charges().erase(it);
    }
    ReleaseScriptStorage(charge.owner, charge.bytes);
}

}  // namespace

template <>
struct ReleasePolicy<AnimationCurve> {
    static void release(AnimationCurve* curve) {
        releaseCharge(curve);
        delete curve;
    }
};
template <>
struct ReleasePolicy<Gradient> {
    static void release(Gradient* gradient) {
        releaseCharge(gradient);
        delete gradient;
    }
};

namespace {

// The storage a key list holds.
template <class V>
uint64_t listBytes(const V& list) {
    return uint64_t(list.capacity()) * sizeof(typename V::value_type);
}
// The storage it holds once one more key is appended (the list doubles
// when full).
template <class V>
uint64_t listBytesAfterAppend(const V& list) {
    if (list.size() < list.capacity()) return listBytes(list);
    const size_t grown = std::max<size_t>(1, std::min(list.capacity() * 2, list.max_size()));
    return uint64_t(grown) * sizeof(typename V::value_type);
}

// Sets what `object` holds against its state to `bytes`: more is charged
// first (past the bound the budget's error is raised, nothing changed), less
// given back.
void setCharge(lua_State* L, const void* object, uint64_t bytes) {
    uint64_t held = 0;
    {
        std::lock_guard<std::mutex> lock(chargesMutex());
        auto it = charges().find(object);
        if (it == charges().end()) return;
        held = it->second.bytes;
    }
    if (bytes > held) ChargeScriptStorage(L, bytes - held);
    lua_State* owner = nullptr;
    {
        std::lock_guard<std::mutex> lock(chargesMutex());
        auto it = charges().find(object);
        if (it != charges().end()) {
            owner = it->second.owner;
            it->second.bytes = bytes;
        }
    }
    if (bytes < held) ReleaseScriptStorage(owner, held - bytes);
}

uint64_t heldBytes(const AnimationCurve& c) { return sizeof(AnimationCurve) + listBytes(c.keys()); }
uint64_t heldBytes(const Gradient& g) { return sizeof(Gradient) + listBytes(g.colorKeys()) + listBytes(g.alphaKeys()); }

// Pushes a new script-owned T, its own size charged first.
template <class T, class... A>
int pushCharged(lua_State* L, A&&... args) {
    ObjectRecord* r = pushOwnedRecord<T>(L);
    ChargeScriptStorage(L, sizeof(T));
    T* object = new T(std::forward<A>(args)...);
    {
        std::lock_guard<std::mutex> lock(chargesMutex());
        charges()[object] = KeyCharge{MainState(L), sizeof(T)};
    }
    r->object = object;
    return 1;
}

// A script's curve interpolates with the tangents it gives.
int newCurve(lua_State* L) { return pushCharged<AnimationCurve>(L, Free); }

// A script's gradient stays unset (scripts cannot set its mode): between
// its end keys it gives opaque white.
int newGradient(lua_State* L) { return pushCharged<Gradient>(L); }

// Each appends one key, the storage it may grow by charged first.
int curveAddKey(lua_State* L) {
    CheckArgCount(L, 2, 4);
    AnimationCurve* c = checkObject<AnimationCurve>(L, 1);
    const int base = lua_gettop(L) - 3;
    const float time = Arg<float>::get(L, base), value = Arg<float>::get(L, base + 1),
                in = Arg<float>::get(L, base + 2), out = Arg<float>::get(L, base + 3);
    setCharge(L, c, sizeof(AnimationCurve) + listBytesAfterAppend(c->keys()));
    c->addKey(time, value, in, out);
    setCharge(L, c, heldBytes(*c));
    return 0;
}
int gradientAddKeyColor(lua_State* L) {
    CheckArgCount(L, 2, 2);
    Gradient* g = checkObject<Gradient>(L, 1);
    const int base = lua_gettop(L) - 1;
    const float time = Arg<float>::get(L, base);
    const Color color = *checkObject<Color>(L, base + 1);
    setCharge(L, g, sizeof(Gradient) + listBytesAfterAppend(g->colorKeys()) + listBytes(g->alphaKeys()));
    g->addKeyColor(time, color);
    setCharge(L, g, heldBytes(*g));
    return 0;
}
int gradientAddKeyAlpha(lua_State* L) {
    CheckArgCount(L, 2, 2);
    Gradient* g = checkObject<Gradient>(L, 1);
    const int base = lua_gettop(L) - 1;
    const float time = Arg<float>::get(L, base), alpha = Arg<float>::get(L, base + 1);
    setCharge(L, g, sizeof(Gradient) + listBytes(g->colorKeys()) + listBytesAfterAppend(g->alphaKeys()));
    g->addKeyAlpha(time, alpha);
    setCharge(L, g, heldBytes(*g));
    return 0;
}

template <class T>
void constructorWithoutArguments(lua_State* L, lua_CFunction function) {
    memberfield f;
    f.kind = kMemberConstructor;
    f.function = function;
    class_def<T>(L)._constructor(0, f);
    if (_docGen != nullptr) DocConstructor(CollectDocArgs("constructor, no param", "3.3", 0));
}

}  // namespace

void RegisterCurveBindings(lua_State* L) {
    reg_cclass<AnimationCurve>::reg(L, "AnimationCurve", "", "", "3.6");
    constructorWithoutArguments<AnimationCurve>(L, newCurve);
    class_def<AnimationCurve>(L)
        .raw_method("addKey", &curveAddKey, 4, "", "3.6", "", "", 0)
        .method("evaluate", &AnimationCurve::evaluate, "", "3.6", "", "", 0);

    reg_cclass<Gradient>::reg(L, "Gradient", "", "", "3.6");
    constructorWithoutArguments<Gradient>(L, newGradient);
    class_def<Gradient>(L)
        .raw_method("addKeyColor", &gradientAddKeyColor, 2, "", "3.6", "", "", 0)
        .raw_method("addKeyAlpha", &gradientAddKeyAlpha, 2, "", "3.6", "", "", 0)
        .method("evaluate", &Gradient::evaluate, "", "3.6", "", "", 0);
}

}  // namespace LuaCpp
}  // namespace SaffraFilter
