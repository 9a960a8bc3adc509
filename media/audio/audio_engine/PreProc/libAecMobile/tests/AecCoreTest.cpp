#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "media/audio/audio_engine/PreProc/libAecMobile/tests/AecTestSignals.h"
#include "media/audio/audio_engine/PreProc/libAecMobile/AecMobile_aeccore.h"
#include "media/audio/audio_engine/base/testing/EngineLogCapture.h"

namespace {

struct Block {
    AecBlockHandle* h = nullptr;
    Block() { EXPECT_EQ(Aec_Creat(&h), 0); }
    ~Block() { Aec_Free(h); }
};

using aectest::Noise;

// Room-like echo path: a pure delay then an exponentially decaying tail.
std::vector<float> EchoPath(int delay, int tail, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> g(0.f, 1.f);
    std::vector<float> h(delay + tail, 0.f);
    h[delay] = 0.5f;
    for (int i = 1; i < tail; ++i) h[delay + i] = 0.2f * g(rng) * std::exp(-i / (tail / 5.f));
    return h;
}

std::vector<int16_t> Convolve(const std::vector<int16_t>& x, const std::vector<float>& h) {
    std::vector<int16_t> y(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        float s = 0;
        for (size_t k = 0; k < h.size() && k <= i; ++k) s += h[k] * x[i - k];
        y[i] = static_cast<int16_t>(std::clamp(s, -32768.f, 32767.f));
    }
    return y;
}

// Only the transform size, the rate and memory refuse: a block size whose
// transform is not one of 128..1024 points, or a rate the non-linear stage
// does not run at. The partition count is the echo core's, never refused.
TEST(AecCoreTest, InitRefusesWhatTheTransformsAndTheRatesCannotTake) {
    Block b;
    struct Case {
        int F, M, rate, result;
    } cases[] = {{128, 6, 16000, 0}, {64, 6, 8000, 0},     {256, 6, 32000, 0},  {128, 5, 16000, 0}, {128, 0, 16000, 0},
                 {48, 6, 8000, -1},  {1024, 6, 32000, -1}, {128, 6, 44100, -1}, {128, 1, 16000, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.F << " " << c.M << " " << c.rate);
        EXPECT_EQ(Aec_Init(b.h, c.F, c.M, c.rate), c.result);
    }
    EXPECT_EQ(Aec_Init(nullptr, 128, 6, 16000), -1);
    EXPECT_EQ(Aec_Free(nullptr), 0);
}

// The arrays are laid out for the rate, with room for six partitions
// whatever M the filter runs with: 8000 and 16000 have their own layouts and
// every other rate takes 32000's. The same rate again keeps its buffer and
// zeroes it.
TEST(AecCoreTest, TheArraysAreLaidOutForTheRate) {
    struct Case {
        int rate, F, M;
        long xFloats, wFloats, bins;
    } cases[] = {{8000, 64, 6, 896, 768, 65},
                 {16000, 128, 3, 1792, 1536, 129},
                 {32000, 256, 1, 3584, 3072, 257},
                 {11025, 64, 6, 3584, 3072, 257}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        Block b;
        ECState& st = b.h->st;
        ASSERT_TRUE(ECStateArrCreatInit(&st, c.rate));
        EXPECT_EQ(st.rate, c.rate);
        EXPECT_EQ(st.W - st.X, c.xFloats);
        EXPECT_EQ(st.power - st.W, c.wFloats);
        EXPECT_EQ(st.power_1 - st.power, c.bins);
        const float* buffer = st.buffer;
        st.W[3] = 5.f;
        ASSERT_TRUE(ECStateArrCreatInit(&st, c.rate));
        EXPECT_EQ(st.buffer, buffer);
        EXPECT_EQ(st.W[3], 0.f);
        if (c.rate == 11025) continue;  // the non-linear stage refuses it
        ASSERT_EQ(Aec_Init(b.h, c.F, c.M, c.rate), 0);
        EXPECT_EQ(st.buffer, buffer);
        EXPECT_EQ(st.W - st.X, c.xFloats);
    }
}

// Until the filter has adapted, rates up to 16 kHz start their partitions
// at 0.9 and step by 0.9 / (M * power + 10); 32 kHz starts them at 1/M and
// steps by 0.9 / (power + 10). A reset starts them again the same way.
TEST(AecCoreTest, InitialStepAndProportionByRate) {
    struct Case {
        int rate;
        float prop, share;
    } cases[] = {{8000, 0.9f, 6.f}, {16000, 0.9f, 6.f}, {32000, 1.f / 6, 1.f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        Block b;
        const int F = c.rate / 125;
        ASSERT_EQ(Aec_Init(b.h, F, 6, c.rate), 0);
        EXPECT_FLOAT_EQ(b.h->st.prop[0], c.prop);
        b.h->st.resetRequest = 1;
        auto far = Noise(F * 2, 3000.f, 1);
        std::vector<int16_t> near(F, 0), out(F), echo(F);
        for (int blk = 0; blk < 2; ++blk) {
            Aec_ProcessBlock(b.h, near.data(), far.data() + blk * F, out.data(), echo.data());
            EXPECT_FLOAT_EQ(b.h->st.power_1[5], 0.9f / (c.share * b.h->st.power[5] + 10)) << blk;
            EXPECT_FLOAT_EQ(b.h->st.prop[5], c.prop);
        }
    }
}

// With a silent far end the filter stays empty and the output is the near end
// through pre- and de-emphasis (within truncation).
TEST(AecCoreTest, SilentFarEndPassesNearEnd) {
    Block b;
    ASSERT_EQ(Aec_Init(b.h, 128, 6, 16000), 0);
    b.h->st.resetRequest = 1;
    auto near = Noise(128 * 50, 5000.f, 2);
    std::vector<int16_t> far(128, 0), out(128), echo(128);
    for (int blk = 0; blk < 50; ++blk) {
        Aec_ProcessBlock(b.h, near.data() + blk * 128, far.data(), out.data(), echo.data());
        for (int i = 0; i < 128; ++i) {
            ASSERT_NEAR(out[i], near[blk * 128 + i], 2) << blk << " " << i;
            ASSERT_EQ(echo[i], near[blk * 128 + i] - out[i]);
        }
    }
    for (int i = 0; i < 256 * 6; ++i) ASSERT_EQ(b.h->st.W[i], 0.f);
}

// Far-end noise through a delayed, decaying echo path within the filter's
// reach: after convergence the echo is reduced by at least 20 dB.
TEST(AecCoreTest, ConvergesOnAConvolutionEchoPath) {
    struct Case {
        int rate, delay, tail, F;
    } cases[] = {{8000, 40, 150, 64}, {16000, 100, 300, 128}, {32000, 200, 600, 256}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " " << c.F);
        Block b;
        const int F = c.F;
        ASSERT_EQ(Aec_Init(b.h, F, 6, c.rate), 0);
        b.h->st.resetRequest = 1;
        const int n = c.rate * 8;
        auto far = Noise(n, 3000.f, 3);
        auto near = Convolve(far, EchoPath(c.delay, c.tail, 4));
        std::vector<int16_t> out(n), echo(F);
        for (int i = 0; i + F <= n; i += F)
            Aec_ProcessBlock(b.h, near.data() + i, far.data() + i, out.data() + i, echo.data());
        double en = 0, eo = 0;
        for (int i = n - 2 * c.rate; i < n; ++i) {
            en += static_cast<double>(near[i]) * near[i];
            eo += static_cast<double>(out[i]) * out[i];
        }
        const double erle = 10 * std::log10(en / (eo + 1));
        EXPECT_GT(erle, 20.0);
        // Converged this well, the filter reports next to no leakage (and so
        // keeps its fixed step, which the adaptive one needs a leakage to leave).
        EXPECT_LE(b.h->st.leak, 0.03f);
        EXPECT_EQ(b.h->st.dominant, c.delay / F);
    }
}

// A filter blown far past the signal is restarted after 25 bad blocks; the
// block counter carries on.
TEST(AecCoreTest, DivergedFilterIsRestarted) {
    auto& log = audiotest::EngineLogCapture::instance();
    log.clear();
    Block b;
    ASSERT_EQ(Aec_Init(b.h, 128, 6, 16000), 0);
    b.h->st.resetRequest = 1;
    auto far = Noise(128, 8000.f, 6);
    std::vector<int16_t> near(128, 100), out(128), echo(128);
    Aec_ProcessBlock(b.h, near.data(), far.data(), out.data(), echo.data());  // consumes the reset
    for (int blk = 0; blk < 25; ++blk) {
        for (int i = 0; i < 256 * 6; ++i) b.h->st.W[i] = 1e4f;
        Aec_ProcessBlock(b.h, near.data(), far.data(), out.data(), echo.data());
        if (blk < 24) {
            ASSERT_EQ(b.h->st.divergence, 2 * (blk + 1));
        }
    }
    EXPECT_EQ(log.count("aec echo case is very bad"), 25);
    EXPECT_EQ(log.count("echo canceller reset when screwed_up=50."), 1);
    EXPECT_EQ(b.h->st.divergence, 0);
    EXPECT_EQ(b.h->st.W[7], 0.f);
    EXPECT_EQ(b.h->st.blockCount, 26);
    EXPECT_EQ(log.count("start aec but reset flag wrong"), 0);
}

// A filter that learnt an echo path and is then held at `gain` times those
// taps misses the near end by (gain - 1) times the echo: 3 and 14 dB over the
// microphone are overshoots the filter may still come back from; 23 dB over
// it (more than 20), held for 50 blocks, the filter has diverged and starts
// again.
TEST(AecCoreTest, AFilterHeldAboveTheMicrophoneIsRestarted) {
    struct Case {
        float gain;  // output (gain - 1) times the echo: 3, 14 and 23 dB over it
        bool restarted;
    } cases[] = {{2.41f, false}, {6.01f, false}, {15.1f, true}};
    const int F = 128, M = 6, blocks = 600;
    const auto far = Noise(F * blocks, 3000.f, 12);
    std::vector<int16_t> near(far.size());
    for (size_t i = 0; i < far.size(); ++i) near[i] = static_cast<int16_t>(far[i] / 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "gain " << c.gain);
        Block b;
        ASSERT_EQ(Aec_Init(b.h, F, M, 16000), 0);
        b.h->st.resetRequest = 1;
        std::vector<int16_t> out(F), echo(F);
        int blk = 0;
        for (; blk < 400; ++blk)
            Aec_ProcessBlock(b.h, near.data() + blk * F, far.data() + blk * F, out.data(), echo.data());
        const std::vector<float> learnt(b.h->st.W, b.h->st.W + 2 * F * M);
        ASSERT_GT(std::fabs(learnt[2]), 0.f);
        bool wasRestarted = false;
        for (; blk < 460 && !wasRestarted; ++blk) {
            for (size_t i = 0; i < learnt.size(); ++i) b.h->st.W[i] = c.gain * learnt[i];
            Aec_ProcessBlock(b.h, near.data() + blk * F, far.data() + blk * F, out.data(), echo.data());
            wasRestarted = b.h->st.W[2] == 0.f && b.h->st.sumAdapt == 0.f;
        }
        EXPECT_EQ(wasRestarted, c.restarted);
        if (c.restarted) {
            EXPECT_EQ(blk, 450);  // the 50th block over the microphone
        }
    }
}

TEST(AecCoreTest, FirstBlockWithoutResetIsLoggedOnce) {
    auto& log = audiotest::EngineLogCapture::instance();
    log.clear();
    Block b;
    ASSERT_EQ(Aec_Init(b.h, 64, 6, 8000), 0);
    std::vector<int16_t> z(64, 0), out(64), echo(64);
    for (int i = 0; i < 3; ++i) Aec_ProcessBlock(b.h, z.data(), z.data(), out.data(), echo.data());
    EXPECT_EQ(log.count("start aec but reset flag wrong"), 1);
}

// The fixed step of the first 250 blocks is the start's alone: a filter
// restarted after it diverged goes back to the fixed step but takes the
// adaptive one again as soon as it has stepped past its partitions' worth,
// because a restart keeps the block count.
TEST(AecCoreTest, ARestartedFilterAdaptsAgainWithoutTheFirstPhase) {
    const int F = 128, M = 6, blocks = 400;
    const auto far = Noise(F * blocks, 3000.f, 41);
    std::vector<int16_t> near(far.size());
    for (size_t i = 0; i < far.size(); ++i) near[i] = static_cast<int16_t>(far[i] / 2);
    Block b;
    ASSERT_EQ(Aec_Init(b.h, F, M, 16000), 0);
    b.h->st.resetRequest = 1;
    std::vector<int16_t> out(F), echo(F);
    int blk = 0;
    for (; blk < 260; ++blk) {
        Aec_ProcessBlock(b.h, near.data() + blk * F, far.data() + blk * F, out.data(), echo.data());
        if (blk < kAecFirstPhaseBlocks - 1) {
            ASSERT_EQ(b.h->st.adapted, 0) << blk;
        }
    }
    // Blown up: 25 bad blocks restart it.
    int restartedAt = -1;
    for (int i = 0; i < 25; ++i, ++blk) {
        for (int j = 0; j < 2 * F * M; ++j) b.h->st.W[j] = 1e4f;
        Aec_ProcessBlock(b.h, near.data() + blk * F, far.data() + blk * F, out.data(), echo.data());
        if (b.h->st.divergence == 0) restartedAt = blk;
    }
    ASSERT_EQ(restartedAt, blk - 1);
    EXPECT_EQ(b.h->st.adapted, 0);
    EXPECT_EQ(b.h->st.blockCount, blk);
    int adaptedAt = -1;
    for (; blk < blocks && adaptedAt < 0; ++blk) {
        Aec_ProcessBlock(b.h, near.data() + blk * F, far.data() + blk * F, out.data(), echo.data());
        if (b.h->st.adapted) adaptedAt = blk;
    }
    ASSERT_GE(adaptedAt, 0) << "still in the fixed step";
    // Its step sum passes M after eight blocks of 0.9.
    EXPECT_LE(adaptedAt - restartedAt, 12);
}

// A filter far past the signal drives the output beyond 16 bits: each sample
// is held at the end of the range on its own side, never wrapped, and the
// echo block (near end minus output) saturates on its own.
TEST(AecCoreTest, OutputAndEchoSaturateEachOnItsOwn) {
    const int F = 128, M = 6;
    Block b;
    ASSERT_EQ(Aec_Init(b.h, F, M, 16000), 0);
    b.h->st.resetRequest = 1;
    const auto far = Noise(F * 3, 8000.f, 43);
    const std::vector<int16_t> near(F, -30000);
    std::vector<int16_t> out(F), echo(F);
    int high = 0, low = 0;
    for (int blk = 0; blk < 3; ++blk) {
        for (int j = 0; j < 2 * F * M; ++j) b.h->st.W[j] = -1e4f;
        Aec_ProcessBlock(b.h, near.data(), far.data() + blk * F, out.data(), echo.data());
        if (blk == 0) continue;  // the far end is still filling the filter
        for (int i = 0; i < F; ++i) {
            SCOPED_TRACE(testing::Message() << blk << " " << i);
            ASSERT_TRUE(out[i] == 32767 || out[i] == -32768) << out[i];
            EXPECT_EQ(echo[i], out[i] == 32767 ? -32768 : 2768);
            (out[i] == 32767 ? high : low) += 1;
        }
    }
    EXPECT_GT(high, 0);
    EXPECT_GT(low, 0);
}

}  // namespace
