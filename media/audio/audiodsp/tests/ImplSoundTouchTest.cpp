#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "media/audio/audiodsp/include/AudioDsp.h"
#include "media/audio/audiodsp/src/source/ImplSoundTouch.h"
#include "media/audio/audiodsp/tests/ZeroCrossings.h"

namespace {

// Runs a sine through a unit in 10 ms blocks and collects what comes out.
template <typename Unit>
std::vector<short> runSine(Unit& unit, int rate, double hz, int blocks, long* inTotal = nullptr) {
    const int n = rate / 100;
    std::vector<short> out;
    long k = 0;
    for (int b = 0; b < blocks; ++b) {
        std::vector<short> x(n);
        for (int i = 0; i < n; ++i, ++k)
            x[i] = static_cast<short>(std::lround(8000 * std::sin(2 * M_PI * hz * k / rate)));
        const int got = unit.Process(x.data(), n, rate, 1, 16);
        out.insert(out.end(), x.begin(), x.begin() + got);
    }
    if (inTotal) *inTotal = k;
    return out;
}

TEST(ImplSoundTouch, FiveSemitonesUpMultipliesTheFrequency) {
    for (int rate : {16000, 48000}) {
        ImplSoundTouch st;
        st.SetEnabled(true);
        st.SetSemitone(5);
        auto out = runSine(st, rate, 440, 200);
        ASSERT_GT(out.size(), static_cast<size_t>(rate));
        const std::vector<short> tail(out.begin() + out.size() / 2, out.end());
        EXPECT_NEAR(ZeroCrossingFrequency(tail, rate) / 440, 1.335, 0.01) << rate;
    }
}

TEST(ImplSoundTouch, ZeroSemitonesStillRunsThroughThePipeline) {
    ImplSoundTouch st;
    st.SetEnabled(true);
    std::vector<short> x(160, 1234);
    EXPECT_LT(st.Process(x.data(), 160, 16000, 1, 16), 160);  // the pipeline is filling
    auto out = runSine(st, 16000, 500, 100);
    const std::vector<short> tail(out.begin() + out.size() / 2, out.end());
    EXPECT_NEAR(ZeroCrossingFrequency(tail, 16000), 500, 2);
}

TEST(ImplSoundTouch, FirstBlocksReturnLessAndKeepTheRestOfTheInput) {
    ImplSoundTouch st;
    st.SetEnabled(true);
    st.SetSemitone(3);
    std::vector<short> x(480, 777);
    const int got = st.Process(x.data(), 480, 48000, 1, 16);
    EXPECT_LT(got, 480);
    for (int i = got; i < 480; ++i) EXPECT_EQ(x[i], 777);
}

TEST(ImplSoundTouch, EmptyBlockFlushesTheRememberedBlockSize) {
    ImplSoundTouch st;
    st.SetEnabled(true);
    st.SetSemitone(-4);
    std::vector<short> x(160, 500);
    for (int b = 0; b < 3; ++b) {
        std::fill(x.begin(), x.end(), 500);
        st.Process(x.data(), 160, 16000, 1, 16);
    }
    std::vector<short> drain(160, 0);
    const int got = st.Process(drain.data(), 0, 16000, 1, 16);
    EXPECT_GT(got, 0);
    EXPECT_LE(got, 160);
}

TEST(ImplSoundTouch, DisabledPassesTheBlockThrough) {
    IVoiceChanger* vc = CreateVoiceChanger();
    std::vector<short> x(160, 42);
    EXPECT_EQ(vc->Process(x.data(), 160, 16000, 1, 16), 160);
    EXPECT_EQ(x[10], 42);
    EXPECT_EQ(vc->GetAlgoId(), 0);
    vc->SetSemitone(2.5f);
    EXPECT_EQ(vc->GetSemitone(), 2.5f);
    int wide[2] = {1, 2};
    EXPECT_EQ(vc->Process(wide, 2, 16000, 1, 32, 15), 2);  // no 32-bit path
    vc->Destroy();
}

// Values past full scale saturate there (a wrapped 40000 would come back
// as -25536, a click of the opposite sign); the rest truncate toward zero.
TEST(SoundTouchConversion, SaturatesAtFullScale) {
    const struct {
        float in;
        short out;
    } cases[] = {{40000.0f, 32767},   {-40000.0f, -32768}, {32767.9f, 32767}, {32768.0f, 32767},
                 {-32768.0f, -32768}, {-32769.5f, -32768}, {3e9f, 32767},     {-1e10f, -32768},
                 {-1.9f, -1},         {1000.7f, 1000},     {0.4f, 0}};
    for (const auto& c : cases) {
        short out = 12345;
        SoundtouchTypeToShort(&c.in, 1, &out);
        EXPECT_EQ(out, c.out) << c.in;
    }
    const short s[2] = {-32768, 1000};
    float f[2];
    ShortToSoundtouchType(s, 2, f);
    EXPECT_EQ(f[0], -32768.0f);
    EXPECT_EQ(f[1], 1000.0f);
}

// A loud voice clipped at full scale, shifted up or down: the shifted
// plateaus overshoot full scale, and nothing of that may come out as a
// jump to the opposite sign (a 300 Hz wave moves at most some 6000 a
// sample at 16 kHz, far less than such a click).
TEST(ImplSoundTouch, AClippedVoiceShiftedInPitchComesOutWithoutClicks) {
    const struct {
        int rate;
        float semitones;
    } rows[] = {{16000, 5}, {48000, -5}};
    for (const auto& r : rows) {
        ImplSoundTouch st;
        st.SetEnabled(true);
        st.SetSemitone(r.semitones);
        const int n = r.rate / 100;
        long k = 0, delivered = 0, clicks = 0;
        short last = 0;
        for (int b = 0; b < 100; ++b) {
            std::vector<short> x(n);
            for (int i = 0; i < n; ++i, ++k)
                x[i] = static_cast<short>(
                    std::clamp(std::lround(3 * 32767 * std::sin(2 * M_PI * 300 * k / r.rate)), -32768L, 32767L));
            const int got = st.Process(x.data(), n, r.rate, 1, 16);
            for (int i = 0; i < got; ++i, ++delivered) {
                if (std::abs(x[i] - last) > 40000) ++clicks;
                last = x[i];
            }
        }
        EXPECT_GT(delivered, r.rate / 2) << r.rate;
        EXPECT_EQ(clicks, 0) << r.rate << " Hz, " << r.semitones << " semitones";
    }
}

TEST(CAudioAccelerate, TempoChangesDurationNotPitch) {
    CAudioAccelerate acc;
    EXPECT_TRUE(acc.GetEnabled());
    EXPECT_TRUE(acc.IsActive());
    acc.SetTempoChange(25);
    long in = 0;
    auto out = runSine(acc, 16000, 600, 500, &in);
    EXPECT_NEAR(static_cast<double>(out.size()) / in, 1 / 1.25, 0.03);
    const std::vector<short> tail(out.begin() + out.size() / 2, out.end());
    EXPECT_NEAR(ZeroCrossingFrequency(tail, 16000), 600, 3);
}

TEST(CAudioAccelerate, StretchSwitchOffHoldsTempoAtOne) {
    CAudioAccelerate acc;
    acc.SetTempoChange(50);
    acc.SetEnabled(false);
    EXPECT_FALSE(acc.Processor().getStretchEnable());
    long in = 0;
    auto out = runSine(acc, 16000, 600, 300, &in);
    EXPECT_NEAR(static_cast<double>(out.size()) / in, 1.0, 0.03);
    // Back on: the tempo asked for while off applies.
    acc.SetEnabled(true);
    auto fast = runSine(acc, 16000, 600, 300, &in);
    EXPECT_NEAR(static_cast<double>(fast.size()) / in, 1 / 1.5, 0.05);
}

TEST(CAudioAccelerate, CallerErrorsDoNotCrash) {
    IAudioAccelerate* acc = CreateAudioAccelerate();
    short x[4] = {};
    EXPECT_EQ(acc->Process(x, 0, 16000, 1, 16), 0);
    EXPECT_EQ(acc->Process(x, 4, 0, 1, 16), 0);
    EXPECT_EQ(acc->Process(x, 4, 16000, 0, 16), 0);
    // A shorter block than the configured one is read and written within its length.
    std::vector<short> block(160, 100);
    acc->Process(block.data(), 160, 16000, 1, 16);
    EXPECT_LE(acc->Process(x, 4, 16000, 1, 16), 4);
    acc->Destroy();
    IDSP* viaType = CreateAudioDSP(kDspAccelerate);
    ASSERT_NE(viaType, nullptr);
    viaType->Destroy();
}

}  // namespace
