#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "media/audio/audio_engine/PreProc/libAecMobile/tests/AecTestSignals.h"
#include "media/audio/audio_engine/PreProc/libAecMobile/AecMobile_nlp.h"

namespace {

struct Nlp {
    NLP_ST_* st = nullptr;
    Nlp() { EXPECT_EQ(Nlp_Create(&st), 0); }
    ~Nlp() { Nlp_Free(st); }
};

// Voiced-like near-end talk: a few harmonics under a syllable-rate envelope.
std::vector<int16_t> Talk(int rate, int n, float amp, float f0 = 140.f) {
    std::vector<int16_t> v(n);
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double env = 0.6 + 0.4 * std::sin(2 * M_PI * 3.0 * t);
        double s = 0;
        for (int h = 1; h <= 8; ++h) s += std::sin(2 * M_PI * f0 * h * t + h) / h;
        v[i] = static_cast<int16_t>(amp * env * s / 2.0);
    }
    return v;
}

using aectest::Noise;

double Energy(const std::vector<int16_t>& v, size_t from, size_t to) {
    double e = 0;
    for (size_t i = from; i < to; ++i) e += static_cast<double>(v[i]) * v[i];
    return e;
}

TEST(NlpTest, RatesSizesAndBands) {
    Nlp n;
    EXPECT_EQ(Nlp_init(nullptr, 16000, 6), -1);
    EXPECT_EQ(Nlp_init(n.st, 44100, 6), -1);
    EXPECT_EQ(n.st->block, nullptr);
    struct Case {
        int rate, hop, measureEnd;
    } cases[] = {{8000, 64, 65}, {16000, 128, 80}, {32000, 256, 80}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        ASSERT_EQ(Nlp_init(n.st, c.rate, 6), 0);  // re-initialisation at another rate
        EXPECT_EQ(n.st->hop, c.hop);
        EXPECT_EQ(n.st->bins, c.hop + 1);
        EXPECT_EQ(n.st->lowBandEnd, 8);
        EXPECT_EQ(n.st->postFilterStart, 16);
        EXPECT_EQ(n.st->measureEnd, c.measureEnd);
        EXPECT_EQ(n.st->dtd->K, 48);
        EXPECT_EQ(n.st->seed, 1000u);
        EXPECT_FLOAT_EQ(n.st->Q[3], 1e6f / (2.f * c.hop * 2.f * c.hop));
    }
    // Only the rate and memory can refuse: the history length is the echo
    // filter's partition count, whatever it is.
    EXPECT_EQ(Nlp_init(n.st, 16000, 0), 0);
    EXPECT_NE(n.st->block, nullptr);
    Nlp_Free(nullptr);
}

// Near end alone (far end silent, no echo estimate): never muted, and the
// output is the input one hop later.
TEST(NlpTest, NearEndAloneIsKeptOneHopLate) {
    for (int rate : {8000, 16000, 32000}) {
        SCOPED_TRACE(rate);
        Nlp n;
        ASSERT_EQ(Nlp_init(n.st, rate, 6), 0);
        const int hop = n.st->hop, blocks = 150;
        auto near = Talk(rate, hop * blocks, 8000.f);
        std::vector<int16_t> far(hop, 0), echo(hop, 0), out(near.size());
        for (int b = 0; b < blocks; ++b) {
            std::vector<int16_t> err(near.begin() + b * hop, near.begin() + (b + 1) * hop);
            Nlp_Process(n.st, near.data() + b * hop, far.data(), err.data(), echo.data(), 0);
            EXPECT_EQ(n.st->dtd->nearEnd, 1) << b;
            std::copy(err.begin(), err.end(), out.begin() + b * hop);
        }
        double num = 0, a = 0, c = 0;
        for (int i = 20 * hop; i < blocks * hop; ++i) {
            num += static_cast<double>(out[i]) * near[i - hop];
            a += static_cast<double>(out[i]) * out[i];
            c += static_cast<double>(near[i - hop]) * near[i - hop];
        }
        EXPECT_GT(num / std::sqrt(a * c), 0.95);
        EXPECT_NEAR(10 * std::log10(a / c), 0.0, 3.0);
    }
}

struct Scene {
    std::vector<int16_t> near, far, error, echo;
};

// Far-end noise whose echo the linear filter has only partly removed (residual
// at -10 dB), plus optional near-end talk that reaches the error untouched.
Scene MakeScene(int n, int delay, bool talk) {
    Scene s;
    s.far = Noise(n, 4000.f, 5);
    auto t = Talk(16000, n, talk ? 6000.f : 0.f);
    s.near.resize(n);
    s.error.resize(n);
    s.echo.resize(n);
    for (int i = 0; i < n; ++i) {
        const float e = i >= delay ? 0.5f * s.far[i - delay] : 0.f;
        const float residual = 0.3f * e;
        s.near[i] = static_cast<int16_t>(e + t[i]);
        s.error[i] = static_cast<int16_t>(residual + t[i]);
        s.echo[i] = static_cast<int16_t>(s.near[i] - s.error[i]);
    }
    return s;
}

std::vector<int16_t> RunScene(Nlp& n, Scene& s, int holdOff = 0) {
    const int hop = n.st->hop;
    std::vector<int16_t> out(s.near.size());
    for (size_t b = 0; b + hop <= s.near.size(); b += hop) {
        std::vector<int16_t> err(s.error.begin() + b, s.error.begin() + b + hop);
        n.st->holdOff = holdOff;
        Nlp_Process(n.st, s.near.data() + b, s.far.data() + b, err.data(), s.echo.data() + b, 0);
        std::copy(err.begin(), err.end(), out.begin() + b);
    }
    return out;
}

TEST(NlpTest, EchoOnlyIsMutedAndDoubleTalkKept) {
    const int n = 16000 * 3;
    {
        Nlp p;
        ASSERT_EQ(Nlp_init(p.st, 16000, 6), 0);
        Scene s = MakeScene(n, 0, false);
        auto out = RunScene(p, s);
        EXPECT_EQ(p.st->dtd->nearEnd, 0);
        EXPECT_FLOAT_EQ(p.st->dtd->m, 32.f);
        const double attenuation = 10 * std::log10(Energy(s.error, n / 2, n) / (Energy(out, n / 2, n) + 1));
        EXPECT_GT(attenuation, 25.0);
    }
    {
        Nlp p;
        ASSERT_EQ(Nlp_init(p.st, 16000, 6), 0);
        Scene s = MakeScene(n, 0, true);
        auto out = RunScene(p, s);
        auto talk = Talk(16000, n, 6000.f);
        // Most of the near-end talk survives the double talk.
        const double kept = 10 * std::log10(Energy(out, n / 2, n) / Energy(talk, n / 2, n));
        EXPECT_GT(kept, -6.0);
        EXPECT_LT(kept, 3.0);
    }
}

// While the core holds off after a delay change every block is taken for
// echo only and muted to comfort noise, a talker over removed echo as much
// as a talker alone.
TEST(NlpTest, HoldOffMutesEveryBlock) {
    struct Case {
        const char* name;
        bool echo;
    } cases[] = {{"talker over removed echo", true}, {"talker alone", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Nlp p;
        ASSERT_EQ(Nlp_init(p.st, 16000, 6), 0);
        const int n = 16000;
        Scene s;
        const auto talk = Talk(16000, n, 3000.f);
        s.far = c.echo ? Noise(n, 4000.f, 5) : std::vector<int16_t>(n, 0);
        s.near.resize(n), s.error.resize(n), s.echo.resize(n);
        for (int i = 0; i < n; ++i) {
            const float e = 0.5f * s.far[i];
            s.near[i] = static_cast<int16_t>(e + talk[i]);
            s.error[i] = static_cast<int16_t>(0.3f * e + talk[i]);
            s.echo[i] = static_cast<int16_t>(s.near[i] - s.error[i]);
        }
        auto out = RunScene(p, s, 50);
        const double ratio = 10 * std::log10(Energy(out, n / 2, n) / Energy(s.near, n / 2, n));
        EXPECT_EQ(p.st->dtd->nearEnd, 0);
        EXPECT_FLOAT_EQ(p.st->dtd->m, 32.f);
        EXPECT_FLOAT_EQ(p.st->G[40], 0.f);
        EXPECT_LT(ratio, -30.0);
        EXPECT_GT(Energy(out, n / 2, n), 0.0);  // comfort noise, not silence
    }
}

// A silent error leaves the comfort-noise level unchanged.
TEST(NlpTest, SilentErrorKeepsComfortLevel) {
    Nlp p;
    ASSERT_EQ(Nlp_init(p.st, 8000, 6), 0);
    const float q0 = p.st->Q[10];
    std::vector<int16_t> zero(64, 0), err(64, 0);
    for (int b = 0; b < 20; ++b) {
        std::fill(err.begin(), err.end(), 0);
        Nlp_Process(p.st, zero.data(), zero.data(), err.data(), zero.data(), 3);
    }
    EXPECT_EQ(p.st->errorActive, 0);
    EXPECT_FLOAT_EQ(p.st->Q[10], q0);
    EXPECT_EQ(p.st->delayIndex, 3);
}

// A muted microphone under a silent far end gives the stage error blocks
// that are exactly zero. The noise estimate must come through them as it
// comes through a faint hiss: talk with echo afterwards keeps every estimate
// finite, and a steady noise on the error is then taken down as much as after
// the hiss.
TEST(NlpTest, AnAllZeroErrorLeavesTheNoiseEstimateWorking) {
    const int hop = 128, n = 16000 * 2;
    const auto noise = Noise(n, 600.f, 41);
    struct Result {
        int unusable;
        bool detectorFinite;
        double noiseDrop;
    };
    auto run = [&](float leadIn) {
        Nlp p;
        EXPECT_EQ(Nlp_init(p.st, 16000, 6), 0);
        const auto quiet = Noise(4 * hop, leadIn, 42);
        std::vector<int16_t> zero(hop, 0), err(hop);
        for (int b = 0; b < 4; ++b) {
            std::copy(quiet.begin() + b * hop, quiet.begin() + (b + 1) * hop, err.begin());
            Nlp_Process(p.st, err.data(), zero.data(), err.data(), zero.data(), 0);
        }
        Scene s = MakeScene(n, 0, true);
        RunScene(p, s);
        Result r{0, std::isfinite(p.st->dtd->S3), 0};
        for (int k = 0; k < p.st->bins; ++k) r.unusable += !std::isfinite(p.st->lambda[k]);
        std::vector<int16_t> out(n);
        for (int b = 0; b + hop <= n; b += hop) {
            std::copy(noise.begin() + b, noise.begin() + b + hop, err.begin());
            Nlp_Process(p.st, noise.data() + b, zero.data(), err.data(), zero.data(), 0);
            std::copy(err.begin(), err.end(), out.begin() + b);
        }
        r.noiseDrop = 10 * std::log10(Energy(noise, n / 2, n) / (Energy(out, n / 2, n) + 1));
        return r;
    };
    const Result hiss = run(2.f), silence = run(0.f);
    ASSERT_EQ(hiss.unusable, 0);
    ASSERT_GT(hiss.noiseDrop, 1.0);
    EXPECT_EQ(silence.unusable, 0);
    EXPECT_TRUE(silence.detectorFinite);
    EXPECT_NEAR(silence.noiseDrop, hiss.noiseDrop, 0.5);
}

// The coherence compares the near end with the far-end spectrum stored
// `delay index` hops before the current one (0: the one stored in the same
// call): a near end that is the far end two hops late is coherent with it in
// the low band at index 2 and not at 0; one in step with it at index 0.
TEST(NlpTest, CoherenceLooksBackByTheDelayIndex) {
    struct Case {
        int lateHops, index;
        bool coherent;
    } cases[] = {{0, 0, true}, {2, 2, true}, {2, 0, false}, {0, 3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lateHops << " hops late, index " << c.index);
        Nlp p;
        ASSERT_EQ(Nlp_init(p.st, 16000, 6), 0);
        const int hop = p.st->hop, blocks = 120;
        const auto far = Noise(hop * (blocks + 4), 3000.f, 21);
        std::vector<int16_t> echo(hop, 0);
        for (int b = 0; b < blocks; ++b) {
            const int16_t* f = far.data() + (b + 4) * hop;
            std::vector<int16_t> near(f - c.lateHops * hop, f - c.lateHops * hop + hop), err(near);
            Nlp_Process(p.st, near.data(), f, err.data(), echo.data(), c.index);
        }
        float low = 0;
        for (int k = 1; k < p.st->lowBandEnd; ++k) low += p.st->c[k];
        low /= static_cast<float>(p.st->lowBandEnd - 1);
        if (c.coherent) {
            EXPECT_GT(low, 0.9f);
        } else {
            EXPECT_LT(low, 0.2f);
        }
    }
}

// The delay index counts back from the slot of this call round the ring of
// H spectra: an index of H comes round to the spectrum stored in the same
// call, as an index of 0 does, and not to the oldest one (H - 1).
TEST(NlpTest, ADelayIndexCountsBackRoundTheHistory) {
    const auto far = Noise(128 * 64, 3000.f, 31), near = Noise(128 * 64, 2000.f, 32);
    auto run = [&](int index, std::vector<float>* coherence) {
        Nlp p;
        EXPECT_EQ(Nlp_init(p.st, 16000, 6), 0);
        std::vector<int16_t> out, echo(128, 0);
        for (int b = 0; b < 64; ++b) {
            std::vector<int16_t> err(near.begin() + b * 128, near.begin() + (b + 1) * 128);
            Nlp_Process(p.st, near.data() + b * 128, far.data() + b * 128, err.data(), echo.data(), index);
            out.insert(out.end(), err.begin(), err.end());
        }
        coherence->assign(p.st->c, p.st->c + p.st->bins);
        return out;
    };
    std::vector<float> cohRound, cohNewest, cohOldest;
    const auto round = run(6, &cohRound), newest = run(0, &cohNewest), oldest = run(5, &cohOldest);
    EXPECT_EQ(round, newest);
    EXPECT_EQ(cohRound, cohNewest);
    EXPECT_NE(cohRound, cohOldest);
}

// The comfort noise that fills a muted block follows the near end's level
// slowly upward and at once downward, never below its floor: a loud room
// does not put a burst of noise into the muted output, and once it is quiet
// the muted blocks are no longer filled with the loud room's noise.
TEST(NlpTest, ComfortNoiseRisesSlowlyWithTheRoomAndFallsAtOnce) {
    Nlp p;
    ASSERT_EQ(Nlp_init(p.st, 16000, 6), 0);
    const int N = 2 * p.st->hop, k = 40, n = 16000 * 3 / 2;
    const float start = p.st->Q[k], floor = 1e4f / (static_cast<float>(N) * N);
    auto echoOnly = [&](float level, unsigned seed) {
        Scene s;
        s.far = Noise(n, level, seed);
        s.near.resize(n), s.error.resize(n), s.echo.resize(n);
        for (int i = 0; i < n; ++i) {
            s.near[i] = static_cast<int16_t>(0.5f * s.far[i]);
            s.error[i] = static_cast<int16_t>(0.3f * s.near[i]);
            s.echo[i] = static_cast<int16_t>(s.near[i] - s.error[i]);
        }
        return s;
    };
    Scene loud = echoOnly(4000.f, 31);
    auto out = RunScene(p, loud, 50);
    ASSERT_EQ(p.st->dtd->nearEnd, 0);  // muted: the output is comfort noise
    EXPECT_GT(Energy(out, n / 2, n), 0.0);
    // The loud room's power in the bin is far above the level, which has
    // crept up by a few per cent in the 1.5 s.
    EXPECT_GT(p.st->Sdd[k], 100.f * start);
    EXPECT_GT(p.st->Q[k], start);
    EXPECT_LT(p.st->Q[k], 1.1f * start);
    Scene hushed = echoOnly(8.f, 32);
    RunScene(p, hushed, 50);
    EXPECT_EQ(p.st->errorActive, 1);
    EXPECT_FLOAT_EQ(p.st->Q[k], floor);
}

}  // namespace
