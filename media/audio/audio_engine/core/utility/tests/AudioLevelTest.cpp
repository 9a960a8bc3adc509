#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "media/audio/audio_engine/core/utility/AudioLevel.h"

namespace {

std::vector<int16_t> sine(int n, double amp) {
    std::vector<int16_t> v(n);
    for (int i = 0; i < n; ++i) v[i] = static_cast<int16_t>(amp * std::sin(2 * M_PI * 1000.0 * i / 16000.0));
    return v;
}

// The meter's RMS is the audio-processing library's: a single-precision sum
// of squares. This block lies 5.5 dB below full scale to within the sum's
// rounding; the library's sum reads it as 5 dB (a level of 90.9, first
// update 18), a double-precision sum as 6 dB (89.1, first update 17).
TEST(AudioLevel, RmsMeterReadsABlockAtARoundingEdgeAsTheLibrarysAccumulatorDoes) {
    std::vector<int16_t> block(480);
    for (int i = 0; i < 480; ++i) block[i] = static_cast<int16_t>(17396 + (i * 5) % 11 - 5);
    std::unique_ptr<IAudioLevel> meter(CreateAudioLevel(true));
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(meter->ComputeLevel(block.data(), 960, 2));
    ASSERT_TRUE(meter->ComputeLevel(block.data(), 960, 2));
    EXPECT_EQ(meter->GetLevel(), 18u);
    // The same samples as the left channel of a stereo block.
    std::vector<int16_t> stereo(960);
    for (int i = 0; i < 480; ++i) stereo[2 * i] = block[i];
    std::unique_ptr<IAudioLevel> second(CreateAudioLevel(true));
    for (int i = 0; i < 10; ++i) second->ComputeLevel(stereo.data(), 1920, 4);
    ASSERT_TRUE(second->ComputeLevel(stereo.data(), 1920, 4));
    EXPECT_EQ(second->GetLevel(), 18u);
}

TEST(AudioLevel, RmsMeterApproachesNinetyFourForAFullScaleSine) {
    std::unique_ptr<IAudioLevel> meter(CreateAudioLevel(true));
    auto s = sine(160, 32767);
    int updates = 0;
    unsigned prev = 0;
    for (int i = 0; i < 11 * 30; ++i) {
        if (meter->ComputeLevel(s.data(), 320, 2)) {
            ++updates;
            unsigned l = meter->GetLevel();
            EXPECT_GE(l, prev);
            prev = l;
        }
    }
    EXPECT_EQ(updates, 30);
    // The target is 94 (-3 dBFS); the stored level is a whole number, so the
    // smoothing stops where 20 % of the distance truncates to nothing.
    EXPECT_GE(prev, 90u);
    EXPECT_LE(prev, 94u);
    // Silence falls by 20 % of the value at the next update.
    std::vector<int16_t> quiet(160, 0);
    for (int i = 0; i < 11; ++i) meter->ComputeLevel(quiet.data(), 320, 2);
    EXPECT_NEAR(meter->GetLevel(), prev * 0.8, 1.0);
}

TEST(AudioLevel, RmsMeterMeasuresTheLeftChannelOfStereo) {
    std::unique_ptr<IAudioLevel> meter(CreateAudioLevel(true));
    std::vector<int16_t> s(320);
    for (int i = 0; i < 160; ++i) s[2 * i + 1] = 30000;
    for (int i = 0; i < 11; ++i) meter->ComputeLevel(s.data(), 640, 4);
    EXPECT_EQ(meter->GetLevel(), 0u);
}

TEST(AudioLevel, PeakMeterSteps) {
    struct Case {
        int16_t peak;
        unsigned level;
    } cases[] = {{32761, 100}, {250, 0}, {251, 10}, {999, 10}, {5000, 40}, {20000, 80}};
    for (const auto& c : cases) {
        std::unique_ptr<IAudioLevel> meter(CreateAudioLevel(false));
        std::vector<int16_t> s(160, 0);
        s[3] = c.peak;
        for (int i = 0; i < 11; ++i) meter->ComputeLevel(s.data(), 320, 2);
        EXPECT_EQ(meter->GetLevel(), c.level) << c.peak;
    }
}

}  // namespace
