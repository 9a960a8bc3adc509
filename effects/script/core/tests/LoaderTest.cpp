#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "effects/script/core/LuaLoader.h"
#include "effects/script/core/LuaSandbox.h"
#include "effects/script/core/tests/ScriptTestSupport.h"
#include "testing/TempDir.h"

namespace SaffraFilter::LuaCpp {
namespace {

class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every script state made before installs the engine's hooks.
        lua_ext_set_file_loader(nullptr);
        lua_ext_set_path_checker(nullptr);
        SetScriptChunkKey("Test_Key_1234");
        L = luaL_newstate();
        OpenSandboxedLibs(L);
    }
    void TearDown() override {
        lua_close(L);
        lua_ext_set_file_loader(nullptr);
        lua_ext_set_path_checker(nullptr);
        SetScriptChunkKey("");
    }
    // Loads a buffer and calls it with one result, as text.
    std::string runBuffer(const std::string& bytes) {
        const int top = lua_gettop(L);
        int status = luaL_loadstringex(L, bytes.data(), static_cast<uint32_t>(bytes.size()));
        std::string out;
        if (status == LUA_OK) status = lua_pcall(L, 0, 1, 0);
        out = status == LUA_OK ? std::string(luaL_tolstring(L, -1, nullptr))
                               : "ERROR: " + std::string(lua_tostring(L, -1));
        lua_settop(L, top);
        return out;
    }
    lua_State* L = nullptr;
};

TEST_F(LoaderTest, EncryptedChunkRunsLikeItsPlainText) {
    const std::string plain = "local a = 40 return a + 2";
    const std::string chunk = EncryptLuaChunk(plain);
    ASSERT_EQ(chunk.compare(0, 7, "SFLUA_1"), 0);
    EXPECT_EQ(runBuffer(chunk), "42");
    EXPECT_EQ(runBuffer(plain), "42");
    // Errors name the chunk "?".
    EXPECT_EQ(runBuffer(EncryptLuaChunk("error('x')")), "ERROR: [string \"?\"]:1: x");
}

TEST_F(LoaderTest, UndecryptablePayloadsLoadAsEmptyChunk) {
    const std::string chunk = EncryptLuaChunk("return 1");
    SetScriptChunkKey("Other_Key_999");
    EXPECT_EQ(runBuffer(chunk), "nil");  // wrong key
    SetScriptChunkKey("Test_Key_1234");
    EXPECT_EQ(runBuffer(chunk.substr(0, 9)), "nil");  // truncated
    EXPECT_EQ(runBuffer("SFLUA_1abcd"), "nil");       // 4 bytes of payload
    EXPECT_EQ(runBuffer("return"), "nil");            // shorter than the magic: plain text
}

TEST_F(LoaderTest, DecryptTakesAShortLastWordAsZeroFilled) {
    // An 8-byte text is three words of ciphertext; one whose last two bytes
    // are zero decrypts the same without them (10 bytes: the two missing
    // bytes are taken as zero).
    std::string payload, text;
    for (uint32_t i = 0; i < (1u << 20) && payload.empty(); ++i) {
        char t[9];
        snprintf(t, sizeof t, "%08x", i);
        const std::string chunk = EncryptLuaChunk(t).substr(7);
        ASSERT_EQ(chunk.size(), 12u);
        if (chunk[10] == '\0' && chunk[11] == '\0') payload = chunk.substr(0, 10), text = t;
    }
    ASSERT_FALSE(payload.empty());
    uint32_t m = 99;
    char* out = DecryptLuaChunk(payload.data(), 10, &m);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out, m), text);
    EXPECT_EQ(out[m], '\0');
    free(out);
    EXPECT_EQ(DecryptLuaChunk("abc", 3, &m), nullptr);  // one word: never valid
    EXPECT_EQ(m, 0u);
}

TEST_F(LoaderTest, PrecompiledChunksAreRefused) {
    // A binary chunk header (ESC "Lua") is refused as plain and as encrypted.
    const std::string binary = std::string("\x1bLua\x53\x00", 6) + std::string(40, '\0');
    EXPECT_NE(runBuffer(binary).find("attempt to load a binary chunk"), std::string::npos);
    EXPECT_NE(runBuffer(EncryptLuaChunk(binary)).find("attempt to load a binary chunk"), std::string::npos);
}

TEST_F(LoaderTest, EncryptedExtensionFilesOnDisk) {
    orvane::testing::TempDir dir;
    const auto enc = dir.write("a.sflua", EncryptLuaChunk("return 'enc'"));
    const auto plain = dir.write("b.sflua", "return 'plain'");
    const auto noDot = dir.write("myscriptsflua", "return 'x'");
    const auto upper = dir.write("c.SFLUA", "return 'upper'");

    EXPECT_EQ(LuaCpp::luaL_loadfilex(L, enc.c_str(), nullptr), LUA_OK);
    lua_call(L, 0, 1);
    EXPECT_STREQ(lua_tostring(L, -1), "enc");
    lua_pop(L, 1);

    const int top = lua_gettop(L);
    EXPECT_EQ(LuaCpp::luaL_loadfilex(L, plain.c_str(), nullptr), kLoadRefused);
    EXPECT_EQ(lua_gettop(L), top + 1);  // one message
    lua_pop(L, 1);
    EXPECT_EQ(LuaCpp::luaL_loadfilex(L, noDot.c_str(), nullptr), kLoadRefused);
    lua_pop(L, 1);
    EXPECT_EQ(LuaCpp::luaL_loadfilex(L, upper.c_str(), nullptr), LUA_OK);  // not the encrypted extension
    lua_pop(L, 1);
    // Missing, no file loader.
    EXPECT_EQ(LuaCpp::luaL_loadfilex(L, (dir / "missing.sflua").c_str(), nullptr), kLoadRefused);
    lua_pop(L, 1);
    EXPECT_EQ(LuaCpp::luaL_loadfilex(L, (dir / "missing.lua").c_str(), nullptr), LUA_ERRFILE);
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("cannot open"), std::string::npos);
    lua_pop(L, 1);
}

// A load without a path would read the host's standard input: a script's
// dofile() would block the rendering thread on it, or run whatever the
// process was given there. It is refused with one message instead.
TEST_F(LoaderTest, NoPathReadsNotTheProcesssStandardInput) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string text = "return 'from stdin'";
    ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fds[1]);
    const int saved = dup(0);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(dup2(fds[0], 0), 0);
    close(fds[0]);
    const int top = lua_gettop(L);
    const int status = LuaCpp::luaL_loadfilex(L, nullptr, nullptr);
    std::string got;
    if (status == LUA_OK && lua_pcall(L, 0, 1, 0) == LUA_OK && lua_isstring(L, -1)) got = lua_tostring(L, -1);
    const int afterLoad = lua_gettop(L);
    const std::string script = runBuffer("return select('#', pcall(dofile))");  // an error, not a chunk
    dup2(saved, 0);
    close(saved);
    EXPECT_EQ(status, LUA_ERRFILE);
    EXPECT_NE(got, "from stdin");
    EXPECT_EQ(afterLoad, top + 1);  // one message
    lua_settop(L, top);
    EXPECT_EQ(script, "2");
}

char* fakeLoader(const char* path, int32_t* size) {
    std::string body;
    if (strstr(path, "pkg/plain.sflua") != nullptr)
        body = "return 'from package'";
    else if (strstr(path, "pkg/loose.lua") != nullptr)
        body = "return 'loose'";
    else
        return nullptr;
    char* out = static_cast<char*>(malloc(body.size()));
    memcpy(out, body.data(), body.size());
    *size = static_cast<int32_t>(body.size());
    return out;
}
int loadNone(lua_State* S) { return LuaCpp::luaL_loadfilex(S, "/nowhere/none.lua", nullptr); }
int fakeChecker(const char* path) { return strstr(path, "/pkg/mod.lua") != nullptr ? 1 : 0; }

TEST_F(LoaderTest, FileLoaderHookSuppliesWhatTheDiskLacks) {
    lua_ext_set_file_loader(fakeLoader);
    const int top = lua_gettop(L);
    // Plain text in an encrypted-extension file is accepted from a package.
    ASSERT_EQ(LuaCpp::luaL_loadfilex(L, "/nowhere/pkg/plain.sflua", nullptr), LUA_OK);
    lua_call(L, 0, 1);
    EXPECT_STREQ(lua_tostring(L, -1), "from package");
    lua_pop(L, 1);
    ASSERT_EQ(LuaCpp::luaL_loadfilex(L, "/nowhere/pkg/loose.lua", nullptr), LUA_OK);
    EXPECT_EQ(lua_gettop(L), top + 1);  // only the function
    lua_pop(L, 1);
    // Neither on disk nor supplied: raised, not returned.
    lua_pushcfunction(L, loadNone);
    EXPECT_EQ(lua_pcall(L, 0, 1, 0), LUA_ERRRUN);
    EXPECT_STREQ(lua_tostring(L, -1), "failed to load file: /nowhere/none.lua");
    lua_pop(L, 1);
}

TEST_F(LoaderTest, SearchPathAsksThePathCheckerFirst) {
    lua_ext_set_path_checker(fakeChecker);
    ASSERT_TRUE(searchpath(L, "mod", "/nowhere/other/?.lua;/nowhere/pkg/?.lua", ".", "/"));
    EXPECT_STREQ(lua_tostring(L, -1), "/nowhere/pkg/mod.lua");
    lua_pop(L, 1);
    ASSERT_FALSE(searchpath(L, "a.b", "/nowhere/?.lua", ".", "/"));
    EXPECT_STREQ(lua_tostring(L, -1), "\n\tno file '/nowhere/a/b.lua'");
    lua_pop(L, 1);
}

}  // namespace
}  // namespace SaffraFilter::LuaCpp
