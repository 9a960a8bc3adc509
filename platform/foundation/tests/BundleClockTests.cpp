#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/ProcessInfo.h"
#include "TempDir.h"

namespace platform {
namespace {

class EnvVar {
public:
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvVar() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(Bundle, DirectoriesFollowTheXdgVariablesAndTheirFallbacks) {
    EnvVar home("HOME", "/home/tester");
    {
        EnvVar data("XDG_DATA_HOME", "/x/data"), cache("XDG_CACHE_HOME", "/x/cache"),
            config("XDG_CONFIG_HOME", "/x/config");
        EXPECT_EQ(Bundle::applicationSupportDirectory(), "/x/data/orvane");
        EXPECT_EQ(Bundle::documentsDirectory(), "/x/data/orvane/Documents");
        EXPECT_EQ(Bundle::cachesDirectory(), "/x/cache/orvane");
        EXPECT_EQ(Bundle::preferencesDirectory(), "/x/config/orvane");
    }
    {
        // Unset or relative values fall back to the home directory.
        EnvVar data("XDG_DATA_HOME", nullptr), cache("XDG_CACHE_HOME", "relative"), config("XDG_CONFIG_HOME", "");
        EXPECT_EQ(Bundle::applicationSupportDirectory(), "/home/tester/.local/share/orvane");
        EXPECT_EQ(Bundle::cachesDirectory(), "/home/tester/.cache/orvane");
        EXPECT_EQ(Bundle::preferencesDirectory(), "/home/tester/.config/orvane");
    }
    Bundle::setDirectoryRoot("/r");
    EXPECT_EQ(Bundle::applicationSupportDirectory(), "/r/support");
    EXPECT_EQ(Bundle::documentsDirectory(), "/r/support/Documents");
    EXPECT_EQ(Bundle::cachesDirectory(), "/r/caches");
    EXPECT_EQ(Bundle::preferencesDirectory(), "/r/config");
    Bundle::setDirectoryRoot({});
}

mode_t modeOf(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Restores the process's umask at the end of a scope.
struct Umask {
    explicit Umask(mode_t m) : old(::umask(m)) {}
    ~Umask() { ::umask(old); }
    mode_t old;
};

// The program's folders are the user's alone whatever the umask: missing
// ones are made 0700, and the program's own that an older version made
// open are tightened; folders above the program's own are left alone.
TEST(Bundle, PrivateDirectoriesAreMadeClosedAndTheProgramsOwnTightened) {
    namespace fs = std::filesystem;
    test::TempDir base;
    Umask umask(022);
    const fs::path root = base.path() / "root";
    ::mkdir(root.c_str(), 0755);
    Bundle::setDirectoryRoot(root);
    std::error_code ec;

    // Nothing there yet: every folder made is closed.
    ASSERT_TRUE(Bundle::createPrivateDirectory(root / "caches" / "crash", ec)) << ec.message();
    EXPECT_EQ(modeOf(root / "caches"), 0700u);
    EXPECT_EQ(modeOf(root / "caches" / "crash"), 0700u);
    EXPECT_EQ(modeOf(root), 0755u);  // above the program's own

    // Made open by an older version: the program's own folders on the way
    // are tightened, and so is the one asked for.
    ::mkdir((root / "support").c_str(), 0755);
    ::mkdir((root / "support" / "Documents").c_str(), 0755);
    ::chmod((root / "caches").c_str(), 0755);
    ASSERT_TRUE(Bundle::createPrivateDirectory(root / "support" / "Documents" / "prl_cache", ec));
    EXPECT_EQ(modeOf(root / "support"), 0700u);
    EXPECT_EQ(modeOf(root / "support" / "Documents"), 0700u);
    EXPECT_EQ(modeOf(root / "support" / "Documents" / "prl_cache"), 0700u);
    EXPECT_EQ(modeOf(root / "caches"), 0755u);  // not on the way
    ASSERT_TRUE(Bundle::createPrivateDirectory(root / "caches", ec));
    EXPECT_EQ(modeOf(root / "caches"), 0700u);

    // Elsewhere only the folder asked for is the program's.
    const fs::path other = base.path() / "other";
    ::mkdir(other.c_str(), 0755);
    ::mkdir((other / "kept").c_str(), 0755);
    ASSERT_TRUE(Bundle::createPrivateDirectory(other / "kept", ec));
    EXPECT_EQ(modeOf(other), 0755u);
    EXPECT_EQ(modeOf(other / "kept"), 0700u);

    // A file where the folder should be is no folder.
    std::ofstream(root / "caches" / "blocked") << "x";
    EXPECT_FALSE(Bundle::createPrivateDirectory(root / "caches" / "blocked", ec));
    EXPECT_EQ(ec, std::make_error_code(std::errc::not_a_directory));
    EXPECT_FALSE(Bundle::createPrivateDirectory(root / "caches" / "blocked" / "below", ec));
    EXPECT_FALSE(Bundle::createPrivateDirectory({}, ec));
    Bundle::setDirectoryRoot({});
}

TEST(Bundle, InfoAnswersTheConfiguredFacts) {
    const BundleInfo saved = Bundle::mainInfo();
    BundleInfo info;
    info.bundleIdentifier = "org.orvane.Test";
    info.shortVersion = "2.3.4";
    info.buildNumber = "567";
    info.info = {{"AppId", "orvane-test"}};
    Bundle::configureMain(info);
    EXPECT_EQ(Bundle::infoValue("CFBundleShortVersionString"), "2.3.4");
    EXPECT_EQ(Bundle::infoValue("CFBundleVersion"), "567");
    EXPECT_EQ(Bundle::infoValue("CFBundleIdentifier"), "org.orvane.Test");
    EXPECT_EQ(Bundle::infoValue("AppId"), "orvane-test");
    EXPECT_TRUE(Bundle::infoValue("Missing").is_null());
    EXPECT_EQ(Bundle::shortVersion(), "2.3.4");
    Bundle::configureMain(saved);
    EXPECT_EQ(Bundle::executablePath().filename(), "orvane_platform_foundation_tests");
}

TEST(Clock, FakeClockMovesOnlyWhenAdvancedAndScopedInstallRestores) {
    auto system = Clock::current();
    const auto wallBefore = nowWallMs();
    EXPECT_GT(wallBefore, INT64_C(1600000000000));
    {
        auto fake = std::make_shared<FakeClock>(5000, 100);
        ScopedClock scoped(fake);
        EXPECT_EQ(nowWallMs(), 5000);
        EXPECT_EQ(nowMonotonicMs(), 100);
        fake->advance(180000);
        EXPECT_EQ(nowWallMs(), 185000);
        EXPECT_EQ(nowMonotonicMs(), 180100);
        fake->setWallMs(1);  // the wall clock may jump back; the monotonic one does not
        EXPECT_EQ(nowWallMs(), 1);
        EXPECT_EQ(nowMonotonicMs(), 180100);
    }
    EXPECT_EQ(Clock::current(), system);
    EXPECT_GE(nowWallMs(), wallBefore);
}

TEST(ProcessInfo, LanguagesAndCountryComeFromTheLocaleVariables) {
    struct Case {
        const char* language;
        const char* lcAll;
        const char* lang;
        std::vector<std::string> preferred;
        const char* languageCode;
        const char* country;
    };
    const Case cases[] = {
        {nullptr, nullptr, "zh_CN.UTF-8", {"zh-CN"}, "zh", "CN"},
        {"en_GB:fr", nullptr, "de_DE.UTF-8", {"en-GB", "fr", "de-DE"}, "en", "DE"},
        {nullptr, "ja_JP.eucJP@x", "de_DE.UTF-8", {"ja-JP"}, "ja", "JP"},
        {"fr", nullptr, "C.UTF-8", {}, "", ""},  // a C locale ignores $LANGUAGE
        {nullptr, nullptr, "en", {"en"}, "en", ""},
    };
    for (const auto& c : cases) {
        EnvVar language("LANGUAGE", c.language), all("LC_ALL", c.lcAll), messages("LC_MESSAGES", nullptr),
            lang("LANG", c.lang);
        SCOPED_TRACE(c.lang);
        EXPECT_EQ(ProcessInfo::preferredLanguages(), c.preferred);
        EXPECT_EQ(ProcessInfo::languageCode(), c.languageCode);
        EXPECT_EQ(ProcessInfo::countryCode(), c.country);
    }
}

// Archives of the user's logs are made in the temporary directory: it is
// one only the user can enter, never one someone else made or opened.
TEST(ProcessInfo, TheTemporaryDirectoryIsTheUsersOwnAndClosedToOthers) {
    namespace fs = std::filesystem;
    test::TempDir base;
    EnvVar tmp("TMPDIR", base.path().c_str());
    const fs::path mine = base.path() / ("orvane-" + std::to_string(::getuid()));
    const fs::path elsewhere = base.path() / "elsewhere";
    fs::create_directory(elsewhere);
    fs::permissions(elsewhere, fs::perms::owner_all);
    struct Case {
        const char* what;
        std::function<void()> plant;
        bool usesMine;
    };
    const Case cases[] = {
        {"nothing there", [] {}, true},
        {"ours and closed", [&] { ::mkdir(mine.c_str(), 0700); }, true},
        {"opened to others",
         [&] {
             ::mkdir(mine.c_str(), 0700);
             ::chmod(mine.c_str(), 0777);
         },
         false},
        {"a link to a closed folder", [&] { fs::create_directory_symlink(elsewhere, mine); }, false},
        {"a file", [&] { std::ofstream(mine) << "x"; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(mine);
        c.plant();
        const fs::path dir = ProcessInfo::temporaryDirectory();
        EXPECT_EQ(dir == mine, c.usesMine) << dir;
        EXPECT_EQ(dir.parent_path(), base.path());
        struct stat st {};
        ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, ::getuid());
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(ProcessInfo::temporaryDirectory(), dir);  // the same one at the next ask
    }
}

TEST(ProcessInfo, OsReleaseValuesLoseTheirQuotes) {
    const std::string text = "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=Debian\nVERSION_ID='12'\n";
    EXPECT_EQ(ProcessInfo::osReleaseValue(text, "PRETTY_NAME"), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(ProcessInfo::osReleaseValue(text, "VERSION_ID"), "12");
    EXPECT_EQ(ProcessInfo::osReleaseValue(text, "NAME"), "Debian");
    EXPECT_EQ(ProcessInfo::osReleaseValue(text, "ID"), "");
    EXPECT_EQ(ProcessInfo::processName(), "orvane_platform_foundation_tests");
    EXPECT_GE(ProcessInfo::activeProcessorCount(), 1u);
}

}  // namespace
}  // namespace platform
