#include "media/transport/common/tools/StreamRater.h"

#include <gtest/gtest.h>

#include "media/transport/common/log/tests/LogCapture.h"

namespace {

struct Pair {
    uint32_t in, want;
};

TEST(StreamRater, DelayScale) {
    const Pair cases[] = {{0, 0},
                          {10000, 0},
                          {10050, 50},
                          {10100, 100},
                          {10400, 3 * 400 - 200},
                          {11400, 10000},
                          {15400, 27 * 5400 - 27800},
                          {20000, 81 * 10000 - 319400},
                          {30000, 1000000},
                          // 81 e - 319400 passes 2^32 here; taken in 32 bits it
                          // would wrap to 96 and a huge delay would score as none.
                          {53038232, 1000000}};
    for (const Pair& c : cases) EXPECT_EQ(StreamRater::calcDelayScore(c.in), c.want) << c.in;
}

TEST(StreamRater, LossScale) {
    const Pair cases[] = {
        {0, 0},        {19, 95},      {20, 100}, {49, 30 * 49 - 500}, {99, 180 * 99 - 8000}, {150, 1080 * 150 - 98000},
        {200, 118000}, {400, 1000000}};
    for (const Pair& c : cases) EXPECT_EQ(StreamRater::calcLossScore(c.in), c.want) << c.in;
}

TEST(StreamRater, LineScoreIsContinuousAtEveryBreakpoint) {
    const uint32_t t[4] = {10, 20, 30, 40};
    const uint32_t s[5] = {1, 2, 3, 4, 5};
    for (uint32_t b : t)
        EXPECT_EQ(StreamRater::calcLineScore(t, s, b) - StreamRater::calcLineScore(t, s, b - 1), s[(b / 10) - 1]);
    EXPECT_EQ(StreamRater::calcLineScore(t, s, 4000000000u), 1000000u);
}

TEST(StreamRater, RateAndStreamScores) {
    EXPECT_EQ(StreamRater::calcRateScore(100, 100), 45u);  // l = 9
    EXPECT_EQ(StreamRater::calcRateScore(100, 150), 45u);  // received clipped to expected
    EXPECT_EQ(StreamRater::calcScore(10000, 0, 0), 65535u);
    EXPECT_EQ(StreamRater::calcScore(10100, 100, 100), (100u + 45) / 5);
    // Two hops of 100/100: 1 - (101/102)^2 = 0.0195 -> 19 per mille.
    EXPECT_EQ(StreamRater::calcRateScore(100, 100, 100, 100), 95u);
    EXPECT_EQ(StreamRater::calcScore(10000, 100, 100, 100, 100), 19u);
}

TEST(StreamRater, TotalScore) {
    LogCapture capture;
    EXPECT_EQ(StreamRater::calcTotalScore(50, 80, 1, 4), 57u);
    EXPECT_EQ(StreamRater::calcTotalScore(50, 20, 1, 4), 50u);
    EXPECT_EQ(StreamRater::calcTotalScore(50, 65535, 1, 4), 50u);
    EXPECT_EQ(StreamRater::calcTotalScore(50, 80, 0, 4), 50u);
    EXPECT_FALSE(capture.contains("bug in func"));
    EXPECT_EQ(StreamRater::calcTotalScore(50, 80, 5, 4), 50u);
    EXPECT_TRUE(capture.contains("[p2p] !!! bug in func calcTotalScore 5 4"));
}

}  // namespace
