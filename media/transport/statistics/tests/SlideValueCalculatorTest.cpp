#include <gtest/gtest.h>

#include <vector>

#include "media/transport/statistics/SlideValueCalculator.h"

namespace {

TEST(SlideTimeValueCalculator, RanksCountDuplicatesAndFallBackToTheDefault) {
    SlideTimeValueCalculator<uint32_t> w(1000, 60000);
    EXPECT_EQ(w.getMax(1, 100, 77u), 77u);
    for (uint32_t v : {5u, 9u, 9u}) w.addSample(v, 100);
    EXPECT_EQ(w.getMax(0, 100, 0u), 9u);
    EXPECT_EQ(w.getMax(1, 100, 0u), 9u);
    EXPECT_EQ(w.getMax(2, 100, 0u), 9u);
    EXPECT_EQ(w.getMax(3, 100, 0u), 5u);
    EXPECT_EQ(w.getMax(4, 100, 42u), 42u);
}

TEST(SlideTimeValueCalculator, ASampleExactlyTimeSpanOldStaysOneMillisecondOlderGoes) {
    SlideTimeValueCalculator<uint32_t> w(1000, 60000);
    w.addSample(300, 1000);
    w.addSample(200, 2000);
    EXPECT_EQ(w.getMax(1, 61000, 0u), 300u);  // exactly 60000 ms old
    EXPECT_EQ(w.getMax(1, 61001, 0u), 200u);
    EXPECT_EQ(w.size(), 1u);
    EXPECT_EQ(w.getMax(1, 62001, 5u), 5u);  // all aged out
    // Stamped ahead of now: a wrapped, huge age drops it.
    w.addSample(50, 70000);
    EXPECT_EQ(w.getMax(1, 69999, 9u), 9u);
}

TEST(SlideTimeValueCalculator, TheSampleAfterTheLimitDropsTheOldestWithItsTime) {
    SlideTimeValueCalculator<uint32_t> w(1000, 60000);
    w.addSample(5000, 0);  // the largest, and the oldest
    for (uint32_t i = 1; i < 1000; ++i) w.addSample(i, 10);
    EXPECT_EQ(w.getMax(1, 10, 0u), 5000u);
    w.addSample(1, 20);  // the 1001st
    EXPECT_EQ(w.size(), 1000u);
    EXPECT_EQ(w.getMax(1, 20, 0u), 999u);
    // The times kept in step: the window ages out as a whole 60 s after t=10.
    EXPECT_EQ(w.getMax(1, 60010, 0u), 999u);
    EXPECT_EQ(w.getMax(1, 60011, 0u), 1u);
    EXPECT_EQ(w.getMax(2, 60011, 0u), 0u);
}

TEST(SlideTimeValueCalculator, SignedWindowsOrderSigned) {
    SlideTimeValueCalculator<int32_t> w(1000, 30000);
    w.addSample(-5, 0);
    w.addSample(3, 0);
    EXPECT_EQ(w.getMax(1, 0, -1), 3);
    EXPECT_EQ(w.getMax(2, 0, -1), -5);
    w.reset();
    EXPECT_EQ(w.getMax(1, 0, -1), -1);
}

struct SmoothCase {
    const char* name;
    std::vector<uint32_t> samples;
    uint32_t expected;
};

TEST(SlideValueCalculatorBase, SmoothMaximumSkipsOutliersAmongTheTopFew) {
    std::vector<uint32_t> hundred(98, 100);
    hundred.push_back(5000);
    hundred.push_back(4000);
    // n = 1000 gives g = 20: up to 19 far values are skipped, 20 are the norm.
    std::vector<uint32_t> nineteen(1000, 10), twenty(1000, 10);
    for (int i = 0; i < 19; ++i) nineteen[i] = 100000;
    for (int i = 0; i < 20; ++i) twenty[i] = 100000;
    const SmoothCase cases[] = {
        {"empty gives the default", {}, 33},
        {"nine samples give their maximum", {1, 2, 3, 4, 5, 6, 7, 8, 100000}, 100000},
        {"nine of 100 and one 1000", {100, 100, 100, 100, 100, 100, 100, 100, 100, 1000}, 100},
        {"range floor 200 keeps a near value", {100, 100, 100, 100, 100, 100, 100, 100, 100, 300}, 300},
        {"two outliers of g=3 skipped", hundred, 100},
        {"nineteen far values of a thousand skipped", nineteen, 10},
        {"twenty far values of a thousand kept", twenty, 100000},
    };
    for (const auto& c : cases) {
        SlideValueCalculatorBase<uint32_t> w(1000);
        for (uint32_t v : c.samples) w.pushBack(v);
        EXPECT_EQ(w.getSmoothMaxSample(33u), c.expected) << c.name;
    }
}

}  // namespace
