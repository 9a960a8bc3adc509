#include "framework/logging/ATHLogFileAppender.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>

#include "framework/logging/ATHLogCompressFileManager.h"
#include "framework/logging/ATHLogDefaultFileManager.h"
#include "framework/logging/ATHLogDiagnostics.h"
#include "framework/logging/ATHLogIdentity.h"
#include "framework/logging/ATHLogger.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/Bundle.h"
#include "testing/TempDir.h"
#include "testing/WaitUntil.h"

namespace fs = std::filesystem;
using orvane::testing::TempDir;
using orvane::testing::waitUntil;

namespace {

std::string readLogFile(const std::string& path) {
    gzFile f = gzopen(path.c_str(), "rb");  // reads plain files too
    if (!f) return {};
    std::string out;
    char buf[4096];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    gzclose(f);
    return out;
}

std::string logName(const std::string& date) { return ATHLogApplicationName() + " " + date + ".log"; }

void touch(const fs::path& p, size_t bytes = 0) { std::ofstream(p, std::ios::binary) << std::string(bytes, 'x'); }

struct Diagnostics {
    Diagnostics() {
        ATHLogSetDiagnosticTap([this](const std::string& s) {
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(s);
        });
    }
    ~Diagnostics() { ATHLogSetDiagnosticTap(nullptr); }
    size_t count(const std::string& needle) {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<size_t>(std::count_if(
            lines.begin(), lines.end(), [&](const std::string& l) { return l.find(needle) != std::string::npos; }));
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

TEST(ATHLogFileAppender, RollsBySizeWithoutSplittingLinesAndKeepsVerboseOut) {
    TempDir dir("athlog");
    ATHFileLoggerConfig config;
    config.maximumFileSize = 300;
    config.logsDirectory = dir.path().c_str();
    ASSERT_TRUE(ATHLogger::configFileLoggerWith(config));
    std::string expected;
    for (int i = 0; i < 40; ++i) {
        ATHLogger::log(false, ATHLogLevelAll, ATHLogFlagInfo, __FILE__, __func__, 7, "Roll", "line %02d", i);
        ATHLogger::log(false, ATHLogLevelAll, ATHLogFlagVerbose, __FILE__, __func__, 8, "Roll", "verbose %02d", i);
    }
    ATHLogger::flushAll();
    auto sorted = *ATHLogger::sharedInstance()->sortedLogFiles();
    ASSERT_GT(sorted.size(), 3u);
    std::string all;
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
        const std::string content = readLogFile(*it);
        ASSERT_FALSE(content.empty());
        EXPECT_EQ(content.back(), '\n') << *it;  // a file ends with a whole line
        if (it != sorted.rend() - 1) {
            EXPECT_GE(content.size(), 300u) << *it;
        }
        all += content;
    }
    size_t pos = 0;
    for (int i = 0; i < 40; ++i) {
        char needle[32];
        std::snprintf(needle, sizeof needle, "[Roll] line %02d\n", i);
        pos = all.find(needle, pos);
        ASSERT_NE(pos, std::string::npos) << needle;
    }
    EXPECT_EQ(all.find("verbose"), std::string::npos);
    EXPECT_EQ(*ATHLogger::sharedInstance()->logDirectory(), dir.path().string());
}

// A new file that cannot be made still runs the deletion pass, so a full
// disk gets the room of the files past the limits back. Here every name the
// next seconds can give is a link into a folder that does not exist.
TEST(ATHLogDefaultFileManager, ANewFileThatCannotBeMadeStillDeletesOldFiles) {
    TempDir dir("athlog");
    const std::vector<std::string> old = {logName("2024-03-05--10-00-00"), logName("2024-03-05--10-00-01"),
                                          logName("2024-03-05--10-00-02")};
    for (const auto& name : old) touch(dir / name, 10);
    const auto now = std::chrono::system_clock::now();
    for (int s = -2; s <= 30; ++s)
        fs::create_symlink(dir / "missing" / "x",
                           dir / logName(ATHLogDefaultFileManager::logFileDateString(now + std::chrono::seconds(s))));
    ATHLogDefaultFileManager manager(dir.path().string());
    manager.setMaximumNumberOfLogFiles(2);
    manager.setLogFilesDiskQuota(0);
    EXPECT_FALSE(manager.createNewLogFile());
    for (const auto& name : old) EXPECT_FALSE(fs::exists(dir / name)) << name;
}

TEST(ATHLogDefaultFileManager, KeepsNewestFilesWithinCountAndQuota) {
    TempDir dir("athlog");
    for (int i = 0; i < 21; ++i) {
        char date[32];
        std::snprintf(date, sizeof date, "2024-03-05--10-00-%02d", i);
        touch(dir / logName(date), 10);
    }
    touch(dir / "OtherApp 2020-01-01--00-00-00.log", 10);
    ATHLogDefaultFileManager manager(dir.path().string());
    manager.setMaximumNumberOfLogFiles(20);
    manager.setLogFilesDiskQuota(0);
    auto created = manager.createNewLogFile();
    ASSERT_TRUE(created);
    auto names = manager.sortedLogFileNames();
    ASSERT_EQ(names.size(), 20u);
    EXPECT_EQ(fs::path(*created).filename(), names.front());
    EXPECT_EQ(names.back(), logName("2024-03-05--10-00-02"));  // 00 and 01 deleted
    EXPECT_TRUE(fs::exists(dir / "OtherApp 2020-01-01--00-00-00.log"));

    // A newest unarchived file that alone exceeds the quota is kept; the rest go.
    touch(*created, 500);
    manager.setLogFilesDiskQuota(100);
    manager.deleteOldLogFiles();
    EXPECT_EQ(manager.sortedLogFileNames(), std::vector<std::string>{fs::path(*created).filename().string()});
}

TEST(ATHLogDefaultFileManager, SameSecondNamesGetANumberAndOrderIsNewestFirst) {
    TempDir dir("athlog");
    ATHLogDefaultFileManager manager(dir.path().string());
    auto a = manager.createNewLogFile();
    auto b = manager.createNewLogFile();
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    const std::string nameA = fs::path(*a).filename(), nameB = fs::path(*b).filename();
    if (nameA.substr(0, nameA.size() - 4) == nameB.substr(0, nameA.size() - 4)) {
        EXPECT_EQ(nameB, nameA.substr(0, nameA.size() - 4) + " 2.log");
    }
    EXPECT_TRUE(manager.isLogFile(nameA));
    EXPECT_TRUE(manager.isLogFile(nameA + ".gz"));
    EXPECT_FALSE(manager.isLogFile("temp-" + nameA + ".gz"));
    const auto parsed = ATHLogDefaultFileManager::parseLogFileDate("2024-03-05--14-07-09");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(ATHLogDefaultFileManager::logFileDateString(*parsed), "2024-03-05--14-07-09");
    EXPECT_EQ(std::chrono::system_clock::to_time_t(*parsed), 1709618829);  // 06:07:09 UTC
}

// Sorting records with the reverse comparisons puts the newest first, by
// creation or by modification date.
TEST(ATHLogFileInfo, ReverseComparisonsSortNewestFirst) {
    TempDir dir("athlog");
    const std::string older = (dir.path() / "older.log").string();
    const std::string newer = (dir.path() / "newer.log").string();
    dir.write("older.log", "a");
    // Create the second file until the clock has moved past the first's
    // creation (file times have the kernel's tick, not nanoseconds).
    const auto olderCreated = ATHLogFileInfo(older).creationDate();
    ASSERT_TRUE(olderCreated);
    for (int i = 0; i < 100000; ++i) {
        dir.write("newer.log", "b");
        if (ATHLogFileInfo(newer).creationDate() > olderCreated) break;
        fs::remove(newer);
    }
    ATHLogFileInfo o(older), n(newer), again(older);
    ASSERT_GT(n.creationDate(), o.creationDate());
    EXPECT_EQ(o.reverseCompareByCreationDate(n), 1);  // the older one sorts after
    EXPECT_EQ(n.reverseCompareByCreationDate(o), -1);
    EXPECT_EQ(o.reverseCompareByCreationDate(again), 0);

    // Modification dates set apart by a day, the other way round.
    const timespec dayAgo[2] = {{time(nullptr) - 86400, 0}, {time(nullptr) - 86400, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, newer.c_str(), dayAgo, 0), 0);
    ATHLogFileInfo o2(older), n2(newer);
    EXPECT_EQ(n2.reverseCompareByModificationDate(o2), 1);
    EXPECT_EQ(o2.reverseCompareByModificationDate(n2), -1);
    std::vector<ATHLogFileInfoPtr> list = {ATHLogFileInfo::logFileWithPath(newer),
                                           ATHLogFileInfo::logFileWithPath(older)};
    std::sort(list.begin(), list.end(),
              [](const auto& a, const auto& b) { return a->reverseCompareByModificationDate(*b) < 0; });
    EXPECT_EQ(list.front()->filePath(), older);
}

TEST(ATHLogFileInfo, DescriptionGivesTheFileAttributesReadFromDisk) {
    TempDir dir("athlog");
    const fs::path file = dir.path() / "five.log";
    touch(file, 5);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    const std::string d = ATHLogFileInfo(file.string()).description();
    EXPECT_NE(d.find("fileName = \"five.log\""), std::string::npos) << d;
    // The attributes are those of the file on disk, not an empty text.
    EXPECT_NE(d.find("fileAttributes = \"{fileSize = 5; filePosixPermissions = 416; fileOwnerAccountID = " +
                     std::to_string(::getuid()) + ";"),
              std::string::npos)
        << d;
    EXPECT_NE(d.find("fileType = regular"), std::string::npos) << d;
    EXPECT_NE(d.find("fileSize = 5; age = "), std::string::npos) << d;

    // A file that cannot be read has no attributes and no dates, also when
    // a record read it before it went and was then reset.
    const std::string gone = ATHLogFileInfo((dir.path() / "gone.log").string()).description();
    EXPECT_NE(gone.find("fileAttributes = \"\"; creationDate = \"\"; modificationDate = \"\""), std::string::npos)
        << gone;
    ATHLogFileInfo record(file.string());
    ASSERT_TRUE(record.creationDate());
    fs::remove(file);
    record.reset();
    EXPECT_FALSE(record.creationDate());
    EXPECT_FALSE(record.modificationDate());
    EXPECT_EQ(record.fileAttributesText(), "");
}

TEST(ATHLogFileAppender, ResumesUsableNewestFileButNotAnArchivedOne) {
    TempDir dir("athlog");
    const auto existing = dir / logName("2024-03-05--10-00-00");
    touch(existing, 5);
    auto manager = std::make_shared<ATHLogDefaultFileManager>(dir.path().string());
    auto appender = std::make_shared<ATHLogFileAppender>(manager);
    appender->loggingQueue()->sync([&] { appender->logMessage(ATHLogMessage("resumed", "T")); });
    EXPECT_EQ(readLogFile(existing), "xxxxxresumed\n");  // no formatter: the text itself

    appender->loggingQueue()->sync([&] {
        appender->willRemoveAppender();  // rolls: archives the file
        appender->logMessage(ATHLogMessage("fresh", "T"));
    });
    EXPECT_TRUE(ATHLogFileInfo(existing.string()).isArchived());
    EXPECT_EQ(manager->sortedLogFilePaths().size(), 2u);
    EXPECT_EQ(readLogFile(manager->sortedLogFilePaths().front()), "fresh\n");
}

// An appender made without a file manager writes into the default logs
// folder through a default manager of its own.
TEST(ATHLogFileAppender, WithoutAManagerWritesIntoTheDefaultLogsFolder) {
    TempDir dir("athlog");
    platform::Bundle::setDirectoryRoot(dir.path());
    const std::string folder = ATHLogDefaultFileManager::defaultLogsDirectory();
    ASSERT_EQ(folder.rfind(dir.path().string(), 0), 0u) << folder;
    {
        auto appender = std::make_shared<ATHLogFileAppender>(nullptr);
        ASSERT_NE(appender->logFileManager(), nullptr);
        EXPECT_EQ(appender->logFileManager()->logsDirectory(), folder);
        appender->loggingQueue()->sync([&] { appender->logMessage(ATHLogMessage("no manager given", "T")); });
        const auto files = appender->logFileManager()->sortedLogFilePaths();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(fs::path(files[0]).parent_path().string(), folder);
        EXPECT_EQ(readLogFile(files[0]), "no manager given\n");
    }
    platform::Bundle::setDirectoryRoot({});
}

// The newest file in the folder can be gone by the time it is opened (the
// compressor deletes an archived file once its copy is made, after which it
// no longer reads as archived): here a name that leads nowhere stands in for
// it. The line goes to a new file rather than being lost.
TEST(ATHLogFileAppender, ANewestFileGoneBeforeItOpensLeavesTheLineToANewFile) {
    TempDir dir("athlog");
    const auto gone = dir / logName("2099-01-01--00-00-00");
    fs::create_symlink(dir / "nowhere", gone);
    auto manager = std::make_shared<ATHLogDefaultFileManager>(dir.path().string());
    auto appender = std::make_shared<ATHLogFileAppender>(manager);
    appender->loggingQueue()->sync([&] { appender->logMessage(ATHLogMessage("kept", "T")); });
    std::string written;
    for (const auto& path : manager->sortedLogFilePaths()) written += readLogFile(path);
    EXPECT_EQ(written, "kept\n");
}

TEST(ATHLogFileAppender, DeletedCurrentFileMakesTheNextLineStartANewFile) {
    TempDir dir("athlog");
    Diagnostics diag;
    auto manager = std::make_shared<ATHLogDefaultFileManager>(dir.path().string());
    auto appender = std::make_shared<ATHLogFileAppender>(manager);
    auto q = appender->loggingQueue();
    q->sync([&] { appender->logMessage(ATHLogMessage("first", "T")); });
    auto files = manager->sortedLogFilePaths();
    ASSERT_EQ(files.size(), 1u);
    fs::remove(files[0]);
    ASSERT_TRUE(waitUntil([&] { return diag.count("Current logfile was moved") > 0; }));
    q->sync([&] { appender->logMessage(ATHLogMessage("second", "T")); });
    files = manager->sortedLogFilePaths();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(readLogFile(files[0]), "second\n");
}

TEST(ATHLogFileAppender, UnusableDirectoryLosesLinesWithBoundedDiagnostics) {
    TempDir dir("athlog");
    touch(dir / "blocker");
    Diagnostics diag;
    auto manager = std::make_shared<ATHLogDefaultFileManager>((dir / "blocker" / "logs").string());
    auto appender = std::make_shared<ATHLogFileAppender>(manager);
    appender->loggingQueue()->sync([&] {
        for (int i = 0; i < 15; ++i) appender->logMessage(ATHLogMessage("lost", "T"));
    });
    EXPECT_GE(diag.count("Error creating logsDirectory"), 1u);
    EXPECT_EQ(diag.count("ATHLogFileAppender.logMessage: cannot open"), 10u);
    EXPECT_EQ(diag.count("Too many exceptions"), 1u);
    EXPECT_TRUE(manager->sortedLogFilePaths().empty());
}

TEST(ATHLogFileAppender, RollsByAgeOnItsTimer) {
    TempDir dir("athlog");
    auto manager = std::make_shared<ATHLogDefaultFileManager>(dir.path().string());
    auto appender = std::make_shared<ATHLogFileAppender>(manager);
    appender->setRollingFrequency(0.2);
    appender->setMaximumFileSize(0);
    EXPECT_EQ(appender->maximumFileSize(), 0u);
    appender->loggingQueue()->sync([&] { appender->logMessage(ATHLogMessage("aging", "T")); });
    const auto first = manager->sortedLogFilePaths();
    ASSERT_EQ(first.size(), 1u);
    ASSERT_TRUE(waitUntil([&] { return ATHLogFileInfo(first[0]).isArchived(); }));
}

// The age timer's console lines give the file's creation date and its
// rolling date as dates ("2024-03-05 06:07:09 +0000", in UTC), the rolling
// date one rolling period after the creation; a file record's description
// gives its dates the same way.
TEST(ATHLogFileAppender, AgeTimerLinesAndDescriptionsGiveDatesAsDates) {
    TempDir dir("athlog");
    Diagnostics diag;
    auto manager = std::make_shared<ATHLogDefaultFileManager>(dir.path().string());
    auto appender = std::make_shared<ATHLogFileAppender>(manager);
    appender->setRollingFrequency(86400 * 2 + 3600 + 61);
    appender->setMaximumFileSize(0);
    ASSERT_EQ(appender->rollingFrequency(), 86400 * 2 + 3600 + 61);  // stored before the line
    appender->loggingQueue()->sync([&] { appender->logMessage(ATHLogMessage("dated", "T")); });
    ASSERT_TRUE(waitUntil([&] { return diag.count("logFileRollingDate : ") > 0; }));
    auto valueOf = [&](const std::string& label) {
        std::lock_guard<std::mutex> lock(diag.mutex);
        for (const auto& l : diag.lines)
            if (l.find(label) != std::string::npos) return l.substr(l.find(label) + label.size());
        return std::string();
    };
    const std::regex form(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \+0000)");
    auto parse = [](const std::string& text) {
        std::tm tm{};
        EXPECT_NE(::strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &tm), nullptr) << text;
        return ::timegm(&tm);
    };
    const std::string created = valueOf("logFileCreationDate: ");
    const std::string rolling = valueOf("logFileRollingDate : ");
    EXPECT_TRUE(std::regex_match(created, form)) << created;
    EXPECT_TRUE(std::regex_match(rolling, form)) << rolling;
    EXPECT_EQ(parse(rolling) - parse(created), 86400 * 2 + 3600 + 61);

    const auto files = manager->sortedLogFilePaths();
    ASSERT_EQ(files.size(), 1u);
    ATHLogFileInfo record(files[0]);
    const auto birth = std::chrono::system_clock::to_time_t(*record.creationDate());
    const std::string d = record.description();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(d, m, std::regex(R"re(; creationDate = "([^"]*)")re"))) << d;
    EXPECT_TRUE(std::regex_match(m[1].str(), form)) << d;
    EXPECT_EQ(parse(m[1].str()), birth);
    EXPECT_EQ(created, m[1].str());
    ASSERT_TRUE(std::regex_search(d, m, std::regex(R"re(; modificationDate = "([^"]*)")re"))) << d;
    EXPECT_TRUE(std::regex_match(m[1].str(), form)) << d;
    ASSERT_TRUE(std::regex_search(d, m, std::regex(R"(fileCreationDate = ([^;]*);)"))) << d;
    EXPECT_TRUE(std::regex_match(m[1].str(), form)) << d;
}

mode_t modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// The usual umask would leave folders 0755 and files 0644; the lines carry
// uids, meeting ids and server addresses, so the logs are the user's alone.
TEST(ATHLogFileAppender, LogFoldersAndFilesAreTheUsersAlone) {
    TempDir dir("athlog");
    const mode_t oldUmask = ::umask(022);
    // A folder and a file left by an older version with looser modes, and
    // missing parents that the manager creates.
    const fs::path older = dir / "older";
    fs::create_directories(older);
    fs::permissions(older, fs::perms(0755));
    const auto resumed = older / logName("2024-03-05--10-00-00");
    touch(resumed, 3);
    fs::permissions(resumed, fs::perms(0644));
    const fs::path fresh = dir / "share" / "Logs" / "Proc";

    for (const fs::path& folder : {older, fresh}) {
        auto manager = ATHLogCompressFileManager::create(folder.string(), std::chrono::milliseconds(0));
        auto appender = std::make_shared<ATHLogFileAppender>(manager);
        appender->loggingQueue()->sync([&] {
            appender->logMessage(ATHLogMessage("uid 42 joined", "T"));
            appender->willRemoveAppender();  // archives the file, and the manager compresses it
            appender->logMessage(ATHLogMessage("uid 42 left", "T"));
        });
        // The first scan, which the notice waits for, runs on the main loop.
        ASSERT_TRUE(platform::drainMainQueueUntil(
            [&] {
                for (const auto& e : fs::directory_iterator(folder))
                    if (e.path().extension() == ".gz") return true;
                return false;
            },
            std::chrono::seconds(5)))
            << folder;
        EXPECT_EQ(modeOf(folder), 0700u) << folder;
        size_t files = 0;
        for (const auto& e : fs::directory_iterator(folder)) {
            // The compressor may remove a log it has just archived while
            // the folder is listed: only what is still there is looked at.
            struct stat st {};
            if (::stat(e.path().c_str(), &st) != 0) continue;
            EXPECT_EQ(st.st_mode & 07777, 0600u) << e.path();
            ++files;
        }
        EXPECT_GE(files, 2u) << folder;  // the archive and the new file
    }
    EXPECT_EQ(modeOf(dir / "share"), 0700u);
    EXPECT_EQ(modeOf(dir / "share" / "Logs"), 0700u);
    ::umask(oldUmask);
}

}  // namespace
