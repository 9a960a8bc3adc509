#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "media/transport/config/ConfigModule.h"
#include "media/transport/jitter/JitterCalculator.h"
#include "media/transport/jitter/JitterMonitor.h"
#include "media/transport/jitter/JitterQueue.h"
#include "media/transport/jitter/tests/JitterTestSupport.h"

namespace {

TEST(JitterCalculatorTest, FirstFramesEarliestAndRepeatsGiveZero) {
    JitterCalculator c;
    EXPECT_EQ(c.calculateJitter(1000, 5000, 1), 0u);
    EXPECT_EQ(c.calculateJitter(1040, 5040, 2), 0u);   // two entries only
    EXPECT_EQ(c.calculateJitter(1080, 5100, 3), 20u);  // rd 60, cd 40
    EXPECT_EQ(c.calculateJitter(1080, 5100, 3), 0u);   // repeat, not stored twice
    EXPECT_EQ(c.size(), 3u);
    EXPECT_EQ(c.calculateJitter(900, 5200, 4), 0u);    // earliest capture
    EXPECT_EQ(c.calculateJitter(1120, 5130, 5), 10u);  // rd 30, cd 40
}

TEST(JitterCalculatorTest, KeepsAtMost1200Frames) {
    JitterCalculator c;
    for (uint32_t i = 0; i < 1300; ++i) c.calculateJitter(i * 40, 7000 + i * 40, i);
    EXPECT_EQ(c.size(), 1200u);
}

// A sender clock that jumps by half the stamp range: each frame after the jump
// is still stored and measured against the frame captured before it, where a
// wrap-aware comparison alone would call it equal to an old frame 2^31 away
// and drop it.
TEST(JitterCalculatorTest, FramesAfterAHalfRangeClockJumpAreStoredAndMeasured) {
    JitterCalculator c;
    for (uint32_t i = 0; i < 3; ++i) c.calculateJitter(i * 40, 5000 + i * 40, i + 1);
    constexpr uint32_t kJump = 0x80000000u;
    c.calculateJitter(kJump, 6000, 4);
    EXPECT_EQ(c.calculateJitter(kJump + 40, 6040, 5), 0u);   // rd 40, cd 40
    EXPECT_EQ(c.calculateJitter(kJump + 80, 6090, 6), 10u);  // rd 50, cd 40
    EXPECT_EQ(c.size(), 6u);
}

TEST(JitterQueueTest, IgnoresJitterAbove60000) {
    JitterQueue q(1, 7, 100);
    EXPECT_FALSE(q.addJitterInfo(1, 0, 100, 60001));
    EXPECT_TRUE(q.addJitterInfo(1, 0, 100, 60000));
}

TEST(JitterQueueTest, RejectsTransitsFarAboveTheMaximum) {
    JitterQueue q(1, 7, 100);
    ASSERT_TRUE(q.addJitterInfo(1, 1000, 1100, 0));  // transit 100
    EXPECT_EQ(q.getMaxJitter(), 100u);
    EXPECT_TRUE(q.addJitterInfo(2, 1000, 3100, 0));  // 2100: accepted
    EXPECT_EQ(q.getMaxJitter(), 2100u);
    JitterQueue r(1, 7, 100);
    ASSERT_TRUE(r.addJitterInfo(1, 1000, 1100, 0));
    EXPECT_FALSE(r.addJitterInfo(2, 1000, 3101, 0));  // 2101: rejected
    EXPECT_EQ(r.getInvalidCount(), 1u);
    EXPECT_TRUE(r.addJitterInfo(3, 1000, 1150, 0));  // one accepted sample clears the count
    EXPECT_EQ(r.getInvalidCount(), 0u);
    for (uint32_t i = 0; i < 30; ++i) EXPECT_FALSE(r.addJitterInfo(10 + i, 0, 90000, 0));
    EXPECT_EQ(r.getSamples(), 2u);
    EXPECT_FALSE(r.addJitterInfo(40, 0, 90000, 0));  // 31st rejection resets the queue
    EXPECT_EQ(r.getSamples(), 0u);
    EXPECT_EQ(r.getMaxJitter(), 0u);
    EXPECT_TRUE(r.addJitterInfo(41, 0, 90000, 0));  // the new level is learnt afresh
}

TEST(JitterQueueTest, RankQueriesCountRepeats) {
    JitterQueue q(1, 7, 100);
    q.addJitterInfo(1, 0, 10, 0);
    q.addJitterInfo(2, 0, 20, 0);
    q.addJitterInfo(3, 0, 20, 0);
    EXPECT_EQ(q.getMaxJitter(1), 20u);
    EXPECT_EQ(q.getMaxJitter(2), 20u);
    EXPECT_EQ(q.getMaxJitter(3), 10u);
    EXPECT_EQ(q.getMinJitter(1), 10u);
    EXPECT_EQ(q.getMinJitter(2), 20u);
    JitterQueue two(1, 7, 100);
    two.addJitterInfo(1, 0, 10, 0);
    two.addJitterInfo(2, 0, 30, 0);
    EXPECT_EQ(two.getMinJitter(3), 30u);  // fewer samples than the rank: the maximum
}

TEST(JitterQueueTest, NegativeTransitSortsBelowPositiveAndWindowSlides) {
    JitterQueue q(0, 7, 3);
    q.addJitterInfo(0, 1000, 900, 0);   // transit -100
    q.addJitterInfo(0, 1000, 1050, 0);  // 50
    EXPECT_EQ(q.getMaxJitter(), 50u);
    EXPECT_EQ(static_cast<int32_t>(q.getMinJitter(1)), -100);
    q.addJitterInfo(0, 1000, 1020, 0);
    q.addJitterInfo(0, 1000, 1030, 0);  // the -100 sample leaves the window
    EXPECT_EQ(q.getMinJitter(1), 20u);
    EXPECT_TRUE(q.isReady());
    q.resetSize();
    EXPECT_FALSE(q.isReady());
}

TEST(JitterMonitorTest, FewSamplesGiveTheSpread) {
    JitterMonitor m(7, true, 200, 10000);
    int32_t lowest = 0;
    EXPECT_EQ(m.calcSmoothJitter(lowest, 1000, 0, false), 0xFFFFFFFFu);
    for (int32_t v : {30, 10, 50, 20, 80, 40, 60, 70, 90}) m.addRawJitter(v);
    EXPECT_EQ(m.calcSmoothJitter(lowest, 1000, 0, false), 80u);
    EXPECT_EQ(lowest, 10);
    EXPECT_EQ(m.getSamples(), 0u);  // a result empties the windows
}

// The windows hold the latest `capacity` transits: older ones leave the
// rank queries and the spread alike.
TEST(JitterMonitorTest, WindowsHoldTheLatestCapacityTransits) {
    JitterMonitor m(7, true, 5, 10000);
    for (int32_t v : {-500, 900, 10, 40, 20, 50, 30}) m.addRawJitter(v);
    EXPECT_EQ(m.getSamples(), 5u);
    EXPECT_EQ(m.getMinJitter(1, 0), 10);
    EXPECT_EQ(m.getMaxJitter(1, 0), 50);
    EXPECT_EQ(m.getMaxJitter(5, 0), 10);
    int32_t lowest = 0;
    EXPECT_EQ(m.calcSmoothJitter(lowest, 1000, 0, false), 40u);
    EXPECT_EQ(lowest, 10);
    // A window emptied by a result fills and slides again from nothing.
    for (int32_t v : {70, 60, 100, 80, 90, 65}) m.addRawJitter(v);
    EXPECT_EQ(m.getSamples(), 5u);
    EXPECT_EQ(m.getMinJitter(1, 0), 60);
    EXPECT_EQ(m.calcSmoothJitter(lowest, 1000, 0, false), 40u);
    EXPECT_EQ(lowest, 60);
}

TEST(JitterMonitorTest, WideSpreadLosesBothEndsUntilItFits) {
    JitterMonitor m(7, true, 200, 10000);
    std::deque<int32_t> s;
    for (int32_t i = 0; i < 12; ++i) s.push_back(i * 10);
    s.push_front(-30000);
    s.push_back(40000);
    m.smoothJitterQueue(s);
    // Both outliers go in one step; then the end farther from the median
    // (65) goes: 0 lies 65 below it, 110 only 45 above.
    EXPECT_EQ(s.front(), 10);
    EXPECT_EQ(s.back(), 110);
    EXPECT_EQ(s.size(), 11u);
}

TEST(JitterMonitorTest, HistoriesExpireAfterAMinute) {
    JitterMonitor m(7, true, 200, 10000);
    m.addTargetJitter(300, 1000, true);
    m.addTargetJitter(200, 2000, true);
    m.addTargetJitter(100, 3000, true);
    EXPECT_EQ(m.getSmoothMaxHistoryTargetJitter(3000), 200u);
    // A value exactly 60000 ms old still counts; one millisecond later it is gone.
    EXPECT_EQ(m.getSmoothMaxHistoryTargetJitter(61000), 200u);
    EXPECT_EQ(m.getSmoothMaxHistoryTargetJitter(61001), 100u);
    m.addTargetJitter(500, 3000, false);
    EXPECT_EQ(m.getMaxHistoryTargetJitter(3000), 500u);
    EXPECT_EQ(m.getMaxRtt(), 0u);  // no round-trip floor without the setting
}

// Each history holds its latest fifteen values: the sixteenth pushes the
// oldest out, however large it was.
TEST(JitterMonitorTest, HistoriesHoldTheLatestFifteen) {
    struct Case {
        uint32_t later, largestTarget, secondMeasured;
    };
    for (const Case& c : {Case{13, 900, 800}, Case{14, 900, 100}, Case{15, 100, 100}}) {
        JitterMonitor m(7, true, 200, 10000);
        m.addTargetJitter(900, 1000, false);
        m.addTargetJitter(900, 1000, true);
        m.addTargetJitter(800, 1000, true);
        for (uint32_t i = 1; i <= c.later; ++i) {
            m.addTargetJitter(100, 1000 + i, false);
            m.addTargetJitter(100, 1000 + i, true);
        }
        EXPECT_EQ(m.getMaxHistoryTargetJitter(1100), c.largestTarget) << c.later << " later values";
        EXPECT_EQ(m.getSmoothMaxHistoryTargetJitter(1100), c.secondMeasured) << c.later << " later values";
    }
}

// With the server's optimised calculation the largest transits count as
// outliers while they lie more than 1.25 times the spread of the q-th
// largest above the lowest; that spread is held in single precision, which
// decides a ratio just under 1.25 in double precision.
TEST(JitterMonitorTest, OptimisedTargetDropsOutliersAboveAQuarterMoreThanTheSpread) {
    struct Case {
        std::vector<int32_t> transits;
        uint32_t target;
    };
    const Case cases[] = {
        {{0, 10, 20, 30, 40, 50, 60, 70, 5000}, 5000},  // fewer than 10: no outlier test
        {{0, 0, 0, 0, 0, 0, 0, 100, 100, 5000}, 100},   // 5000 / 200 > 1.25
        {{0, 0, 0, 0, 0, 0, 0, 100, 100, 240}, 240},    // 240 / 200 is 1.2
        {{0, 0, 0, 0, 0, 0, 0, 16777225, 16777225, 20971531}, 16777225},
    };
    ConfigModule::create(nullptr);
    ConfigChangeMap changes;
    ConfigModule::instance()->audio()->proxy()->onLiveAudioConfig({{16, 1u << 21}}, changes);
    for (const Case& c : cases) {
        JitterMonitor m(7, false, 300, 10000);
        for (int32_t v : c.transits) m.addRawJitter(v);
        int32_t lowest = -1;
        EXPECT_EQ(m.calcSmoothJitter(lowest, 1000, 0, false), c.target) << c.transits.back();
        EXPECT_EQ(lowest, 0);
        EXPECT_EQ(m.getSamples(), 0u);
    }
    ConfigModule::release();
}

}  // namespace
