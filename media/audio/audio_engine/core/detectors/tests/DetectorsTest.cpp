#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "media/audio/audio_engine/base/testing/EngineLogCapture.h"
#include "media/audio/audio_engine/base/testing/SpeechSignals.h"
#include "media/audio/audio_engine/core/detectors/CAudioDenoise.h"
#include "media/audio/audio_engine/core/detectors/CScrapReduction.h"
#include "media/audio/audio_engine/core/detectors/CVoiceDetectionEx.h"
#include "media/audio/audio_engine/core/detectors/Drc.h"

namespace {

using namespace orvane::audiotest;

std::vector<int16_t> interleave(const std::vector<int16_t>& mono, int channels) {
    std::vector<int16_t> out(mono.size() * channels);
    for (size_t i = 0; i < mono.size(); ++i)
        for (int c = 0; c < channels; ++c) out[i * channels + c] = mono[i];
    return out;
}

struct Format {
    int rate, channels;
};

class VoiceDetectionTest : public ::testing::TestWithParam<Format> {};

// Silence, a stretch of talking, silence: no voice before the first word,
// voice while talking, then exactly 31 hangover blocks after the last voiced
// one, then no voice again.
TEST_P(VoiceDetectionTest, LabelsWithHangover) {
    const Format f = GetParam();
    const size_t block = static_cast<size_t>(f.rate / 100);
    const size_t blocks = 300;
    std::vector<bool> on(block * blocks, false);
    for (size_t i = block * 50; i < block * 150; ++i) on[i] = true;
    auto pcm = interleave(toPcm(speechLike(on.size(), f.rate, 61, 0.1f, &on)), f.channels);
    CVoiceDetectionEx vad(f.rate, f.channels);
    EXPECT_FALSE(vad.IsFormatChange(f.rate, f.channels));
    EXPECT_TRUE(vad.IsFormatChange(f.rate, f.channels + 1));
    std::vector<int> got;
    for (size_t b = 0; b < blocks; ++b)
        got.push_back(vad.Detect(pcm.data() + b * block * f.channels, static_cast<int>(block * f.channels)));
    for (size_t b = 0; b < 50; ++b) EXPECT_EQ(got[b], CVoiceDetectionEx::kNoVoice) << b;
    int voiced = 0;
    for (size_t b = 55; b < 150; ++b) voiced += got[b] == CVoiceDetectionEx::kVoice;
    EXPECT_GT(voiced, 85);
    size_t last = 0;
    for (size_t b = 0; b < blocks; ++b)
        if (got[b] == CVoiceDetectionEx::kVoice) last = b;
    ASSERT_GE(last, 149u);
    ASSERT_LT(last + 32, blocks);
    for (size_t b = last + 1; b <= last + 31; ++b) EXPECT_EQ(got[b], CVoiceDetectionEx::kHangover) << b;
    for (size_t b = last + 32; b < blocks; ++b) EXPECT_EQ(got[b], CVoiceDetectionEx::kNoVoice) << b;
}

INSTANTIATE_TEST_SUITE_P(Formats, VoiceDetectionTest,
                         ::testing::Values(Format{8000, 1}, Format{16000, 1}, Format{48000, 2}, Format{44100, 2}),
                         [](const auto& info) {
                             return std::to_string(info.param.rate) + "x" + std::to_string(info.param.channels);
                         });

TEST(VoiceDetectionModeTest, ModesMapOntoTheDetectorAndOthersAreRefused) {
    auto& log = audiotest::EngineLogCapture::instance();
    struct Case {
        int mode, detectorMode;
    } cases[] = {{0, 3}, {1, 2}, {2, 1}, {3, 0}, {4, -1}, {9, -1}, {-1, -1}};
    CVoiceDetectionEx vad(16000, 1);
    for (auto c : cases) {
        log.clear();
        vad.SetVoiceDetectionMode(c.mode);
        EXPECT_EQ(log.count("SetVoiceDetectionMode " + std::to_string(c.detectorMode) + "."), 1) << c.mode;
    }
    // Still classifies after a refused mode.
    std::vector<int16_t> silence(160, 0);
    EXPECT_EQ(vad.Detect(silence.data(), 160), CVoiceDetectionEx::kNoVoice);
}

TEST(DrcTest, ParametersAndRefusals) {
    Drc drc;
    const float t0 = drc.thresholdTerm(), f0 = drc.fullScaleTerm(), s0 = drc.slope();
    EXPECT_FALSE(drc.SetParameter(-10, -18, 1.0f));  // threshold above the full-scale gain
    EXPECT_FALSE(drc.SetParameter(-30, -18, -1.0f));
    EXPECT_EQ(drc.thresholdTerm(), t0);
    ASSERT_TRUE(drc.SetParameter(-30, -18, 1.414f));
    EXPECT_NEAR(drc.thresholdTerm(), t0, 1e-3);
    EXPECT_NEAR(drc.fullScaleTerm(), f0, 1e-3);
    EXPECT_NEAR(drc.slope(), s0, 1e-3);
    struct Case {
        float in;
        int16_t out;
    } sat[] = {{40000.f, 32767}, {-40000.f, -32768}, {1.9f, 1}, {-1.9f, -1}, {32767.4f, 32767}};
    for (auto c : sat) EXPECT_EQ(Drc::SaturateValue(c.in), c.out) << c.in;
}

// Loud speech is pulled down, quiet speech only gets the make-up gain; the
// level difference between the two shrinks.
TEST(DrcTest, CompressesLoudMoreThanQuiet) {
    const int rate = 16000;
    const size_t n = rate * 6;
    std::vector<bool> busy(n, true);
    auto voice = speechLike(n, rate, 71, 1.0f, &busy);
    auto scaled = [&](float rms) {
        std::vector<float> v(voice);
        for (auto& x : v) x *= rms;
        return toPcm(v);
    };
    struct Case {
        int channels;
    } cases[] = {{1}, {2}};
    for (auto c : cases) {
        auto loud = interleave(scaled(0.3f), c.channels), quiet = interleave(scaled(0.003f), c.channels);
        auto loudIn = loud, quietIn = quiet;
        Drc a, b;
        for (size_t i = 0; i < n; i += 160) {
            a.Process(loud.data() + i * c.channels, c.channels, 160);
            b.Process(quiet.data() + i * c.channels, c.channels, 160);
        }
        const size_t from = loud.size() / 2, to = loud.size();
        const double loudGain = rmsDbfs(loud, from, to, 32768) - rmsDbfs(loudIn, from, to, 32768);
        const double quietGain = rmsDbfs(quiet, from, to, 32768) - rmsDbfs(quietIn, from, to, 32768);
        EXPECT_LT(loudGain, -3.0) << c.channels;
        EXPECT_NEAR(quietGain, 20 * std::log10(1.414), 0.5) << c.channels;
    }
    // Three channels, no frames, or switched off: untouched.
    Drc d;
    std::vector<int16_t> block(480, 20000), copy(block);
    d.Process(block.data(), 3, 160);
    d.Process(block.data(), 1, 0);
    d.DrcEnable(false);
    d.Process(block.data(), 1, 160);
    EXPECT_EQ(block, copy);
}

TEST(ScrapReductionTest, HoldsNearBurstsDownWhileTheFarEndIsLoud) {
    CScrapReduction sr;
    std::vector<int16_t> far(160, 2000), near(160), quiet(160, 10);
    for (size_t i = 0; i < near.size(); ++i) near[i] = (i % 2) ? 1000 : -1000;  // level 1000
    int16_t* nearCh[1] = {near.data()};
    const int16_t* farCh[1] = {far.data()};
    int16_t* quietCh[1] = {quiet.data()};
    // Disabled: nothing happens.
    sr.ProcessFarend(farCh, 160, 1);
    EXPECT_TRUE(sr.ProcessNearend(nearCh, 160, 1));
    EXPECT_EQ(near[1], 1000);
    sr.SetEnable(true);
    EXPECT_TRUE(sr.GetEnable());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Five quiet blocks arm it (and learn the noise level of 10).
        for (int i = 0; i < 5; ++i) {
            std::fill(quiet.begin(), quiet.end(), 10);
            sr.ProcessNearend(quietCh, 160, 1);
        }
        EXPECT_LT(sr.nearNoise(), 20.f);
        sr.ProcessFarend(farCh, 160, 1);
        EXPECT_TRUE(sr.farActive());
        int attenuated = 0;
        for (int b = 0; b < 25; ++b) {
            for (size_t i = 0; i < near.size(); ++i) near[i] = (i % 2) ? 1000 : -1000;
            sr.ProcessNearend(nearCh, 160, 1);
            if (std::abs(near[1]) < 100) ++attenuated;
        }
        EXPECT_EQ(attenuated, 19);  // 20000 / 1000, the limit block itself passes
    }
    sr.SetEnable(false);
    EXPECT_FALSE(sr.farActive());
    EXPECT_EQ(sr.nearNoise(), 20.f);
}

TEST(AudioDenoiseTest, SuppressesStationaryNoiseOnEveryChannel) {
    const int rate = 16000;
    const size_t n = rate * 5;
    struct Case {
        int level;
        double minReductionDb, maxReductionDb;
    } cases[] = {{2, 10.0, 60.0}, {0, -1.0, 3.0}};
    for (auto c : cases) {
        auto noise = toPcm(whiteNoise(n, 0.02f, 81));
        auto stereo = interleave(noise, 2);
        auto in = stereo;
        CAudioDenoise* d = CreateDenoise(rate, 2);
        EXPECT_FALSE(d->IsFormatChange(rate, 2));
        d->SetDenoiseLevel(c.level);
        for (size_t i = 0; i + 320 <= stereo.size(); i += 320) d->Process(stereo.data() + i);
        for (int ch = 0; ch < 2; ++ch) {
            std::vector<int16_t> a, b;
            for (size_t i = stereo.size() / 2 + ch; i < stereo.size(); i += 2)
                a.push_back(in[i]), b.push_back(stereo[i]);
            const double red = rmsDbfs(a, 0, a.size(), 32768) - rmsDbfs(b, 0, b.size(), 32768);
            EXPECT_GT(red, c.minReductionDb) << c.level << " ch " << ch;
            EXPECT_LT(red, c.maxReductionDb) << c.level << " ch " << ch;
        }
        d->Destroy();
    }
}

}  // namespace
