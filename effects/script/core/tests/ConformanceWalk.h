#pragma once
// The conformance walk over every bound member of every class a state has
// registered, in name order:
//  - each method is called with bad receivers (nil, a number, a table, an
//    int64, an object of another class, a destroyed handle) and with too few
//    arguments, and each of those calls must end in a script error;
//  - each method must declare its arity, and is then called with exactly
//    that many arguments of each wrong kind (tables, not-a-number, huge
//    numbers, zeros, the largest 32-bit integer, texts, one-element typed
//    arrays, destroyed handles),
//    and each class function with none up to eight of them: none may crash
//    (under the sanitizers: read or write out of bounds or freed memory);
//  - a destroyed handle of every class fails every field read;
//  - every handle a member hands out of an object (a field, a result, and
//    the fields of those) is used after the object's own handle is dropped
//    and collected;
//  - every method closure the walk fetched is called again from a finaliser
//    while the state closes.
// The state must define other_of(cls) (an object of another class); it may
// define make_dead(cls) (a handle of that class whose object went through
// the engine's own destruction, or nil) and make_instance(cls) for classes
// scripts cannot construct (objects handed out by the engine). Run with the
// table of members (class name → {member name → {kind, arity}}, from the
// classes' own member records) as its argument; returns the failures (one a line), the
// call count and the names of the classes it walked.

#include <cstring>
#include <string>

#include "effects/script/core/Lua.h"
#include "effects/script/core/LuaBinding.h"
#include "effects/script/core/LuaWrapper.h"
#include "effects/script/core/TypedArrays.h"

namespace SaffraFilter::LuaCpp::testing {

inline constexpr char kWalk[] = R"(
local members, deadLike, classOf, pcall = ...
local failures, calls, walked = {}, 0, {}
local function sortedKeys(t)
  local keys = {}
  for k in pairs(t) do keys[#keys + 1] = k end
  table.sort(keys)
  return keys
end
local function instance(cls)
  if make_instance then
    local made = make_instance(cls)
    if made ~= nil then return made end
  end
  local t = _G[cls]
  if type(t) ~= 'table' or type(t.new) ~= 'function' then return nil end
  for _, args in ipairs({{}, {1}, {1, 2, 3}}) do
    local ok, obj = pcall(t.new, table.unpack(args))
    if ok and obj ~= nil then return obj end
  end
end
local other = i64.new(1)
local shortArrays = {}
for _, kind in ipairs({'ByteArray', 'IntArray', 'FloatArray', 'SFHandleArray', 'Uint16Array'}) do
  if type(_G[kind]) == 'table' and type(_G[kind].new) == 'function' then
    shortArrays[#shortArrays + 1] = _G[kind].new(1)
  end
end
local function mustFail(what, f, ...)
  calls = calls + 1
  local ok = pcall(f, ...)
  if ok then failures[#failures + 1] = what end
end
local function try(f, ...)
  calls = calls + 1
  pcall(f, ...)
end
local function repeated(value, n)
  local args = {}
  for i = 1, n do args[i] = value end
  return table.unpack(args, 1, n)
end
-- Kept method closures: called again (with receivers they refuse) while the
-- state closes. Nothing is made then: what a finaliser makes at close is
-- never finalised.
local closures = {}
__walk_closing = setmetatable({}, {__gc = function()
  for _, f in ipairs(closures) do pcall(f, nil) pcall(f, 1) end
end})

-- Handles inside a value: the value itself, or a table's first elements.
local function handlesIn(v, out)
  if type(v) == 'userdata' and classOf(v) then
    out[#out + 1] = v
  elseif type(v) == 'table' then
    for i = 1, 3 do
      if type(v[i]) == 'userdata' and classOf(v[i]) then out[#out + 1] = v[i] end
    end
  end
  return out
end
-- Uses a handle: reads every field (writing numbers back) and calls every
-- method that takes no arguments.
local function touch(h)
  local list = members[classOf(h) or '']
  if not list then return end
  for _, name in ipairs(sortedKeys(list)) do
    local info = list[name]
    if info.kind == 4 or info.kind == 5 then
      calls = calls + 1
      local ok, v = pcall(function() return h[name] end)
      if ok and math.type(v) then pcall(function() h[name] = v end) end
    elseif info.kind == 1 and info.arity == 0 and not name:match('^operator') then
      calls = calls + 1
      pcall(function() return h[name](h) end)
    end
  end
end
-- What a member hands out of its receiver: a field's value, or a method's
-- result for zeros.
local function reader(name, info)
  if info.kind == 4 or info.kind == 5 then return function(o) return o[name] end end
  if info.kind == 1 and info.arity >= 0 and not name:match('^operator') then
    return function(o) return o[name](o, repeated(0, info.arity)) end
  end
end

local classes = sortedKeys(members)
for _, cls in ipairs(classes) do
  local list = members[cls]
  local names = sortedKeys(list)
  local obj = instance(cls)
  if obj then
    walked[#walked + 1] = cls
    local deads = {deadLike(obj)}
    local made = make_dead and make_dead(cls)
    if made ~= nil then deads[#deads + 1] = made end
    -- Bad receivers, too few arguments, destroyed handles.
    for _, name in ipairs(names) do
      local info = list[name]
      local f = obj[name]
      if info.kind == 1 or info.kind == 2 then closures[#closures + 1] = f end
      local label = cls .. ':' .. name
      if info.kind == 1 then
        if info.arity < 0 then failures[#failures + 1] = label .. ' declares no arity' end
        mustFail(label .. ' nil receiver', f, nil)
        mustFail(label .. ' number receiver', f, 1)
        mustFail(label .. ' table receiver', f, {})
        mustFail(label .. ' int64 receiver', f, other)
        mustFail(label .. ' other class', f, other_of(cls))
        for _, dead in ipairs(deads) do mustFail(label .. ' destroyed', f, dead, repeated(0, math.max(info.arity, 0))) end
        if info.arity > 0 then mustFail(label .. ' too few', f, obj, repeated(0, info.arity - 1)) end
      elseif info.kind == 2 then
        try(f, nil) try(f, 1) try(f, obj, nil) try(f, obj, {'x'})
        for _, short in ipairs(shortArrays) do try(f, obj, short, short, short) end
      elseif info.kind == 4 or info.kind == 5 then
        try(function() obj[name] = {} end)
        try(function() obj[name] = 0/0 end)
        for _, dead in ipairs(deads) do
          mustFail(cls .. '.' .. name .. ' destroyed read', function() return dead[name] end)
        end
      end
    end
    -- The right number of arguments, each of a wrong kind.
    local junk = {{}, 0/0, 1e300, 0, -1, 2^31 - 1, 2^32 + 2, 'x', deads[1], obj}
    for _, short in ipairs(shortArrays) do junk[#junk + 1] = short end
    for _, name in ipairs(names) do
      local info = list[name]
      if info.kind == 1 and info.arity >= 0 then
        local f = obj[name]
        for _, value in ipairs(junk) do try(f, obj, repeated(value, info.arity)) end
      end
    end
    -- Class functions: none up to eight arguments of each wrong kind.
    for _, key in ipairs(sortedKeys(_G[cls])) do
      local f = _G[cls][key]
      if type(f) == 'function' and key ~= 'new' then
        for n = 0, 8 do
          for _, value in ipairs(junk) do try(f, repeated(value, n)) end
        end
      end
    end
    -- Handles out of an object, used once the object's handle is collected;
    -- and the handles out of those, once both are collected.
    local kept = {}
    for _, name in ipairs(names) do
      local read = reader(name, list[name])
      if read then
        local owner = instance(cls)
        local ok, value = pcall(read, owner)
        local parts = ok and handlesIn(value, {}) or {}
        owner, value = nil, nil
        for i, part in ipairs(parts) do
          kept[#kept + 1] = part
          local subList = members[classOf(part)] or {}
          for _, sub in ipairs(sortedKeys(subList)) do
            local readSub = reader(sub, subList[sub])
            if readSub then
              local owner2 = instance(cls)
              local ok2, value2 = pcall(read, owner2)
              local part2 = ok2 and handlesIn(value2, {})[i]
              owner2, value2 = nil, nil
              if part2 then
                local ok3, inner = pcall(readSub, part2)
                part2 = nil
                if ok3 then handlesIn(inner, kept) end
              end
            end
          end
        end
      end
    end
    obj = nil
    collectgarbage() collectgarbage()
    for _, h in ipairs(kept) do touch(h) end
  end
end
table.sort(walked)
return table.concat(failures, '\n'), calls, ' ' .. table.concat(walked, ' ') .. ' '
)";

// deadLike(obj): a handle of obj's class whose object is gone, as the
// engine leaves the handles of an object it destroyed.
inline int DeadLike(lua_State* L) {
    ObjectRecord* r = TestRecord(L, 1);
    if (r == nullptr) return 0;
    auto* dead = static_cast<ObjectRecord*>(lua_newuserdata(L, sizeof(ObjectRecord)));
    *dead = ObjectRecord{nullptr, kObjectTag, 0, r->typeHash};
    if (lua_getmetatable(L, 1)) lua_setmetatable(L, -2);
    return 1;
}

// classOf(value): the class name of a bound object, or nil.
inline int ClassOf(lua_State* L) {
    if (TestRecord(L, 1) == nullptr || !lua_getmetatable(L, 1)) return 0;
    lua_getfield(L, -1, "__name");
    size_t n = 0;
    const char* name = lua_tolstring(L, -1, &n);
    if (name == nullptr) return 0;
    if (n > 3 && std::strcmp(name + n - 3, "_gc") == 0) n -= 3;
    lua_pushlstring(L, name, n);
    return 1;
}

// pcall(f, ...) as the engine calls into a script: each call an entry of
// its own, with a fresh instruction budget and the state's memory bound (the
// huge sizes the walk hands to constructors are refused as a script's would
// be, not made: an array of 2^31 elements zero-filled is 8 GB).
inline int EnteredPcall(lua_State* L) {
    luaL_checkany(L, 1);
    ScriptEntry entry(L);
    const bool ok = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0) == LUA_OK;
    lua_pushboolean(L, ok);
    lua_insert(L, 1);
    return lua_gettop(L);
}

// The members of class T in a state, read from the class's own member
// records: name → {kind, arity}.
template <class T>
void PushMemberTable(lua_State* L) {
    lua_newtable(L);
    const auto* d = luaClassWrapper<T>::data(L);
    if (d == nullptr) return;
    for (const auto& [name, field] : d->fields) {
        lua_createtable(L, 0, 2);
        lua_pushinteger(L, field.kind);
        lua_setfield(L, -2, "kind");
        lua_pushinteger(L, field.arity);
        lua_setfield(L, -2, "arity");
        lua_setfield(L, -2, name.c_str());
    }
}

// The classes a state registered, by the metatables of their objects (one
// under the class's name, one under the name and "_gc"), each between
// spaces.
inline std::string RegisteredClasses(lua_State* L) {
    std::string names = " ";
    if (lua_getfield(L, LUA_REGISTRYINDEX, kLibTable) == LUA_TTABLE) {
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {
            lua_pop(L, 1);
            if (lua_type(L, -1) != LUA_TSTRING) continue;
            const std::string name = lua_tostring(L, -1);
            lua_pushstring(L, (name + "_gc").c_str());
            const bool borrowedToo = lua_rawget(L, -3) != LUA_TNIL;
            lua_pop(L, 1);
            if (borrowedToo) names += name + " ";
        }
    }
    lua_pop(L, 1);
    return names;
}

// The members of the classes T..., each class's table under its script
// name; a class the state registered that is not among them is a failure
// (the walk must reach every class).
template <class... T>
std::string PushMembers(lua_State* L) {
    lua_newtable(L);
    std::string listed = " ";
    ((PushMemberTable<T>(L), lua_setfield(L, -2, luaRegisterClass<T>::className().c_str()),
      listed += luaRegisterClass<T>::className() + " "),
     ...);
    std::string failures;
    const std::string registered = RegisteredClasses(L);
    for (size_t at = 1, end; (end = registered.find(' ', at)) != std::string::npos; at = end + 1) {
        const std::string name = registered.substr(at, end - at);
        if (listed.find(" " + name + " ") == std::string::npos) failures += name + " has no member table\n";
    }
    return failures;
}

// Runs the walk over the members of the classes T... (every class the state
// registered must be among them): the failures (empty when every call
// behaved) or "ERROR: ..." when the walk itself broke, and the number of
// calls made; `walked` (when given) gets the names of the classes walked,
// each between spaces.
template <class... T>
std::string RunConformanceWalk(lua_State* L, lua_Integer* calls, std::string* walked = nullptr) {
    static_assert(sizeof...(T) > 0, "name the classes the state registers");
    *calls = 0;
    std::string out, unlisted;
    if (luaL_loadbufferx(L, kWalk, sizeof kWalk - 1, "=walk", "t") != LUA_OK) {
        out = std::string("ERROR: ") + lua_tostring(L, -1);
    } else {
        unlisted = PushMembers<T...>(L);
        lua_pushcfunction(L, DeadLike);
        lua_pushcfunction(L, ClassOf);
        lua_pushcfunction(L, EnteredPcall);
        if (lua_pcall(L, 4, 3, 0) != LUA_OK) {
            out = std::string("ERROR: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
        } else {
            out = lua_tostring(L, -3) ? lua_tostring(L, -3) : "ERROR: no result";
            *calls = lua_tointeger(L, -2);
            if (walked != nullptr) *walked = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        }
    }
    lua_settop(L, 0);
    return unlisted + out;
}

// The classes a test program's states register, named once for its walks.
template <class... T>
struct ClassList {
    static std::string PushMembers(lua_State* L) { return testing::PushMembers<T...>(L); }
    static std::string Walk(lua_State* L, lua_Integer* calls, std::string* walked = nullptr) {
        return RunConformanceWalk<T...>(L, calls, walked);
    }
};

template <class... Lists>
struct JoinLists;
template <class... A>
struct JoinLists<ClassList<A...>> {
    using type = ClassList<A...>;
};
template <class... A, class... B, class... Rest>
struct JoinLists<ClassList<A...>, ClassList<B...>, Rest...> {
    using type = typename JoinLists<ClassList<A..., B...>, Rest...>::type;
};
// The classes of several lists, as one list.
template <class... Lists>
using Join = typename JoinLists<Lists...>::type;

// The classes every state registers.
using CoreClasses = ClassList<Integer64, ByteArray, IntArray, FloatArray, SFHandleArray, Uint16Array>;

}  // namespace SaffraFilter::LuaCpp::testing
