#include "media/transport/common/erasure/CalculateRedundancy.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace fecRedundancy;

struct Case {
    double p;
    int k;
    int want;
};

TEST(CalculateRedundancy, CountsForLossRatesAndGroupSizes) {
    const Case cases[] = {
        {0.0, 1, 1},    {0.0, 10, 1}, {0.0, 200, 1},  // nothing lost: exact path, 1
        {0.1, 10, 12},                                // exact path
        {0.1, 100, 33},                               // approximate path (k p = 10)
    };
    for (const Case& c : cases) EXPECT_EQ(CalculateRedundancy(c.p, c.k, 1e-7), c.want) << c.p << " " << c.k;
}

TEST(CalculateRedundancy, PathIsChosenByTheNormalApproximationGuard) {
    // k p = 5: the exact sum decides; it agrees with counting the tail by hand.
    const double p = 0.05;
    const int k = 100;
    int got = CalculateRedundancy(p, k, 1e-7);
    EXPECT_EQ(got, CalculateExact(p, k, 1.0, 1e-7));
    // The tail for got - 1 recovery packets is still at or above the target.
    auto tail = [&](int R) {
        int n = k + R;
        double s = 0;
        for (int i = 0; i <= R; ++i)
            s += std::exp(std::lgamma(n + 1.0) - std::lgamma(i + 1.0) - std::lgamma(n - i + 1.0)) * std::pow(p, i) *
                 std::pow(1 - p, n - i);
        return 1 - s;
    };
    EXPECT_LT(tail(got), 1e-7);
    EXPECT_GE(tail(got - 1), 1e-7);
    EXPECT_EQ(CalculateRedundancy(0.1, 100, 1e-7), CalculateApproximate(0.1, 100, 1e-7));
}

TEST(CalculateRedundancy, NormalApproximationAroundTheAnswer) {
    EXPECT_NEAR(NormalApproximation(100, 31, 0.1) / 2.0e-7, 1.0, 0.1);
    EXPECT_NEAR(NormalApproximation(100, 32, 0.1) / 5.5e-8, 1.0, 0.1);
    // z exactly 0: r - 0.5 = mu with p = 0.5, k = 0, r = 1.
    EXPECT_EQ(NormalApproximation(0, 1, 0.5), 0.5);
    EXPECT_EQ(CalculateApproximate(0.1, 0, 1e-7), 0);
    EXPECT_EQ(CalculateApproximate(0.1, -3, 1e-7), 0);
}

TEST(CalculateRedundancy, CertainLossEndsWithoutLooping) {
    // No count suffices; the answer is large and callers clamp it to k.
    EXPECT_GT(CalculateRedundancy(1.0, 20, 1e-7), 20);
    EXPECT_GT(CalculateApproximate(1.0, 20, 1e-7), 20);
}

TEST(CalculateRedundancy, LogFactorialTableAndSeries) {
    EXPECT_EQ(LogFactorial(0), 0.0);
    EXPECT_EQ(LogFactorial(1), 0.0);
    EXPECT_NEAR(LogFactorial(2), 0.693147180559945, 1e-13);
    EXPECT_NEAR(LogFactorial(3), 1.791759469228055, 1e-13);
    EXPECT_NEAR(LogFactorial(254), 1156.1708375732424, 1e-9);
    double x = 256.0;  // series for 255
    EXPECT_DOUBLE_EQ(LogFactorial(255), (x - 0.5) * std::log(x) - x + 0.9189385332046727 + 1 / (12 * x));
    EXPECT_NEAR(LogFactorial(255), std::lgamma(256.0), 1e-6);
}

TEST(CalculateRedundancy, ErrorFunctionApproximation) {
    EXPECT_EQ(fecRedundancy::erfc(0.0), 1.0);
    EXPECT_EQ(fecRedundancy::erf(0.0), 0.0);
    for (double x : {-3.0, -1.0, -0.2, 0.3, 1.0, 2.5, 5.0}) {
        EXPECT_NEAR(fecRedundancy::erfc(x), std::erfc(x), 2e-7) << x;
        EXPECT_NEAR(fecRedundancy::erf(x), std::erf(x), 2e-7) << x;
    }
    EXPECT_NEAR(fecRedundancy::erfc(-1.0), 2 - fecRedundancy::erfc(1.0), 1e-15);
}

}  // namespace
