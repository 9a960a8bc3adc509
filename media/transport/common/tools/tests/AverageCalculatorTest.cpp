#include "media/transport/common/tools/AverageCalculator.h"

#include <gtest/gtest.h>

#include "media/transport/common/type/StrStream.h"

namespace {

TEST(AverageCalculator, WindowKeepsTheNewestSamples) {
    AverageCalculator calc(3);
    for (uint32_t v : {1u, 2u, 3u, 4u}) calc.add(v, v * 10);
    EXPECT_EQ(calc.getSampleSize(), 3u);
    EXPECT_EQ(calc.getSum(), 9u);
    EXPECT_EQ(calc.getAverage(77), 3u);
    EXPECT_EQ(calc.getVariance(), 0u);  // sqrt(2/3) truncated
    EXPECT_DOUBLE_EQ(calc.getDoubleAverage(0), 3.0);
    EXPECT_EQ(calc.getMax(0), 4u);
    EXPECT_EQ(calc.getMin(0), 2u);
    EXPECT_EQ(calc.getBack(), 4u);
    EXPECT_EQ(calc.getLatestSum(2), 7u);
    EXPECT_EQ(calc.getLatestSum(0), 0u);
    EXPECT_EQ(calc.getLatestSum(10), 9u);
    calc.reset();
    EXPECT_EQ(calc.getAverage(77), 77u);
    EXPECT_EQ(calc.getBack(), 0u);
    EXPECT_EQ(calc.getMin(5), 5u);
}

TEST(AverageCalculator, DefaultConstructedKeepsNothing) {
    AverageCalculator calc;
    for (uint32_t i = 0; i < 10; ++i) calc.add(i, i);
    EXPECT_EQ(calc.getAverage(42), 42u);
    EXPECT_EQ(calc.getSum(), 0u);
}

TEST(AverageCalculator, ShrinkingDropsOnlyOneSamplePerAdd) {
    AverageCalculator calc(5);
    for (uint32_t v = 1; v <= 5; ++v) calc.add(v, 0);
    calc.setSize(2);
    EXPECT_EQ(calc.getSampleSize(), 5u);
    calc.add(6, 0);
    EXPECT_EQ(calc.getSampleSize(), 5u);
    EXPECT_EQ(calc.getSum(), 2u + 3 + 4 + 5 + 6);
}

TEST(AverageCalculator, SpreadIsStandardDeviationAroundIntegerMean) {
    AverageCalculator calc(10);
    for (uint32_t v : {10u, 20u, 30u, 40u}) calc.add(v, 0);
    // mean 25, deviations 15, 5, 5, 15: sqrt(500 / 4) = 11.18
    EXPECT_EQ(calc.getVariance(), 11u);
    EXPECT_EQ(AverageCalculator(3).getVariance(), 0u);
}

TEST(AverageCalculator, LatestWindowWalksBackUntilTheFirstOldSample) {
    AverageCalculator calc(10);
    calc.add(1, 100);
    calc.add(2, 200);
    calc.add(4, 300);
    uint32_t count = 0;
    EXPECT_EQ(calc.getLatestAverage(300, 150, count), 3u);
    EXPECT_EQ(count, 2u);
    StrStream text;
    EXPECT_EQ(calc.getLatestAverage(300, 150, count, text), 3u);
    EXPECT_NE(std::string(text.str()).find("6/2=3"), std::string::npos) << text.str();
    EXPECT_EQ(calc.getLatestAverage(1000, 10, count), 0u);
    EXPECT_EQ(count, 0u);
    // A sample stamped after now counts.
    calc.add(8, 400);
    EXPECT_EQ(calc.getLatestAverage(300, 150, count), 14u / 3);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(calc.getLatestMax(300, 150), 8u);
    EXPECT_EQ(calc.getLatestMin(300, 150), 2u);
}

TEST(AverageCalculator, LatestWindowAcrossTickWrap) {
    AverageCalculator calc(10);
    calc.add(5, 0xfffffff0u);
    calc.add(7, 0x10);
    uint32_t count = 0;
    EXPECT_EQ(calc.getLatestAverage(0x20, 0x40, count), 6u);
    EXPECT_EQ(count, 2u);
}

TEST(AverageCalculator, LatestMinSkipsAZeroNewestValue) {
    AverageCalculator calc(10);
    calc.add(7, 100);
    calc.add(0, 110);
    EXPECT_EQ(calc.getLatestMin(120, 100), 7u);
}

TEST(AverageCalculator, CopiesCarrySamplesAndSize) {
    AverageCalculator a(2);
    a.add(3, 0);
    a.add(5, 0);
    AverageCalculator b = a;
    b.add(9, 0);
    EXPECT_EQ(b.getSum(), 14u);
    EXPECT_EQ(a.getSum(), 8u);
}

}  // namespace
