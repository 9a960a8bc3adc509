// What only a server's setting switches on, from the outside: the runner a
// person starts, its world's remote configuration service sending the
// transport settings the runner was given (ORVANE_WORLD_SERVER_SETTINGS),
// the program on a private X server with a window manager, a meeting with
// the bot. Proxy-machine detection answers the world's detect list, the
// RS-FEC type sends parity on a lossy road, and the send-side estimate
// climbs in its own steps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "app/tests/PersonsPathFixture.h"

using namespace std::chrono_literals;

namespace {

class ServerSettingsInAMeeting : public PersonsPath {
protected:
    void TearDown() override {
        unsetenv("ORVANE_WORLD_SERVER_SETTINGS");
        PersonsPath::TearDown();
    }

    // The runner started with its world's servers sending these settings;
    // signed in and in a quick start with the bot.
    void meetWithSettings(const std::string& settings) {
        setenv("ORVANE_WORLD_SERVER_SETTINGS", settings.c_str(), 1);
        ASSERT_NO_FATAL_FAILURE(signInAndQuickStartWithTheBot(homeWindow, room, uid, botSays));
        unsetenv("ORVANE_WORLD_SERVER_SETTINGS");
    }

    // The room's camera on from its toolbar. A quick start leaves it off,
    // which the toolbar shows once the join's first member list has come (on
    // a slow machine after the room is up): the icon is read only then.
    void cameraOn() {
        ASSERT_TRUE(eventually([&] { return countIn(pictureOf(*room), kCameraIcon, isStrokeRed) >= 10; }, 30s))
            << "the toolbar never showed the camera off";
        ASSERT_NO_FATAL_FAILURE(click(*room, kCameraButton.x(), kCameraButton.y()));
        ASSERT_NO_FATAL_FAILURE(pointerAway());
        ASSERT_TRUE(eventually([&] { return countIn(pictureOf(*room), kCameraIcon, isStrokeRed) == 0; }, 30s))
            << "the camera did not go on";
    }

    // The road's loss on every hop set through the runner's control file;
    // true once the runner has said so.
    bool lossOnTheRoad(unsigned percent) {
        const std::string control = waitForPrinted("  stall control: (\\S+)");
        if (control.empty()) return false;
        const std::size_t said = printed().size();
        std::ofstream(control) << "media loss " << percent << "\n";
        return eventually(
            [&] {
                return printed().find("  stall: media loss " + std::to_string(percent) + "\n", said) !=
                       std::string::npos;
            },
            30s);
    }

    // Everything the program's logs (under its data folder) say so far.
    std::string programLogs() {
        std::string all;
        std::error_code e;
        for (auto it = std::filesystem::recursive_directory_iterator(*home / "data" / "orvane" / "Logs", e);
             !e && it != std::filesystem::recursive_directory_iterator(); it.increment(e)) {
            const auto ext = it->path().extension();
            if (!it->is_regular_file() || ext == ".zip" || ext == ".gz") continue;
            std::ifstream in(it->path(), std::ios::binary);
            all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return all;
    }

    // The media road's newest line of what it saw.
    std::string roadSays() {
        const std::string& t = printed();
        const auto at = t.rfind("  media road: ");
        return at == std::string::npos ? std::string() : t.substr(at, t.find('\n', at) - at);
    }

    std::optional<ScreenWindow> homeWindow, room;
    std::string uid;
    BotEngineLog botSays;
};

// The world's common settings switch proxy-machine detection on (key 100,
// with a one-second sync and a one-second measurement). In his meeting the
// program tells the PA service its proxy, takes the detect list the service
// answers with, measures the world's detect machine (pings sent and
// answered both ways) and reports what it measured.
TEST_F(ServerSettingsInAMeeting, TheWorldsCommonSettingsHaveTheProgramMeasureTheDetectList) {
    ASSERT_NO_FATAL_FAILURE(meetWithSettings("TransCommonConfig:100=1,102=40,103=20,104=1000,105=1"));
    const std::regex report("of " + uid +
                            ": ([0-9]+) \\(machine pings [0-9]+, up ([0-9]+)/([0-9]+), down ([0-9]+)/([0-9]+)\\)");
    // The match points into the line it was found in, which outlives the
    // wait for the figures read after it.
    std::string said;
    std::smatch m;
    ASSERT_TRUE(eventually(
        [&] {
            said = roadSays();
            return std::regex_search(said, m, report) && std::stoul(m[2]) > 0 && std::stoul(m[5]) > 0;
        },
        60s))
        << "no measured detect report of " << uid << "; the road said: " << roadSays();
    EXPECT_GE(std::stoul(m[3]), std::stoul(m[2]) / 2) << "the machine heard few of his pings";
    // The program says so in its log too (which it writes out in its own time).
    EXPECT_TRUE(eventually(
        [&] { return programLogs().find("[ProxyMachineDetect] detect finish proxy") != std::string::npos; }, 30s));
}

// The world's video settings choose the reduce-delay RS-FEC type (key 119,
// with the compact protocol of common key 106, and key 134's send-to-ack
// threshold at 100 ms in and out of a video chat); with his camera on and
// the road's video uplink losing a fifth of its packets (the control file's
// "media loss 20", which the proxy counts in the receipts it sends back),
// acknowledgements come late: the program opens its FEC, sizes its groups
// by the loss and the proxy receives parity.
TEST_F(ServerSettingsInAMeeting, TheWorldsFecTypeSendsParityOnALossyRoad) {
    const std::uint32_t fec = (4u << 28) | (8u << 22) | (2u << 16) | 1000u;
    ASSERT_NO_FATAL_FAILURE(meetWithSettings("TransCommonConfig:106=1;TransVideoConfig:94=0,90=65536,206=0,119=" +
                                             std::to_string(fec) + ",134=" + std::to_string((100u << 16) | 100u)));
    ASSERT_NO_FATAL_FAILURE(cameraOn());
    ASSERT_TRUE(lossOnTheRoad(20));
    const std::regex parity("parity packets ([0-9]+)");
    std::smatch m;
    ASSERT_TRUE(eventually(
        [&] {
            const std::string said = roadSays();
            return std::regex_search(said, m, parity) && std::stoul(m[1]) > 0 &&
                   programLogs().find("[reduceDelayRSFEC] update reduce delay rsfec from 0 to 1") != std::string::npos;
        },
        90s))
        << "the road said: " << roadSays();
}

// The world's video settings run the uplink's estimate by the send-side
// controller (keys 90 and 206, mode 2, which the program's own video
// settings choose too: 206 is 34 there). With his camera on and the road
// losing nothing, the program's figure of the uplink's bandwidth (its
// statistics say it every five seconds, with the mode) climbs with the
// proxy's acknowledgements, each second by at most 8 % and 1 kbit/s over
// the lowest of the second before: over t seconds, by less than 1.1^t.
TEST_F(ServerSettingsInAMeeting, TheWorldsVideoSettingsHaveTheSendSideEstimateClimb) {
    ASSERT_NO_FATAL_FAILURE(meetWithSettings("TransVideoConfig:94=0,90=65536,206=2"));
    ASSERT_NO_FATAL_FAILURE(cameraOn());
    // "hh:mm:ss.mmm … show info bandWidth N kbps, … bweMode 2": its second
    // of the day and the figure.
    const std::regex shown(
        "([0-9]{2}):([0-9]{2}):([0-9]{2})\\.([0-9]{3}) [^\\n]*\\[videoBitRate\\] show info bandWidth ([0-9]+) "
        "kbps[^\\n]*, bweMode 2,");
    std::vector<std::pair<double, double>> seen;
    ASSERT_TRUE(eventually(
        [&] {
            seen.clear();
            const std::string logs = programLogs();
            for (auto it = std::sregex_iterator(logs.begin(), logs.end(), shown); it != std::sregex_iterator(); ++it) {
                const auto& m = *it;
                seen.emplace_back(
                    std::stod(m[1]) * 3600 + std::stod(m[2]) * 60 + std::stod(m[3]) + std::stod(m[4]) / 1000,
                    std::stod(m[5]));
            }
            return seen.size() >= 4;
        },
        60s))
        << seen.size() << " figures of the send-side estimate";
    for (std::size_t i = 1; i < seen.size(); ++i) {
        const double t = seen[i].first - seen[i - 1].first;
        EXPECT_GT(seen[i].second, seen[i - 1].second) << "no climb at figure " << i;
        EXPECT_LE(seen[i].second, seen[i - 1].second * std::pow(1.1, t) + 2 * t)
            << "a jump from " << seen[i - 1].second << " kbit/s in " << t << " s";
    }
}

}  // namespace
