#include "platform/keychain/Keychain.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::Keychain;
using platform::KeychainStatus;

std::string readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeBytes(const fs::path& p, const std::string& data) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << data;
}

mode_t modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

std::string hexOf(const std::string& s) {
    static const char d[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out.push_back(d[c >> 4]);
        out.push_back(d[c & 15]);
    }
    return out;
}

class KeychainTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/orvane-keychain-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        dir_ = root_ / "data" / "orvane" / "keychain";
        oldUmask_ = ::umask(0);  // the store must not rely on the caller's umask
    }
    void TearDown() override {
        ::umask(oldUmask_);
        fs::remove_all(root_);
    }
    fs::path root_, dir_;
    mode_t oldUmask_ = 0;
};

TEST_F(KeychainTest, ItemsRoundTripAcrossInstances) {
    const std::vector<std::uint8_t> binary = {0, 1, 2, 0xFF, 0, 0x80};
    {
        Keychain k(dir_);
        ASSERT_TRUE(k.setItem("com.orvane.deviceinfo", "uuid", "5C1A3B2E-0000-4000-8000-00000000ABCD").ok());
        ASSERT_TRUE(k.setItem("svc", "bin", std::span<const std::uint8_t>(binary)).ok());
        ASSERT_TRUE(k.setItem("svc", "empty", std::string_view{}).ok());
    }
    Keychain k(dir_);
    EXPECT_EQ(k.item("com.orvane.deviceinfo", "uuid").text(), "5C1A3B2E-0000-4000-8000-00000000ABCD");
    EXPECT_EQ(k.item("svc", "bin").value, binary);
    auto empty = k.item("svc", "empty");
    EXPECT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value.empty());

    // Replacing keeps one item per (service, account); the account is part of the key.
    ASSERT_TRUE(k.setItem("svc", "bin", "v2").ok());
    EXPECT_EQ(Keychain(dir_).item("svc", "bin").text(), "v2");
    EXPECT_EQ(k.itemKeys().size(), 3u);
    EXPECT_EQ(k.item("svc", "other").status, KeychainStatus::ItemNotFound);
    EXPECT_EQ(k.item("other", "bin").status, KeychainStatus::ItemNotFound);

    ASSERT_TRUE(k.removeItem("svc", "bin").ok());
    EXPECT_EQ(k.item("svc", "bin").status, KeychainStatus::ItemNotFound);
    EXPECT_EQ(k.removeItem("svc", "bin").status, KeychainStatus::ItemNotFound);
    EXPECT_EQ(k.item("com.orvane.deviceinfo", "uuid").text(), "5C1A3B2E-0000-4000-8000-00000000ABCD");
}

TEST_F(KeychainTest, ReadingAnEmptyStoreFindsNothingAndCreatesNoKey) {
    Keychain k(dir_);
    EXPECT_EQ(k.item("svc", "acct").status, KeychainStatus::ItemNotFound);
    EXPECT_FALSE(fs::exists(dir_ / "key"));
}

TEST_F(KeychainTest, FilesAreOwnerOnlyWhateverTheUmask) {
    Keychain k(dir_);
    ASSERT_TRUE(k.setItem("svc", "acct", "secret").ok());
    EXPECT_EQ(modeOf(dir_), 0700u);
    EXPECT_EQ(modeOf(dir_ / "items"), 0600u);
    EXPECT_EQ(modeOf(dir_ / "key"), 0600u);
    EXPECT_EQ(fs::file_size(dir_ / "key"), 32u);
    // No temporary files are left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

TEST_F(KeychainTest, LooseModesOfOurOwnFilesAreTightened) {
    {
        Keychain k(dir_);
        ASSERT_TRUE(k.setItem("svc", "acct", "secret").ok());
    }
    fs::permissions(dir_, fs::perms::all);
    fs::permissions(dir_ / "key",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read | fs::perms::group_read);
    fs::permissions(dir_ / "items", fs::perms::all);

    Keychain k(dir_);
    EXPECT_EQ(k.item("svc", "acct").text(), "secret");
    EXPECT_EQ(modeOf(dir_), 0700u);
    EXPECT_EQ(modeOf(dir_ / "key"), 0600u);
    EXPECT_EQ(modeOf(dir_ / "items"), 0600u);
}

TEST_F(KeychainTest, FilesOfAnotherUserAreRefusedAndLeftAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a file to another user";
    {
        Keychain k(dir_);
        ASSERT_TRUE(k.setItem("svc", "acct", "secret").ok());
    }
    for (const char* file : {"items", "key"}) {
        SCOPED_TRACE(file);
        ASSERT_EQ(::chown((dir_ / file).c_str(), 65534, 65534), 0);
        fs::permissions(dir_ / file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
        Keychain k(dir_);
        auto r = k.item("svc", "acct");
        EXPECT_EQ(r.status, KeychainStatus::PermissionDenied);
        EXPECT_TRUE(r.value.empty());
        EXPECT_EQ(k.setItem("svc", "acct", "x").status, KeychainStatus::PermissionDenied);
        EXPECT_EQ(modeOf(dir_ / file), 0604u) << "another user's file is not changed";
        ASSERT_EQ(::chown((dir_ / file).c_str(), 0, 0), 0);
    }
    EXPECT_EQ(Keychain(dir_).item("svc", "acct").text(), "secret");
}

TEST_F(KeychainTest, SymbolicLinksAreRefused) {
    fs::create_directories(dir_);
    writeBytes(root_ / "elsewhere", "{}");
    fs::create_symlink(root_ / "elsewhere", dir_ / "items");
    Keychain k(dir_);
    EXPECT_EQ(k.setItem("svc", "acct", "secret").status, KeychainStatus::PermissionDenied);
    EXPECT_EQ(readBytes(root_ / "elsewhere"), "{}");

    fs::create_directories(root_ / "realdir");
    fs::create_symlink(root_ / "realdir", root_ / "linkdir");
    EXPECT_EQ(Keychain(root_ / "linkdir").setItem("svc", "acct", "x").status, KeychainStatus::PermissionDenied);
}

TEST_F(KeychainTest, NeitherPlaintextNorKeyAppearsInTheItemsFile) {
    const std::string secret = "correct horse battery staple";
    Keychain k(dir_);
    ASSERT_TRUE(k.setItem("svc", "acct", secret).ok());
    ASSERT_TRUE(k.setItem("svc", "acct2", secret).ok());
    const std::string items = readBytes(dir_ / "items");
    const std::string key = readBytes(dir_ / "key");
    for (const std::string& needle : {secret, hexOf(secret), std::string("horse"), hexOf(key)})
        EXPECT_EQ(items.find(needle), std::string::npos) << needle;
    // A fresh nonce per item: two equal secrets seal differently.
    auto sealedOf = [&](std::size_t which) {
        std::size_t pos = 0;
        for (std::size_t i = 0; i <= which; ++i) pos = items.find("\"sealed\"", pos + 1);
        return items.substr(pos, items.find('\n', pos) - pos);
    };
    EXPECT_NE(sealedOf(0), sealedOf(1));
}

// Edits the hex text of one field of one item in the items file.
void editField(const fs::path& items, std::size_t itemIndex, const std::string& field,
               const std::function<void(std::string&)>& edit) {
    std::string text = readBytes(items);
    std::size_t pos = 0;
    for (std::size_t i = 0; i <= itemIndex; ++i) pos = text.find("\"" + field + "\"", pos + 1);
    ASSERT_NE(pos, std::string::npos);
    std::size_t start = text.find('"', text.find(':', pos)) + 1;
    std::size_t end = text.find('"', start);
    std::string value = text.substr(start, end - start);
    edit(value);
    text.replace(start, end - start, value);
    writeBytes(items, text);
}

TEST_F(KeychainTest, TamperedItemFailsAuthenticationAndOthersStayReadable) {
    auto flipFirst = [](std::string& v) { v[0] = v[0] == '0' ? '1' : '0'; };
    auto flipLast = [](std::string& v) { v.back() = v.back() == '0' ? '1' : '0'; };
    struct Case {
        const char* name;
        const char* field;
        std::function<void(std::string&)> edit;
    } cases[] = {
        {"ciphertext", "sealed", flipFirst},
        {"tag", "sealed", flipLast},
        {"nonce", "nonce", flipFirst},
        {"truncated", "sealed", [](std::string& v) { v.resize(8); }},
        {"renamed item", "account",
         [](std::string& v) {
             v = "61636374"; /* "acct" */
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        Keychain k(dir_);
        ASSERT_TRUE(k.setItem("svc", "victim", "secret-one").ok());
        ASSERT_TRUE(k.setItem("svc", "bystander", "secret-two").ok());
        editField(dir_ / "items", 0, c.field, c.edit);

        const std::string account = std::string(c.name) == "renamed item" ? "acct" : "victim";
        auto r = k.item("svc", account);
        EXPECT_EQ(r.status, KeychainStatus::DecryptionFailed);
        EXPECT_TRUE(r.value.empty());
        EXPECT_FALSE(r.message.empty());
        EXPECT_EQ(r.message.find("secret"), std::string::npos);
        EXPECT_EQ(k.item("svc", "bystander").text(), "secret-two");
        // Overwriting the broken item mends it.
        ASSERT_TRUE(k.setItem("svc", account, "fresh").ok());
        EXPECT_EQ(k.item("svc", account).text(), "fresh");
    }
}

TEST_F(KeychainTest, MissingKeyWithItemsIsReportedAndDestroysNothing) {
    Keychain k(dir_);
    ASSERT_TRUE(k.setItem("svc", "acct", "secret").ok());
    fs::remove(dir_ / "key");
    const std::string before = readBytes(dir_ / "items");

    EXPECT_EQ(k.item("svc", "acct").status, KeychainStatus::KeyMissing);
    EXPECT_EQ(k.setItem("svc", "other", "new").status, KeychainStatus::KeyMissing);
    EXPECT_FALSE(fs::exists(dir_ / "key")) << "no new key may orphan the existing items";
    EXPECT_EQ(readBytes(dir_ / "items"), before);
    EXPECT_EQ(k.itemKeys().size(), 1u);

    ASSERT_TRUE(k.reset().ok());
    ASSERT_TRUE(k.setItem("svc", "acct", "again").ok());
    EXPECT_EQ(k.item("svc", "acct").text(), "again");
}

TEST_F(KeychainTest, DamagedFilesAreReportedAndLeftAlone) {
    struct Case {
        const char* file;
        std::string contents;
        KeychainStatus read;
    } cases[] = {
        {"items", "not json at all", KeychainStatus::StoreCorrupt},
        {"items", R"({"items":[{"service":"zz"}]})", KeychainStatus::StoreCorrupt},
        {"key", "short", KeychainStatus::KeyInvalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + (" " + c.contents));
        fs::remove_all(dir_);
        Keychain k(dir_);
        ASSERT_TRUE(k.setItem("svc", "acct", "secret").ok());
        writeBytes(dir_ / c.file, c.contents);
        EXPECT_EQ(k.item("svc", "acct").status, c.read);
        EXPECT_FALSE(k.setItem("svc", "acct", "x").ok());
        EXPECT_EQ(readBytes(dir_ / c.file), c.contents);
    }
}

TEST_F(KeychainTest, ConcurrentWritersThroughSeparateInstancesLoseNothing) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            Keychain k(dir_);
            for (int i = 0; i < 10; ++i) k.setItem("svc", std::to_string(t) + "/" + std::to_string(i), "v");
        });
    }
    for (auto& th : threads) th.join();
    Keychain k(dir_);
    EXPECT_EQ(k.itemKeys().size(), 40u);
    EXPECT_EQ(k.item("svc", "3/9").text(), "v");
}

// A store in memory keeps what the file store keeps, for as long as the
// object lives, and writes nothing: the data home stays empty, and another
// store in memory holds none of its items.
TEST_F(KeychainTest, AStoreInMemoryKeepsItemsInTheObjectOnly) {
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string saved = old ? old : "";
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    {
        Keychain k(Keychain::InMemory{});
        EXPECT_TRUE(k.inMemory());
        EXPECT_FALSE(k.usesSecretService());
        EXPECT_EQ(k.item("svc", "a").status, KeychainStatus::ItemNotFound);
        ASSERT_TRUE(k.setItem("svc", "a", "first").ok());
        ASSERT_TRUE(k.setItem("svc", "a", "second").ok());
        ASSERT_TRUE(k.setItem("other", "a", std::string("\0bytes", 6)).ok());
        EXPECT_EQ(k.item("svc", "a").text(), "second");
        EXPECT_EQ(k.item("other", "a").text(), std::string("\0bytes", 6));
        EXPECT_EQ(k.item("svc", "b").status, KeychainStatus::ItemNotFound);
        using Keys = std::vector<std::pair<std::string, std::string>>;
        EXPECT_EQ(k.itemKeys(), (Keys{{"other", "a"}, {"svc", "a"}}));

        Keychain elsewhere(Keychain::InMemory{});
        EXPECT_EQ(elsewhere.item("svc", "a").status, KeychainStatus::ItemNotFound);

        EXPECT_TRUE(k.removeItem("svc", "a").ok());
        EXPECT_EQ(k.removeItem("svc", "a").status, KeychainStatus::ItemNotFound);
        EXPECT_EQ(k.item("svc", "a").status, KeychainStatus::ItemNotFound);
        EXPECT_TRUE(k.reset().ok());
        EXPECT_TRUE(k.itemKeys().empty());
        ASSERT_TRUE(k.setItem("svc", "c", "after reset").ok());
        EXPECT_EQ(k.item("svc", "c").text(), "after reset");
    }
    EXPECT_FALSE(fs::exists(root_ / "data")) << "a store in memory wrote files";
    if (old)
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

TEST(KeychainDefaults, DirectoryFollowsXdgDataHome) {
    const char* old = std::getenv("XDG_DATA_HOME");
    std::string saved = old ? old : "";
    ::setenv("XDG_DATA_HOME", "/some/data", 1);
    EXPECT_EQ(Keychain::defaultDirectory(), fs::path("/some/data/orvane/keychain"));
    ::setenv("XDG_DATA_HOME", "relative", 1);  // not absolute: ignored, as XDG says
    EXPECT_EQ(Keychain::defaultDirectory().filename(), "keychain");
    EXPECT_NE(Keychain::defaultDirectory().string().find(".local/share/orvane"), std::string::npos);
    if (old)
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
