#include "media/audio/audio_engine/core/fast_conv/EqReverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int kFraction = 23;
constexpr double kFull = double(1 << kFraction);

std::vector<int> sine(int count, double freq, int rate, double amplitude) {
    std::vector<int> v(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) v[i] = int(amplitude * kFull * std::sin(2 * M_PI * freq * i / rate));
    return v;
}

// Runs the whole signal through the unit block by block and then drains it;
// the output is everything returned, in order.
std::vector<int> runAll(EqReverb& unit, std::vector<int> in, int block, int rate, int* zeroCalls = nullptr) {
    std::vector<int> out;
    int leadingZeros = 0;
    bool started = false;
    for (size_t at = 0; at + block <= in.size(); at += block) {
        const int r = unit.Process(in.data() + at, block, rate, 1, 16, kFraction);
        if (r == block) {
            started = true;
            out.insert(out.end(), in.begin() + at, in.begin() + at + block);
        } else {
            EXPECT_EQ(r, 0);
            EXPECT_FALSE(started) << "a gap after the first output";
            ++leadingZeros;
        }
    }
    std::vector<int> tail(block);
    for (int guard = 0; guard < 1000 && unit.Flush(tail.data(), block, rate, 1, 16, kFraction) == block; ++guard)
        out.insert(out.end(), tail.begin(), tail.end());
    if (zeroCalls) *zeroCalls = leadingZeros;
    return out;
}

double rms(const std::vector<int>& v, size_t from, size_t to) {
    double acc = 0;
    for (size_t i = from; i < to; ++i) acc += double(v[i]) * v[i];
    return std::sqrt(acc / double(to - from));
}

TEST(EqReverb, FirstOutputAfterTheFilterLengthWith441SampleBlocks) {
    EqReverb unit;
    unit.SetEqualizerEnable(true);
    ASSERT_TRUE(unit.IsEqaulizerEnabled());
    std::vector<int> block(441, 1000);
    for (int call = 1; call <= 149; ++call)
        ASSERT_EQ(unit.Process(block.data(), 441, 44100, 1, 16, kFraction), 0) << "call " << call;
    EXPECT_EQ(unit.Process(block.data(), 441, 44100, 1, 16, kFraction), 441);
    EXPECT_EQ(EqReverb::Latency(441), 149 * 441);
    EXPECT_EQ(EqReverb::Latency(512), 65536);
}

TEST(EqReverb, StereoAndIdleUnitsLeaveTheBlockAlone) {
    EqReverb unit;
    std::vector<int> block(882, 1234);
    EXPECT_EQ(unit.Process(block.data(), 441, 44100, 1, 16, kFraction), 0) << "nothing enabled";
    unit.SetEqualizerEnable(true);
    EXPECT_EQ(unit.Process(block.data(), 441, 44100, 2, 16, kFraction), 0);
    for (int v : block) ASSERT_EQ(v, 1234);
    EXPECT_EQ(unit.Flush(block.data(), 441, 44100, 1, 16, kFraction), 0) << "no filter measured yet";
}

// The fast path equals the equaliser and reverb run directly, delayed by the
// latency, for every output whose inputs lie within the filter length.
TEST(EqReverb, EqualsTheDirectChainDelayedByItsLatency) {
    constexpr int kRate = 48000, kBlock = 480;
    const float gains[11] = {0, 6, 3, 0, -3, -6, 0, 4, 2, 0, -2};
    EqReverb unit;
    unit.SetEqualizerEnable(true);
    unit.SetEqGains(gains, true);
    unit.SetReverbExEnable(true);
    unit.SetReverbPreset(2);

    IEqualizer* eq = CreateEqualizerEx(kEqualizerExBand);
    IReverb* reverb = CreateEReverbEx();
    eq->SetEnabled(true);
    eq->SetGain(-1, gains[0]);
    for (int b = 0; b < 10; ++b) eq->SetGain(b, gains[b + 1]);
    reverb->SetPreset(2);
    reverb->SetEnabled(true);

    const int total = 200 * kBlock;
    std::vector<int> in(total, 0);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-0.2, 0.2);
    for (int i = 0; i < 4000; ++i) in[i] = int(u(rng) * kFull);
    std::vector<int> direct = in;
    for (int at = 0; at < total; at += kBlock) {
        eq->Process(direct.data() + at, kBlock, kRate, 1, 16, kFraction);
        reverb->Process(direct.data() + at, kBlock, kRate, 1, 16, kFraction);
    }
    DestroyDsp(eq);
    DestroyDsp(reverb);

    int zeros = 0;
    const auto out = runAll(unit, in, kBlock, kRate, &zeros);
    const int latency = EqReverb::Latency(kBlock);
    EXPECT_EQ(zeros * kBlock, latency);
    ASSERT_EQ(out.size(), size_t(total)) << "every input sample comes out once";
    const double level = rms(direct, 0, 4000);
    ASSERT_GT(level, 0.01 * kFull);
    double worst = 0;
    for (int t = 0; t < 60000; ++t) worst = std::max(worst, std::abs(double(out[t]) - direct[t]));
    EXPECT_LT(worst, 1e-4 * kFull) << "largest difference in full-scale units: " << worst / kFull;
}

// With the preamp flag the first value is the preamp, which shifts every
// band; without it the first value is the lowest band only. The unit's level
// for a 1 kHz tone matches an equaliser set up each way directly.
TEST(EqReverb, EqGainsReadElevenValuesWithPreampAndTenWithout) {
    constexpr int kRate = 44100, kBlock = 441;
    float gains[11] = {-6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const auto tone = sine(300 * kBlock, 1000, kRate, 0.25);
    auto directLevel = [&](int band) {
        IEqualizer* eq = CreateEqualizerEx(kEqualizerExBand);
        eq->SetEnabled(true);
        eq->SetGain(band, -6);
        auto v = tone;
        for (size_t at = 0; at < v.size(); at += kBlock) eq->Process(v.data() + at, kBlock, kRate, 1, 16, kFraction);
        DestroyDsp(eq);
        return rms(v, 20000, 120000);
    };
    const double preampLevel = directLevel(-1), lowBandLevel = directLevel(0);
    ASSERT_LT(preampLevel, 0.7 * lowBandLevel) << "the two readings must differ for the test to tell them apart";

    EqReverb withPreamp;
    withPreamp.SetEqualizerEnable(true);
    withPreamp.SetEqGains(gains, true);
    const auto a = runAll(withPreamp, tone, kBlock, kRate);
    EqReverb without;
    without.SetEqualizerEnable(true);
    without.SetEqGains(gains, false);
    const auto b = runAll(without, tone, kBlock, kRate);
    ASSERT_EQ(a.size(), tone.size());
    ASSERT_EQ(b.size(), tone.size());
    EXPECT_NEAR(rms(a, 20000, 120000) / preampLevel, 1.0, 0.01);
    EXPECT_NEAR(rms(b, 20000, 120000) / lowBandLevel, 1.0, 0.01);
}

// The reverb slot keeps the first kind enabled: the classic reverb (which
// leaves 32-bit blocks alone) does not replace an enabled freeverb reverb,
// and switching the classic one off removes whichever occupies the slot.
TEST(EqReverb, ReverbSlotKeepsTheFirstKind) {
    constexpr int kRate = 44100, kBlock = 441;
    std::vector<int> click(200 * kBlock, 0);
    click[0] = int(0.5 * kFull);
    EqReverb classicOnly;
    classicOnly.SetReverbEnable(true);
    const auto dry = runAll(classicOnly, click, kBlock, kRate);
    ASSERT_EQ(dry.size(), click.size());
    EXPECT_EQ(rms(dry, 2000, 40000), 0.0) << "the classic reverb has no 32-bit path";

    EqReverb unit;
    unit.EnableReverbFv3(true);
    unit.SetReverbEnable(true);
    ASSERT_TRUE(unit.IsReverbEnabled());
    const auto out = runAll(unit, click, kBlock, kRate);
    ASSERT_EQ(out.size(), click.size());
    EXPECT_GT(rms(out, 2000, 40000), 1e-5 * kFull) << "a freeverb tail follows the click";
    unit.SetReverbEnable(false);
    EXPECT_FALSE(unit.IsReverbEnabled());
    EXPECT_FALSE(unit.SetReverbPreset(3));
    unit.SetReverbEnable(true);
    EXPECT_TRUE(unit.IsReverbEnabled());
    EXPECT_TRUE(unit.SetReverbPreset(3));
}

TEST(EqReverb, SoundKitSwitchReturnsThePreviousType) {
    EqReverb unit;
    EXPECT_EQ(unit.EnableSoundKitEq(true), 0);
    EXPECT_EQ(unit.EnableSoundKitEq(false), 1);
    EXPECT_EQ(unit.EnableSoundKitEq(false), 0);
}

}  // namespace
