// The file player wrapper's volume reports, thinned to the chosen interval,
// and its silence without a context.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <vector>

#include "media/engine/audio/LiveEngineAudioFilePlayer.h"
#include "media/engine/audio/tests/AudioTestSupport.h"

namespace {

TEST(AudioFilePlayer, VolumeReportsAreThinnedAndNullContextDeliversNothing) {
    enginetest::PlayerRecorder rec;
    auto* player = new LiveEngineAudioFilePlayer(IAudioFilePlayer::Create(), &rec, &enginetest::PlayerRecorder::onState,
                                                 &enginetest::PlayerRecorder::onVolume);
    player->enableVolumeNotify(true, 10000);
    for (int i = 0; i < 10; ++i) player->OnAudioPlayVolume(50, 0, 1000);
    EXPECT_EQ(rec.volumes, 1);  // the first report, then nothing within the interval
    player->enableVolumeNotify(false, 0);
    player->enableVolumeNotify(true, 10000);
    player->OnAudioPlayVolume(50, 0, 1000);
    EXPECT_EQ(rec.volumes, 2);  // re-enabling delivers the next one at once
    delete player;

    auto* silent =
        new LiveEngineAudioFilePlayer(IAudioFilePlayer::Create(), nullptr, &enginetest::PlayerRecorder::onState,
                                      &enginetest::PlayerRecorder::onVolume);
    silent->OnAudioPlayVolume(50, 0, 1000);
    silent->OnAudioPlayEnd();
    EXPECT_EQ(rec.volumes, 2);
    EXPECT_TRUE(rec.snapshot().empty());
    delete silent;
}

}  // namespace
