#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "media/audio/audio_engine/core/utility/Preamp.h"

namespace {

TEST(Preamp, GainClampAndActivity) {
    CPreamp p;
    p.SetEnable(true);
    p.SetGain(30);
    EXPECT_FLOAT_EQ(p.GetGain(), 20);
    EXPECT_NEAR(p.GetScale(), 10, 1e-4);
    p.SetGain(0.0005f);
    int16_t s[1] = {100};
    EXPECT_FALSE(p.Process(s, 1));
    p.SetScale(0.05f);
    EXPECT_FLOAT_EQ(p.GetGain(), -20);
    EXPECT_FLOAT_EQ(p.GetScale(), 0.05f);
    p.SetScale(1.0f);
    EXPECT_FALSE(p.IsNeedProcess());
}

TEST(Preamp, SaturatesAndRoundsHalfAwayFromZero) {
    CPreamp p;
    p.SetEnable(true);
    p.SetScale(2.0f);
    int16_t s[2] = {20000, -20000};
    ASSERT_TRUE(p.Process(s, 2));
    EXPECT_EQ(s[0], 32767);
    EXPECT_EQ(s[1], -32768);
    p.SetScale(0.5f);
    int16_t t[2] = {3, -3};
    ASSERT_TRUE(p.Process(t, 2));
    EXPECT_EQ(t[0], 2);
    EXPECT_EQ(t[1], -2);
    p.SetScale(0.0f);
    ASSERT_TRUE(p.Process(t, 2));
    EXPECT_EQ(t[0], 0);
    p.SetEnable(false);
    t[0] = 9;
    EXPECT_FALSE(p.Process(t, 2));
    EXPECT_EQ(t[0], 9);
}

// Volumes reach the pre-amplifier as SetScale(percent / 100) with no bound
// above: every product saturates, none wraps (a scale of 70 000 once turned
// 32 767 into -32 768), for the 16-bit and the 32-bit forms.
TEST(Preamp, VolumeTableFromSilenceToUnboundedScalesSaturates) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Row {
        float percent;
        bool processed;
        int16_t out16[6];  // of 32767, -32768, 1, -1, 0, 16384
        int32_t out32[4];  // of 32767, -32768, 1, 0
    };
    const Row rows[] = {
        {0, true, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0}},
        {5, true, {1638, -1638, 0, 0, 0, 819}, {1638, -1638, 0, 0}},
        {50, true, {16384, -16384, 1, -1, 0, 8192}, {16384, -16384, 1, 0}},
        {100, false, {32767, -32768, 1, -1, 0, 16384}, {32767, -32768, 1, 0}},
        {200, true, {32767, -32768, 2, -2, 0, 32767}, {65534, -65536, 2, 0}},
        {7000000, true, {32767, -32768, 32767, -32768, 0, 32767}, {2147483647, -2147483647 - 1, 70000, 0}},
        {1e12f, true, {32767, -32768, 32767, -32768, 0, 32767}, {2147483647, -2147483647 - 1, 2147483647, 0}},
        {kInf, true, {32767, -32768, 32767, -32768, 0, 32767}, {2147483647, -2147483647 - 1, 2147483647, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.percent);
        CPreamp p;
        p.SetEnable(true);
        p.SetScale(r.percent / 100.0f);
        int16_t s16[6] = {32767, -32768, 1, -1, 0, 16384};
        EXPECT_EQ(p.Process(s16, 6), r.processed);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(s16[i], r.out16[i]) << "16-bit sample " << i;
        int32_t s32[4] = {32767, -32768, 1, 0};
        EXPECT_EQ(p.Process(s32, 4), r.processed);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(s32[i], r.out32[i]) << "32-bit sample " << i;
    }
}

TEST(ToneChanger, DisabledLeavesTheOutputAlone) {
    ToneChanger tc(true);
    std::string out = "untouched";
    int16_t s[320] = {};
    EXPECT_EQ(tc.Process(s, 160, 2, out), -1);
    EXPECT_EQ(out, "untouched");
}

// Before its format is set an enabled changer still hands the block to the
// engine, which has no channel count to take it in and refuses it.
TEST(ToneChanger, AnEnabledChangerWithoutAFormatHandsTheBlockToTheEngine) {
    ToneChanger tc(true);
    tc.SetSemitone(2.0f);
    tc.SetEnabled(true);
    std::string out = "untouched";
    int16_t s[160] = {};
    EXPECT_THROW(tc.Process(s, 160, 1, out), std::runtime_error);
    EXPECT_EQ(out, "untouched");
}

// A block whose channel count is not the configured one goes on (logged):
// whatever its own layout, its samples per channel are fed as frames of the
// configured one.
TEST(ToneChanger, ABlockOfAnotherChannelCountFeedsItsSamplesPerChannelAsConfiguredFrames) {
    struct Row {
        int configured, given, framesFedPerBlock;
    };
    const Row rows[] = {{1, 2, 160}, {2, 1, 160}, {2, 2, 160}};
    const int blocks = 300, latencyBound = 4000;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.configured << " configured, " << r.given << " given");
        ToneChanger tc(true);
        tc.SetFsAndCh(16000, r.configured);
        tc.SetSemitone(0.0f);
        tc.SetEnabled(true);
        std::string block;
        long frames = 0;
        for (int b = 0; b < blocks; ++b) {
            int16_t s[320];
            for (int i = 0; i < 160 * r.given; ++i)
                s[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440.0 * (b * 160 + i / r.given) / 16000.0));
            const int n = tc.Process(s, 160, r.given, block);
            ASSERT_GE(n, 0);
            frames += n / 2 / r.configured;
        }
        EXPECT_LE(frames, long(r.framesFedPerBlock) * blocks);
        EXPECT_GT(frames, long(r.framesFedPerBlock) * blocks - latencyBound);
    }
}

// Frequency of the strongest zero-crossing rate, good enough for a sine.
double zeroCrossFreq(const std::vector<int16_t>& x, int rate) {
    int crossings = 0;
    for (size_t i = 1; i < x.size(); ++i)
        if ((x[i - 1] < 0) != (x[i] < 0)) ++crossings;
    return crossings / 2.0 / (static_cast<double>(x.size()) / rate);
}

TEST(ToneChanger, FiveSemitonesRaiseTheFrequencyByAFactorOf1335) {
    ToneChanger tc(true);
    tc.SetFsAndCh(16000, 1);
    EXPECT_GT(tc.SetSemitone(5.0f), 0);
    tc.SetEnabled(true);
    std::vector<int16_t> out;
    std::string block;
    int produced = 0;
    for (int b = 0; b < 200; ++b) {
        int16_t s[160];
        for (int i = 0; i < 160; ++i)
            s[i] = static_cast<int16_t>(10000 * std::sin(2 * M_PI * 300.0 * (b * 160 + i) / 16000.0));
        int n = tc.Process(s, 160, 1, block);
        ASSERT_GE(n, 0);
        produced += n;
        const int16_t* p = reinterpret_cast<const int16_t*>(block.data());
        out.insert(out.end(), p, p + block.size() / 2);
    }
    ASSERT_GT(out.size(), 16000u);
    std::vector<int16_t> tail(out.end() - 16000, out.end());
    EXPECT_NEAR(zeroCrossFreq(tail, 16000), 300.0 * std::pow(2.0, 5.0 / 12), 8.0);
    EXPECT_EQ(static_cast<size_t>(produced), out.size() * 2);
}

}  // namespace
