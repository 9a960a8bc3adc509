#include <gtest/gtest.h>

#include <set>

#include "platform/foundation/JsonFile.h"
#include "TempDir.h"

namespace platform {
namespace {

std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (auto [plain, encoded] : vectors) {
        EXPECT_EQ(base64Encode(bytesOf(plain)), encoded);
        EXPECT_EQ(base64Decode(encoded), bytesOf(plain));
    }
    EXPECT_EQ(base64Encode({0xfb, 0xff}), "+/8=");
    EXPECT_EQ(base64Decode("Zm9v\nYmFy"), bytesOf("foobar"));
}

TEST(Base64, RejectsMalformedText) {
    for (const char* bad : {"Zg=", "Z===", "Zm9v!", "=Zm9", "Zg==Zg==", "Zm=v"})
        EXPECT_EQ(base64Decode(bad), std::nullopt) << bad;
}

TEST(Uuid, IsCanonicalUpperCaseVersion4AndUnique) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        auto u = makeUuidString();
        ASSERT_EQ(u.size(), 36u);
        for (int pos : {8, 13, 18, 23}) ASSERT_EQ(u[pos], '-') << u;
        for (char c : u) ASSERT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << u;
        EXPECT_EQ(u[14], '4');
        EXPECT_NE(std::string("89AB").find(u[19]), std::string::npos) << u;
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(JsonFile, WritesCreateDirectoriesAndReadBack) {
    test::TempDir dir;
    auto path = dir.path() / "a" / "b" / "servicesdk.json";
    nlohmann::json doc{{"ips", {"10.0.0.1", "10.0.0.2"}}, {"n", 2}};
    ASSERT_TRUE(JsonFile::write(path, doc));
    EXPECT_EQ(JsonFile::read(path), doc);
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(JsonFile::read(dir.path() / "missing.json"), std::nullopt);
    ASSERT_TRUE(JsonFile::writeFileAtomically(dir.path() / "bad.json", "{nope"));
    EXPECT_EQ(JsonFile::read(dir.path() / "bad.json"), std::nullopt);
}

TEST(JsonFile, FailedWriteLeavesTheOldFileAndNoTemporary) {
    test::TempDir dir;
    auto path = dir.path() / "target";
    ASSERT_TRUE(JsonFile::writeFileAtomically(path, "old"));
    // A directory in the way of the rename makes the final step fail.
    std::filesystem::create_directory(dir.path() / "dir");
    EXPECT_FALSE(JsonFile::writeFileAtomically(dir.path() / "dir", "new"));
    std::size_t entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 2u);  // "target" and "dir", nothing else
    EXPECT_EQ(JsonFile::readFile(path), "old");
}

}  // namespace
}  // namespace platform
