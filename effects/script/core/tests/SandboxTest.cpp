#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "effects/script/core/LuaSandbox.h"
#include "effects/script/core/LuaWrapper.h"
#include "effects/script/core/tests/ScriptTestSupport.h"
#include "testing/TempDir.h"

namespace SaffraFilter::LuaCpp {
namespace {

using testing::eval;
using testing::runError;

TEST(SandboxTest, DangerousLibrariesAreAbsent) {
    luaWrapper w;
    lua_State* L = w.getRaw();
    struct Case {
        const char* code;
        const char* expected;
    } cases[] = {
        {"return io", "nil"},
        {"return debug", "nil"},
        {"return os.execute", "nil"},
        {"return os.remove", "nil"},
        {"return os.getenv", "nil"},
        {"return package.loadlib", "nil"},
        {"return string.dump", "nil"},
        {"return type(os.time())", "number"},
        {"return type(os.clock())", "number"},
        // The native search path stays as it comes; nothing it finds loads.
        {"return package.cpath:find('?.so', 1, true) ~= nil", "true"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(L, c.code), c.expected) << c.code;
    EXPECT_NE(runError(L, "io.open('/etc/passwd')"), "");
    EXPECT_NE(runError(L, "os.execute('true')"), "");
}

TEST(SandboxTest, BytecodeIsRefusedEverywhere) {
    luaWrapper w;
    lua_State* L = w.getRaw();
    EXPECT_NE(runError(L, "assert(load('\\27Lua\\83\\0', 'x', 'b'))").find("binary chunk"), std::string::npos);
    EXPECT_EQ(eval(L, "return load('return 5')()"), "5");
    EXPECT_EQ(eval(L, "local e = {v = 7} return load('return v', 'c', 't', e)()"), "7");
}

// A native library the searchers find over package.cpath is never loaded:
// requiring it fails as a runtime without dynamic libraries fails, for a
// plain and for a dotted name.
TEST(SandboxTest, NativeModulesAreFoundButNeverLoaded) {
    orvane::testing::TempDir dir;
    dir.write("evil.so", "not a library");
    luaWrapper w;
    lua_State* L = w.getRaw();
    EXPECT_EQ(eval(L, "return type(package.cpath) .. #package.searchers"), "string4");
    const std::string cpath = (dir.path() / "?.so").string();
    for (const char* module : {"evil", "evil.part"}) {
        const std::string err = runError(L, "package.cpath = '" + cpath + "' require('" + module + "')");
        EXPECT_NE(err.find("dynamic libraries not enabled; check your Lua installation"), std::string::npos) << err;
        EXPECT_NE(err.find("evil.so"), std::string::npos) << err;
    }
    EXPECT_EQ(eval(L, "return package.loadlib"), "nil");
}

TEST(SandboxTest, FilesLoadOnlyFromTheScriptsOwnFolder) {
    orvane::testing::TempDir dir;
    dir.write("pkg/main.lua", "return 1");
    dir.write("pkg/lib/helper.lua", "return { value = 11 }");
    dir.write("outside.lua", "return 'escaped'");
    std::filesystem::create_directory_symlink(dir.path(), dir.path() / "pkg" / "link");
    luaWrapper w;
    lua_State* L = w.getRaw();
    ASSERT_TRUE(w.dofile((dir.path() / "pkg/main.lua").c_str()));
    lua_settop(L, 0);
    w.addLuaPath((dir.path() / "pkg/lib/?.lua").c_str());
    const std::string pkg = (dir.path() / "pkg").string();

    EXPECT_EQ(eval(L, "return require('helper').value"), "11");
    EXPECT_EQ(eval(L, "return dofile('" + pkg + "/lib/helper.lua').value"), "11");
    struct Case {
        std::string code;
    } refused[] = {
        {"dofile('" + pkg + "/../outside.lua')"},
        {"dofile('" + dir.path().string() + "/outside.lua')"},
        {"dofile('" + pkg + "/link/outside.lua')"},
        {"assert(loadfile('/etc/passwd'))"},
        {"package.path = '" + dir.path().string() + "/?.lua' require('outside')"},
    };
    for (const Case& c : refused) {
        const std::string err = runError(L, c.code);
        EXPECT_NE(err.find("outside the effect package"), std::string::npos) << c.code << " -> " << err;
    }
    EXPECT_EQ(eval(L, "return package.searchpath('outside', '" + dir.path().string() + "/?.lua')"), "nil");
    // A file yet to be written (a saved texture or effect) behind a link that
    // leads out is outside too; one in the package's own folders is not.
    EXPECT_FALSE(IsScriptPathAllowed(L, pkg + "/link/written.png"));
    EXPECT_FALSE(IsScriptPathAllowed(L, pkg + "/link/new/written.png"));
    EXPECT_TRUE(IsScriptPathAllowed(L, pkg + "/lib/written.png"));
}

TEST(SandboxTest, RunawayRecursionEndsInAnError) {
    luaWrapper w;
    EXPECT_NE(runError(w.getRaw(), "local function f(n) return 1 + f(n + 1) end f(1)").find("stack overflow"),
              std::string::npos);
    // A table inside itself converted by the engine is refused, not followed.
}

TEST(SandboxTest, NormalisedPaths) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"/a/./b//c/", "/a/b/c"}, {"a/../b", "b"}, {"../x", "../x"},
                 {"/../x", "/x"},          {"a\\b", "a/b"}, {"", "."}};
    for (const Case& c : cases) EXPECT_EQ(NormalizeScriptPath(c.in), c.out) << c.in;
}

}  // namespace
// The budgeted pattern functions answer as Lua's own, results and errors:
// the same calls run in a plain state and in a script's.
TEST(SandboxTest, PatternFunctionsAnswerAsLuasOwn) {
    lua_State* plain = luaL_newstate();
    luaL_openlibs(plain);
    luaWrapper w;
    const std::string show = std::string(testing::kShowResults) + R"(
    local function all(s, p)
      local out = {}
      for a, b, c in string.gmatch(s, p) do out[#out + 1] = show(a, b, c) end
      return table.concat(out, ';')
    end
  )";
    const char* calls[] = {
        "string.find('hello world', 'o w')",
        "string.find('hello world', 'l+')",
        "string.find('hello world', 'l+', 5)",
        "string.find('hello world', 'l+', -3)",
        "string.find('hello world', 'l+', -30)",
        "string.find('hello world', 'x', 30)",
        "string.find('hello', '', 6)",
        "string.find('hello', '', 7)",
        "string.find('a.b', '.', 1, true)",
        "string.find('a+b', '+', 1, true)",
        "string.find('key = value', '(%w+)%s*=%s*(%w+)')",
        "string.find('  trim  ', '^%s*(.-)%s*$')",
        "string.find('THE (quick) fox', '%((%a+)%)')",
        "string.find('f(a(b)c)d', '%b()')",
        "string.find('THE (quick) fox', '%f[%a]%a+', 5)",
        "string.find('abcabc', '(a)(b)()')",
        "string.find('xyzzy', '(z)%1')",
        "string.find('x^2', '^2')",
        "string.find('2^x', '^2')",
        "string.find('a$b', 'a$b')",
        "string.find('ab', 'b$')",
        "string.find('[x]', '[]x[]+')",
        "string.find('a-z', '[a%-z]+')",
        "string.find('Hello', '[^%l]')",
        "string.find('x9_y', '[%d_]+')",
        "string.find('aaa', 'a-b')",
        "string.find('aaab', 'a-b')",
        "string.find('ab', 'a?b?c?')",
        "string.find('\\0a\\0', '%z')",
        "string.find('a\\0b', '%Z+', 2)",
        "string.find('a\\0b', '\\0')",
        "string.find('a\\0b', '[\\0]')",
        "string.find('a\\0b', '.', 2)",
        "string.match('2024-01-02', '(%d+)-(%d+)-(%d+)')",
        "string.match('hello', '()ll()')",
        "string.match('hello', '.-(l+)(.*)')",
        "string.match('  x', '^%s*$')",
        "string.match('x', '%')",
        "string.match('x', '[a')",
        "string.match('x', '[a%')",
        "string.match('x', '(x')",
        "string.match('x', 'x)')",
        "string.match('x', '%1')",
        "string.match('xx', '(x)%2')",
        "string.match('x', '%b')",
        "string.match('x', '%fx')",
        "string.match('x', '()')",
        "string.match('abc', '%g%G?%W*%C%P%S%U%X')",
        "string.match(string.rep('a', 300), string.rep('(a)', 33))",
        "string.match(string.rep('a', 300), string.rep('a?', 250))",
        "all('one two  three', '%a+')",
        "all('k1=v1, k2=v2', '(%w+)=(%w+)')",
        "all('abc', '')",
        "all('abc', 'x*')",
        "all('a,b,,c', '([^,]*)')",
        "all('^a^b', '^%a')",
        "all('hello', '()l')",
        "string.gsub('hello world', 'o', '0')",
        "string.gsub('hello world', 'o', '0', 1)",
        "string.gsub('hello world', '(%w+)', '<%1>')",
        "string.gsub('hello world', '%w+', '%0 %0')",
        "string.gsub('abc', '', '-')",
        "string.gsub('abc', 'x*', '-')",
        "string.gsub('abc', '^', '>')",
        "string.gsub('abc', '^b', '>')",
        "string.gsub('abc', '$', '<')",
        "string.gsub('a b', '%s', '%%')",
        "string.gsub('a b', '%s', '%')",
        "string.gsub('a b', '%s', '%x')",
        "string.gsub('a b', '(%s)', '%2')",
        "string.gsub('x = 1, y = 2', '(%w+) = (%w+)', '%2 = %1')",
        "string.gsub('$name is $age', '%$(%w+)', {name = 'Ann', age = 7})",
        "string.gsub('$name is $x', '%$(%w+)', {name = false})",
        "string.gsub('abc', '%w', function(c) return c:upper() .. '.' end)",
        "string.gsub('abc', '%w', function(c) if c == 'b' then return nil end return 1 end)",
        "string.gsub('abc', '%w', function(c) return {} end)",
        "string.gsub('abc', '()', '%1')",
        "string.gsub('abc', 'b', 7)",
        "string.gsub('abc', 'b', true)",
        "string.gsub('abc', 'b', 'x', -1)",
        "string.gsub('abc', 'b', 'x', 1.5)",
        "string.gsub('abc', '.', {a = 1, b = true})",
        "('hello'):find('l')",
        "('hello'):gsub('l', 'L')",
        "string.find(12345, 3)",
        "string.find('x', nil)",
        "string.gmatch('x')",
    };
    for (const char* call : calls) {
        const std::string code = show + "return show(pcall(function() return " + call + " end))";
        EXPECT_EQ(eval(w.getRaw(), code), eval(plain, code)) << call;
    }
    lua_close(plain);
}

// A pattern that backtracks for ages is stopped by the budget of the call
// that runs it, as a loop would be.
TEST(SandboxTest, BacktrackingPatternsAreStoppedByTheCallBudget) {
    luaWrapper w;
    lua_State* L = w.getRaw();
    const char* hogs[] = {
        "string.find(string.rep('a', 5000), string.rep('a*', 20) .. 'b')",
        "string.match(string.rep('a', 5000), string.rep('a-', 20) .. 'b')",
        "string.gsub(string.rep('a', 5000), '(.-)(.-)(.-)b', '')",
        "for x in string.gmatch(string.rep('a', 5000), '.*.*.*b') do end",
        "string.find(string.rep('(', 5000), '%b()%b()%b()x')",
        "string.find(string.rep('a', 1 << 20), string.rep('a', 1 << 10) .. 'b', 1, true)",
    };
    for (const char* hog : hogs) {
        ASSERT_TRUE(lua_checkstack(L, 3));
        const int top = lua_gettop(L);
        ASSERT_EQ(luaL_loadbufferx(L, hog, std::strlen(hog), "=hog", "t"), LUA_OK) << hog;
        int status;
        {
            ScriptEntry entry(L);
            status = lua_pcall(L, 0, 0, 0);
        }
        ASSERT_NE(status, LUA_OK) << hog;
        EXPECT_NE(std::string(lua_tostring(L, -1)).find("over its instruction budget"), std::string::npos)
            << hog << lua_tostring(L, -1);
        lua_settop(L, top);
    }
    // The state itself goes on.
    EXPECT_EQ(eval(L, "return (string.find('abab', 'b'))"), "2");
}

}  // namespace SaffraFilter::LuaCpp
