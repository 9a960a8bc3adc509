#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>

#include "media/audio/audio_engine/base/AudioFrameOperations.h"

namespace {

using zqwebrtc::AudioFrame;
using zqwebrtc::AudioFrameOperations;

TEST(AudioFrameOperations, MonoToStereoLimit) {
    AudioFrame f;
    f.num_channels_ = 1;
    f.samples_per_channel_ = 2645;
    for (int i = 0; i < 2645; ++i) f.data_[i] = static_cast<int16_t>(i);
    ASSERT_EQ(AudioFrameOperations::MonoToStereo(&f), 0);
    EXPECT_EQ(f.num_channels_, 2);
    EXPECT_EQ(f.data_[2 * 2644], 2644);
    EXPECT_EQ(f.data_[2 * 2644 + 1], 2644);
    EXPECT_EQ(f.data_[2], 1);
    AudioFrame g;
    g.num_channels_ = 1;
    g.samples_per_channel_ = 2646;
    EXPECT_EQ(AudioFrameOperations::MonoToStereo(&g), -1);
    EXPECT_EQ(AudioFrameOperations::MonoToStereo(&f), -1);  // already stereo
}

TEST(AudioFrameOperations, StereoToMonoAveragesTowardMinusInfinity) {
    struct Case {
        int16_t l, r, mono;
    } cases[] = {{-1, 0, -1}, {32767, 32767, 32767}, {-32768, -32768, -32768}, {3, 4, 3}};
    for (const auto& c : cases) {
        AudioFrame f;
        f.num_channels_ = 2;
        f.samples_per_channel_ = 1;
        f.data_[0] = c.l;
        f.data_[1] = c.r;
        ASSERT_EQ(AudioFrameOperations::StereoToMono(&f), 0);
        EXPECT_EQ(f.num_channels_, 1);
        EXPECT_EQ(f.data_[0], c.mono) << c.l << "," << c.r;
    }
}

TEST(AudioFrameOperations, ScalingSwapAndMute) {
    AudioFrame f;
    f.num_channels_ = 2;
    f.samples_per_channel_ = 2;
    int16_t in[4] = {20000, -20000, 100, -7};
    std::copy(in, in + 4, f.data_);
    AudioFrameOperations::ScaleWithSat(2.0f, f);
    EXPECT_EQ(f.data_[0], 32767);
    EXPECT_EQ(f.data_[1], -32768);
    EXPECT_EQ(f.data_[3], -14);
    AudioFrameOperations::SwapStereoChannels(&f);
    EXPECT_EQ(f.data_[0], -32768);
    EXPECT_EQ(f.data_[1], 32767);
    ASSERT_EQ(AudioFrameOperations::Scale(0.5f, 1.0f, f), 0);
    EXPECT_EQ(f.data_[0], -16384);
    EXPECT_EQ(f.data_[1], 32767);
    AudioFrameOperations::Mute(f);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(f.data_[i], 0);
    f.num_channels_ = 1;
    EXPECT_EQ(AudioFrameOperations::Scale(1, 1, f), -1);
}

// Mute clears the samples the frame's format names, all channels together,
// up to the whole capacity, and nothing behind them.
TEST(AudioFrameOperations, MuteClearsTheSamplesTheFormatNames) {
    struct Case {
        int samplesPerChannel, channels;
    } cases[] = {{441, 2}, {480, 1}, {0, 2}, {2646, 2}};
    for (const Case& c : cases) {
        AudioFrame f;
        std::fill(std::begin(f.data_), std::end(f.data_), int16_t{7});
        f.samples_per_channel_ = c.samplesPerChannel;
        f.num_channels_ = c.channels;
        f.sample_rate_hz_ = 44100;
        AudioFrameOperations::Mute(f);
        const int n = c.samplesPerChannel * c.channels;
        for (int i = 0; i < AudioFrame::kMaxDataSizeSamples; ++i)
            ASSERT_EQ(f.data_[i], i < n ? 0 : 7) << c.samplesPerChannel << "x" << c.channels << " at " << i;
        EXPECT_EQ(f.samples_per_channel_, c.samplesPerChannel);
        EXPECT_EQ(f.num_channels_, c.channels);
        EXPECT_EQ(f.sample_rate_hz_, 44100);
    }
}

}  // namespace
