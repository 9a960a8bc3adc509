#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "media/audio/audiodsp/src/source/VoiceChangerToolbox.h"
#include "media/audio/audiodsp/src/source/VoiceEffectStages.h"
#include "media/audio/audiodsp/tests/ZeroCrossings.h"

namespace {

std::unique_ptr<IVoiceChangerToolbox> toolbox(int option) {
    std::unique_ptr<IVoiceChangerToolbox> t(IVoiceChangerToolbox::Create(16000, 1));
    t->SetVoiceEffectOption(static_cast<VoiceEffectOption>(option));
    return t;
}

// Runs blocks of 160 samples made by gen(sampleIndex) and returns the output.
template <typename Gen>
std::vector<short> run(IVoiceChangerToolbox& t, int blocks, Gen gen) {
    std::vector<short> out;
    long k = 0;
    for (int b = 0; b < blocks; ++b) {
        std::vector<short> x(160);
        for (auto& v : x) v = gen(k++);
        short n = 160;
        t.Process(x.data(), &n);
        out.insert(out.end(), x.begin(), x.end());
    }
    return out;
}

TEST(VoiceChangerToolbox, EchoRepeatsAfterItsDelayAtItsDecay) {
    auto t = toolbox(1);
    auto out = run(*t, 60, [](long k) { return static_cast<short>(k == 0 ? 10000 : 0); });
    EXPECT_EQ(out[0], 10000);
    EXPECT_EQ(out[3200], 4000);
    EXPECT_EQ(out[6400], 1600);
    EXPECT_EQ(out[1600], 0);
}

TEST(VoiceChangerToolbox, EchoLengthsByType) {
    const int lengths[4] = {3200, 432, 159, 1055};
    for (int type = 0; type < 4; ++type) EXPECT_EQ(EffectEcho(16000, type).length(), lengths[type]) << type;
    EffectEcho sweep(16000, 1);
    std::vector<short> block(160, 0);
    for (int b = 1; b <= 20 * 80; ++b) sweep.ProcessBlock(block.data(), 160);
    EXPECT_EQ(sweep.length(), 385);
    for (int b = 20 * 80 + 1; b <= 12800; ++b) sweep.ProcessBlock(block.data(), 160);
    EXPECT_EQ(sweep.length(), 432);  // the sweep has started over
}

TEST(VoiceChangerToolbox, EchoSweepRestsAtItsEndsAndBottomAndPassesItsNamedLengths) {
    // The length at each entry of the sweep, as the echo steps through it
    // every 20 blocks; entry 0 comes back after the last.
    EffectEcho echo(16000, 1);
    std::vector<int> at(EffectEcho::kSweep);
    short sample = 0;
    for (int b = 1; b <= 20 * EffectEcho::kSweep; ++b) {
        echo.ProcessBlock(&sample, 1);
        if (b % 20 == 0) at[(b / 20) % EffectEcho::kSweep] = echo.length();
    }
    struct Run {
        int first, last, length;
    };
    const Run runs[] = {{0, 7, 432},     {8, 8, 431},     {80, 80, 385},   {160, 160, 272}, {240, 240, 159},
                        {311, 311, 113}, {312, 327, 112}, {328, 328, 113}, {400, 400, 160}, {480, 480, 273},
                        {560, 560, 386}, {631, 631, 431}, {632, 639, 432}};
    for (const Run& r : runs)
        for (int i = r.first; i <= r.last; ++i) EXPECT_EQ(at[i], r.length) << "entry " << i;
    for (int i = 0; i < EffectEcho::kSweep; ++i) {
        EXPECT_NEAR(at[i], 272 + 160 * std::cos(2 * M_PI * i / 639), 1.0) << "entry " << i;
        if (i > 0 && i < 320) {
            EXPECT_LE(at[i], at[i - 1]) << "entry " << i;
        }
        if (i > 320) {
            EXPECT_GE(at[i], at[i - 1]) << "entry " << i;
        }
    }
}

TEST(VoiceChangerToolbox, OptionFourRaisesTheVoiceFiveSemitones) {
    auto t = toolbox(4);
    std::vector<short> first(160, 1234);
    short n = 160;
    t->Process(first.data(), &n);
    EXPECT_EQ(first[159], 1234);  // the pitch pipeline is still filling
    auto out = run(*t, 200,
                   [](long k) { return static_cast<short>(std::lround(8000 * std::sin(2 * M_PI * 300 * k / 16000))); });
    const std::vector<short> tail(out.begin() + out.size() / 2, out.end());
    EXPECT_NEAR(ZeroCrossingFrequency(tail, 16000) / 300, 1.335, 0.01);
}

TEST(VoiceChangerToolbox, SemitoneTable) {
    const float want[10] = {5, -5, -7.5f, 2.5f, -10, 0, -1.25f, -10.5f, -8, -10.5f};
    for (int o = 4; o <= 13; ++o) EXPECT_EQ(VoiceChangerToolbox::_getSemitone(o), want[o - 4]);
    EXPECT_EQ(VoiceChangerToolbox::_getSemitone(3), 0);
    EXPECT_EQ(VoiceChangerToolbox::_getSemitone(14), 0);
}

TEST(VoiceChangerToolbox, OptionsOutsideTheTableLeaveTheBlock) {
    for (int option : {0, 14, -2}) {
        auto t = toolbox(option);
        std::vector<short> x(160, 777);
        short n = 160;
        EXPECT_EQ(t->Process(x.data(), &n), 0);
        EXPECT_EQ(x[100], 777);
    }
}

TEST(VoiceChangerToolbox, OptionChangeDropsTheReverbTail) {
    auto tailEnergy = [](bool switchAway) {
        auto t = toolbox(12);
        run(*t, 50, [](long k) { return static_cast<short>(std::lround(6000 * std::sin(0.2 * k))); });
        if (switchAway) {
            t->SetVoiceEffectOption(static_cast<VoiceEffectOption>(13));
            t->SetVoiceEffectOption(static_cast<VoiceEffectOption>(12));
        }
        auto out = run(*t, 10, [](long) { return short{0}; });
        double e = 0;
        for (short v : out) e += double(v) * v;
        return e;
    };
    EXPECT_GT(tailEnergy(false), 1e6);
    EXPECT_EQ(tailEnergy(true), 0);
}

TEST(VoiceChangerToolbox, PhaserOnAFullScaleSineStaysInRangeAndColours) {
    auto t = toolbox(2);
    std::vector<short> in;
    auto out = run(*t, 100, [&in](long k) {
        in.push_back(static_cast<short>(std::lround(32767 * std::sin(2 * M_PI * 700 * k / 16000))));
        return in.back();
    });
    double diff = 0, e = 0;
    for (size_t i = 0; i < out.size(); ++i) diff += std::pow(out[i] - in[i], 2), e += double(in[i]) * in[i];
    EXPECT_GT(diff / e, 0.01);  // the sweep moves the tone
}

TEST(VoiceChangerToolbox, TremoloSwingsBetweenAFifthAndFull) {
    EffectTremolo tremolo(16000);
    std::vector<short> x(16000, 10000);
    for (int at = 0; at < 16000; at += 160) tremolo.ProcessBlock(x.data() + at, 160);
    short lo = 32767, hi = 0;
    for (short v : x) lo = std::min(lo, v), hi = std::max(hi, v);
    EXPECT_NEAR(lo, 2000, 5);
    EXPECT_NEAR(hi, 10000, 5);
    // About 33.33 swings per second.
    int minima = 0;
    for (size_t i = 1; i + 1 < x.size(); ++i) minima += x[i] < x[i - 1] && x[i] <= x[i + 1] && x[i] < 3000;
    EXPECT_NEAR(minima, 33, 1);
}

}  // namespace
