#include "media/video/hevcext/BjontegaardDelta.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

std::vector<RatePoint> curve(double rateScale, double qualityShift) {
    std::vector<RatePoint> c;
    for (double kbps : {400.0, 800.0, 1200.0, 2000.0})
        c.push_back({kbps * rateScale, 30 + 6 * std::log2(kbps / 400) + qualityShift});
    return c;
}

TEST(BjontegaardDelta, RateDifferenceAtEqualQuality) {
    EXPECT_NEAR(bdRatePercent(curve(1, 0), curve(1, 0)), 0.0, 1e-9);
    EXPECT_NEAR(bdRatePercent(curve(1, 0), curve(0.9, 0)), -10.0, 1e-6);
    EXPECT_NEAR(bdRatePercent(curve(1, 0), curve(1.25, 0)), 25.0, 1e-6);
    // 6 dB per doubling: 1 dB better is 2^(-1/6) of the rate.
    EXPECT_NEAR(bdRatePercent(curve(1, 0), curve(1, 1)), (std::pow(2.0, -1.0 / 6) - 1) * 100, 1e-6);
    EXPECT_TRUE(std::isnan(bdRatePercent(curve(1, 0), {{400, 30}, {800, 36}})));
    EXPECT_TRUE(std::isnan(bdRatePercent(curve(1, 0), curve(1, 40)))) << "no common quality range";
}

}  // namespace
