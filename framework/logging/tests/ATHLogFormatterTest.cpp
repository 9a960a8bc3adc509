#include "framework/logging/ATHLogQueueFormatter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>

#include "platform/dispatch/DispatchQueue.h"

namespace {

using TP = std::chrono::system_clock::time_point;

// 2024-03-05 06:07:09.123 UTC is 14:07:09.123 in UTC+8.
const TP kWhen = TP(std::chrono::milliseconds(1709618829123LL));

ATHLogMessage messageOn(const std::shared_ptr<platform::DispatchQueue>& q) {
    std::optional<ATHLogMessage> m;
    q->sync([&] {
        m.emplace("joined", ATHLogLevelAll, ATHLogFlagInfo, "/src/App/MeetingView.mm", "join", 42, "Meeting", kWhen);
    });
    return *m;
}

TEST(ATHLogQueueFormatter, LineLayoutOnANamedQueueInUtcPlus8) {
    ATHLogQueueFormatter f(1);
    const auto m = messageOn(platform::DispatchQueue::createSerial("com.example.meeting"));
    EXPECT_EQ(f.formatLogMessage(m),
              "2024-03-05 14:07:09:123(+0800) [com.example.meeting] [MeetingView(line:42)] [Meeting] joined");
}

// A subclass with date settings of its own, counting the date formatters made.
class UtcClockFormatter : public ATHLogQueueFormatter {
public:
    using ATHLogQueueFormatter::ATHLogQueueFormatter;
    std::shared_ptr<ATHLogDateFormatter> createDateFormatter() override {
        ++created;
        return ATHLogQueueFormatter::createDateFormatter();
    }
    void configureDateFormatter(ATHLogDateFormatter& f) override {
        ATHLogQueueFormatter::configureDateFormatter(f);
        f.dateFormat = "HH:mm:ss.SS 'zone 'Z";
        f.setTimeZone("America/Caracas", -4 * 3600);
    }
    std::atomic<int> created{0};
};

TEST(ATHLogQueueFormatter, DateSettingsComeFromConfigureDateFormatterInBothModes) {
    for (uint64_t mode : {0u, 1u}) {
        ATHLogQueueFormatter plain(mode);
        EXPECT_EQ(plain.stringFromDate(kWhen), "2024-03-05 14:07:09:123(+0800)") << mode;
        UtcClockFormatter own(mode);
        EXPECT_EQ(own.stringFromDate(kWhen), "02:07:09.12 zone -0400") << mode;
        const auto m = messageOn(platform::DispatchQueue::createSerial("q"));
        EXPECT_EQ(own.formatLogMessage(m), "02:07:09.12 zone -0400 [q] [MeetingView(line:42)] [Meeting] joined")
            << mode;
    }
    auto made = ATHLogQueueFormatter().createDateFormatter();
    EXPECT_EQ(made->dateFormat, "yyyy-MM-dd HH:mm:ss:SSS(Z)");
    EXPECT_EQ(made->locale, "en_US_POSIX");
    EXPECT_EQ(made->timeZoneName(), "Asia/Shanghai");
    EXPECT_EQ(made->calendar, "gregorian");
}

// Mode 1 keeps one date formatter for all its lines; mode 0 one per thread,
// kept in the thread under the formatter's key.
TEST(ATHLogQueueFormatter, ModeOneOwnsOneDateFormatterModeZeroOnePerThread) {
    const struct {
        uint64_t mode;
        int created;
    } cases[] = {{1, 1}, {0, 2}};
    for (const auto& c : cases) {
        UtcClockFormatter f(c.mode);
        auto lines = [&] {
            for (int i = 0; i < 3; ++i) EXPECT_EQ(f.stringFromDate(kWhen), "02:07:09.12 zone -0400");
        };
        std::thread(lines).join();
        std::thread(lines).join();
        EXPECT_EQ(f.created, c.created) << c.mode;
    }
    EXPECT_EQ(ATHLogQueueFormatter().dateFormatterKey(), "ATHLogQueueFormatter_NSDateFormatter");
}

TEST(ATHLogQueueFormatter, MainThreadShowsMainAndDirectLinesShowOnlyTag) {
    ATHLogQueueFormatter f(1);
    ATHLogMessage onMain("joined", ATHLogLevelAll, ATHLogFlagInfo, "/x/MeetingView.mm", "f", 42, "Meeting", kWhen);
    EXPECT_EQ(f.queueThreadLabelForLogMessage(onMain), "main");
    EXPECT_EQ(f.formatLogMessage(ATHLogMessage("hello", "App")), "[App] hello");
}

TEST(ATHLogQueueFormatter, GlobalQueueFallsBackToThreadNameOrId) {
    ATHLogQueueFormatter f;
    auto m = messageOn(platform::DispatchQueue::global());
    const std::string label = f.queueThreadLabelForLogMessage(m);
    EXPECT_EQ(label, m.threadName.empty() ? m.threadID : m.threadName);
    m.threadName.clear();
    EXPECT_EQ(f.queueThreadLabelForLogMessage(m), m.threadID);
}

// Only the shared pools of low, default and high priority stand aside for
// the thread's name; the background pool's label names its lines as any
// queue's label does.
TEST(ATHLogQueueFormatter, OnlyTheListedGlobalQueuesGiveWayToTheThreadName) {
    using P = platform::DispatchQueue::Priority;
    const struct {
        P priority;
        bool showsQueueLabel;
    } cases[] = {{P::Background, true}, {P::Low, false}, {P::Default, false}, {P::High, false}};
    ATHLogQueueFormatter f;
    for (const auto& c : cases) {
        auto queue = platform::DispatchQueue::global(c.priority);
        auto m = messageOn(queue);
        m.threadName = "worker";
        EXPECT_EQ(f.queueThreadLabelForLogMessage(m), c.showsQueueLabel ? queue->label() : "worker") << queue->label();
    }
}

// A queue made without a label still names the line: the label it has, the
// empty one, not the name of the thread that happened to run it.
TEST(ATHLogQueueFormatter, UnlabelledQueueGivesAnEmptyLabelWhateverTheThreadName) {
    ATHLogQueueFormatter f;
    auto m = messageOn(platform::DispatchQueue::createSerial(""));
    m.threadName = "worker";
    EXPECT_EQ(f.queueThreadLabelForLogMessage(m), "");
    EXPECT_EQ(f.formatLogMessage(m), "2024-03-05 14:07:09:123(+0800) [] [MeetingView(line:42)] [Meeting] joined");
    // A plain thread runs no queue at all: its name stands in.
    std::optional<ATHLogMessage> plain;
    std::thread([&] { plain.emplace("x", ATHLogLevelAll, ATHLogFlagInfo, "/a/b.mm", "f", 1, "T", kWhen); }).join();
    plain->threadName = "worker";
    EXPECT_EQ(f.queueThreadLabelForLogMessage(*plain), "worker");
}

TEST(ATHLogQueueFormatter, LabelLengthLimitsAndReplacements) {
    struct Case {
        uint64_t min, max;
        std::string label, expected;
    };
    const Case cases[] = {
        {0, 4, "orvane.main-thread", "main"},  // replacement first, then the cut
        {0, 4, "ninechars", "nine"},
        {6, 0, "orvane.main-thread", "main  "},
        {0, 0, "abc", "abc"},
    };
    for (const auto& c : cases) {
        ATHLogQueueFormatter f;
        f.setMinQueueLength(c.min);
        f.setMaxQueueLength(c.max);
        ATHLogMessage m("x", "T");
        m.queueLabel = c.label;
        EXPECT_EQ(f.queueThreadLabelForLogMessage(m), c.expected) << c.label;
    }
    ATHLogQueueFormatter f;
    ATHLogMessage m("x", "T");
    m.queueLabel = "q";
    f.setReplacementString("Q", "q");
    EXPECT_EQ(f.queueThreadLabelForLogMessage(m), "Q");
    f.setReplacementString(std::nullopt, "q");
    EXPECT_EQ(f.queueThreadLabelForLogMessage(m), "q");
}

class Upper : public ATHLogFormatter {
public:
    std::optional<std::string> formatLogMessage(const ATHLogMessage& m) override {
        std::string s = m.message;
        for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }
};
class Drop : public ATHLogFormatter {
public:
    std::optional<std::string> formatLogMessage(const ATHLogMessage&) override { return std::nullopt; }
};

TEST(ATHLogMultiFormatter, ChainsInOrderAndStopsAtADrop) {
    ATHLogMultiFormatter multi;
    auto upper = std::make_shared<Upper>();
    multi.addFormatter(upper);
    multi.addFormatter(std::make_shared<ATHLogQueueFormatter>());
    EXPECT_EQ(multi.formatLogMessage(ATHLogMessage("hi", "t")), "[t] HI");
    EXPECT_TRUE(multi.isFormattingWithFormatter(upper));
    multi.addFormatter(std::make_shared<Drop>());
    EXPECT_FALSE(multi.formatLogMessage(ATHLogMessage("hi", "t")));
    multi.removeAllFormatters();
    EXPECT_EQ(multi.formatLogMessage(ATHLogMessage("hi", "t")), "hi");
}

// Takes itself out of the chain and puts another formatter in while it
// formats a line.
class HandsOver : public ATHLogFormatter {
public:
    explicit HandsOver(ATHLogMultiFormatter& multi) : multi_(multi) {}
    std::optional<std::string> formatLogMessage(const ATHLogMessage& m) override {
        multi_.removeFormatter(self.lock());
        multi_.addFormatter(std::make_shared<Upper>());
        return "<" + m.message + ">";
    }
    std::weak_ptr<ATHLogFormatter> self;

private:
    ATHLogMultiFormatter& multi_;
};

TEST(ATHLogMultiFormatter, AFormatterMayChangeTheChainWhileItFormats) {
    auto multi = std::make_shared<ATHLogMultiFormatter>();
    auto handsOver = std::make_shared<HandsOver>(*multi);
    handsOver->self = handsOver;
    multi->addFormatter(handsOver);
    // Formatted on a thread of its own, so that a chain that blocks on itself
    // fails here instead of hanging the test program.
    auto line = std::make_shared<std::promise<std::optional<std::string>>>();
    std::thread([multi, line] { line->set_value(multi->formatLogMessage(ATHLogMessage("hi", "t"))); }).detach();
    auto first = line->get_future();
    ASSERT_EQ(first.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(first.get(), "<hi>");  // the change takes effect after this line
    EXPECT_FALSE(multi->isFormattingWithFormatter(handsOver));
    EXPECT_EQ(multi->formatters().size(), 1u);
    EXPECT_EQ(multi->formatLogMessage(ATHLogMessage("hi", "t")), "HI");
}

}  // namespace
