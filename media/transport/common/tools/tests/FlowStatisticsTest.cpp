#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/common/tools/CycleCounter.h"
#include "media/transport/common/tools/DistributionLogger.h"
#include "media/transport/common/tools/PacketFlowStatistics.h"
#include "media/transport/common/tools/PooledStrStream.h"
#include "media/transport/common/tools/SeqRange.h"
#include "media/transport/common/type/StrStream.h"
#include "media/transport/common/utils/TimeUtils.h"

namespace {

TEST(SeqRange, TracksLowestHighestAndCount) {
    SeqRange r;
    for (uint32_t s : {10u, 5u, 20u}) EXPECT_TRUE(r.add(s));
    EXPECT_EQ(r.first(), 5u);
    EXPECT_EQ(r.last(), 20u);
    EXPECT_EQ(r.getSeqDiff(), 15u);
    EXPECT_EQ(r.getSeqRecv(), 3u);
    StrStream text;
    r.toStr(text);
    EXPECT_STREQ(text.str(), "range [5, 20] total 15 3");

    SeqRange z;
    z.add(0);  // 0 counts as unset
    z.add(8);
    EXPECT_EQ(z.first(), 8u);
    EXPECT_EQ(z.last(), 8u);
    z.end();
    EXPECT_FALSE(z.add(9));
    EXPECT_TRUE(z.isEnd());
    EXPECT_EQ(z.getSeqRecv(), 0u);
}

TEST(CycleCounter, WindowAndText) {
    CycleCounter c(3);
    for (uint32_t n : {1u, 2u, 3u, 4u}) {
        c.add(n);
        EXPECT_EQ(c.calculate(), n);
    }
    EXPECT_EQ(c.windowSum(), 9u);
    c.add(7);
    StrStream all, last;
    c.toStr(all, 0xffffffffu);
    EXPECT_STREQ(all.str(), "distrb [2, 3, 4, 7]");
    c.toStr(last, 2);  // one closed cycle left
    EXPECT_STREQ(last.str(), "distrb [4, 7]");
}

TEST(CycleCounter, AClosedCycleCanKeepAConvertedValue) {
    CycleCounter c(2);
    c.add(125000);  // bytes of one second
    EXPECT_EQ(c.calculate([](uint32_t bytes) { return bytes * 8 / 1000; }), 1000u);
    c.add(5);
    EXPECT_EQ(c.calculate([](uint32_t) { return 42u; }), 42u);  // a figure set at the close
    EXPECT_EQ(c.openCount(), 0u);
    std::string text;
    c.cvt2StdStr(text);
    EXPECT_EQ(text, "1000-42-");
    EXPECT_EQ(c.sum(), 1042u);
}

TEST(CycleCounter, KeepsTheLastCyclesWithAWideSumAndDashText) {
    CycleCounter fresh(20);
    std::string text = "stale";
    fresh.cvt2StdStr(text);
    EXPECT_EQ(text, "");

    CycleCounter c(20);
    uint64_t expected = 0;
    for (uint32_t i = 1; i <= 25; ++i) {
        c.add(i == 25 ? 0u : 0xF0000000u + i);
        EXPECT_EQ(c.calculate(), i == 25 ? 0u : 0xF0000000u + i);
        EXPECT_EQ(c.current(), 0u);
        if (i > 5) expected += (i == 25 ? 0u : 0xF0000000u + i);
    }
    EXPECT_EQ(c.window().size(), 20u);
    EXPECT_EQ(c.sum(), expected);  // far above 2^32, no wrap

    CycleCounter d(3);
    for (uint32_t n : {12u, 0u, 7u}) {
        d.add(n);
        d.calculate();
    }
    d.add(5);  // the open cycle is not printed
    d.cvt2StdStr(text);
    EXPECT_EQ(text, "12-0-7-");

    CycleCounter none(0);
    none.add(4);
    EXPECT_EQ(none.calculate(), 4u);
    EXPECT_EQ(none.sum(), 0u);
    EXPECT_TRUE(none.window().empty());
}

TEST(DistributionLogger, ReportsAfterTheConfiguredCycles) {
    DistributionLogger logger(100, 3);  // window of 2 closed cycles
    StrStream text;
    logger.addIn(text, 2, 1000);
    EXPECT_STREQ(text.str(), "first in 2");
    text.reset();
    logger.addOut(text, 4, 1010);
    EXPECT_STREQ(text.str(), "first out 4");
    text.reset();
    logger.addIn(text, 6, 1100);  // counted, then closes cycle 1 (2 packets)
    logger.addIn(text, 8, 1200);  // closes cycle 2
    EXPECT_TRUE(text.empty());
    logger.addIn(text, 10, 1300);  // third cycle over: report and restart
    EXPECT_STREQ(text.str(),
                 "in past 300 ms in: range [2, 10] total 8 4, distrb [2, 1, 1] out: range [4, 4] total 0 1, "
                 "distrb [1, 0, 0]");
    text.reset();
    logger.end(text, 1350);
    EXPECT_NE(std::string(text.str()).find(" END"), std::string::npos);
    text.reset();
    logger.addIn(text, 12, 1400);
    EXPECT_STREQ(text.str(), "in 12 invalid");
    text.reset();
    logger.end(text, 1500);  // already ended
    EXPECT_TRUE(text.empty());
}

// A caller whose log is silent passes a text of no capacity: the counts go
// on alike, and each call still answers whether it had a line to write.
TEST(DistributionLogger, AnswersWhetherALineWasDueIntoATextOfNoCapacity) {
    struct Step {
        char call;  // 'i' in, 'o' out, 'e' end
        uint32_t seq, now;
        bool due;
    };
    const Step steps[] = {
        {'i', 2, 1000, true},  {'o', 4, 1010, true},  {'i', 6, 1100, false},
        {'i', 8, 1200, false}, {'i', 10, 1300, true}, {'o', 12, 1310, false},
        {'e', 0, 1350, true},  {'i', 12, 1400, true}, {'e', 0, 1500, false},
    };
    DistributionLogger loud(100, 3), silent(100, 3);
    StrStream text, none(0);
    for (const Step& s : steps) {
        text.reset();
        auto run = [&](DistributionLogger& d, StrStream& t) {
            return s.call == 'i'   ? d.addIn(t, s.seq, s.now)
                   : s.call == 'o' ? d.addOut(t, s.seq, s.now)
                                   : d.end(t, s.now);
        };
        EXPECT_EQ(run(loud, text), s.due) << s.call << s.now;
        EXPECT_EQ(!text.empty(), s.due) << s.call << s.now;
        EXPECT_EQ(run(silent, none), s.due) << s.call << s.now;
        EXPECT_TRUE(none.empty());
    }
}

// A log line's text is built only while a logger takes the lines; while
// the log is silent it keeps nothing and holds no buffer.
TEST(LogText, KeepsTheTextOnlyWhileALoggerTakesTheLines) {
    ILoggerCallback* const before = Logger::m_instance.loggerCallback();
    for (const bool loud : {true, false}) {
        LogCapture capture;
        if (!loud) Logger::m_instance.setLoggerCallback(nullptr);
        LogText text;
        *text << "ids " << 7u << "," << 8u;
        EXPECT_STREQ(text->str(), loud ? "ids 7,8" : "") << loud;
        EXPECT_EQ(text->capacity(), loud ? StrStream::kDefaultCapacity : 0u) << loud;
    }
    EXPECT_EQ(Logger::m_instance.loggerCallback(), before);
}

TEST(DistributionLogger, IgnoresTimesBeforeTheCycleStart) {
    DistributionLogger logger(100, 3);
    StrStream text;
    logger.addIn(text, 2, 1000);
    text.reset();
    logger.checkCycle(text, 900);
    logger.addIn(text, 4, 990);
    logger.toStr(text, 1000);
    EXPECT_NE(std::string(text.str()).find("distrb [2]"), std::string::npos) << text.str();
}

// The one-second tick checks the cycle on the transport thread while the
// media task counts frames in: the thread sanitizer sees the cycle state
// change only under the logger's lock.
TEST(DistributionLogger, ChecksTheCycleWhileAnotherThreadCountsIn) {
    DistributionLogger logger(10, 3);
    std::atomic<uint32_t> clock{1};
    std::atomic<bool> stop{false};
    std::thread counter([&] {
        for (uint32_t seq = 1; !stop.load(); ++seq) {
            StrStream text;
            logger.addIn(text, seq, clock.load());
        }
    });
    for (int i = 0; i < 20000; ++i) {
        StrStream text;
        logger.checkCycle(text, clock.fetch_add(1) + 1);
    }
    stop = true;
    counter.join();
    StrStream text;
    logger.end(text, clock.load());
    EXPECT_NE(std::string(text.str()).find(" END"), std::string::npos);
}

TEST(PacketFlowStatistics, CountsPerUriAndLogsOnPrint) {
    LogCapture capture;
    PacketFlowStatistics stats(1000);
    stats.addFlowInfo((12 << 8) | 3, 100, 5, true);
    stats.addFlowInfo((12 << 8) | 3, 50, 9, false);
    stats.addFlowInfo((12 << 8) | 3, 0, 1, false);
    stats.addFlowInfo((2 << 8) | 1, 10, 4, true);
    auto snap = stats.snapshot();
    ASSERT_EQ(snap.size(), 2u);
    EXPECT_EQ(snap[(12 << 8) | 3].flow, 150u);
    EXPECT_EQ(snap[(12 << 8) | 3].fail, 1u);
    EXPECT_EQ(snap[(12 << 8) | 3].udp, 1u);
    EXPECT_EQ(snap[(12 << 8) | 3].tcp, 1u);

    EXPECT_FALSE(stats.isReady(1000 + 59999));
    EXPECT_TRUE(stats.isReady(1000 + 60000));
    EXPECT_FALSE(stats.isReady(999));  // before the start: wrapped difference

    stats.printFlowInfo("[apLink]", 61000);
    EXPECT_TRUE(capture.contains("[apLink] data flow: [uri flow fail tcp udp] => [2-1 10 0 0 1] [12-3 150 1 1 1] "));
    EXPECT_TRUE(capture.contains("[apLink] total in past 60000 flow 160 times 3 maxTimeWait 9 maxTimeWaitUri 12 3"));
    EXPECT_TRUE(stats.snapshot().empty());
    EXPECT_FALSE(stats.isReady(61000 + 100));

    stats.addFlowInfo(7, 0, 0, true);
    stats.addFlowInfo(7, 5, 0, true);
    stats.printTimes("[x]", 62000);
    PacketFlowStatistics fresh;
    EXPECT_FALSE(fresh.isReady(TimeUtils::readTick()));
    EXPECT_TRUE(capture.contains("[x] times info [7 2] "));
    EXPECT_TRUE(capture.contains("[x] total in past 1000 times 2"));
}

// A link closing on the transport thread resets the figures while the task
// thread still counts its sends and the one-second tick asks whether a
// report is due: the thread sanitizer sees every figure change under the
// lock.
TEST(PacketFlowStatistics, ResetsWhileAnotherThreadCounts) {
    PacketFlowStatistics stats(1000);
    std::atomic<bool> stop{false};
    std::thread counter([&] {
        for (uint32_t i = 0; !stop.load(); ++i) stats.addFlowInfo(i % 4, 10, i % 50, true);
    });
    std::thread ticker([&] {
        while (!stop.load()) (void)stats.isReady(61000);
    });
    for (int i = 0; i < 2000; ++i) {
        stats.reset();
        if (i % 100 == 0) stats.printFlowInfo("[avpLink]", 1000 + uint32_t(i));
    }
    stop = true;
    counter.join();
    ticker.join();
    stats.reset();
    EXPECT_TRUE(stats.snapshot().empty());
}

// The report is written under the statistics' lock; the question whether a
// report is due does not wait for it.
class AsksWhetherReadyWhileReporting : public ILoggerCallback {
public:
    explicit AsksWhetherReadyWhileReporting(PacketFlowStatistics& stats)
        : m_stats(stats), m_previous(Logger::m_instance.loggerCallback()) {
        Logger::m_instance.setLoggerCallback(this);
    }
    ~AsksWhetherReadyWhileReporting() override { Logger::m_instance.setLoggerCallback(m_previous); }
    void mediaLog(unsigned int, const char* line) override {
        if (m_asked || std::string(line).find(" data flow: ") == std::string::npos) return;
        m_asked = true;
        m_answer = std::async(std::launch::async, [this] { return m_stats.isReady(61000); });
        answeredInTime = m_answer.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    }
    bool answeredInTime = false;
    bool answer() { return m_answer.get(); }

private:
    PacketFlowStatistics& m_stats;
    ILoggerCallback* m_previous;
    bool m_asked = false;
    std::future<bool> m_answer;
};

TEST(PacketFlowStatistics, AnswersWhetherReadyWhileAReportIsBeingWritten) {
    PacketFlowStatistics stats(1000);
    stats.addFlowInfo((12 << 8) | 3, 100, 5, true);
    AsksWhetherReadyWhileReporting asker(stats);
    stats.printFlowInfo("[avpLink]", 61000);
    EXPECT_TRUE(asker.answeredInTime);
    EXPECT_TRUE(asker.answer());  // asked before the report moved the start time on
}

}  // namespace
