#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "media/audio/audio_engine/PreProc/libAecMobile/AecMobile_ns_estimators.h"

namespace {

constexpr int kBins = 129;

// Power spectra of stationary noise: each bin exponentially distributed
// around its mean (the power of a complex Gaussian bin).
std::vector<float> noiseFrame(std::mt19937& rng, float mean) {
    std::exponential_distribution<float> e(1.f);
    std::vector<float> p(kBins);
    for (auto& v : p) v = mean * e(rng);
    return p;
}

TEST(NsEstimatorsTest, QuietStartPassesFramesThrough) {
    S_NS_State st(kBins);
    std::vector<float> lambda(kBins), p(kBins, 10.f);  // sum 1290 < 60000
    for (int call = 0; call < 29; ++call) {
        st.callCounter = call + 1;
        NoiseSpectrumVarEst(p.data(), lambda.data(), kBins, &st);
        EXPECT_EQ(lambda[5], 10.f);
    }
    EXPECT_EQ(st.estFrames, 0);
    EXPECT_EQ(st.S[5], 0.f);
    // Frames 1 to 4 of the estimator: 1.4 times the frame.
    st.callCounter = 31;
    for (int f = 0; f < 4; ++f) {
        std::vector<float> q(kBins, 1000.f + f);
        NoiseSpectrumVarEst(q.data(), lambda.data(), kBins, &st);
        EXPECT_FLOAT_EQ(lambda[7], 1.4f * (1000.f + f)) << f;
    }
    EXPECT_EQ(st.estFrames, 4);
}

// Stationary noise with loud speech-like bursts in some bins: the estimate
// settles near the noise power everywhere else. With the long minimum window
// (after an onset) it does not follow the bursts; with the short one it
// follows them within a burst, which is what the start of a call needs.
TEST(NsEstimatorsTest, TracksStationaryNoiseAndIgnoresBursts) {
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        S_NS_State st(kBins);
        st.onsetMode = mode;
        std::mt19937 rng(7);
        std::vector<float> lambda(kBins);
        const float noise = 5000.f;
        for (int f = 0; f < 600; ++f) {
            st.callCounter = f + 1;
            auto p = noiseFrame(rng, noise);
            // Every other 300 ms, a 150 ms "word" 20 dB above the noise in bins 10..40.
            if ((f / 15) % 2 == 1)
                for (int k = 10; k <= 40; ++k) p[k] *= 100.f;
            NoiseSpectrumVarEst(p.data(), lambda.data(), kBins, &st);
        }
        double inBurstBins = 0, elsewhere = 0;
        for (int k = 10; k <= 40; ++k) inBurstBins += lambda[k];
        for (int k = 60; k <= 120; ++k) elsewhere += lambda[k];
        inBurstBins /= 31, elsewhere /= 61;
        EXPECT_GT(elsewhere, noise * 0.5);
        EXPECT_LT(elsewhere, noise * 3);
        // The bursts are 100 times the noise (the run ends inside one).
        if (mode == 1)
            EXPECT_LT(inBurstBins, noise * 10);
        else
            EXPECT_GT(inBurstBins, noise * 10);
    }
}

// The drift count is the process's: the next 50 residual-echo estimates,
// whichever suppressor makes them, take the largest overdrive and the echo
// state; a new start of a suppressor leaves the count as it is.
TEST(NsEstimatorsTest, DriftForcesTheLargestOverdriveOnTheNextFiftyEstimatesInTheProcess) {
    S_NS_State a(kBins), b(kBins);
    std::vector<float> p(kBins, 1000.f), pe(kBins, 10.f), dummy(kBins);
    // Little echo against the signal: no echo state (and what earlier tests
    // left of the count is used up).
    for (int i = 0; i < 60; ++i) {
        ResidualEchoEst(dummy.data(), p.data(), dummy.data(), pe.data(), kBins, &a);
        ResidualEchoEst(dummy.data(), p.data(), dummy.data(), pe.data(), kBins, &b);
    }
    ASSERT_EQ(Ns_DelayDrifting(), 0);
    EXPECT_EQ(a.echoState, 0);
    EXPECT_EQ(b.echoState, 0);
    Ns_Set_DelayDrifting();
    EXPECT_EQ(Ns_DelayDrifting(), 50);
    // 25 estimates of each, one after the other: all 50 drive the overdrive.
    for (int i = 0; i < 25; ++i) {
        for (S_NS_State* st : {&a, &b}) {
            ResidualEchoEst(dummy.data(), p.data(), dummy.data(), pe.data(), kBins, st);
            EXPECT_EQ(st->overdrive, 64.f);
            EXPECT_EQ(st->echoState, 1);
        }
    }
    EXPECT_EQ(Ns_DelayDrifting(), 0);
    ResidualEchoEst(dummy.data(), p.data(), dummy.data(), pe.data(), kBins, &b);
    EXPECT_EQ(b.echoState, 0);
    EXPECT_LT(b.overdrive, 64.f);
    // The echo estimate never exceeds the overdrive times the reference.
    for (int k = 0; k < kBins; ++k) EXPECT_LE(a.echoEst[k], 64.f * std::max(a.echoFloor[k], pe[k]) * 1.001f);
    Ns_Set_DelayDrifting();
    b.Reset();
    EXPECT_EQ(Ns_DelayDrifting(), 50);
    for (int i = 0; i < 50; ++i) ResidualEchoEst(dummy.data(), p.data(), dummy.data(), pe.data(), kBins, &a);
    EXPECT_EQ(Ns_DelayDrifting(), 0);
}

TEST(NsEstimatorsTest, ComfortNoiseFollowsTheMinimumAndWaitsWhileEcho) {
    S_NS_State st(kBins);
    std::vector<float> s(kBins, 50.f);
    int32_t frames = 0;
    for (int f = 0; f < 31; ++f) CNG_NoiseEst(s.data(), st.cngLevel.data(), st.cngMin.data(), &frames, kBins, &st);
    EXPECT_EQ(frames, 0);  // the 30-frame window restarted
    EXPECT_LT(st.cngLevel[3], 100.f);
    EXPECT_EQ(st.cngMin[3], 50.f);
    // With echo present the window does not advance, but lower powers still
    // pull the level down.
    st.echoState = 1;
    std::vector<float> low(kBins, 5.f);
    const float before = st.cngLevel[3];
    for (int f = 0; f < 40; ++f) CNG_NoiseEst(low.data(), st.cngLevel.data(), st.cngMin.data(), &frames, kBins, &st);
    EXPECT_EQ(frames, 0);
    EXPECT_LT(st.cngLevel[3], before);
    EXPECT_EQ(st.cngMin[3], 5.f);
}

}  // namespace
