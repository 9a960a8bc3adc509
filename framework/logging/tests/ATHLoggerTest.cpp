#include "framework/logging/ATHLogger.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <sstream>
#include <thread>

#include "framework/logging/ATHLogCache.h"
#include "framework/logging/ATHLogTTYAppender.h"
#include "framework/logging/tests/LogTestSupport.h"
#include "platform/dispatch/DispatchSemaphore.h"
#include "testing/TempDir.h"

namespace {

// Holds the logging queue up from construction until release().
class QueueHold {
public:
    QueueHold() {
        ATHLogger::loggingQueue()->async([state = state_] {
            state->entered.signal();
            state->release.wait();
        });
    }
    ~QueueHold() { release(); }
    bool holding() { return state_->entered.wait(std::chrono::seconds(5)); }
    void release() {
        if (!released_) state_->release.signal();
        released_ = true;
    }

private:
    struct State {
        platform::DispatchSemaphore entered, release;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    bool released_ = false;
};

void logSync(uint64_t flag, const std::string& text) {
    ATHLogger::log(false, ATHLogLevelAll, flag, __FILE__, __func__, __LINE__, "Test", "%s", text.c_str());
}

TEST(ATHLogger, FlagsReachAppendersWhoseLevelAdmitsThem) {
    auto logger = ATHLogger::sharedInstance();
    auto fileLike = std::make_shared<RecordingAppender>();
    auto everything = std::make_shared<RecordingAppender>();
    auto none = std::make_shared<RecordingAppender>();
    logger->addAppender(fileLike, 7);
    logger->addAppender(everything);
    logger->addAppender(none, 0);
    for (uint64_t flag : {ATHLogFlagError, ATHLogFlagWarning, ATHLogFlagInfo, ATHLogFlagVerbose})
        logSync(flag, "flag " + std::to_string(flag));
    // Synchronous logging returns only after every appender has the line.
    EXPECT_EQ(fileLike->raw(), (std::vector<std::string>{"flag 1", "flag 2", "flag 4"}));
    EXPECT_EQ(everything->raw(), (std::vector<std::string>{"flag 1", "flag 2", "flag 4", "flag 16"}));
    EXPECT_TRUE(none->raw().empty());
}

TEST(ATHLogger, SameAppenderTwiceWithSameLevelOnceWithAnotherLevelTwice) {
    auto logger = ATHLogger::sharedInstance();
    auto a = std::make_shared<RecordingAppender>();
    logger->addAppender(a, 4);
    logger->addAppender(a, 4);
    logSync(ATHLogFlagInfo, "one");
    EXPECT_EQ(a->raw().size(), 1u);
    logger->addAppender(a, 5);
    logSync(ATHLogFlagInfo, "two");
    EXPECT_EQ(a->raw().size(), 3u);
    logger->removeAppender(a);  // removes the first registration only
    logSync(ATHLogFlagInfo, "three");
    EXPECT_EQ(a->raw().size(), 4u);
    const auto all = logger->allAppenders();
    EXPECT_EQ(std::count(all.begin(), all.end(), std::shared_ptr<ATHLogAppender>(a)), 1);
}

TEST(ATHLogger, LinesFromManyThreadsKeepEachThreadsOrder) {
    auto logger = ATHLogger::sharedInstance();
    auto rec = std::make_shared<RecordingAppender>();
    logger->addAppender(rec);
    constexpr int kThreads = 4, kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) ATHLogInfo("Test", "%d %d", t, i);
        });
    for (auto& th : threads) th.join();
    ATHLogger::flushAll();
    const auto raw = rec->raw();
    ASSERT_EQ(raw.size(), static_cast<size_t>(kThreads * kLines));
    std::vector<int> next(kThreads, 0);
    for (const auto& line : raw) {
        int t = 0, i = 0;
        std::istringstream(line) >> t >> i;
        EXPECT_EQ(i, next[t]++) << line;
    }
}

TEST(ATHLogger, FlushUnsafelyDeliversPendingLinesExactlyOnce) {
    auto logger = ATHLogger::sharedInstance();
    auto rec = std::make_shared<RecordingAppender>();
    logger->addAppender(rec);
    logSync(ATHLogFlagInfo, "registered");
    QueueHold hold;
    ASSERT_TRUE(hold.holding());
    for (int i = 0; i < 5; ++i) ATHLogError("Crash", "pending %d", i);
    ATHLogger::flushUnsafelyAll();
    EXPECT_EQ(rec->raw().size(), 6u);  // delivered on this thread, before the queue runs
    hold.release();
    ATHLogger::flushAll();
    EXPECT_EQ(rec->raw(), (std::vector<std::string>{"registered", "pending 0", "pending 1", "pending 2", "pending 3",
                                                    "pending 4"}));
}

// A delivery job queued before an appender change may run after lines
// logged once the change was asked for: those lines still reach the
// appender list as changed, and lines logged before a removal still reach
// the removed appender.
TEST(ATHLogger, LinesFollowTheAppenderChangesAskedBeforeThem) {
    auto logger = ATHLogger::sharedInstance();
    auto earlier = std::make_shared<RecordingAppender>("test.earlier");
    logger->addAppender(earlier);
    logSync(ATHLogFlagInfo, "registered");
    QueueHold hold;
    ASSERT_TRUE(hold.holding());
    auto added = std::make_shared<TextAppender>();
    ATHLogInfo("Test", "before the add");
    logger->addAppender(added);
    ATHLogInfo("Test", "after the add");
    logger->removeAppender(earlier);
    ATHLogInfo("Test", "after the removal");
    hold.release();
    ATHLogger::flushAll();
    EXPECT_EQ(earlier->raw(), (std::vector<std::string>{"registered", "before the add", "after the add"}));
    EXPECT_EQ(added->lines(), (std::vector<std::string>{"after the add", "after the removal"}));
    logger->removeAppender(added);
}

// Notes which lines it was given and when it finished each, so that another
// appender can see how far it has got.
class ProgressAppender : public ATHLogAbstractAppender {
public:
    explicit ProgressAppender(std::string name) : ATHLogAbstractAppender(std::move(name)) {}
    void logMessage(const ATHLogMessage& message) override {
        if (onLine) onLine(message.message);
        std::lock_guard<std::mutex> lock(mutex_);
        finished_.push_back(message.message);
        changed_.notify_all();
    }
    bool finished(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::find(finished_.begin(), finished_.end(), text) != finished_.end();
    }
    // Waits, at most `bound`, until the line has been finished.
    void waitFor(const std::string& text, std::chrono::milliseconds bound) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, bound,
                          [&] { return std::find(finished_.begin(), finished_.end(), text) != finished_.end(); });
    }
    std::function<void(const std::string&)> onLine;  // set before the appender is added

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> finished_;
};

// A line is delivered to every appender before the next line is delivered to
// any: an appender still busy with one line holds the next one back from the
// others, so no appender runs ahead of another by a line.
TEST(ATHLogger, EachLineReachesEveryAppenderBeforeTheNextLineReachesAny) {
    auto logger = ATHLogger::sharedInstance();
    auto slow = std::make_shared<ProgressAppender>("test.slow");
    auto quick = std::make_shared<ProgressAppender>("test.quick");
    // The slow one lingers over the first line until the quick one has the
    // second (or a while has passed); the quick one notes, on the second,
    // whether the slow one is done with the first.
    slow->onLine = [quick = std::weak_ptr<ProgressAppender>(quick)](const std::string& text) {
        if (auto q = quick.lock(); q && text == "first") q->waitFor("second", std::chrono::milliseconds(500));
    };
    std::atomic<int> slowDoneAtSecond{-1};
    quick->onLine = [slow = std::weak_ptr<ProgressAppender>(slow), &slowDoneAtSecond](const std::string& text) {
        if (auto s = slow.lock(); s && text == "second") slowDoneAtSecond = s->finished("first") ? 1 : 0;
    };
    logger->addAppender(slow);
    logger->addAppender(quick);
    logSync(ATHLogFlagInfo, "registered");
    {
        QueueHold hold;
        ASSERT_TRUE(hold.holding());
        ATHLogInfo("Test", "first");
        ATHLogInfo("Test", "second");
        hold.release();
        ATHLogger::flushAll();
    }
    EXPECT_EQ(slowDoneAtSecond.load(), 1);
    EXPECT_TRUE(slow->finished("second"));
    logger->removeAppender(slow);
    logger->removeAppender(quick);
    ATHLogger::flushAll();
}

TEST(ATHLogger, ReleaseSwitchSilencesTheConsole) {
    orvane::testing::TempDir dir("athlog");
    EXPECT_TRUE(ATHLogger::isRelease());  // turned on at first use
    const auto path = dir / "console.txt";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ATHLogTTYAppender::sharedInstance()->setOutputDescriptor(fd);
    logSync(ATHLogFlagVerbose, "silent");
    ATHLogger::setIsRelease(false);
    logSync(ATHLogFlagVerbose, "spoken\n");
    ATHLogger::directlogMessage(false, "Tag", "direct");
    ATHLogger::setIsRelease(true);
    ATHLogTTYAppender::sharedInstance()->setOutputDescriptor(2);
    ::close(fd);
    const std::string text = dir.read("console.txt");
    EXPECT_EQ(text.find("silent"), std::string::npos);
    EXPECT_NE(text.find("[Test] spoken\n"), std::string::npos);
    EXPECT_EQ(text.find("spoken\n\n"), std::string::npos);  // no second newline
    EXPECT_NE(text.find("[Tag] direct\n"), std::string::npos);
}

// A line is queued whoever may take it: what reaches an appender is decided
// at delivery, so a console turned on before a queued verbose line is
// delivered writes it.
TEST(ATHLogger, ALineQueuedWhileNoAppenderTakesItReachesTheConsoleTurnedOnBeforeItsDelivery) {
    orvane::testing::TempDir dir("athlog");
    ATHLogger::sharedInstance();
    ASSERT_TRUE(ATHLogger::isRelease());
    const auto path = dir / "console.txt";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ATHLogTTYAppender::sharedInstance()->setOutputDescriptor(fd);
    {
        QueueHold hold;
        ASSERT_TRUE(hold.holding());
        ATHLogger::log(true, ATHLogLevelAll, ATHLogFlagVerbose, __FILE__, __func__, __LINE__, "Test", "%s",
                       "queued while silent");
        ATHLogger::setIsRelease(false);
        hold.release();
        ATHLogger::flushAll();
    }
    ATHLogger::setIsRelease(true);
    ATHLogTTYAppender::sharedInstance()->setOutputDescriptor(2);
    ::close(fd);
    EXPECT_NE(dir.read("console.txt").find("[Test] queued while silent\n"), std::string::npos);
}

TEST(ATHLogger, FileQueriesAreEmptyBeforeConfiguration) {
    EXPECT_FALSE(ATHLogger::sharedInstance()->logDirectory());
    EXPECT_FALSE(ATHLogger::sharedInstance()->logFiles());
    EXPECT_FALSE(ATHLogger::sharedInstance()->sortedLogFiles());
}

TEST(ATHLogger, AbsentFormatLogsNothing) {
    auto rec = std::make_shared<RecordingAppender>();
    ATHLogger::sharedInstance()->addAppender(rec);
    const char* noFormat = nullptr;
    ATHLogger::log(false, ATHLogLevelAll, ATHLogFlagInfo, __FILE__, __func__, __LINE__, "Test", noFormat);
    ATHLogger::flushAll();
    EXPECT_TRUE(rec->raw().empty());
}

TEST(ATHExtractFileNameWithoutExtension, Table) {
    const std::pair<const char*, const char*> cases[] = {
        {"/src/App/MeetingView.mm", "MeetingView"},
        {"/src/App.dir/Makefile", "Makefile"},
        {"/src/a.b.c", "a.b"},
        {"plain.cpp", "plain"},
        {"/trailing/", ""},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(ATHExtractFileNameWithoutExtension(path, false), expected);
    EXPECT_FALSE(ATHExtractFileNameWithoutExtension(nullptr, true));
}

}  // namespace
