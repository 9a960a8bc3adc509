#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "media/audio/audiodsp/src/source/CIIREq.h"

namespace {

std::vector<short> tone(int frames, int rate, double hz, double amplitude) {
    std::vector<short> out(frames);
    for (int i = 0; i < frames; ++i)
        out[i] = static_cast<short>(std::lround(amplitude * 32767 * std::sin(2 * M_PI * hz * i / rate)));
    return out;
}

double rms(const std::vector<short>& x, size_t from) {
    double e = 0;
    for (size_t i = from; i < x.size(); ++i) e += static_cast<double>(x[i]) * x[i];
    return std::sqrt(e / (x.size() - from));
}

TEST(CIIREq, FlatBandsPassAudioUnchangedWhateverThePreamp) {
    CIIREq eq;
    eq.SetEnabled(true);
    eq.SetGain(-1, 6);
    EXPECT_FALSE(eq.BandSet());
    std::vector<short> all(65536);
    for (int s = 0; s < 65536; ++s) all[s] = static_cast<short>(s - 32768);
    auto copy = all;
    eq.Process(all.data(), 65536, 44100, 1, 16);
    EXPECT_EQ(all, copy);
}

TEST(CIIREq, BandSetFlagFollowsEveryBand) {
    CIIREq eq;
    eq.SetGain(3, 12);
    EXPECT_TRUE(eq.BandSet());
    eq.SetGain(5, 4);
    eq.SetGain(3, 0);
    EXPECT_TRUE(eq.BandSet());
    eq.SetGain(5, 0);
    EXPECT_FALSE(eq.BandSet());
    eq.SetGain(10, 12);  // no such band
    EXPECT_FALSE(eq.BandSet());
    EXPECT_NEAR(eq.Preamp(), 1.7411009f, 1e-6);
    eq.SetGain(-1, 0);
    EXPECT_NEAR(eq.Preamp(), 1.0f, 1e-6);
}

TEST(CIIREq, RatesWithoutARowUseThe44100Row) {
    EXPECT_EQ(CIIREq::TableFor(96000), CIIREq::TableFor(44100));
    EXPECT_EQ(CIIREq::TableFor(12000), CIIREq::TableFor(44100));
    EXPECT_NE(CIIREq::TableFor(11025), CIIREq::TableFor(44100));
    EXPECT_NE(CIIREq::TableFor(48000), CIIREq::TableFor(44100));
}

TEST(CIIREq, ARateOfZeroFiltersWithThe44100RowUnlessTheBlockHasNoChannels) {
    struct Row {
        int channels;
        bool filtered;
    };
    for (const Row& r : {Row{1, true}, Row{2, true}, Row{0, false}}) {
        CIIREq atZero, at44100;
        for (CIIREq* e : {&atZero, &at44100}) {
            e->SetEnabled(true);
            e->SetGain(6, 12);
        }
        const auto in = tone(882, 44100, 2000, 0.3);
        auto x = in, y = in;
        atZero.Process(x.data(), 441, 0, r.channels, 16);
        if (r.filtered) {
            at44100.Process(y.data(), 441, 44100, r.channels, 16);
            EXPECT_NE(y, in) << r.channels;
        }
        EXPECT_EQ(x, y) << r.channels;
    }
}

TEST(CIIREq, ABoostedBandLiftsItsFrequencyMoreThanOthers) {
    auto gainAt = [](double hz) {
        CIIREq eq;
        eq.SetEnabled(true);
        eq.SetGain(5, 12);  // 1 kHz
        auto x = tone(48000, 48000, hz, 0.1);
        auto in = x;
        for (int off = 0; off < 48000; off += 480) eq.Process(x.data() + off, 480, 48000, 1, 16);
        return rms(x, 9600) / rms(in, 9600);
    };
    const double at1k = gainAt(1000), at8k = gainAt(8000), at125 = gainAt(125);
    EXPECT_GT(at1k, 2.0 * at8k);
    EXPECT_GT(at1k, 2.0 * at125);
}

TEST(CIIREq, LoudInputIsClippedNotWrapped) {
    CIIREq eq;
    eq.SetEnabled(true);
    for (int b = 0; b < 10; ++b) eq.SetGain(b, 12);
    auto x = tone(4410, 44100, 440, 1.0);
    eq.Process(x.data(), 4410, 44100, 1, 16);
    int positive = 0, negative = 0;
    for (short s : x) {
        positive += s == 32767;
        negative += s == -32768;
    }
    EXPECT_GT(positive, 10);
    EXPECT_GT(negative, 10);
}

TEST(CIIREq, BlocksMayBeSplitAnywhere) {
    CIIREq one, two;
    for (CIIREq* e : {&one, &two}) {
        e->SetEnabled(true);
        e->SetGain(2, 9);
        e->SetGain(7, -6);
    }
    auto a = tone(320, 16000, 300, 0.4);
    auto b = a;
    one.Process(a.data(), 320, 16000, 1, 16);
    two.Process(b.data(), 160, 16000, 1, 16);
    two.Process(b.data() + 160, 160, 16000, 1, 16);
    EXPECT_EQ(a, b);
}

TEST(CIIREq, TwoUnitsDoNotMoveEachOthersFilters) {
    CIIREq alone, a, b;
    for (CIIREq* e : {&alone, &a, &b}) {
        e->SetEnabled(true);
        e->SetGain(4, 9);
    }
    auto x = tone(441, 44100, 500, 0.3), y = x, other = tone(160, 16000, 200, 0.3);
    alone.Process(x.data(), 441, 44100, 1, 16);
    b.Process(other.data(), 160, 16000, 1, 16);
    a.Process(y.data(), 441, 44100, 1, 16);
    EXPECT_EQ(x, y);
}

}  // namespace
