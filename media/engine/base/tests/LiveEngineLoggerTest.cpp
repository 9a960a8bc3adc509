#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "media/engine/base/LiveEngineLogger.h"
#include "media/engine/base/tests/LogCapture.h"
#include "testing/TempDir.h"
#include "testing/WaitUntil.h"

namespace {

namespace fs = std::filesystem;
using orvane::testing::TempDir;
using orvane::testing::waitUntil;

// Routes the log to a directory for one test and back to nowhere after.
class FileLog {
public:
    explicit FileLog(const std::string& dir) {
        LiveEngineLogger* logger = LiveEngineLogger::instance();
        waitUntil([] { return LiveEngineLogger::s_bReady.load(); });
        logger->setLogInfo(true, LOG_DEBUG, dir.c_str(), nullptr);
    }
    ~FileLog() {
        flush();
        LiveEngineLogger::instance()->setLogInfo(false, LOG_DEBUG, "", nullptr);
    }
    bool flush() {
        LiveEngineLogger* logger = LiveEngineLogger::instance();
        return waitUntil(
            [&] {
                if (logger->pendingCount() == 0) return true;
                logger->wakeUp();
                return false;
            },
            std::chrono::seconds(10), std::chrono::milliseconds(5));
    }
};

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct LevelCase {
    int level;
    const char* letter;
};

TEST(LiveEngineLogger, LevelLettersAndModuleNames) {
    const LevelCase levels[] = {{0, " T/"}, {1, " D/"}, {2, " I/"},  {3, " W/"},  {4, " E/"}, {5, " A/"},
                                {6, " X/"}, {9, " X/"}, {10, " R/"}, {12, " R/"}, {-1, " R/"}};
    for (const auto& c : levels) EXPECT_STREQ(LiveEngineLogger::levelText(c.level), c.letter) << c.level;
    EXPECT_STREQ(LiveEngineLogger::moduleName(100), "ysdk$$");
    EXPECT_STREQ(LiveEngineLogger::moduleName(101), "yaudio");
    EXPECT_STREQ(LiveEngineLogger::moduleName(102), "rivodu");
    EXPECT_STREQ(LiveEngineLogger::moduleName(103), "ytrans");
    EXPECT_STREQ(LiveEngineLogger::moduleName(104), "yother");
    EXPECT_STREQ(LiveEngineLogger::moduleName(105), "ylogctrl");
    EXPECT_STREQ(LiveEngineLogger::moduleName(106), "yrecord");
    EXPECT_STREQ(LiveEngineLogger::moduleName(99), "yother");
}

TEST(LiveEngineLogger, CallbackGetsTheLetterThreadAndTagAndTheFileNothing) {
    TempDir dir;
    LiveEngineLogger* logger = LiveEngineLogger::instance();
    LogCapture capture(LOG_DEBUG);
    // A directory alongside the callback: the callback wins.
    PlatLog(LOG_INFO, LOG_MODULE_SDK, "ysdk$$", "hello %d", 42);
    ASSERT_TRUE(capture.flush());
    std::vector<LogCapture::Line> lines = capture.lines();
    ASSERT_FALSE(lines.empty());
    const LogCapture::Line& line = lines.back();
    EXPECT_EQ(line.level, LOG_INFO);
    EXPECT_EQ(line.module, LOG_MODULE_SDK);
    EXPECT_TRUE(std::regex_match(line.text, std::regex(R"( I/ \[\d+\] \[ysdk\$\$\] hello 42)"))) << line.text;

    logger->putLog(LOG_WARN, LOG_MODULE_TRANS, "ytrans", "raw transport text", true);
    ASSERT_TRUE(capture.flush());
    EXPECT_EQ(capture.lines().back().text, " W/ raw transport text");
    EXPECT_FALSE(fs::exists(dir / "LiveEngine.txt"));
}

TEST(LiveEngineLogger, BelowTheThresholdNothingIsQueued) {
    LogCapture capture(LOG_WARN);
    PlatLog(LOG_INFO, LOG_MODULE_SDK, "t", "too quiet");
    PlatLog(LOG_WARN, LOG_MODULE_SDK, "t", "loud enough");
    ASSERT_TRUE(capture.waitFor("loud enough"));
    EXPECT_FALSE(capture.contains("too quiet"));
}

TEST(LiveEngineLogger, LongMessagesAreCutTo2046Characters) {
    LogCapture capture;
    std::string big(3000, 'x');
    PlatLog(LOG_INFO, LOG_MODULE_SDK, "t", "%s", big.c_str());
    ASSERT_TRUE(capture.waitFor("xxxx"));
    for (const auto& line : capture.lines()) {
        size_t at = line.text.find("] x");
        if (at == std::string::npos) continue;
        EXPECT_EQ(line.text.size() - (at + 2), 2046u);
    }
}

TEST(LiveEngineLogger, FileLinesCarryTimeLetterAndModule) {
    TempDir dir;
    std::string logDir = (dir / "a" / "b").string();  // created on first write
    {
        FileLog log(logDir);
        PlatLog(LOG_ERROR, LOG_MODULE_VIDEO, "rivodu", "frame %u lost", 7u);
        ASSERT_TRUE(log.flush());
        EXPECT_EQ(LiveEngineLogger::instance()->getLogFileName(), logDir + "/LiveEngine.txt");
        EXPECT_EQ(LiveEngineLogger::instance()->getLogPath(), logDir + "/");
        std::list<std::string> files;
        LiveEngineLogger::instance()->getFileList(files);
        EXPECT_EQ(files, std::list<std::string>{logDir + "/LiveEngine.txt"});
    }
    std::string text = readAll(fs::path(logDir) / "LiveEngine.txt");
    std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} E/rivodu \[\d+\] \[rivodu\] frame 7 lost\n)");
    std::smatch m;
    EXPECT_TRUE(std::regex_search(text, m, line)) << text;
    EXPECT_EQ(LiveEngineLogger::instance()->getLogFileName(), "");
    EXPECT_EQ(LiveEngineLogger::instance()->getLogPath(), "/");
}

TEST(LiveEngineLogger, RotatesAboveFiveMebibytesAndKeepsThreeBackups) {
    TempDir dir;
    {
        std::ofstream big(dir / "LiveEngine.txt", std::ios::binary);
        big << std::string(5242881, 'o');
    }
    // Four older backups, a minute apart, oldest first.
    time_t base = time(nullptr) - 3600;
    for (int i = 0; i < 4; ++i) {
        fs::path p = dir / ("LiveEngine.txt-01-01-00-0" + std::to_string(i) + "-00.bak");
        std::ofstream(p) << "old" << i;
        timeval times[2] = {{base + i * 60, 0}, {base + i * 60, 0}};
        ASSERT_EQ(utimes(p.c_str(), times), 0);
    }
    {
        FileLog log(dir.path().string());
        PlatLog(LOG_INFO, LOG_MODULE_SDK, "t", "after rotation");
        ASSERT_TRUE(log.flush());
    }
    std::vector<std::string> backups;
    std::string rotated;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        std::string name = entry.path().filename().string();
        if (name.size() > 4 && name.substr(name.size() - 4) == ".bak") {
            backups.push_back(name);
            if (fs::file_size(entry.path()) == 5242881) rotated = name;
        }
    }
    std::sort(backups.begin(), backups.end());
    ASSERT_EQ(backups.size(), 3u);
    EXPECT_TRUE(std::regex_match(rotated, std::regex(R"(LiveEngine\.txt-\d\d-\d\d-\d\d-\d\d-\d\d\.bak)"))) << rotated;
    // The two oldest are gone, the two newest older ones stay.
    EXPECT_FALSE(fs::exists(dir / "LiveEngine.txt-01-01-00-00-00.bak"));
    EXPECT_FALSE(fs::exists(dir / "LiveEngine.txt-01-01-00-01-00.bak"));
    EXPECT_TRUE(fs::exists(dir / "LiveEngine.txt-01-01-00-02-00.bak"));
    EXPECT_TRUE(fs::exists(dir / "LiveEngine.txt-01-01-00-03-00.bak"));
    std::string current = readAll(dir / "LiveEngine.txt");
    EXPECT_NE(current.find("after rotation"), std::string::npos);
    EXPECT_LT(current.size(), 1000u);
}

struct MkdirCase {
    std::string rel;
    bool ok;
};

// Missing folders are made 0755 and a new file takes the ordinary mode the
// umask leaves (0644 under 022); a folder and a file that are already there
// keep the modes they have.
TEST(LiveEngineLogger, FoldersAreMade0755AndTheFileTakesTheUmask) {
    TempDir dir;
    const mode_t oldUmask = ::umask(022);
    const fs::path fresh = dir / "Logs" / "Voltane";
    // A folder and file someone else gave other modes keep them.
    const fs::path older = dir / "older";
    fs::create_directories(older);
    fs::permissions(older, fs::perms(0750));
    dir.write("older/LiveEngine.txt", "old line\n");
    fs::permissions(older / "LiveEngine.txt", fs::perms(0640));
    struct Row {
        fs::path folder;
        unsigned folderMode, fileMode;
    };
    for (const Row& row : {Row{fresh, 0755u, 0644u}, Row{older, 0750u, 0640u}}) {
        {
            FileLog log(row.folder.string());
            PlatLog(LOG_ERROR, LOG_MODULE_VIDEO, "rivodu", "uid %u joined", 42u);
            ASSERT_TRUE(log.flush());
        }
        struct stat st {};
        ASSERT_EQ(::stat(row.folder.c_str(), &st), 0) << row.folder;
        EXPECT_EQ(st.st_mode & 07777, row.folderMode) << row.folder;
        ASSERT_EQ(::stat((row.folder / "LiveEngine.txt").c_str(), &st), 0) << row.folder;
        EXPECT_EQ(st.st_mode & 07777, row.fileMode) << row.folder;
        EXPECT_NE(readAll(row.folder / "LiveEngine.txt").find("uid 42 joined"), std::string::npos) << row.folder;
    }
    struct stat st {};
    ASSERT_EQ(::stat((dir / "Logs").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ::umask(oldUmask);
}

TEST(LiveEngineLogger, MkdirIterativeCreatesEveryMissingParent) {
    TempDir dir;
    dir.write("file", "x");
    EXPECT_TRUE(mkdirIterative((dir / "x" / "y" / "z").string()));
    EXPECT_TRUE(fs::is_directory(dir / "x" / "y" / "z"));
    EXPECT_TRUE(mkdirIterative((dir / "x" / "y").string()));  // exists already
    EXPECT_FALSE(mkdirIterative((dir / "file" / "sub").string()));
    EXPECT_FALSE(mkdirIterative(""));
    EXPECT_TRUE(mkdirIterative("/"));
}

TEST(LiveEngineLogger, WithoutPolicyTheLimiterNeverDrops) {
    LiveEngineLogger::instance()->setNimboConfig(LiveEngineLogConfig{});
    LogCapture capture;
    for (int i = 0; i < 300; ++i) PlatLog(LOG_INFO, LOG_MODULE_SDK, "t", "free line %d", i);
    ASSERT_TRUE(capture.flush());
    int seen = 0;
    for (const auto& line : capture.lines()) {
        if (line.text.find("free line ") != std::string::npos) ++seen;
    }
    EXPECT_EQ(seen, 300);
}

TEST(LiveEngineLogger, PolicyLimitsModulesPerIntervalButLetsErrorsThrough) {
    LiveEngineLogger* logger = LiveEngineLogger::instance();
    LogCapture capture;
    // Make sure more than the freely written lines have gone out.
    for (int i = 0; i < 20; ++i) PlatLog(LOG_INFO, LOG_MODULE_OTHER, "t", "warm-up %d", i);
    ASSERT_TRUE(capture.flush());

    LiveEngineLogConfig policy;
    policy.freelyWriteLogCount = 10;
    policy.maxQueueSize = 5000;
    policy.limitingInterval = 300;
    policy.audioengineLimit = 5;
    policy.transsdkLimit = 5;
    policy.platformLimit = 5;
    logger->setNimboConfig(policy);
    ASSERT_TRUE(
        capture.waitFor("setNimboConfig successfully freelyWriteLogCount=10 maxQueueSize=5000 "
                        "limitingInterval=300 audioengineLimit=5 transsdkLimit=5 platformLimit=5"));

    PlatLog(LOG_INFO, LOG_MODULE_VIDEO, "rivodu", "video info dropped");
    PlatLog(LOG_ERROR, LOG_MODULE_VIDEO, "rivodu", "video error kept");
    // Start an interval, then fill it: lines beyond five in one interval are
    // dropped and counted. An interval may end in the middle on a slow
    // machine, so count what the limiter reports rather than assume.
    uint32_t droppedBefore = logger->droppedCount(LOG_MODULE_SDK);
    for (int i = 0; i < 12; ++i) PlatLog(LOG_INFO, LOG_MODULE_SDK, "t", "platform %d", i);
    ASSERT_TRUE(capture.flush());
    int passed = 0;
    for (const auto& line : capture.lines()) {
        if (line.text.find("] platform ") != std::string::npos) ++passed;
    }
    uint32_t dropped = logger->droppedCount(LOG_MODULE_SDK) - droppedBefore;
    EXPECT_EQ(passed + static_cast<int>(dropped), 12);
    EXPECT_GE(dropped, 1u);
    EXPECT_LE(passed, 10);  // at most five per interval, at most two intervals touched
    EXPECT_TRUE(capture.contains("video error kept"));
    EXPECT_FALSE(capture.contains("video info dropped"));
    // The limiter announces its start once in the process's life.
    static bool announced = false;
    EXPECT_EQ(capture.contains("[ylogctrl] start to limit writing logs"), !announced);
    announced = true;

    // After the interval has ended the first line passes again.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    PlatLog(LOG_INFO, LOG_MODULE_SDK, "t", "next interval");
    EXPECT_TRUE(capture.waitFor("next interval"));

    // Ten interval ends report the dropped counts once.
    for (int round = 0; round < 10 && !capture.contains("dropped logs statics:"); ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(320));
        PlatLog(LOG_INFO, LOG_MODULE_SDK, "t", "tick %d", round);
        capture.flush();
    }
    EXPECT_TRUE(capture.contains("[ylogctrl] dropped logs statics: audioengine="));
    int reports = 0;
    for (const auto& line : capture.lines()) {
        if (line.text.find("dropped logs statics") != std::string::npos) ++reports;
    }
    EXPECT_EQ(reports, 1);

    logger->setNimboConfig(LiveEngineLogConfig{});
    ASSERT_TRUE(capture.waitFor("setNimboConfig failed freelyWriteLogCount=500 maxQueueSize=5000"));
}

TEST(LiveEngineLogger, WithoutDestinationTheQueueStopsAtAHundred) {
    LiveEngineLogger* logger = LiveEngineLogger::instance();
    ASSERT_TRUE(waitUntil([] { return LiveEngineLogger::s_bReady.load(); }));
    logger->setLogInfo(false, LOG_DEBUG, "", nullptr);
    uint64_t before = logger->pendingCount();
    for (int i = 0; i < 300; ++i) logger->putLog(LOG_INFO, LOG_MODULE_SDK, "t", "waiting", false);
    EXPECT_LE(logger->pendingCount(), 101u);
    EXPECT_GE(logger->pendingCount(), std::min<uint64_t>(before, 101u));
    // Switching a destination on hands the waiting lines out.
    LogCapture capture;
    EXPECT_TRUE(capture.flush());
    EXPECT_EQ(logger->pendingCount(), 0u);
}

}  // namespace

namespace {

std::atomic<int> g_handedOut{0};
void countLine(LogLevel, LogModule, const char*) { ++g_handedOut; }

// The logger's thread makes a pass every second whether or not lines wait;
// a queued line, or one waiting for a destination, goes out at the next
// pass without any wake-up from outside.
TEST(LiveEngineLogger, TheWriterRunsOnceASecondAndTakesWaitingLinesAtItsNextPass) {
    LiveEngineLogger* logger = LiveEngineLogger::instance();
    LogCapture capture;
    ASSERT_TRUE(capture.flush());
    const uint64_t before = logger->passes();
    // Nothing queued: the passes go on by themselves.
    EXPECT_TRUE(waitUntil([&] { return logger->passes() >= before + 2; }, std::chrono::seconds(10)));
    EXPECT_EQ(logger->pendingCount(), 0u);

    PlatLog(LOG_INFO, LOG_MODULE_SDK, "t", "taken at the next pass");
    EXPECT_TRUE(waitUntil([&] { return capture.contains("taken at the next pass"); }, std::chrono::seconds(10)));

    // A line waiting for a destination goes out at the first pass after one is set.
    logger->setLogInfo(true, LOG_DEBUG, "", nullptr);
    logger->putLog(LOG_INFO, LOG_MODULE_SDK, "t", "waits for a destination", false);
    EXPECT_EQ(logger->pendingCount(), 1u);
    g_handedOut = 0;
    logger->setLogInfo(true, LOG_DEBUG, "", &countLine);
    EXPECT_TRUE(waitUntil([] { return g_handedOut.load() == 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(logger->pendingCount(), 0u);
}

}  // namespace
