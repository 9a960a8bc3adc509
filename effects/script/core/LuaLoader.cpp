#include "effects/script/core/LuaLoader.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "effects/foundation/FileUtils.h"
#include "effects/foundation/PackageManager.h"
#include "effects/foundation/XXTEA.h"

#ifndef ORVANE_SCRIPT_CHUNK_KEY
#define ORVANE_SCRIPT_CHUNK_KEY ""
#endif

namespace {

constexpr char kMagic[] = "SFLUA_1";
constexpr size_t kMagicLength = 7;

std::atomic<lua_ext_file_loader> g_fileLoader{nullptr};
std::atomic<lua_ext_path_checker> g_pathChecker{nullptr};

std::mutex g_keyMutex;
std::string& chunkKey() {
    static std::string key = ORVANE_SCRIPT_CHUNK_KEY;
    return key;
}
std::string currentKey() {
    std::lock_guard<std::mutex> lock(g_keyMutex);
    return chunkKey();
}

struct FreeDeleter {
    void operator()(void* p) const { free(p); }
};

// Compiles plain text only: a precompiled chunk is refused by mode "t".
int loadPlain(lua_State* L, const char* buffer, size_t length) {
    return luaL_loadbufferx(L, buffer, length, nullptr, "t");
}

bool hasEncryptedExtension(const char* path) {
    if (path == nullptr) return false;
    const size_t n = strlen(path);
    return n >= 5 && memcmp(path + n - 5, "sflua", 5) == 0;
}

// Loads the buffer the file-loader hook supplies, or raises.
int loadThroughHook(lua_State* L, const char* path, lua_ext_file_loader loader) {
    int32_t size = 0;
    std::unique_ptr<char, FreeDeleter> data(loader(path, &size));
    if (!data || size < 0) {
        data.reset();
        return luaL_error(L, "failed to load file: %s", path);
    }
    return luaL_loadstringex(L, data.get(), static_cast<uint32_t>(size));
}

}  // namespace

void lua_ext_set_file_loader(lua_ext_file_loader loader) { g_fileLoader.store(loader); }
void lua_ext_set_path_checker(lua_ext_path_checker checker) { g_pathChecker.store(checker); }
lua_ext_file_loader lua_ext_get_file_loader() { return g_fileLoader.load(); }
lua_ext_path_checker lua_ext_get_path_checker() { return g_pathChecker.load(); }

char* DecryptLuaChunk(const char* data, uint32_t length, uint32_t* plainLength) {
    if (plainLength) *plainLength = 0;
    if (data == nullptr || length == 0) return nullptr;
    const std::string key = currentKey();
    unsigned long outLength = 0;
    void* plain = SaffraFilter::XXTEADecrypt(data, length, key.c_str(), &outLength);
    if (plain == nullptr) return nullptr;
    if (plainLength) *plainLength = static_cast<uint32_t>(outLength);
    return static_cast<char*>(plain);
}

int luaL_loadstringex(lua_State* L, const char* buffer, uint32_t length) {
    if (buffer != nullptr && length >= kMagicLength && memcmp(buffer, kMagic, kMagicLength) == 0) {
        uint32_t plainLength = 0;
        std::unique_ptr<char, FreeDeleter> plain(
            DecryptLuaChunk(buffer + kMagicLength, length - static_cast<uint32_t>(kMagicLength), &plainLength));
        // An undecryptable payload compiles as an empty chunk.
        if (!plain) return loadPlain(L, "", 0);
        return loadPlain(L, plain.get(), plainLength);
    }
    return loadPlain(L, buffer != nullptr ? buffer : "", buffer != nullptr ? length : 0);
}

namespace SaffraFilter {

void SetScriptChunkKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(g_keyMutex);
    chunkKey() = key;
}

std::string EncryptLuaChunk(const std::string& plain) {
    const std::string key = currentKey();
    unsigned long n = 0;
    std::unique_ptr<char, FreeDeleter> out(
        static_cast<char*>(XXTEAEncrypt(plain.data(), plain.size(), key.c_str(), &n)));
    if (!out) return std::string(kMagic, kMagicLength);
    return std::string(kMagic, kMagicLength) + std::string(out.get(), n);
}

namespace LuaCpp {

int luaL_loadfilex(lua_State* L, const char* path, const char* mode) {
    if (path == nullptr) {
        lua_pushliteral(L, "loading from standard input is not available");
        return LUA_ERRFILE;
    }
    const lua_ext_file_loader loader = g_fileLoader.load();
    if (hasEncryptedExtension(path)) {
        FILE* f = fopen(path, "rb");
        if (f == nullptr) {
            if (loader != nullptr) return loadThroughHook(L, path, loader);
            lua_pushfstring(L, "cannot open encrypted script %s", path);
            return kLoadRefused;
        }
        std::vector<char> bytes;
        char chunk[4096];
        size_t got = 0;
        while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
        fclose(f);
        if (bytes.size() < kMagicLength || memcmp(bytes.data(), kMagic, kMagicLength) != 0 ||
            bytes.size() > UINT32_MAX) {
            lua_pushfstring(L, "%s is not an encrypted script", path);
            return kLoadRefused;
        }
        return luaL_loadstringex(L, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    FILE* f = fopen(path, "r");
    if (f != nullptr) {
        fclose(f);
        // Text only, whatever the caller asked for.
        (void)mode;
        return ::luaL_loadfilex(L, path, "t");
    }
    if (loader != nullptr) return loadThroughHook(L, path, loader);
    return ::luaL_loadfilex(L, path, "t");
}

bool searchpath(lua_State* L, const char* name, const char* path, const char* sep, const char* dirsep) {
    luaL_Buffer msg;
    luaL_buffinit(L, &msg);
    std::string module = name;
    if (*sep != '\0') {
        std::string replaced;
        const size_t sepLength = strlen(sep);
        for (size_t i = 0; i < module.size();) {
            if (module.compare(i, sepLength, sep) == 0) {
                replaced += dirsep;
                i += sepLength;
            } else {
                replaced += module[i++];
            }
        }
        module = replaced;
    }
    const lua_ext_path_checker checker = g_pathChecker.load();
    std::string templates = path;
    size_t start = 0;
    while (start <= templates.size()) {
        size_t end = templates.find(';', start);
        if (end == std::string::npos) end = templates.size();
        std::string candidate = templates.substr(start, end - start);
        start = end + 1;
        if (candidate.empty()) continue;
        for (size_t q = candidate.find('?'); q != std::string::npos; q = candidate.find('?', q + module.size()))
            candidate.replace(q, 1, module);
        bool found = checker != nullptr && checker(candidate.c_str()) != 0;
        if (!found) {
            FILE* f = fopen(candidate.c_str(), "r");
            if (f != nullptr) {
                fclose(f);
                found = true;
            }
        }
        if (found) {
            luaL_pushresult(&msg);
            lua_pop(L, 1);
            lua_pushlstring(L, candidate.data(), candidate.size());
            return true;
        }
        lua_pushfstring(L, "\n\tno file '%s'", candidate.c_str());
        luaL_addvalue(&msg);
    }
    luaL_pushresult(&msg);
    return false;
}

int lua_path_checker(const char* path) {
    if (path == nullptr) return 0;
    return PackageManager::getInstance()->isFileExistent(path) ? 1 : 0;
}

char* lua_file_loader(const char* path, int32_t* size) {
    if (size) *size = 0;
    if (path == nullptr) return nullptr;
    Data data = GetDataFromFile(path);
    if (data.isNull() || data.getSize() > INT32_MAX) return nullptr;
    char* out = static_cast<char*>(malloc(data.getSize()));
    if (out == nullptr) return nullptr;
    memcpy(out, data.getBytes(), data.getSize());
    if (size) *size = static_cast<int32_t>(data.getSize());
    return out;
}

}  // namespace LuaCpp
}  // namespace SaffraFilter
