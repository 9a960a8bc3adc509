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

// A frame whose format claims more samples than it holds (a caller's bug) is
// muted over its capacity only: clearing the claimed count would run over the
// frame's own format fields and whatever lies behind it.
TEST(AudioFrameOperations, MuteStopsAtTheFrameCapacity) {
    struct Guarded {
        AudioFrame frame;
        int16_t tail[2048];
    };
    auto g = std::make_unique<Guarded>();
    std::fill(std::begin(g->tail), std::end(g->tail), int16_t{0x5a5a});
    std::fill(std::begin(g->frame.data_), std::end(g->frame.data_), int16_t{7});
    g->frame.samples_per_channel_ = 2000;
    g->frame.num_channels_ = 3;  // 6000 samples claimed, 5292 held
    g->frame.sample_rate_hz_ = 48000;
    AudioFrameOperations::Mute(g->frame);
    EXPECT_EQ(g->frame.samples_per_channel_, 2000);
    EXPECT_EQ(g->frame.num_channels_, 3);
    EXPECT_EQ(g->frame.sample_rate_hz_, 48000);
    EXPECT_EQ(g->frame.data_[AudioFrame::kMaxDataSizeSamples - 1], 0);
    for (int16_t v : g->tail) ASSERT_EQ(v, 0x5a5a);
}

}  // namespace
