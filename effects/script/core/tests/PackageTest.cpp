// Scripts inside effect packages: the engine's loaders read package entries
// (encrypted chunks included) for the wrapper's dofile and for require.

#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <string>
#include <utility>
#include <vector>

#include "effects/foundation/PackageManager.h"
#include "effects/foundation/Unzipper.h"
#include "effects/script/core/LuaLoader.h"
#include "effects/script/core/LuaWrapper.h"
#include "effects/script/core/tests/ScriptTestSupport.h"
#include "testing/TempDir.h"

namespace SaffraFilter::LuaCpp {
namespace {

bool writeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr) return false;
    bool ok = true;
    for (const auto& [name, content] : entries) {
        zip_fileinfo info = {};
        ok = ok && zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                       Z_DEFAULT_COMPRESSION) == ZIP_OK;
        ok = ok && zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size())) == ZIP_OK;
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

class ScriptPackageTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetScriptChunkKey("Pkg_Key_12345");
        const std::string zip = (dir.path() / "effect.zip").string();
        ASSERT_TRUE(writeZip(zip, {{"main.lua", "local h = require('helper') return {value = h.value}"},
                                   {"helper.lua", "return {value = 17}"},
                                   {"secret.sflua", EncryptLuaChunk("return 'decrypted'")},
                                   {"empty.lua", ""}}));
        auto* reader = new ziputils::unzipper;
        ASSERT_TRUE(reader->open(zip.c_str()));
        root = (dir.path() / "effect.pkg").string() + "/";
        ASSERT_TRUE(PackageManager::getInstance()->addPackage(root.c_str(), reader));
    }
    void TearDown() override {
        PackageManager::destroyInstance();
        SetScriptChunkKey("");
    }
    orvane::testing::TempDir dir;
    std::string root;
};

TEST_F(ScriptPackageTest, DofileAndRequireReadPackageEntries) {
    luaWrapper w;
    lua_State* L = w.getRaw();
    w.addLuaPath((root + "?.lua").c_str());
    ASSERT_TRUE(w.dofile((root + "main.lua").c_str()));
    ASSERT_TRUE(lua_istable(L, -1));
    lua_getfield(L, -1, "value");
    EXPECT_EQ(lua_tointeger(L, -1), 17);
    lua_settop(L, 0);
    EXPECT_EQ(testing::eval(L, "return dofile('" + root + "secret.sflua')"), "decrypted");
    // An empty entry counts as absent.
    EXPECT_NE(testing::eval(L, "return require('empty')").find("module 'empty' not found"), std::string::npos);
    EXPECT_EQ(testing::eval(L, "return package.searchpath('helper', '" + root + "?.lua')"), root + "helper.lua");
    EXPECT_FALSE(w.dofile((root + "missing.lua").c_str()));
}

}  // namespace
}  // namespace SaffraFilter::LuaCpp
