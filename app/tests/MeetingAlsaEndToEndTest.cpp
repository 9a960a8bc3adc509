// A meeting end to end on the sound devices the product opens itself at
// start-up: ALSA's "default", which a configuration of the test's own makes
// two file PCMs over the null PCM (no sound card needed). What the
// application plays lands in one file; what it captures comes from another
// that holds the user's tone bursts. The bot's tone must arrive in the
// playback file and the user's tone at the bot, each at its frequency and
// level.
#include "app/tests/MeetingWithBot.h"

#include <cstring>

#include "platform/coreaudio/AlsaDeviceList.h"

class MeetingOnAlsa : public MeetingEndToEnd {
protected:
    static void SetUpTestSuite() {
        alsa = new orvane::testing::TempDir("orvane-e2e-alsa");
        // The user's voice: bursts of his tone, 400 ms in every second, long
        // enough for the whole meeting.
        std::vector<std::int16_t> tone(std::size_t(kRate * 240));
        for (std::size_t i = 0; i < tone.size(); ++i) {
            const bool on = i % std::size_t(kRate) < std::size_t(kRate * 0.4);
            tone[i] = on ? std::int16_t(std::lround(kUserAmplitude * 32767 * std::sin(2 * M_PI * kUserHz * i / kRate)))
                         : 0;
        }
        std::ofstream(*alsa / "voice.raw", std::ios::binary)
            .write(reinterpret_cast<const char*>(tone.data()), std::streamsize(tone.size() * 2));
        // A capture stream of the file plugin also writes what it reads into
        // its `file`: each direction has a PCM of its own.
        const std::string config =
            "pcm.null { type null }\n"
            "pcm.toplayed { type file slave.pcm \"null\" file \"" + played().string() + "\" format \"raw\" }\n"
            "pcm.fromvoice { type file slave.pcm \"null\" file \"/dev/null\" infile \"" +
            (*alsa / "voice.raw").string() + "\" format \"raw\" }\n"
            "pcm.!default { type asym\n"
            "  playback.pcm { type plug slave { pcm \"toplayed\" format S16_LE channels 1 rate 48000 } }\n"
            "  capture.pcm { type plug slave { pcm \"fromvoice\" format S16_LE channels 1 rate 48000 } } }\n";
        setenv("ALSA_CONFIG_PATH", alsa->write("asoundrc", config).c_str(), 1);
        soundFromAlsa = true;
        MeetingEndToEnd::SetUpTestSuite();
    }
    static void TearDownTestSuite() {
        MeetingEndToEnd::TearDownTestSuite();
        unsetenv("ALSA_CONFIG_PATH");
        delete alsa;
    }
    static std::filesystem::path played() { return *alsa / "played.raw"; }
    // The last four seconds of the playback file.
    static std::vector<float> playedSoFar() { return rawMonoTail(played(), 4); }
    static inline orvane::testing::TempDir* alsa = nullptr;
};

TEST_F(MeetingOnAlsa, TheTonesTravelThroughTheAlsaDevicesTheStartUpOpened) {
    Call call;
    ASSERT_NO_FATAL_FAILURE(startMeetingWithTheBot(call));
    auto& botProcess = *call.bot;
    const auto& o = call.botOptions;

    // The application's sound device is ALSA's default, opened at start-up;
    // nothing stands in for it.
    auto& sound = coreaudio::AlsaDeviceList::shared();
    ASSERT_FALSE(sound.entries().empty());
    EXPECT_EQ(sound.entries()[0].pcm, "default");
    EXPECT_FALSE(sound.standingIn());

    // The bot's tone in the playback file: his frequency, clean.
    ASSERT_TRUE(botProcess.speak(true));
    tone::ToneReading here;
    ASSERT_TRUE(waitFor(
        [&] {
            here = tone::measureLoudWindows(playedSoFar(), 1, kRate, std::size_t(kRate * 3));
            return isTheTone(here, kBotHz, o.speakingAmplitude);
        },
        90s))
        << describe(here);
    EXPECT_GT(here.toneShare, 0.95) << describe(here);

    // The user's tone, read from the capture file, at the bot: his
    // frequency, at the level the microphone volume (half) leaves.
    tone::ToneReading there;
    ASSERT_TRUE(waitFor(
        [&] {
            there = botProcess.hearing(3000);
            return isTheTone(there, kUserHz, kUserAmplitude / 2);
        },
        90s))
        << describe(there);
    EXPECT_GT(there.toneShare, 0.95) << describe(there);
}
