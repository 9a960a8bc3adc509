// Script chunks from effect packages: the decryption of encrypted chunks and
// the compilation of whatever results (text or refused bytecode), in a
// sandboxed state. The chunks are compiled, not run.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "effects/script/core/LuaLoader.h"
#include "effects/script/core/LuaSandbox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool keyed = (SaffraFilter::SetScriptChunkKey("Fuzz_Key_0001"), true);
    (void)keyed;
    if (size > (1u << 20)) return 0;
    uint32_t plain = 0;
    char* out = DecryptLuaChunk(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size), &plain);
    if (out != nullptr && plain > size) abort();
    free(out);

    lua_State* L = luaL_newstate();
    SaffraFilter::LuaCpp::OpenSandboxedLibs(L);
    luaL_loadstringex(L, reinterpret_cast<const char*>(data), static_cast<uint32_t>(size));
    lua_close(L);
    return 0;
}
