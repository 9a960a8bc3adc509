// Resource names of an effect resolve inside its own folder or package only,
// whatever the name's spelling and whatever links the folder holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "effects/foundation/FileUtils.h"
#include "effects/foundation/PackageManager.h"
#include "effects/foundation/ResourcePath.h"
#include "effects/foundation/Unzipper.h"
#include "effects/foundation/tests/HostileResourceNames.h"
#include "effects/foundation/tests/ZipFixture.h"
#include "testing/TempDir.h"

using namespace SaffraFilter;

namespace {

class ResourcePaths : public testing::Test {
protected:
    void SetUp() override {
        effects_test::MakeOutsideAndLinks(dir_.path(), "secret.png", "outside");
        dir_.write("pkg/a.png", "inside");
        dir_.write("pkg/sub/b.png", "inside");
        std::filesystem::create_directory_symlink(dir_ / "pkg" / "sub", dir_ / "pkg" / "inner");
        ASSERT_TRUE(
            effects_test::writeZip((dir_ / "zipped.zip").string(), {{"a.png", "inside"}, {"sub/b.png", "inside"}}));
        auto* reader = new ziputils::unzipper;
        ASSERT_TRUE(reader->open((dir_ / "zipped.zip").c_str()));
        ASSERT_TRUE(PackageManager::getInstance()->addPackage(zipRoot().c_str(), reader));
    }
    void TearDown() override { PackageManager::destroyInstance(); }

    std::string folderRoot() const { return (dir_ / "pkg").string(); }
    // Registered the way an effect registers its package: its path without
    // the extension, ending in "/".
    std::string zipRoot() const { return (dir_ / "zipped/").string(); }

    orvane::testing::TempDir dir_{"orvane-respath"};
};

TEST_F(ResourcePaths, NamesThatLeaveTheEffectAreRefused) {
    std::vector<effects_test::HostileName> hostile = effects_test::HostileResourceNames(dir_.path(), "secret.png");
    hostile.push_back({"backslash absolute", "\\etc\\passwd", false});
    hostile.push_back({"not yet written, behind a link", "link/new.png", true});
    for (const auto& c : hostile) {
        for (const std::string& root : {folderRoot(), zipRoot()}) {
            if (c.folderOnly && root == zipRoot()) continue;
            SCOPED_TRACE(c.what + " in " + root);
            std::string out = "unchanged";
            EXPECT_FALSE(ResolveResourcePath(root, c.name, out));
            EXPECT_EQ(out, "");
        }
    }
}

TEST_F(ResourcePaths, NamesInsideTheEffectResolveAndRead) {
    const struct {
        std::string name;
        std::string rest;
    } inside[] = {
        {"a.png", "a.png"},        {"./sub/b.png", "sub/b.png"}, {"sub\\b.png", "sub/b.png"},
        {"sub/../a.png", "a.png"}, {"sub//b.png", "sub/b.png"},
    };
    for (const auto& c : inside) {
        for (std::string root : {folderRoot(), zipRoot()}) {
            SCOPED_TRACE(c.name + " in " + root);
            std::string out;
            ASSERT_TRUE(ResolveResourcePath(root, c.name, out));
            if (root.back() == '/') root.pop_back();
            EXPECT_EQ(out, root + "/" + c.rest);
            Data data;
            ASSERT_TRUE(GetContents(out, &data));
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.getBytes()), data.getSize()), "inside");
        }
    }
    // A link that stays in the folder is followed; a full path inside the
    // effect names the same file.
    EXPECT_EQ(ResolveResourcePath(folderRoot(), "inner/b.png"), folderRoot() + "/inner/b.png");
    EXPECT_EQ(ResolveResourcePath(folderRoot(), folderRoot() + "/sub/b.png"), folderRoot() + "/sub/b.png");
}

TEST_F(ResourcePaths, RealPathsFollowTheLinksOfTheExistingPart) {
    const std::string real = std::filesystem::canonical(dir_.path()).string();
    EXPECT_EQ(ResourceRealPath(folderRoot() + "/link/new/deeper.png"), real + "/outside/new/deeper.png");
    EXPECT_EQ(ResourceRealPath(folderRoot() + "/alias"), real + "/outside/secret.png");
    // Past a part that does not exist a ".." cannot be known to stay.
    EXPECT_EQ(ResourceRealPath(folderRoot() + "/none/../a.png"), "");
    EXPECT_FALSE(IsResourcePathInside(folderRoot() + "/link/new.png", folderRoot()));
    EXPECT_TRUE(IsResourcePathInside(folderRoot() + "/new.png", folderRoot()));
}

}  // namespace
