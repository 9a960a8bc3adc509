#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "media/audio/audiodsp/src/source/Audio_MicModuler.h"

namespace {

// Steady-state gain in dB of a sine through a double-sample process.
template <typename F>
double gainDb(F process, double hz, int rate) {
    const int n = rate;  // one second
    std::vector<double> x(n), y;
    for (int i = 0; i < n; ++i) x[i] = std::sin(2 * M_PI * hz * i / rate);
    y = x;
    process(y.data(), n);
    double ei = 0, eo = 0;
    for (int i = n / 2; i < n; ++i) ei += x[i] * x[i], eo += y[i] * y[i];
    return 10 * std::log10(eo / ei);
}

TEST(AudioEqualizer, GainClampIdentityAndPeak) {
    AudioEqualizer eq;
    eq.Audio_Equalizer_init(48000);
    eq.Audio_Equalizer_setG(2, 25);
    EXPECT_EQ(eq.band(2).gain, 20);
    eq.Audio_Equalizer_setG(2, -30);
    EXPECT_EQ(eq.band(2).gain, -20);
    eq.Audio_Equalizer_set(3, 0, 1234, 7);
    std::vector<double> x(100), y;
    for (int i = 0; i < 100; ++i) x[i] = std::sin(i * 0.37);
    y = x;
    eq.Audio_Equalizer(0, 3, y.data(), 100);
    for (int i = 0; i < 100; ++i) EXPECT_DOUBLE_EQ(y[i], x[i]);
    for (double g : {12.0, -9.0}) {
        AudioEqualizer e;
        e.Audio_Equalizer_init(48000);
        e.Audio_Equalizer_set(0, g, 1000, 1.4);
        EXPECT_NEAR(gainDb([&](double* s, int n) { e.Audio_Equalizer(0, 0, s, n); }, 1000, 48000), g, 0.1);
        EXPECT_NEAR(gainDb([&](double* s, int n) { e.Audio_Equalizer(0, 0, s, n); }, 12000, 48000), 0, 0.5);
    }
}

TEST(AudioExciterFilter, ButterworthSectionsAndTheirCascades) {
    AudioExciterFilter bank;
    bank.Audio_Filter_Init(48000);
    // Slot 3: high-pass, kind 4 at 200 Hz: two Butterworth sections, -6 dB at the corner.
    EXPECT_NEAR(gainDb([&](double* s, int n) { bank.Audio_Filter(3, 0, s, s, n); }, 200, 48000), -6.02, 0.05);
    EXPECT_NEAR(gainDb([&](double* s, int n) { bank.Audio_Filter(3, 1, s, s, n); }, 4000, 48000), 0, 0.05);
    // Kind 5: three sections, -9 dB at the corner.
    bank.Audio_BA_Set(5, 8, 500);
    EXPECT_NEAR(gainDb([&](double* s, int n) { bank.Audio_Filter(8, 0, s, s, n); }, 500, 48000), -9.03, 0.05);
    // Kind 0 keeps the coefficients.
    const double before = bank.slot(9).b0;
    bank.Audio_BA_Set(0, 9, 5000);
    EXPECT_EQ(bank.slot(9).kind, 0);
    EXPECT_EQ(bank.slot(9).b0, before);
}

TEST(AudioExciterFilter, KindFourCrossoverSumsFlat) {
    for (double hz : {50.0, 200.0, 700.0, 5000.0}) {
        AudioExciterFilter bank;
        bank.Audio_Filter_Init(48000);
        const double db = gainDb(
            [&](double* s, int n) {
                std::vector<double> low(n), high(n);
                bank.Audio_Filter(2, 0, s, low.data(), n);
                bank.Audio_Filter(3, 0, s, high.data(), n);
                for (int i = 0; i < n; ++i) s[i] = low[i] + high[i];
            },
            hz, 48000);
        EXPECT_NEAR(db, 0, 0.02) << hz;
    }
}

TEST(Audio_IIR, FirAndIdentity) {
    std::vector<double> x = {1, 2, 3, 4}, state(2, 0.0);
    const double one[1] = {1}, b[2] = {0.5, 0.5};
    Audio_IIR::filter(x.data(), 4, one, 1, one, 1, state.data());
    EXPECT_EQ(x, (std::vector<double>{1, 2, 3, 4}));
    Audio_IIR::filter(x.data(), 4, b, 2, one, 1, state.data());
    EXPECT_EQ(x, (std::vector<double>{0.5, 1.5, 2.5, 3.5}));
    // The direct form gives the same as the transposed one.
    const double bb[3] = {0.2, 0.3, 0.1}, aa[3] = {1, -0.5, 0.2};
    std::vector<double> p(50), q;
    for (int i = 0; i < 50; ++i) p[i] = std::cos(i * 0.3);
    q = p;
    std::vector<double> s(3, 0.0);
    Audio_IIR::filter(p.data(), 50, bb, 3, aa, 3, s.data());
    Audio_IIR direct;
    direct.Init(3, 3);
    direct.Process(q.data(), 50, bb, aa);
    for (int i = 0; i < 50; ++i) EXPECT_NEAR(p[i], q[i], 1e-12);
}

TEST(Audio_MicModuler, SwitchesByKindAndRate) {
    Audio_MicModuler m;
    m.Init(44100);
    EXPECT_TRUE(m.inverseOn());
    EXPECT_TRUE(m.modelOn());
    m.MicModulerSwitch(5, 44100);
    EXPECT_EQ(m.equalizer().band(0).gain, 0);
    EXPECT_EQ(m.equalizer().band(0).fc, 40);
    EXPECT_EQ(m.equalizer().band(0).q, 2);
    EXPECT_EQ(m.equalizer().band(1).gain, 12);
    EXPECT_EQ(m.equalizer().band(1).fc, 85);
    m.MicModulerSwitch(1, 22050);
    EXPECT_FALSE(m.modelOn());
    EXPECT_EQ(m.equalizer().band(0).fc, 85);  // the AKG bands are set all the same
    for (int rate : {16000, 32000, 44100, 48000}) {
        m.MicInverseSwitch(3, rate);
        EXPECT_FALSE(m.inverseOn());
    }
    Audio_MicModuler odd;
    odd.Init(22050);
    EXPECT_FALSE(odd.inverseOn());
    EXPECT_FALSE(odd.modelOn());
}

TEST(Audio_MicModuler, LowCutAndModelShapeTheVoice) {
    Audio_MicModuler m;
    m.Init(16000);
    m.MicModulerSwitch(0, 16000);  // model off; the inverse table passes the signal
    EXPECT_NEAR(gainDb([&](double* s, int n) { m.Process(s, n); }, 1000, 16000), 0, 0.05);
    m.SetLowCutFreqz(300);
    EXPECT_NEAR(gainDb([&](double* s, int n) { m.Process(s, n); }, 300, 16000), -6.02, 0.05);
    Audio_MicModuler akg;
    akg.Init(16000);  // AKG bands: +12 dB at 85 Hz
    EXPECT_GT(gainDb([&](double* s, int n) { akg.Process(s, n); }, 85, 16000), 10);
}

}  // namespace
