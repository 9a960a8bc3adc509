#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "media/audio/audiodsp/src/source/CEqualizer.h"

namespace {

using cd = std::complex<double>;

// Cookbook magnitude of one section at hz (kind 0 low shelf, 1 peaking,
// 2 high shelf) with A = 10^(dB/40).
cd cookbook(int kind, double f0, double q, double dB, double rate, double hz) {
    const double A = std::pow(10, dB / 40), w0 = 2 * M_PI * f0 / rate, cs = std::cos(w0), al = std::sin(w0) / (2 * q);
    double b0, b1, b2, a0, a1, a2;
    if (kind == 1) {
        b0 = 1 + al * A, b1 = -2 * cs, b2 = 1 - al * A, a0 = 1 + al / A, a1 = -2 * cs, a2 = 1 - al / A;
    } else {
        const double s = kind == 0 ? 1 : -1, t = 2 * std::sqrt(A) * al;
        b0 = A * ((A + 1) - s * (A - 1) * cs + t);
        b1 = s * 2 * A * ((A - 1) - s * (A + 1) * cs);
        b2 = A * ((A + 1) - s * (A - 1) * cs - t);
        a0 = (A + 1) + s * (A - 1) * cs + t;
        a1 = -s * 2 * ((A - 1) + s * (A + 1) * cs);
        a2 = (A + 1) + s * (A - 1) * cs - t;
    }
    const cd z1 = std::polar(1.0, -2 * M_PI * hz / rate);
    return (b0 + b1 * z1 + b2 * z1 * z1) / (a0 + a1 * z1 + a2 * z1 * z1);
}

double designDb(const EQSettings& s, double hz) {
    cd h = 1;
    for (int i = 0; i < s.bandCount; ++i) {
        const int kind = i == 0 ? 0 : i == s.bandCount - 1 ? 2 : 1;
        h *= cookbook(kind, static_cast<double>(s.cutoff[i]), s.q[i] / 10.0, static_cast<double>(s.gain[i]),
                      s.sampleRate, hz);
    }
    return 20 * std::log10(std::abs(h));
}

double measuredDb(const EQSettings& s, double hz, double amplitude = 3000) {
    EQChannel ch;
    EXPECT_EQ(EQInit(&ch, &s), 0);
    const int n = s.sampleRate / 100;
    double in = 0, out = 0;
    long k = 0;
    for (int b = 0; b < 60; ++b) {
        std::vector<int16_t> x(n);
        for (int i = 0; i < n; ++i, ++k)
            x[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * k / s.sampleRate)));
        auto src = x;
        EQProcess(x.data(), &ch, n);
        if (b >= 30)
            for (int i = 0; i < n; ++i) in += double(src[i]) * src[i], out += double(x[i]) * x[i];
    }
    return 10 * std::log10(out / in);
}

TEST(CEqualizer, SineResponsesFollowTheCookbookDesign) {
    EQSettings custom{48000, 4, {200, 1000, 3000, 8000}, {7, 10, 20, 7}, {6, -9, 5, 4}};
    EQSettings voice = CEqualizer::PresetSettings(1, 16000);
    for (const auto* s : {&custom, &voice}) {
        for (double hz : {100.0, 400.0, 1000.0, 2500.0, 3500.0, 5000.0, 7000.0}) {
            if (hz >= s->sampleRate / 2) continue;
            const double want = designDb(*s, hz);
            if (want < -30) continue;  // deep cuts are checked below
            EXPECT_NEAR(measuredDb(*s, hz), want, 0.3) << s->sampleRate << " " << hz;
        }
    }
}

TEST(CEqualizer, FlatBandsAreIdentityUpToRounding) {
    EQSettings flat{16000, 7, {300, 1000, 2000, 3000, 4000, 5000, 7000}, {9, 10, 10, 10, 10, 10, 9}, {}};
    EQChannel ch;
    ASSERT_EQ(EQInit(&ch, &flat), 0);
    for (int b = 0; b < 7; ++b) {
        const auto& c = ch.band[b].coefs;
        const double one = b == 0 || b == 6 ? 67108864.0 : 268435456.0;
        EXPECT_NEAR(c[0] / one, 1.0, 1e-6) << b;
        EXPECT_NEAR((c[1] + c[3]) / one, 0, 1e-6) << b;
        EXPECT_NEAR((c[2] + c[4]) / one, 0, 1e-6) << b;
    }
    std::vector<int16_t> x(160 * 20);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<int16_t>(std::lround(20000 * std::sin(0.37 * i) * std::cos(0.011 * i)));
    auto src = x;
    for (size_t at = 0; at < x.size(); at += 160) EQProcess(x.data() + at, &ch, 160);
    for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(x[i], src[i], 1) << i;
}

TEST(CEqualizer, ReplayGainLimits) {
    auto dB = [](int32_t q24) { return 20 * std::log10(q24 / 16777216.0); };
    EXPECT_NEAR(dB(get_replaygain_int(2000)), 17, 0.05);
    // Q12 steps are coarse this low: 16/4096 is -48.16 dB.
    EXPECT_NEAR(dB(get_replaygain_int(-5000)), -48, 0.2);
    EXPECT_EQ(get_replaygain_int(-5000), get_replaygain_int(-9000));
    EXPECT_NEAR(dB(get_replaygain_int(-600)), -6, 0.05);
    EXPECT_EQ(get_replaygain_int(0), 1 << 24);
}

TEST(CEqualizer, InitRefusesBadSettings) {
    EQSettings s = CEqualizer::PresetSettings(4, 16000);
    EQChannel ch{};
    ch.bandCount = 77;
    for (int bands : {2, 11}) {
        s.bandCount = bands;
        EXPECT_EQ(EQInit(&ch, &s), -1);
        EXPECT_EQ(ch.bandCount, 77);
    }
    EXPECT_EQ(EQInit(nullptr, &s), -1);
    EXPECT_EQ(EQInit(&ch, nullptr), -1);
    int16_t x[4] = {};
    EXPECT_EQ(EQProcess(x, nullptr, 4), -1);
    EXPECT_EQ(EQProcess(nullptr, &ch, 4), -1);
}

// Only the pointers and the band count are refused: the rate is taken as
// the settings give it.
TEST(CEqualizer, InitTakesAnyRateWhoseHalfIsNotZero) {
    for (int32_t rate : {16000, 3, -16000, -2}) {
        EQSettings s = CEqualizer::PresetSettings(4, rate);
        EQChannel ch{};
        EXPECT_EQ(EQInit(&ch, &s), 0) << rate;
        EXPECT_EQ(ch.bandCount, 3) << rate;
    }
}

// A channel of more than the 480-sample work buffer is filtered whole, as
// the same samples given in pieces would be, not cut at 480.
TEST(CEqualizer, ALongChannelIsFilteredWholeAsInPieces) {
    const EQSettings s = CEqualizer::PresetSettings(4, 16000);
    for (int n : {481, 1000, 1440}) {
        SCOPED_TRACE(n);
        EQChannel whole{}, pieces{};
        ASSERT_EQ(EQInit(&whole, &s), 0);
        ASSERT_EQ(EQInit(&pieces, &s), 0);
        std::vector<int16_t> x(n);
        for (int i = 0; i < n; ++i) x[i] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 7000 * i / 16000.0));
        auto y = x;
        const auto src = x;
        EXPECT_EQ(EQProcess(x.data(), &whole, n), 0);
        for (int at = 0; at < n; at += 160) ASSERT_EQ(EQProcess(y.data() + at, &pieces, std::min(160, n - at)), 0);
        EXPECT_EQ(x, y);
        EXPECT_NE(std::vector<int16_t>(x.begin() + 480, x.end()), std::vector<int16_t>(src.begin() + 480, src.end()));
    }
}

TEST(CEqualizer, VoicePresetFourCutsTheTop) {
    const EQSettings s = CEqualizer::PresetSettings(4, 16000);
    EXPECT_LT(measuredDb(s, 7000), -25);
    EXPECT_GT(measuredDb(s, 3800), 3);
}

TEST(CEqualizer, LoudOutputSaturatesInsteadOfWrapping) {
    CEqualizer eq(16000, 2, 2);  // +15 dB near 4 kHz
    std::vector<int16_t> x(160 * 2 * 10);
    for (size_t i = 0; i < x.size(); i += 2)
        x[i] = x[i + 1] =
            static_cast<int16_t>(std::lround(30000 * std::sin(2 * M_PI * 4000 * (i / 2) / 16000.0 + 0.3)));
    auto src = x;
    for (size_t at = 0; at < x.size(); at += 320) EXPECT_EQ(eq.ProcessBlock(x.data() + at, 160), 160);
    int atRails = 0;
    for (size_t i = 200; i < x.size(); ++i) atRails += x[i] == 32767 || x[i] == -32768;
    EXPECT_GT(atRails, 100);
    for (size_t i = 0; i < x.size(); i += 2) EXPECT_EQ(x[i], x[i + 1]);  // the channels run alike
}

TEST(CEqualizer, UnknownPresetUsesTheFirst) {
    EXPECT_EQ(CEqualizer(16000, 1, 9).Settings().gain[0], -27);
    EXPECT_EQ(CEqualizer(16000, 1, 3).Settings().bandCount, 7);
    CEqualizer none(16000, 0, 0);
    int16_t x[2] = {5, 6};
    EXPECT_EQ(none.ProcessBlock(x, 1), 1);
    EXPECT_EQ(x[0], 5);
}

}  // namespace
