#include "effects/script/core/LuaSandbox.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/stat.h>

#include "effects/foundation/Log.h"
#include "effects/foundation/ResourcePath.h"
#include "effects/script/core/LuaLoader.h"
#include "effects/script/core/LuaWrapper.h"
#include "effects/script/core/ScriptPatterns.h"

namespace SaffraFilter {
namespace LuaCpp {

namespace {

constexpr char kRootsKey[] = "saffrafilter.scriptroots";
// The files the state's scripts wrote, each resolved path to its size.
constexpr char kWrittenKey[] = "saffrafilter.scriptwritten";
// Script tables with a finaliser, each to the sentinel that runs it (keys
// weak: the sentinel refers back to its table and keeps it for the call).
constexpr char kFinalisableKey[] = "saffrafilter.finalisable";
constexpr char kSentinelMeta[] = "saffrafilter.finaliser";

// Lua runs a "__gc" with hooks off, where no budget could stop it. So no
// script table is marked for finalisation itself: a sentinel is, and when it
// is collected with its table it runs the table's current "__gc" as an
// unasked, budgeted entry.
int sentinelGc(lua_State* L) {
    lua_getuservalue(L, 1);
    if (lua_getfield(L, LUA_REGISTRYINDEX, kFinalisableKey) != LUA_TTABLE) return 0;
    lua_pushvalue(L, 2);
    lua_rawget(L, 3);
    // A table given a finaliser again has a newer sentinel; it is that one's.
    const bool current = lua_rawequal(L, -1, 1) != 0;
    lua_pop(L, 1);
    if (!current) return 0;
    lua_pushvalue(L, 2);
    lua_pushnil(L);
    lua_rawset(L, 3);
    if (!lua_getmetatable(L, 2)) return 0;
    lua_pushliteral(L, "__gc");
    if (lua_rawget(L, -2) != LUA_TFUNCTION) return 0;
    lua_pushvalue(L, 2);
    RunUnaskedScript(L, 1, "__gc");
    return 0;
}

void watchFinaliser(lua_State* L, int object) {
    object = lua_absindex(L, object);
    if (lua_getfield(L, LUA_REGISTRYINDEX, kFinalisableKey) != LUA_TTABLE) {
        lua_pop(L, 1);
        return;
    }
    lua_pushvalue(L, object);
    if (lua_rawget(L, -2) != LUA_TNIL) {
        lua_pop(L, 2);
        return;
    }
    lua_pop(L, 1);
    lua_pushvalue(L, object);
    lua_newuserdata(L, 0);
    luaL_setmetatable(L, kSentinelMeta);
    lua_pushvalue(L, object);
    lua_setuservalue(L, -2);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

// setmetatable(table, metatable): as Lua's, but a "__gc" the metatable holds
// then is run through a sentinel.
int sandboxSetmetatable(lua_State* L) {
    const int kind = lua_type(L, 2);
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_argcheck(L, kind == LUA_TNIL || kind == LUA_TTABLE, 2, "nil or table expected");
    lua_settop(L, 2);
    bool finaliser = false;
    if (kind == LUA_TTABLE) {
        lua_pushliteral(L, "__gc");
        finaliser = lua_rawget(L, 2) != LUA_TNIL;
    } else {
        lua_pushnil(L);
    }
    if (finaliser) {
        lua_pushliteral(L, "__gc");
        lua_pushnil(L);
        lua_rawset(L, 2);
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 2);
    const int status = lua_pcall(L, 2, 1, 0);
    if (finaliser) {
        lua_pushliteral(L, "__gc");
        lua_pushvalue(L, 3);
        lua_rawset(L, 2);
    }
    if (status != LUA_OK) return lua_error(L);
    if (finaliser) watchFinaliser(L, 1);
    return 1;
}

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

int refuse(lua_State* L, const char* path) { return luaL_error(L, "path outside the effect package: %s", path); }

// load(chunk [, chunkname [, mode [, env]]]): text chunks only.
int sandboxLoad(lua_State* L) {
    const int n = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    if (n >= 2)
        lua_pushvalue(L, 2);
    else
        lua_pushnil(L);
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

// The searchers of native libraries over package.cpath: the runtime loads
// none, so a module they find fails as the stock loader without dynamic
// libraries does.
int failNative(lua_State* L, const char* name, const std::string& file) {
    return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", name, file.c_str(),
                      "dynamic libraries not enabled; check your Lua installation");
}
int nativeSearcher(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    if (!findModule(L, name, "cpath")) return 1;  // the list of files tried
    const std::string file = lua_tostring(L, -1);
    return failNative(L, name, file);
}
// The all-in-one searcher: the root of a dotted name over package.cpath.
int nativeRootSearcher(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    const char* dot = strchr(name, '.');
    if (dot == nullptr) return 0;
    const std::string root(name, static_cast<size_t>(dot - name));
    if (!findModule(L, root.c_str(), "cpath")) return 1;
    const std::string file = lua_tostring(L, -1);
    return failNative(L, name, file);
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

// ---------------------------------------------------------------------------
// Library calls whose work grows with their operands count it against the
// budget (see ScriptBudget): what they allocate counts by itself; what they
// only move or compare is counted here before they run.

int callOriginal(lua_State* L) {
    const int n = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, n, LUA_MULTRET);
    // Its cost grew with its operands: it may have run past the entry's time.
    CheckScriptClock(L);
    return lua_gettop(L);
}

// collectgarbage([opt [, arg]]): a full collection, and a step, walks the
// heap; both count as the bytes the state holds.
int chargedCollect(lua_State* L) {
    const char* option = luaL_optstring(L, 1, "collect");
    if (std::strcmp(option, "collect") == 0 || std::strcmp(option, "step") == 0)
        ChargeScriptWork(L, ScriptHeapBytes(L) / ScriptBudget::kBytesPerInstruction);
    return callOriginal(L);
}

uint64_t span(lua_Integer from, lua_Integer to) {
    if (to < from) return 0;
    const uint64_t n = static_cast<uint64_t>(to) - static_cast<uint64_t>(from);
    return n == UINT64_MAX ? n : n + 1;
}

// The elements a table function walks when its table has `n`.
lua_Integer lengthOf(lua_State* L, int index) { return lua_type(L, index) == LUA_TTABLE ? luaL_len(L, index) : 0; }

// table.move(a1, f, e, t [, a2]): e - f + 1 elements.
int chargedMove(lua_State* L) {
    const lua_Integer f = luaL_checkinteger(L, 2);
    const lua_Integer e = luaL_checkinteger(L, 3);
    ChargeScriptWork(L, span(f, e));
    return callOriginal(L);
}

// table.insert / table.remove with a position shift the rest of the list.
int chargedShift(lua_State* L) {
    const int positional = static_cast<int>(reinterpret_cast<intptr_t>(lua_touserdata(L, lua_upvalueindex(2))));
    if (lua_gettop(L) >= positional)
        ChargeScriptWork(L, static_cast<uint64_t>(std::max<lua_Integer>(lengthOf(L, 1), 0)));
    return callOriginal(L);
}

// table.sort: n log n comparisons.
int chargedSort(lua_State* L) {
    const lua_Integer n = lengthOf(L, 1);
    uint64_t units = 0;
    if (n > 1) {
        uint64_t log = 1;
        while ((uint64_t(1) << log) < static_cast<uint64_t>(n) && log < 63) ++log;
        units = static_cast<uint64_t>(n) > UINT64_MAX / log ? UINT64_MAX : static_cast<uint64_t>(n) * log;
    }
    ChargeScriptWork(L, units);
    return callOriginal(L);
}

// table.concat(t [, sep [, i [, j]]]) and table.unpack(t [, i [, j]]): j - i + 1 elements.
int chargedRange(lua_State* L) {
    const int first = static_cast<int>(reinterpret_cast<intptr_t>(lua_touserdata(L, lua_upvalueindex(2))));
    const lua_Integer i = luaL_optinteger(L, first, 1);
    const lua_Integer j = lua_isnoneornil(L, first + 1) ? lengthOf(L, 1) : luaL_checkinteger(L, first + 1);
    ChargeScriptWork(L, span(i, j));
    return callOriginal(L);
}

// Functions that scan their first argument, a string, whatever they give.
int chargedScan(lua_State* L) {
    size_t n = 0;
    if (lua_type(L, 1) == LUA_TSTRING) lua_tolstring(L, 1, &n);
    ChargeScriptWork(L, n / ScriptBudget::kBytesPerInstruction);
    return callOriginal(L);
}

// string.rep(s, n [, sep]) as Lua's, built by doubling what is written
// (a few copies rather than n), and at once for an empty result however
// many times it repeats.
int boundedRep(lua_State* L) {
    size_t l = 0, lsep = 0;
    const char* s = luaL_checklstring(L, 1, &l);
    const lua_Integer n = luaL_checkinteger(L, 2);
    const char* sep = luaL_optlstring(L, 3, "", &lsep);
    if (n <= 0 || l + lsep == 0) {
        lua_pushliteral(L, "");
        return 1;
    }
    if (l + lsep < l || l + lsep > static_cast<size_t>(LUA_MAXINTEGER) / static_cast<size_t>(n))
        return luaL_error(L, "resulting string too large");
    const size_t unit = l + lsep;
    const size_t body = static_cast<size_t>(n - 1) * unit;
    const size_t total = body + l;
    luaL_Buffer b;
    char* p = luaL_buffinitsize(L, &b, total);
    if (body > 0) {
        std::memcpy(p, s, l);
        std::memcpy(p + l, sep, lsep);
        size_t filled = unit;
        while (filled < body) {
            const size_t chunk = std::min(filled, body - filled);
            std::memcpy(p + filled, p, chunk);
            filled += chunk;
        }
    }
    std::memcpy(p + body, s, l);
    luaL_pushresultsize(&b, total);
    return 1;
}

// Replaces `table`.`name` with `wrapper` closing over the original (and
// `extra` as a light value).
void wrapField(lua_State* L, const char* table, const char* name, lua_CFunction wrapper, intptr_t extra = 0) {
    lua_getglobal(L, table);
    lua_getfield(L, -1, name);
    lua_pushlightuserdata(L, reinterpret_cast<void*>(extra));
    lua_pushcclosure(L, wrapper, 2);
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
}

void boundLibraryWork(lua_State* L) {
    lua_getglobal(L, "collectgarbage");
    lua_pushlightuserdata(L, nullptr);
    lua_pushcclosure(L, chargedCollect, 2);
    lua_setglobal(L, "collectgarbage");
    lua_getglobal(L, LUA_STRLIBNAME);
    lua_pushcfunction(L, boundedRep);
    lua_setfield(L, -2, "rep");
    lua_pop(L, 1);
    wrapField(L, LUA_TABLIBNAME, "move", chargedMove);
    wrapField(L, LUA_TABLIBNAME, "insert", chargedShift, 3);
    wrapField(L, LUA_TABLIBNAME, "remove", chargedShift, 2);
    wrapField(L, LUA_TABLIBNAME, "sort", chargedSort);
    wrapField(L, LUA_TABLIBNAME, "concat", chargedRange, 3);
    wrapField(L, LUA_TABLIBNAME, "unpack", chargedRange, 2);
    InstallBudgetedPatterns(L);
    for (const char* name : {"byte", "lower", "upper", "reverse"}) wrapField(L, LUA_STRLIBNAME, name, chargedScan);
    for (const char* name : {"len", "codepoint", "offset"}) wrapField(L, LUA_UTF8LIBNAME, name, chargedScan);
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

bool IsScriptFolderAllowed(lua_State* L, const std::string& folder) {
    if (IsScriptPathAllowed(L, folder)) return true;
    const std::string lexical = NormalizeScriptPath(folder);
    if (lexical == ".." || lexical.rfind("../", 0) == 0 || lexical.find("/../") != std::string::npos) return false;
    const std::string dir = resolved(folder);
    bool same = false;
    lua_getfield(L, LUA_REGISTRYINDEX, kRootsKey);
    if (lua_istable(L, -1)) {
        const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, -1));
        for (lua_Integer i = 1; i <= n && !same; ++i) {
            lua_rawgeti(L, -1, i);
            if (const char* root = lua_tostring(L, -1)) same = !dir.empty() && dir == root;
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    return same;
}

std::string ScriptRoot(lua_State* L) {
    std::string root;
    lua_getfield(L, LUA_REGISTRYINDEX, kRootsKey);
    if (lua_istable(L, -1)) {
        lua_rawgeti(L, -1, 1);
        if (const char* r = lua_tostring(L, -1)) root = r;
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return root;
}

namespace {

struct Written {
    uint64_t bytes = 0;
    size_t files = 0;
    uint64_t atPath = 0;
    bool hasPath = false;
};

// Sums the written table (at most kScriptWrittenFiles entries) and finds `path`'s.
Written writtenOf(lua_State* L, const std::string& path) {
    Written w;
    luaL_getsubtable(L, LUA_REGISTRYINDEX, kWrittenKey);
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        const uint64_t size = static_cast<uint64_t>(lua_tointeger(L, -1));
        w.bytes += size;
        ++w.files;
        size_t len = 0;
        const char* key = lua_tolstring(L, -2, &len);
        if (key != nullptr && path.size() == len && path.compare(0, len, key, len) == 0) {
            w.atPath = size;
            w.hasPath = true;
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return w;
}

}  // namespace

bool MayScriptWrite(lua_State* L, const std::string& path, uint64_t bytes, const char* member) {
    const std::string file = resolved(path);
    const Written w = writtenOf(L, file);
    const uint64_t others = w.bytes - w.atPath;
    const size_t files = w.files + (w.hasPath ? 0 : 1);
    if (bytes <= kScriptWrittenBytes && others <= kScriptWrittenBytes - bytes && files <= kScriptWrittenFiles)
        return true;
    _LogError("SaffraFilter",
              "Context::%s, the effect's files would pass %llu bytes or %zu files: [%s] not written (%llu bytes "
              "in %zu files already)",
              member, static_cast<unsigned long long>(kScriptWrittenBytes), kScriptWrittenFiles, path.c_str(),
              static_cast<unsigned long long>(w.bytes), w.files);
    return false;
}

void NoteScriptWrite(lua_State* L, const std::string& path) {
    const std::string file = resolved(path);
    struct stat st {};
    luaL_getsubtable(L, LUA_REGISTRYINDEX, kWrittenKey);
    lua_pushlstring(L, file.data(), file.size());
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        lua_pushinteger(L, static_cast<lua_Integer>(st.st_size));
    else
        lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);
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

    boundLibraryWork(L);

    // No way to make or read precompiled chunks.
    lua_getglobal(L, LUA_STRLIBNAME);
    lua_pushnil(L);
    lua_setfield(L, -2, "dump");
    lua_pop(L, 1);

    lua_getglobal(L, "setmetatable");
    lua_pushcclosure(L, sandboxSetmetatable, 1);
    lua_setglobal(L, "setmetatable");
    lua_newtable(L);
    lua_newtable(L);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_setfield(L, LUA_REGISTRYINDEX, kFinalisableKey);
    luaL_newmetatable(L, kSentinelMeta);
    lua_pushcfunction(L, sentinelGc);
    lua_setfield(L, -2, "__gc");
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
    lua_pushcfunction(L, sandboxSearchpath);
    lua_setfield(L, -2, "searchpath");
    // Searchers: the preload table, script modules, then the two native ones,
    // which find libraries but load none.
    lua_getfield(L, -1, "searchers");
    lua_newtable(L);
    lua_rawgeti(L, -2, 1);
    lua_rawseti(L, -2, 1);
    lua_pushcfunction(L, sandboxSearcher);
    lua_rawseti(L, -2, 2);
    lua_pushcfunction(L, nativeSearcher);
    lua_rawseti(L, -2, 3);
    lua_pushcfunction(L, nativeRootSearcher);
    lua_rawseti(L, -2, 4);
    lua_setfield(L, -3, "searchers");
    lua_pop(L, 2);

    lua_newtable(L);
    lua_setfield(L, LUA_REGISTRYINDEX, kRootsKey);
}

}  // namespace LuaCpp
}  // namespace SaffraFilter
