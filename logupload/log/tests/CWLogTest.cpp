// The log SDK over the framework's rolling files: modules with their own
// directories and levels, the line format, the file names, the sequence ids
// kept across launches, the level and flag mappings and the error texts.
#include "logupload/log/tests/LogFixture.h"

#include "logupload/log/CWLogFormatter.h"
#include "logupload/log/CWLogUtil.h"
#include "logupload/log/CWLogger.h"

#include <sys/stat.h>

#include <atomic>
#include <thread>

namespace cwlog_test {
namespace {

namespace fs = std::filesystem;

// 2024-12-31 12:00:00 UTC: still 31 December in every time zone from
// UTC-11 to UTC+11, and inside the first week of 2025.
constexpr std::int64_t kNewYearsEveMs = 1735646400000;

class CWLogFiles : public LogFixture {};

TEST_F(CWLogFiles, EachModuleWritesItsOwnFolderAndUnknownModulesWriteNothing) {
    auto& log = CWLog::sharedInstance();
    log.addLogger(CWLogger::fileLoggerWithModule(CWLogModule::moduleWithName("Parlen")));
    log.addLogger(CWLogger::fileLoggerWithModule(CWLogModule::moduleWithName("ZQServiceSDK")));
    log.addLogger(CWLogger::defaultFileLogger());

    log.log(CWLogFlagInfo, "Parlen", "", __FILE__, "", 0, "parlen line %d", 1);
    log.log(CWLogFlagInfo, "ZQServiceSDK", "net", __FILE__, "connect", 42, "service line");
    log.log(CWLogFlagInfo, "", "", __FILE__, "", 0, "default line");
    log.log(CWLogFlagInfo, "Nobody", "", __FILE__, "", 0, "lost line");
    log.log(CWLogFlagDebug, "Parlen", "", __FILE__, "", 0, "debug line");  // level 7 excludes debug

    ASSERT_TRUE(waitForText(root() / "Parlen", "parlen line 1"));
    ASSERT_TRUE(waitForText(root() / "ZQServiceSDK", "service line"));
    ASSERT_TRUE(waitForText(root(), "default line"));
    const std::string parlen = logText(root() / "Parlen");
    const std::string service = logText(root() / "ZQServiceSDK");
    const std::string rootText = logText(root());
    EXPECT_EQ(parlen.find("service line"), std::string::npos);
    EXPECT_EQ(parlen.find("debug line"), std::string::npos);
    EXPECT_EQ(service.find("parlen line"), std::string::npos);
    EXPECT_EQ(rootText.find("parlen line"), std::string::npos);  // the default logger keeps the default module only
    for (const auto& text : {parlen, service, rootText}) EXPECT_EQ(text.find("lost line"), std::string::npos);

    // "#<seq> <date> Info [module] [tag] text", one line each: the caller's
    // function and line stay behind when the line goes to the loggers.
    std::smatch m;
    EXPECT_TRUE(std::regex_search(
        service, m,
        std::regex(R"(#\d+ \d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}:\d{3} Info \[ZQServiceSDK\] \[net\] service line\n)")))
        << service;
    EXPECT_TRUE(std::regex_search(parlen, std::regex(R"(#\d+ \S+ \S+ Info \[Parlen\] parlen line 1\n)"))) << parlen;

    // File names: bundle identifier, module, creation time, ".log".
    bool named = false;
    for (auto& e : fs::directory_iterator(root() / "Parlen"))
        named |= std::regex_match(e.path().filename().string(),
                                  std::regex(R"(org\.orvane\.Orvane Parlen \d{4}-\d{2}-\d{2} \d{2}-\d{2}-\d{2}\.log)"));
    EXPECT_TRUE(named);
}

// The loggers get the text, level, flag, tag and time of a line, not where
// in the source it was written: the SDK's own lines and the signalling
// core's, which name their function and line, read like every other line.
TEST_F(CWLogFiles, LinesReachTheLoggersWithoutTheirSourceLocation) {
    auto& log = CWLog::sharedInstance();
    auto parlen = CWLogModule::moduleWithName("Parlen");
    auto message = CWLogMessage::messageWithFlag(CWLogFlagWarning, "m", parlen, "net", "/src/a.cpp", "connect", 42);
    auto dd = CWLogUtil::cw2ddMessage(*message);
    EXPECT_EQ(dd->file, "");
    EXPECT_EQ(dd->function, "");
    EXPECT_EQ(dd->line, 0u);
    EXPECT_EQ(dd->message, "m");
    EXPECT_EQ(dd->flag, CWLogFlagWarning);
    auto tag = CWLogUtil::dd2cwTag(*dd);
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->module, parlen);
    EXPECT_EQ(tag->customTag, "net");
    EXPECT_EQ(tag->seqId, message->seqId);

    log.addLogger(CWLogger::fileLoggerWithModule(CWLogModule::moduleWithName(kCWSdkModuleName)));
    CWServiceSDKLogger().onServiceLog(2, "channel up");
    ASSERT_TRUE(waitForText(root() / kCWSdkModuleName, "channel up"));
    const std::string text = logText(root() / kCWSdkModuleName);
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(#\d+ \S+ \S+ Info \[Clawden\] \[ZQServiceSDK\] channel up\n)")))
        << text;
    EXPECT_EQ(text.find("<onServiceLog:"), std::string::npos) << text;
}

// Every line made takes the next sequence id, one that its module's level
// leaves out too: the written lines' ids show the gap.
TEST_F(CWLogFiles, ALineLeftOutByLevelStillTakesItsSequenceId) {
    auto& log = CWLog::sharedInstance();
    log.addLogger(CWLogger::fileLoggerWithModule(CWLogModule::moduleWithName("Parlen")));
    log.log(CWLogFlagInfo, "Parlen", "", __FILE__, "", 0, "before");
    log.log(CWLogFlagDebug, "Parlen", "", __FILE__, "", 0, "left out");  // level 7 excludes debug
    log.log(CWLogFlagInfo, "Parlen", "", __FILE__, "", 0, "after");
    ASSERT_TRUE(waitForText(root() / "Parlen", "after"));
    const std::string text = logText(root() / "Parlen");
    std::smatch before, after;
    ASSERT_TRUE(std::regex_search(text, before, std::regex(R"(#(\d+) \S+ \S+ Info \[Parlen\] before\n)"))) << text;
    ASSERT_TRUE(std::regex_search(text, after, std::regex(R"(#(\d+) \S+ \S+ Info \[Parlen\] after\n)"))) << text;
    EXPECT_EQ(std::stoull(after[1]), std::stoull(before[1]) + 2);
    EXPECT_EQ(text.find("left out"), std::string::npos);
}

mode_t modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// The lines carry uids, meeting ids and server addresses: under the usual
// umask the folders still come out 0700 and the files 0600.
TEST_F(CWLogFiles, FoldersAndFilesAreTheUsersAlone) {
    const mode_t oldUmask = ::umask(022);
    auto& log = CWLog::sharedInstance();
    log.addLogger(CWLogger::fileLoggerWithModule(CWLogModule::moduleWithName("Parlen")));
    log.addLogger(CWLogger::defaultFileLogger());
    log.log(CWLogFlagInfo, "Parlen", "", __FILE__, "", 0, "uid %d in meeting %d", 42, 7);
    log.log(CWLogFlagInfo, "", "", __FILE__, "", 0, "server 127.0.0.1");
    ASSERT_TRUE(waitForText(root() / "Parlen", "uid 42 in meeting 7"));
    ASSERT_TRUE(waitForText(root(), "server 127.0.0.1"));
    ::umask(oldUmask);
    for (const fs::path& folder : {root(), root() / "Parlen"}) {
        EXPECT_EQ(modeOf(folder), 0700u) << folder;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.is_regular_file()) {
                EXPECT_EQ(modeOf(e.path()), 0600u) << e.path();
            }
    }
}

TEST_F(CWLogFiles, TwoModuleObjectsOfOneNameKeepOnlyTheirOwnLines) {
    auto& log = CWLog::sharedInstance();
    auto first = CWLogModule::moduleWithName("Twin");
    auto second = CWLogModule::moduleWithName("Twin");
    auto dirA = dir / "a", dirB = dir / "b";
    fs::create_directories(dirA);
    fs::create_directories(dirB);
    auto a =
        CWLogger::fileLoggerWithModule(first, std::make_shared<CWLogFileConfig>(first, dirA.string(), "twin"), nullptr);
    auto b = CWLogger::fileLoggerWithModule(second, std::make_shared<CWLogFileConfig>(second, dirB.string(), "twin"),
                                            nullptr);
    log.addLogger(a);
    log.addLogger(b);
    log.logMessage(CWLogMessage::messageWithFlag(CWLogFlagInfo, "to first", first, ""));
    log.logMessage(CWLogMessage::messageWithFlag(CWLogFlagInfo, "to second", second, ""));
    ASSERT_TRUE(waitForText(dirA, "to first"));
    ASSERT_TRUE(waitForText(dirB, "to second"));
    EXPECT_EQ(logText(dirA).find("to second"), std::string::npos);
    EXPECT_EQ(logText(dirB).find("to first"), std::string::npos);
    // A stem without extension got ".log" in the configuration; the file is "twin <date>.log".
    EXPECT_EQ(a->fileConfig()->fileName(), "twin.log");
    for (auto& e : fs::directory_iterator(dirA))
        EXPECT_TRUE(
            std::regex_match(e.path().filename().string(), std::regex(R"(twin \d{4}-\d\d-\d\d \d\d-\d\d-\d\d\.log)")));
}

TEST_F(CWLogFiles, SequenceIdsContinueAboveTheStoredBoundAfterARestart) {
    auto& gen = CWSequenceIdGenerator::sharedInstance();
    auto stored = [] {
        platform::UserDefaults::resetSharedInstances();
        return platform::UserDefaults::standardUserDefaults()
            ->objectForKey(CWSequenceIdGenerator::kCacheKey)
            .get<std::uint64_t>();
    };
    EXPECT_EQ(gen.generateNewId(), 1u);  // a fresh installation starts at 1
    EXPECT_EQ(stored(), 1000u);
    for (int i = 2; i <= 1000; ++i) gen.generateNewId();
    EXPECT_EQ(stored(), 2000u);  // reaching the bound raised it by another block
    gen.reset();                 // a new launch
    EXPECT_EQ(gen.generateNewId(), 2001u);
    EXPECT_EQ(stored(), 3000u);
}

TEST(CWLogFormatterTest, LinesHoldOnlyThePiecesThatHaveSomething) {
    auto parlen = std::make_shared<CWLogModule>(7, "Parlen");
    struct Case {
        std::uint64_t flag;
        std::shared_ptr<CWLogModule> module;
        std::string tag, function;
        std::uint64_t line;
        std::string text;
        std::string expectedTail;  // after "#<seq> <date>"
    } cases[] = {
        {CWLogFlagInfo, parlen, "", "", 0, "hello", " Info [Parlen] hello"},
        {CWLogFlagError, parlen, "net", "fn", 7, "x", " Error [Parlen] [net] <fn:7> x"},
        {32, parlen, "", "", 0, "odd flag", " [Parlen] odd flag"},
        {CWLogFlagVerbose, std::make_shared<CWLogModule>(7, ""), "", "", 0, "", " Verbose"},
    };
    for (const auto& c : cases) {
        auto m = CWLogMessage::messageWithFlag(
            c.flag, c.text, c.module, c.tag, "", c.function, c.line, 99,
            std::chrono::system_clock::time_point(std::chrono::milliseconds(kNewYearsEveMs)), std::nullopt,
            std::nullopt, std::nullopt);
        auto line = CWLogFormatter::defaultFormatter()->cwFormatLogMessage(m);
        ASSERT_TRUE(line);
        EXPECT_EQ(line->substr(0, 9), "#99 2025/") << "week-based year on 31 December";
        EXPECT_EQ(line->substr(9, 5), "12/31");
        EXPECT_EQ(line->substr(4 + 23), c.expectedTail) << *line;
    }
    EXPECT_FALSE(CWLogFormatter::defaultFormatter()->cwFormatLogMessage(nullptr));
}

TEST(CWLogUtilTest, WeekBasedYearNamesOn31December) {
    const auto eve = std::chrono::system_clock::time_point(std::chrono::milliseconds(kNewYearsEveMs));
    EXPECT_EQ(CWLogUtil::formatDate(eve, "YYYY-MM-dd").substr(0, 10), "2025-12-31");
    EXPECT_EQ(CWLogUtil::formatDate(eve, "yyyy-MM-dd"), "2024-12-31");
    // 31 December 2026 is a Thursday: its week belongs to 2026.
    const auto eve2026 = std::chrono::system_clock::time_point(std::chrono::milliseconds(1798718400000));
    EXPECT_EQ(CWLogUtil::formatDate(eve2026, "YYYY-MM-dd"), "2026-12-31");
}

TEST(CWLogUtilTest, LevelAndFlagMappings) {
    struct Case {
        std::uint64_t in, level, flag;
    } cases[] = {
        {0, 0, 16},
        {1, 1, 1},
        {2, CWLogLevelAll, 2},
        {3, 3, 16},
        {4, CWLogLevelAll, 4},
        {5, CWLogLevelAll, 16},
        {7, 7, 16},
        {8, CWLogLevelAll, 8},
        {15, 15, 16},
        {16, CWLogLevelAll, 16},
        {31, 31, 16},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CWLogUtil::cw2ddLevel(c.in), c.level) << c.in;
        EXPECT_EQ(CWLogUtil::cw2ddFlag(c.in), c.flag) << c.in;
    }
    EXPECT_EQ(CWLogUtil::dd2cwLevel(CWLogLevelAll), CWLogLevelAll);
    EXPECT_EQ(CWLogUtil::dd2cwLevel(5), CWLog::sharedInstance().defaultLogLevel());
}

TEST(CWLogUtilTest, AForeignLoggerMessageCarriesNoTag) {
    ATHLogMessage foreign("text", 7, 4, __FILE__, "f", 1, "App");
    EXPECT_EQ(CWLogUtil::dd2cwTag(foreign), nullptr);
    auto back = CWLogUtil::dd2cwMessage(foreign);
    EXPECT_EQ(back->module, CWLogModule::defaultModule());
    EXPECT_NE(back->seqId, 0u);
}

TEST(CWErrorTest, MessagesAndRecords) {
    EXPECT_EQ(CWError::msgFromCWError(CWError::cwErrorWithCode(0, std::nullopt)), "succ");
    EXPECT_EQ(CWError::msgFromCWError(CWError::cwErrorWithCode(2010, 500, "Token fetch failed!")),
              R"({"msg":"Token fetch failed!","subcode":500})");
    auto ns = CWError::nsErrorWithCode(2016, "Current is doing upload!");
    EXPECT_EQ(ns.domain, "com.clawden.error");
    EXPECT_EQ(CWError::msgFromNSError(ns), R"({"msg":"Current is doing upload!","subcode":0})");
    EXPECT_EQ(CWError::msgFromNSError(platform::Error("x", 1)), "succ");
    auto back = CWError::nsError2cwError(CWError::nsErrorWithCode(2010, 200, "Token fetch failed!"));
    EXPECT_EQ(back, (CWError{2010, 200, "Token fetch failed!"}));
    EXPECT_EQ(back.description(), "[code: 2010 | subcode: 200 | msg: Token fetch failed!]");
    // An error of another domain carries no record fields: its code comes
    // over, its own text does not.
    auto other = CWError::nsError2cwError(platform::Error("x", 7, "timed out"));
    EXPECT_EQ(other, (CWError{7, 0, ""}));
    EXPECT_EQ(CWError::msgFromCWError(other), R"({"msg":"succ","subcode":0})");
}

TEST_F(CWLogFiles, UploadStaysOffWithoutAnAppIdOrUid) {
    auto& log = CWLog::sharedInstance();
    log.setupUploadServiceWithAppid(5, 0);
    EXPECT_EQ(log.appId(), 0u);
    EXPECT_EQ(log.uid(), 0u);
}

// Each registry call names its module in the SDK's own log before it acts, so
// a call that finds nothing to change still leaves its line.
TEST_F(CWLogFiles, ModuleRegistryCallsWriteTheirModuleBeforeActing) {
    auto& log = CWLog::sharedInstance();
    log.setupClawdenLogger();
    auto parlen = CWLogModule::moduleWithName("Parlen");
    log.addModule(parlen);
    log.addModule(parlen);  // already a member
    log.removeModule(parlen);
    log.removeModule(parlen);  // no longer a member
    log.log(CWLogFlagInfo, kCWSdkModuleName, "", __FILE__, "", 0, "registry done");
    ASSERT_TRUE(waitForText(root() / kCWSdkModuleName, "registry done"));

    const std::string text = logText(root() / kCWSdkModuleName);
    auto count = [&](const std::string& part) {
        std::size_t n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
        return n;
    };
    EXPECT_EQ(count("[Clawden] CWLogModule: [name: Parlen | level: 7]\n"), 4u) << text;
}

// A logger going away takes itself out of the facade first; the facade holds
// the loggers it was given, so only one never added, or let go, goes away:
// its removal names it and finds nothing to take out.
TEST_F(CWLogFiles, ALoggerGoingAwayTakesItselfOutOfTheFacade) {
    auto& log = CWLog::sharedInstance();
    log.setupClawdenLogger();
    auto logger = CWLogger::fileLoggerWithModule(CWLogModule::moduleWithName("Gone"));
    const std::string description = logger->description();
    const std::size_t before = log.allLoggers().size();
    logger.reset();
    EXPECT_EQ(log.allLoggers().size(), before);
    log.log(CWLogFlagInfo, kCWSdkModuleName, "", __FILE__, "", 0, "after the logger went");
    ASSERT_TRUE(waitForText(root() / kCWSdkModuleName, "after the logger went"));
    const std::string text = logText(root() / kCWSdkModuleName);
    EXPECT_NE(text.find("[Clawden] " + description), std::string::npos) << text;
}

// A new module's first line opens its file on the logging service's queue, and
// naming that file asks this SDK for the module; adding the next logger waits
// on the same queue. Both at once must not wait on each other.
TEST_F(CWLogFiles, AddingLoggersWhileOtherModulesOpenTheirFilesFinishes) {
    auto& log = CWLog::sharedInstance();
    constexpr int kModules = 40;
    std::atomic<int> added{0};
    std::atomic<bool> done{false};
    std::thread writer([&] {
        int logged = 0;
        while (logged < kModules) {
            if (logged < added.load()) {
                const std::string name = "Busy" + std::to_string(logged);
                log.log(CWLogFlagInfo, name, "", __FILE__, "", 0, "first line of %s", name.c_str());
                ++logged;
            }
        }
    });
    std::thread adder([&] {
        for (int i = 0; i < kModules; ++i) {
            log.addLogger(CWLogger::fileLoggerWithModule(CWLogModule::moduleWithName("Busy" + std::to_string(i))));
            added.store(i + 1);
        }
        done = true;
    });
    const bool finished = orvane::testing::waitUntil([&] { return done.load(); }, std::chrono::seconds(60));
    if (!finished) {
        // Deadlocked: the threads can never be joined; leave them and fail.
        writer.detach();
        adder.detach();
        FAIL() << "adding loggers deadlocked with the logging service's queue";
    }
    adder.join();
    writer.join();
}

}  // namespace
}  // namespace cwlog_test
