#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <minizip/unzip.h>

#include "client/common/OVCacheManager.h"
#include "client/common/OVFileUtils.h"
#include "platform/foundation/ProcessInfo.h"
#include "testing/TempDir.h"

namespace fs = std::filesystem;

TEST(FileUtils, FilesAtAnyDepthAndZip) {
    orvane::testing::TempDir dir;
    fs::create_directories(dir.path() / "a" / "b");
    std::ofstream(dir.path() / "one.log") << "first";
    std::ofstream(dir.path() / "a" / "b" / "two.log") << "second";
    auto files = OVFileUtils::filesInDirectory(dir.path().string());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_TRUE(OVFileUtils::filesInDirectory((dir.path() / "missing").string()).empty());

    auto zip = OVFileUtils::tempZipPathForName("Orvane-log-CrashReport-test");
    ASSERT_TRUE(zip);
    EXPECT_EQ(fs::path(*zip).filename(), "Orvane-log-CrashReport-test.zip");
    // In the user's own temporary folder, which nobody else can enter.
    EXPECT_EQ(fs::path(*zip).parent_path(), platform::ProcessInfo::temporaryDirectory());
    EXPECT_EQ(fs::status(fs::path(*zip).parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    std::ofstream(*zip) << "stale";
    zip = OVFileUtils::tempZipPathForName("Orvane-log-CrashReport-test");  // deletes the stale file
    EXPECT_FALSE(fs::exists(*zip));
    ASSERT_TRUE(OVFileUtils::createZipFileAtPath(*zip, files));
    unzFile uf = unzOpen64(zip->c_str());
    ASSERT_NE(uf, nullptr);
    unz_global_info64 gi;
    ASSERT_EQ(unzGetGlobalInfo64(uf, &gi), UNZ_OK);
    EXPECT_EQ(gi.number_entry, 2u);
    unzClose(uf);
    OVFileUtils::removeFile(*zip);
    EXPECT_FALSE(fs::exists(*zip));

    EXPECT_FALSE(OVFileUtils::tempZipPathForName(""));
    // The name is taken as given, folders in it too.
    EXPECT_EQ(OVFileUtils::tempZipPathForName("sub/x"),
              (platform::ProcessInfo::temporaryDirectory() / "sub" / "x.zip").string());
    // A missing file fails the archive but still writes the others.
    EXPECT_FALSE(OVFileUtils::createZipFileAtPath(*zip, {(dir.path() / "nope").string()}));
    OVFileUtils::removeFile(*zip);
}

// When no temporary folder can be made there is no path: joined to an empty
// folder it would name, and delete, a file of the current folder.
TEST(FileUtils, NoZipPathWithoutATemporaryFolder) {
    orvane::testing::TempDir dir;
    const fs::path cwd = fs::current_path();
    fs::current_path(dir.path());
    std::ofstream("feedback.zip") << "a person's file";
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    setenv("TMPDIR", (dir.path() / "missing").c_str(), 1);
    const auto zip = OVFileUtils::tempZipPathForName("feedback");
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_FALSE(zip);
    EXPECT_TRUE(fs::exists(dir.path() / "feedback.zip"));
    fs::current_path(cwd);
}

TEST(CacheManager, KeepsValuesAcrossInstancesAndKeysStayInItsFolder) {
    orvane::testing::TempDir dir;
    {
        OVCacheManager cache("OVCache", dir.path());
        cache.setObject({{"room", "341234"}}, "Orvane");
        cache.setObject(42, "../../escape");
        EXPECT_EQ(cache.objectForKey("Orvane"), nlohmann::json({{"room", "341234"}}));
    }
    OVCacheManager again("OVCache", dir.path());  // a restart: read from disk
    EXPECT_EQ(again.objectForKey("Orvane"), nlohmann::json({{"room", "341234"}}));
    EXPECT_EQ(again.objectForKey("../../escape"), nlohmann::json(42));
    EXPECT_EQ(again.pathForKey("../../escape").parent_path(), dir.path() / "OVCache");
    EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path().parent_path() / "escape.json"));
    again.removeObjectForKey("Orvane");
    again.removeAllMemoryObjects();
    EXPECT_FALSE(again.objectForKey("Orvane"));
    EXPECT_FALSE(again.objectForKey("never set"));
}
