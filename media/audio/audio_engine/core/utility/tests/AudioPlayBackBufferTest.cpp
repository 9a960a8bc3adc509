#include <gtest/gtest.h>

#include <vector>

#include "media/audio/audio_engine/core/utility/AudioPlayBackBuffer.h"

namespace {

TEST(AudioPlayBackBuffer, BlocksBeforeThePlayoutFormatIsKnownAreDropped) {
    AudioPlayBackBuffer b;
    b.setPlaybackModeOn(true);
    std::vector<int16_t> cap(160, 1000);
    b.pushData(cap.data(), 160, 1);
    EXPECT_EQ(b.bufferedBytes(), 0u);
    std::vector<int16_t> play(960, 0);
    b.popMixData(play.data(), 480, 2);  // learns 48 kHz stereo
    EXPECT_EQ(play[0], 0);
    b.pushData(cap.data(), 160, 1);  // 16 kHz mono -> 1920 bytes
    EXPECT_EQ(b.bufferedBytes(), 1920u);
    EXPECT_EQ(b.capacityBytes(), 192000u);
}

TEST(AudioPlayBackBuffer, CaptureIsMixedIntoPlayout) {
    AudioPlayBackBuffer b;
    b.setPlaybackModeOn(true);
    std::vector<int16_t> play(882, 500);
    b.popMixData(play.data(), 441, 2);
    EXPECT_EQ(play[0], 500);  // fewer than one block buffered: untouched
    std::vector<int16_t> cap(882, 1000);
    for (int i = 0; i < 5; ++i) b.pushData(cap.data(), 441, 2);
    EXPECT_EQ(b.capacityBytes(), 176400u);
    b.popMixData(play.data(), 441, 2);
    EXPECT_EQ(play[100], 1500);
    EXPECT_EQ(b.bufferedBytes(), 4u * 1764u);
}

TEST(AudioPlayBackBuffer, SwitchingOffForgetsEverything) {
    AudioPlayBackBuffer b;
    b.setPlaybackModeOn(true);
    std::vector<int16_t> play(882, 0), cap(882, 1000);
    b.popMixData(play.data(), 441, 2);
    b.pushData(cap.data(), 441, 2);
    b.setPlaybackModeOn(false);
    b.setPlaybackModeOn(true);
    b.pushData(cap.data(), 441, 2);  // format forgotten: dropped
    EXPECT_EQ(b.bufferedBytes(), 0u);
    b.popMixData(play.data(), 441, 2);
    EXPECT_EQ(play[0], 0);
}

}  // namespace
