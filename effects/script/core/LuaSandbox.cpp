#include "effects/script/core/LuaSandbox.h"

#include <climits>
#include <cstdlib>
#include <vector>

#include "effects/foundation/ResourcePath.h"
#include "effects/script/core/LuaLoader.h"

namespace SaffraFilter {
namespace LuaCpp {

namespace {

constexpr char kRootsKey[] = "saffrafilter.scriptroots";

// Links resolved through the part of the path that exists (so a link inside
// the package cannot lead out, even to a file that is yet to be written);
// entries of effect packages keep their names below the package's folder.
std::string resolved(const std::string& path) { return ResourceRealPath(path); }

bool under(const std::string& path, const std::string& root) {
  if (root.empty()) return false;
  if (path.size() <= root.size()) return false;
  if (path.compare(0, root.size(), root) != 0) return false;
  return root.back() == '/' || path[root.size()] == '/';
}

int refuse(lua_State* L, const char* path) {
  return luaL_error(L, "path outside the effect package: %s", path);
}

// load(chunk [, chunkname [, mode [, env]]]): text chunks only.
int sandboxLoad(lua_State* L) {
  const int n = lua_gettop(L);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushvalue(L, 1);
  if (n >= 2) lua_pushvalue(L, 2); else lua_pushnil(L);
  lua_pushliteral(L, "t");
  int args = 3;
  if (n >= 4) {
    lua_pushvalue(L, 4);
    args = 4;
  }
  lua_call(L, args, LUA_MULTRET);
  return lua_gettop(L) - n;
}

int loadConfined(lua_State* L, const char* path) {
  if (!IsScriptPathAllowed(L, path)) return refuse(L, path);
  return LuaCpp::luaL_loadfilex(L, path, "t");
}

// loadfile(path [, mode [, env]]): the function, or nil and the message.
int sandboxLoadfile(lua_State* L) {
  const char* path = luaL_checkstring(L, 1);
  const bool hasEnv = !lua_isnone(L, 3);
  if (loadConfined(L, path) != LUA_OK) {
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
  }
  if (hasEnv) {
    lua_pushvalue(L, 3);
    if (!lua_setupvalue(L, -2, 1)) lua_pop(L, 1);
  }
  return 1;
}

int sandboxDofile(lua_State* L) {
  const char* path = luaL_checkstring(L, 1);
  lua_settop(L, 1);
  if (loadConfined(L, path) != LUA_OK) return lua_error(L);
  lua_call(L, 0, LUA_MULTRET);
  return lua_gettop(L) - 1;
}

bool findModule(lua_State* L, const char* name, const char* field) {
  lua_getglobal(L, "package");
  if (!lua_istable(L, -1)) luaL_error(L, "package is not a table");
  lua_getfield(L, -1, field);
  const char* path = lua_tostring(L, -1);
  if (path == nullptr) luaL_error(L, "package.%s must be a string", field);
  std::string templates = path;
  lua_pop(L, 2);
  return searchpath(L, name, templates.c_str(), ".", "/");
}

// package.searchpath(name, path [, sep [, rep]]), confined to the roots.
int sandboxSearchpath(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  const char* path = luaL_checkstring(L, 2);
  const char* sep = luaL_optstring(L, 3, ".");
  const char* rep = luaL_optstring(L, 4, "/");
  if (searchpath(L, name, path, sep, rep)) {
    if (!IsScriptPathAllowed(L, lua_tostring(L, -1))) {
      lua_pushnil(L);
      lua_pushfstring(L, "\n\tno file '%s' (outside the effect package)", lua_tostring(L, -2));
      return 2;
    }
    return 1;
  }
  lua_pushnil(L);
  lua_insert(L, -2);
  return 2;
}

// The searcher of script modules over package.path.
int sandboxSearcher(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  if (!findModule(L, name, "path")) return 1;  // the list of files tried
  const std::string file = lua_tostring(L, -1);
  lua_pop(L, 1);
  if (loadConfined(L, file.c_str()) != LUA_OK)
    return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", name, file.c_str(),
                      lua_tostring(L, -1));
  lua_pushlstring(L, file.data(), file.size());
  return 2;
}

void keepFields(lua_State* L, const char* table, std::initializer_list<const char*> names) {
  // Stack: the full library table on top; replaced by a table of `names`.
  lua_newtable(L);
  for (const char* n : names) {
    lua_getfield(L, -2, n);
    lua_setfield(L, -2, n);
  }
  lua_remove(L, -2);
  lua_pushvalue(L, -1);
  lua_setglobal(L, table);
  luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
  lua_pushvalue(L, -2);
  lua_setfield(L, -2, table);
  lua_pop(L, 2);
}

}  // namespace

std::string NormalizeScriptPath(const std::string& path) {
  const std::string out = NormalizeResourcePath(path);
  return out.empty() ? "." : out;
}

void AddScriptRoot(lua_State* L, const std::string& directory) {
  luaL_getsubtable(L, LUA_REGISTRYINDEX, kRootsKey);
  const std::string root = resolved(directory);
  lua_pushlstring(L, root.data(), root.size());
  lua_rawseti(L, -2, static_cast<lua_Integer>(lua_rawlen(L, -2)) + 1);
  lua_pop(L, 1);
}

bool IsScriptPathAllowed(lua_State* L, const std::string& path) {
  const std::string file = resolved(path);
  const std::string lexical = NormalizeScriptPath(path);
  bool allowed = false;
  lua_getfield(L, LUA_REGISTRYINDEX, kRootsKey);
  if (lua_istable(L, -1)) {
    const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, -1));
    for (lua_Integer i = 1; i <= n && !allowed; ++i) {
      lua_rawgeti(L, -1, i);
      if (const char* root = lua_tostring(L, -1)) {
        // A ".." part is refused outright; the resolved form rules out
        // links that lead out of the package.
        allowed = !file.empty() && under(file, root);
      }
      lua_pop(L, 1);
    }
  }
  lua_pop(L, 1);
    if (lexical == ".." || lexical.rfind("../", 0) == 0 || lexical.find("/../") != std::string::npos) return false;
  return allowed;
}

void OpenSandboxedLibs(lua_State* L) {
  static const luaL_Reg libraries[] = {{"_G", luaopen_base},
                                       {LUA_LOADLIBNAME, luaopen_package},
                                       {LUA_COLIBNAME, luaopen_coroutine},
                                       {LUA_TABLIBNAME, luaopen_table},
                                       {LUA_STRLIBNAME, luaopen_string},
                                       {LUA_MATHLIBNAME, luaopen_math},
                                       {LUA_UTF8LIBNAME, luaopen_utf8}};
  for (const luaL_Reg& library : libraries) {
    luaL_requiref(L, library.name, library.func, 1);
    lua_pop(L, 1);
  }

  // os: the time functions only.
  lua_pushcfunction(L, luaopen_os);
  lua_call(L, 0, 1);
  keepFields(L, LUA_OSLIBNAME, {"clock", "time", "date", "difftime"});

  // No way to make or read precompiled chunks.
  lua_getglobal(L, LUA_STRLIBNAME);
  lua_pushnil(L);
  lua_setfield(L, -2, "dump");
  lua_pop(L, 1);

  lua_getglobal(L, "load");
  lua_pushcclosure(L, sandboxLoad, 1);
  lua_setglobal(L, "load");
  lua_pushcfunction(L, sandboxLoadfile);
  lua_setglobal(L, "loadfile");
  lua_pushcfunction(L, sandboxDofile);
  lua_setglobal(L, "dofile");

  lua_getglobal(L, LUA_LOADLIBNAME);
  lua_pushnil(L);
  lua_setfield(L, -2, "loadlib");
  lua_pushliteral(L, "");
  lua_setfield(L, -2, "cpath");
  lua_pushcfunction(L, sandboxSearchpath);
  lua_setfield(L, -2, "searchpath");
  // Searchers: the preload table, then script modules; no native ones.
  lua_getfield(L, -1, "searchers");
  lua_newtable(L);
  lua_rawgeti(L, -2, 1);
  lua_rawseti(L, -2, 1);
  lua_pushcfunction(L, sandboxSearcher);
  lua_rawseti(L, -2, 2);
  lua_setfield(L, -3, "searchers");
  lua_pop(L, 2);

  lua_newtable(L);
  lua_setfield(L, LUA_REGISTRYINDEX, kRootsKey);
}

}  // namespace LuaCpp
}  // namespace SaffraFilter
