#include "media/transport/common/tools/ActiveUploadResend.h"

#include <gtest/gtest.h>

#include "media/transport/common/log/tests/LogCapture.h"

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

TEST(ActiveUploadResend, ThresholdWhenFewButSomeTimeoutsAreAbove) {
    struct Case {
        uint32_t above;
        uint32_t want;
    };
    for (const Case& c : {Case{4, 100}, Case{5, kNone}, Case{0, kNone}}) {
        ActiveUploadResend est(100, 300);
        for (uint32_t i = 0; i < 100; ++i) est.onRecvRto(i < c.above ? 150 : 80, 80);
        EXPECT_EQ(est.calcFirstRto(10, 300, 2.0, kNone), c.want) << c.above;
        EXPECT_EQ(est.calcNextRto(10, 300, 2.0, kNone), kNone);
    }
}

TEST(ActiveUploadResend, NotFullWindowDoesNotAnswer) {
    ActiveUploadResend est(100, 300);
    for (uint32_t i = 0; i < 99; ++i) est.onRecvRto(i < 2 ? 150 : 80, 80);
    EXPECT_EQ(est.calcFirstRto(10, 300, 2.0, kNone), kNone);
}

// Fills the RTT window with values alternating around 1000 so that the
// standard deviation equals `spread`.
void fillRtt(ActiveUploadResend& est, uint32_t n, uint32_t spread) {
    for (uint32_t i = 0; i < n; ++i) est.onRecvAckRtt(i % 2 ? 1000 + spread : 1000 - spread);
}

TEST(ActiveUploadResend, SmoothedRttPlusBoundedVariation) {
    struct Case {
        uint32_t rttVar, spread;
        double factor;
        uint32_t want;
    };
    const Case cases[] = {
        {100, 50, 2.0, 420},    // 1.2 * 100 > 50: k = 1.2
        {30, 200, 2.0, kNone},  // 3.2 * 30 <= 200
        {25, 10, 1.0, 350},     // d = 25 raised to 50
        {100, 150, 3.0, 520},   // 2.2 band: k = 2.2
        {100, 250, 3.0, 600},   // 3.2 band: k = 3.0
        {300, 50, 2.0, 660},    // d = 360
        {500, 50, 2.0, 800},    // d = 600 held at 500
        {20, 0, 2.0, kNone},    // variation too small to use
    };
    for (const Case& c : cases) {
        ActiveUploadResend est(100, 300);
        fillRtt(est, 300, c.spread);
        EXPECT_EQ(est.calcFirstRto(c.rttVar, 300, c.factor, kNone), c.want) << c.rttVar << " " << c.spread;
    }
}

TEST(ActiveUploadResend, NeedsAFullRttWindow) {
    ActiveUploadResend est(100, 300);
    fillRtt(est, 299, 50);
    EXPECT_EQ(est.calcFirstRto(100, 300, 2.0, 777), 777u);
    est.onRecvAckRtt(1000);
    EXPECT_NE(est.calcFirstRto(100, 300, 2.0, 777), 777u);
    est.resetResendInfo();
    EXPECT_EQ(est.calcFirstRto(100, 300, 2.0, 777), 777u);
}

TEST(ActiveUploadResend, ShrinkingTheSampleSizeEmptiesTheCounters) {
    LogCapture capture;
    ActiveUploadResend est(100, 300);
    for (uint32_t i = 0; i < 60; ++i) est.onRecvRto(150, 150);
    est.setRtoSampleSize(100);
    EXPECT_FALSE(capture.contains("set rto sample size"));
    est.setRtoSampleSize(200);
    EXPECT_EQ(est.firstCounter().size(), 60u);
    EXPECT_EQ(est.firstCounter().over(), 60u);
    est.setRtoSampleSize(50);
    EXPECT_TRUE(capture.contains("[videoUpload] set rto sample size from 200 to 50"));
    EXPECT_EQ(est.firstCounter().size(), 0u);
    EXPECT_EQ(est.nextCounter().over(), 0u);
    EXPECT_EQ(est.rtoSampleSize(), 50u);
}

TEST(ValueRefCounter, DropsOldestAndKeepsTheOverCount) {
    ValueRefCounter<uint32_t> c(100, 3);
    for (uint32_t v : {150u, 50u, 200u, 60u, 70u}) c.addSample(v);
    EXPECT_EQ(c.size(), 3u);
    EXPECT_EQ(c.over(), 1u);  // 200, 60, 70
}

}  // namespace
