// Compander (transfer function, attack and decay, gain table, delay line)
// and the treble/bass stage (value checks, pass-through at value 0, band
// shaping, the all-pass-free rates).

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "media/audio/audio_engine/base/testing/EngineLogCapture.h"
#include "media/audio/audio_engine/karaoke/Compand.h"
#include "media/audio/audio_engine/karaoke/ETrebleBass.h"

namespace {

auto& engineLog() { return audiotest::EngineLogCapture::instance(); }

const char* kAttackDecay = "0.04,0.05";
const char* kTransfer = "0:-100,-100,-80,-100,-34,-30,0,0";

double outputDb(const ZQAudio::Compand& c, double inDb) {
    const double in = std::pow(10.0, inDb / 20);
    return 20 * std::log10(in * c.Gain(in));
}

TEST(CompandTest, KaraokeSettingsGiveTheirCoefficientsAndCurve) {
    ZQAudio::Compand c(44100, 1, 15);
    ASSERT_TRUE(c.SetParameter(kAttackDecay, kTransfer, "0", "-100", nullptr));
    ASSERT_EQ(c.Pairs(), 1u);
    EXPECT_DOUBLE_EQ(c.Attack(0), 1 - std::exp(-1.0 / 1764));
    EXPECT_DOUBLE_EQ(c.Decay(0), 1 - std::exp(-1.0 / 2205));
    EXPECT_NEAR(c.Volume(0), 1e-5, 1e-12);
    // The knee is 0.01 dB, so the corners are met almost exactly.
    EXPECT_NEAR(outputDb(c, -80), -100, 0.05);
    EXPECT_NEAR(outputDb(c, -34), -30, 0.05);
    EXPECT_NEAR(outputDb(c, 0), 0, 0.05);
    EXPECT_NEAR(outputDb(c, -57), -65, 0.05);   // on the line between the corners
    EXPECT_NEAR(outputDb(c, -90), -100, 0.05);  // between -100 and -80 the output holds at -100
    // The first point keeps its place: -100 dB stays -100 dB, and below it the
    // gain stays the first point's (0 dB here).
    EXPECT_NEAR(outputDb(c, -100), -100, 0.05);
    EXPECT_NEAR(outputDb(c, -110), -110, 0.05);
    EXPECT_FLOAT_EQ(c.TableAt(16384), static_cast<float>(c.Gain(0.5)));
}

TEST(CompandTest, BadTextsFailWithTheirMessages) {
    struct Case {
        const char *ad, *transfer, *gain, *volume, *delay, *message;
    } cases[] = {
        {"0.04,0.05,0.1", kTransfer, "0", nullptr, nullptr, "there must be an even number of attack/decay parameters"},
        {"0.04,x", kTransfer, "0", nullptr, nullptr, "syntax error trying to read attack/decay time"},
        {"-0.04,0.05", kTransfer, "0", nullptr, nullptr, "attack & decay times can't be less than 0 seconds"},
        {kAttackDecay, "-80,-10x", "0", nullptr, nullptr, "syntax error trying to read transfer function value"},
        {kAttackDecay, "-80,3", "0", nullptr, nullptr,
         "transfer function values are relative to maximum volume so can't exceed 0dB"},
        {kAttackDecay, "-30,-30,-60,-40", "0", nullptr, nullptr,
         "transfer function input values must be strictly increasing"},
        {kAttackDecay, kTransfer, "1dB", nullptr, nullptr, "syntax error trying to read post-processing gain value"},
        {kAttackDecay, kTransfer, "0", "loud", nullptr, "syntax error trying to read initial volume"},
        {kAttackDecay, kTransfer, "0", "6", nullptr,
         "initial volume is relative to maximum volume so can't exceed 0dB"},
        {kAttackDecay, kTransfer, "0", nullptr, "soon", "syntax error trying to read delay value"},
        {kAttackDecay, kTransfer, "0", nullptr, "-1", "delay can't be less than 0 seconds"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.message);
        ZQAudio::Compand c(44100, 1, 15);
        engineLog().clear();
        EXPECT_FALSE(c.SetParameter(k.ad, k.transfer, k.gain, k.volume, k.delay));
        EXPECT_EQ(engineLog().count(k.message), 1);
        EXPECT_FALSE(c.HasParameters());
    }
    ZQAudio::Compand c(44100, 1, 15);
    EXPECT_TRUE(c.SetParameter(kAttackDecay, "6:-inf,-inf,-70,-60,0,-6", "3", nullptr, nullptr));
    // With the output gain, full scale comes out at -6 + 3 dB.
    EXPECT_NEAR(outputDb(c, 0), -3, 0.05);
}

TEST(CompandTest, ANewSetReplacesTheOutputGainOfTheLastOne) {
    ZQAudio::Compand c(44100, 1, 15);
    ASSERT_TRUE(c.SetParameter(kAttackDecay, kTransfer, "6", nullptr, nullptr));
    EXPECT_NEAR(outputDb(c, 0), 6, 0.05);
    // Without a gain, or with 0 dB, the curve is the transfer function's own.
    ASSERT_TRUE(c.SetParameter(kAttackDecay, kTransfer, "0", nullptr, nullptr));
    EXPECT_NEAR(outputDb(c, 0), 0, 0.05);
    EXPECT_NEAR(outputDb(c, -34), -30, 0.05);
    ASSERT_TRUE(c.SetParameter(kAttackDecay, kTransfer, "-3", nullptr, nullptr));
    ASSERT_TRUE(c.SetParameter(kAttackDecay, kTransfer, nullptr, nullptr, nullptr));
    EXPECT_NEAR(outputDb(c, 0), 0, 0.05);
}

TEST(CompandTest, VolumeIndexesTheTableAndTheDelayLineLagsTheOutput) {
    ZQAudio::Compand c(16000, 1, 15);
    // Zero times: the volume jumps to every sample's level.
    ASSERT_TRUE(c.SetParameter("0,0", kTransfer, "0", nullptr, nullptr));
    std::vector<int32_t> in = {0, 40000, 16384, -16384}, out(4);
    ASSERT_TRUE(c.Process(in.data(), 4, out.data(), 15));
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], static_cast<int32_t>(40000.0 * c.TableAt(32767)));  // limited to the last entry
    EXPECT_EQ(out[2], static_cast<int32_t>(16384.0 * c.TableAt(16384)));
    EXPECT_EQ(out[3], static_cast<int32_t>(-16384.0 * c.TableAt(16384)));

    ZQAudio::Compand d(1000, 2, 15);
    ASSERT_TRUE(d.SetParameter("0,0", "0:-90,-90,0,0", "0", nullptr, "0.003"));  // identity curve, 3 frames
    std::vector<int32_t> block(20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<int32_t>(1000 * (i + 1));
    std::vector<int32_t> result(block.size(), -1);
    ASSERT_TRUE(d.Process(block.data(), 20, result.data(), 15));
    for (size_t i = 0; i < 14; ++i) EXPECT_NEAR(result[i], block[i], 2);  // six samples behind
    EXPECT_EQ(result[14], -1);                                            // the output is that much shorter
}

std::vector<int32_t> sine(int rate, int channels, double hz, int frames, double amplitude) {
    std::vector<int32_t> s(static_cast<size_t>(frames * channels));
    for (int n = 0; n < frames; ++n)
        for (int c = 0; c < channels; ++c)
            s[static_cast<size_t>(n * channels + c)] =
                static_cast<int32_t>(amplitude * std::sin(2 * M_PI * hz * n / rate));
    return s;
}

double rms(const std::vector<int32_t>& s, size_t from) {
    double sum = 0;
    for (size_t i = from; i < s.size(); ++i) sum += static_cast<double>(s[i]) * s[i];
    return std::sqrt(sum / static_cast<double>(s.size() - from));
}

// Runs a tone through the stage in 10 ms blocks and gives the settled level
// change in dB.
double levelChangeDb(int rate, int value, double hz) {
    ETrebleBass tb(rate, 1);
    tb.SetEnable(true);
    EXPECT_EQ(tb.SetValue(value), 0);
    auto s = sine(rate, 1, hz, rate * 2, 1 << 20);
    auto orig = s;
    for (int off = 0; off + rate / 100 <= rate * 2; off += rate / 100) tb.Process(s.data() + off, rate / 100, rate, 1);
    return 20 * std::log10(rms(s, static_cast<size_t>(rate)) / rms(orig, static_cast<size_t>(rate)));
}

TEST(TrebleBassTest, ValuesAreCheckedAndValueZeroKeepsTheLevel) {
    ETrebleBass tb(44100, 2);
    EXPECT_EQ(tb.SetValue(10), -1);  // disabled
    tb.SetEnable(true);
    EXPECT_EQ(tb.SetValue(60), -2);
    EXPECT_EQ(tb.SetValue(-51), -2);
    EXPECT_EQ(tb.SetValue(-50), 0);
    for (double hz : {100.0, 1000.0, 8000.0}) EXPECT_NEAR(levelChangeDb(44100, 0, hz), 0.0, 0.05) << hz;
}

TEST(TrebleBassTest, TheValueShapesTheBands) {
    // Bass (negative values) lifts low tones against high ones; treble the reverse
    // at the top of the band, with the headroom keeping the gains apart.
    for (int rate : {44100, 32000}) {
        SCOPED_TRACE(rate);
        const double bassLow = levelChangeDb(rate, -50, 60), bassHigh = levelChangeDb(rate, -50, 10000);
        EXPECT_GT(bassLow - bassHigh, 3.0);
        const double trebleLow = levelChangeDb(rate, 50, 60), trebleHigh = levelChangeDb(rate, 50, 10000);
        EXPECT_GT(trebleHigh - trebleLow, 3.0);
    }
}

TEST(TrebleBassTest, OtherRatesReduceTheAllPassesToDelays) {
    engineLog().clear();
    ETrebleBass tb(48000, 1);
    EXPECT_EQ(engineLog().count("not supported samplrate 48000"), 1);  // logged, still made
    tb.SetEnable(true);
    ASSERT_EQ(tb.SetValue(0), 0);
    std::vector<int32_t> s(480 * 10);
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int32_t>((i * 7919) % 20000) - 10000;
    auto orig = s;
    for (size_t off = 0; off < s.size(); off += 480) tb.Process(s.data() + off, 480, 48000, 1);
    // Each section's first-order branch delays by one frame.
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[1], 0);
    for (size_t i = 2; i < s.size(); ++i) ASSERT_EQ(s[i], orig[i - 2]) << i;
    // Disabled, the stage leaves samples alone.
    tb.SetEnable(false);
    auto again = orig;
    tb.Process(again.data(), 480, 48000, 1);
    EXPECT_EQ(again, orig);
}

}  // namespace
