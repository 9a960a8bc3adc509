// A person's meeting on a lossy network, end to end and from the outside,
// as the other person's paths (the runner, the program on a private X
// server, xdotool and the screen, the sound on ALSA's file PCMs). Its rows
// measure the gaps in a voice played in real time, which a machine busy with
// other tests starves now and then: this program runs alone.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/tests/PersonsPathFixture.h"

namespace {

// A call on a lossy network: 5 % of the datagrams between each program and
// the media proxy lost, both ways, from the start of the meeting (the
// runner's "media loss 5"). For 30 s the bot's picture keeps moving in his
// tile and his tone plays with its bursts whole, and the bot has the user's
// video and voice; the user leaves and rejoins under the same loss and all
// of it is back.
// Stretches of a voice frame and more missing from the bot's bursts in 20 s
// at 5 % loss, and the longest. A lost packet is repaired by a resend: the
// bot's upload resends once two later packets are acknowledged (again only
// after its 100-ms resend interval), and the user's client asks the proxy
// again for what it misses on its own hop. The world's audio settings give
// the jitter buffer a low-delay floor of 200 ms, which two such rounds fit
// in; with the floor the engine measures by itself (some 65 ms) one frame
// in forty came after its play time, and the bursts held 1-6 holes of
// 25-65 ms in 20 s; with a floor of 150 ms, one round, three stretches of
// 26 held one of 25-65 ms. With 200 ms none of 16 held one. Now and then a
// frame and its resends are still lost on the bot's hop and his own (the
// bot's upload gives a packet up after 300 ms): the player fills that one
// frame with the decoder's loss decode, which for a pure tone dips just
// under the hole line for 25-30 ms (2 such in 22 windows of 20 s at 10 %
// loss, on this tree and on a much older one alike). One such frame in
// 20 s is what the repair rounds leave; a second, or anything longer, is a
// fault.
// Under a sanitizer both programs run several times slower and miss play
// deadlines the losses have nothing to do with (three of 35-60 ms seen
// under the address sanitizer).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kHolesUnderLoss = 12;
constexpr double kLongestHoleUnderLoss = 250;
#else
constexpr int kHolesUnderLoss = 1;
constexpr double kLongestHoleUnderLoss = 30;
#endif

// The holes over a voice frame among `holes` (ms), printed in any case, and
// whether they keep within the bounds above.
::testing::AssertionResult fewHoles(const std::vector<double>& holes, const std::string& where) {
    std::ostringstream longer;
    int over = 0;
    double longest = 0;
    for (double ms : holes)
        if (ms > 20) {
            ++over;
            longest = std::max(longest, ms);
            longer << " " << ms;
        }
    std::ostringstream said;
    said << where << ": " << over << " holes over 20 ms in 20 s (ms):" << longer.str() << "; " << holes.size()
         << " in all";
    std::cout << said.str() << std::endl;
    if (over <= kHolesUnderLoss && longest <= kLongestHoleUnderLoss) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << said.str();
}

TEST_F(PersonsPath, UnderLossOnEveryHopBothSeeAndHearEachOtherAcrossALeaveAndRejoin) {
    std::optional<ScreenWindow> homeWindow, room;
    std::string uid;
    BotEngineLog botSays;
    ASSERT_NO_FATAL_FAILURE(signInAndQuickStartWithTheBot(homeWindow, room, uid, botSays));
    const std::string stallFile = waitForPrinted("  stall control: (\\S+)");
    ASSERT_FALSE(stallFile.empty()) << printed();
    std::ofstream(stallFile) << "media loss 5\n";
    ASSERT_FALSE(waitForPrinted("  stall: (media loss 5)").empty()) << printed();
    ASSERT_NO_FATAL_FAILURE(click(*room, kMicrophoneButton.x(), kMicrophoneButton.y()));
    ASSERT_NO_FATAL_FAILURE(click(*room, kCameraButton.x(), kCameraButton.y()));
    ASSERT_NO_FATAL_FAILURE(pointerAway());

    // Over 30 s: the bot's bar is read in his tile twice a second (its top
    // quadrants his, the name bar may cover the lower ones); a moving
    // picture shows it somewhere else in most readings.
    auto botKeepsMoving = [&](const char* when) {
        const std::size_t said = printed().size();
        int readings = 0, moved = 0;
        std::optional<double> last;
        bot::PatternReading r;
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < end) {
            const QImage shot = pictureOf(*roomWindow());
            r = botPatternIn(shot, kGalleryStripFirst);
            if (botTopQuadrantsIn(shot, kGalleryStripFirst) && r.barCentre) {
                ++readings;
                if (last && std::fabs(*r.barCentre - *last) > 0.01) ++moved;
                last = r.barCentre;
            }
            std::this_thread::sleep_for(500ms);
        }
        EXPECT_GT(readings, 40) << when << ", last reading: " << r.describe();
        EXPECT_GT(moved, readings * 3 / 4)
            << when << ": the bar moved in " << moved << " of " << readings << " readings";
        // The other way over the same 30 s: the runner looks at the bot's
        // last decoded picture of the user five times a second and says when
        // a look finds it unchanged. Repaired, the user's camera keeps
        // coming (no stop in runs here); a lost packet left unrepaired stops
        // it until the next key frame, again and again (four and five times
        // in 30 s with a road that only forwarded, where the bot's small
        // picture still moved in the user's tile).
        const std::string since = printed().substr(said);
        const std::string stopped = " receives no new pictures of " + uid;
        int stops = 0;
        for (std::size_t at = since.find(stopped); at != std::string::npos; at = since.find(stopped, at + 1)) ++stops;
        EXPECT_LE(stops, 1) << when << ": the bot's pictures of the user stopped " << stops << " times in 30 s";
    };
    auto bothHaveEachOther = [&](PlayedSince& played, const char* when) {
        tone::ToneReading heard;
        EXPECT_TRUE(botsToneIn(played, 60s, heard)) << when << ", played: " << describe(heard);
        EXPECT_TRUE(eventually([&] { return botSays.hasVideoOf(uid, true) && botSays.hasSoundOf(uid); }, 60s))
            << when << ": the bot does not have his video and sound; its engine's log is below " << botSays.folder();
        // And whole: with the user silent, in 20 s no stretch inside the
        // bot's bursts goes missing for more than a voice frame. Measured
        // while he is silent because the bot's own echo canceller takes its
        // voice down for 25-70 ms at each start and end of his voice as it
        // hears it (double talk, as often with no loss at all; with the
        // breath in his voice one such stretch of 30 ms was left in 20 s);
        // what this row holds is what the losses do. The 20 s begin 3 s
        // after his microphone went off: his last burst reaches the bot's
        // canceller one jitter buffer later and the bot's voice comes back
        // through another, so the last such stretch lands 0.2-0.4 s after the
        // click here and later on a loaded machine (two of 25 and 30 ms
        // inside a stretch that began 1 s after it).
        ASSERT_NO_FATAL_FAILURE(click(*roomWindow(), kMicrophoneButton.x(), kMicrophoneButton.y()));
        ASSERT_NO_FATAL_FAILURE(pointerAway());
        std::this_thread::sleep_for(23s);
        EXPECT_TRUE(fewHoles(tone::holesInBursts(played.tail(20), 1, kRate), std::string(when) + ", the bot's bursts"));
    };
    ASSERT_TRUE(eventually([&] { return botTopQuadrantsIn(pictureOf(*room), kGalleryStripFirst); }, 90s))
        << "no bot's pattern in the first strip tile";
    PlayedSince playedFirst(played());
    botKeepsMoving("in the meeting");
    bothHaveEachOther(playedFirst, "in the meeting");

    ASSERT_NO_FATAL_FAILURE(leaveTheMeeting(*room, homeWindow));
    botSays.mark();
    ASSERT_NO_FATAL_FAILURE(rejoinFromRecentMeetings(*homeWindow, room));
    PlayedSince playedAgain(played());
    // A rejoin joins with the microphone and camera off.
    ASSERT_NO_FATAL_FAILURE(click(*room, kMicrophoneButton.x(), kMicrophoneButton.y()));
    ASSERT_NO_FATAL_FAILURE(click(*room, kCameraButton.x(), kCameraButton.y()));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    ASSERT_TRUE(eventually([&] { return botTopQuadrantsIn(pictureOf(*roomWindow()), kGalleryStripFirst); }, 90s))
        << "no bot's pattern in the first strip tile after rejoining";
    botKeepsMoving("after rejoining");
    bothHaveEachOther(playedAgain, "after rejoining");
}

// Three bots in his meeting under the same loss, the user silent: in 20 s
// each bot's bursts, read at its own tone in what his program played, hold
// no stretch over a voice frame missing. The bots hear each other, each
// through the echo of its own speaker, and their echo cancellers take a
// voice down for 30-200 ms wherever another's burst starts or ends under
// it (double talk): holes of the same length at the same moment in what
// the user and both other bots played of that bot, with the loss or
// without it (up to 17 a bot in 25 s, 28-41 among the three; 3-8 a bot in
// this row). The crew lays the bots' bursts one after another, as members
// take turns, so none speaks while another's voice plays in its room.
TEST_F(PersonsPath, UnderLossOnEveryHopThreeBotsEachReachHimWhole) {
    std::optional<ScreenWindow> homeWindow, room;
    ASSERT_NO_FATAL_FAILURE(signInAndQuickStart(homeWindow, room, 3));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    const std::string stallFile = waitForPrinted("  stall control: (\\S+)");
    ASSERT_FALSE(stallFile.empty()) << printed();
    std::ofstream(stallFile) << "media loss 5\n";
    ASSERT_FALSE(waitForPrinted("  stall: (media loss 5)").empty()) << printed();
    // Each bot's name and tone, as the runner says them.
    std::vector<std::pair<std::string, double>> tones;
    {
        const std::string said = printed();
        const std::regex speaks("  (\\S+(?: \\d+)?) speaks a (\\d+) Hz tone");
        for (std::sregex_iterator it(said.begin(), said.end(), speaks), end; it != end; ++it)
            tones.push_back({(*it)[1].str(), std::stod((*it)[2].str())});
    }
    ASSERT_EQ(tones.size(), 3u) << printed();
    for (const auto& [nick, hz] : tones)
        ASSERT_FALSE(waitForPrinted("  (" + nick + ") joined meeting").empty()) << printed();
    // All three heard, each at a tenth of its level or more.
    PlayedSince played(this->played());
    std::vector<double> hz;
    for (const auto& t : tones) hz.push_back(t.second);
    tone::ToneMix mix;
    EXPECT_TRUE(eventually(
        [&] {
            mix = tone::toneLevels(played.tail(4), 1, kRate, std::size_t(kRate * 4), hz);
            return std::all_of(mix.levels.begin(), mix.levels.end(), [](double l) { return l > 0.01; });
        },
        90s))
        << "levels " << mix.levels[0] << " " << mix.levels[1] << " " << mix.levels[2];
    std::this_thread::sleep_for(21s);
    const std::vector<float> tail = played.tail(20);
    mix = tone::toneLevels(tail, 1, kRate, tail.size(), hz);
    for (std::size_t k = 0; k < tones.size(); ++k)
        EXPECT_GT(mix.levels[k], 0.01) << tones[k].first << " (" << tones[k].second
                                       << " Hz) not heard in the last 20 s";
    for (const auto& [nick, f] : tones) {
        EXPECT_TRUE(fewHoles(tone::holesInToneBursts(tail, 1, kRate, f),
                             nick + " (" + std::to_string(int(f)) + " Hz), its bursts"));
    }
}

}  // namespace
