#include "media/transport/common/utils/TimeSyncImp.h"

#include <gtest/gtest.h>

#include "media/transport/common/log/tests/LogCapture.h"

namespace {

class TimeSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        TimeSyncImp::create();
        ts().updateMyUid(7);
    }
    void TearDown() override { TimeSyncImp::release(); }
    static TimeSyncImp& ts() { return *TimeSyncImp::instance(); }

    // One ping answer: sent at `now - rtt`, server stamp `server`.
    void answer(uint32_t server, uint32_t rtt, uint32_t now) { ts().ntpProcess(server, now - rtt, now); }
};

TEST_F(TimeSyncTest, FirstAnswersAreTakenUntilTenRoundTripsAreKnown) {
    EXPECT_FALSE(ts().isFinishSync(7));
    EXPECT_EQ(ts().getMyCurLocalTime(1000), 0xFFFFFFFFu);
    answer(50000, 40, 1000);
    uint32_t local = 0, os = 0;
    ts().getNtpInfoByUid(7, local, os);
    EXPECT_EQ(local, 50020u);
    EXPECT_EQ(os, 1000u);
    EXPECT_TRUE(ts().isFinishSync(7));
    EXPECT_EQ(ts().getMyCurLocalTime(1500), 50520u);
    for (uint32_t i = 0; i < 11; ++i) answer(60000 + i, 30 + i, 2000 + i);
    EXPECT_EQ(ts().rttHistory().size(), 10u);
    EXPECT_EQ(ts().rttHistory().front(), 31u);  // the first answers were pushed out
}

TEST_F(TimeSyncTest, LaterAnswersNeedAGoodRoundTripOrAMinuteWithoutOne) {
    struct Case {
        uint32_t rtt;
        uint32_t sinceTake;
        bool taken;
    };
    const Case cases[] = {{40, 10, true}, {32, 10, false}, {54, 10, false}, {54, 60001, true}, {54, 60000, false}};
    for (const Case& c : cases) {
        ts().resetServerTimeSync();
        ts().setNtpInfoByUid(7, 1000, 5000, 5000);
        for (uint32_t r : {40u, 42u, 44u, 46u, 100u, 100u, 100u, 100u, 100u, 100u}) ts().addSyncInfoRtt(r);
        const uint32_t now = 5000 + c.sinceTake;
        answer(90000, c.rtt, now);
        uint32_t local = 0, os = 0;
        ts().getNtpInfoByUid(7, local, os);
        EXPECT_EQ(os == now, c.taken) << c.rtt << " " << c.sinceTake;
        if (c.taken) {
            EXPECT_EQ(local, 90000 + c.rtt / 2);
        }
        EXPECT_EQ(ts().rttHistory().back(), c.rtt);
    }
}

TEST_F(TimeSyncTest, AnswersFromTheFutureOrTooLateChangeNothing) {
    answer(1, 600001, 700000);
    EXPECT_FALSE(ts().isFinishSync(7));
    EXPECT_TRUE(ts().rttHistory().empty());
    ts().updateMyUid(0);
    LogCapture capture;
    answer(1, 10, 100);
    EXPECT_TRUE(capture.contains("TimeSyncImp ERROR, myUid is 0!"));
    EXPECT_TRUE(ts().rttHistory().empty());
    EXPECT_EQ(ts().calculateDelay(9, 1, 1), 0xFFFFFFFFu);
}

TEST_F(TimeSyncTest, DelayOfASpeakersPacket) {
    EXPECT_EQ(ts().calculateDelay(9, 100, 200), 0xFFFFFFFFu);  // not synced
    ts().setNtpInfoByUid(7, 10000, 2000, 2000);                // me: common 10000 at tick 2000
    EXPECT_EQ(ts().calculateDelay(9, 100, 200), 0xFFFFFFFFu);  // speaker unknown
    ts().setNtpInfoByUid(9, 10500, 777, 2500);                 // speaker: common 10500 at its 777
    EXPECT_EQ(ts().calculateDelay(9, 777, 2500), 1000u);
    EXPECT_EQ(ts().calculateDelay(9, 777, 2620), 1120u);
    EXPECT_EQ(ts().calculateDelay(9, 777 + 300, 2500), 700u);  // stamped 300 ms ahead

    LogCapture capture;
    EXPECT_EQ(ts().calculateDelay(9, 777, 2500 + 599000), 0xFFFFFFFFu);
    EXPECT_EQ(capture.count("delay computation error"), 1u);
    for (int i = 0; i < 10239; ++i) ts().calculateDelay(9, 777, 2500 + 599000);
    EXPECT_EQ(capture.count("delay computation error"), 1u);
    ts().calculateDelay(9, 777, 2500 + 599000);
    EXPECT_EQ(capture.count("delay computation error"), 2u);
    EXPECT_TRUE(capture.contains("[timeSync] delay computation error, out of accuracy, delay 600000"));
}

TEST_F(TimeSyncTest, EntriesAgeOutAfterAMinute) {
    LogCapture capture;
    const uint32_t now = 100000;
    ts().setNtpInfoByUid(1, 1, 1, now - 60000);
    ts().setNtpInfoByUid(2, 1, 1, now - 60001);
    ts().setNtpInfoByUid(3, 1, 1, now + 5);  // in the future
    ts().setNtpInfoByUid(4, 1, 1, now - 70000);
    ts().checkSpeakerInfo(now);
    EXPECT_TRUE(ts().isFinishSync(1));
    EXPECT_FALSE(ts().isFinishSync(2));
    EXPECT_TRUE(ts().isFinishSync(3));
    EXPECT_FALSE(ts().isFinishSync(4));
    EXPECT_TRUE(capture.contains("[timeSync] erase timeout speaker sync info 2 4 "));
    capture.clear();
    ts().checkSpeakerInfo(now);
    EXPECT_FALSE(capture.contains("erase timeout"));
    uint32_t l = 5, o = 5;
    ts().getNtpInfoByUid(42, l, o);
    EXPECT_EQ(l + o, 0u);
}

}  // namespace
