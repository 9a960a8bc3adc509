#pragma once
// The libraries of an effect script's state. Scripts come from effect
// packages and are untrusted: the state offers no io, no debug, only the time
// functions of os, no native modules and no precompiled chunks, and scripts
// load files only from the directories their state was given (the script's
// own package or folder), through the engine's loaders.

#include <cstddef>
#include <cstdint>
#include <string>

#include "effects/script/core/Lua.h"

namespace SaffraFilter {
namespace LuaCpp {

// Opens base, package, coroutine, table, string, math, utf8 and the time
// functions of os ("clock", "time", "date", "difftime"), and replaces load,
// loadfile, dofile, the searchers of require and package.searchpath with
// their confined forms.
void OpenSandboxedLibs(lua_State* L);

// Allows scripts of this state to load files under `directory`.
void AddScriptRoot(lua_State* L, const std::string& directory);

// Whether a script of this state may load `path`.
bool IsScriptPathAllowed(lua_State* L, const std::string& path);

// Whether `folder` may be a resource folder of what a script of this state
// makes: one of its roots, or a folder under one.
bool IsScriptFolderAllowed(lua_State* L, const std::string& folder);

// The first folder the state's scripts may load from (its package), empty
// when it has none.
std::string ScriptRoot(lua_State* L);

// Lexical normal form: "/" separators, no "." parts, ".." folded where it can
// be ("a/../b" is "b"; a leading ".." stays), no trailing "/".
std::string NormalizeScriptPath(const std::string& path);

// What a state's scripts may leave on disk: the files they write into their
// package (a saved texture, a saved effect) count by their size there, an
// overwritten file by its new size, so an effect cannot fill the disk.
constexpr uint64_t kScriptWrittenBytes = 64ull << 20;
constexpr size_t kScriptWrittenFiles = 256;

// Whether writing at most `bytes` to `path` keeps the state's files within
// those bounds; when not, it logs why against `member`.
bool MayScriptWrite(lua_State* L, const std::string& path, uint64_t bytes, const char* member);

// After a write to `path`: the file's size on disk now counts (nothing when
// the write left no file).
void NoteScriptWrite(lua_State* L, const std::string& path);

}  // namespace LuaCpp
}  // namespace SaffraFilter
