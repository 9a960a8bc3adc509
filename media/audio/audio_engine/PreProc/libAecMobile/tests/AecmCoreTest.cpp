#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "media/audio/audio_engine/PreProc/libAecMobile/AecMobile_aecmcore.h"
#include "media/audio/audio_engine/PreProc/libAecMobile/tests/AecTestSignals.h"
#include "media/audio/audio_engine/base/testing/EngineLogCapture.h"

namespace {

using aectest::Noise;

struct Canceller {
    Aecm_aec_t inst{};
    explicit Canceller(int rate, bool nlp = true) {
        EXPECT_EQ(Aecm_Create(&inst.aecm), 0);
        EXPECT_EQ(Aec_Creat(&inst.block), 0);
        EXPECT_EQ(Aecm_Init(inst.aecm, rate), 0);
        EXPECT_EQ(Aec_Init(inst.block, rate / 125, 6, rate), 0);
        Set_aec_new(inst.aecm, nlp ? 1 : 0);
    }
    ~Canceller() {
        Aecm_Free(inst.aecm);
        Aec_Free(inst.block);
    }
};

using aectest::MakePath;
using aectest::Path;

TEST(AecmCoreTest, BadCallsAreRefusedWithCodes) {
    AecmInst_t* h = nullptr;
    ASSERT_EQ(Aecm_Create(&h), 0);
    std::vector<int16_t> s(320, 0), o(320);
    Aecm_aec_t inst{};
    inst.aecm = h;
    EXPECT_EQ(Aecm_BufferFarend(h, s.data(), 160), -1);
    EXPECT_EQ(Aecm_get_error_code(h), kAecmNotInitialised);
    EXPECT_EQ(Aecm_Init(h, 44100), -1);
    EXPECT_EQ(Aecm_get_error_code(h), kAecmBadParameter);
    ASSERT_EQ(Aecm_Init(h, 16000), 0);
    struct Case {
        const int16_t* data;
        int16_t count;
        int32_t code;
    } cases[] = {
        {nullptr, 160, kAecmNullPointer}, {s.data(), 240, kAecmBadParameter}, {s.data(), 0, kAecmBadParameter}};
    for (const auto& c : cases) {
        EXPECT_EQ(Aecm_BufferFarend(h, c.data, c.count), -1);
        EXPECT_EQ(Aecm_get_error_code(h), c.code);
    }
    EXPECT_EQ(AecMobile_ProcessFrame(&inst, s.data(), nullptr, nullptr, 240, o.data(), o.data()), -1);
    EXPECT_EQ(Aecm_get_error_code(h), kAecmBadParameter);
    // Only the near end is checked for null: a call without an output frame
    // is refused for what else is wrong with it.
    AecmInst_t* fresh = nullptr;
    ASSERT_EQ(Aecm_Create(&fresh), 0);
    Aecm_aec_t notReady{};
    notReady.aecm = fresh;
    EXPECT_EQ(AecMobile_ProcessFrame(&notReady, s.data(), nullptr, nullptr, 160, nullptr, o.data()), -1);
    EXPECT_EQ(Aecm_get_error_code(fresh), kAecmNotInitialised);
    Aecm_Free(fresh);
    EXPECT_EQ(AecMobile_ProcessFrame(&inst, s.data(), nullptr, nullptr, 240, o.data(), nullptr), -1);
    EXPECT_EQ(Aecm_get_error_code(h), kAecmBadParameter);
    EXPECT_EQ(Aecm_get_delay(h), 0);
    Aecm_aec_t empty{};
    EXPECT_EQ(AecMobile_ProcessFrame(&empty, s.data(), nullptr, nullptr, 160, o.data(), o.data()), -1);
    EXPECT_EQ(Aecm_get_delay(nullptr), -1);
    EXPECT_EQ(Aecm_get_error_code(nullptr), -1);
    EXPECT_EQ(Aecm_Free(nullptr), -1);
    Aecm_Free(h);
}

// The first three frames repeat older samples to cover the block shortfall;
// from the fourth on the delayed near end is continuous, 3 (L - B) late.
TEST(AecmCoreTest, FramesAndBlocksLineUp) {
    Canceller c(16000);
    auto near = Noise(160 * 8, 2000.f, 3);
    std::vector<int16_t> far(160, 0), a(160), b(160), af(160), dn(160), got;
    for (int f = 0; f < 8; ++f) {
        ASSERT_EQ(Aecm_BufferFarend(c.inst.aecm, far.data(), 160), 0);
        ASSERT_EQ(AecMobile_ProcessFrame(&c.inst, near.data() + f * 160, af.data(), dn.data(), 160, a.data(), b.data()),
                  0);
        if (f == 0) {
            for (int i = 0; i < 32; ++i) ASSERT_EQ(dn[i], 0);
            for (int i = 32; i < 160; ++i) ASSERT_EQ(dn[i], near[i - 32]);
        }
        if (f >= 3) got.insert(got.end(), dn.begin(), dn.end());
    }
    const int lag = 3 * (160 - 128);
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], near[3 * 160 + i - lag]) << i;
}

// The applied delay changes on the first block: the block filter restarts and
// the core holds the non-linear processor off for 50 blocks; a near end alone
// that stands clear of its noise estimate (no far end) still passes.
TEST(AecmCoreTest, DelayChangeHoldsOffFiftyBlocksAndKeepsANearEndAlone) {
    Canceller c(16000);
    const int frames = 100;
    auto near = Noise(160 * frames, 3000.f, 4);
    std::vector<int16_t> far(160, 0), a(160), b(160);
    double early = 0, late = 0, in = 0;
    for (int f = 0; f < frames; ++f) {
        Aecm_BufferFarend(c.inst.aecm, far.data(), 160);
        ASSERT_EQ(AecMobile_ProcessFrame(&c.inst, near.data() + f * 160, nullptr, nullptr, 160, a.data(), b.data()), 0);
        if (f == 0) {
            // No estimate yet: 22 blocks, handed over one block early.
            EXPECT_EQ(c.inst.aecm->core->appliedDelay, 21);
            EXPECT_EQ(c.inst.aecm->core->holdOff, 49);
        }
        for (int i = 0; i < 160; ++i) {
            const double v = static_cast<double>(a[i]) * a[i];
            if (f >= 3 && f < 35) early += v;  // blocks 3..43 of the hold-off
            if (f >= 70) late += v;
            if (f >= 70) in += static_cast<double>(near[f * 160 + i]) * near[f * 160 + i];
        }
    }
    EXPECT_GT(10 * std::log10(early / in * 30.0 / 32.0), -6.0);
    EXPECT_GT(10 * std::log10(late / in), -6.0);
}

// Echo through a delayed path: the delay report matches the injected delay to
// the block, and the echo is reduced by at least 20 dB after convergence.
TEST(AecmCoreTest, FindsTheDelayAndCancelsTheEcho) {
    struct Case {
        int rate, delayMs;
    } cases[] = {{8000, 96}, {16000, 64}, {32000, 120}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.rate);
        Canceller c(k.rate);
        const int L = k.rate / 100, seconds = 8;
        Path p = MakePath(k.rate, seconds, k.delayMs * k.rate / 1000);
        std::vector<int16_t> a(L), b(L), out(p.near.size());
        for (int f = 0; f < 100 * seconds; ++f) {
            ASSERT_EQ(Aecm_BufferFarend(c.inst.aecm, p.far.data() + f * L, L), 0);
            ASSERT_EQ(AecMobile_ProcessFrame(&c.inst, p.near.data() + f * L, nullptr, nullptr, L, a.data(), b.data()),
                      0);
            std::copy(a.begin(), a.end(), out.begin() + f * L);
        }
        EXPECT_NEAR(Aecm_get_delay(c.inst.aecm), k.delayMs, 8);
        double en = 0, eo = 0;
        const size_t from = p.near.size() - 2 * k.rate;
        for (size_t i = from; i < p.near.size(); ++i) {
            en += static_cast<double>(p.near[i]) * p.near[i];
            eo += static_cast<double>(out[i]) * out[i];
        }
        EXPECT_GT(10 * std::log10(en / (eo + 1)), 20.0);
    }
}

// Far-end noise through a path whose delay moves from one value to another
// 5 s in, through the core and the block filter alone: the linear stage's
// output and the delay report after every frame.
struct MovedPathRun {
    static constexpr int kRate = 16000, L = 160, kSeconds = 12, kMoveFrame = 500;
    Path path;
    std::vector<int16_t> out;
    std::vector<int> delayMs;  // per frame
    std::vector<int> holdOff;  // blocks of muting left after each frame
    double erleDb(int fromFrame, int toFrame) const {
        double en = 0, eo = 0;
        for (size_t i = static_cast<size_t>(fromFrame) * L; i < static_cast<size_t>(toFrame) * L; ++i) {
            en += static_cast<double>(path.near[i]) * path.near[i];
            eo += static_cast<double>(out[i]) * out[i];
        }
        return 10 * std::log10(en / (eo + 1));
    }
};

MovedPathRun RunMovedPath(int fromMs, int toMs) {
    using R = MovedPathRun;
    R r{MakePath(R::kRate, R::kSeconds, fromMs * R::kRate / 1000), {}, {}, {}};
    const Path moved = MakePath(R::kRate, R::kSeconds, toMs * R::kRate / 1000);
    std::copy(moved.near.begin() + R::kMoveFrame * R::L, moved.near.end(), r.path.near.begin() + R::kMoveFrame * R::L);
    Canceller c(R::kRate, /*nlp=*/false);
    std::vector<int16_t> a(R::L), b(R::L);
    r.out.resize(r.path.near.size());
    for (int f = 0; f < 100 * R::kSeconds; ++f) {
        EXPECT_EQ(Aecm_BufferFarend(c.inst.aecm, r.path.far.data() + f * R::L, R::L), 0);
        EXPECT_EQ(
            AecMobile_ProcessFrame(&c.inst, r.path.near.data() + f * R::L, nullptr, nullptr, R::L, a.data(), b.data()),
            0);
        std::copy(a.begin(), a.end(), r.out.begin() + f * R::L);
        r.delayMs.push_back(Aecm_get_delay(c.inst.aecm));
        r.holdOff.push_back(c.inst.aecm->core->holdOff);
    }
    return r;
}

// The echo path's delay moves by one or two blocks either way; the locked
// delay follows once the new estimate came 98 blocks in a row, the delay
// report moves by as much, and the change restarts the block filter and holds
// the non-linear processor off (the frame of the change leaves 48 or 49 of
// its 50 blocks).
TEST(AecmCoreTest, ALockedDelayFollowsAMovedPath) {
    struct Case {
        int fromMs, toMs;
    } cases[] = {{64, 80}, {80, 64}, {64, 72}, {72, 64}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.toMs);
        const MovedPathRun r = RunMovedPath(k.fromMs, k.toMs);
        const int before = r.delayMs[MovedPathRun::kMoveFrame];
        EXPECT_NEAR(before, k.fromMs, 8);
        const auto change = std::find_if(r.delayMs.begin() + MovedPathRun::kMoveFrame, r.delayMs.end(),
                                         [before](int d) { return d != before; });
        ASSERT_NE(change, r.delayMs.end()) << "the delay never followed";
        EXPECT_EQ(r.delayMs.back() - before, k.toMs - k.fromMs);
        const int changedAt = static_cast<int>(change - r.delayMs.begin());
        EXPECT_GE(r.holdOff[static_cast<size_t>(changedAt)], 48);
        // Not before 98 blocks (78 frames) of the new estimate.
        EXPECT_GT(changedAt, MovedPathRun::kMoveFrame + 78);
    }
}

// A far end that stops within the first 500 blocks: each near-end block that
// finds none waiting logs the far-end warning and leaves the far history as
// it is, so the aligned far end handed out lies one block (128 samples)
// further back for each such block.
TEST(AecmCoreTest, AMissingFarEndHoldsTheHistoryWithinTheFirstBlocks) {
    constexpr int kFrames = 100, L = 160;
    auto& log = audiotest::EngineLogCapture::instance();
    Canceller c(16000);
    const auto far = Noise(L * kFrames, 3000.f, 5), near = Noise(L * kFrames, 1000.f, 6);
    std::vector<int16_t> a(L), b(L), af(L), dn(L), aligned;
    log.clear();
    for (int f = 0; f < kFrames; ++f) {
        const bool late = f == 30;
        if (!late) {
            ASSERT_EQ(Aecm_BufferFarend(c.inst.aecm, far.data() + f * L, L), 0);
        }
        ASSERT_EQ(AecMobile_ProcessFrame(&c.inst, near.data() + f * L, af.data(), dn.data(), L, a.data(), b.data()), 0);
        if (late) {
            ASSERT_EQ(Aecm_BufferFarend(c.inst.aecm, far.data() + f * L, L), 0);
        }
        aligned.insert(aligned.end(), af.begin(), af.end());
    }
    // Where the aligned far end at output frame f matches the far end: the lag
    // in samples, -1 if nowhere.
    auto lagAt = [&](int f) {
        for (int lag = 0; lag <= f * L - L; ++lag)
            if (std::equal(aligned.begin() + f * L, aligned.begin() + (f + 1) * L, far.begin() + f * L - lag))
                return lag;
        return -1;
    };
    // No estimate comes from uncorrelated noise: the applied delay stays.
    ASSERT_EQ(c.inst.aecm->core->appliedDelay, 21);
    EXPECT_GE(log.count("AecMobile: farend is null"), 1);
    const int before = lagAt(25), after = lagAt(90);
    ASSERT_GT(before, 0);
    EXPECT_EQ(after - before, 128 * log.count("AecMobile: farend is null"));
}

}  // namespace
