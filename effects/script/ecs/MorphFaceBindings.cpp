// The face morph as scripts see it ("MorphFace", made with new(context) and
// owned by the script), with the text alignment constants. Point sets and
// the grid arrays a morph fills are checked against the sizes the morph
// reads and writes: two floats a point, four floats a grid vertex, six
// indices a grid cell.

#include <stdexcept>
#include <cstdint>

#include "effects/catalogue/MorphFace.h"
#include "effects/foundation/Log.h"
#include "effects/render/Context.h"
#include "effects/script/bindings/RenderBindings.h"
#include "effects/script/core/DocGen.h"
#include "effects/script/core/LuaBinding.h"
#include "effects/script/core/LuaWrapper.h"
#include "effects/script/core/LuaConstants.h"
#include "effects/script/core/TypedArrays.h"
#include "effects/script/ecs/SceneClassBindings.h"

namespace SaffraFilter {
namespace LuaCpp {

namespace {

constexpr char kTag[] = "SaffraFilter";
// Points one morph fits (the fit grows with the cube of the count).
constexpr int kMaxMorphPoints = 512;

bool init(MorphFace& m, ArrayRef<const float> source, ArrayRef<const float> target, int count, int width, int height) {
    if (count < 0 || count > kMaxMorphPoints || uint64_t(count) * 2 > source.count ||
        uint64_t(count) * 2 > target.count) {
        _LogError(kTag, "MorphFace:init, %d points do not fit arrays of %zu and %zu floats (at most %d points).", count,
                  source.count, target.count, kMaxMorphPoints);
        return false;
    }
    return m.init(source.data, target.data, count, width, height);
}

uint64_t gridVertices(const MorphFace& m) { return uint64_t(m.cols() + 1) * uint64_t(m.rows() + 1); }

// A morph a script made: its grid (two meshes of 4 floats a vertex, the
// warped grid's 2, and six 16-bit indices a cell) counts against the
// state's memory bound until the morph goes; the lists only grow.
class ScriptMorph : public MorphFace {
public:
    ScriptMorph(Context* context, lua_State* owner) : MorphFace(context), owner_(owner) {}
    ~ScriptMorph() override { ReleaseScriptStorage(owner_, charged_); }
    uint64_t charged_ = 0;

private:
    lua_State* owner_;
};

uint64_t gridBytes(int cols, int rows) {
    return (uint64_t(cols) + 1) * (uint64_t(rows) + 1) * (16 + 16 + 8) + uint64_t(cols) * uint64_t(rows) * 12;
}

void updateVertices(MorphFace& m, ArrayRef<float> source, ArrayRef<float> target, float time) {
    const uint64_t need = 4 * gridVertices(m);
    if (need > source.count || need > target.count) {
        _LogError(kTag, "MorphFace:updateVertices, the grid needs %llu floats, the arrays hold %zu and %zu.",
                  static_cast<unsigned long long>(need), source.count, target.count);
        return;
    }
    m.updateVertices(source.data, target.data, time);
}

void updateIndices(MorphFace& m, ArrayRef<uint16_t> out) {
    const uint64_t need = 6 * uint64_t(m.cols()) * uint64_t(m.rows());
    if (need > out.count) {
        _LogError(kTag, "MorphFace:updateIndices, the grid needs %llu indices, the array holds %zu.",
                  static_cast<unsigned long long>(need), out.count);
        return;
    }
    m.updateIndices(out.data);
}

// A larger grid than the morph was charged for is charged first. A grid the
// morph refuses (none, or more vertices than 16-bit indices reach; the
// count reckoned in 64 bits so that none wraps) is handed on to be refused
// and logged there, with nothing charged: the call raises no error.
int setSubdivisionNum(lua_State* L) {
    CheckArgCount(L, 2, 2);
    MorphFace* m = checkObject<MorphFace>(L, 1);
    const int cols = Arg<int>::get(L, lua_gettop(L) - 1);
    const int rows = Arg<int>::get(L, lua_gettop(L));
    const bool refused = cols < 1 || rows < 1 || (int64_t(cols) + 1) * (int64_t(rows) + 1) > 65536;
    if (auto* morph = dynamic_cast<ScriptMorph*>(m); morph != nullptr && !refused) {
        const uint64_t bytes = gridBytes(cols, rows);
        if (bytes > morph->charged_) {
            ChargeScriptStorage(L, bytes - morph->charged_);
            morph->charged_ = bytes;
        }
    }
    m->setSubdivisionNum(cols, rows);
    return 0;
}

int newMorph(lua_State* L) {
    Context* c = ContextOrNone(L, lua_gettop(L));
    ObjectRecord* r = pushOwnedRecord<MorphFace>(L);
    r->object = new ScriptMorph(c, MainState(L));
    return 1;
}

}  // namespace

void RegisterMorphFaceBindings(lua_State* L) {
    // The constructor is documented before the members.
    auto morph = reg_cclass<MorphFace>::reg(L, "MorphFace", "", "", "3.6");
    memberfield f;
    f.kind = kMemberConstructor;
    f.function = &newMorph;
    morph._constructor(1, f);
    if (_docGen != nullptr)
        DocConstructor(CollectDocArgs("constructor, 1 param", "4.2", 1, "[Context](#context)", "context"));
    morph.documentPlain()
        .method("init", &init)
        .method("setDuration", &MorphFace::setDuration)
        .raw_method("setSubdivisionNum", &setSubdivisionNum, 2)
        .method("updateVertices", &updateVertices)
        .method("updateIndices", &updateIndices);
}

}  // namespace LuaCpp
}  // namespace SaffraFilter
