#include "effects/script/core/LuaBinding.h"

#include <cinttypes>
#include <functional>
#include <vector>
#include <cstdio>

namespace SaffraFilter {
namespace LuaCpp {

namespace {

constexpr char kBorrowedKey[] = "saffrafilter.borrowed";

struct Relations {
    std::mutex mutex;
    // derived → (base → upcast), transitively closed.
    std::map<size_t, std::map<size_t, std::function<void*(void*)>>> bases;
};
Relations& relations() {
    static auto* r = new Relations;
    return *r;
}

}  // namespace

void PushMethodClosure(lua_State* L, const memberfield& entry) {
    if (entry.dataSize > 0 && entry.data != nullptr) {
        void* copy = lua_newuserdata(L, entry.dataSize);
        std::memcpy(copy, entry.data.get(), entry.dataSize);
    } else {
        lua_pushlightuserdata(L, entry.data.get());
    }
    lua_pushcclosure(L, entry.function, 1);
}

std::string TypeKey(size_t hash) { return std::to_string(hash); }

void AddBaseRelation(size_t derived, size_t base, std::function<void*(void*)> upcast) {
    Relations& r = relations();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto& mine = r.bases[derived];
    if (mine.count(base)) return;
    mine[base] = upcast;
    auto it = r.bases.find(base);
    if (it == r.bases.end()) return;
    for (const auto& [further, cast] : it->second) {
        if (mine.count(further)) continue;
        auto first = upcast;
        auto second = cast;
        mine[further] = [first, second](void* p) { return second(first(p)); };
    }
}

void* CastObject(size_t actual, size_t wanted, void* object) {
    if (object == nullptr) return nullptr;
    if (actual == wanted) return object;
    Relations& r = relations();
    std::function<void*(void*)> cast;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.bases.find(actual);
        if (it == r.bases.end()) return nullptr;
        auto c = it->second.find(wanted);
        if (c == it->second.end()) return nullptr;
        cast = c->second;
    }
    return cast(object);
}

lua_State* MainState(lua_State* L) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
    lua_State* main = lua_tothread(L, -1);
    lua_pop(L, 1);
    return main != nullptr ? main : L;
}

void RaiseError(lua_State* L, const std::string& message) {
    lua_pushlstring(L, message.data(), message.size());
    lua_error(L);
    std::terminate();  // lua_error does not return
}

int64_t ToInt64(double value) {
    // 2^63 is exactly representable; anything at or above it (or NaN) is out.
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) return INT64_MIN;
    return static_cast<int64_t>(value);
}

float ToFloat(double value) {
    // Rounded to the nearest float as the hardware narrows: past the largest
    // float by less than half a step (2^103) is the largest float, from there
    // on infinity (the tie goes to infinity, the even neighbour).
    constexpr double kMax = std::numeric_limits<float>::max();
    constexpr double kHalfStep = 0x1p103;
    if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
    if (value >= kMax + kHalfStep) return std::numeric_limits<float>::infinity();
    if (value <= -(kMax + kHalfStep)) return -std::numeric_limits<float>::infinity();
    if (value > kMax) return std::numeric_limits<float>::max();
    if (value < -kMax) return -std::numeric_limits<float>::max();
    return static_cast<float>(value);
}

ObjectRecord* TestRecord(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA) return nullptr;
    if (lua_rawlen(L, index) != sizeof(ObjectRecord)) return nullptr;
    auto* r = static_cast<ObjectRecord*>(lua_touserdata(L, index));
    if (r == nullptr || r->tag != kObjectTag) return nullptr;
    return r;
}

void* LiveObject(lua_State* L, int index, const ObjectRecord* r) {
    if (r == nullptr || r->object == nullptr) return nullptr;
    if (r->owns != 0) return r->object;
    void* live = r->object;
    lua_pushvalue(L, index);
    // Owners only ever point at older records, so the chain ends; the bound
    // is a guard, not a limit scripts reach.
    for (int depth = 0; depth < 256; ++depth) {
        lua_getuservalue(L, -1);
        lua_remove(L, -2);
        const ObjectRecord* owner = TestRecord(L, -1);
        if (owner == nullptr) break;
        if (owner->object == nullptr) {
            live = nullptr;
            break;
        }
        if (owner->owns != 0) break;
    }
    lua_pop(L, 1);
    return live;
}

void TieToOwner(lua_State* L, int owner) {
    owner = lua_absindex(L, owner);
    const ObjectRecord* handle = TestRecord(L, -1);
    if (handle == nullptr || handle->owns != 0 || TestRecord(L, owner) == nullptr) return;
    lua_pushvalue(L, owner);
    lua_setuservalue(L, -2);
}

void SetLibMetatable(lua_State* L, const std::string& name) {
    lua_getfield(L, LUA_REGISTRYINDEX, kLibTable);
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, name.c_str());
        if (lua_istable(L, -1))
            lua_setmetatable(L, -3);
        else
            lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

void NewObj(lua_State* L, void* object, const char* className, size_t typeHash) {
    auto* r = static_cast<ObjectRecord*>(lua_newuserdata(L, sizeof(ObjectRecord)));
    *r = ObjectRecord{object, kObjectTag, 0, typeHash};
    SetLibMetatable(L, std::string(className != nullptr ? className : "") + "_gc");
    if (object == nullptr) return;
    // Remember the handle (weakly) so that ForgetObject can reach it.
    luaL_getsubtable(L, LUA_REGISTRYINDEX, kBorrowedKey);
    lua_rawgetp(L, -1, object);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_newtable(L);
        lua_pushliteral(L, "k");
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
        lua_pushvalue(L, -1);
        lua_rawsetp(L, -3, object);
    }
    lua_pushvalue(L, -3);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pop(L, 2);
}

void ForgetObject(lua_State* L, void* object) {
    if (object == nullptr) return;
    lua_getfield(L, LUA_REGISTRYINDEX, kBorrowedKey);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_rawgetp(L, -1, object);
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {
            lua_pop(L, 1);
            if (ObjectRecord* r = TestRecord(L, -1)) {
                if (r->object == object && r->owns == 0) r->object = nullptr;
            }
        }
    }
    lua_pop(L, 1);
    lua_pushnil(L);
    lua_rawsetp(L, -2, object);
    lua_pop(L, 1);
}

void ForgetObjectRange(lua_State* L, const void* begin, size_t size) {
    if (begin == nullptr || size == 0) return;
    const auto* first = static_cast<const char*>(begin);
    std::vector<void*> inside;
    lua_getfield(L, LUA_REGISTRYINDEX, kBorrowedKey);
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {
            lua_pop(L, 1);
            const auto* p = static_cast<const char*>(lua_touserdata(L, -1));
            if (p != nullptr && std::less_equal<const char*>()(first, p) && std::less<const char*>()(p, first + size))
                inside.push_back(lua_touserdata(L, -1));
        }
    }
    lua_pop(L, 1);
    for (void* object : inside) ForgetObject(L, object);
}

void PushNumber(lua_State* L, double v) {
    if (std::isfinite(v) && v == std::trunc(v) && v >= -9223372036854775808.0 && v < 9223372036854775808.0)
        lua_pushinteger(L, static_cast<lua_Integer>(v));
    else
        lua_pushnumber(L, v);
}

void CheckArgCount(lua_State* L, int first, int count) {
    const int given = lua_gettop(L) - first + 1;
    if (given < count) luaL_error(L, "wrong number of arguments: %d expected, %d given", count, given < 0 ? 0 : given);
}

std::string ValueTypeKey(lua_State* L, int index) {
    if (ObjectRecord* r = TestRecord(L, index)) return TypeKey(r->typeHash);
    if (lua_type(L, index) == LUA_TUSERDATA || lua_type(L, index) == LUA_TLIGHTUSERDATA) return std::string();
    if (lua_isinteger(L, index)) return TypeKey(TypeHash<int>());
    if (lua_isnumber(L, index)) return TypeKey(TypeHash<float>());
    return std::string();
}

void MakeClassMetatable(lua_State* L, const std::string& name, bool owning, const lua_CFunction f[11]) {
    static const char* const names[11] = {"__index", "__gc",  "__newindex", "__add", "__sub", "__mul",
                                          "__div",   "__unm", "__eq",       "__lt",  "__le"};
    luaL_newmetatable(L, name.c_str());
    for (int i = 0; i < 11; ++i) {
        if (i == 1 && !owning) continue;
        lua_pushcfunction(L, f[i]);
        lua_setfield(L, -2, names[i]);
    }
    // Scripts cannot reach (or call) the metatable's functions directly.
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_getfield(L, LUA_REGISTRYINDEX, kLibTable);
    if (lua_istable(L, -1)) {
        lua_pushvalue(L, -2);
        lua_setfield(L, -2, name.c_str());
    }
    lua_pop(L, 2);
}

}  // namespace LuaCpp
}  // namespace SaffraFilter
