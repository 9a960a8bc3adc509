#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "media/audio/audio_engine/core/utility/AudioMixer.h"

namespace {

using zqwebrtc::AudioFrame;

void fill(AudioFrame& f, int spc, int ch, int16_t v) {
    f.samples_per_channel_ = spc;
    f.num_channels_ = ch;
    f.sample_rate_hz_ = spc * 100;
    for (int i = 0; i < spc * ch; ++i) f.data_[i] = v;
}

TEST(AudioMixerEx, OverloadGainStepsBy1Over32AndRecovers) {
    CAudioMixerEx mixer(16000, 160, 1);
    AudioFrame a, b, out;
    std::vector<double> seen;
    for (int i = 0; i < 24; ++i) {
        fill(a, 160, 1, 32767);
        fill(b, 160, 1, 32767);
        mixer.PushFrameToMix(&a);
        mixer.PushFrameToMix(&b);
        ASSERT_TRUE(mixer.GetMixedFrame(&out));
        seen.push_back(mixer.appliedGains()[0]);
        EXPECT_EQ(out.data_[0], static_cast<int16_t>(std::min(65534.0 * seen.back(), 32767.0)));
    }
    EXPECT_DOUBLE_EQ(seen[0], 31.0 / 32);
    EXPECT_DOUBLE_EQ(seen[1], 30.0 / 32);
    // Settles around the needed 0.5 in steps of 1/32.
    EXPECT_NEAR(seen.back(), 0.5, 1.0 / 32 + 1e-9);
    // Quiet again: climbs back by 1/32 per frame, then becomes 1.0.
    double g = seen.back();
    for (int i = 0; i < 40; ++i) {
        fill(a, 160, 1, 100);
        fill(b, 160, 1, 100);
        mixer.PushFrameToMix(&a);
        mixer.PushFrameToMix(&b);
        mixer.GetMixedFrame(&out);
        double now = mixer.appliedGains()[0];
        EXPECT_TRUE(now == 1.0 || std::abs(now - g - 1.0 / 32) < 1e-9) << i;
        g = now;
    }
    EXPECT_EQ(g, 1.0);
    EXPECT_EQ(out.data_[0], 200);
}

TEST(AudioMixerEx, SingleInputPassesUnscaledAndEmptyMixIsSilence) {
    CAudioMixerEx mixer(48000, 480, 2);
    AudioFrame a, out;
    fill(a, 480, 2, 32767);
    mixer.PushFrameToMix(&a);
    EXPECT_TRUE(mixer.GetMixedFrame(&out));
    EXPECT_EQ(out.data_[959], 32767);
    fill(out, 480, 2, 5);
    EXPECT_FALSE(mixer.GetMixedFrame(&out));
    EXPECT_EQ(out.data_[959], 0);
    int16_t raw[4] = {1, 1, 1, 1};
    EXPECT_FALSE(mixer.GetMixedFrame(raw, sizeof raw));
    EXPECT_EQ(raw[3], 0);
}

TEST(AudioMixerEx, MonoInputOfAStereoMixerIsWidenedInPlace) {
    CAudioMixerEx mixer(16000, 160, 2);
    AudioFrame mono, stereo, out;
    fill(mono, 160, 1, 1000);
    fill(stereo, 160, 2, 10);
    mixer.PushFrameToMix(&mono);
    mixer.PushFrameToMix(&stereo);
    ASSERT_TRUE(mixer.GetMixedFrame(&out));
    EXPECT_EQ(mono.num_channels_, 2);
    EXPECT_EQ(out.num_channels_, 2);
    EXPECT_EQ(out.data_[0], 1010);
    EXPECT_EQ(out.data_[1], 1010);
}

TEST(AudioMixer, OwnedFramesAreMixedAndFreed) {
    CAudioMixer mixer(16000, 160, 1);
    AudioFrame out;
    EXPECT_FALSE(mixer.GetMixedFrame(&out));
    AudioFrame* a = mixer.NewMixFrame();
    AudioFrame* b = mixer.NewMixFrame();
    EXPECT_EQ(a->samples_per_channel_, 160);
    EXPECT_EQ(b->data_[0], 0);
    a->data_[0] = 300;
    b->data_[0] = -100;
    ASSERT_TRUE(mixer.GetMixedFrame(&out));
    EXPECT_EQ(out.data_[0], 200);
    EXPECT_EQ(out.sample_rate_hz_, 16000);
    EXPECT_FALSE(mixer.GetMixedFrame(&out));  // the frames are gone
}

TEST(AudioBlockMixer, WrongLengthBlocksFailWithoutTouchingTheOutput) {
    std::unique_ptr<IAudioBlockMixer, void (*)(IAudioBlockMixer*)> m(CreateAudioBlockMixer(2, 1),
                                                                     [](IAudioBlockMixer* p) { p->Destroy(); });
    std::string a("\x10\x00\x20\x00", 4), b("\x01\x00\x02\x00", 4), bad("\x01\x00", 2);
    std::string out = "keep";
    EXPECT_FALSE(m->Process({&a, &bad}, out));
    EXPECT_EQ(out, "keep");
    ASSERT_TRUE(m->Process({&a, &b}, out));
    ASSERT_EQ(out.size(), 4u);
    const int16_t* s = reinterpret_cast<const int16_t*>(out.data());
    EXPECT_EQ(s[0], 0x11);
    EXPECT_EQ(s[1], 0x22);
    EXPECT_TRUE(m->IsFormatChange(2, 2));
}

}  // namespace
