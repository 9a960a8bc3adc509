#include <gtest/gtest.h>

#include <string>

#include "effects/foundation/MathTypes.h"
#include "effects/script/core/DocGen.h"
#include "effects/script/core/LuaWrapper.h"
#include "effects/script/core/TypedArrays.h"
#include "effects/script/core/tests/ConformanceWalk.h"
#include "effects/script/core/tests/ScriptTestSupport.h"
#include "effects/script/math/MathBindings.h"

namespace SaffraFilter::LuaCpp {
namespace {

// Every class a state of this program registers: the walks read their
// members from the classes' own member records.
using AllClasses = testing::ClassList<Integer64, ByteArray, IntArray, FloatArray, SFHandleArray, Uint16Array, Vec2f,
                                      Vec3f, Vec4f, Vec2i, Vec3us, Matrix4f, Quaternion, Color>;

using testing::Case;
using testing::eval;

class MathBindingsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InstallMathClasses(); }
    void run(std::initializer_list<Case> cases) {
        for (const Case& c : cases) EXPECT_EQ(eval(w.getRaw(), c.code), c.expected) << c.code;
    }
    luaWrapper w;
};

// With a documentation collector installed, each math class hands it its
// constructors, its components, its methods and class functions (empty texts
// where nothing is said of them); the operator members and the plainly
// inserted members reach it in no way.
TEST(MathDocumentation, TheCollectorReceivesEachMathClassTexts) {
    InstallMathClasses();
    DocGen gen;
    _docGen = &gen;
    { luaWrapper w; }
    _docGen = nullptr;
    auto find = [&](const std::string& name) -> const DocGen::Class* {
        for (const DocGen::Class& k : gen.classes())
            if (k.name == name) return &k;
        return nullptr;
    };
    auto describe = [](const DocGen::Method& m) {
        std::string t = m.description + "|" + m.since + "|" + m.returnType + "|" + m.returnDescription;
        for (const DocGen::Param& p : m.params) t += "|" + p.type + ":" + p.description;
        return t;
    };
    struct Row {
        const char* name;
        const char* methods;
        const char* properties;
        int at;  // the member whose texts are checked
        const char* texts;
    } rows[] = {
        {"Vec2f", "ctor:new ctor:new length sqrLength dot cross static:Angle ", "x:float y:float ", 1,
         "constructor, 2 param|3.2|||float:x|float:y"},
        {"Vec3f",
         "ctor:new ctor:new set length dot cross sqrLength normalized normalize toRotation lerp static:Lerp "
         "static:Normalize static:Angle ",
         "x:float y:float z:float ", 1, "constructor, 3 param|3.2|||float:x|float:y|float:z"},
        {"Vec4f", "ctor:new ctor:new set ", "x:float y:float z:float w:float ", 2, "|3.6||"},
        {"Vec2i", "ctor:new ", "x:int y:int ", 0, "constructor, no param|3.2||"},
        {"Vec3us", "ctor:new ", "x:int y:int z:int ", 0, "constructor, no param|3.2||"},
        {"Matrix4f",
         "ctor:new ctor:new set multiplyPoint3x4 multiplyDirection setIdentity setZero translate scale scaleMix "
         "rotate transposed determinant inverted decompose setCol getCol getRow getTrans getScaleLen getScale "
         "getQuat getRot static:ReflectMat static:TransMat static:RotMat static:ScaleMat static:LookAtMat "
         "static:PerspectiveMat static:OrthoMat static:TRS ",
         "x:float[] ", 25,
         "build rotation matrix|3.2|[Matrix4f](#matrix4f)|rotation matrix|float:x,in radians|float:y,in "
         "radians|float:z,in radians"},
        {"Quaternion",
         "ctor:new ctor:new slerp nlerp inverted toEulerAngles static:AngleAxis static:FromToRotation "
         "static:LookRotation static:EulerDegree ",
         "x:float y:float z:float w:float ", 1, "constructor, 4 param|3.2|||float:x|float:y|float:z|float:w"},
        {"Color", "ctor:new ctor:new ", "r:float g:float b:float a:float ", 1,
         "constructor, 4 param|3.2|||float:r|float:g|float:b|float:a"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const DocGen::Class* c = find(r.name);
        ASSERT_NE(c, nullptr);
        std::string methods, properties;
        for (const DocGen::Method& m : c->methods)
            methods += (m.isConstructor ? "ctor:" : m.isStatic ? "static:" : "") + m.name + " ";
        for (const DocGen::Property& p : c->properties) {
            properties += p.name + ":" + p.type + " ";
            EXPECT_EQ(p.since, "3.2") << p.name;
        }
        EXPECT_EQ(methods, r.methods);
        EXPECT_EQ(properties, r.properties);
        ASSERT_GT(c->methods.size(), size_t(r.at));
        EXPECT_EQ(describe(c->methods[size_t(r.at)]), r.texts);
    }
    const DocGen::Class* matrix = find("Matrix4f");
    ASSERT_NE(matrix, nullptr);
    ASSERT_FALSE(matrix->properties.empty());
    EXPECT_EQ(matrix->properties[0].description, "float values");
    EXPECT_EQ(describe(matrix->methods[1]), "constructor, 1 param|4.3|||Quaternion:quaternion");
}

// The owned vectors and matrices print through the private part's text
// forms, which their classes' owning metatables hold.
TEST_F(MathBindingsTest, OwnedValuesPrintThroughThePrivatePartsTextForms) {
    lua_State* L = w.getRaw();
    const struct {
        const char* name;
        lua_CFunction form;
    } classes[] = {
        {"Vec2f", &luaWrapperPrivate::Vec2f_MetaClass_tostring},
        {"Vec3f", &luaWrapperPrivate::Vec3f_MetaClass_tostring},
        {"Vec4f", &luaWrapperPrivate::Vec4f_MetaClass_tostring},
        {"Matrix4f", &luaWrapperPrivate::Matrix4f_MetaClass_tostring},
    };
    for (const auto& c : classes) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(lua_getfield(L, LUA_REGISTRYINDEX, "saffrafilter.lualib"), LUA_TTABLE);
        ASSERT_EQ(lua_getfield(L, -1, c.name), LUA_TTABLE);
        lua_getfield(L, -1, "__tostring");
        EXPECT_EQ(lua_tocfunction(L, -1), c.form);
        lua_pop(L, 3);
    }
    lua_pushcfunction(L, &luaWrapperPrivate::Vec2f_MetaClass_tostring);
    ASSERT_EQ(luaL_dostring(L, "return Vec2f.new(1, 2.5)"), LUA_OK);
    lua_call(L, 1, 1);
    const std::string text = lua_tostring(L, -1);
    lua_pop(L, 1);
    EXPECT_EQ(text.substr(0, 6), "Vec2f ");
    EXPECT_EQ(text.substr(text.size() - 10), "[1.0, 2.5]");
}

TEST_F(MathBindingsTest, Vec2f) {
    run({
        {"local v = Vec2f.new() return v.x .. ',' .. v.y", "0,0"},
        {"return math.type(Vec2f.new(1, 2).x)", "integer"},
        {"return Vec2f.new(0.5, 0).x", "0.5"},
        {"return Vec2f.new(3, 4):length()", "5"},
        {"local v = Vec2f.new(1, 2) v.x = '2.5' return v.x", "2.5"},
        {"local v = Vec2f.new(1, 2) v.x = 'abc' v.y = true return v.x .. ',' .. v.y", "0,0"},
        {"local v = Vec2f.new(1, 2) v.x = nil return v.x", "0"},
        {"local q = Quaternion.new() q.w = {} return q.w", "0"},
        {"local v = Vec2f.new() v.foo = 1 v.length = 1 return tostring(v.foo) .. type(v.length)", "nilfunction"},
        {"local v = Vec2f.new() local w = v w.x = 7 return v.x", "7"},
        {"local v = Vec2f.new(1, 2) * 2.5 return v.x .. ',' .. v.y", "2.5,5"},
        {"local v = Vec2f.new(1, 2) * '2' return v.y", "4"},
        {"return tostring(Vec2f.new(1, 2) * 2)", "nil"},
        {"return tostring(2.5 * Vec2f.new(1, 2))", "nil"},
        {"return tostring(Vec2f.new(1, 2) * Vec2f.new())", "nil"},
        {"return (Vec2f.new(4, 2) / 2.0).x", "2"},
        {"return tostring(Vec2f.new(4, 2) / 2)", "nil"},
        {"local a, b = Vec2f.new(1, 2), Vec2f.new(3, 4) local c = a + b return c.x .. c.y .. a.x .. b.x", "4613"},
        {"local v = -Vec2f.new(1, 2) return v.x .. ',' .. v.y", "-1,-2"},
        {"return Vec2f.new(1, 2) == Vec2f.new(1, 2)", "true"},
        {"return Vec2f.new(1, 2) == Vec2f.new(1, 2.001)", "false"},
        {"return Vec2f.new(1, 2) < Vec2f.new(3, 4)", "false"},
        {"return Vec2f.new() == Vec3f.new()", "false"},
        {"return Vec2f.Angle(Vec2f.new(1, 0), Vec2f.new(0, 1))", "90"},
        {"return Vec2f.Angle(Vec2f.new(0, 1), Vec2f.new(1, 0))", "-90"},
        {"return tostring(Vec2f.new(1, 2.5)):match('%[.*%]')", "[1.0, 2.5]"},
        {"local v, w = Vec2f.new(1, 2), Vec2f.new(3, 4) return v['operator+'](v, w).x", "4"},
        {"return Vec2f.new(1, 2, 3)", "ERROR: Vec2f: unsupport 3 arguments constructor, constructor_size = [2]\n"},
        {"return Vec2f:new(1, 2)", "ERROR: Vec2f: unsupport 3 arguments constructor, constructor_size = [2]\n"},
        {"local v = Vec2f.new('1.5', {}) return v.x .. ',' .. v.y", "1.5,0"},
    });
}

TEST_F(MathBindingsTest, Vec3fVec4fIntegerVectorsAndColor) {
    run({
        {"local v = Vec3f.new(1, 2, 3) v:set(4, 5, 6) return v.x + v.y + v.z", "15"},
        {"return Vec3f.new(3, 0, 4):normalized().z", "0.80000001192093"},
        // Scaled by the reciprocal of the length, which rounds otherwise
        // than a division would (0.70710676908493 divided).
        {"return Vec3f.new(5, 5, 0):normalized().x", "0.70710682868958"},
        {"local v = Vec3f.new(5, 0, 5) v:normalize() return v.z", "0.70710682868958"},
        {"return Vec3f.Normalize(Vec3f.new(0, 5, 5)).y", "0.70710682868958"},
        {"local v = Vec3f.new(0, 3, 0) v:normalize() return v.y", "1"},
        {"return Vec3f.new(1, 0, 0):cross(Vec3f.new(0, 1, 0)).z", "1"},
        {"return Vec3f.Lerp(Vec3f.new(0, 0, 0), Vec3f.new(2, 4, 6), 0.5).y", "2"},
        {"return Vec3f.Angle(Vec3f.new(1, 0, 0), Vec3f.new(0, 0, 1))", "90"},
        {"return (Vec4f.new(1, 2, 3, 4) + Vec4f.new(1, 1, 1, 1)).w", "5"},
        {"local v = Vec4f.new() v:set(1, 2, 3, 4) return v.w", "4"},
        {"local v = Vec2i.new() v.x = 2.9 v.y = 4294967297 return v.x .. ',' .. v.y", "2,1"},
        {"local v = Vec3us.new() v.x = 65537 v.y = -1 return v.x .. ',' .. v.y", "1,65535"},
        {"local v = Vec3us.new() v.x = 10 local w = v * 3 return w.x", "30"},
        {"local v = Vec3us.new() v.x = 10 return tostring(v * 3.5)", "nil"},
        {"local v = Vec3us.new() v.x = 10 return (v / 3).x", "3"},
        {"return Vec3us.new() / 0", "ERROR: division by zero"},
        {"local c = Color.new() return c.r + c.g + c.b + c.a", "4"},
        {"return Color.new(0.5, 0, 0, 1).r", "0.5"},
    });
}

// The integer vectors keep the low bits of the value truncated toward zero;
// a value that is no number stores 0, as every numeric setter does.
TEST_F(MathBindingsTest, IntegerVectorsConvertAndWrap) {
    run({
        {"function v3(x, y, z) local v = Vec3us.new() v.x, v.y, v.z = x, y, z return v end "
         "function s(v) return v.x .. ',' .. v.y .. ',' .. v.z end return 'ok'",
         "ok"},
        {"local v = Vec2i.new() return v.x .. ',' .. v.y", "0,0"},
        {"return s(Vec3us.new())", "0,0,0"},
        {"local v = Vec2i.new() v.x = 3.9 v.y = -3.9 return v.x .. ',' .. v.y", "3,-3"},
        {"local v = Vec2i.new() v.x = 2147483648 v.y = 4294967301 return v.x .. ',' .. v.y", "-2147483648,5"},
        {"local v = Vec2i.new() v.x = '12' return v.x", "12"},
        {"local v = Vec2i.new() v.x = 5 v.x = 'abc' v.y = 5 v.y = true return v.x .. ',' .. v.y", "0,0"},
        {"local v = Vec2i.new() v.x = 5 v.x = nil return v.x", "0"},
        {"local v = Vec2i.new() v.x = 1e300 v.y = 0/0 return v.x .. ',' .. v.y", "0,0"},
        {"return s(v3(70000, -1, 65536))", "4464,65535,0"},
        {"return s(v3(2.7, -3.9, '7'))", "2,65533,7"},
        {"return s(v3('x', true, nil))", "0,0,0"},
        {"return s(v3(65535, 0, 1) + v3(1, 1, 1))", "0,1,2"},
        {"return s(v3(1, 2, 3) - v3(2, 2, 2))", "65535,0,1"},
        {"return s(-v3(1, 0, 2))", "65535,0,65534"},
        {"return s(v3(30000, 2, 3) * 3) .. ' ' .. s(v3(2, 0, 1) * -1)", "24464,6,9 65534,0,65535"},
        {"return s(v3(7, 8, 9) / -2) .. ' ' .. s(v3(7, 8, 9) / 2)", "65533,65532,65532 3,4,4"},
        // Factors whose product leaves 32 bits still wrap to the low 16 bits.
        {"return s(v3(3, 1, 0) * 2147483647) .. ' ' .. s(v3(65535, 2, 1) * -2147483648)", "65533,65535,0 0,0,0"},
        // A script integer beyond 32 bits reaches the operators by its low 32 bits.
        {"return s(v3(1, 2, 3) * 4294967299) .. ' ' .. s(v3(7, 8, 9) / -4294967294)", "3,6,9 3,4,4"},
        {"local v = v3(1, 2, 3) return tostring(v * 3.0) .. tostring(v * '3') .. tostring(v * v) .. "
         "tostring(v / 2.0)",
         "nilnilnilnil"},
        {"return tostring(3 * v3(1, 2, 3))", "nil"},
        {"return tostring(v3(1, 2, 3) == v3(1, 2, 3)) .. tostring(v3(1, 2, 3) == v3(1, 2, 4))", "truefalse"},
        {"local a, b = Vec2i.new(), Vec2i.new() return tostring(a == b) .. tostring(a == a)", "falsetrue"},
        {"local v, w = v3(1, 2, 3), v3(4, 5, 6) return tostring(v < w) .. tostring(v <= w)", "falsefalse"},
        {"local v, w = Vec2i.new(), Vec2i.new() w.x = 1 return tostring(v < w) .. tostring(v <= w)", "falsefalse"},
        {"local a, b = v3(1, 1, 1), v3(2, 2, 2) local c = a + b c.x = 9 return s(a) .. ' ' .. s(c)", "1,1,1 9,3,3"},
        {"return Vec2i.new(1, 2)", "ERROR: Vec2i: unsupport 2 arguments constructor, constructor_size = [1]\n"},
        {"return Vec3us:new()", "ERROR: Vec3us: unsupport 1 arguments constructor, constructor_size = [1]\n"},
    });
}

TEST_F(MathBindingsTest, Matrix4f) {
    run({
        {"return tostring(Matrix4f.new()):match('%[%[.*')",
         "[[1.0, 0.0, 0.0, 0.0], [0.0, 1.0, 0.0, 0.0], [0.0, 0.0, 1.0, 0.0], [0.0, 0.0, 0.0, 1.0]]"},
        {"local m = Matrix4f.TransMat(1, 2, 3) return #m.x .. ' ' .. math.type(m.x[13]) .. ' ' .. m.x[13]",
         "16 float 1.0"},
        {"return Matrix4f.TransMat(1, 2, 3).x[17]", "ERROR: Index out of range"},
        {"return tostring(Matrix4f.new().x)", "FloatArray[16] readonly"},
        {"local m = Matrix4f.new() local v = m.x m:translate(5, 0, 0) return v[13]", "5.0"},
        {"local v = Matrix4f.TransMat(1, 2, 3).x collectgarbage() return v[14]", "2.0"},
        {"local m, n = Matrix4f.new(), Matrix4f.TransMat(7, 8, 9) m:set(n.x) return m:getTrans().y", "8"},
        {"local m = Matrix4f.new() local a = FloatArray.new(16) a:set(12, 4) a:set(0, 1) m:set(a) return m:getTrans().x",
         "4"},
        {"return Matrix4f.new():set(FloatArray.new(15))", "ERROR: 16 floats expected"},
        {"local out = FloatArray.new(9) Matrix4f.ScaleMat(2, 3, 4):extractMatrix3x3f(out) return out:get(0) .. out:get(4) .. out:get(8)",
         "234"},
        {"return Matrix4f.new():extractMatrix3x3f(FloatArray.new(8))",
         "ERROR: a FloatArray of at least 9 elements expected"},
        {"return Matrix4f.new():getCol(4)", "ERROR: index out of range"},
        {"return Matrix4f.new():getRow(-1)", "ERROR: index out of range"},
        // An index keeps the low 32 bits of the script integer.
        {"local c = Matrix4f.TransMat(1, 2, 3):getCol(4294967299) return c.x .. c.y .. c.z .. c.w", "1231"},
        {"local r = Matrix4f.TransMat(1, 2, 3):getRow(-4294967293) return r.x .. r.y .. r.z .. r.w", "0001"},
        {"local m = Matrix4f.new() m:setCol(-4294967294, Vec4f.new(1, 2, 3, 4)) return m.x[9] .. m.x[12]", "1.04.0"},
        {"local m = Matrix4f.new() m:setCol(3, Vec4f.new(1, 2, 3, 1)) return m:getTrans().z", "3"},
        // Without an index the matrix's own place is read, as index 0.
        {"local c = Matrix4f.TransMat(1, 2, 3):getCol() return c.x .. c.y .. c.z .. c.w", "1000"},
        {"local r = Matrix4f.TransMat(1, 2, 3):getRow() return r.x .. r.y .. r.z .. r.w", "1001"},
        {"local c = Matrix4f.TransMat(1, 2, 3):getCol(1.9) return c.x .. c.y .. c.z .. c.w", "0100"},
        {"return (Matrix4f.TransMat(1, 2, 3) * Vec3f.new(1, 1, 1)).z", "4"},
        {"return (Matrix4f.TransMat(1, 2, 3) * Vec4f.new(1, 1, 1, 0)).x", "1"},
        {"return (Matrix4f.TransMat(1, 0, 0) * Matrix4f.TransMat(2, 0, 0)):getTrans().x", "3"},
        {"return (Matrix4f.ScaleMat(2, 2, 2) * 2.0):determinant()", "128"},
        {"return tostring(Matrix4f.new() * 2)", "nil"},
        {"local t, r, s = Vec3f.new(), Vec3f.new(), Vec3f.new() Matrix4f.TRS(Vec3f.new(1, 2, 3), Quaternion.Identity(), "
         "Vec3f.new(2, 2, 2)):decompose(t, r, s) return t.z .. s.x",
         "32"},
    });
}

TEST_F(MathBindingsTest, Quaternion) {
    run({
        {"local q = Quaternion.new() return q.x + q.y + q.z + q.w", "0"},
        {"local q = Quaternion.Identity() q.w = 5 return Quaternion.Identity().w", "1"},
        {"local v = Quaternion.AngleAxis(90, Vec3f.new(0, 0, 1)) * Vec3f.new(1, 0, 0) return math.floor(v.y + 0.5)",
         "1"},
        {"local q = Quaternion.EulerDegree(0, 90, 0) * Quaternion.Identity() return string.format('%.3f', q.y)",
         "0.707"},
        {"return tostring(Quaternion.new() * 2.0)", "nil"},
        {"return Matrix4f.new(Quaternion.Identity()):determinant()", "1"},
    });
}

TEST_F(MathBindingsTest, EveryMemberRefusesWrongReceivers) {
    // The math classes through the generic checks: a method given nil, a
    // number, a table or an object of another class raises, never crashes.
    const char* walk = R"(
    local bad = {}
    for cls, list in pairs(...) do
      for name, info in pairs(list) do
        if info.kind == 1 then
          local ok, obj = pcall(function() return _G[cls].new() end)
          if ok and obj then
            local f = obj[name]
            for _, receiver in ipairs({false, 1, {}, cls == 'Color' and Vec2f.new() or Color.new()}) do
              if pcall(f, receiver) then bad[#bad + 1] = cls .. ':' .. name end
            end
            if info.arity > 0 and pcall(f, obj) then bad[#bad + 1] = cls .. ':' .. name .. ' too few' end
            pcall(f, obj, {}, {}, {}, {}, {}, {}) pcall(f, obj, 0/0, 0/0, 0/0, 0/0, 0/0, 0/0)
          end
        end
      end
    end
    return table.concat(bad, ' ')
  )";
    lua_State* L = w.getRaw();
    ASSERT_EQ(luaL_loadstring(L, walk), LUA_OK);
    ASSERT_EQ(AllClasses::PushMembers(L), "");
    ASSERT_EQ(lua_pcall(L, 1, 1, 0), LUA_OK) << lua_tostring(L, -1);
    EXPECT_STREQ(lua_tostring(L, -1), "");
    lua_pop(L, 1);
}

// The shared walk over every member and static of the math classes:
// wrong kinds, huge and not-a-number values, and one-element typed arrays
// where a matrix or a buffer is read (the sanitizer builds catch any read
// or write past them). Value classes have no destroyed handles.
TEST_F(MathBindingsTest, SharedWalkWithShortArraysAndHugeValues) {
    lua_State* L = w.getRaw();
    ASSERT_EQ(testing::runError(L,
                                "function make_dead(cls) return nil end "
                                "function other_of(cls) return cls == 'Color' and Vec2f.new() or Color.new() end"),
              "");
    lua_Integer calls = 0;
    EXPECT_EQ(AllClasses::Walk(L, &calls), "");
    EXPECT_GT(calls, 400);  // every class was reached
}

}  // namespace
}  // namespace SaffraFilter::LuaCpp
