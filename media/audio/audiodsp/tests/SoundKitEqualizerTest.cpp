#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "media/audio/audiodsp/include/AudioDsp.h"
#include "media/audio/audiodsp/src/source/SoundKitEqualizer.h"

namespace {

using namespace ZQAudio;

double sineDb(void* h, double hz) {
    std::vector<int16_t> out(480);
    double in = 0, o = 0;
    long n = 0;
    for (int b = 0; b < 60; ++b) {
        std::vector<int16_t> x(480);
        for (int i = 0; i < 480; ++i, ++n)
            x[i] = static_cast<int16_t>(std::lround(8000 * std::sin(2 * M_PI * hz * n / 48000)));
        SoundKit_GEQ_Process(h, x.data(), out.data(), 1);
        if (b >= 30)
            for (int i = 0; i < 480; ++i) in += double(x[i]) * x[i], o += double(out[i]) * out[i];
    }
    return 10 * std::log10(o / in);
}

TEST(SoundKitEqualizer, CoreSettersCheckTheirValues) {
    tGraphicEqChannel ch;
    tGraphicEqState st;
    SRSGraphicEqChannelInit(&ch);
    SRSGraphicEqStateInit44k(&ch, &st);
    EXPECT_EQ(GetSRSGraphicEqInputGain(&ch), 8225);
    EXPECT_EQ(SetSRSGraphicEqProcessEnable(&ch, 2), 3);
    EXPECT_EQ(GetSRSGraphicEqProcessEnable(&ch), 1);
    EXPECT_EQ(SetSRSGraphicEqBypassGain(&ch, -1), 1);
    EXPECT_EQ(GetSRSGraphicEqBypassGain(&ch), 32767);
    EXPECT_EQ(SetSRSGraphicEqBandGain(&ch, 10, 9000), 4);
    EXPECT_EQ(SetSRSGraphicEqBandGain(&ch, 3, 100), 0);
    int16_t g = 0;
    EXPECT_EQ(GetSRSGraphicEqBandGain(&ch, 3, &g), 1);
    EXPECT_EQ(g, 2056);
    EXPECT_EQ(GetSRSGraphicEqBandGain(&ch, 10, &g), 0);
    // Effective gain: the gain-modify coefficient applied to the Q13 band gain.
    EXPECT_EQ(st.gains[3], static_cast<int16_t>((-31101 * 2056 + 16384) >> 15));
    EXPECT_EQ(GetSRSGraphicEqNumBands(&ch), 10);
    EXPECT_EQ(GetSRSGraphicEqBandGainMin(&ch), 2056);
    EXPECT_EQ(GetSRSGraphicEqBandGainMax(&ch), 32767);
}

TEST(SoundKitEqualizer, BypassScalesByTheBypassGain) {
    void* h = SoundKit_GEQ_Create(48000, 4, 15);
    tGraphicEqChannel* ch = const_cast<tGraphicEqChannel*>(SoundKit_GEQ_Channel(h, 0));
    SetSRSGraphicEqProcessEnable(ch, 0);
    const int16_t in[4] = {32767, -32768, 1000, 0};
    int16_t out[4];
    EXPECT_EQ(SoundKit_GEQ_Process(h, in, out, 1), 0);
    EXPECT_EQ(out[0], 32766);
    EXPECT_EQ(out[1], -32767);
    EXPECT_EQ(out[2], (32767 * 1000 + 16384) >> 15);
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(SoundKit_GEQ_Process(h, nullptr, out, 1), -1);
    SoundKit_GEQ_Destroy(h);
    SoundKit_GEQ_Destroy(nullptr);
}

TEST(SoundKitEqualizer, DecibelsMapThroughTheInterpolatedTable) {
    const std::pair<float, int> rows[] = {{0, 8192},   {12, 32767},   {20, 32767},   {-12, 2056},
                                          {-30, 2056}, {-2.5f, 6144}, {-0.5f, 7700}, {11.5f, (29082 + 32767) / 2}};
    void* h = SoundKit_GEQ_Create(48000, 480, 15);
    for (auto [db, q13] : rows) {
        SoundKit_GEQ_SetGain(h, 4, db);
        EXPECT_EQ(SoundKit_GEQ_Channel(h, 0)->bandGains[4], q13) << db;
        EXPECT_EQ(SoundKit_GEQ_Channel(h, 1)->bandGains[4], q13) << db;
    }
    SoundKit_GEQ_SetGain(h, 10, 12);  // no such band: nothing changes
    for (int b = 0; b < 10; ++b)
        EXPECT_EQ(SoundKit_GEQ_Channel(h, 0)->bandGains[b], b == 4 ? (29082 + 32767) / 2 : 8192);
    SoundKit_GEQ_Destroy(h);
}

TEST(SoundKitEqualizer, ZerosStayZerosAndMemoryStaysClear) {
    void* h = SoundKit_GEQ_Create(48000, 480, 15);
    std::vector<int16_t> z(960, 0), out(960, 7);
    SoundKit_GEQ_Process(h, z.data(), out.data(), 2);
    for (int16_t v : out) ASSERT_EQ(v, 0);
    tGraphicEqChannel ch;
    tGraphicEqState st;
    SRSGraphicEqChannelInit(&ch);
    SRSGraphicEqStateInit48k(&ch, &st);
    std::vector<int16_t> zeros(100, 0);
    SRSMonoChannel m{zeros.data()};
    SRSGraphicEQ(&ch, &m, nullptr, 100);
    for (auto& band : st.mem)
        for (int16_t v : band) EXPECT_EQ(v, 0);
    SoundKit_GEQ_Destroy(h);
}

TEST(SoundKitEqualizer, FlatIsNearlyFlatAndEachBandLiftsItsOwnOctave) {
    void* flat = SoundKit_GEQ_Create(48000, 480, 15);
    for (double hz : {31.25, 125.0, 1000.0, 4000.0, 12000.0, 16000.0}) EXPECT_NEAR(sineDb(flat, hz), 0, 0.5) << hz;
    SoundKit_GEQ_Destroy(flat);
    // Band k (k < 8) reaches into the octave 31.25 * 2^k .. 31.25 * 2^(k+1);
    // two octaves away it changes little.
    for (int k = 0; k < 8; ++k) {
        void* h = SoundKit_GEQ_Create(48000, 480, 15);
        SoundKit_GEQ_SetGain(h, k, 12);
        const double lo = 31.25 * (1 << k), hi = 2 * lo;
        EXPECT_GT(std::max(sineDb(h, lo), sineDb(h, hi)), 8.5) << k;
        if (k >= 2) {
            EXPECT_LT(std::fabs(sineDb(h, lo / 4)), 2.5) << k;
        }
        if (k <= 5) {
            EXPECT_LT(std::fabs(sineDb(h, hi * 4)), 3.0) << k;
        }
        SoundKit_GEQ_Destroy(h);
    }
    void* top = SoundKit_GEQ_Create(48000, 480, 15);
    SoundKit_GEQ_SetGain(top, 9, 12);
    EXPECT_NEAR(sineDb(top, 16000), 12, 0.5);
    SoundKit_GEQ_SetGain(top, 9, -12);
    EXPECT_LT(sineDb(top, 16000), -9);
    SoundKit_GEQ_Destroy(top);
}

TEST(SoundKitEqualizer, ThirtyTwoBitStereoWritesBothChannelsAtTheFractionScale) {
    void* h = SoundKit_GEQ_Create(48000, 480, 15);
    void* h23 = SoundKit_GEQ_Create(48000, 480, 23);
    std::vector<int32_t> in(960), out(960), in23(960), out23(960);
    for (int i = 0; i < 960; ++i) {
        in[i] = static_cast<int32_t>(std::lround(5000 * std::sin(i * 0.05)));
        in23[i] = in[i] * 256;
    }
    EXPECT_EQ(SoundKit_GEQ_Process(h, in.data(), out.data(), 2), 960);
    EXPECT_EQ(SoundKit_GEQ_Process(h23, in23.data(), out23.data(), 2), 960);
    for (int i = 0; i < 960; ++i) EXPECT_EQ(out23[i], out[i] * 256) << i;
    SoundKit_GEQ_Destroy(h);
    SoundKit_GEQ_Destroy(h23);
}

TEST(SoundKitEqualizer, UnitMakesItsInstanceOnDemand) {
    IEqualizer* eq = CreateEqualizerEx(kEqualizerExSoundKit);
    ASSERT_NE(eq, nullptr);
    std::vector<short> x(480, 1000);
    EXPECT_EQ(eq->Process(x.data(), 480, 48000, 1, 16), 0);  // disabled
    EXPECT_EQ(x[0], 1000);
    eq->SetGain(-1, 12);  // ignored
    eq->SetGain(5, 12);
    eq->SetEnabled(true);
    EXPECT_EQ(eq->Process(x.data(), 480, 48000, 1, 16), 480);
    // The same gains through the instance directly give the same block.
    void* h = SoundKit_GEQ_Create(48000, 480, 15);
    SoundKit_GEQ_SetGain(h, 5, 12);
    std::vector<int16_t> ref(480, 1000);
    SoundKit_GEQ_Process(h, ref.data(), ref.data(), 1);
    for (int i = 0; i < 480; ++i) EXPECT_EQ(x[i], ref[i]);
    SoundKit_GEQ_Destroy(h);
    // A shorter block after a longer one is processed within its length.
    std::vector<short> small(160 * 2, 500);
    EXPECT_EQ(eq->Process(small.data(), 160, 16000, 2, 16), 320);
    eq->Flush();
    eq->Destroy();
}

// 32-bit blocks carry their own fraction bits: a block at another scale
// than the instance was made for gets an instance made for its scale (fresh
// memory, the stored gains), not the old shift's low bits.
TEST(SoundKitEqualizer, UnitFollowsTheFractionBitsOfEachBlock) {
    IEqualizer* eq = CreateEqualizerEx(kEqualizerExSoundKit);
    ASSERT_NE(eq, nullptr);
    eq->SetGain(3, 6);
    eq->SetEnabled(true);
    std::vector<short> first(480, 700);
    EXPECT_EQ(eq->Process(first.data(), 480, 48000, 1, 16), 480);
    std::vector<int> block(480);
    for (int i = 0; i < 480; ++i) block[i] = static_cast<int>(std::lround(3000 * std::sin(i * 0.07))) * 256;
    std::vector<int32_t> ref(block.begin(), block.end());
    EXPECT_EQ(eq->Process(block.data(), 480, 48000, 1, 32, 23), 480);
    void* h = SoundKit_GEQ_Create(48000, 480, 23);
    SoundKit_GEQ_SetGain(h, 3, 6);
    SoundKit_GEQ_Process(h, ref.data(), ref.data(), 1);
    for (int i = 0; i < 480; ++i) ASSERT_EQ(block[i], ref[i]) << i;
    SoundKit_GEQ_Destroy(h);
    eq->Destroy();
}

}  // namespace
