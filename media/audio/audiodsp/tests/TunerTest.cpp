#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "media/audio/audiodsp/src/source/AudioTuner.h"

namespace {

double sineGainDb(AudioTuner& t, double hz, int rate, double amplitude) {
    const int block = rate / 100;
    double ei = 0, eo = 0;
    long k = 0;
    for (int b = 0; b < 100; ++b) {
        std::vector<double> x(block);
        for (int i = 0; i < block; ++i, ++k) x[i] = amplitude * std::sin(2 * M_PI * hz * k / rate);
        auto src = x;
        t.Audio_Tuner_Start(x.data(), block);
        if (b >= 50)
            for (int i = 0; i < block; ++i) ei += src[i] * src[i], eo += x[i] * x[i];
    }
    return 10 * std::log10(eo / ei);
}

AudioTuner bare(int rate) {
    AudioTuner t;
    t.Audio_Tuner_Init(rate, rate / 100);
    t.Audio_Limiter_Switch(0);
    return t;
}

TEST(AudioTuner, SaturationBelowTheKneeIsAFixedGain) {
    Audio_Exciter sat;
    sat.Audio_InitTapeSaturation();
    AudioTuner t = bare(16000);
    t.Audio_ExciterDrive_Set(1, 4);
    EXPECT_EQ(t.saturation().bands[1].knee[1], -15);
    EXPECT_NEAR(t.saturation().bands[1].slope, 9.0 / 16, 1e-12);
    const double knee[2] = {-16, -15}, end[2] = {0, -6};
    sat.Audio_SetTapeSaturation(1, knee, end);
    std::vector<double> x(200, std::pow(10, -30.0 / 20));
    sat.Audio_TapeSaturation(1, x.data(), 1.0, 200);
    EXPECT_NEAR(20 * std::log10(x.back() / std::pow(10, -30.0 / 20)), 1.0, 1e-9);
    // Above the knee the level follows the line to the end point: at 0 dB, -6 dB.
    std::vector<double> full(200, 1.0);
    sat.Audio_TapeSaturation(1, full.data(), 1.0, 200);
    EXPECT_NEAR(20 * std::log10(full.back()), -6, 1e-9);
}

TEST(AudioTuner, FlatExciterBandsRebuildTheSignal) {
    for (double hz : {150.0, 700.0, 3000.0}) {
        AudioTuner t = bare(32000);
        t.Audio_Exciter_Switch(1);
        t.Audio_ExciterWetOrDry_Set(1.0);
        for (int b = 0; b < 3; ++b) t.Audio_ExciterDrive_Set(b, 10.0 / 3);  // 0 dB below the knee
        // Flat but for the output high-pass at 60 Hz (two Butterworth sections).
        const double r4 = std::pow(hz / 60, 4);
        EXPECT_NEAR(sineGainDb(t, hz, 32000, 0.01), 20 * std::log10(r4 / (1 + r4)), 0.05) << hz;
    }
    // An inverted band no longer adds up.
    AudioTuner inv = bare(32000);
    inv.Audio_Exciter_Switch(1);
    inv.Audio_ExciterWetOrDry_Set(1.0);
    for (int b = 0; b < 3; ++b) inv.Audio_ExciterDrive_Set(b, 10.0 / 3);
    inv.Audio_FilterInv_set(1, 1);
    EXPECT_LT(sineGainDb(inv, 1000, 32000, 0.01), -3);
}

TEST(AudioTuner, DynamicsDelaysAndLimits) {
    Audio_Limiter lim;
    lim.Init(0);
    Audio_DRC drc;
    drc.Init(16000);
    std::vector<double> a(300, 0.0), b(300, 0.0);
    a[0] = b[0] = 0.1;
    lim.Process(a.data(), 300);
    drc.Process(b.data(), 300);
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(a[i] != 0, i == 50) << i;
        EXPECT_EQ(b[i] != 0, i == 215) << i;
    }
    // A loud steady tone ends below the limiter's threshold.
    AudioTuner t;
    t.Audio_Tuner_Init(16000, 160);
    std::vector<double> x(16000);
    for (int i = 0; i < 16000; ++i) x[i] = 0.99 * std::sin(0.3 * i);
    for (int at = 0; at < 16000; at += 160) t.Audio_Tuner_Start(x.data() + at, 160);
    double peak = 0;
    for (int i = 8000; i < 16000; ++i) peak = std::max(peak, std::fabs(x[i]));
    EXPECT_LT(peak, 0.9);
}

TEST(AudioTuner, DeEsserTakesTheSibilanceBandDown) {
    auto through = [](double hz) {
        AudioTuner t = bare(32000);
        t.Audio_DeEssers_Switch(1);
        t.deEsser().ParaSet(32000, 7500, 10000, 20, 0.001);
        return sineGainDb(t, hz, 32000, 0.3);
    };
    EXPECT_NEAR(through(200), 0, 0.5);
    EXPECT_LT(through(7500), -12);
    AudioDeEssers d;
    d.init(16000);
    std::vector<double> silence(160, 0.0);
    d.Process(silence.data(), 160);
    EXPECT_EQ(d.lastGain(), 1.0f);
}

TEST(AudioTuner, SwitchedOffOrEmptyLeavesTheBlock) {
    AudioTuner t;
    t.Audio_Tuner_Init(16000, 160);
    t.Audio_Tuner_Switch(0);
    std::vector<double> x(160, 0.5);
    t.Audio_Tuner_Start(x.data(), 160);
    EXPECT_EQ(x[0], 0.5);
    t.Audio_Tuner_Switch(1);
    t.Audio_Tuner_Start(x.data(), 0);
    EXPECT_EQ(x[0], 0.5);
    t.Audio_Tuner_Release();
}

}  // namespace
