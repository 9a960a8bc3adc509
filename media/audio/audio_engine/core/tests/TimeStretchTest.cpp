// Accelerate and preemptive expand over the flat entry points.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "media/audio/audio_engine/core/TimeStretch.h"
#include "media/audio/audio_engine/core/WebRtcSpl.h"

namespace {

enum Signal { kSilence, kNoise, kTone };

std::vector<int16_t> make(Signal s, int rate, int channels, int samplesPerChannel) {
    std::vector<int16_t> v(static_cast<size_t>(samplesPerChannel * channels));
    std::mt19937 rng(7);
    std::normal_distribution<double> n(0, 3000);
    for (int i = 0; i < samplesPerChannel; ++i) {
        double x = 0;
        if (s == kNoise) x = n(rng);
        if (s == kTone) x = 8000 * std::sin(2 * M_PI * 200.0 * i / rate);
        for (int c = 0; c < channels; ++c) v[static_cast<size_t>(i * channels + c)] = static_cast<int16_t>(x);
    }
    return v;
}

struct StretchCase {
    const char* name;
    Signal signal;
    int rate, channels, ms;
    bool fast;
    int minChange, maxChange;  // samples per channel removed
};

class AccelerateTest : public ::testing::TestWithParam<StretchCase> {};

TEST_P(AccelerateTest, RemovesAPitchPeriodWhenPeriodicOrQuiet) {
    const StretchCase c = GetParam();
    const int k = c.rate / 8000;
    const int spc = c.ms == 0 ? 239 * k : c.rate * c.ms / 1000;
    const auto in = make(c.signal, c.rate, c.channels, spc);
    std::vector<int16_t> out(8192);
    uint32_t outLen = static_cast<uint32_t>(out.size());
    const int32_t change =
        AccelerateSoundProcess(static_cast<uint32_t>(c.rate), static_cast<uint32_t>(c.channels), in.data(),
                               static_cast<uint32_t>(in.size()), out.data(), &outLen, c.fast);
    EXPECT_GE(change, c.minChange) << c.name;
    EXPECT_LE(change, c.maxChange) << c.name;
    EXPECT_EQ(outLen, in.size() - static_cast<size_t>(change) * c.channels) << c.name;
    if (change == 0) {
        EXPECT_TRUE(std::equal(in.begin(), in.end(), out.begin())) << c.name;
    }
    if (c.channels == 2) {
        // Both channels are cut at the same places.
        for (uint32_t i = 0; i < outLen; i += 2) ASSERT_EQ(out[i], out[i + 1]) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, AccelerateTest,
                         ::testing::Values(StretchCase{"short_20ms_16k", kTone, 16000, 1, 20, false, 0, 0},
                                           StretchCase{"silence_30ms", kSilence, 16000, 1, 30, false, 40, 238},
                                           StretchCase{"noise_30ms", kNoise, 16000, 1, 30, false, 0, 0},
                                           StretchCase{"tone_30ms_8k", kTone, 8000, 1, 30, false, 20, 119},
                                           StretchCase{"tone_30ms_48k_stereo", kTone, 48000, 2, 30, false, 120, 714},
                                           StretchCase{"tone_fast_239k_block", kTone, 16000, 1, 0, true, 40, 238},
                                           StretchCase{"tone_fast_30ms_32k", kTone, 32000, 1, 30, true, 80, 480}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TimeStretchEntryTest, RefusesRatesChannelsAndSmallOutputs) {
    const auto in = make(kTone, 48000, 1, 1440);
    std::vector<int16_t> out(8192);
    uint32_t len = 8192;
    EXPECT_EQ(AccelerateSoundProcess(44100, 1, in.data(), 1440, out.data(), &len, false), -2);
    EXPECT_EQ(AccelerateSoundProcess(48000, 3, in.data(), 1440, out.data(), &len, false), -3);
    EXPECT_EQ(StretchSoundProcess(24000, 1, in.data(), 1440, out.data(), &len), -2);
    len = 100;
    EXPECT_EQ(AccelerateSoundProcess(48000, 1, in.data(), 1440, out.data(), &len, false), -1);
    EXPECT_EQ(len, 100u);
}

TEST(TimeStretchEntryTest, PreemptiveExpandLengthensAPeriodicBlock) {
    const auto in = make(kTone, 16000, 1, 480);
    std::vector<int16_t> out(8192);
    uint32_t len = 8192;
    const int32_t added = StretchSoundProcess(16000, 1, in.data(), 480, out.data(), &len);
    EXPECT_GE(added, 40);
    EXPECT_LE(added, 238);
    EXPECT_EQ(len, 480u + static_cast<uint32_t>(added));
    // The start of the block (15 ms) is left alone.
    EXPECT_TRUE(std::equal(in.begin(), in.begin() + 240, out.begin()));
}

// The analysis runs on the audio-processing library's routines, four of
// which are pointers the library sets when initialised: each entry point
// initialises it before it stretches, so a process whose first audio call is
// a stretch finds them set (and does not jump through a null pointer). Run in
// a freshly started copy of this program, where nothing else has initialised
// the library yet.
TEST(TimeStretchEntryTest, EachEntryPointSetsUpTheLibrarysRoutinesFirst) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (bool expand : {false, true}) {
        SCOPED_TRACE(expand ? "StretchSoundProcess" : "AccelerateSoundProcess");
        EXPECT_EXIT(
            {
                const bool unsetBefore = WebRtcSpl_MaxAbsValueW16 == nullptr && WebRtcSpl_DownsampleFast == nullptr &&
                                         WebRtcSpl_CrossCorrelation == nullptr && WebRtcSpl_MaxAbsValueW32 == nullptr;
                const auto in = make(kTone, 16000, 1, 480);
                std::vector<int16_t> out(8192);
                uint32_t len = 8192;
                const int32_t change = expand
                                           ? StretchSoundProcess(16000, 1, in.data(), 480, out.data(), &len)
                                           : AccelerateSoundProcess(16000, 1, in.data(), 480, out.data(), &len, false);
                const bool setAfter = WebRtcSpl_MaxAbsValueW16 && WebRtcSpl_DownsampleFast &&
                                      WebRtcSpl_CrossCorrelation && WebRtcSpl_MaxAbsValueW32;
                std::exit(unsetBefore && setAfter && change > 0 ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
    }
}

// The count goes to the stretcher as the caller gives it (the stream player
// hands whole frames). A stereo count with a lone sample at the end shows
// it: the entry point writes exactly what the stretcher makes of that count.
TEST(TimeStretchEntryTest, TheStretcherGetsTheWholeSampleCount) {
    const auto in = make(kTone, 16000, 2, 480);
    const uint32_t count = 2 * 480 - 1;
    WebRtcSpl_Init();  // the stretchers below run before any entry point has set the routines up
    for (bool expand : {false, true}) {
        SCOPED_TRACE(expand ? "StretchSoundProcess" : "AccelerateSoundProcess");
        zqwebrtc::AudioMultiVector direct(2);
        int16_t ignored = 0;
        if (expand)
            zqwebrtc::PreemptiveExpand(16000, 2, 10).Process(in.data(), count, 0, direct, ignored);
        else
            zqwebrtc::Accelerate(16000, 2).Process(in.data(), count, false, direct, ignored);
        std::vector<int16_t> want(direct.Size() * 2);
        direct.ReadInterleaved(direct.Size(), want.data());
        ASSERT_NE(want.size(), 0u);

        std::vector<int16_t> out(8192);
        uint32_t len = 8192;
        const int32_t change = expand ? StretchSoundProcess(16000, 2, in.data(), count, out.data(), &len)
                                      : AccelerateSoundProcess(16000, 2, in.data(), count, out.data(), &len, false);
        ASSERT_EQ(len, want.size());
        EXPECT_TRUE(std::equal(want.begin(), want.end(), out.begin()));
        EXPECT_EQ(change,
                  expand ? static_cast<int32_t>(direct.Size()) - 479 : 479 - static_cast<int32_t>(direct.Size()));
    }
}

// The factories build stretchers of the rate and channel count asked for,
// and an expander's new-data minimum decides which blocks are too short to
// lengthen: with old data reaching within that minimum of the end, -1.
TEST(TimeStretchFactoryTest, BuildsStretchersOfTheGivenRateChannelsAndNewDataMinimum) {
    WebRtcSpl_Init();
    const auto in = make(kTone, 16000, 2, 480);
    const auto acc = zqwebrtc::AccelerateFactory::Create(16000, 2);
    ASSERT_NE(acc, nullptr);
    zqwebrtc::AudioMultiVector shorter(2);
    int16_t removed = 0;
    EXPECT_EQ(acc->Process(in.data(), in.size(), false, shorter, removed), 0);
    EXPECT_GE(removed, 40);
    EXPECT_LE(removed, 238);
    EXPECT_EQ(shorter.Size(), 480u - static_cast<size_t>(removed));

    const struct {
        size_t minNew, old;
        int code;
    } cases[] = {{10, 470, -1}, {10, 469, 2}, {5, 475, -1}, {5, 474, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "minimum " << c.minNew << ", old " << c.old);
        const auto pe = zqwebrtc::PreemptiveExpandFactory::Create(16000, 2, c.minNew);
        ASSERT_NE(pe, nullptr);
        zqwebrtc::AudioMultiVector out(2);
        int16_t change = 0;
        EXPECT_EQ(pe->Process(in.data(), in.size(), c.old, out, change), c.code);
        EXPECT_EQ(out.Size(), 480u);  // refused either way: copied unchanged
    }
}

TEST(TimeStretchEntryTest, ATwentyMillisecondBlockIsTooShortToStretch) {
    const auto in = make(kTone, 16000, 1, 320);
    std::vector<int16_t> out(8192);
    uint32_t len = 8192;
    EXPECT_EQ(StretchSoundProcess(16000, 1, in.data(), 320, out.data(), &len), 0);
    EXPECT_EQ(len, 320u);
}

}  // namespace

namespace {

using zqwebrtc::AudioMultiVector;
using zqwebrtc::AudioVector;
using zqwebrtc::DspHelper;

TEST(DspHelperTest, RampsFadesAndDistortion) {
    std::vector<int16_t> x(8, 16384), out(8);
    // A ramp from 0 by 1/16 of Q14 per sample (increment in Q20).
    EXPECT_EQ(DspHelper::RampSignal(x.data(), 8, 0, 1024 * 64, out.data()), 8192);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 1024);
    EXPECT_EQ(out[7], 7168);
    std::vector<int16_t> m(4, 10000);
    DspHelper::MuteSignal(m.data(), 16384 << 4, 4);  // a quarter of full gain per sample
    EXPECT_EQ(m[0], 10000);
    EXPECT_EQ(m[1], 7500);
    EXPECT_EQ(m[3], 2500);
    const int16_t a[] = {100, 100}, b[] = {0, 0};
    int16_t f = 16384, mixed[2];
    DspHelper::CrossFade(a, b, 2, &f, 8192, mixed);
    EXPECT_EQ(mixed[0], 100);
    EXPECT_EQ(mixed[1], 50);
    EXPECT_EQ(f, 0);
    std::vector<int16_t> periodic(200);
    for (size_t i = 0; i < periodic.size(); ++i) periodic[i] = static_cast<int16_t>((i % 25) * 100);
    int32_t dist = 0;
    EXPECT_EQ(DspHelper::MinDistortion(periodic.data() + 100, 20, 30, 50, &dist), 25);
    EXPECT_EQ(dist, 0);
    EXPECT_EQ(DspHelper::MinDistortion(periodic.data() + 100, 30, 20, 50, &dist), -1);
}

// A vector that runs short of room takes an array of exactly the size it now
// needs, and one with room to spare keeps its array.
TEST(AudioVectorTest, GrowsToExactlyTheNewSize) {
    const int16_t samples[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    AudioVector v;
    EXPECT_EQ(v.Capacity(), 10u);
    struct Step {
        const char* what;
        void (*apply)(AudioVector&, const int16_t*);
        size_t size, capacity;
    } steps[] = {
        {"push back 4 (room)", [](AudioVector& a, const int16_t* s) { a.PushBack(s, 4); }, 4, 10},
        {"push back 8", [](AudioVector& a, const int16_t* s) { a.PushBack(s, 8); }, 12, 12},
        {"push front 1", [](AudioVector& a, const int16_t* s) { a.PushFront(s, 1); }, 13, 13},
        {"insert 2 zeros", [](AudioVector& a, const int16_t*) { a.InsertZerosAt(2, 5); }, 15, 15},
        {"extend 1", [](AudioVector& a, const int16_t*) { a.Extend(1); }, 16, 16},
        {"overwrite past the end", [](AudioVector& a, const int16_t* s) { a.OverwriteAt(s, 3, 15); }, 18, 18},
        {"insert 1", [](AudioVector& a, const int16_t* s) { a.InsertAt(s, 1, 0); }, 19, 19},
        {"pop back 4", [](AudioVector& a, const int16_t*) { a.PopBack(4); }, 15, 19},
        {"push back 2 (room)", [](AudioVector& a, const int16_t* s) { a.PushBack(s, 2); }, 17, 19},
    };
    for (const Step& s : steps) {
        s.apply(v, samples);
        EXPECT_EQ(v.Size(), s.size) << s.what;
        EXPECT_EQ(v.Capacity(), s.capacity) << s.what;
    }
    EXPECT_EQ(AudioVector(7).Capacity(), 7u);
    AudioMultiVector m(2);
    std::vector<int16_t> interleaved(22, 5);
    m.PushBackInterleaved(interleaved.data(), interleaved.size());
    EXPECT_EQ(m[0].Capacity(), 11u);
    EXPECT_EQ(m[1].Capacity(), 11u);
}

TEST(AudioMultiVectorTest, InterleavedReadsAndEdits) {
    AudioMultiVector v(2);
    const int16_t in[] = {1, -1, 2, -2, 3, -3};
    v.PushBackInterleaved(in, 6);
    ASSERT_EQ(v.Size(), 3u);
    int16_t out[6] = {};
    EXPECT_EQ(v.ReadInterleavedFromEnd(2, out), 4u);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[3], -3);
    v[0].InsertZerosAt(1, 0);
    v.AssertSize(4);
    EXPECT_EQ(v[1].Size(), 4u);
    EXPECT_EQ(v[0][0], 0);
    v.CopyChannel(0, 1);
    EXPECT_EQ(v[1][1], 1);
    v.PopFront(1);
    EXPECT_EQ(v[0][0], 1);
    EXPECT_EQ(v.ReadInterleaved(10, nullptr), 0u);
}

}  // namespace
