#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "media/audio/audiodsp/src/source/CAudioVoiceBeautify.h"
#include "media/audio/audiodsp/tests/ZeroCrossings.h"

namespace {

std::vector<short> tone(long from, int n, double hz, int rate) {
    std::vector<short> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = static_cast<short>(std::lround(6000 * std::sin(2 * M_PI * hz * (from + i) / rate)));
    return x;
}

TEST(CAudioVoiceBeautify, OptionArgumentsAreClamped) {
    CAudioVoiceBeautify v;
    v.Init(1, 16000, 160);
    const std::pair<float, float> pitches[] = {{1.5f, 1.2f}, {0.5f, 0.9f}, {1.05f, 1.05f}};
    for (auto [in, want] : pitches) {
        v.SetVoiceBeautifyOption(static_cast<VoiceBeautifyOption>(1), in, 0);
        EXPECT_FLOAT_EQ(v.Pitch(), want);
    }
    const std::pair<float, int> levels[] = {{72.9f, 50}, {10.9f, 10}, {-3.0f, 0}};
    for (auto [in, want] : levels) {
        v.SetVoiceBeautifyOption(static_cast<VoiceBeautifyOption>(1), 1.0f, in);
        EXPECT_EQ(v.ReverbLevel(), want);
        EXPECT_EQ(v.ReverbRecord().reverberance, want);
    }
}

TEST(CAudioVoiceBeautify, SettingAnOptionAnswersTrueWhateverTheOption) {
    std::unique_ptr<IAudioVoiceBeautify> v(IAudioVoiceBeautify::Create());
    for (int option : {0, 3, 5, 6, 9, -1})
        EXPECT_TRUE(v->SetVoiceBeautifyOption(static_cast<VoiceBeautifyOption>(option), 1.5f, 72.9f)) << option;
}

TEST(CAudioVoiceBeautify, OptionsPickPresets) {
    CAudioVoiceBeautify v;
    v.Init(1, 44100, 441);
    v.SetVoiceBeautifyOption(static_cast<VoiceBeautifyOption>(1), 1.0f, 0);
    const float one[10] = {-12, 0, 6, 9, 5, 0, -5, -2, 0, 0};
    CIIREq reference;
    for (int b = 0; b < 10; ++b) reference.SetGain(b, one[b]);
    for (int b = 0; b < 10; ++b) EXPECT_EQ(v.Equalizer().BandGain(b), reference.BandGain(b)) << b;
    EXPECT_EQ(v.HarmonicExciter().getpar(3), -12);
    for (int option : {9, 6}) {
        v.SetVoiceBeautifyOption(static_cast<VoiceBeautifyOption>(option), 1.0f, 0);
        EXPECT_FALSE(v.Equalizer().BandSet()) << option;
        EXPECT_EQ(v.HarmonicExciter().getpar(3), 0);
    }
}

TEST(CAudioVoiceBeautify, BlocksPassUnchangedUntilThePitchShifterIsPrimed) {
    std::unique_ptr<IAudioVoiceBeautify> v(IAudioVoiceBeautify::Create());
    v->SetEnabled(true);
    v->SetVoiceBeautifyOption(static_cast<VoiceBeautifyOption>(2), 1.1f, 0);
    int first = -1;
    long k = 0;
    for (int b = 0; b < 30; ++b, k += 441) {
        auto x = tone(k, 441, 300, 44100);
        const auto src = x;
        const int got = v->VoiceBeautifyProcess(x.data(), 441, 44100, 1);
        if (got == 0) {
            ASSERT_EQ(x, src) << b;
        } else {
            if (first < 0) first = b;
            EXPECT_EQ(got, 441) << b;
        }
    }
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 10);
}

// The tuner takes at most 960 samples of a block; a longer one (no engine
// block is) comes back whole, tuned up to there and as the pitch shifter gave
// it after, which is what a unit switched off gives for the whole block.
TEST(CAudioVoiceBeautify, ABlockLongerThanTheTunerArrayIsTunedUpToIt) {
    constexpr int kFrames = 1200;  // 10 ms at 120 kHz
    std::unique_ptr<IAudioVoiceBeautify> on(IAudioVoiceBeautify::Create()), off(IAudioVoiceBeautify::Create());
    on->SetEnabled(true);
    for (auto* v : {on.get(), off.get()}) v->SetVoiceBeautifyOption(static_cast<VoiceBeautifyOption>(2), 1.0f, 0);
    int delivered = 0;
    long k = 0;
    for (int b = 0; b < 20; ++b, k += kFrames) {
        auto x = tone(k, kFrames, 300, 120000), y = x;
        const int got = on->VoiceBeautifyProcess(x.data(), kFrames, 120000, 1);
        ASSERT_EQ(off->VoiceBeautifyProcess(y.data(), kFrames, 120000, 1), got) << b;
        if (got == 0) continue;
        ++delivered;
        EXPECT_EQ(got, kFrames) << b;
        EXPECT_NE(std::vector<short>(x.begin(), x.begin() + 960), std::vector<short>(y.begin(), y.begin() + 960)) << b;
        EXPECT_EQ(std::vector<short>(x.begin() + 960, x.end()), std::vector<short>(y.begin() + 960, y.end())) << b;
    }
    EXPECT_GT(delivered, 10);
}

TEST(CAudioVoiceBeautify, DisabledStillShiftsThePitchButSkipsTheTuner) {
    CAudioVoiceBeautify off;
    off.SetVoiceBeautifyOption(static_cast<VoiceBeautifyOption>(0), 1.2f, 0);
    std::vector<short> out;
    long k = 0;
    for (int b = 0; b < 200; ++b, k += 160) {
        auto x = tone(k, 160, 400, 16000);
        const int got = off.VoiceBeautifyProcess(x.data(), 160, 16000, 1);
        if (got > 0) out.insert(out.end(), x.begin(), x.begin() + got);
    }
    ASSERT_GT(out.size(), 16000u);
    const std::vector<short> tail(out.begin() + out.size() / 2, out.end());
    EXPECT_NEAR(ZeroCrossingFrequency(tail, 16000) / 400, 1.2, 0.01);
    double e = 0;
    for (short s : tail) e += double(s) * s;
    EXPECT_NEAR(std::sqrt(e / tail.size()), 6000 / std::sqrt(2.0), 400);  // no tuner colouring
}

TEST(CAudioVoiceBeautify, DrainComesOutAtAQuarterThroughTheLimiter) {
    CAudioVoiceBeautify v;
    v.SetVoiceBeautifyOption(static_cast<VoiceBeautifyOption>(0), 1.0f, 0);
    long k = 0;
    for (int b = 0; b < 20; ++b, k += 160) {
        auto x = tone(k, 160, 500, 16000);
        v.VoiceBeautifyProcess(x.data(), 160, 16000, 1);
    }
    int total = 0;
    std::vector<short> block(160);
    for (int guard = 0; guard < 100; ++guard) {
        const int got = v.Processflush(block.data(), 160);
        if (got == 0) break;
        total += got;
        for (int i = 0; i < got; ++i) EXPECT_LT(std::abs(block[i]), 6000) << i;
    }
    EXPECT_GT(total, 0);
    EXPECT_EQ(v.Processflush(block.data(), 160), 0);
}

}  // namespace
