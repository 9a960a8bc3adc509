// Shape tracing and vector paths for scripts: "ImageProc" (outlines and
// corners of a picture held in a ByteArray), "SvgaPathData" (a path built
// from SVG path commands, triangulated by the engine) and the
// "TriangleSoup"s it makes. Pictures and buffers are checked against the
// sizes the calls give; soups are read-only to scripts, so what a script
// copies out is always what the soup holds; handles of a path's soups die
// when the path is cleared.

#include <algorithm>
#include <string>

#include "effects/foundation/Log.h"
#include "effects/imageproc/ImageProc.h"
#include "effects/script/core/DocGen.h"
#include "effects/script/core/LuaBinding.h"
#include "effects/script/core/LuaWrapper.h"
#include "effects/script/core/TypedArrays.h"
#include "effects/script/ecs/SceneClassBindings.h"
#include "effects/vector/Polygon2Df.h"
#include "effects/vector/SvgPath.h"

namespace SaffraFilter {
namespace LuaCpp {

namespace {

constexpr char kTag[] = "SaffraFilter";
// Points a path keeps: commands past them are refused, so the flattening of
// a path (each curve up to 1024 vertices) stays bounded too.
constexpr size_t kMaxPathPoints = 16384;

// A path a script made: what its generations keep (the flattened outline,
// cached by the path, and the soups of every generation, which add up until
// a clear) counts against the state's memory bound until the path goes. The
// subdivision it asked for is kept to foresee those sizes.
class ScriptPath : public SvgaPathData {
public:
    explicit ScriptPath(lua_State* owner) : owner_(owner) {}
    ~ScriptPath() override { ReleaseScriptStorage(owner_, charged_ + soupsCharged_); }
    // A clear deletes the soups and gives back what they were charged.
    void releaseSoups() {
        ReleaseScriptStorage(owner_, soupsCharged_);
        soupsCharged_ = 0;
    }
    unsigned step = 18;
    uint64_t charged_ = 0;
    uint64_t soupsCharged_ = 0;

private:
    lua_State* owner_;
};

// Vertices of the path's flattening: one a point, the subdivision's a curve.
uint64_t flattenedVertices(const SvgaPathData& data, unsigned step) {
    uint64_t vertices = 0;
    for (uint8_t verb : data.path()->verbs())
        vertices += verb == SvgPath::kCubic || verb == SvgPath::kQuad ? step : verb == SvgPath::kClose ? 0 : 1;
    return vertices;
}

// Charges what a generation will keep before it runs (raising the budget's
// error with nothing generated past the bound): the path's points and verbs
// and its cached flattening, once, and for each vertex of the flattening a
// stroked soup's two vertices and six 16-bit indices, for every generation.
void chargeGeneration(lua_State* L, SvgaPathData& data) {
    auto* path = dynamic_cast<ScriptPath*>(&data);
    if (path == nullptr) return;
    const SvgPath& outline = *data.path();
    const uint64_t vertices = flattenedVertices(data, path->step);
    const uint64_t kept =
        8 * uint64_t(outline.points().capacity()) + uint64_t(outline.verbs().capacity()) + vertices * 8;
    if (kept > path->charged_) {
        ChargeScriptStorage(L, kept - path->charged_);
        path->charged_ = kept;
    }
    const uint64_t soups = vertices * (16 + 12);
    ChargeScriptStorage(L, soups);
    path->soupsCharged_ += soups;
}

void updateMaxSubdivideStep(SvgaPathData& data, unsigned int n) {
    data.updateMaxSubdivideStep(n);
    if (auto* path = dynamic_cast<ScriptPath*>(&data)) path->step = std::min(n, SvgPath::kMaxSubdivideStep);
}

int newPath(lua_State* L) {
    ObjectRecord* r = pushOwnedRecord<SvgaPathData>(L);
    r->object = new ScriptPath(MainState(L));
    return 1;
}

// The picture of width x height pixels of 4 bytes each must lie in the
// array, and the capacity in the output array. A negative capacity writes
// nothing and goes on to the call (for the corners it is the library's
// error below -1), and so does a value that is no ByteArray: the library
// refuses a picture over no pixels, and reads none of an empty one.
bool pictureFits(const char* what, ArrayRef<uint8_t> pixels, int width, int height, ArrayRef<float> out, int capacity) {
    const bool picture = pixels.data != nullptr;
    if (width < 0 || height < 0 || (picture && uint64_t(width) * uint64_t(height) * 4 > pixels.count)) {
        _LogError(kTag, "ImageProc.%s, a %d x %d picture does not fit the %zu bytes given.", what, width, height,
                  pixels.count);
        return false;
    }
    if (capacity > 0 && size_t(capacity) > out.count) {
        _LogError(kTag, "ImageProc.%s, a capacity of %d floats does not fit the %zu given.", what, capacity, out.count);
        return false;
    }
    return true;
}

void findContours(ArrayRef<uint8_t> pixels, _SF_PixelFormat format, int width, int height, int mode, int method,
                  ArrayRef<float> out, int capacity) {
    if (!pictureFits("FindContours", pixels, width, height, out, capacity)) return;
    ImageProc::FindContours(pixels.data, format, width, height, mode, method, out.data, capacity);
}

int findCorners(ArrayRef<uint8_t> pixels, _SF_PixelFormat format, int width, int height, double quality,
                double minDistance, ArrayRef<float> out, int capacity) {
    if (!pictureFits("FindCorners", pixels, width, height, out, capacity)) return 0;
    return ImageProc::FindCorners(pixels.data, format, width, height, quality, minDistance, out.data, capacity);
}

// A cleared path has no commands, but the engine keeps its last flattening
// and would triangulate the old shape again: until a command comes, the
// script value remembers the clearing (its user value) and a generation
// makes no soups.
void markCleared(lua_State* L, bool cleared) {
    if (cleared)
        lua_pushboolean(L, 1);
    else
        lua_pushnil(L);
    lua_setuservalue(L, 1);
}
bool isCleared(lua_State* L) {
    const bool cleared = lua_getuservalue(L, 1) == LUA_TBOOLEAN;
    lua_pop(L, 1);
    return cleared;
}

// How many numbers a path command reads (-1: no command of that letter).
int commandValues(unsigned char verb) {
    switch (verb) {
        case 'M':
        case 'm':
        case 'L':
        case 'l':
        case 'T':
        case 't':
            return 2;
        case 'H':
        case 'h':
        case 'V':
        case 'v':
            return 1;
        case 'C':
        case 'c':
            return 6;
        case 'S':
        case 's':
        case 'Q':
        case 'q':
            return 4;
        case 'A':
        case 'a':
            return 7;
        case 'Z':
        case 'z':
            return 0;
        default:
            return -1;
    }
}

// path:addCommand(letter code, numbers): a close command takes no numbers
// (any value, or none, in their place).
int addCommand(lua_State* L) {
    SvgaPathData* path = checkObject<SvgaPathData>(L, 1);
    CheckArgCount(L, 2, 1);
    const int top = lua_gettop(L);
    // With numbers the letter is the value before them.
    const bool last = top == 2 || !(lua_type(L, top) == LUA_TUSERDATA || lua_istable(L, top) || lua_isnil(L, top));
    const int verbAt = last ? top : top - 1;
    const auto verb = static_cast<unsigned char>(Arg<int>::get(L, verbAt) & 0xFF);
    const int need = commandValues(verb);
    if (need < 0) {
        _LogError(kTag, "SvgaPathData:addCommand, no path command '%c'.", verb);
        return 0;
    }
    if (path->path()->points().size() >= kMaxPathPoints) {
        _LogError(kTag, "SvgaPathData:addCommand, %zu points are the most.", kMaxPathPoints);
        return 0;
    }
    if (need == 0) {
        static const float none[1] = {0};
        path->addCommand(verb, none);
        markCleared(L, false);
        return 0;
    }
    if (last) luaL_error(L, "SvgaPathData:addCommand: command '%c' needs %d numbers", verb, need);
    ArrayRef<const float> values = Arg<ArrayRef<const float>>::get(L, top);
    if (values.count < size_t(need)) {
        _LogError(kTag, "SvgaPathData:addCommand, command '%c' needs %d numbers, the array holds %zu.", verb, need,
                  values.count);
        return 0;
    }
    path->addCommand(verb, values.data);
    markCleared(L, false);
    return 0;
}

// The soups about to go: their handles die first.
void forgetSoups(lua_State* L, SvgaPathData& path) {
    for (int i = 0; i < path.getTriangleSoupCount(); ++i) ForgetObject(L, path.getTriangleSoup(i));
}

// A generation appends its soups: those made before stay, with their handles.
int generateTriangles(lua_State* L) {
    SvgaPathData* path = checkObject<SvgaPathData>(L, 1);
    if (isCleared(L)) return 0;
    chargeGeneration(L, *path);
    path->generateTriangles();
    return 0;
}
int generateStrokeTriangles(lua_State* L) {
    SvgaPathData* path = checkObject<SvgaPathData>(L, 1);
    CheckArgCount(L, 2, 2);
    const float width = Arg<float>::get(L, lua_gettop(L) - 1);
    const bool caps = lua_toboolean(L, lua_gettop(L)) != 0;
    if (isCleared(L)) return 0;
    chargeGeneration(L, *path);
    path->generateStrokeTriangles(width, caps);
    return 0;
}
int clear(lua_State* L) {
    SvgaPathData* path = checkObject<SvgaPathData>(L, 1);
    forgetSoups(L, *path);
    path->clear();
    if (auto* made = dynamic_cast<ScriptPath*>(path)) made->releaseSoups();
    markCleared(L, true);
    return 0;
}

// A soup handle keeps its path's script value alive.
int getTriangleSoup(lua_State* L) {
    CheckArgCount(L, 2, 1);
    SvgaPathData* path = checkObject<SvgaPathData>(L, 1);
    TriangleSoup* soup = path->getTriangleSoup(Arg<int>::get(L, lua_gettop(L)));
    objPush(L, soup);
    if (soup != nullptr && lua_type(L, -1) == LUA_TUSERDATA) {
        lua_pushvalue(L, 1);
        lua_setuservalue(L, -2);
    }
    return 1;
}

template <unsigned short TriangleSoup::*Count>
int readCount(lua_State* L, TriangleSoup* soup, const char*) {
    lua_pushinteger(L, soup->*Count);
    return 1;
}
// An assignment stores the low 16 bits of the number (any other value
// stores 0) and gives the stored value back.
template <unsigned short TriangleSoup::*Count>
void writeCount(lua_State* L, TriangleSoup* soup, const char*) {
    soup->*Count = Arg<unsigned short>::wrapped(L, 3);
    lua_pushinteger(L, soup->*Count);
}

// Copies whole vertices (x, y each) of the soup, as many as `capacity`
// floats hold; a float left over at the end stays as it was.
void getVertices(TriangleSoup& soup, ArrayRef<float> out, int capacity) {
    if (capacity < 0 || size_t(capacity) > out.count) {
        _LogError(kTag, "TriangleSoup:getVertices, a capacity of %d floats does not fit the %zu given.", capacity,
                  out.count);
        return;
    }
    const size_t n = std::min<size_t>({size_t(capacity) / 2, soup.vertCount, soup.vertCapacity});
    for (size_t i = 0; i < n; ++i) {
        out.data[2 * i] = soup.vertices[i].x;
        out.data[2 * i + 1] = soup.vertices[i].y;
    }
}

void getIndices(TriangleSoup& soup, ArrayRef<int32_t> out, int capacity) {
    if (capacity < 0 || size_t(capacity) > out.count) {
        _LogError(kTag, "TriangleSoup:getIndices, a capacity of %d indices does not fit the %zu given.", capacity,
                  out.count);
        return;
    }
    const size_t n = std::min<size_t>({size_t(capacity), soup.indexCount, soup.indexCapacity});
    for (size_t i = 0; i < n; ++i) out.data[i] = soup.indices[i];
}

}  // namespace

void luaWrapperPrivate::luaRegClass_animation2d(lua_State* L) {
    // Members are documented since 3.6 with empty texts and no parameters;
    // the path's constructor and the soup's counts since 4.5.
    const char* const d = "";
    const char* const since = "3.6";
    reg_cclass<ImageProc>::reg(L, "ImageProc", "", "", "3.6")
        .static_method("FindContours", &findContours, d, since, d, d, 0)
        .static_method("FindCorners", &findCorners, d, since, d, d, 0);

    auto path = reg_cclass<SvgaPathData>::reg(L, "SvgaPathData", "", "", "3.6");
    memberfield make;
    make.kind = kMemberConstructor;
    make.function = &newPath;
    path._constructor(0, make);
    if (_docGen != nullptr) DocConstructor(CollectDocArgs("constructor, no param", "4.5", 0));
    path.method("updateMaxSubdivideStep", &updateMaxSubdivideStep, d, since, d, d, 0)
        .method("updateOvalSubdivideStep", &SvgaPathData::updateOvalSubdivideStep, d, since, d, d, 0)
        .raw_method("addCommand", &addCommand, 1, d, since, d, d, 0)
        .raw_method("generateTriangles", &generateTriangles, 0, d, since, d, d, 0)
        .raw_method("generateStrokeTriangles", &generateStrokeTriangles, 2, d, since, d, d, 0)
        .method("getTriangleSoupCount", &SvgaPathData::getTriangleSoupCount, d, since, d, d, 0)
        .raw_method("getTriangleSoup", &getTriangleSoup, 1, d, since, d, d, 0)
        .raw_method("clear", &clear, 0, d, since, d, d, 0);

    reg_cclass<TriangleSoup>::reg(L, "TriangleSoup", "", "", "3.6")
        .property_custom("vertCount", &readCount<&TriangleSoup::vertCount>, &writeCount<&TriangleSoup::vertCount>,
                         "vertCount", "4.5", "int")
        .property_custom("indexCount", &readCount<&TriangleSoup::indexCount>, &writeCount<&TriangleSoup::indexCount>,
                         "indexCount", "4.5", "int")
        .property_custom("triangleCount", &readCount<&TriangleSoup::triangleCount>,
                         &writeCount<&TriangleSoup::triangleCount>, "triangleCount", "4.5", "int")
        .method("getVertices", &getVertices, d, since, d, d, 0)
        .method("getIndices", &getIndices, d, since, d, d, 0);
}

}  // namespace LuaCpp
}  // namespace SaffraFilter
