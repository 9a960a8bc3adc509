#include <gtest/gtest.h>

#include <cmath>

#include "media/audio/audiodsp/src/source/FixedPoint.h"

namespace {

TEST(FixedPoint, ExpAndFactorAgainstFloatingPoint) {
    for (unsigned q : {12u, 16u, 24u}) {
        const double one = std::ldexp(1.0, static_cast<int>(q));
        EXPECT_EQ(fp_exp10(0, q), static_cast<int32_t>(one));
        for (double x : {-2.0, -0.75, -0.1, 0.05, 0.5, 1.2}) {
            const double want = std::pow(10.0, x);
            if (want * one > 2e9) continue;
            EXPECT_NEAR(fp_exp10(static_cast<int32_t>(std::lround(x * one)), q) / one, want, want * 2e-3 + 4 / one)
                << q << " " << x;
        }
        for (double dB : {-48.0, -7.96, -0.292, 3.0, 17.0}) {
            const double want = std::pow(10.0, dB / 20);
            EXPECT_NEAR(fp_factor(static_cast<int32_t>(std::lround(dB * one)), q) / one, want, want * 2e-3 + 4 / one)
                << dB;
        }
    }
}

TEST(FixedPoint, CordicSineAndCosine) {
    for (double deg = -180; deg < 360; deg += 7.5) {
        const uint32_t phase = static_cast<uint32_t>(static_cast<int64_t>(std::llround(deg / 360 * 4294967296.0)));
        int32_t c = 0;
        const int32_t s = fp_sincos(phase, &c);
        EXPECT_NEAR(s / 2147483648.0, std::sin(deg * M_PI / 180), 1e-7) << deg;
        EXPECT_NEAR(c / 2147483648.0, std::cos(deg * M_PI / 180), 1e-7) << deg;
    }
    EXPECT_NEAR(fp_sincos(1u << 29, nullptr) / 2147483648.0, std::sqrt(0.5), 1e-7);
}

TEST(FixedPoint, LogarithmsAndTheirFloors) {
    EXPECT_EQ(fp_log10(0, 16), -2147483647);
    EXPECT_EQ(fp_log10(-5, 16), -2147483647);
    EXPECT_EQ(fp_decibels(0, 16), -20LL * 2147483647);
    for (double x : {0.01, 0.5, 1.0, 3.0, 1000.0}) {
        const int32_t v = static_cast<int32_t>(std::lround(x * 65536));
        EXPECT_NEAR(fp_log10(v, 16) / 65536.0, std::log10(x), 2e-3) << x;
        EXPECT_NEAR(fp_decibels(v, 16) / 65536.0, 20 * std::log10(x), 4e-2) << x;
        EXPECT_NEAR(fp16_log(v) / 65536.0, std::log(x), 5e-3) << x;
    }
    for (double x : {-3.0, -0.5, 0.0, 1.0, 4.0})
        EXPECT_NEAR(fp16_exp(static_cast<int32_t>(x * 65536)) / 65536.0, std::exp(x), std::exp(x) * 1e-3 + 1e-4);
}

TEST(FixedPoint, QuarterWaveDegreesAndIntegerRoot) {
    EXPECT_EQ(fp14_sin(30), 8191);
    EXPECT_EQ(fp14_sin(90), 16384);
    EXPECT_EQ(fp14_sin(210), -8191);
    EXPECT_EQ(fp14_sin(-330), 8191);
    EXPECT_EQ(fp14_cos(60), 8191);
    EXPECT_EQ(fp14_cos(180), -16384);
    EXPECT_EQ(fp14_sin(0), 0);
    const std::pair<uint32_t, uint32_t> roots[] = {{0, 0},           {1, 1}, {15, 3}, {16, 4}, {4294967295u, 65535},
                                                   {1u << 30, 32768}};
    for (auto [x, r] : roots) EXPECT_EQ(isqrt(x), r) << x;
}

}  // namespace
