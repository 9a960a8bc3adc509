// The media road in a meeting, from the outside: the runner a person starts
// (the loopback world and its bot) with the program on a private X server
// and a window manager, the media road made to misbehave through the
// runner's control file of stalls and its signals. Its proxy holding every
// login, a room left while the servers are gone, servers going and coming
// back five times in a row, servers gone for five seconds, and all of it
// fine while he is alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QColor>
#include <QImage>
#include <QRect>

#include "app/tests/PersonsPathFixture.h"

using namespace std::chrono_literals;

namespace {

class MediaRoadInAMeeting : public PersonsPath {
protected:
    // The runner's control file of stalls, made to say these lines; true
    // once it has said the confirmation.
    bool stall(const std::string& lines, const std::string& confirmation) {
        const std::string file = waitForPrinted("  stall control: (\\S+)");
        if (file.empty()) return false;
        const std::size_t said = printed().size();
        std::ofstream(file) << lines;
        return eventually([&] { return printed().find("  stall: " + confirmation + "\n", said) != std::string::npos; },
                          30s);
    }

    // The program's alert that the network failed, over the home window:
    // the small window with the red mark of a failure and the blue 确定 of
    // "网络异常，请重新加入会议".
    std::optional<ScreenWindow> networkAlert() {
        const auto alert = screen->window(
            [](const ScreenWindow& w) { return w.name == "Orvane" && w.rect.width() < 300 && w.rect.height() < 200; });
        if (!alert) return std::nullopt;
        const QImage shot = pictureOf(*alert);
        const int red = countIn(shot, QRect(0, 0, shot.width() / 3, shot.height()), isStrokeRed);
        const QColor ok = shot.pixelColor(shot.width() - 52, shot.height() - 26);
        if (red >= 100 && ok.blue() > 200 && ok.red() < 120) return alert;
        return std::nullopt;
    }

    // Nothing shows but the room and its member list: no alert, no sheet.
    std::string windowsButTheRoom() {
        std::string others;
        for (const auto& w : screen->windows())
            if (w.rect.size() != QSize(960, 752) && !(w.rect.width() == 240 && w.name == "Orvane"))
                others += "[" + w.name + "] ";
        return others;
    }

    // The program's own media engine log (under its data folder) as it
    // stands: the parts it set aside as it grew ("LiveEngine.txt-<time>.bak",
    // oldest first) and then the one it writes.
    std::string programEngineLog() {
        std::error_code e;
        const auto logs = *home / "data" / "orvane" / "Logs";
        std::vector<std::filesystem::path> parts;
        std::filesystem::path current;
        for (auto it = std::filesystem::recursive_directory_iterator(logs, e);
             !e && it != std::filesystem::recursive_directory_iterator(); it.increment(e)) {
            const std::string name = it->path().filename().string();
            if (name == "LiveEngine.txt")
                current = it->path();
            else if (name.rfind("LiveEngine.txt-", 0) == 0)
                parts.push_back(it->path());
        }
        std::sort(parts.begin(), parts.end());
        if (!current.empty()) parts.push_back(current);
        std::string text;
        for (const auto& part : parts) {
            std::ifstream in(part, std::ios::binary);
            text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return text;
    }

    // The bot's picture in the first strip tile differs from the one seen
    // last (kept in last) and shows his pattern.
    bool botsPictureMovedSince(QImage& last) {
        const auto shown = roomWindow();
        if (!shown) return false;
        const QImage shot = pictureOf(*shown), now = shot.copy(kGalleryStripFirst.adjusted(0, 0, 0, -22));
        const bool moved = !last.isNull() && now != last;
        last = now;
        return moved && botTopQuadrantsIn(shot, kGalleryStripFirst);
    }

    // Signed in and in a quick start with the bot: his pattern in the first
    // strip tile, the demo user's camera on and the bot receiving his
    // pictures, with the runner's two lines about them.
    struct CameraOnMeeting {
        std::optional<ScreenWindow> homeWindow, room;
        std::string hisPictures, noneOfHis;
    };
    void joinWithTheCameraOn(CameraOnMeeting& m, int bots = 1) {
        ASSERT_NO_FATAL_FAILURE(signInAndQuickStart(m.homeWindow, m.room, bots));
        ASSERT_NO_FATAL_FAILURE(pointerAway());
        const std::string uid = userUid();
        m.hisPictures = "测试机器人 receives the pictures of " + uid + "\n";
        m.noneOfHis = "测试机器人 receives no new pictures of " + uid + "\n";
        ASSERT_TRUE(eventually([&] { return botTopQuadrantsIn(pictureOf(*m.room), kGalleryStripFirst); }, 90s))
            << "no bot's pattern in the first strip tile";
        ASSERT_NO_FATAL_FAILURE(switchTheCameraOn(*m.room));
        ASSERT_TRUE(eventually([&] { return printed().find(m.hisPictures) != std::string::npos; }, 60s))
            << "the bot does not receive his pictures";
    }

    // The room's camera on from its toolbar (a quick start leaves it off).
    void switchTheCameraOn(const ScreenWindow& room) {
        if (countIn(pictureOf(room), kCameraIcon, isStrokeRed) >= 10) {
            ASSERT_NO_FATAL_FAILURE(click(room, kCameraButton.x(), kCameraButton.y()));
            ASSERT_NO_FATAL_FAILURE(pointerAway());
        }
        ASSERT_TRUE(eventually([&] { return countIn(pictureOf(room), kCameraIcon, isStrokeRed) == 0; }, 30s))
            << "the camera did not go on";
    }
};

// The media proxy takes every login and answers none (the runner's "media
// hold"); the demo user starts a meeting with 快速开始, his microphone and
// camera off as the start leaves them. Nothing of his is sent, and the bot,
// whose login the proxy holds too, sends nothing either: without a word he
// would sit in a silent room that looks like a meeting. Within the media
// link's check (the proxy login's time-out, then 10 s) the room closes and
// the home window says "网络异常，请重新加入会议", as when a link fails.
TEST_F(MediaRoadInAMeeting, AProxyHoldingTheLoginsEndsAQuickStartWithMicrophoneAndCameraOffWithTheNetworkWord) {
    std::optional<ScreenWindow> homeWindow, room;
    ASSERT_NO_FATAL_FAILURE(signIn(homeWindow));
    ASSERT_TRUE(stall("media hold\n", "media hold")) << printed();
    ASSERT_NO_FATAL_FAILURE(quickStart(*homeWindow, room, "no meeting room"));
    const auto opened = Clock::now();
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    // The toolbar shows both off once the room has drawn it (later on a
    // loaded machine than the window's mapping).
    int micOff = 0, cameraOff = 0;
    EXPECT_TRUE(eventually(
        [&] {
            const QImage shot = pictureOf(*room);
            micOff = countIn(shot, kMicrophoneIcon, isStrokeRed);
            cameraOff = countIn(shot, kCameraIcon, isStrokeRed);
            return micOff >= 10 && cameraOff >= 10;
        },
        10s))
        << "the microphone (" << micOff << " red) or the camera (" << cameraOff << " red) is not off";
    std::optional<ScreenWindow> alert;
    ASSERT_TRUE(eventually(
        [&] {
            alert = roomWindow() ? std::nullopt : networkAlert();
            return alert.has_value();
        },
        40s))
        << "no network word while the media proxy held the logins; the room "
        << (roomWindow() ? "still shows" : "closed") << ", windows: " << windowsButTheRoom();
    std::printf("[figures] media hold: the network word %.1f s after the room opened\n",
                std::chrono::duration<double>(Clock::now() - opened).count());
    homeWindow = screen->windowNamed("会议管理");
    ASSERT_TRUE(homeWindow.has_value()) << "no home window under the alert";
    EXPECT_TRUE(alert->rect.intersects(homeWindow->rect));
}

// Alone in his meeting with every server answering (no bot), microphone and
// camera off: a minute on, the room still shows and nothing was said.
TEST_F(MediaRoadInAMeeting, AloneInAMeetingWithTheServersAnsweringHeIsToldNothing) {
    std::optional<ScreenWindow> homeWindow, room;
    ASSERT_NO_FATAL_FAILURE(signIn(homeWindow, 0));
    ASSERT_NO_FATAL_FAILURE(quickStart(*homeWindow, room, "no meeting room"));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    const auto until = Clock::now() + 60s;
    while (Clock::now() < until) {
        ASSERT_TRUE(roomWindow().has_value()) << "the room closed while he was alone in it";
        const std::string others = windowsButTheRoom();
        ASSERT_TRUE(others.empty()) << "shown beside the room: " << others;
        std::this_thread::sleep_for(1s);
    }
}

// Requests of a room closed while the servers were gone are not tried for
// ever: the demo user leaves his meeting with the bot during an outage, the
// room's unsubscriptions fail unsent, and once the servers are back they go
// out or end after their tries. A minute after the return the service
// channel has stopped failing them (its HandleFail lines, in the program's
// log under its data folder, no longer grow), where before it failed the
// same two every second with no end.
TEST_F(MediaRoadInAMeeting, RequestsOfARoomLeftDuringAnOutageEndOnceTheServersAreBack) {
    std::optional<ScreenWindow> homeWindow, room;
    ASSERT_NO_FATAL_FAILURE(signInAndQuickStart(homeWindow, room));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    ASSERT_TRUE(eventually([&] { return botTopQuadrantsIn(pictureOf(*room), kGalleryStripFirst); }, 90s))
        << "no bot's pattern in the first strip tile";

    const std::size_t said = printed().size();
    ASSERT_EQ(kill(runner, SIGUSR1), 0);
    ASSERT_TRUE(eventually([&] { return printed().find("servers are stopped", said) != std::string::npos; }, 10s))
        << printed().substr(said);
    ASSERT_NO_FATAL_FAILURE(leaveTheMeeting(*room, homeWindow));
    // Long enough for what the room's leave asked to time out unanswered.
    std::this_thread::sleep_for(30s);
    const std::size_t back = printed().size();
    ASSERT_EQ(kill(runner, SIGUSR2), 0);
    ASSERT_TRUE(eventually([&] { return printed().find("servers are back", back) != std::string::npos; }, 10s))
        << printed().substr(back);

    auto failures = [&] {
        const std::string log = programEngineLog();
        std::size_t n = 0;
        for (std::size_t at = log.find("[ServiceChannel::HandleFail]"); at != std::string::npos;
             at = log.find("[ServiceChannel::HandleFail]", at + 1))
            ++n;
        return n;
    };
    const std::size_t whileGone = failures();
    ASSERT_GT(whileGone, 0u) << "nothing the room's leave asked failed while the servers were gone";
    std::this_thread::sleep_for(60s);
    const std::size_t aMinuteOn = failures();
    std::this_thread::sleep_for(20s);
    const std::size_t later = failures();
    EXPECT_EQ(later, aMinuteOn) << later - aMinuteOn
                                << " requests failed again in the 20 s after the first minute back; still retried";
    EXPECT_TRUE(homeWindow.has_value() && window("会议管理").has_value()) << "the home window went";
}

// A leave made while the servers are gone (the runner's SIGUSR1, 离开会议
// 2 s later, SIGUSR2 10 s after that) in a meeting with two bots: the home
// window comes at once, and the leave the program could not send while
// the servers were gone reaches them once they are back. The bots, who
// stay while he is in the meeting's chat room, leave it within a minute of
// the servers' return, as after a leave with the servers there.
TEST_F(MediaRoadInAMeeting, ALeaveMadeWhileTheServersAreGoneReachesThemOnceTheyAreBack) {
    std::optional<ScreenWindow> homeWindow, room;
    ASSERT_NO_FATAL_FAILURE(signInAndQuickStart(homeWindow, room, 2));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    const std::string number = waitForPrinted("测试机器人 joined meeting ([0-9]+)");
    ASSERT_FALSE(number.empty()) << "the first bot did not join";
    ASSERT_TRUE(
        eventually([&] { return printed().find("测试机器人 2 joined meeting " + number) != std::string::npos; }, 90s))
        << "the second bot did not join";

    std::size_t said = printed().size();
    ASSERT_EQ(kill(runner, SIGUSR1), 0);
    const auto down = Clock::now();
    ASSERT_TRUE(eventually([&] { return printed().find("servers are stopped", said) != std::string::npos; }, 10s))
        << printed().substr(said);
    std::this_thread::sleep_until(down + 2s);
    ASSERT_NO_FATAL_FAILURE(leaveTheMeeting(*room, homeWindow));
    const auto left = Clock::now();
    std::this_thread::sleep_until(left + 10s);
    said = printed().size();
    ASSERT_EQ(kill(runner, SIGUSR2), 0);
    ASSERT_TRUE(eventually([&] { return printed().find("servers are back", said) != std::string::npos; }, 10s))
        << printed().substr(said);

    for (const std::string bot : {"测试机器人 left meeting ", "测试机器人 2 left meeting "})
        EXPECT_TRUE(eventually([&] { return printed().find(bot + number, said) != std::string::npos; }, 60s))
            << "a minute after the servers came back, " << bot.substr(0, bot.size() - 14)
            << " is still in the meeting he left; the runner said:\n"
            << printed().substr(said);
    EXPECT_TRUE(homeWindow.has_value() && window("会议管理").has_value()) << "the home window went";
}

// The servers go and come back five times in a row (the runner's SIGUSR1
// and SIGUSR2, 3 s gone and 5 s back each time) in a meeting with eight
// bots, the demo user's camera on. The meeting holds: after the last return
// the first bot's picture moves in his tile again and every bot says it
// receives his pictures, and for seven minutes after that both go on, with
// the room the only thing shown (no "网络异常，请重新加入会议"): the outages
// once left the proxy slower with every packet, until minutes later no
// picture went either way. Under a sanitizer (whose programs are many times
// slower) the row is the old one: one bot, a minute.
TEST_F(MediaRoadInAMeeting, FiveOutagesInARowKeepTheMeetingAndBothPicturesForSevenMinutesAfter) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr int kBots = 1;
    constexpr auto kAhead = std::chrono::minutes(1);
#else
    constexpr int kBots = 8;
    constexpr auto kAhead = std::chrono::minutes(7);
#endif
    CameraOnMeeting m;
    ASSERT_NO_FATAL_FAILURE(joinWithTheCameraOn(m, kBots));
    const std::string &hisPictures = m.hisPictures, &noneOfHis = m.noneOfHis;
    const std::string uid = userUid();
    std::vector<std::string> others;  // the other bots' lines about his pictures: given, taken
    for (int i = 2; i <= kBots; ++i) others.push_back("测试机器人 " + std::to_string(i) + " receives ");

    std::size_t lastBack = 0;
    for (int outage = 1; outage <= 5; ++outage) {
        SCOPED_TRACE("outage " + std::to_string(outage));
        const std::size_t said = printed().size();
        ASSERT_EQ(kill(runner, SIGUSR1), 0);
        const auto down = Clock::now();
        ASSERT_TRUE(eventually([&] { return printed().find("servers are stopped", said) != std::string::npos; }, 10s))
            << printed().substr(said);
        std::this_thread::sleep_until(down + 3s);
        lastBack = printed().size();
        ASSERT_EQ(kill(runner, SIGUSR2), 0);
        const auto back = Clock::now();
        ASSERT_TRUE(eventually([&] { return printed().find("servers are back", lastBack) != std::string::npos; }, 10s))
            << printed().substr(lastBack);
        ASSERT_TRUE(roomWindow().has_value()) << "the room closed";
        if (outage < 5) std::this_thread::sleep_until(back + 5s);
    }

    // Back both ways after the last return.
    QImage last;
    auto botsPictureMoves = [&] { return botsPictureMovedSince(last); };
    ASSERT_TRUE(eventually(botsPictureMoves, 90s)) << "the bot's picture does not come back";
    std::size_t cameBack = std::string::npos;
    ASSERT_TRUE(eventually(
        [&] {
            const std::string& t = printed();
            const auto at = t.rfind(hisPictures);
            if (at == std::string::npos || at < lastBack) return false;
            // Stopped again after it came: not back yet.
            if (t.find(noneOfHis, at) != std::string::npos) return false;
            cameBack = at;
            return true;
        },
        60s))
        << "the bot does not receive his pictures after the last return; the runner said:\n"
        << printed().substr(lastBack);
    // Every other bot too: its last word about his pictures since the
    // return says it receives them.
    auto lastWord = [&](const std::string& bot, std::size_t from) {
        const std::string& t = printed();
        const auto given = t.rfind(bot + "the pictures of " + uid + "\n");
        const auto taken = t.rfind(bot + "no new pictures of " + uid + "\n");
        if (given != std::string::npos && given >= from && (taken == std::string::npos || taken < given)) return 1;
        return taken != std::string::npos && taken >= from ? -1 : 0;
    };
    for (const auto& bot : others)
        ASSERT_TRUE(eventually([&] { return lastWord(bot, lastBack) == 1; }, 60s))
            << bot << "his pictures not after the last return; the runner said:\n"
            << printed().substr(lastBack);
    const std::size_t allBack = printed().size();

    // Minutes on: the room alone on the screen, the bot's picture moving
    // in most readings, and no bot's pictures of him stopping.
    int readings = 0, moved = 0;
    const auto until = Clock::now() + kAhead;
    while (Clock::now() < until) {
        ASSERT_TRUE(roomWindow().has_value()) << "the room closed after the outages";
        const std::string others = windowsButTheRoom();
        ASSERT_TRUE(others.empty()) << "shown beside the room: " << others;
        ++readings;
        moved += botsPictureMoves();
        std::this_thread::sleep_for(500ms);
    }
    EXPECT_GT(moved, readings * 3 / 4) << "the bot's picture moved in " << moved << " of " << readings << " readings";
    EXPECT_EQ(printed().find(noneOfHis, cameBack), std::string::npos)
        << "the bot stopped receiving his pictures after the outages; the runner said:\n"
        << printed().substr(cameBack);
    for (const auto& bot : others)
        EXPECT_EQ(printed().find(bot + "no new pictures of " + uid + "\n", allBack), std::string::npos)
            << bot << "no new pictures of him after the outages; the runner said:\n"
            << printed().substr(allBack);
    // The loopback access point hands its one proxy out whatever the
    // program asks it to leave out, so the pictures alone cannot show a
    // proxy that answers kept on the program's forbidden list; a directory
    // that honours the list would hand out nothing. The program's own
    // proxy requests say it: none after its last login names a proxy to
    // leave out.
    const std::string engineLog = programEngineLog();
    const auto lastLogin = engineLog.rfind("media tcp channel login successful");
    ASSERT_NE(lastLogin, std::string::npos) << "no proxy login in the program's media engine log";
    const auto forbidden = engineLog.find("forbidden proxy videoProxyInfo", lastLogin);
    EXPECT_EQ(forbidden, std::string::npos)
        << "a proxy request after the last login asks not to be handed the proxy that answers: "
        << engineLog.substr(forbidden, engineLog.find('\n', forbidden) - forbidden);
}

// The servers go for 5 s (the runner's SIGUSR1, then SIGUSR2) in a meeting
// with the bot, the demo user's camera on: longer than the media links'
// pings notice and shorter than anything that should end a meeting. The
// links are back within seconds of the servers' return, so the meeting
// holds: from the outage until well past the media engine's 10-s check of
// its links the room stays with no "网络异常，请重新加入会议", and after the
// return the bot's picture moves in his tile again and the runner says the
// bot receives his pictures.
TEST_F(MediaRoadInAMeeting, FiveSecondsWithoutTheServersKeepTheMeetingAndBothPictures) {
    CameraOnMeeting m;
    ASSERT_NO_FATAL_FAILURE(joinWithTheCameraOn(m));
    const std::string &hisPictures = m.hisPictures, &noneOfHis = m.noneOfHis;

    // Gone for 5 s from the moment the runner says they are stopped.
    const std::size_t said = printed().size();
    ASSERT_EQ(kill(runner, SIGUSR1), 0);
    ASSERT_TRUE(eventually([&] { return printed().find("servers are stopped", said) != std::string::npos; }, 10s))
        << printed().substr(said);
    const auto down = Clock::now();
    std::this_thread::sleep_until(down + 5s);
    const std::size_t back = printed().size();
    ASSERT_EQ(kill(runner, SIGUSR2), 0);
    ASSERT_TRUE(eventually([&] { return printed().find("servers are back", back) != std::string::npos; }, 10s))
        << printed().substr(back);

    QImage last;
    auto botsPictureMoves = [&] { return botsPictureMovedSince(last); };
    auto botReceivesHis = [&] {
        const std::string& t = printed();
        const auto at = t.rfind(hisPictures);
        return at != std::string::npos && at > back && t.find(noneOfHis, at) == std::string::npos;
    };
    // Both ways back, and the room the only thing shown until then and
    // until 30 s after the outage began (the engine's check of its links
    // and the room's own wait on them are behind that).
    bool botsBack = false, hisBack = false;
    auto since = [&] { return std::chrono::duration<double>(Clock::now() - down).count(); };
    while (!(botsBack && hisBack && Clock::now() >= down + 30s)) {
        ASSERT_TRUE(roomWindow().has_value())
            << "the room closed " << since() << " s after the servers went"
            << (networkAlert() ? ", with the network alert" : "") << "; the runner said:\n"
            << printed().substr(said);
        const std::string others = windowsButTheRoom();
        ASSERT_TRUE(others.empty()) << since() << " s after the servers went, shown beside the room: " << others;
        ASSERT_LT(Clock::now(), down + 90s)
            << (botsBack ? "" : "the bot's picture does not come back; ")
            << (hisBack ? "" : "the bot does not receive his pictures again; ") << "the runner said:\n"
            << printed().substr(back);
        if (!botsBack && botsPictureMoves()) {
            botsBack = true;
            std::printf("[figures] five seconds gone: the bot's picture moves again %.1f s after the servers went\n",
                        since());
        }
        if (!hisBack && botReceivesHis()) {
            hisBack = true;
            std::printf(
                "[figures] five seconds gone: the bot receives his pictures again %.1f s after the servers went\n",
                since());
        }
        std::this_thread::sleep_for(500ms);
    }
}

}  // namespace
