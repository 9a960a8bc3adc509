// The 2D renderers a script makes and owns (the collector deletes them with
// their GL buffers): the full-screen quad, a textured 2D mesh, point
// sprites and line lists. Every array a script hands over is checked
// against the counts it gives, and a mesh's indices against its vertices,
// so no upload or draw reads past what the script provided.

#include <algorithm>
#include <cstdint>
#include <utility>

#include "effects/foundation/Log.h"
#include "effects/render/PlaneRender.h"
#include "effects/render/QuadRender.h"
#include "effects/rendertree/LineRenderer.h"
#include "effects/rendertree/Mesh2dRender.h"
#include "effects/script/bindings/RenderBindings.h"
#include "effects/script/bindings/ScriptMade.h"
#include "effects/script/core/DocGen.h"
#include "effects/script/core/LuaBinding.h"
#include "effects/script/core/LuaWrapper.h"
#include "effects/script/core/TypedArrays.h"

namespace SaffraFilter {
namespace LuaCpp {

// The colours a renderer's first colour update makes beyond one a point,
// charged to the script that made it (past the bound the budget's error is
// raised with nothing changed) and given back when the renderer goes.
class FirstColoursCharge {
public:
    explicit FirstColoursCharge(lua_State* owner) : owner_(owner) {}
    ~FirstColoursCharge() { ReleaseScriptStorage(owner_, extra_); }
    FirstColoursCharge(const FirstColoursCharge&) = delete;
    FirstColoursCharge& operator=(const FirstColoursCharge&) = delete;
    void beforeUpdate(lua_State* L, int count, int points) {
        if (!coloured_ && count > points) {
            const uint64_t extra = uint64_t(count - points) * 16;
            ChargeScriptStorage(L, extra);
            extra_ = extra;
        }
        coloured_ = true;
    }

private:
    lua_State* owner_;
    bool coloured_ = false;
    uint64_t extra_ = 0;
};

// Point sprites as scripts make them: they remember their floats a point,
// so updates are checked against what the script's array holds, and charge
// the colours their first colour update makes beyond one a point.
class ScriptPointSprite : public PointSprite2DRender {
public:
    ScriptPointSprite(lua_State* owner, const float* points, int count, int components, int floatsAPoint)
        : PointSprite2DRender(points, count, components), charge_(owner), components_(floatsAPoint) {}
    // The floats a point of the script's arrays.
    int components() const { return components_; }
    // Colours from a script's array: the first update sizes the colour
    // buffer at `count` colours, whatever the points.
    void updateScriptColors(lua_State* L, const float* rgba, int count) {
        if (rgba == nullptr || count <= 0) return;
        charge_.beforeUpdate(L, count, getVerNum());
        updateColors(rgba, count);
    }

private:
    FirstColoursCharge charge_;
    int components_;
};

// Line lists as scripts make them: the colours their first colour update
// makes beyond one a point are charged as the point sprites' are.
class ScriptLine : public Line2DRender {
public:
    ScriptLine(lua_State* owner, const float* points, int count) : Line2DRender(points, count), charge_(owner) {}
    void updateScriptColors(lua_State* L, const float* rgba, int count) {
        if (rgba == nullptr || count <= 0) return;
        charge_.beforeUpdate(L, count, getVertexCount());
        updateColors(rgba, count);
    }

private:
    FirstColoursCharge charge_;
};

namespace {

// Whether `count` items of `per` elements fit an array of `size`.
bool fits(int count, int per, size_t size) {
    return count >= 0 && static_cast<uint64_t>(count) * static_cast<uint64_t>(per) <= size;
}

bool refuse(const char* what, int count, int per, size_t size) {
    _LogError("SaffraFilter", "%s, %d items of %d values do not fit an array of %zu.", what, count, per, size);
    return false;
}

// Every index names a vertex (indices are kept as their low 16 bits).
bool indicesValid(const int32_t* indices, int count, int vertices) {
    for (int i = 0; i < count; ++i)
        if (static_cast<int>(static_cast<uint16_t>(indices[i])) >= vertices) return false;
    return true;
}

// A renderer's GL buffers (`storage` bytes, colours counted for every
// vertex whether or not the script sets them) count against its script's
// memory bound while the handle lives: one array could otherwise be
// uploaded into any number of renderers.
template <class T, class... A>
int construct(lua_State* L, uint64_t storage, A&&... args) {
    return PushCharged<T>(L, storage, std::forward<A>(args)...);
}

// A quad's buffers and GL objects: about 3 KiB in the GL, made at every
// new().
constexpr uint64_t kQuadBytes = 4096;

int newQuad(lua_State* L) { return construct<QuadRender>(L, kQuadBytes); }

// Mesh2dRender.new(positions, texCoords, vertexCount, indices, indexCount).
int newMesh(lua_State* L) {
    const int base = lua_gettop(L) - 4;
    auto positions = Arg<ArrayRef<const float>>::get(L, base);
    auto coords = Arg<ArrayRef<const float>>::get(L, base + 1);
    const int vertices = Arg<int>::get(L, base + 2);
    auto indices = Arg<ArrayRef<int32_t>>::get(L, base + 3);
    const int count = Arg<int>::get(L, base + 4);
    if (!fits(vertices, 2, positions.count) || !fits(vertices, 2, coords.count) || !fits(count, 1, indices.count) ||
        !indicesValid(indices.data, count, vertices)) {
        _LogError("SaffraFilter", "Mesh2dRender, %d vertices and %d indices do not fit the arrays given.", vertices,
                  count);
        lua_pushnil(L);
        return 1;
    }
    // Positions, texture coordinates, colours and 16-bit indices.
    const uint64_t storage = uint64_t(vertices) * (8 + 8 + 16) + uint64_t(count) * 2;
    return construct<Mesh2dRender>(L, storage, positions.data, coords.data, vertices, indices.data, count);
}

template <void (Mesh2dRender::*Update)(const float*, int), int Per>
void meshUpdate(Mesh2dRender& mesh, ArrayRef<const float> values, int count) {
    if (!fits(count, Per, values.count)) {
        refuse("Mesh2dRender", count, Per, values.count);
        return;
    }
    (mesh.*Update)(values.data, count);
}

void meshIndices(Mesh2dRender& mesh, ArrayRef<int32_t> indices, int count) {
    if (!fits(count, 1, indices.count)) {
        refuse("Mesh2dRender::updateTriIndices", count, 1, indices.count);
        return;
    }
    if (!indicesValid(indices.data, count, mesh.getVerNum())) {
        _LogError("SaffraFilter", "Mesh2dRender::updateTriIndices, indices past the %d vertices.", mesh.getVerNum());
        return;
    }
    mesh.updateTriIndices(indices.data, count);
}

// The floats a point the script's arrays must hold for a sprite of `per`
// floats a point: that many, and at least what the sprite reads (the GL
// takes one to four a position; the sprite reads two for any other).
int floatsAPoint(int per) { return std::max(per, per >= 1 && per <= 4 ? per : 2); }

// PointSprite2DRender.new(points, count [, floats a point]).
template <bool WithComponents>
int newPoints(lua_State* L) {
    const int base = lua_gettop(L) - (WithComponents ? 2 : 1);
    auto points = Arg<ArrayRef<const float>>::get(L, base);
    const int count = Arg<int>::get(L, base + 1);
    const int per = WithComponents ? Arg<int>::get(L, base + 2) : 2;
    const int held = floatsAPoint(per);
    if (!fits(count, held, points.count)) {
        refuse("PointSprite2DRender", count, held, points.count);
        lua_pushnil(L);
        return 1;
    }
    const uint64_t storage = uint64_t(count) * (uint64_t(held) * 4 + 16);
    return construct<ScriptPointSprite>(L, storage, MainState(L), points.data, count, per, held);
}

// Points are overwritten from the first, at the sprite's floats a point.
void pointsUpdate(ScriptPointSprite& sprite, ArrayRef<const float> values, int count) {
    if (!fits(count, sprite.components(), values.count)) {
        refuse("PointSprite2DRender::updatePoints", count, sprite.components(), values.count);
        return;
    }
    sprite.updatePoints(values.data, count);
}

// sprite:updateColors(colours, count), line:updateColors(colours, count).
template <class T, class Made>
int colorsUpdate(lua_State* L) {
    CheckArgCount(L, 2, 2);
    T* renderer = checkObject<T>(L, 1);
    const int base = lua_gettop(L) - 1;
    auto values = Arg<ArrayRef<const float>>::get(L, base);
    const int count = Arg<int>::get(L, base + 1);
    if (!fits(count, 4, values.count)) {
        refuse("renderer update", count, 4, values.count);
        return 0;
    }
    // Every one a script holds is one it made.
    if (auto* made = dynamic_cast<Made*>(renderer)) made->updateScriptColors(L, values.data, count);
    return 0;
}

template <class T, void (T::*Update)(const float*, int), int Per>
void checkedUpdate(T& renderer, ArrayRef<const float> values, int count) {
    if (!fits(count, Per, values.count)) {
        refuse("renderer update", count, Per, values.count);
        return;
    }
    (renderer.*Update)(values.data, count);
}

int newLines(lua_State* L) {
    const int base = lua_gettop(L) - 1;
    auto points = Arg<ArrayRef<const float>>::get(L, base);
    const int count = Arg<int>::get(L, base + 1);
    if (!fits(count, 2, points.count)) {
        refuse("Line2DRender", count, 2, points.count);
        lua_pushnil(L);
        return 1;
    }
    // A Line2DRender to the script, its storage charged as the others'.
    const uint64_t storage = uint64_t(count) * (8 + 16);
    ObjectRecord* r = pushOwnedRecord<Line2DRender>(L);
    ChargeScriptStorage(L, storage);
    r->object = static_cast<Line2DRender*>(
        new ScriptCharged<ScriptLine>(MainState(L), storage, MainState(L), points.data, count));
    return 1;
}

void drawIfProgram(Render& r, Program* program, bool flip) {
    if (program != nullptr) r.draw(program, flip);
}

template <class T>
void registerConstructor(lua_State* L, int count, lua_CFunction function) {
    memberfield f;
    f.kind = kMemberConstructor;
    f.function = function;
    class_def<T>(L)._constructor(count, f);
}

}  // namespace

void RegisterRendererBindings(lua_State* L) {
    const bool doc = _docGen != nullptr;
    constexpr const char* kFloats = "[FloatArray](#floatarray)";
    constexpr const char* kProgram = "[Program](#program)";
    // The subclasses answer "draw" through Render's member, which they
    // inherit; their own registration of the name only documents it.
    auto documentDraw = [doc](const char* description, const char* since, const char* type, int count,
                              const char* p1 = nullptr, const char* n1 = nullptr, const char* p2 = nullptr,
                              const char* n2 = nullptr) {
        if (!doc) return;
        if (count == 2)
            DocMethod("draw", CollectDocArgs(description, since, type, "", 2, p1, n1, p2, n2), false);
        else
            DocMethod("draw", CollectDocArgs(description, since, type, "", 0), false);
    };
    reg_cclass<Render>::reg(L, "Render", "", "", "3.6").method("draw", &drawIfProgram, "", "3.6", "", "", 0);
    reg_cclass<QuadRender, Render>::reg(L, "QuadRender", "", "", "3.6");
    registerConstructor<QuadRender>(L, 0, newQuad);
    if (doc) DocConstructor(CollectDocArgs("constructor, no param", "3.2", 0));
    documentDraw("", "3.6", "", 0);

    reg_cclass<Mesh2dRender, Render>::reg(L, "Mesh2dRender", "", "", "3.6");
    registerConstructor<Mesh2dRender>(L, 5, newMesh);
    if (doc)
        DocConstructor(CollectDocArgs("constructor, 5 param", "3.2", 5, kFloats, "positions", kFloats, "textureCoords",
                                      "int", "vertex count", "IntArray", "indices", "int", "index count"));
    documentDraw("", "3.6", "", 0);
    class_def<Mesh2dRender>(L)
        .method(
            "updateSubPositions",
            &meshUpdate<static_cast<void (Mesh2dRender::*)(const float*, int)>(&Mesh2dRender::updateSubPositions), 2>,
            "update front range or all positions", "3.2", "void", "", 2, "float[]", "positions data", "int",
            "vertex count")
        .method(
            "updateSubTexureCoords",
            &meshUpdate<static_cast<void (Mesh2dRender::*)(const float*, int)>(&Mesh2dRender::updateSubTexureCoords),
                        2>,
            "update front range or all texture coords", "3.2", "void", "", 2, "float[]", "texture coords data", "int",
            "vertex count")
        .method("updateSubColors", &meshUpdate<&Mesh2dRender::updateSubColors, 4>, "", "3.6", "", "", 0)
        .method("updateTriIndices", &meshIndices, "update triangle indices", "4.4", "void", "", 2, "IntArray",
                "indices", "int", "index count")
        .method("setWireframe", &Mesh2dRender::setWireframe, "", "3.6", "", "", 0)
        .method("getVerNum", &Mesh2dRender::getVerNum, "", "3.6", "", "", 0)
        .method("getTriNum", &Mesh2dRender::getTriNum, "", "3.6", "", "", 0);

    using Sprite = ScriptPointSprite;
    reg_cclass<Sprite, Render>::reg(L, "PointSprite2DRender", "", "", "3.6");
    registerConstructor<Sprite>(L, 2, newPoints<false>);
    registerConstructor<Sprite>(L, 3, newPoints<true>);
    if (doc) {
        DocConstructor(CollectDocArgs("constructor, 2 param", "3.2", 2, kFloats, "vertices", "int", "vertex count"));
        DocConstructor(CollectDocArgs("constructor, 3 param", "3.2", 3, kFloats, "vertices", "int", "vertex count",
                                      "int", "vertex vector dimension"));
    }
    documentDraw("draw this render", "3.2", "void", 2, kProgram, "program to use", "bool", "is flip y");
    class_def<Sprite>(L)
        .method(
            "drawCount",
            +[](Sprite& s, Program* program, int count) {
                if (program != nullptr) s.draw(program, count);
            },
            "draw part of points", "3.2", "void", "", 2, kProgram, "program to use", "int", "point count")
        .method("updatePoints", &pointsUpdate, "update vertex positions", "3.2", "void", "", 2, kFloats,
                "vertex positions", "int", "vertex count")
        .raw_method("updateColors", &colorsUpdate<Sprite, ScriptPointSprite>, 2, "", "3.6", "", "", 0)
        .method(
            "getVerNum", +[](Sprite& s) { return s.getVerNum(); }, "", "3.6", "", "", 0);

    reg_cclass<Line2DRender, Render>::reg(L, "Line2DRender", "", "", "3.6");
    registerConstructor<Line2DRender>(L, 2, newLines);
    if (doc)
        DocConstructor(CollectDocArgs("constructor, 2 param", "3.2", 2, kFloats, "vertices", "int", "vertex count"));
    class_def<Line2DRender>(L)
        .method("getVertexCount", &Line2DRender::getVertexCount, "", "3.6", "", "", 0)
        .method("updatePoints", &checkedUpdate<Line2DRender, &Line2DRender::updatePoints, 2>, "", "3.6", "", "", 0)
        .raw_method("updateColors", &colorsUpdate<Line2DRender, ScriptLine>, 2, "", "3.6", "", "", 0);
    documentDraw("", "3.6", "", 0);
}

}  // namespace LuaCpp
}  // namespace SaffraFilter
