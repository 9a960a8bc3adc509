#pragma once
// The conformance walk over every bound member of every class a state has
// registered: each member is called with bad receivers and arguments, and
// each call must end in a script error (or, for a member without
// parameters, return), never in a crash. Arguments of the wrong kind,
// not-a-number, huge numbers and one-element typed arrays must not crash
// (under the sanitizers: not read or write out of bounds). The state must define
// make_dead(cls) (a handle of that class whose object is gone, or nil) and
// other_of(cls) (an object of another class); it may define
// make_instance(cls) for classes scripts cannot construct (objects handed
// out by the engine). Run with the table of members
// as its argument; returns the failures (one a line), the call count and
// the names of the classes it walked.

#include <string>

#include "effects/script/core/Lua.h"

namespace SaffraFilter::LuaCpp::testing {

// Finds, for each class, a constructor call that works.
inline constexpr char kWalk[] = R"(
local members = ...
local failures, calls, walked = {}, 0, {}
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
for cls, list in pairs(members) do
  local obj = instance(cls)
  if obj then
    walked[#walked + 1] = cls
    local dead = make_dead(cls)
    for name, info in pairs(list) do
      local f = obj[name]
      if info.kind == 1 or info.kind == 2 then
        local label = cls .. ':' .. name
        if info.kind == 1 then
          mustFail(label .. ' nil receiver', f, nil)
          mustFail(label .. ' number receiver', f, 1)
          mustFail(label .. ' table receiver', f, {})
          mustFail(label .. ' int64 receiver', f, other)
          mustFail(label .. ' other class', f, other_of(cls))
          if dead then mustFail(label .. ' destroyed', f, dead) end
          if info.arity > 0 then mustFail(label .. ' too few', f, obj) end
          if info.arity > 0 then
            -- Wrong kinds: tables everywhere; must not crash (a bool or list
            -- parameter may accept them).
            local args = {}
            for i = 1, info.arity do args[i] = {} end
            calls = calls + 1
            pcall(f, obj, table.unpack(args))
            for i = 1, info.arity do args[i] = 0/0 end
            calls = calls + 1
            pcall(f, obj, table.unpack(args))
            for i = 1, info.arity do args[i] = 1e300 end
            calls = calls + 1
            pcall(f, obj, table.unpack(args))
            -- One-element arrays of every kind where a longer array, a
            -- buffer or an object is read: no member may read past them.
            for _, short in ipairs(shortArrays) do
              for i = 1, info.arity do args[i] = short end
              calls = calls + 1
              pcall(f, obj, table.unpack(args))
            end
          end
        else
          calls = calls + 1
          pcall(f, nil) pcall(f, 1) pcall(f, obj, nil) pcall(f, obj, {'x'})
          for _, short in ipairs(shortArrays) do pcall(f, obj, short, short, short) end
        end
      elseif info.kind == 4 or info.kind == 5 then
        calls = calls + 1
        pcall(function() obj[name] = {} end)
        pcall(function() obj[name] = 0/0 end)
        if dead then mustFail(cls .. '.' .. name .. ' destroyed read', function() return dead[name] end) end
      end
    end
    for key, f in pairs(_G[cls]) do
      if type(f) == 'function' and key ~= 'new' then
        calls = calls + 1
        pcall(f) pcall(f, {}) pcall(f, nil, nil, nil)
        for _, short in ipairs(shortArrays) do pcall(f, short, short, short, short) end
      end
    end
  end
end
table.sort(walked)
return table.concat(failures, '\n'), calls, ' ' .. table.concat(walked, ' ') .. ' '
)";

// Runs the walk over the state's registered members: the failures (empty
// when every call behaved) or "ERROR: ..." when the walk itself broke, and
// the number of calls made; `walked` (when given) gets the names of the
// classes walked, each between spaces.
inline std::string RunConformanceWalk(lua_State* L, lua_Integer* calls, std::string* walked = nullptr) {
  *calls = 0;
  std::string out;
  if (luaL_loadbufferx(L, kWalk, sizeof kWalk - 1, "=walk", "t") != LUA_OK) {
    out = std::string("ERROR: ") + lua_tostring(L, -1);
  } else {
    lua_getfield(L, LUA_REGISTRYINDEX, "saffrafilter.members");
    if (lua_pcall(L, 1, 3, 0) != LUA_OK) {
      out = std::string("ERROR: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
    } else {
      out = lua_tostring(L, -3) ? lua_tostring(L, -3) : "ERROR: no result";
      *calls = lua_tointeger(L, -2);
      if (walked != nullptr) *walked = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
    }
  }
  lua_settop(L, 0);
  return out;
}

}  // namespace SaffraFilter::LuaCpp::testing
