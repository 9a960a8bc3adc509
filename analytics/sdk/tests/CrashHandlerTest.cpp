#include "analytics/sdk/CrashHandler.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <regex>
#include <thread>

#include "analytics/sdk/tests/SdkTestSupport.h"
#include "platform/foundation/JsonFile.h"

using namespace statvo;

namespace {

class RecordingCrashDelegate : public CrashHandlerDelegate {
public:
    void onCrashMessagesReceived(const std::optional<std::vector<std::string>>& m) override {
        calls++;
        if (m) messages = *m;
    }
    int calls = 0;
    std::vector<std::string> messages;
};

std::vector<std::filesystem::path> crashFiles(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(dir, ec)) {
        if (e.path().extension() == ".crash") out.push_back(e.path());
    }
    return out;
}

// Runs in the death-test child: the home comes from the parent's environment.
void crashWith(int how) {
    platform::Bundle::setDirectoryRoot(std::getenv("STATVO_CRASH_HOME"));
    CrashHandler::sharedObject()->enableCrashHandler(true);
    if (how == 0) ::raise(SIGSEGV);
    if (how == 2) {
        // The folder goes away after the handlers are in (a cache cleaner).
        std::filesystem::remove_all(platform::Bundle::cachesDirectory());
        ::raise(SIGSEGV);
    }
    if (how == 1) {
        // Escaping a thread's function, the exception reaches std::terminate.
        std::thread([] { throw std::runtime_error("boom in the child"); }).join();
    }
    std::abort();
}

class CrashCapture : public ::testing::Test {
protected:
    // The death-test child runs the test again up to the crash; it makes no
    // home of its own and uses the parent's.
    static bool inChild() { return !GTEST_FLAG_GET(internal_run_death_test).empty(); }
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        if (inChild()) return;
        home_ = std::make_unique<test::SdkHome>();
        ::setenv("STATVO_CRASH_HOME", home_->home.dir.path().c_str(), 1);
    }
    void TearDown() override {
        if (home_) CrashHandler::sharedObject()->enableCrashHandler(false);
    }
    std::filesystem::path crashDir() { return env().home.dir.path() / "caches" / "crashes"; }
    test::SdkHome& env() { return *home_; }
    std::unique_ptr<test::SdkHome> home_;
};

TEST_F(CrashCapture, SignalInAChildIsWrittenAndReportedByTheNextRun) {
    EXPECT_EXIT(crashWith(0), ::testing::KilledBySignal(SIGSEGV), "");
    auto files = crashFiles(crashDir());
    ASSERT_EQ(files.size(), 1u);
    std::string text = *platform::JsonFile::readFile(files[0]);
    EXPECT_EQ(text.rfind("app identifier: ", 0), 0u);
    EXPECT_NE(text.find("\ncreate time:    "), std::string::npos);
    EXPECT_NE(text.find("siginfo: {\n    pid        "), std::string::npos);
    EXPECT_NE(text.find("    si_signo   11\n"), std::string::npos);
    EXPECT_NE(text.find("}\n"), std::string::npos);

    // The next run switches crash capture on: the text goes to the collector.
    auto sdk = env().makeSdk();
    env().start(sdk);
    ASSERT_TRUE(sdk->flush(std::chrono::seconds(2)));  // the delegate that knows the uid is in place
    sdk->setCrashReportingEnabled(true);
    ASSERT_TRUE(env().drainUntil([&] { return env().peer.reportsWithAct("mbsdkcrash").size() == 1; }));
    auto report = env().peer.reportsWithAct("mbsdkcrash").at(0);
    EXPECT_EQ(report.param("crashmsg"), text);
    EXPECT_EQ(report.param("uid"), "42");
    EXPECT_TRUE(report.has("sjp"));  // crash reports carry the device extras
    ASSERT_TRUE(env().drainUntil([&] { return crashFiles(crashDir()).empty(); }));
}

TEST_F(CrashCapture, ASignalRemakesACrashFolderThatWentAway) {
    EXPECT_EXIT(crashWith(2), ::testing::KilledBySignal(SIGSEGV), "");
    auto files = crashFiles(crashDir());
    ASSERT_EQ(files.size(), 1u);
    std::string text = *platform::JsonFile::readFile(files[0]);
    EXPECT_EQ(text.rfind("app identifier: ", 0), 0u);
    EXPECT_NE(text.find("    si_signo   11\n"), std::string::npos);
}

mode_t modeOf(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Crash reports tell what the program was doing: their folder and the caches
// folder are the user's alone, as made at installation, as remade by the
// signal handler, and when an older version made them open.
TEST_F(CrashCapture, TheCrashFolderIsTheUsersAlone) {
    const mode_t oldMask = ::umask(022);  // the death-test child runs under it too
    if (!inChild()) {
        const auto caches = crashDir().parent_path();
        {
            CrashFileWriter writer;
            EXPECT_TRUE(writer.createCrashDirectory());
            EXPECT_EQ(modeOf(caches), 0700u);
            EXPECT_EQ(modeOf(crashDir()), 0700u);
        }
        ::chmod(caches.c_str(), 0755);
        ::chmod(crashDir().c_str(), 0755);
        CrashFileWriter writer;
        EXPECT_TRUE(writer.createCrashDirectory());
        EXPECT_EQ(modeOf(caches), 0700u);
        EXPECT_EQ(modeOf(crashDir()), 0700u);
    }
    EXPECT_EXIT(crashWith(2), ::testing::KilledBySignal(SIGSEGV), "");
    ::umask(oldMask);
    const auto caches = crashDir().parent_path();
    EXPECT_EQ(crashFiles(crashDir()).size(), 1u);
    EXPECT_EQ(modeOf(caches), 0700u);
    EXPECT_EQ(modeOf(crashDir()), 0700u);
}

TEST_F(CrashCapture, UncaughtExceptionIsWrittenWithItsStack) {
    EXPECT_EXIT(crashWith(1), ::testing::KilledBySignal(SIGABRT), "");
    auto files = crashFiles(crashDir());
    ASSERT_EQ(files.size(), 1u);
    std::string text = *platform::JsonFile::readFile(files[0]);
    EXPECT_NE(text.find("uncaught exception: boom in the child\n"), std::string::npos);
    EXPECT_EQ(text.find("siginfo"), std::string::npos);  // the abort that follows writes nothing more
}

TEST_F(CrashCapture, PendingFilesAreHandedOverOnceAndRemoved) {
    std::filesystem::create_directories(crashDir());
    env().home.dir.write("caches/crashes/20240101_000000.crash", "app identifier: one\n");
    env().home.dir.write("caches/crashes/20240101_000001.crash", "app identifier: two\n");
    env().home.dir.write("caches/crashes/20240101_000002.crash", std::string("\xff\xfe bad", 6));
    env().home.dir.write("caches/crashes/notes.txt", "kept");
    auto delegate = std::make_shared<RecordingCrashDelegate>();
    auto handler = CrashHandler::sharedObject();
    handler->setDelegate(delegate);
    EXPECT_TRUE(handler->enableCrashHandler(true));
    EXPECT_TRUE(handler->enableCrashHandler(true));
    ASSERT_TRUE(env().drainUntil([&] { return delegate->calls == 1 && crashFiles(crashDir()).empty(); }));
    std::vector<std::string> expected{"app identifier: one\n", "app identifier: two\n"};
    EXPECT_EQ(delegate->messages, expected);
    EXPECT_TRUE(std::filesystem::exists(crashDir() / "notes.txt"));
    EXPECT_TRUE(handler->enableCrashHandler(false));
    EXPECT_TRUE(handler->enableCrashHandler(false));
    EXPECT_FALSE(handler->isEnabled());
}

TEST_F(CrashCapture, ContextHeaderIsEightLinesEndingWithTheCreateTime) {
    CrashFileWriter writer;
    std::string header = writer.crashContextString();
    std::regex shape(
        "app identifier: [^\n]*\n"
        "app version:    [^\n]*\n"
        "app short ver:  [^\n]*\n"
        "dev name:       [^\n]*\n"
        "dev model:      [^\n]*\n"
        "dev os:         [^\n]*\n"
        "dev os version: [^\n]*\n"
        "create time:    \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0000\n");
    EXPECT_TRUE(std::regex_match(header, shape)) << header;
    // A crash file is that header and then the text, nothing in between.
    writer.writeCrashFile("the text");
    auto files = crashFiles(crashDir());
    ASSERT_EQ(files.size(), 1u);
    std::string text = *platform::JsonFile::readFile(files[0]);
    ASSERT_GT(text.size(), 8u);
    EXPECT_EQ(text.substr(text.size() - 8), "the text");
    EXPECT_TRUE(std::regex_match(text.substr(0, text.size() - 8), shape)) << text;
}

TEST_F(CrashCapture, FolderThatIsAFileGetsNoCrashFile) {
    env().home.dir.write("caches/crashes", "in the way");
    CrashFileWriter writer;
    writer.writeCrashFile("text");
    EXPECT_TRUE(env().home.writer->has("is a file not a directory"));
    auto sdk = env().makeSdk();
    sdk->onCrashMessagesReceived(std::nullopt);
    EXPECT_TRUE(env().home.writer->has("crashmessages is nil"));
}

}  // namespace
