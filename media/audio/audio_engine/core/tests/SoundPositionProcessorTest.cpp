// The spatial voice processor: refusals while disabled, rebuilding at a new
// rate, blocks it leaves alone, the glide of its taps towards a new
// direction, and an impulse placed on the right.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "media/audio/audio_engine/base/testing/EngineLogCapture.h"
#include "media/audio/audio_engine/core/SoundPositionProcessor.h"
#include "media/audio/audio_engine/mit_hrtf/mit_hrtf_lib.h"

namespace {

auto& engineLog() { return audiotest::EngineLogCapture::instance(); }

std::vector<int16_t> stereoBlock(int rate, int16_t value) {
    return std::vector<int16_t>(size_t(2 * rate / 100), value);
}

TEST(SoundPositionProcessor, DisabledOrUnsupportedBlocksPassUnchanged) {
    engineLog().clear();
    SoundPositionProcessor p;
    EXPECT_EQ(p.Taps(), 128);
    EXPECT_FALSE(p.SetRemoteVoicePosition(30, 0));
    EXPECT_EQ(engineLog().count("is not enable..."), 1);
    auto b = stereoBlock(48000, 1000);
    const auto in = b;
    p.Process(b.data(), 480, 2, 48000);
    EXPECT_EQ(b, in);
    p.SetEnable(true);
    std::vector<int16_t> mono(480, 1000), at32(640, 1000);
    p.Process(mono.data(), 480, 1, 48000);
    p.Process(at32.data(), 320, 2, 32000);
    EXPECT_EQ(mono, std::vector<int16_t>(480, 1000));
    EXPECT_EQ(at32, std::vector<int16_t>(640, 1000));
    EXPECT_TRUE(SoundPositionProcessor::IsSupportAudioParameter(88200, 2));
    EXPECT_FALSE(SoundPositionProcessor::IsSupportAudioParameter(44100, 1));
}

TEST(SoundPositionProcessor, RebuildsAtTheBlocksRateForTheStoredDirection) {
    SoundPositionProcessor p;
    p.SetEnable(true);
    ASSERT_TRUE(p.SetRemoteVoicePosition(30, 0));
    auto b = stereoBlock(48000, 0);
    p.Process(b.data(), 480, 2, 48000);
    ASSERT_EQ(p.Taps(), 140);
    short l[279], r[279];
    int az = 30, el = 0;
    ASSERT_EQ(mit_hrtf_get(&az, &el, 48000, 0, l, r), 140);
    const auto current = p.CurrentTaps(true);
    for (int i = 0; i < 140; ++i) EXPECT_FLOAT_EQ(current[size_t(i)], l[i] / 32768.0f);
    EXPECT_FALSE(p.SetRemoteVoicePosition(0, -60)) << "outside the table";
}

TEST(SoundPositionProcessor, TapsGlideTowardsANewDirection) {
    SoundPositionProcessor p;
    p.SetEnable(true);
    const auto start = p.CurrentTaps(false);
    ASSERT_TRUE(p.SetRemoteVoicePosition(90, 0));
    const auto target = p.TargetTaps(false);
    auto left = [&](int blocks) {
        for (int i = 0; i < blocks; ++i) {
            auto b = stereoBlock(44100, 0);
            p.Process(b.data(), 441, 2, 44100);
        }
        const auto now = p.CurrentTaps(false);
        double num = 0, den = 0;
        for (size_t k = 0; k < now.size(); ++k) {
            num += std::fabs(target[k] - now[k]);
            den += std::fabs(target[k] - start[k]);
        }
        return num / den;
    };
    EXPECT_NEAR(left(15), std::pow(0.9355, 15), 0.01);
    EXPECT_NEAR(left(15), std::pow(0.9355, 30), 0.01);
}

// A click on both channels with the voice placed on the right comes out
// louder on the right channel and earlier there.
// The taps glide every block while each filter keeps the block's last inputs:
// a click in the last frame of one block still rings through the start of
// the next. (The library's own FIR filter takes its taps only when built, so
// gliding with it would mean a new filter, and an empty history, each block:
// the ring would stop at the block's edge.)
TEST(SoundPositionProcessor, AClickAtABlocksEndRingsOnIntoTheNextBlock) {
    SoundPositionProcessor p;
    p.SetEnable(true);
    ASSERT_TRUE(p.SetRemoteVoicePosition(90, 0));
    auto click = stereoBlock(44100, 0);
    click[2 * 440] = click[2 * 440 + 1] = 20000;
    p.Process(click.data(), 441, 2, 44100);
    auto next = stereoBlock(44100, 0);
    p.Process(next.data(), 441, 2, 44100);
    int ringing[2] = {0, 0};
    for (int i = 0; i < p.Taps() - 1; ++i)
        for (int c = 0; c < 2; ++c) ringing[c] = std::max(ringing[c], std::abs(int(next[size_t(2 * i + c)])));
    EXPECT_GT(ringing[0], 0);
    EXPECT_GT(ringing[1], 100);  // the near ear
    for (int i = p.Taps() - 1; i < 441; ++i) EXPECT_EQ(next[size_t(2 * i + 1)], 0) << i;
}

// The block goes to float and back through the audio-processing library's
// conversions, which scale by a stored reciprocal (1 / 32767, 1 / 32768):
// a float one step off a division for some samples. In this full-scale noise
// at 48 kHz, 90 degrees to the left, one output sample of the third block
// sits on a rounding edge and reads as the library's arithmetic gives it.
TEST(SoundPositionProcessor, ConvertsAsTheLibrarysSixteenBitAndFloatRoutines) {
    SoundPositionProcessor p;
    p.SetEnable(true);
    ASSERT_TRUE(p.SetRemoteVoicePosition(-90, 0));
    std::mt19937 rng(910);
    std::vector<int16_t> block(960);
    for (int b = 0; b < 3; ++b) {
        for (size_t i = 0; i < 480; ++i) {
            block[2 * i] = static_cast<int16_t>(static_cast<int>(rng() % 65536) - 32768);
            block[2 * i + 1] = static_cast<int16_t>(static_cast<int>(rng() % 65536) - 32768);
        }
        p.Process(block.data(), 480, 2, 48000);
    }
    EXPECT_EQ(block[478], 14659);  // a division first would give 14658
}

TEST(SoundPositionProcessor, AClickPlacedOnTheRight) {
    SoundPositionProcessor p;
    p.SetEnable(true);
    ASSERT_TRUE(p.SetRemoteVoicePosition(90, 0));
    for (int i = 0; i < 200; ++i) {  // let the taps settle
        auto b = stereoBlock(44100, 0);
        p.Process(b.data(), 441, 2, 44100);
    }
    auto b = stereoBlock(44100, 0);
    b[0] = b[1] = 16000;
    p.Process(b.data(), 441, 2, 44100);
    double el = 0, er = 0;
    int firstL = -1, firstR = -1;
    for (int i = 0; i < 441; ++i) {
        el += double(b[size_t(2 * i)]) * b[size_t(2 * i)];
        er += double(b[size_t(2 * i + 1)]) * b[size_t(2 * i + 1)];
        if (firstL < 0 && std::abs(b[size_t(2 * i)]) > 300) firstL = i;
        if (firstR < 0 && std::abs(b[size_t(2 * i + 1)]) > 300) firstR = i;
    }
    EXPECT_GT(10 * std::log10(er / el), 6.0);
    ASSERT_GE(firstR, 0);
    EXPECT_TRUE(firstL < 0 || firstL > firstR);
}

}  // namespace
