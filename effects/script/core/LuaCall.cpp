#include "effects/script/core/LuaCall.h"

#include <cmath>
#include <cstring>

#include "effects/script/core/LuaValues.h"
#include "effects/script/core/TypedArrays.h"
#include "effects/script/core/LuaWrapper.h"

namespace SaffraFilter {
namespace LuaCpp {

namespace {

// Each level of nesting is a level of C recursion: deeper tables (and so a
// table that contains itself) are not converted. The bound is the runtime's
// own for nested C calls, far beyond what a list of values nests.
constexpr int kMaxListDepth = 200;

struct ListJob {
    std::vector<any>* out;
    bool failed = false;
};

// What a conversion copies out of the script's values: the elements are
// charged by count as they are made, the texts they copy by their bytes, as
// the script's own copies are (one instruction a kBytesPerInstruction bytes).
// One text named many times is copied, and charged, as many times.
struct Copied {
    uint64_t bytes = 0;
    void charge(lua_State* L, size_t n) {
        const uint64_t before = bytes / ScriptBudget::kBytesPerInstruction;
        bytes += n;
        const uint64_t units = bytes / ScriptBudget::kBytesPerInstruction - before;
        if (units > 0) ChargeScriptWork(L, units);
    }
};

int64_t toInt64Truncated(lua_State* L, int index) {
    int isNumber = 0;
    int isInteger = 0;
    const lua_Integer i = lua_tointegerx(L, index, &isInteger);
    if (isInteger) return i;
    const lua_Number n = lua_tonumberx(L, index, &isNumber);
    return isNumber ? ToInt64(std::trunc(n)) : 0;
}

bool convertTable(lua_State* L, int table, std::vector<any>& out, int depth, Copied& copied);

bool convertValue(lua_State* L, int index, std::vector<any>& out, int depth, Copied& copied) {
    index = lua_absindex(L, index);
    switch (lua_type(L, index)) {
        case LUA_TNIL:
            out.emplace_back();
            return true;
        case LUA_TBOOLEAN:
            out.emplace_back(static_cast<bool>(lua_toboolean(L, index)));
            return true;
        case LUA_TNUMBER: {
            // Integers too are taken as doubles: beyond 2^53 they come out
            // rounded, and from 2^63 on they are numbers.
            const double d = lua_tonumber(L, index);
            if (std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
                out.emplace_back(static_cast<long long>(d));
            } else {
                out.emplace_back(d);
            }
            return true;
        }
        case LUA_TSTRING: {
            size_t n = 0;
            const char* s = lua_tolstring(L, index, &n);
            n = strnlen(s, n);
            // Charged before the copy is made.
            copied.charge(L, n);
            out.emplace_back(std::string(s, n));
            return true;
        }
        case LUA_TTABLE: {
            if (depth >= kMaxListDepth) return false;
            std::vector<any> inner;
            lua_len(L, index);
            const bool hasLength = lua_isinteger(L, -1) && lua_tointeger(L, -1) != 0;
            lua_pop(L, 1);
            if (hasLength) {
                if (!convertTable(L, index, inner, depth + 1, copied)) return false;
                out.emplace_back(std::move(inner));
                return true;
            }
            lua_pushnil(L);
            const bool hasKey = lua_next(L, index) != 0;
            if (hasKey) lua_pop(L, 2);
            if (hasKey) {
                lua_pushvalue(L, index);
                out.emplace_back(luaObject(L));
            } else {
                out.emplace_back(std::move(inner));
            }
            return true;
        }
        case LUA_TUSERDATA: {
            if (ObjectRecord* r = TestRecord(L, index)) {
                out.emplace_back(static_cast<const void*>(r->object));
            } else if (Int64Value* v = TestInt64(L, index)) {
                out.emplace_back(static_cast<long long>(v->value));
            } else {
                out.emplace_back(static_cast<const void*>(lua_touserdata(L, index)));
            }
            return true;
        }
        default:
            return false;
    }
}

bool convertTable(lua_State* L, int table, std::vector<any>& out, int depth, Copied& copied) {
    table = lua_absindex(L, table);
    lua_len(L, table);
    const int64_t n = lua_isinteger(L, -1) ? lua_tointeger(L, -1) : 0;
    lua_pop(L, 1);
    // The length is the script's answer ("__len" may claim any number), and
    // each element costs the engine an allocation whatever the table holds:
    // the elements are charged to the script's budget before one is made.
    if (n > 0) ChargeScriptWork(L, static_cast<uint64_t>(n));
    luaL_checkstack(L, 4, "list too deep");
    for (int64_t i = 1; i <= n; ++i) {
        lua_rawgeti(L, table, i);
        const bool ok = convertValue(L, -1, out, depth, copied);
        lua_pop(L, 1);
        if (!ok) return false;
    }
    return true;
}

// Runs protected: a "__len" that raises ends the conversion, not the process.
int convertProtected(lua_State* L) {
    auto* job = static_cast<ListJob*>(lua_touserdata(L, 2));
    Copied copied;
    job->failed = !convertTable(L, 1, *job->out, 0, copied);
    return 0;
}

}  // namespace

struct luaObject::Ref {
    Ref(lua_State* state, int r) : L(state), ref(r) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { luaL_unref(L, LUA_REGISTRYINDEX, ref); }
    lua_State* L;
    int ref;
};

luaObject::luaObject(lua_State* L) {
    lua_State* main = MainState(L);
    // The head of the registry's free list gets its slot before the first
    // reference is let go of: a release runs in a destructor, which must not
    // raise, and making that slot then may be refused at the memory bound.
    if (lua_rawgeti(L, LUA_REGISTRYINDEX, 0) == LUA_TNIL) {
        lua_pushinteger(L, 0);
        lua_rawseti(L, LUA_REGISTRYINDEX, 0);
    }
    lua_pop(L, 1);
    ref_ = std::make_shared<Ref>(main, luaL_ref(L, LUA_REGISTRYINDEX));
}

void luaObject::push(lua_State* L) const {
    if (ref_ == nullptr)
        lua_pushnil(L);
    else
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref_->ref);
}

void any::push(lua_State* L) const {
    if (holder_ == nullptr || pusher_ == nullptr)
        lua_pushnil(L);
    else
        pusher_->push(L, *this);
}

template <>
void concrete_any_pusher<long long>::push(lua_State* L, const any& value) const {
    PushInt64(L, value.get<long long>());
}

template <>
void concrete_any_pusher<double>::push(lua_State* L, const any& value) const {
    PushNumber(L, value.get<double>());
}

template <>
void concrete_any_pusher<bool>::push(lua_State* L, const any& value) const {
    lua_pushboolean(L, value.get<bool>());
}

template <>
void concrete_any_pusher<std::string>::push(lua_State* L, const any& value) const {
    lua_pushstring(L, value.get<std::string>().c_str());
}

template <>
void concrete_any_pusher<const void*>::push(lua_State* L, const any& value) const {
    const void* p = value.get<const void*>();
    if (p == nullptr)
        lua_pushnil(L);
    else if (!value.className().empty())
        NewObj(L, const_cast<void*>(p), value.className().c_str(), TypeHash<void>());
    else
        lua_pushlightuserdata(L, const_cast<void*>(p));
}

template <>
void concrete_any_pusher<luaObject>::push(lua_State* L, const any& value) const {
    value.get<luaObject>().push(L);
}

template <>
void concrete_any_pusher<std::vector<any>>::push(lua_State* L, const any& value) const {
    const auto& list = value.get<std::vector<any>>();
    if (list.empty()) {
        lua_pushnil(L);
        return;
    }
    lua_createtable(L, static_cast<int>(list.size()), 0);
    for (size_t i = 0; i < list.size(); ++i) {
        list[i].push(L);
        lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
}

void check_call(lua_State* L, const char* name) {
    std::string error;
    if (!GetGlobalProtected(L, name, &error)) throw error;
    if (lua_isfunction(L, -1)) return;
    lua_pop(L, 1);
    throw std::string("There is no function in lua ") + name;
}

std::vector<any> popvalue_list(lua_State* L) {
    std::vector<any> out;
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return out;
    }
    const int base = lua_gettop(L) - 1;
    ListJob job{&out};
    lua_pushcfunction(L, convertProtected);
    lua_pushvalue(L, -2);
    lua_pushlightuserdata(L, &job);
    int status;
    {
        // A table's "__len" is script code.
        ScriptEntry entry(L);
        status = lua_pcall(L, 2, 0, 0);
    }
    lua_settop(L, base);
    if (status != LUA_OK || job.failed) {
        out.clear();
        throw std::string("error");
    }
    return out;
}

void CallProtected(lua_State* L, int nargs, int errfunc) {
    int status;
    {
        ScriptEntry entry(L);
        status = lua_pcall(L, nargs, 1, errfunc);
    }
    if (status == LUA_OK) return;
    std::string text;
    if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
        size_t n = 0;
        const char* s = lua_tolstring(L, -1, &n);
        text.assign(s, strnlen(s, n));
    }
    lua_pop(L, 1);
    if (text.empty()) throw std::string("lua_pcall default error");
    throw text + "\n" + std::to_string(text.size());
}

unsigned int doLuaCall<unsigned int>::_call(lua_State* L, int nargs, int errfunc) {
    CallProtected(L, nargs, errfunc);
    const int64_t v = toInt64Truncated(L, -1);
    lua_pop(L, 1);
    return static_cast<unsigned int>(static_cast<uint64_t>(v));
}

int doLuaCall<int>::_call(lua_State* L, int nargs, int errfunc) {
    return static_cast<int>(doLuaCall<unsigned int>::_call(L, nargs, errfunc));
}

bool doLuaCall<bool>::_call(lua_State* L, int nargs, int errfunc) {
    CallProtected(L, nargs, errfunc);
    const bool v = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return v;
}

std::string doLuaCall<std::string>::_call(lua_State* L, int nargs, int errfunc) {
    CallProtected(L, nargs, errfunc);
    std::string v;
    if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
        size_t n = 0;
        const char* s = lua_tolstring(L, -1, &n);
        v.assign(s, strnlen(s, n));
    }
    lua_pop(L, 1);
    return v;
}

std::vector<any> doLuaCall<std::vector<any>>::_call(lua_State* L, int nargs, int errfunc) {
    CallProtected(L, nargs, errfunc);
    return popvalue_list(L);
}

namespace {

template <class A>
auto* popArrayElements(lua_State* L) {
    A* a = TestTypedArray<A>(L, -1);
    lua_pop(L, 1);
    return a != nullptr ? a->data() : nullptr;
}

}  // namespace

template <>
float* popvalue<float*>(lua_State* L) {
    float* elements = nullptr;
    if (ConstArray* a = lua_testConstFloatArray(L, -1)) {
        elements = static_cast<float*>(const_cast<void*>(a->data));
    } else if (lua_istable(L, -1)) {
        lua_pushstring(L, "data");
        lua_gettable(L, -2);
        if (lua_isuserdata(L, -1)) elements = static_cast<float*>(lua_touserdata(L, -1));
        lua_pop(L, 1);
    } else if (FloatArray* f = TestTypedArray<FloatArray>(L, -1)) {
        elements = f->data();
    }
    lua_pop(L, 1);
    return elements;
}

template <>
const float* popvalue<const float*>(lua_State* L) {
    return popvalue<float*>(L);
}

template <>
int* popvalue<int*>(lua_State* L) {
    return popArrayElements<IntArray>(L);
}

template <>
const int* popvalue<const int*>(lua_State* L) {
    return popArrayElements<IntArray>(L);
}

template <>
const unsigned int* popvalue<const unsigned int*>(lua_State* L) {
    return popArrayElements<SFHandleArray>(L);
}

template <>
unsigned short* popvalue<unsigned short*>(lua_State* L) {
    return popArrayElements<Uint16Array>(L);
}

template <>
const unsigned short* popvalue<const unsigned short*>(lua_State* L) {
    return popArrayElements<Uint16Array>(L);
}

namespace {

template <class T>
std::vector<T> popObjectList(lua_State* L, const char* expected) {
    std::vector<T> out;
    if (!lua_istable(L, -1)) return out;
    const int table = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
        const ObjectRecord* r = TestRecord(L, -1);
        void* live = r != nullptr ? LiveObject(L, lua_gettop(L), r) : nullptr;
        void* object = live != nullptr ? CastObject(r->typeHash, TypeHash<T>(), live) : nullptr;
        if (object == nullptr) luaL_error(L, "bad argument (%s expected)", expected);
        out.push_back(*static_cast<const T*>(object));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return out;
}

}  // namespace

template <>
std::vector<Vec3f> popvalue<std::vector<Vec3f>>(lua_State* L) {
    return popObjectList<Vec3f>(L, "a list of Vec3f");
}

template <>
std::vector<_SF_Texture> popvalue<std::vector<_SF_Texture>>(lua_State* L) {
    return popObjectList<_SF_Texture>(L, "a list of SF_Texture");
}

template <>
unsigned long long popvalue<unsigned long long>(lua_State* L) {
    int64_t field = 0;
    UserdataLeadingField(L, -1, &field);
    lua_pop(L, 1);
    return static_cast<unsigned long long>(field);
}

}  // namespace LuaCpp
}  // namespace SaffraFilter
