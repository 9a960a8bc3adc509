// A meeting end to end on the sound devices the product opens itself at
// start-up: ALSA's "default", which the bed's ALSA configuration makes two
// file PCMs over the null PCM (no sound card needed). What the application
// plays lands in one file; what it captures comes from another that holds
// the user's tone bursts. The bot's tone must arrive in the playback file
// and the user's tone at the bot, each at its frequency and level.
#include "app/tests/MeetingWithBot.h"

#include "platform/coreaudio/AlsaDeviceList.h"

TEST_F(MeetingEndToEnd, TheTonesTravelThroughTheAlsaDevicesTheStartUpOpened) {
    Call call;
    ASSERT_NO_FATAL_FAILURE(startMeetingWithTheBot(call));

    // The application's sound device is ALSA's default, opened at start-up;
    // nothing stands in for it.
    auto& sound = coreaudio::AlsaDeviceList::shared();
    ASSERT_FALSE(sound.entries().empty());
    EXPECT_EQ(sound.entries()[0].pcm, "default");
    EXPECT_FALSE(sound.standingIn());

    // The bot's tone in the playback file: his frequency, clean.
    ASSERT_NO_FATAL_FAILURE(expectTheBotHeardByTheUser(call));

    // The user's tone, read from the capture file, at the bot: his
    // frequency, at the level the microphone volume (half) leaves.
    ASSERT_NO_FATAL_FAILURE(expectTheUserHeardByTheBot(call));
}
