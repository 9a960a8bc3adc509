#include "analytics/base/StatvoLogger.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <regex>

#include "analytics/base/tests/StatvoTestSupport.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/JsonFile.h"
#include "testing/WaitUntil.h"

using namespace statvo;

namespace {

TEST(StatvoLogger, LineShapeAndModulePadding) {
    auto rec = std::make_shared<test::RecordingWriter>();
    StatvoLogger logger(rec, StatvoLogDefaultFormatter::create(), std::make_shared<StatvoLogDefaultFilter>());
    logger.logFuncError("f", "statvo", "pageId not valid");
    logger.logFuncInfo("f", "ab", "n=%d", 3);
    logger.logFuncWarn("f", "longmodule", "w");
    logger.logFuncDebug("f", "x", "%s", "d");
    auto lines = rec->lines();
    ASSERT_EQ(lines.size(), 4u);
    std::regex shape(
        R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[ *0x[0-9a-f]+\]\[ERROR\]\[statvo\] pageId not valid$)");
    EXPECT_TRUE(std::regex_match(lines[0], shape)) << lines[0];
    EXPECT_NE(lines[1].find("[INFO ][ab   ] n=3"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("[WARN ][longmodule] w"), std::string::npos);
    EXPECT_NE(lines[3].find("[DEBUG][x    ] d"), std::string::npos);
    logger.logFuncInfo("f", "statvo", nullptr);
    EXPECT_EQ(rec->lines().size(), 4u);
}

TEST(StatvoLogger, FileWriterWritesDailyFilesAndCleansOldOnes) {
    test::StatvoHome home;
    auto folder = home.dir.path() / "caches" / "statvologs";
    std::filesystem::create_directories(folder);
    auto old = home.dir.write("caches/statvologs/statvo_20000101.log", "old\n");
    auto recent = home.dir.write("caches/statvologs/other.txt", "recent\n");
    // A file's age counts from its making: one made a day ago stays, though
    // its last write was set three days back; one made three days ago goes,
    // though it was written a moment ago.
    // Where the file system keeps no birth time, the last write is all
    // there is, and it ages the files.
    const bool births = test::keepsBirthTime(old);
    auto clock = std::make_shared<platform::FakeClock>();
    platform::ScopedClock scoped(clock);
    if (births) {
        test::ageFile(*clock, recent, 1 * 86400);
        test::setFileAge(recent, 3 * 86400);
        auto early = StatvoFileLogWriter::fileLogWriterWithFilePrefix("statvo", "statvologs");
        early->flush();
        EXPECT_TRUE(std::filesystem::exists(old));
        EXPECT_TRUE(std::filesystem::exists(recent));
        test::ageFile(*clock, old, 3 * 86400);
        test::setFileWrittenAt(old, static_cast<time_t>(clock->nowWallMs() / 1000));
    } else {
        clock->setWallMs(std::int64_t(time(nullptr)) * 1000);
        test::setFileAge(old, 3 * 86400);
        test::setFileAge(recent, 1 * 86400);
    }

    auto logger = StatvoLogger::loggerWithFilePrefix("statvo", "statvologs");
    logger->logFuncInfo("f", "statvo", "first %d", 1);
    logger->logFuncInfo("f", "statvo", "second");
    auto composite = std::dynamic_pointer_cast<StatvoCompositLogWriter>(logger->writer());
    ASSERT_TRUE(composite);
    auto file = std::dynamic_pointer_cast<StatvoFileLogWriter>(composite->writers().at(1));
    ASSERT_TRUE(file);
    file->flush();
    auto path = logger->currentLogFilePath();
    ASSERT_TRUE(path);
    EXPECT_EQ(path->parent_path(), folder);
    EXPECT_TRUE(std::regex_match(path->filename().string(), std::regex(R"(statvo_\d{8}\.log)")));
    auto text = platform::JsonFile::readFile(*path);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("[statvo] first 1\n"), std::string::npos);
    EXPECT_NE(text->find("[statvo] second\n"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(path->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(std::filesystem::exists(old));
    if (!births) {
        EXPECT_TRUE(std::filesystem::exists(recent));
    }
    // "/statvologs" and "statvologs" name the same folder.
    auto other = StatvoFileLogWriter::fileLogWriterWithFilePrefix("statvo", "/statvologs");
    EXPECT_EQ(other->calculateLogFolder(), std::optional<std::filesystem::path>(folder));
}

TEST(StatvoLogger, LinesAroundMidnightGoToTwoDailyFiles) {
    test::StatvoHome home;
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 0;
    tm.tm_mday = 31;
    tm.tm_hour = 23;
    tm.tm_min = 59;
    tm.tm_sec = 59;
    tm.tm_isdst = -1;
    std::int64_t beforeMidnight = static_cast<std::int64_t>(std::mktime(&tm)) * 1000 + 900;
    auto clock = std::make_shared<platform::FakeClock>(beforeMidnight);
    platform::ScopedClock scoped(clock);
    auto file = StatvoFileLogWriter::fileLogWriterWithFilePrefix("statvo", "statvologs");
    file->logMessage("late", 1);
    file->flush();
    clock->advance(200);
    file->logMessage("early", 1);
    file->flush();
    auto folder = home.dir.path() / "caches" / "statvologs";
    EXPECT_EQ(platform::JsonFile::readFile(folder / "statvo_20260131.log"), std::optional<std::string>("late\n"));
    EXPECT_EQ(platform::JsonFile::readFile(folder / "statvo_20260201.log"), std::optional<std::string>("early\n"));
}

// The log lines name the user and his meetings: the caches folder and the
// log folder are the user's alone whatever the umask, also when an older
// version made them open.
TEST(StatvoLogger, TheLogFolderIsTheUsersAlone) {
    for (const bool madeOpenBefore : {false, true}) {
        SCOPED_TRACE(madeOpenBefore ? "made 0755 before" : "made now");
        test::StatvoHome home;
        const mode_t oldMask = ::umask(022);
        const auto caches = home.dir.path() / "caches";
        if (madeOpenBefore) {
            ::mkdir(caches.c_str(), 0755);
            ::mkdir((caches / "statvologs").c_str(), 0755);
        }
        auto file = StatvoFileLogWriter::fileLogWriterWithFilePrefix("statvo", "statvologs");
        file->logMessage("a line", 1);
        file->flush();
        ::umask(oldMask);
        for (const auto& folder : {caches, caches / "statvologs"}) {
            struct stat st {};
            ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
            EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
        }
        EXPECT_TRUE(file->calculateLogFilePath());
    }
}

TEST(StatvoLogger, UnusableFolderStillLogsToOtherWriters) {
    test::StatvoHome home;
    home.dir.write("caches/blocked", "a file where the folder should be");
    auto rec = std::make_shared<test::RecordingWriter>();
    auto file = StatvoFileLogWriter::fileLogWriterWithFilePrefix("statvo", "blocked/logs");
    StatvoLogger logger(
        std::make_shared<StatvoCompositLogWriter>(std::vector<std::shared_ptr<StatvoLogWriter>>{rec, file}),
        StatvoLogDefaultFormatter::create(), std::make_shared<StatvoLogDefaultFilter>());
    logger.logFuncInfo("f", "statvo", "still here");
    file->flush();
    EXPECT_TRUE(rec->has("still here"));
    EXPECT_FALSE(file->calculateLogFilePath());
}

}  // namespace
