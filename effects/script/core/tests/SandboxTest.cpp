#include <gtest/gtest.h>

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
      {"return package.cpath", ""},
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

TEST(SandboxTest, NativeModulesAreNotFound) {
  orvane::testing::TempDir dir;
  dir.write("evil.so", "not a library");
  luaWrapper w;
  lua_State* L = w.getRaw();
  const std::string cpath = (dir.path() / "?.so").string();
  const std::string err = runError(L, "package.cpath = '" + cpath + "' require('evil')");
  EXPECT_NE(err.find("module 'evil' not found"), std::string::npos) << err;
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
  } cases[] = {{"/a/./b//c/", "/a/b/c"}, {"a/../b", "b"}, {"../x", "../x"}, {"/../x", "/x"}, {"a\\b", "a/b"}, {"", "."}};
  for (const Case& c : cases) EXPECT_EQ(NormalizeScriptPath(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace SaffraFilter::LuaCpp
