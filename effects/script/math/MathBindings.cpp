#include "effects/script/math/MathBindings.h"

#include <mutex>
#include <stdexcept>

#include "effects/foundation/MathTypes.h"
#include "effects/script/core/LuaBinding.h"
#include "effects/script/core/LuaWrapper.h"
#include "effects/script/core/TypedArrays.h"

namespace SaffraFilter {
namespace LuaCpp {

// A matrix column or row index: the script integer by its low 32 bits, as
// the engine's 32-bit parameter receives it, never refused for its size.
struct LowBits32 {
    uint32_t bits = 0;
};
template <>
struct HasOwnConversion<LowBits32> : std::true_type {};
template <>
struct Arg<LowBits32> {
    using Storage = LowBits32;
    static Storage get(lua_State* L, int i) { return {static_cast<uint32_t>(Arg<int32_t>::wrapped(L, i))}; }
    static LowBits32 value(Storage& s) { return s; }
};

int luaWrapperPrivate::Vec2f_MetaClass_tostring(lua_State* L) {
    const Vec2f* v = checkObject<Vec2f>(L, 1);
    lua_pushfstring(L, "Vec2f %p [%f, %f]", static_cast<const void*>(v), double(v->x), double(v->y));
    return 1;
}
int luaWrapperPrivate::Vec3f_MetaClass_tostring(lua_State* L) {
    const Vec3f* v = checkObject<Vec3f>(L, 1);
    lua_pushfstring(L, "Vec3f %p [%f, %f, %f]", static_cast<const void*>(v), double(v->x), double(v->y), double(v->z));
    return 1;
}
int luaWrapperPrivate::Vec4f_MetaClass_tostring(lua_State* L) {
    const Vec4f* v = checkObject<Vec4f>(L, 1);
    lua_pushfstring(L, "Vec4f %p [%f, %f, %f, %f]", static_cast<const void*>(v), double(v->x), double(v->y),
                    double(v->z), double(v->w));
    return 1;
}
int luaWrapperPrivate::Matrix4f_MetaClass_tostring(lua_State* L) {
    const Matrix4f* m = checkObject<Matrix4f>(L, 1);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    lua_pushfstring(L, "Matrix4f %p [", static_cast<const void*>(m));
    luaL_addvalue(&b);
    for (int c = 0; c < 4; ++c) {
        lua_pushfstring(L, "%s[%f, %f, %f, %f]", c ? ", " : "", double(m->m[c * 4]), double(m->m[c * 4 + 1]),
                        double(m->m[c * 4 + 2]), double(m->m[c * 4 + 3]));
        luaL_addvalue(&b);
    }
    luaL_addchar(&b, ']');
    luaL_pushresult(&b);
    return 1;
}

namespace {

void checkIndex(uint32_t i, uint32_t count) {
    if (i >= count) throw std::out_of_range("index out of range");
}

// Matrix operations that take raw element memory get spans with a length.
void matrixSet(Matrix4f& m, ArrayRef<const float> values) {
    if (values.count < 16) throw std::length_error("16 floats expected");
    m.set(values.data);
}
void matrixExtract3x3(const Matrix4f& m, ArrayRef<float> out) {
    if (out.count < 9) throw std::length_error("a FloatArray of at least 9 elements expected");
    float block[3][3];
    m.extractMatrix3x3f(block);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out.data[r * 3 + c] = block[r][c];
}
void matrixSetCol(Matrix4f& m, LowBits32 i, const Vec4f& v) {
    checkIndex(i.bits, 4);
    m.setCol(i.bits, v);
}
// matrix:getCol(i) and getRow(i): the index is the last value of the call;
// a call without one reads the matrix's own place, which is no number, as
// index 0.
template <Vec4f (Matrix4f::*Get)(int) const>
int matrixColumnOrRow(lua_State* L) {
    const Matrix4f* m = checkObject<Matrix4f>(L, 1);
    const uint32_t i = Arg<LowBits32>::get(L, lua_gettop(L)).bits;
    if (i >= 4) luaL_error(L, "index out of range");
    pushOwnedCopy(L, (m->*Get)(static_cast<int>(i)));
    return 1;
}
// An owned copy, so no script can change the shared identity.
Quaternion quaternionIdentity() { return Quaternion::identity(); }

}  // namespace

void regMetaMethod(lua_State* L, const char* className, const Entry& entry) {
    lua_getfield(L, LUA_REGISTRYINDEX, kLibTable);
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, className);
        if (lua_istable(L, -1)) {
            lua_pushstring(L, entry.first);
            lua_pushcfunction(L, entry.second);
            lua_rawset(L, -3);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

void luaWrapperPrivate::luaRegClass_Vec2f(lua_State* L) {
    reg_cclass<Vec2f>::reg(L, "Vec2f", "", "", "3.6")
        .constructor<>("constructor, no param", "3.2", 0)
        .constructor<float, float>("constructor, 2 param", "3.2", 2, "float", "x", "float", "y")
        .property("x", &Vec2f::x, "x", "3.2", "float")
        .property("y", &Vec2f::y, "y", "3.2", "float")
        .method("length", &Vec2f::length, "", "3.6", "", "", 0)
        .method("sqrLength", &Vec2f::sqrLength, "", "3.6", "", "", 0)
        .method("dot", &Vec2f::dot, "", "3.6", "", "", 0)
        .method("cross", &Vec2f::cross, "", "3.6", "", "", 0)
        .operator_add()
        .operator_sub()
        .operator_mul<Vec2f, float>()
        .operator_div<Vec2f, float>()
        .operator_neg()
        .operator_eq()
        .static_method("Angle", &Vec2f::Angle, "", "3.6", "", "", 0);
    // The name as registered, read under the class lock; the metatable
    // change itself touches only this state.
    const std::string name = luaRegisterClass<Vec2f>::className();
    regMetaMethod(L, name.c_str(), {"__tostring", luaWrapperPrivate::Vec2f_MetaClass_tostring});
}

void luaWrapperPrivate::luaRegClass_Vec3f(lua_State* L) {
    reg_cclass<Vec3f>::reg(L, "Vec3f", "", "", "3.6")
        .constructor<>("constructor, no param", "3.2", 0)
        .constructor<float, float, float>("constructor, 3 param", "3.2", 3, "float", "x", "float", "y", "float", "z")
        .property("x", &Vec3f::x, "x", "3.2", "float")
        .property("y", &Vec3f::y, "y", "3.2", "float")
        .property("z", &Vec3f::z, "z", "3.2", "float")
        .method("set", &Vec3f::set, "", "3.6", "", "", 0)
        .method("length", &Vec3f::length, "", "3.6", "", "", 0)
        .method("dot", &Vec3f::dot, "", "3.6", "", "", 0)
        .method("cross", &Vec3f::cross, "", "3.6", "", "", 0)
        .method("sqrLength", &Vec3f::sqrLength, "", "3.6", "", "", 0)
        .method("normalized", &Vec3f::normalized, "", "3.6", "", "", 0)
        .method("normalize", &Vec3f::normalize, "", "3.6", "", "", 0)
        .method("toRotation", &Vec3f::toRotation, "", "3.6", "", "", 0)
        .method("lerp", &Vec3f::lerp, "", "3.6", "", "", 0)
        .operator_add()
        .operator_sub()
        .operator_mul<Vec3f, float>()
        .operator_div<Vec3f, float>()
        .operator_neg()
        .operator_eq()
        .static_method("Lerp", &Vec3f::Lerp, "", "3.6", "", "", 0)
        .static_method("Normalize", &Vec3f::Normalize, "", "3.6", "", "", 0)
        .static_method("Angle", &Vec3f::Angle, "", "3.6", "", "", 0);
    const std::string name = luaRegisterClass<Vec3f>::className();
    regMetaMethod(L, name.c_str(), {"__tostring", luaWrapperPrivate::Vec3f_MetaClass_tostring});
}

void luaWrapperPrivate::luaRegClass_Vec4f(lua_State* L) {
    reg_cclass<Vec4f>::reg(L, "Vec4f", "", "", "3.6")
        .constructor<>("constructor, no param", "3.2", 0)
        .constructor<float, float, float, float>("constructor, 4 param", "3.2", 4, "float", "x", "float", "y", "float",
                                                 "z", "float", "w")
        .property("x", &Vec4f::x, "x", "3.2", "float")
        .property("y", &Vec4f::y, "y", "3.2", "float")
        .property("z", &Vec4f::z, "z", "3.2", "float")
        .property("w", &Vec4f::w, "w", "3.2", "float")
        .method("set", &Vec4f::set, "", "3.6", "", "", 0)
        .operator_add()
        .operator_sub()
        .operator_mul<Vec4f, float>()
        .operator_div<Vec4f, float>()
        .operator_neg()
        .operator_eq();
    const std::string name = luaRegisterClass<Vec4f>::className();
    regMetaMethod(L, name.c_str(), {"__tostring", luaWrapperPrivate::Vec4f_MetaClass_tostring});
}

void luaRegClass_Vec2i(lua_State* L) {
    reg_cclass<Vec2i>::reg(L, "Vec2i", "", "", "3.6")
        .constructor<>("constructor, no param", "3.2", 0)
        .property("x", &Vec2i::x, "x", "3.2", "int")
        .property("y", &Vec2i::y, "y", "3.2", "int");
}

void luaRegClass_Vec3us(lua_State* L) {
    reg_cclass<Vec3us>::reg(L, "Vec3us", "", "", "3.6")
        .constructor<>("constructor, no param", "3.2", 0)
        .property("x", &Vec3us::x, "x", "3.2", "int")
        .property("y", &Vec3us::y, "y", "3.2", "int")
        .property("z", &Vec3us::z, "z", "3.2", "int")
        .operator_add()
        .operator_sub()
        .operator_mul<Vec3us, int>()
        .operator_div<Vec3us, int>()
        .operator_neg()
        .operator_eq();
}

void luaWrapperPrivate::luaRegClass_Matrix4f(lua_State* L) {
    reg_cclass<Matrix4f>::reg(L, "Matrix4f", "", "", "3.6")
        .constructor<>("constructor, no param", "3.2", 0)
        .constructor<Quaternion>("constructor, 1 param", "4.3", 1, "Quaternion", "quaternion")
        .property("x", &Matrix4f::m, "float values", "3.2", "float[]")
        .method("set", &matrixSet, "", "3.6", "", "", 0)
        .method("multiplyPoint3x4", &Matrix4f::multiplyPoint3x4, "", "3.6", "", "", 0)
        .method("multiplyDirection", &Matrix4f::multiplyDirection, "", "3.6", "", "", 0)
        .method("setIdentity", &Matrix4f::setIdentity, "", "3.6", "", "", 0)
        .method("setZero", &Matrix4f::setZero, "", "3.6", "", "", 0)
        .method("mult33Vec", &Matrix4f::mult33Vec)
        .method("translate", &Matrix4f::translate, "", "3.6", "", "", 0)
        .method("scale", &Matrix4f::scale, "", "3.6", "", "", 0)
        .method("scaleMix", &Matrix4f::scaleMix, "", "3.6", "", "", 0)
        .method("rotate", &Matrix4f::rotate, "", "3.6", "", "", 0)
        .method("transposed", &Matrix4f::transposed, "", "3.6", "", "", 0)
        .method("determinant", &Matrix4f::determinant, "", "3.6", "", "", 0)
        .method("inverted", &Matrix4f::inverted, "", "3.6", "", "", 0)
        .method("decompose", &Matrix4f::decompose, "", "3.6", "", "", 0)
        .method("extractMatrix3x3f", &matrixExtract3x3)
        .method("setCol", &matrixSetCol, "", "3.6", "", "", 0)
        // The index may be left out (index 0): they need no argument.
        .raw_method("getCol", &matrixColumnOrRow<&Matrix4f::getCol>, 0, "", "3.6", "", "", 0)
        .raw_method("getRow", &matrixColumnOrRow<&Matrix4f::getRow>, 0, "", "3.6", "", "", 0)
        .method("getTrans", &Matrix4f::getTrans, "", "3.6", "", "", 0)
        .method("getScaleLen", &Matrix4f::getScaleLen, "", "3.6", "", "", 0)
        .method("getScale", &Matrix4f::getScale, "", "3.6", "", "", 0)
        .method("getQuat", &Matrix4f::getQuat, "", "3.6", "", "", 0)
        .method("getRot", &Matrix4f::getRot, "", "3.6", "", "", 0)
        .operator_add()
        .operator_mul<Matrix4f, float>()
        .operator_mul<Vec3f, const Vec3f&>()
        .operator_mul<Vec4f, const Vec4f&>()
        .operator_mul<Matrix4f, const Matrix4f&>()
        .static_method("ReflectMat", &Matrix4f::ReflectMat, "", "3.6", "", "", 0)
        .static_method("TransMat", &Matrix4f::TransMat, "", "3.6", "", "", 0)
        .static_method("RotMat", &Matrix4f::RotMat, "build rotation matrix", "3.2", "[Matrix4f](#matrix4f)",
                       "rotation matrix", 3, "float", "x,in radians", "float", "y,in radians", "float", "z,in radians")
        .static_method("ScaleMat", &Matrix4f::ScaleMat, "", "3.6", "", "", 0)
        .static_method("LookAtMat", &Matrix4f::LookAtMat, "", "3.6", "", "", 0)
        .static_method("PerspectiveMat", &Matrix4f::PerspectiveMat, "build perspective matrix", "3.2",
                       "[Matrix4f](#matrix4f)", "perspective matrix", 4, "float", "fov,in degree", "float", "aspect",
                       "float", "near", "float", "far")
        .static_method("OrthoMat", &Matrix4f::OrthoMat, "", "3.6", "", "", 0)
        .static_method("TRS", &Matrix4f::TRS, "", "3.6", "", "", 0);
    regMetaMethod(L, "Matrix4f", {"__tostring", luaWrapperPrivate::Matrix4f_MetaClass_tostring});
}

void luaRegClass_Quaternion(lua_State* L) {
    reg_cclass<Quaternion>::reg(L, "Quaternion", "", "", "3.6")
        .constructor<>("constructor, no param", "3.2", 0)
        .constructor<float, float, float, float>("constructor, 4 param", "3.2", 4, "float", "x", "float", "y", "float",
                                                 "z", "float", "w")
        .property("x", &Quaternion::x, "x", "3.2", "float")
        .property("y", &Quaternion::y, "y", "3.2", "float")
        .property("z", &Quaternion::z, "z", "3.2", "float")
        .property("w", &Quaternion::w, "w", "3.2", "float")
        .method("slerp", &Quaternion::slerp, "", "3.6", "", "", 0)
        .method("nlerp", &Quaternion::nlerp, "", "3.6", "", "", 0)
        .method("inverted", &Quaternion::inverted, "", "3.6", "", "", 0)
        .method("toEulerAngles", &Quaternion::toEulerAngles, "", "3.6", "", "", 0)
        .operator_mul<Vec3f, const Vec3f&>()
        .operator_mul<Quaternion, const Quaternion&>()
        .static_method("AngleAxis", &Quaternion::AngleAxis, "", "3.6", "", "", 0)
        .static_method("FromToRotation", &Quaternion::FromToRotation, "", "3.6", "", "", 0)
        .static_method("LookRotation", &Quaternion::LookRotation, "", "3.6", "", "", 0)
        .static_method("Euler", &Quaternion::Euler)
        .static_method("EulerRadians", &Quaternion::EulerRadians)
        .static_method("EulerDegree", &Quaternion::EulerDegree, "", "3.6", "", "", 0)
        .static_method("Identity", &quaternionIdentity);
}

void luaRegClass_Color(lua_State* L) {
    reg_cclass<Color>::reg(L, "Color", "", "", "3.6")
        .constructor<>("constructor, no param", "3.2", 0)
        .constructor<float, float, float, float>("constructor, 4 param", "3.2", 4, "float", "r", "float", "g", "float",
                                                 "b", "float", "a")
        .property("r", &Color::r, "r", "3.2", "float")
        .property("g", &Color::g, "g", "3.2", "float")
        .property("b", &Color::b, "b", "3.2", "float")
        .property("a", &Color::a, "a", "3.2", "float");
}

void RegisterMathClasses(lua_State* L) {
    luaWrapperPrivate::luaRegClass_Vec2f(L);
    luaWrapperPrivate::luaRegClass_Vec3f(L);
    luaWrapperPrivate::luaRegClass_Vec4f(L);
    luaRegClass_Vec2i(L);
    luaRegClass_Vec3us(L);
    luaWrapperPrivate::luaRegClass_Matrix4f(L);
    luaRegClass_Quaternion(L);
    luaRegClass_Color(L);
}

void InstallMathClasses() {
    static std::once_flag once;
    std::call_once(once, [] { AddStateRegistration(RegisterMathClasses, RegistrationPlace::kAfterGpuObjects); });
}

}  // namespace LuaCpp
}  // namespace SaffraFilter
