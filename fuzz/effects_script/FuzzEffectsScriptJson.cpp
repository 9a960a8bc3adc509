// JSON texts handed to scripts' Json.JsonToTable: parsed into tables in a
// full script state, and each table written back with Json.TableToJson.

#include <cstddef>
#include <cstdint>
#include <string>

#include "effects/foundation/Log.h"
#include "effects/script/core/LuaWrapper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (SaffraFilter::SetLogCallback([](const char*) {}), true);
    (void)quiet;
    if (size > (1u << 20)) return 0;
    static SaffraFilter::LuaCpp::luaWrapper* wrapper = new SaffraFilter::LuaCpp::luaWrapper;
    lua_State* L = wrapper->getRaw();
    const int top = lua_gettop(L);
    lua_getglobal(L, "Json");
    lua_getfield(L, -1, "JsonToTable");
    lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
    if (lua_pcall(L, 1, 1, 0) == LUA_OK && lua_istable(L, -1)) {
        lua_getfield(L, -2, "TableToJson");
        lua_insert(L, -2);
        lua_pcall(L, 1, 1, 0);
    }
    lua_settop(L, top);
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
