// The value classes AnimationCurve and Gradient, which scripts make, fill
// with keys and evaluate (a trail renderer takes copies of them). Scripts
// own their instances. Their keys live outside the script's heap, so their
// number is bounded: a script adding keys every frame stops at the bound.

#include "effects/foundation/Log.h"
#include "effects/foundation/MathTypes.h"
#include "effects/model/AnimationCurve.h"
#include "effects/model/Gradient.h"
#include "effects/script/bindings/RenderBindings.h"
#include "effects/script/core/DocGen.h"
#include "effects/script/core/LuaBinding.h"

namespace SaffraFilter {
namespace LuaCpp {

namespace {

// Keys of a curve, and colour and alpha keys of a gradient, each.
constexpr size_t kMaxKeys = 4096;

bool keyFits(size_t held, const char* member) {
    if (held < kMaxKeys) return true;
    _LogError("SaffraFilter", "%s, %zu keys are the most.", member, kMaxKeys);
    return false;
}

// A script's curve interpolates with the tangents it gives.
int newCurve(lua_State* L) {
    ObjectRecord* r = pushOwnedRecord<AnimationCurve>(L);
    r->object = new AnimationCurve(Free);
    return 1;
}

// A script's gradient stays unset (scripts cannot set its mode): between
// its end keys it gives opaque white.
int newGradient(lua_State* L) {
    ObjectRecord* r = pushOwnedRecord<Gradient>(L);
    r->object = new Gradient;
    return 1;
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
        .method(
            "addKey",
            +[](AnimationCurve& c, float time, float value, float in, float out) {
                if (keyFits(c.keys().size(), "AnimationCurve:addKey")) c.addKey(time, value, in, out);
            },
            "", "3.6", "", "", 0)
        .method("evaluate", &AnimationCurve::evaluate, "", "3.6", "", "", 0);

    reg_cclass<Gradient>::reg(L, "Gradient", "", "", "3.6");
    constructorWithoutArguments<Gradient>(L, newGradient);
    class_def<Gradient>(L)
        .method(
            "addKeyColor",
            +[](Gradient& g, float time, const Color& color) {
                if (keyFits(g.colorKeys().size(), "Gradient:addKeyColor")) g.addKeyColor(time, color);
            },
            "", "3.6", "", "", 0)
        .method(
            "addKeyAlpha",
            +[](Gradient& g, float time, float alpha) {
                if (keyFits(g.alphaKeys().size(), "Gradient:addKeyAlpha")) g.addKeyAlpha(time, alpha);
            },
            "", "3.6", "", "", 0)
        .method("evaluate", &Gradient::evaluate, "", "3.6", "", "", 0);
}

}  // namespace LuaCpp
}  // namespace SaffraFilter
