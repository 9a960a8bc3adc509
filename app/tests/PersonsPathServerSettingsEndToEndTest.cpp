// What only a server's setting switches on, from the outside: the runner a
// person starts, its world's remote configuration service sending the
// transport settings the runner was given (ORVANE_WORLD_SERVER_SETTINGS),
// the program on a private X server with a window manager, a meeting with
// the bot: proxy-machine detection answers the world's detect list.
#include <gtest/gtest.h>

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
    std::smatch m;
    ASSERT_TRUE(eventually(
        [&] {
            const std::string said = roadSays();
            return std::regex_search(said, m, report) && std::stoul(m[2]) > 0 && std::stoul(m[5]) > 0;
        },
        60s))
        << "no measured detect report of " << uid << "; the road said: " << roadSays();
    EXPECT_GE(std::stoul(m[3]), std::stoul(m[2]) / 2) << "the machine heard few of his pings";
    // The program says so in its log too (which it writes out in its own time).
    EXPECT_TRUE(eventually(
        [&] { return programLogs().find("[ProxyMachineDetect] detect finish proxy") != std::string::npos; }, 30s));
}

}  // namespace
