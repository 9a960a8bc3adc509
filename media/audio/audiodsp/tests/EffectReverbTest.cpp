#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "media/audio/audiodsp/src/source/EffectReverb.h"
#include "media/audio/audiodsp/tests/DecayTime.h"

namespace {

using reverbb::EffectReverb;

EffectReverb::Params defaults() { return reverbb::FactoryPresets[9].params; }

double rt60Of(double reverberance, int rate) {
    EffectReverb r;
    auto p = defaults();
    p.reverberance = reverberance;
    p.wetOnly = true;
    p.preDelay = 0;
    r.setParams(&p);
    r.ProcessInitialize(rate, 1, rate / 50);
    const int block = rate / 100;
    std::vector<double> h;
    for (int b = 0; b < 400; ++b) {
        std::vector<int> x(block, 0);
        if (b == 0) x[0] = 1 << 20;
        r.ProcessBlock(x.data(), block);
        for (int v : x) h.push_back(v);
    }
    return SchroederRt60(h, rate);
}

TEST(EffectReverb, PresetsAndParameterRanges) {
    EffectReverb r;
    EXPECT_FALSE(r.LoadFactoryPreset(10));
    EXPECT_EQ(r.params().roomSize, 75);
    EXPECT_TRUE(r.LoadFactoryPreset(8));
    EXPECT_EQ(r.params().reverberance, 90);
    EXPECT_EQ(r.params().dryGain, -20);
    EXPECT_STREQ(reverbb::FactoryPresets[8].name, "Cathedral");
    auto p = defaults();
    p.preDelay = 250;
    EXPECT_FALSE(r.setParams(&p));
    p = defaults();
    p.wetGain = 12;
    EXPECT_FALSE(r.setParams(&p));
    EXPECT_EQ(r.params().reverberance, 90);
    p = defaults();
    p.wetOnly = true;
    EXPECT_TRUE(r.setParams(&p));
    EXPECT_TRUE(r.params().wetOnly);
}

TEST(EffectReverb, FilterLengthsScaleWithRoomRateAndWidth) {
    EffectReverb r;
    auto p = defaults();
    p.roomSize = 0;
    r.setParams(&p);
    r.ProcessInitialize(48000, 2, 960);
    EXPECT_EQ(r.channelReverb(0)->chan[0].comb[0].size, 121u);
    p.roomSize = 100;
    p.stereoWidth = 100;
    r.setParams(&p);
    r.ProcessInitialize(44100, 2, 882);
    EXPECT_EQ(r.channelReverb(0)->chan[0].comb[0].size, 1116u);
    EXPECT_EQ(r.channelReverb(0)->chan[1].comb[0].size, 1128u);
    EXPECT_EQ(r.channelReverb(0)->chan[1].comb[1].size, 1176u);
    r.ProcessInitialize(44100, 1, 882);  // one channel: no spread
    EXPECT_EQ(r.channelReverb(0)->chan[1].comb[0].size, 1116u);
}

TEST(EffectReverb, FeedbackAndPreDelay) {
    const std::pair<double, float> rows[] = {{0, 0.3f}, {100, 0.98f}};
    for (auto [rev, fb] : rows) {
        EffectReverb r;
        auto p = defaults();
        p.reverberance = rev;
        p.preDelay = 20;
        r.setParams(&p);
        r.ProcessInitialize(44100, 1, 882);
        EXPECT_NEAR(r.channelReverb(0)->feedback, fb, 2e-3);
        EXPECT_EQ(reverbb::fifo_occupancy(&r.channelReverb(0)->input_fifo), 882u);
    }
}

TEST(EffectReverb, DecayGrowsWithReverberance) {
    const double shortTail = rt60Of(20, 44100), longTail = rt60Of(90, 44100);
    EXPECT_GT(shortTail, 0.05);
    EXPECT_GT(longTail, 2 * shortTail);
}

TEST(EffectReverb, DryPathScalingAndConversions) {
    EffectReverb r;
    auto p = defaults();
    p.dryGain = 10;
    p.preDelay = 0;
    r.setParams(&p);
    r.ProcessInitialize(48000, 1, 960);
    std::vector<short> x(480, 0);
    x[0] = -13000;  // about -41100 after +10 dB; the reverb adds nothing yet
    r.ProcessBlock(x.data(), 480);
    EXPECT_EQ(x[0], -32767);
    std::vector<int> w(480, 0);
    w[0] = 12650;
    r.ProcessInitialize(48000, 1, 960);
    r.ProcessBlock(w.data(), 480);
    EXPECT_EQ(w[0], static_cast<int>(std::trunc(static_cast<float>(std::pow(10.0, 0.5) * static_cast<float>(12650)))));
    EXPECT_GT(w[0], 40000);
}

TEST(EffectReverb, WetOnlyDropsTheDrySignal) {
    EffectReverb r;
    auto p = defaults();
    p.wetOnly = true;
    r.setParams(&p);
    r.ProcessInitialize(48000, 2, 960);
    std::vector<short> x(960, 10000);
    r.ProcessBlock(x.data(), 480);
    EXPECT_EQ(x[0], 0);  // nothing has come through the combs yet
    EXPECT_EQ(x[1], 0);
}

TEST(EffectReverb, OnlyWholeBlocksAreProcessed) {
    EffectReverb r;
    r.ProcessInitialize(16000, 1, 320);
    std::vector<short> x(250, 1000);
    EXPECT_EQ(r.ProcessBlock(x.data(), 250), 0);
    EXPECT_NE(x[0], 1000);    // dry -1 dB
    EXPECT_EQ(x[200], 1000);  // beyond the last whole block of 160
}

TEST(EffectReverb, QueueMovesDataInsteadOfGrowingForever) {
    reverbb::fifo_t f;
    reverbb::fifo_create(&f, sizeof(float));
    std::vector<float> chunk(1000, 1.0f);
    for (int i = 0; i < 100; ++i) {
        reverbb::fifo_write(&f, 1000, chunk.data());
        ASSERT_NE(reverbb::fifo_read(&f, 900, nullptr), nullptr);
    }
    EXPECT_EQ(reverbb::fifo_occupancy(&f), 10000u);
    EXPECT_LE(f.allocation, 16384u + 2 * 4000u + 40000u);
    EXPECT_EQ(reverbb::fifo_read(&f, 20000, nullptr), nullptr);
    reverbb::fifo_delete(&f);
}

}  // namespace
