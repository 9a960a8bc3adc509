#include "effects/script/core/LuaValues.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "effects/foundation/Log.h"
#include "effects/foundation/StringUtils.h"
#include "effects/foundation/Utils.h"
#include "effects/script/core/LuaBinding.h"
#include "effects/script/core/LuaWrapper.h"

namespace SaffraFilter {
namespace LuaCpp {

std::string Integer64::toString() const {
    char text[24];
    snprintf(text, sizeof text, "%lld", static_cast<long long>(value_));
    return text;
}

namespace {

// ---- int64 ----

int64_t operand(lua_State* L, int index) {
    if (Int64Value* v = TestInt64(L, index)) return v->value;
    if (lua_type(L, index) == LUA_TNUMBER || lua_type(L, index) == LUA_TSTRING) {
        int isNumber = 0;
        const lua_Number n = lua_tonumberx(L, index, &isNumber);
        if (isNumber) return ToInt64(n);
    }
    int64_t field = 0;
    if (UserdataLeadingField(L, index, &field)) return field;
    luaL_error(L, "bad argument");
    return 0;
}

using Op = bool (*)(int64_t, int64_t, int64_t*);

bool add(int64_t a, int64_t b, int64_t* r) { return *r = int64_t(uint64_t(a) + uint64_t(b)), true; }
bool sub(int64_t a, int64_t b, int64_t* r) { return *r = int64_t(uint64_t(a) - uint64_t(b)), true; }
bool mul(int64_t a, int64_t b, int64_t* r) { return *r = int64_t(uint64_t(a) * uint64_t(b)), true; }
bool div(int64_t a, int64_t b, int64_t* r) {
    if (b == 0 || (a == INT64_MIN && b == -1)) return false;
    *r = a / b;
    return true;
}
bool mod(int64_t a, int64_t b, int64_t* r) {
    if (b == 0 || (a == INT64_MIN && b == -1)) return false;
    *r = a % b;
    return true;
}

// A left operand that is no int64 value is a number or a numeric string,
// never another userdata (which would not be written).
int64_t leftNumber(lua_State* L) {
    const int type = lua_type(L, 1);
    if (type != LUA_TNUMBER && type != LUA_TSTRING) luaL_error(L, "bad argument");
    return operand(L, 1);
}

int arithmetic(lua_State* L, Op op) {
    const int64_t right = operand(L, 2);
    int64_t result = 0;
    Int64Value* left = TestInt64(L, 1);
    const int64_t leftValue = left != nullptr ? left->value : leftNumber(L);
    if (!op(leftValue, right, &result)) return luaL_error(L, "int64 division by zero or overflow");
    if (left != nullptr) {
        // The left int64 value itself changes and is the result.
        left->value = result;
        lua_settop(L, 1);
        return 1;
    }
    PushInt64(L, result);
    return 1;
}

int i64Add(lua_State* L) { return arithmetic(L, add); }
int i64Sub(lua_State* L) { return arithmetic(L, sub); }
int i64Mul(lua_State* L) { return arithmetic(L, mul); }
int i64Div(lua_State* L) { return arithmetic(L, div); }
int i64Mod(lua_State* L) { return arithmetic(L, mod); }
int i64Eq(lua_State* L) {
    const int64_t b = operand(L, 2);
    lua_pushboolean(L, operand(L, 1) == b);
    return 1;
}
int i64Lt(lua_State* L) {
    const int64_t b = operand(L, 2);
    lua_pushboolean(L, operand(L, 1) < b);
    return 1;
}
int i64Le(lua_State* L) {
    const int64_t b = operand(L, 2);
    lua_pushboolean(L, operand(L, 1) <= b);
    return 1;
}
int i64ToString(lua_State* L) {
    luaL_checktype(L, 1, LUA_TUSERDATA);
    int64_t value = 0;
    if (!UserdataLeadingField(L, 1, &value)) return luaL_argerror(L, 1, "int64 expected");
    lua_pushfstring(L, "%s", std::to_string(value).c_str());
    return 1;
}
int i64Gc(lua_State* L) {
    luaL_checktype(L, 1, LUA_TUSERDATA);
    return 0;
}

// ---- constant arrays ----

ConstArray* testConst(lua_State* L, int index) {
    return static_cast<ConstArray*>(luaL_testudata(L, index, kConstArrayMetatable));
}

// A view of a record's array (its user value the record's handle) reads
// the record's own storage: once the record is freed or handed back, the
// view is refused as its handle is.
void checkConstAlive(lua_State* L, int index) {
    index = lua_absindex(L, index);
    lua_getuservalue(L, index);
    const ObjectRecord* owner = TestRecord(L, -1);
    const bool dead = owner != nullptr && LiveObject(L, lua_gettop(L), owner) == nullptr;
    lua_pop(L, 1);
    if (dead) luaL_error(L, "bad argument #%d (object has been destroyed)", index);
}

size_t constElementBytes(uint32_t kind) { return kind == kConstByte ? 1 : 4; }

// A copy lives outside the script's heap: it counts against the state's
// memory bound until it is collected, so copies taken in a loop stop there.
void pushConst(lua_State* L, const void* data, size_t count, uint32_t kind, size_t elementSize, bool copy) {
    auto* a = static_cast<ConstArray*>(lua_newuserdata(L, sizeof(ConstArray)));
    *a = ConstArray{nullptr, 0, kind, false};
    luaL_setmetatable(L, kConstArrayMetatable);
    if (data == nullptr || count == 0) return;
    if (copy) {
        ChargeScriptStorage(L, uint64_t(count) * constElementBytes(kind));
        void* own = malloc(count * elementSize);
        if (own == nullptr) ReleaseScriptStorage(L, uint64_t(count) * constElementBytes(kind));
        if (own == nullptr) luaL_error(L, "not enough memory");
        memcpy(own, data, count * elementSize);
        a->data = own;
        a->owns = true;
    } else {
        a->data = data;
    }
    a->count = count;
}

int constIndex(lua_State* L) {
    ConstArray* a = testConst(L, 1);
    if (a == nullptr) return luaL_argerror(L, 1, "constant array expected");
    checkConstAlive(L, 1);
    const double k = luaL_checknumber(L, 2) - 1.0;
    if (!(k > -2147483649.0 && k < 2147483648.0)) return luaL_error(L, "Index out of range");
    const int32_t i = static_cast<int32_t>(k);
    if (i < 0 || static_cast<size_t>(i) >= a->count) return luaL_error(L, "Index out of range");
    switch (a->kind) {
        case kConstFloat:
            lua_pushnumber(L, static_cast<const float*>(a->data)[i]);
            break;
        case kConstInt:
            lua_pushinteger(L, static_cast<const int32_t*>(a->data)[i]);
            break;
        default:
            lua_pushinteger(L, static_cast<const uint8_t*>(a->data)[i]);
            break;
    }
    return 1;
}

int constLen(lua_State* L) {
    ConstArray* a = testConst(L, 1);
    if (a == nullptr) return luaL_argerror(L, 1, "constant array expected");
    lua_pushinteger(L, static_cast<lua_Integer>(a->count));
    return 1;
}

int constToString(lua_State* L) {
    ConstArray* a = testConst(L, 1);
    if (a == nullptr) return luaL_argerror(L, 1, "constant array expected");
    static const char* const formats[] = {"FloatArray[%d] readonly", "IntArray[%d] readonly", "ByteArray[%d] readonly"};
    lua_pushfstring(L, formats[a->kind < 3 ? a->kind : 2], static_cast<int>(a->count));
    return 1;
}

int constGc(lua_State* L) {
    ConstArray* a = testConst(L, 1);
    if (a != nullptr && a->owns) {
        ReleaseScriptStorage(L, uint64_t(a->count) * constElementBytes(a->kind));
        free(const_cast<void*>(a->data));
        a->data = nullptr;
        a->count = 0;
        a->owns = false;
    }
    return 0;
}

// ---- global functions ----

// The natives behind the globals. Each global is a closure of the binder of
// its signature, whose one upvalue (a light userdata) leads to the native.
using LogNative = void (*)(const std::string&, const std::string&);
using TextNative = std::string (*)(const std::string&);

// The message always travels as the argument of "%s".
template <void (*Log)(const char*, const char*, ...)>
void logLine(const std::string& tag, const std::string& message) {
    Log(tag.c_str(), "%s", message.c_str());
}

std::string base64Text(const std::string& text) {
    const unsigned long n = text.size();
    if (n == 0) return std::string();
    // Four characters per three bytes, and the terminating zero.
    unsigned long capacity = (n + 2) / 3 * 4 + 1;
    std::vector<unsigned char> out(capacity + 1, 0);
    if (Base64Encode(reinterpret_cast<const unsigned char*>(text.data()), n, out.data(), &capacity) != 0)
        return std::string();
    return std::string(reinterpret_cast<const char*>(out.data()));
}

std::string md5Text(const std::string& text) { return MD5Crypt(text.data(), static_cast<uint32_t>(text.size())); }

// The cells the closures' light userdata point at (the binder reads the
// native's address from its upvalue's memory).
constexpr LogNative kLogNatives[] = {&logLine<_LogVerbose>, &logLine<_LogDebug>, &logLine<_LogInfo>,
                                     &logLine<_LogWarn>,    &logLine<_LogError>, &logLine<_LogTrace>};
constexpr const char* kLogNames[] = {"SF_LOGV", "SF_LOGD", "SF_LOGI", "SF_LOGW", "SF_LOGE", "SF_LOGT"};
constexpr TextNative kBase64Native = &base64Text;
constexpr TextNative kMd5Native = &md5Text;

template <class F>
void setBoundGlobal(lua_State* L, const char* name, const F& native) {
    lua_pushlightuserdata(L, reinterpret_cast<void*>(native));
    lua_pushcclosure(L, &funbinder<F>::lua_cfunction, 1);
    lua_setglobal(L, name);
}

}  // namespace

bool UserdataLeadingField(lua_State* L, int index, int64_t* field) {
    if (lua_type(L, index) != LUA_TUSERDATA || lua_rawlen(L, index) < sizeof(int64_t)) return false;
    std::memcpy(field, lua_touserdata(L, index), sizeof *field);
    return true;
}

Int64Value* TestInt64(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA || lua_rawlen(L, index) != sizeof(Int64Value)) return nullptr;
    auto* v = static_cast<Int64Value*>(lua_touserdata(L, index));
    return v != nullptr && v->tag == kInt64Tag ? v : nullptr;
}

void PushInt64(lua_State* L, int64_t value) {
    auto* v = static_cast<Int64Value*>(lua_newuserdata(L, sizeof(Int64Value)));
    *v = Int64Value{value, kInt64Tag};
    lua_getfield(L, LUA_REGISTRYINDEX, kLibTable);
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "int64");
        if (lua_istable(L, -1))
            lua_setmetatable(L, -3);
        else
            lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

int newI64(lua_State* L) {
    if (lua_type(L, 1) == LUA_TNUMBER) {
        PushInt64(L, ToInt64(lua_tonumber(L, 1)));
        return 1;
    }
    if (Int64Value* v = TestInt64(L, 1)) {
        PushInt64(L, v->value);
        return 1;
    }
    return luaL_error(L, "invaild argument");
}

void Integer64::Register2Lua(lua_State* L) {
    static const luaL_Reg entries[] = {{"__add", i64Add}, {"__sub", i64Sub}, {"__div", i64Div},
                                       {"__mul", i64Mul}, {"__mod", i64Mod}, {"__eq", i64Eq},
                                       {"__lt", i64Lt},   {"__le", i64Le},   {"__tostring", i64ToString},
                                       {"__gc", i64Gc},   {nullptr, nullptr}};
    lua_getfield(L, LUA_REGISTRYINDEX, kLibTable);
    lua_newtable(L);
    luaL_setfuncs(L, entries, 0);
    lua_setfield(L, -2, "int64");
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushcfunction(L, newI64);
    lua_setfield(L, -2, "new");
    lua_setglobal(L, "i64");
}

void lua_regConstArrayLib(lua_State* L) {
    static const luaL_Reg entries[] = {{"__tostring", constToString},
                                       {"__index", constIndex},
                                       {"__len", constLen},
                                       {"__gc", constGc},
                                       {nullptr, nullptr}};
    luaL_newmetatable(L, kConstArrayMetatable);
    luaL_setfuncs(L, entries, 0);
    // Hidden from scripts: one that took "__gc" out of it would keep the
    // copies of every array from being freed, even when its state closes.
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_pop(L, 1);
}

void lua_pushConstFloatArray(lua_State* L, const float* data, size_t count, bool copy) {
    pushConst(L, data, count, kConstFloat, sizeof(float), copy);
}
void lua_pushConstIntArray(lua_State* L, const int32_t* data, size_t count, bool copy) {
    pushConst(L, data, count, kConstInt, sizeof(int32_t), copy);
}
void lua_pushConstByteArray(lua_State* L, const uint8_t* data, size_t count, bool copy) {
    pushConst(L, data, count, kConstByte, 1, copy);
}

namespace {
// The arrays handed to engine calls: a view whose record is gone is
// refused before the call reads it.
ConstArray* liveConst(lua_State* L, int index, int kind) {
    ConstArray* a = testConst(L, index);
    if (a == nullptr || (kind >= 0 && a->kind != static_cast<uint32_t>(kind))) return nullptr;
    checkConstAlive(L, index);
    return a;
}
}  // namespace

ConstArray* lua_testConstFloatArray(lua_State* L, int index) { return liveConst(L, index, kConstFloat); }
ConstArray* lua_testConstIntArray(lua_State* L, int index) { return liveConst(L, index, kConstInt); }
ConstArray* lua_testConstByteArrbay(lua_State* L, int index) { return liveConst(L, index, kConstByte); }
ConstArray* lua_testConstVoidArray(lua_State* L, int index) { return liveConst(L, index, -1); }

void RegisterGlobalFunctions(lua_State* L) {
    for (size_t i = 0; i < std::size(kLogNames); ++i) setBoundGlobal(L, kLogNames[i], kLogNatives[i]);
    setBoundGlobal(L, "SF_BASE64_ENCODE", kBase64Native);
    setBoundGlobal(L, "SF_MD5", kMd5Native);
}

}  // namespace LuaCpp
}  // namespace SaffraFilter
