#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "media/audio/audio_engine/PreProc/libAecMobile/AecMobile.h"
#include "media/audio/audio_engine/PreProc/libAecMobile/AecMobile_ns.h"
#include "media/audio/audio_engine/PreProc/libAecMobile/tests/AecTestSignals.h"
#include "media/audio/audio_engine/webrtc/modules/audio_processing/WebRtcCoreApi.h"

namespace {

using aectest::MakePath;
using aectest::Noise;
using aectest::Path;

struct Instance {
    Aecm_aec_t* p = nullptr;
    Instance() {
        int32_t err = -5;
        p = AecMobile_Creat(&err);
        EXPECT_NE(p, nullptr);
        EXPECT_EQ(err, -5);  // untouched on success
    }
    ~Instance() { EXPECT_EQ(AecMobile_Free(p), 0); }
};

TEST(AecMobileTest, ResultCodes) {
    Instance i;
    std::vector<int16_t> s(480, 0), o(480);
    int16_t count = 0;
    EXPECT_EQ(AecMobile_Creat(nullptr), nullptr);
    EXPECT_EQ(AecMobile_Process(i.p, s.data(), 160, o.data(), nullptr, nullptr, &count, nullptr, 1, 1), 5);
    EXPECT_EQ(AecMobile_Init(i.p, 16000, 16000, 8000), 1);
    EXPECT_EQ(i.p->processRate, 0);
    EXPECT_EQ(AecMobile_Init(i.p, 44100, 44100, 44100), 1);
    ASSERT_EQ(AecMobile_Init(i.p, 16000, 16000, 16000), 0);
    struct Far {
        const int16_t* data;
        int16_t count;
        int32_t result;
    } fars[] = {{s.data(), 160, 0}, {s.data(), 80, 0}, {s.data(), 320, 0}, {s.data(), 0, 4}, {nullptr, 160, 2}};
    for (const auto& f : fars) EXPECT_EQ(AecMobile_BufferFarend(i.p, f.data, f.count), f.result) << f.count;
    struct Near {
        int16_t n;
        int32_t result;
    } nears[] = {{160, 0}, {320, 0}, {240, 4}, {0, 4}};
    for (const auto& c : nears) {
        EXPECT_EQ(AecMobile_Process(i.p, s.data(), c.n, o.data(), nullptr, nullptr, &count, nullptr, 1, 1), c.result);
    }
    EXPECT_EQ(count, 240);  // written before the frame check
    EXPECT_EQ(AecMobile_Process(i.p, s.data(), 160, nullptr, nullptr, nullptr, &count, nullptr, 1, 1), 2);
    int16_t* bandsIn[3] = {s.data(), s.data() + 161, s.data() + 322};
    int16_t* bandsOut[3] = {o.data(), o.data() + 161, o.data() + 322};
    EXPECT_EQ(AecMobile_Process_Bands(i.p, bandsIn, 2, 161, bandsOut, nullptr, nullptr, nullptr, 1, 1), -1);
    EXPECT_EQ(AecMobile_Process_Bands(i.p, bandsIn, 3, 100, bandsOut, nullptr, nullptr, nullptr, 1, 1), -1);
    int32_t echo = -1;
    EXPECT_EQ(AecMobile_GetEchoState(i.p, &echo), 0);
    EXPECT_EQ(AecMobile_NotifySpeekerRouting(nullptr), 2);
    EXPECT_EQ(AecMobile_Free(nullptr), 2);
}

// An empty band, in one band or in two, is an empty call: 4, as for any call
// with no samples, not the -1 of a band layout the canceller does not take.
TEST(AecMobileTest, EmptyBandsAreAnEmptyCall) {
    Instance i;
    ASSERT_EQ(AecMobile_Init(i.p, 32000, 32000, 32000), 0);
    std::vector<int16_t> low(160, 0), high(160, 0);
    int16_t* in[2] = {low.data(), high.data()};
    for (int32_t bands : {1, 2})
        for (int16_t length : {int16_t(0), int16_t(-1)})
            EXPECT_EQ(AecMobile_Process_Bands(i.p, in, bands, length, in, nullptr, nullptr, nullptr, 1, 1), 4)
                << bands << " bands of " << length;
}

// A far-end frame the core cannot take (no initialisation yet, or a count no
// rate has) is refused by the core itself: -1, with the core's code saying why.
TEST(AecMobileTest, AFarEndTheCoreRefusesLeavesItsReason) {
    Instance i;
    std::vector<int16_t> s(320, 0);
    EXPECT_EQ(AecMobile_BufferFarend(i.p, s.data(), 160), -1);
    EXPECT_EQ(Aecm_get_error_code(i.p->aecm), 12002);
    ASSERT_EQ(AecMobile_Init(i.p, 16000, 16000, 16000), 0);
    EXPECT_EQ(AecMobile_BufferFarend(i.p, s.data(), 240), -1);
    EXPECT_EQ(Aecm_get_error_code(i.p->aecm), 12004);
    EXPECT_EQ(AecMobile_BufferFarend(i.p, s.data(), 160), 0);
}

// The far end comes in frames of 80, 160 or 320 samples whatever the
// processing rate (a render side may hand over 5, 10 or 20 ms at once): each
// is taken whole into the core's far-end ring.
TEST(AecMobileTest, AFarEndFrameOfAnyCountReachesTheCore) {
    struct Case {
        int rate;
        int16_t count;
    } cases[] = {{8000, 80}, {8000, 160}, {8000, 320}, {16000, 80}, {16000, 320}, {32000, 160}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.rate << " Hz, " << k.count << " samples");
        Instance i;
        ASSERT_EQ(AecMobile_Init(i.p, k.rate, k.rate, k.rate), 0);
        const auto far = Noise(k.count, 3000.f, 5);
        const size_t before = AecMobile_available_read(i.p->aecm->core->farIn);
        EXPECT_EQ(AecMobile_BufferFarend(i.p, far.data(), k.count), 0);
        EXPECT_EQ(AecMobile_available_read(i.p->aecm->core->farIn), before + static_cast<size_t>(k.count));
    }
}

// A capture frame the core refuses (its own initialisation did not take) has
// nothing cancelled from it: the near end passes as it came, not whatever the
// scratch frames held.
TEST(AecMobileTest, AFrameTheCoreRefusesPassesTheNearEnd) {
    Instance i;
    ASSERT_EQ(AecMobile_Init(i.p, 16000, 16000, 16000), 0);
    i.p->aecm->initMarker = 0;
    auto near = Noise(160, 4000.f, 3);
    std::vector<int16_t> out(160, 0);
    int16_t count = 0;
    EXPECT_EQ(AecMobile_Process(i.p, near.data(), 160, out.data(), nullptr, nullptr, &count, nullptr, 1, 0), -1);
    EXPECT_EQ(out, near);
}

TEST(AecMobileTest, BothSwitchesOffPassesTheNearEnd) {
    Instance i;
    ASSERT_EQ(AecMobile_Init(i.p, 16000, 16000, 16000), 0);
    auto near = Noise(1600, 4000.f, 8);
    std::vector<int16_t> out(1600);
    int16_t count = 0;
    for (int f = 0; f < 10; ++f)
        ASSERT_EQ(AecMobile_Process(i.p, near.data() + f * 160, 160, out.data() + f * 160, nullptr, nullptr, &count,
                                    nullptr, 0, 0),
                  0);
    EXPECT_EQ(out, near);
}

// Leaves loud samples where the next call's locals will lie.
[[gnu::noinline]] void DirtyTheStack() {
    int16_t junk[4096];
    for (int k = 0; k < 4096; ++k) junk[k] = static_cast<int16_t>(20000 + k % 7);
    // Kept: the writes must reach memory.
    asm volatile("" : : "r"(junk) : "memory");
}

// With the echo canceller off (or a frame it refused) nothing aligned the
// far end or delayed the near end: the band form hands out silence for them,
// not what its call's stack happened to hold.
TEST(AecMobileTest, BandsNotCancelledGiveSilentSideOutputs) {
    Instance i;
    ASSERT_EQ(AecMobile_Init(i.p, 32000, 32000, 32000), 0);
    auto low = Noise(160, 4000.f, 5), high = Noise(160, 2000.f, 6);
    std::vector<int16_t> outLow(160), outHigh(160), farLow(160, 1), farHigh(160, 1), nearLow(160, 1), nearHigh(160, 1);
    const int16_t* in[2] = {low.data(), high.data()};
    int16_t* outs[2] = {outLow.data(), outHigh.data()};
    int16_t* far[2] = {farLow.data(), farHigh.data()};
    int16_t* nearOut[2] = {nearLow.data(), nearHigh.data()};
    for (int f = 0; f < 3; ++f) {
        DirtyTheStack();
        ASSERT_EQ(AecMobile_Process_Bands(i.p, in, 2, 160, outs, far, nearOut, nullptr, 0, 0), 0);
        for (const auto* band : {&farLow, &farHigh, &nearLow, &nearHigh})
            EXPECT_EQ(*band, std::vector<int16_t>(160, 0)) << "frame " << f;
    }
}

// Two cancellers in one process: a delay change of one drives the
// overdrive of every suppressor in the process, each of its estimates taking
// one of the 50 from the one count.
TEST(AecMobileTest, ADelayChangeDrivesEverySuppressorInTheProcess) {
    Instance a, b;
    ASSERT_EQ(AecMobile_Init(a.p, 16000, 16000, 16000), 0);
    ASSERT_EQ(AecMobile_Init(b.p, 16000, 16000, 16000), 0);
    auto near = Noise(160, 3000.f, 4);
    std::vector<int16_t> far(160, 0), out(160);
    int16_t count = 0;
    // The first block applies a's first delay: a change, and a's suppressor
    // takes one of the 50.
    ASSERT_EQ(AecMobile_BufferFarend(a.p, far.data(), 160), 0);
    ASSERT_EQ(AecMobile_Process(a.p, near.data(), 160, out.data(), nullptr, nullptr, &count, nullptr, 1, 1), 0);
    EXPECT_EQ(Ns_DelayDrifting(), 49);
    // b's canceller is off: its suppressor alone takes the next one, with the
    // largest overdrive.
    ASSERT_EQ(AecMobile_Process(b.p, near.data(), 160, out.data(), nullptr, nullptr, &count, nullptr, 0, 1), 0);
    EXPECT_EQ(Ns_DelayDrifting(), 48);
    int32_t state = 0;
    EXPECT_EQ(AecMobile_GetEchoState(b.p, &state), 0);
    EXPECT_EQ(state, 1);
}

// At every rate the block filter has six partitions of one block.
TEST(AecMobileTest, TheBlockFilterHasSixPartitionsAtEveryRate) {
    for (int rate : {8000, 16000, 32000}) {
        SCOPED_TRACE(rate);
        Instance i;
        ASSERT_EQ(AecMobile_Init(i.p, rate, rate, rate), 0);
        EXPECT_EQ(i.p->block->st.M, 6);
        EXPECT_EQ(i.p->block->st.F, rate / 125);
    }
}

// Past the filter's first phase, with a far end the near end holds nothing
// of (the filter explains none of its output), a change of the applied delay
// still reaches the suppressor: every change does.
TEST(AecMobileTest, EveryDelayChangeReachesTheSuppressor) {
    Instance i;
    ASSERT_EQ(AecMobile_Init(i.p, 16000, 16000, 16000), 0);
    const int frames = 300;  // 375 blocks
    auto far = Noise(160 * frames, 3000.f, 41), near = Noise(160 * (frames + 1), 1000.f, 42);
    std::vector<int16_t> out(160);
    int16_t count = 0;
    for (int f = 0; f < frames; ++f) {
        ASSERT_EQ(AecMobile_BufferFarend(i.p, far.data() + f * 160, 160), 0);
        ASSERT_EQ(
            AecMobile_Process(i.p, near.data() + f * 160, 160, out.data(), nullptr, nullptr, &count, nullptr, 1, 1), 0);
    }
    ASSERT_GE(i.p->block->st.blockCount, 250);
    ASSERT_EQ(Ns_DelayDrifting(), 0);  // the first change's count has run out
    // The estimate stays where it was (none comes from unrelated noise); an
    // applied delay set apart from it makes the next block a change.
    AecmCore_t* core = i.p->aecm->core;
    ASSERT_EQ(core->appliedDelay, 21);
    core->appliedDelay = 5;
    ASSERT_EQ(AecMobile_BufferFarend(i.p, far.data(), 160), 0);
    ASSERT_EQ(
        AecMobile_Process(i.p, near.data() + frames * 160, 160, out.data(), nullptr, nullptr, &count, nullptr, 1, 1),
        0);
    EXPECT_EQ(core->appliedDelay, 21);
    EXPECT_EQ(Ns_DelayDrifting(), 49);
}

// The whole canceller, full band at 16 kHz and in two bands at 32 kHz: the
// delay report matches the echo path and the echo falls by at least 20 dB.
TEST(AecMobileTest, CancelsEchoFullBandAndInBands) {
    struct Case {
        int rate, delayMs;
        bool bands;
    } cases[] = {{16000, 72, false}, {32000, 48, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.rate);
        Instance i;
        ASSERT_EQ(AecMobile_Init(i.p, k.rate, k.rate, k.rate), 0);
        AecMobile_SetAecNewOn(i.p, 1);
        const int L = k.rate / 100, seconds = 8;
        Path p = MakePath(k.rate, seconds, k.delayMs * k.rate / 1000);
        // The band form takes the near end already split.
        int32_t st1[6] = {}, st2[6] = {};
        std::vector<int16_t> out(p.near.size()), ref = p.near;  // ref: bands side by side in the band form
        for (int f = 0; f < 100 * seconds; ++f) {
            ASSERT_EQ(AecMobile_BufferFarend(i.p, p.far.data() + f * L, static_cast<int16_t>(L)), 0);
            int16_t* o = out.data() + f * L;
            if (!k.bands) {
                int16_t count = 0;
                ASSERT_EQ(AecMobile_Process(i.p, p.near.data() + f * L, static_cast<int16_t>(L), o, nullptr, nullptr,
                                            &count, nullptr, 1, 1),
                          0);
                continue;
            }
            int16_t lo[160], hi[160], olo[160], ohi[160];
            WebRtcSpl_AnalysisQMF(p.near.data() + f * L, L, lo, hi, st1, st2);
            const int16_t* in[2] = {lo, hi};
            int16_t* outs[2] = {olo, ohi};
            int16_t* none[2] = {nullptr, nullptr};
            ASSERT_EQ(AecMobile_Process_Bands(i.p, in, 2, 160, outs, none, none, nullptr, 1, 1), 0);
            for (int s = 0; s < 160; ++s) {
                o[2 * s] = olo[s];
                o[2 * s + 1] = ohi[s];
                ref[f * L + 2 * s] = lo[s];
                ref[f * L + 2 * s + 1] = hi[s];
            }
        }
        EXPECT_NEAR(AecMobile_getDelay(i.p), k.delayMs, 8);
        double en = 0, eo = 0;
        for (size_t s = ref.size() - 2 * k.rate; s < ref.size(); ++s) {
            en += static_cast<double>(ref[s]) * ref[s];
            eo += static_cast<double>(out[s]) * out[s];
        }
        EXPECT_GT(10 * std::log10(en / (eo + 1)), 20.0);
    }
}

}  // namespace
