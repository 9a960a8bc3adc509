#pragma once
// Loading script chunks: encrypted chunks ("SFLUA_1" followed by the XXTEA
// ciphertext of the chunk and its length), the buffer and file loaders built
// on them, the module path search, and the two process-wide hooks through
// which files inside effect packages are found and read.
//
// Every loader accepts source text only: precompiled chunks are refused,
// because a crafted one can corrupt the interpreter's memory.

#include <cstdint>
#include <string>

#include "effects/script/core/Lua.h"

// Hook slots shared by every script state. The file loader returns the whole
// file in a malloc'ed buffer (the caller frees it) and its size, or null; the
// path checker says whether the file loader can supply a path.
using lua_ext_file_loader = char* (*)(const char* path, int32_t* size);
using lua_ext_path_checker = int (*)(const char* path);
void lua_ext_set_file_loader(lua_ext_file_loader loader);
void lua_ext_set_path_checker(lua_ext_path_checker checker);
lua_ext_file_loader lua_ext_get_file_loader();
lua_ext_path_checker lua_ext_get_path_checker();

// Compiles a chunk held in memory (decrypting an encrypted one) and pushes it
// as a function, or pushes the error message. The chunk has no name ("?").
int luaL_loadstringex(lua_State* L, const char* buffer, uint32_t length);

// Decrypts the part of an encrypted chunk after the magic: a malloc'ed buffer
// of the plain bytes and a zero byte, or null when the data is too short or
// its length word does not fit (wrong key, damaged data).
char* DecryptLuaChunk(const char* data, uint32_t length, uint32_t* plainLength);

namespace SaffraFilter {

// The key of encrypted script chunks; its default is a build setting. Never
// logged nor visible to scripts.
void SetScriptChunkKey(const std::string& key);
// Encrypts a chunk the way the packaging tool does (tests and tools).
std::string EncryptLuaChunk(const std::string& plain);

namespace LuaCpp {

// Status of the two failures of files with the encrypted extension.
constexpr int kLoadRefused = -1;

// The file loader of the script runtime: files whose name ends in "sflua"
// hold encrypted chunks; a path that does not open on disk is asked of the
// file-loader hook (which raises "failed to load file: %s" when it cannot
// supply it). Leaves the function or one error message on the stack.
int luaL_loadfilex(lua_State* L, const char* path, const char* mode);

// The module path search: each template of `path` with "?" replaced by the
// name (separators in the name replaced by `dirsep`); the path checker is
// asked first, then the disk. Pushes the found file name and returns true,
// or pushes the list of files tried and returns false.
bool searchpath(lua_State* L, const char* name, const char* path, const char* sep, const char* dirsep);

// The engine's hooks: entries of registered effect packages.
int lua_path_checker(const char* path);
char* lua_file_loader(const char* path, int32_t* size);

}  // namespace LuaCpp
}  // namespace SaffraFilter
