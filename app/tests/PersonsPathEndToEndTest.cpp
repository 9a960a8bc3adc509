// A person's path through the program, end to end and from the outside: the
// runner a person starts (the whole loopback world, one meeting bot) runs
// the application on a private X server with a window manager; the test
// only sees the screen and only uses the mouse and the keyboard (xdotool).
// It signs in with the password the runner printed, starts a meeting with
// 快速开始 and checks by pixels what the person sees: his name in his tile
// while his camera is off, then his own camera filling the gallery's centre
// tile and the grid's 160 x 90 picture-in-picture tile, the bot's pattern in
// the bot's tile, his tile following the camera switch of the toolbar, off
// and on again. And what he hears and says, on the sound devices the
// program opens at start-up (ALSA's default, made of ALSA's file PCMs): the
// bot's tone in what the program played, and, once he switches his
// microphone on, his voice at the bot, as the runner reports it. Then it
// leaves the running meeting, comes back into it from 最近会议记录 (the bot
// leaves with him and comes back too) and sees and hears the bot again, and
// the bot hears him, as in the first join; then it leaves again and signs
// out from the application menu. Another path: the host disables the bot's
// microphone from the member list and gives it back, and sees it in his row
// and on his tile. And his camera across a rejoin: switched off, he leaves
// and comes back with it off, switches it on and his picture is back on his
// tile and at the bot (its media engine's log says what the room gives it).
//
// Places inside a window are offsets from its top-left corner, as the
// windows' fixed layouts put their controls; each step waits (bounded) for
// what the screen shows before the next.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <QLabel>

#include "app/tests/PersonsPathFixture.h"

namespace {

// The QR page comes from the web pages' module, which the program opens
// only once the sign-in window has been drawn: the window shows its form
// first, and the page's code fills the panel beside it a moment later; the
// page then signs him in as it did when it was part of the program.
TEST_F(PersonsPath, TheSignInWindowShowsTheQrCodeBesideItsFormAndItSignsHimIn) {
    // As scripts/run does: as root the program leaves the page out unless
    // the engine's sandbox is off. Only this program gets it.
    const bool root = geteuid() == 0 && !std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (root) setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox", 1);
    startRunner(0);
    if (root) unsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    ASSERT_FALSE(HasFatalFailure());
    std::optional<ScreenWindow> login;
    ASSERT_NO_FATAL_FAILURE(waitForTheSignInWindow(login));
    // The right half of the window, clear of the form's column.
    const QRect panel(login->rect.left() + 380, login->rect.top() + 20, 320, 440);
    const auto isDark = [](const QColor& c) { return qGray(c.rgb()) < 64; };
    int dark = 0;
    EXPECT_TRUE(eventually(
        [&] {
            const QImage picture = pictureOf(panel);
            dark = countIn(picture, picture.rect(), isDark);
            return dark > 5000;
        },
        60s))
        << dark << " dark pixels where the QR code shows; the runner said:\n"
        << printed();

    // He scans it: the page's 扫码确认 link, in the page's blue under the
    // code, stands for his phone. The binding page comes in a window of its
    // own, and its one button signs him in through the program's own login
    // manager: the home window.
    QPoint link;
    ASSERT_TRUE(eventually(
        [&] {
            const QImage picture = pictureOf(panel);
            int n = 0, sx = 0, sy = 0;
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x) {
                    const QColor c = picture.pixelColor(x, y);
                    if (c.blue() > 180 && c.red() < 80 && c.green() < 80) ++n, sx += x, sy += y;
                }
            if (n < 20) return false;
            link = QPoint(sx / n, sy / n);
            return true;
        },
        30s))
        << "no link under the QR code";
    ASSERT_NO_FATAL_FAILURE(
        press(*login, panel.left() - login->rect.left() + link.x(), panel.top() - login->rect.top() + link.y()));
    const ScreenWindow binding = waitForWindow("绑定手机号");
    ASSERT_FALSE(HasFailure()) << printed();
    ASSERT_NO_FATAL_FAILURE(press(binding, binding.rect.width() / 2, binding.rect.height() - 20));
    ASSERT_NO_FATAL_FAILURE(key({"Tab", "space"}));
    EXPECT_TRUE(eventually([&] { return window("会议管理").has_value(); }, 60s))
        << "no home window after the binding page; the runner said:\n"
        << printed();
}

TEST_F(PersonsPath, SignInQuickStartSeeBothPicturesSwitchTheCameraLeaveRejoinAndSignOut) {
    std::optional<ScreenWindow> homeWindow, room;
    ASSERT_NO_FATAL_FAILURE(signInAndQuickStart(homeWindow, room));
    std::smatch m;
    ASSERT_NO_FATAL_FAILURE(pointerAway());

    // The gallery: the bot's pattern in the first strip tile; the user's own
    // tile in the centre shows his name, not a black box, while his camera
    // is off (a quick start joins with it off).
    QImage shot;
    OwnPictureReading own;
    bot::PatternReading botSeen;
    ASSERT_TRUE(eventually(
        [&] {
            room = roomWindow();
            if (!room) return false;
            shot = pictureOf(*room);
            own = readOwnPicture(shot, kGalleryCentre);
            return botTopQuadrantsIn(shot, kGalleryStripFirst);
        },
        90s))
        << "no bot's pattern in the first strip tile";
    EXPECT_FALSE(own.looksLikeTheCamera()) << own.describe();
    EXPECT_GT(own.meanLuma, 40) << "the centre tile is black: " << own.describe();

    // The bot's tone in what the program played on ALSA's default device:
    // his frequency, clean; the speaker volume of a first launch (50) plays
    // it at about a third of the level he sent.
    tone::ToneReading heard;
    EXPECT_TRUE(eventually(
        [&] {
            heard = tone::measureLoudWindows(rawMonoTail(played(), 4), 1, kRate, std::size_t(kRate * 3));
            return isTheTone(heard, kBotHz, kBotAmplitude * 2 / 5);
        },
        90s))
        << "played: " << describe(heard);
    EXPECT_GT(heard.toneShare, 0.95) << describe(heard);

    // His microphone, off as a quick start joins, on from the toolbar: the
    // runner says what its bot hears, and that is his voice from the
    // capture file, at his frequency and at the level the microphone volume
    // of a first launch (50) leaves; nothing before.
    const std::regex hears("测试机器人 hears the user \\(([0-9]+) Hz, level ([0-9.]+)\\)");
    EXPECT_FALSE(std::regex_search(printed(), hears)) << "the bot heard the muted microphone";
    ASSERT_NO_FATAL_FAILURE(click(*room, kMicrophoneButton.x(), kMicrophoneButton.y()));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    ASSERT_TRUE(eventually(
        [&] {
            const std::string& t = printed();
            return std::regex_search(t, m, hears);
        },
        90s))
        << "the bot hears nothing of his voice";
    EXPECT_LT(std::fabs(std::stod(m[1]) - kUserHz), kUserHz / 100) << m[0];
    // The runner names his tone by its level over the second it read, of
    // which his bursts fill a share.
    EXPECT_GT(std::stod(m[2]), kUserAmplitude / 2 / std::sqrt(2.0) * std::sqrt(kUserVoiceShare) / 2) << m[0];

    // The camera on from the toolbar: his camera fills the centre tile.
    ASSERT_NO_FATAL_FAILURE(click(*room, kCameraButton.x(), kCameraButton.y()));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    ASSERT_TRUE(eventually([&] {
        shot = pictureOf(*room);
        own = readOwnPicture(shot, kGalleryCentre);
        return own.looksLikeTheCamera() && botTopQuadrantsIn(shot, kGalleryStripFirst);
    })) << "centre: "
        << own.describe();
    // The picture of the two-party meeting, for the documentation.
    const QString outDir = QStringLiteral(ORVANE_SCREENSHOTS_OUT);
    QDir().mkpath(outDir);
    shot.save(outDir + "/meeting-two-party.png");
    if (qgetenv("ORVANE_UPDATE_SCREENSHOTS") == "1") {
        ASSERT_TRUE(shot.save(QStringLiteral(ORVANE_DOCS_DIR) + "/meeting-two-party.png"));
    }

    // The grid: the bot's pattern fills the large tile; his own camera sits
    // in the picture-in-picture tile, 160 x 90 at (20, 20) of the layout.
    ASSERT_NO_FATAL_FAILURE(click(*room, kLayoutButton.x(), kLayoutButton.y()));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    ASSERT_TRUE(eventually([&] {
        shot = pictureOf(*room);
        own = readOwnPicture(shot, kPictureInPicture);
        botSeen = botPatternIn(shot, kGridContent);
        return own.looksLikeTheCamera() && botSeen.quadrantsMatch;
    })) << "small tile: "
        << own.describe() << "; large tile: " << botSeen.describe();
    // Its edges, found from outside in: where the bot's red quadrant around
    // it stops.
    const int midY = kPictureInPicture.center().y(), midX = kPictureInPicture.center().x();
    int left = 0, right = 400, top = kGridContent.top(), bottom = 250;
    while (left < midX && isBotRed(shot.pixelColor(left, midY))) ++left;
    while (right > midX && isBotRed(shot.pixelColor(right, midY))) --right;
    while (top < midY && isBotRed(shot.pixelColor(midX, top))) ++top;
    while (bottom > midY && isBotRed(shot.pixelColor(midX, bottom))) --bottom;
    const QRect seen(QPoint(left, top), QPoint(right, bottom));
    const std::string seenText = std::to_string(seen.x()) + "," + std::to_string(seen.y()) + " " +
                                 std::to_string(seen.width()) + "x" + std::to_string(seen.height());
    EXPECT_LE(std::abs(seen.left() - kPictureInPicture.left()), 2) << seenText;
    EXPECT_LE(std::abs(seen.top() - kPictureInPicture.top()), 2) << seenText;
    EXPECT_LE(std::abs(seen.width() - kPictureInPicture.width()), 3) << seenText;
    EXPECT_LE(std::abs(seen.height() - kPictureInPicture.height()), 3) << seenText;

    // The camera off from the toolbar: the small tile shows his name on its
    // ground, no frozen picture; on again: his camera again.
    ASSERT_NO_FATAL_FAILURE(click(*room, kCameraButton.x(), kCameraButton.y()));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    ASSERT_TRUE(eventually([&] {
        shot = pictureOf(*room);
        own = readOwnPicture(shot, kPictureInPicture);
        return !own.looksLikeTheCamera() && own.meanLuma > 40;
    })) << "small tile with the camera off: "
        << own.describe();
    EXPECT_TRUE(botPatternIn(shot, kGridContent).quadrantsMatch);
    ASSERT_NO_FATAL_FAILURE(click(*room, kCameraButton.x(), kCameraButton.y()));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    ASSERT_TRUE(eventually([&] {
        shot = pictureOf(*room);
        own = readOwnPicture(shot, kPictureInPicture);
        return own.looksLikeTheCamera();
    })) << "small tile with the camera on again: "
        << own.describe();

    // Leave: closing the window asks first; the host leaves without ending
    // the meeting, and the home window is back.
    ASSERT_NO_FATAL_FAILURE(leaveTheMeeting(*room, homeWindow));
    ASSERT_TRUE(eventually([&] { return printed().find("测试机器人 left meeting") != std::string::npos; }, 30s))
        << "the bot did not leave with the host";

    // Back into the meeting, still running, from 最近会议记录: its row's 加入
    // opens the join window for it, 加入会议 joins. The bot comes back, and
    // the room is alive both ways as in the first join: his pattern in his
    // tile, his tone in what the program plays from now on, and, once the
    // user switches his microphone on again (the meeting service has him
    // muted, as every member who joins), his voice at the bot.
    const std::size_t saidBefore = printed().size();
    PlayedSince playedAgain(played());
    ASSERT_NO_FATAL_FAILURE(rejoinFromRecentMeetings(*homeWindow, room));
    ASSERT_TRUE(eventually([&] {
        return printed().find("测试机器人 joined meeting", saidBefore) != std::string::npos;
    })) << "the bot did not come back";
    // The room opens in the layout chosen last (the grid): the bot fills it.
    ASSERT_TRUE(eventually(
        [&] {
            room = roomWindow();
            if (!room) return false;
            shot = pictureOf(*room);
            botSeen = botPatternIn(shot, kGridContent);
            return botSeen.quadrantsMatch;
        },
        60s))
        << "no bot's pattern after rejoining: " << botSeen.describe();
    // He left with his camera on; the new join decides it afresh from the
    // meeting service's status of him, which does not want it: his small
    // tile shows his name, the toolbar the red camera.
    EXPECT_TRUE(eventually([&] {
        shot = pictureOf(*room);
        own = readOwnPicture(shot, kPictureInPicture);
        return !own.looksLikeTheCamera() && own.meanLuma > 40 && countIn(shot, kCameraIcon, isStrokeRed) >= 10;
    })) << "small tile after rejoining: "
        << own.describe() << ", " << countIn(shot, kCameraIcon, isStrokeRed) << " red in the camera icon";
    EXPECT_TRUE(botsToneIn(playedAgain, 60s, heard)) << "played after rejoining: " << describe(heard);
    ASSERT_NO_FATAL_FAILURE(click(*room, kMicrophoneButton.x(), kMicrophoneButton.y()));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    ASSERT_TRUE(eventually(
        [&] {
            const std::string& t = printed();
            return std::regex_search(t.begin() + std::ptrdiff_t(saidBefore), t.end(), m, hears);
        },
        60s))
        << "the bot hears nothing of his voice after he rejoined";
    EXPECT_LT(std::fabs(std::stod(m[1]) - kUserHz), kUserHz / 100) << m[0];

    // Leave again.
    ASSERT_NO_FATAL_FAILURE(leaveTheMeeting(*room, homeWindow));

    // Sign out from the application menu: the sign-in window again. The
    // keys pass over 检查更新, disabled until a check finds an update.
    ASSERT_NO_FATAL_FAILURE(click(*homeWindow, kApplicationMenu.x(), kApplicationMenu.y()));
    ASSERT_NO_FATAL_FAILURE(key({"Down", "Down", "Down", "Down", "Return"}));
    ASSERT_TRUE(eventually([&] {
        return screen
                   ->window(
                       [](const ScreenWindow& w) { return w.name == "Orvane" && w.rect.size() == QSize(720, 480); })
                   .has_value() &&
               !screen->windowNamed("会议管理").has_value();
    })) << "not signed out";
}

// The camera across a rejoin. In a meeting with the bot the user switches
// his camera on and off from the toolbar: on, his camera fills his own tile
// and the room gives the bot his video, which the bot's canvas renders;
// off, his tile shows his name on its ground, the toolbar's camera is the
// red one, and the room takes his video from the bot. He leaves and comes
// back into the same meeting: a new join decides the camera afresh from the
// meeting service's status of him (camera not wanted) and the join window's
// choice, so it is off (his name, the red camera, no video at the bot);
// switched on, his picture is back on his tile and at the bot.
TEST_F(PersonsPath, TheCameraSwitchedOffStaysOffAcrossARejoinAndSwitchedOnComesBackOnHisTileAndAtTheBot) {
    std::optional<ScreenWindow> homeWindow, room;
    std::string uid;
    BotEngineLog botSays;
    ASSERT_NO_FATAL_FAILURE(signInAndQuickStartWithTheBot(homeWindow, room, uid, botSays));

    // What he sees: his own tile in the gallery's centre and the toolbar's
    // camera. The bot's pattern in the first strip tile all along.
    QImage shot;
    OwnPictureReading own;
    int red = 0;
    auto look = [&] {
        room = roomWindow();
        if (!room) return false;
        shot = pictureOf(*room);
        own = readOwnPicture(shot, kGalleryCentre);
        red = countIn(shot, kCameraIcon, isStrokeRed);
        return botTopQuadrantsIn(shot, kGalleryStripFirst);
    };
    auto cameraOff = [&] { return look() && !own.looksLikeTheCamera() && own.meanLuma > 40 && red >= 10; };
    auto cameraOn = [&] { return look() && own.looksLikeTheCamera() && red == 0; };
    auto seen = [&] { return "own tile: " + own.describe() + ", " + std::to_string(red) + " red in the camera icon"; };
    auto switchTheCamera = [&] {
        ASSERT_NO_FATAL_FAILURE(click(*room, kCameraButton.x(), kCameraButton.y()));
        ASSERT_NO_FATAL_FAILURE(pointerAway());
    };

    // A quick start joins with the camera off.
    ASSERT_TRUE(eventually(cameraOff, 90s)) << seen();
    EXPECT_FALSE(botSays.hasVideoOf(uid)) << "the bot has his video while his camera is off";
    // On: his camera on his tile and at the bot.
    botSays.mark();
    ASSERT_NO_FATAL_FAILURE(switchTheCamera());
    ASSERT_TRUE(eventually(cameraOn)) << seen();
    ASSERT_TRUE(eventually([&] { return botSays.hasVideoOf(uid, true); }))
        << "the bot was not given his video; its engine's log is below " << botSays.folder();
    // Off: his name on his tile, nothing at the bot.
    botSays.mark();
    ASSERT_NO_FATAL_FAILURE(switchTheCamera());
    ASSERT_TRUE(eventually(cameraOff)) << seen();
    ASSERT_TRUE(eventually([&] { return botSays.lostVideoOf(uid); }))
        << "the bot still has his video after he switched the camera off";

    // Leave, and back into the running meeting from 最近会议记录.
    ASSERT_NO_FATAL_FAILURE(leaveTheMeeting(*room, homeWindow));
    ASSERT_TRUE(eventually([&] { return printed().find("测试机器人 left meeting") != std::string::npos; }, 30s))
        << "the bot did not leave with the host";
    const std::size_t saidBefore = printed().size();
    botSays.mark();
    ASSERT_NO_FATAL_FAILURE(rejoinFromRecentMeetings(*homeWindow, room));
    ASSERT_TRUE(eventually([&] {
        return printed().find("测试机器人 joined meeting", saidBefore) != std::string::npos;
    })) << "the bot did not come back";

    // Off after the rejoin, at the bot too.
    ASSERT_TRUE(eventually(cameraOff, 90s)) << "after rejoining, " << seen();
    EXPECT_FALSE(botSays.hasVideoOf(uid)) << "the bot has his video after the rejoin while his camera is off";
    const QString outDir = QStringLiteral(ORVANE_SCREENSHOTS_OUT);
    QDir().mkpath(outDir);
    shot.save(outDir + "/persons-path-camera-off-after-rejoin.png");

    // On: his picture comes back on his tile and at the bot.
    ASSERT_NO_FATAL_FAILURE(switchTheCamera());
    ASSERT_TRUE(eventually(cameraOn)) << "switched on after rejoining, " << seen();
    ASSERT_TRUE(eventually([&] { return botSays.hasVideoOf(uid, true); }))
        << "the bot was not given his video after the rejoin; its engine's log is below " << botSays.folder();
    shot.save(outDir + "/persons-path-camera-on-after-rejoin.png");
}

// The bot leaves and comes back while the user stays (the runner's SIGRTMIN,
// as a member whose client reconnects). The user's room stays open, and
// what both take from the room comes back: the bot's pattern in his tile,
// under the name bar with his live microphone, and his tone in what the
// program plays from then on; the bot is given the user's sound and video
// again and renders his picture.
TEST_F(PersonsPath, TheBotLeavesAndComesBackWhileTheUserStaysAndBothGetEachOtherAgain) {
    std::optional<ScreenWindow> homeWindow, room;
    std::string uid;
    BotEngineLog botSays;
    ASSERT_NO_FATAL_FAILURE(signInAndQuickStartWithTheBot(homeWindow, room, uid, botSays));
    ASSERT_TRUE(eventually([&] { return botTopQuadrantsIn(pictureOf(*room), kGalleryStripFirst); }, 90s))
        << "no bot's pattern in the first strip tile";
    // His microphone and camera on, so that the bot has both of his.
    ASSERT_NO_FATAL_FAILURE(click(*room, kMicrophoneButton.x(), kMicrophoneButton.y()));
    ASSERT_NO_FATAL_FAILURE(click(*room, kCameraButton.x(), kCameraButton.y()));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    ASSERT_TRUE(eventually([&] { return botSays.hasVideoOf(uid, true) && botSays.hasSoundOf(uid); }))
        << "the bot does not have his video and sound; its engine's log is below " << botSays.folder();

    const std::size_t saidBefore = printed().size();
    botSays.mark();
    ASSERT_EQ(kill(runner, SIGRTMIN), 0);
    std::size_t back = std::string::npos;
    ASSERT_TRUE(eventually([&] {
        const std::string& t = printed();
        const auto left = t.find("测试机器人 left meeting", saidBefore);
        if (left != std::string::npos) back = t.find("测试机器人 joined meeting", left);
        return back != std::string::npos;
    })) << "the bot did not leave and come back; the runner said:\n"
        << printed().substr(saidBefore);
    PlayedSince playedAgain(played());

    // His pattern in his tile, his name bar with the live microphone.
    NameBarSeen bar;
    ASSERT_TRUE(eventually([&] {
        const QImage shot = pictureOf(*room);
        bar = nameBarOf(shot, kGalleryStripFirst);
        return botTopQuadrantsIn(shot, kGalleryStripFirst) && bar.live();
    })) << "his tile after he came back: name bar "
        << bar.describe();
    tone::ToneReading heard;
    EXPECT_TRUE(botsToneIn(playedAgain, 60s, heard)) << "played after he came back: " << describe(heard);
    // The bot has him again.
    ASSERT_TRUE(eventually([&] { return botSays.hasVideoOf(uid, true) && botSays.hasSoundOf(uid); }))
        << "the bot does not have his video and sound after coming back; its engine's log is below "
        << botSays.folder();
    // His own tile kept his camera, and the room stayed open.
    EXPECT_TRUE(readOwnPicture(pictureOf(*room), kGalleryCentre).looksLikeTheCamera());
    EXPECT_TRUE(roomWindow().has_value());
}

// How far the sharing bar at the top-left corner of the gallery's centre
// tile (in the room's picture) is from a bar of `words`: the words drawn
// here as the bar draws them (white, 14 pixels high, 10 in from the box's
// left edge, in a label 16 high centred in the 200 x 28 box), and the share
// of their pixels that the room does not show in the same place (within 2
// pixels): 0 for exactly those words, about 1 for others or for none.
double sharingBarMismatch(const QImage& room, const std::string& words) {
    drawingToolkit();
    const QRect box(kGalleryCentre.topLeft(), QSize(200, 28));
    QWidget bar;
    bar.resize(box.size());
    bar.setAttribute(Qt::WA_DontShowOnScreen);
    bar.setStyleSheet("background: #3A3C3E;");
    QLabel label(QString::fromStdString(words), &bar);
    QFont f;
    f.setPixelSize(14);
    label.setFont(f);
    label.setStyleSheet("color: white; background: transparent;");
    label.setGeometry(10, (box.height() - 16) / 2, box.width() - 10, 16);
    bar.show();
    QApplication::processEvents();
    const QImage drawn = bar.grab().toImage();
    const auto ink = [](const QImage& image, int x, int y) {
        return x >= 0 && y >= 0 && x < image.width() && y < image.height() && qGray(image.pixel(x, y)) > 140;
    };
    int text = 0;
    for (int y = 0; y < box.height(); ++y)
        for (int x = 0; x < box.width(); ++x) text += ink(drawn, x, y);
    if (text == 0) return 1;
    int least = text;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            int differ = 0;
            for (int y = 0; y < box.height(); ++y)
                for (int x = 0; x < box.width(); ++x)
                    differ += ink(drawn, x, y) != ink(room, box.left() + x + dx, box.top() + y + dy);
            least = std::min(least, differ);
        }
    return double(least) / text;
}

// The bot shares a screen (the runner's SIGRTMIN+3, once the host has given
// him 允许演示 from his row's menu): the gallery puts the share in its
// centre, fitted (a 16:9 picture in the 960 x 566 tile: 13 rows above and
// below), with the sharing bar at the tile's top-left corner, a dark box of
// 200 x 28 saying who shares what (his name of five Chinese characters
// shortened to a width of eight); his camera stays in the strip. The signal
// again ends it: the centre has the host again and the bar is gone.
TEST_F(PersonsPath, TheBotsScreenShareTakesTheCentreUnderTheSharingBarAndLeavesIt) {
    std::optional<ScreenWindow> homeWindow, room;
    std::string uid;
    BotEngineLog botSays;
    ASSERT_NO_FATAL_FAILURE(signInAndQuickStartWithTheBot(homeWindow, room, uid, botSays));
    ASSERT_TRUE(eventually([&] { return botTopQuadrantsIn(pictureOf(*room), kGalleryStripFirst); }, 90s))
        << "no bot's pattern in the first strip tile";

    // 允许演示, the fourth item of the bot's row's menu (36 pixels each under
    // a 4-pixel margin).
    std::optional<ScreenWindow> members;
    ASSERT_TRUE(eventually([&] { return (members = memberWindow()).has_value(); })) << "no member list";
    ASSERT_NO_FATAL_FAILURE(chooseInRowMenu(*members, otherRowsMiddles(pictureOf(*members), 2).front(), 130));

    const std::size_t saidBefore = printed().size();
    ASSERT_EQ(kill(runner, SIGRTMIN + 3), 0);
    ASSERT_TRUE(eventually([&] {
        return printed().find("测试机器人 shares a screen in meeting", saidBefore) != std::string::npos;
    })) << "the bot did not share; the runner said:\n"
        << printed().substr(saidBefore);

    const QRect share = kGalleryCentre.adjusted(0, 13, 0, -13);
    const QRect bar(kGalleryCentre.topLeft(), QSize(200, 28));
    const bot::Rgb barColour{0x3A, 0x3C, 0x3E};
    QImage shot;
    bot::PatternReading seen;
    double words = 1;
    int barGround = 0;
    ASSERT_TRUE(eventually(
        [&] {
            shot = pictureOf(*room);
            seen = botPatternIn(shot, share);
            words = sharingBarMismatch(shot, "测试机器... 正在共享屏幕");
            // The box's ground, less its rounded corners and the words.
            barGround = countIn(shot, bar, [&](const QColor& c) {
                return bot::colourDistance({c.red(), c.green(), c.blue()}, barColour) <= 4;
            });
            return seen.quadrantsMatch && words < 0.2 && barGround > 200 * 28 * 2 / 3;
        },
        90s))
        << "the centre tile: " << seen.describe() << "; the bar's words differ by " << words << ", its ground has "
        << barGround << " pixels";
    // The box is 200 x 28: just right of it and just below it is the
    // share's picture (its black letterbox, its red quadrant).
    const auto rgbAt = [&](int x, int y) {
        const QColor c = shot.pixelColor(x, y);
        return bot::Rgb{c.red(), c.green(), c.blue()};
    };
    EXPECT_GT(bot::colourDistance(rgbAt(bar.right() + 2, bar.top() + 14), barColour), 10);
    EXPECT_GT(bot::colourDistance(rgbAt(bar.left() + 20, bar.bottom() + 2), barColour), 10);
    // Words of another share are not taken for these.
    EXPECT_GT(sharingBarMismatch(shot, "测试机器人 正在共享视频"), 0.2);
    // His camera is still his strip tile's, beside the host's.
    EXPECT_TRUE(botTopQuadrantsIn(shot, kGalleryStripFirst.translated(168, 0)));
    const QString outDir = QStringLiteral(ORVANE_SCREENSHOTS_OUT);
    QDir().mkpath(outDir);
    shot.save(outDir + "/persons-path-bot-shares-a-screen.png");

    // The end: the host in the centre again (his camera is off: his name on
    // its ground), no bar, the bot's pattern back in the first strip tile.
    const std::size_t stopSaid = printed().size();
    ASSERT_EQ(kill(runner, SIGRTMIN + 3), 0);
    ASSERT_TRUE(eventually([&] {
        return printed().find("测试机器人 stopped sharing a screen in meeting", stopSaid) != std::string::npos;
    })) << "the bot did not stop sharing; the runner said:\n"
        << printed().substr(stopSaid);
    ASSERT_TRUE(eventually(
        [&] {
            shot = pictureOf(*room);
            barGround = countIn(shot, bar, [&](const QColor& c) {
                return bot::colourDistance({c.red(), c.green(), c.blue()}, barColour) <= 4;
            });
            return !botPatternIn(shot, share).quadrantsMatch && barGround == 0 &&
                   botTopQuadrantsIn(shot, kGalleryStripFirst);
        },
        60s))
        << "after the share: the bar's ground has " << barGround << " pixels; the centre "
        << botPatternIn(shot, share).describe();
    shot.save(outDir + "/persons-path-bot-stopped-sharing.png");
}

// A second meeting after the first: the user leaves a meeting (the bot
// leaves with him) and starts another with 快速开始. It is a new meeting,
// which the bot joins, and its room is alive both ways as the first one
// was: the bot's pattern in his tile and his tone in what the program plays
// from then on; the user's voice at the bot once he switches his
// microphone on, and his camera on his own tile and at the bot once he
// switches it on.
TEST_F(PersonsPath, ASecondMeetingAfterTheFirstIsAliveBothWays) {
    std::optional<ScreenWindow> homeWindow, room;
    ASSERT_NO_FATAL_FAILURE(signInAndQuickStart(homeWindow, room));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    std::smatch m;
    const std::regex joined("测试机器人 joined meeting ([0-9]+)");
    ASSERT_TRUE(eventually(
        [&] {
            const std::string& t = printed();
            return std::regex_search(t, m, joined);
        },
        90s))
        << "the bot did not join the first meeting";
    const std::string first = m[1];
    ASSERT_TRUE(eventually([&] { return botTopQuadrantsIn(pictureOf(*room), kGalleryStripFirst); }, 90s))
        << "no bot's pattern in the first meeting";
    ASSERT_NO_FATAL_FAILURE(leaveTheMeeting(*room, homeWindow));
    ASSERT_TRUE(
        eventually([&] { return printed().find("测试机器人 left meeting " + first) != std::string::npos; }, 30s))
        << "the bot did not leave with the host";

    const std::size_t saidBefore = printed().size();
    PlayedSince playedAgain(played());
    BotEngineLog botSays;
    ASSERT_NO_FATAL_FAILURE(theOnlyBotsEngineLog(botSays));
    botSays.mark();
    ASSERT_NO_FATAL_FAILURE(click(*homeWindow, kQuickStart.x(), kQuickStart.y()));
    ASSERT_TRUE(eventually([&] {
        room = roomWindow();
        return room.has_value();
    })) << "no meeting room for the second meeting";
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    ASSERT_TRUE(eventually([&] {
        const std::string& t = printed();
        return std::regex_search(t.begin() + std::ptrdiff_t(saidBefore), t.end(), m, joined);
    })) << "the bot did not join the second meeting";
    EXPECT_NE(m[1].str(), first) << "the second quick start went into the first meeting";

    QImage shot;
    ASSERT_TRUE(eventually(
        [&] {
            shot = pictureOf(*room);
            return botTopQuadrantsIn(shot, kGalleryStripFirst);
        },
        60s))
        << "no bot's pattern in the second meeting";
    tone::ToneReading heard;
    EXPECT_TRUE(botsToneIn(playedAgain, 60s, heard)) << "played in the second meeting: " << describe(heard);

    const std::regex hears("测试机器人 hears the user \\(([0-9]+) Hz, level ([0-9.]+)\\)");
    ASSERT_NO_FATAL_FAILURE(click(*room, kMicrophoneButton.x(), kMicrophoneButton.y()));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    ASSERT_TRUE(eventually(
        [&] {
            const std::string& t = printed();
            return std::regex_search(t.begin() + std::ptrdiff_t(saidBefore), t.end(), m, hears);
        },
        60s))
        << "the bot hears nothing of his voice in the second meeting";
    EXPECT_LT(std::fabs(std::stod(m[1]) - kUserHz), kUserHz / 100) << m[0];

    const std::string uid = userUid();
    ASSERT_NO_FATAL_FAILURE(click(*room, kCameraButton.x(), kCameraButton.y()));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    OwnPictureReading own;
    ASSERT_TRUE(eventually([&] {
        own = readOwnPicture(pictureOf(*room), kGalleryCentre);
        return own.looksLikeTheCamera();
    })) << "his tile in the second meeting: "
        << own.describe();
    ASSERT_TRUE(eventually([&] { return botSays.hasVideoOf(uid, true); }))
        << "the bot was not given his video in the second meeting; its engine's log is below " << botSays.folder();
}

// What a process holds, as /proc says: its threads by name, its open
// descriptors by kind (a socket, a pipe, an eventfd, a file's path) and its
// resident memory.
struct ProcessHoldings {
    std::map<std::string, int> threads, descriptors;
    long rssKiB = 0;
    static int total(const std::map<std::string, int>& m) {
        int n = 0;
        for (const auto& [name, count] : m) n += count;
        return n;
    }
    int threadCount() const { return total(threads); }
    int descriptorCount() const { return total(descriptors); }
    int sockets() const {
        const auto it = descriptors.find("socket");
        return it == descriptors.end() ? 0 : it->second;
    }
    std::string figures() const {
        return std::to_string(threadCount()) + " threads, " + std::to_string(descriptorCount()) + " descriptors (" +
               std::to_string(sockets()) + " sockets), " + std::to_string(rssKiB / 1024) + " MiB resident";
    }
    // What this holds more of than `before`, by name.
    std::string moreThan(const ProcessHoldings& before) const {
        std::string out;
        const auto add = [&](const char* what, const std::map<std::string, int>& now,
                             const std::map<std::string, int>& then) {
            for (const auto& [name, count] : now) {
                const auto it = then.find(name);
                const int was = it == then.end() ? 0 : it->second;
                if (count > was)
                    out += std::string(what) + " \"" + name + "\" " + std::to_string(was) + " -> " +
                           std::to_string(count) + "; ";
            }
        };
        add("thread", threads, before.threads);
        add("descriptor", descriptors, before.descriptors);
        return out.empty() ? "nothing more" : out;
    }
};
ProcessHoldings holdingsOf(pid_t pid) {
    ProcessHoldings h;
    const std::filesystem::path proc = "/proc/" + std::to_string(pid);
    std::error_code e;
    for (const auto& task : std::filesystem::directory_iterator(proc / "task", e)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        ++h.threads[name];
    }
    for (const auto& fd : std::filesystem::directory_iterator(proc / "fd", e)) {
        std::string target = std::filesystem::read_symlink(fd.path(), e).string();
        // "socket:[1234]" and "pipe:[1234]" by their kind, "anon_inode:[eventfd]"
        // by what it is.
        if (const auto colon = target.find(":["); colon != std::string::npos && target.back() == ']')
            target = target.compare(0, 11, "anon_inode:") == 0 ? target.substr(colon + 2, target.size() - colon - 3)
                                                               : target.substr(0, colon);
        else if (target.compare(0, 11, "anon_inode:") == 0)
            target = target.substr(11);
        ++h.descriptors[target];
    }
    std::ifstream status(proc / "status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, 6, "VmRSS:") == 0) h.rssKiB = std::stol(line.substr(6));
    return h;
}

// A person who holds many meetings one after the other, each with the bot,
// his microphone and his camera on for a while, by quick start and by
// coming back from 最近会议记录, finds the program after the last as it was
// after the first: no thread, socket or other descriptor more for each
// meeting, and no more memory than a meeting's worth. The first meeting starts what lives as long as the program (the
// media engine's threads, the devices' watcher), so the figures after its
// leave are the ones to keep. ORVANE_MEETING_CYCLES asks for more meetings
// (the figures of each are printed).
TEST_F(PersonsPath, MeetingsOneAfterAnotherLeaveNoThreadsDescriptorsNorMemoryBehind) {
    const char* asked = std::getenv("ORVANE_MEETING_CYCLES");
    const int cycles = asked ? std::max(3, std::atoi(asked)) : 6;
    std::optional<ScreenWindow> homeWindow, room;
    ASSERT_NO_FATAL_FAILURE(signInAndQuickStart(homeWindow, room));
    const auto programs = programsOf(runner, "Orvane");
    ASSERT_EQ(programs.size(), 1u) << "the runner's program is not found";
    const pid_t program = programs[0].pid;
    const std::string uid = userUid();
    const std::regex hears("测试机器人 hears the user \\(([0-9]+) Hz, level ([0-9.]+)\\)");

    // Holdings taken once two readings a second apart agree (the engine ends
    // its threads of a meeting after the room closes), at most 30 s.
    const auto settled = [&] {
        ProcessHoldings last = holdingsOf(program), now;
        eventually(
            [&] {
                std::this_thread::sleep_for(1s);
                now = holdingsOf(program);
                const bool same = now.threads == last.threads && now.descriptors == last.descriptors;
                last = now;
                return same;
            },
            30s);
        return now;
    };
    std::vector<ProcessHoldings> after;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        const std::size_t saidBefore = printed().size();
        BotEngineLog botSays;
        ASSERT_NO_FATAL_FAILURE(theOnlyBotsEngineLog(botSays));
        botSays.mark();
        // The first by signing in; then, by turns, back into the meeting
        // left last and a new one.
        if (cycle % 2 == 1) {
            ASSERT_NO_FATAL_FAILURE(rejoinFromRecentMeetings(*homeWindow, room));
        } else if (cycle > 0) {
            ASSERT_NO_FATAL_FAILURE(click(*homeWindow, kQuickStart.x(), kQuickStart.y()));
            ASSERT_TRUE(eventually([&] {
                room = roomWindow();
                return room.has_value();
            })) << "no meeting room in meeting "
                << cycle + 1;
        }
        ASSERT_NO_FATAL_FAILURE(pointerAway());
        ASSERT_TRUE(eventually([&] { return botTopQuadrantsIn(pictureOf(*room), kGalleryStripFirst); }, 90s))
            << "no bot's pattern in meeting " << cycle + 1;
        // His microphone and camera on (every join has them off): the bot
        // hears him and is given his picture.
        ASSERT_NO_FATAL_FAILURE(click(*room, kMicrophoneButton.x(), kMicrophoneButton.y()));
        ASSERT_NO_FATAL_FAILURE(click(*room, kCameraButton.x(), kCameraButton.y()));
        ASSERT_NO_FATAL_FAILURE(pointerAway());
        std::smatch m;
        ASSERT_TRUE(eventually([&] {
            const std::string& t = printed();
            return std::regex_search(t.begin() + std::ptrdiff_t(saidBefore), t.end(), m, hears);
        })) << "the bot hears nothing of him in meeting "
            << cycle + 1;
        ASSERT_TRUE(eventually([&] { return botSays.hasVideoOf(uid, true); }))
            << "the bot was not given his video in meeting " << cycle + 1 << "; its engine's log is below "
            << botSays.folder();
        ASSERT_NO_FATAL_FAILURE(leaveTheMeeting(*room, homeWindow));
        ASSERT_TRUE(
            eventually([&] { return printed().find("测试机器人 left meeting", saidBefore) != std::string::npos; }, 30s))
            << "the bot did not leave with the host in meeting " << cycle + 1;
        after.push_back(settled());
        std::cout << "after meeting " << cycle + 1 << ": " << after.back().figures()
                  << "; more than after the first: " << after.back().moreThan(after.front()) << std::endl;
    }

    // What the program holds after the last leave comes back to what it
    // held after the first (waited for, at most a minute): the same threads
    // and descriptors, but for two of each, which a pool that grows with
    // the work of the moment may hold for a while (the toolkit's pooled
    // threads, each with its eventfd, end after half a minute idle). And
    // its resident memory stays within 48 MiB of it: twenty meetings keep
    // about 10 MiB more than the first (25 while the pictures' buffers came
    // from the allocator's arenas), where each used to keep 12 to 20.
    const ProcessHoldings& first = after.front();
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer's allocator keeps freed blocks in a quarantine
    // of up to 256 MiB: resident memory says nothing of leaks there.
    constexpr long kMemoryAllowanceKiB = 1L << 40;
#else
    constexpr long kMemoryAllowanceKiB = 48 * 1024;
#endif
    ProcessHoldings last;
    EXPECT_TRUE(eventually([&] {
        last = holdingsOf(program);
        return last.threadCount() <= first.threadCount() + 2 && last.descriptorCount() <= first.descriptorCount() + 2 &&
               last.rssKiB <= first.rssKiB + kMemoryAllowanceKiB;
    })) << "after the first meeting: "
        << first.figures() << "; after meeting " << cycles << ": " << last.figures()
        << "; more: " << last.moreThan(first);
    EXPECT_LE(last.sockets(), first.sockets()) << last.moreThan(first);
}

// What the program keeps of the remote configuration service's answers: the
// module's settings under a key made of the module's name and the profile
// the engine sent, in the program's own preferences.
std::vector<nlohmann::json> keptRemoteConfigurations(const std::filesystem::path& preferences) {
    std::ifstream in(preferences);
    const auto stored = nlohmann::json::parse(in, nullptr, false);
    std::vector<nlohmann::json> kept;
    if (!stored.is_object()) return kept;
    for (const auto& [key, value] : stored.items())
        if (key.rfind("sdkappid", 0) == 0 && value.is_object()) kept.push_back(value);
    return kept;
}

// The runner serves the remote configuration the program asks for: as soon
// as the program is up (its sign-in window shown, nobody signed in) its
// media engine has asked the runner's service and kept the answer: the
// settings that restate the engine's own, and the audio map of the world's
// meetings with its low-delay jitter buffer floor.
TEST_F(PersonsPath, TheProgramUnderTheRunnerKeepsTheRunnersRemoteConfiguration) {
    ASSERT_NO_FATAL_FAILURE(startRunner());
    ASSERT_TRUE(eventually([&] {
        return screen
            ->window([](const ScreenWindow& w) { return w.name == "Orvane" && w.rect.size() == QSize(720, 480); })
            .has_value();
    })) << "no sign-in window; the runner said:\n"
        << printed();
    const auto preferences = *home / "config" / "orvane" / "standard.json";
    std::vector<nlohmann::json> kept;
    ASSERT_TRUE(eventually([&] {
        kept = keptRemoteConfigurations(preferences);
        return !kept.empty();
    })) << "no remote configuration kept in "
        << preferences << "; the runner said:\n"
        << printed();
    for (const auto& settings : kept) {
        ASSERT_TRUE(settings.is_object()) << settings.dump();
        EXPECT_EQ(settings.size(), 3u) << settings.dump();
        EXPECT_EQ(settings.value("h265Support", ""), "0") << settings.dump();
        EXPECT_EQ(settings.value("PlayTranscodingMap", ""), "{}") << settings.dump();
        const auto audio = nlohmann::json::parse(settings.value("TransAudioConfig", ""), nullptr, false);
        ASSERT_TRUE(audio.is_object()) << settings.dump();
        EXPECT_EQ(audio.value("32", 0u), 200u) << settings.dump();
    }
}

// The log service asks for his logs while he is in a meeting: the runner's
// log service pushes its request on his signalling link, and the program,
// whose messaging sign-in has started its upload service, packs its log
// folder into one zip named after the task, the application and him, puts it
// into the log storage the service's credentials name and reports where it
// lies. The archive holds the program's own log and the media engine's log
// of the meeting.
TEST_F(PersonsPath, InAMeetingTheLogServiceAsksForHisLogsAndReceivesThem) {
    std::optional<ScreenWindow> homeWindow, room;
    ASSERT_NO_FATAL_FAILURE(signInAndQuickStart(homeWindow, room));
    const std::string uid = userUid();
    ASSERT_FALSE(uid.empty()) << printed();
    // The media engine hands its lines to its file once a second: the ask
    // comes once the meeting has a log of its own to send.
    const auto engineLog = *home / "data" / "orvane" / "Logs" / "Orvane" / "Voltane" / "LiveEngine.txt";
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(engineLog); })) << engineLog;
    ASSERT_EQ(kill(runner, SIGRTMIN + 2), 0);
    const std::string task = waitForPrinted("log service: asked uid " + uid + " for his logs \\(task ([0-9]+)\\)");
    ASSERT_FALSE(task.empty()) << printed();
    const std::string archive = waitForPrinted("log service: received (" + task + "_[0-9]+_" + uid +
                                               "_[0-9]+_iOS_[-0-9]+\\.zip) \\([0-9]+ bytes; entries: [^\\n]*\\)");
    ASSERT_FALSE(archive.empty()) << printed();
    const std::string entries =
        waitForPrinted("log service: received " + archive + " \\([0-9]+ bytes; entries: ([^\\n]*)\\)");
    EXPECT_NE(entries.find("/Voltane/"), std::string::npos) << entries;
    EXPECT_NE(entries.find("LiveEngine.txt"), std::string::npos) << entries;
    const std::string result = waitForPrinted("log service: PullResult (\\{[^\\n]*\\})");
    ASSERT_FALSE(result.empty()) << printed();
    const auto record = nlohmann::json::parse(result, nullptr, false);
    ASSERT_TRUE(record.is_object()) << result;
    EXPECT_EQ(record.value("code", -1), 0) << result;
    EXPECT_EQ(std::to_string(record.value("taskId", std::uint64_t(0))), task) << result;
    EXPECT_EQ(record.value("filename", std::string()), archive) << result;
    EXPECT_EQ(record.value("url", std::string()), "https://logs.storage.invalid/" + archive) << result;
}

// The host silences the bot from the member list and gives his microphone
// back: 禁用麦克风 in the bot's row's menu, twice (the item is a switch).
// Silenced, the bot switches his microphone off and the room drops his
// sound's stream: his row and his strip tile's name bar show the crossed-out
// microphone (its red stroke), the bar still with his name. Given back, the
// bot switches it on again and both show the live microphone, white and
// without the stroke.
TEST_F(PersonsPath, TheHostDisablesTheBotsMicrophoneAndGivesItBack) {
    std::optional<ScreenWindow> homeWindow, room;
    ASSERT_NO_FATAL_FAILURE(signInAndQuickStart(homeWindow, room));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    std::optional<ScreenWindow> members;
    ASSERT_TRUE(eventually([&] {
        members = memberWindow();
        return members.has_value();
    })) << "no member list";
    // Two members: the bot's row is the one without the host's badge (the
    // room lists whoever it heard of first), his strip tile the first.
    int botRowY = rowMiddle(1);
    struct Seen {
        MicrophoneSeen row;
        NameBarSeen tile;
        bool muted() const { return row.muted() && tile.muted(); }
        bool live() const { return row.live() && tile.microphone.live(); }
        std::string describe() const { return "row: " + row.describe() + "; tile: " + tile.describe(); }
    } seen;
    auto look = [&] {
        const QImage list = pictureOf(*members), shot = pictureOf(*room);
        botRowY = otherRowsMiddles(list, 2).front();
        seen = {microphoneIn(list, rowMicrophone(botRowY)), nameBarOf(shot, kGalleryStripFirst)};
    };
    // At first he speaks with his microphone live.
    ASSERT_TRUE(eventually(
        [&] {
            look();
            return seen.live();
        },
        90s))
        << seen.describe();

    // His row's menu, opened by a right click on the row where the pointer
    // is; 禁用麦克风 is its third item, 36 pixels each.
    auto disableHisMicrophone = [&] {
        look();
        ASSERT_NO_FATAL_FAILURE(chooseInRowMenu(*members, botRowY, 95));
    };
    ASSERT_NO_FATAL_FAILURE(disableHisMicrophone());
    ASSERT_TRUE(eventually([&] {
        look();
        return seen.muted();
    })) << "not shown muted: "
        << seen.describe();

    ASSERT_NO_FATAL_FAILURE(disableHisMicrophone());
    ASSERT_TRUE(eventually([&] {
        return printed().find("测试机器人 switches his microphone on again") != std::string::npos;
    })) << "the bot did not get his microphone back";
    ASSERT_TRUE(eventually([&] {
        look();
        return seen.live();
    })) << "not shown live again: "
        << seen.describe();
}

// The host takes every member's microphone at once, 全员禁用麦克风 in the
// member list's 管理 menu, and gives them back with the same item (a
// switch). Taken, both bots switch their microphones off: their rows, their
// strip tiles and, in the grid, their tiles show the crossed-out microphone,
// each bar with its member's name. Given back, the bots switch them on
// again and all of them show the live microphone.
TEST_F(PersonsPath, TheHostDisablesEveryonesMicrophoneAndGivesThemBack) {
    std::optional<ScreenWindow> homeWindow, room, members;
    ASSERT_NO_FATAL_FAILURE(signInAndQuickStart(homeWindow, room, 2));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    ASSERT_TRUE(eventually([&] {
        members = memberWindow();
        return members.has_value();
    })) << "no member list";

    // The bots' tiles: in the gallery the first two of the strip (the host
    // is in the centre); in the grid's four tiles of 480 x 336 under the
    // header, those of the first three that show a bot's pattern.
    const std::vector<QRect> strip = {kGalleryStripFirst, kGalleryStripFirst.translated(168, 0)};
    auto gridBotTiles = [&](const QImage& shot) {
        std::vector<QRect> tiles;
        for (int i = 0; i < 3; ++i) {
            const QRect tile(480 * (i % 2), kGridContent.top() + 336 * (i / 2), 480, 336);
            if (botTopQuadrantsIn(shot, tile)) tiles.push_back(tile);
        }
        return tiles;
    };
    std::string seen;
    // Every bot's row and tile as `wanted` says: muted, or live.
    auto botsShow = [&](bool grid, bool muted) {
        const QImage list = pictureOf(*members), shot = pictureOf(*room);
        const std::vector<QRect> tiles = grid ? gridBotTiles(shot) : strip;
        bool all = tiles.size() == 2;
        seen = std::to_string(tiles.size()) + " bot tiles;";
        for (int middle : otherRowsMiddles(list, 3)) {
            const auto row = microphoneIn(list, rowMicrophone(middle));
            all = all && (muted ? row.muted() : row.live());
            seen += " row at " + std::to_string(middle) + ": " + row.describe() + ";";
        }
        for (const QRect& tile : tiles) {
            const auto bar = nameBarOf(shot, tile);
            all = all && (muted ? bar.muted() : bar.live());
            seen +=
                " tile at " + std::to_string(tile.x()) + "," + std::to_string(tile.y()) + ": " + bar.describe() + ";";
        }
        return all;
    };
    // At first both speak with their microphones live.
    ASSERT_TRUE(eventually([&] { return botsShow(false, false); }, 120s)) << seen;

    // 管理 at the list's top right opens the menu; 全员禁用麦克风 is its
    // first item, 36 pixels high under a 4-pixel margin.
    auto switchEveryonesMicrophone = [&] {
        ASSERT_NO_FATAL_FAILURE(click(*members, 210, 20));
        std::optional<QRect> menu;
        ASSERT_TRUE(eventually(
            [&] {
                for (const QRect& r : screen->popups())
                    if (r.width() >= 190 && r.height() >= 60 && r.height() <= 120 && r.intersects(members->rect))
                        menu = r;
                return menu.has_value();
            },
            30s))
            << "no 管理 menu";
        ASSERT_EQ(run({"xdotool", "mousemove", "--sync", std::to_string(menu->x() + 100),
                       std::to_string(menu->y() + 22), "click", "1"},
                      {"DISPLAY=" + display}),
                  0);
        ASSERT_NO_FATAL_FAILURE(pointerAway());
    };
    ASSERT_NO_FATAL_FAILURE(switchEveryonesMicrophone());
    ASSERT_TRUE(eventually([&] { return botsShow(false, true); })) << "not shown muted in the gallery: " << seen;
    // The grid shows them muted too.
    ASSERT_NO_FATAL_FAILURE(click(*room, kLayoutButton.x(), kLayoutButton.y()));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    ASSERT_TRUE(eventually([&] { return botsShow(true, true); })) << "not shown muted in the grid: " << seen;

    ASSERT_NO_FATAL_FAILURE(switchEveryonesMicrophone());
    ASSERT_TRUE(eventually([&] {
        const std::string& t = printed();
        return t.find("测试机器人 switches his microphone on again") != std::string::npos &&
               t.find("测试机器人 2 switches his microphone on again") != std::string::npos;
    })) << "the bots did not get their microphones back";
    ASSERT_TRUE(eventually([&] { return botsShow(true, false); })) << "not shown live again in the grid: " << seen;
}

// Three bots and the user: each bot speaks a tone of its own, and what the
// runner says each bot hears names whose tones those are. The runner says
// every bot's tone as it starts them; once the user's microphone is on,
// each bot's line names the two other bots by their tones and the user by
// his, so that a person can tell that his microphone reaches the meeting
// under the bots' voices.
TEST_F(PersonsPath, WithThreeBotsEachHearsTheOtherTwoAndTheUserByTheirOwnTones) {
    std::optional<ScreenWindow> homeWindow, room;
    ASSERT_NO_FATAL_FAILURE(signInAndQuickStart(homeWindow, room, 3));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    const std::vector<std::string> bots = {"测试机器人", "测试机器人 2", "测试机器人 3"};
    std::map<std::string, std::string> toneOf;
    std::set<std::string> tones;
    for (const auto& bot : bots) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(printed(), m, std::regex("\\n  " + bot + " speaks a ([0-9]+) Hz tone\\n")))
            << "the runner does not say the tone of " << bot << ":\n"
            << printed();
        toneOf[bot] = m[1];
        tones.insert(m[1]);
    }
    ASSERT_EQ(tones.size(), 3u) << "the bots share a tone";
    ASSERT_EQ(tones.count(std::to_string(std::lround(kUserHz))), 0u) << "a bot speaks the user's tone";

    // His microphone on (a quick start joins with it off).
    const std::size_t saidBefore = printed().size();
    ASSERT_NO_FATAL_FAILURE(click(*room, kMicrophoneButton.x(), kMicrophoneButton.y()));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    // The last line each bot said of what it hears, since then.
    auto lastHears = [&](const std::string& bot) {
        const std::string& t = printed();
        const std::string head = "\n  " + bot + " hears ";
        const auto at = t.rfind(head);
        if (at == std::string::npos || at < saidBefore) return std::string();
        return t.substr(at + head.size(), t.find('\n', at + 1) - at - head.size());
    };
    std::map<std::string, std::string> heard;
    auto namesEveryone = [&](const std::string& bot) {
        const std::string line = heard[bot] = lastHears(bot);
        for (const auto& other : bots)
            if (other != bot && line.find(other + " (" + toneOf[other] + " Hz, level ") == std::string::npos)
                return false;
        return line.find("the user (" + std::to_string(std::lround(kUserHz)) + " Hz, level ") != std::string::npos;
    };
    ASSERT_TRUE(eventually(
        [&] {
            bool all = true;
            for (const auto& bot : bots) all = namesEveryone(bot) && all;
            return all;
        },
        120s))
        << "what the bots hear: " << bots[0] << ": " << heard[bots[0]] << "; " << bots[1] << ": " << heard[bots[1]]
        << "; " << bots[2] << ": " << heard[bots[2]];
    // No bot says it hears itself.
    for (const auto& bot : bots) EXPECT_EQ(heard[bot].find(bot + " ("), std::string::npos) << heard[bot];
}

// A participant whose program crashes leaves; the meeting goes on for the
// others. Of three bots the second is killed (kill -9): the runner says he
// left (his process ended), his tile leaves the strip, the two others keep
// their pictures in theirs, and the room stays open with them, no alert
// and no closing for a network failure (which came 15 to 20 s after such a
// crash, when the runner went with the bot).
TEST_F(PersonsPath, ABotWhoseProgramIsKilledLeavesAndTheMeetingGoesOnWithTheOthers) {
    std::optional<ScreenWindow> homeWindow, room;
    ASSERT_NO_FATAL_FAILURE(signInAndQuickStart(homeWindow, room, 3));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    auto picturesInTheStrip = [&] {
        const QImage shot = pictureOf(*room);
        int n = 0;
        for (int i = 0; i < 5; ++i) n += botTopQuadrantsIn(shot, kGalleryStripFirst.translated(168 * i, 0));
        return n;
    };
    int pictures = 0;
    ASSERT_TRUE(eventually([&] { return (pictures = picturesInTheStrip()) == 3; }, 120s))
        << pictures << " bots' pictures in the strip";

    const pid_t victim = botProcessOf(runner, "9002");
    ASSERT_GT(victim, 0) << "no process of the second bot";
    ASSERT_EQ(kill(victim, SIGKILL), 0);
    ASSERT_TRUE(
        eventually([&] { return printed().find("测试机器人 2 left (its process ended)") != std::string::npos; }, 30s))
        << "the runner did not say that the bot left";
    ASSERT_TRUE(eventually([&] { return (pictures = picturesInTheStrip()) == 2; }))
        << pictures << " bots' pictures in the strip after one was killed";
    // The third strip tile is empty now: its ground, no name bar.
    const QImage after = pictureOf(*room);
    const QRect third = kGalleryStripFirst.translated(2 * 168, 0);
    EXPECT_EQ(countIn(after, third, [](const QColor& c) { return c != QColor(0x42, 0x44, 0x46); }), 0)
        << "the killed bot's place still shows something";

    // For 40 s the room and its member list stay the only windows, and the
    // two bots their pictures.
    const auto end = Clock::now() + 40s;
    while (Clock::now() < end) {
        ASSERT_TRUE(roomWindow().has_value()) << "the room closed";
        const auto shown = screen->windows();
        std::string names;
        for (const auto& w : shown) names += "[" + w.name + "] ";
        ASSERT_EQ(shown.size(), 2u) << names;
        std::this_thread::sleep_for(1s);
    }
    EXPECT_EQ(picturesInTheStrip(), 2);
}

// Three bots in the grid, and the host removes one of them (从当前会议移出,
// the last item of his row's menu in the member list). Four members fill
// the grid's four tiles of 480 x 336: three bots' patterns and the user's
// tile with his name. The removed bot leaves, and the grid lays its three
// members out again: two bots' patterns, the user's tile, and the fourth
// tile, which has no member now, shows only its ground.
TEST_F(PersonsPath, TheHostRemovesOneOfThreeBotsAndTheGridLaysOutTheThreeLeft) {
    std::optional<ScreenWindow> homeWindow, room, members;
    ASSERT_NO_FATAL_FAILURE(signInAndQuickStart(homeWindow, room, 3));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    ASSERT_TRUE(eventually([&] {
        members = memberWindow();
        return members.has_value();
    })) << "no member list";
    ASSERT_NO_FATAL_FAILURE(click(*room, kLayoutButton.x(), kLayoutButton.y()));
    ASSERT_NO_FATAL_FAILURE(pointerAway());

    // The grid's tiles, row by row, and what each shows: a bot's pattern,
    // the user's name on its ground, or the ground alone.
    const QColor ground(0x42, 0x44, 0x46);
    auto tile = [](int i) { return QRect(480 * (i % 2), kGridContent.top() + 336 * (i / 2), 480, 336); };
    QImage shot;
    std::string kinds;  // a letter a tile: B a bot, U the user, E empty, ? else
    auto look = [&] {
        shot = pictureOf(*room);
        kinds.clear();
        for (int i = 0; i < 4; ++i) {
            const QRect inner = tile(i).adjusted(40, 40, -40, -40);
            if (botTopQuadrantsIn(shot, tile(i)))
                kinds += 'B';
            else if (countIn(shot, inner, [&](const QColor& c) { return c != ground; }) == 0)
                kinds += 'E';
            else if (countIn(shot, tile(i).adjusted(140, 120, -140, -120), isIconWhite) >= 20)
                kinds += 'U';
            else
                kinds += '?';
        }
        return kinds;
    };
    auto count = [&](char kind) { return std::count(kinds.begin(), kinds.end(), kind); };
    ASSERT_TRUE(eventually(
        [&] {
            look();
            return count('B') == 3 && count('U') == 1;
        },
        120s))
        << kinds;
    const QString outDir = QStringLiteral(ORVANE_SCREENSHOTS_OUT);
    QDir().mkpath(outDir);
    shot.save(outDir + "/persons-path-grid-of-four.png");

    // The first row that is not the host's: its menu's last item, the
    // seventh of 36 pixels under a 4-pixel margin.
    const int row = otherRowsMiddles(pictureOf(*members), 4).front();
    const std::size_t saidBefore = printed().size();
    ASSERT_NO_FATAL_FAILURE(chooseInRowMenu(*members, row, 238));
    ASSERT_TRUE(
        eventually([&] { return printed().find("(removed by the host)", saidBefore) != std::string::npos; }, 30s))
        << "no bot was removed; the runner said:\n"
        << printed().substr(saidBefore);

    ASSERT_TRUE(eventually([&] {
        look();
        return count('B') == 2 && count('U') == 1 && kinds[3] == 'E';
    })) << kinds;
    shot.save(outDir + "/persons-path-grid-of-three.png");
}

// A double click on the bot's strip tile puts him in the centre and the
// user into the strip: the bot's pattern fills the centre tile, and the
// user's strip tile shows his name on its ground (his camera is off) with
// his name bar and the crossed-out microphone (a quick start joins muted).
// With his microphone on the bar goes, as every tile's bar does while its
// member's audio is on and he is silent, and the name stays on the ground.
TEST_F(PersonsPath, ADoubleClickedBotTakesTheCentreAndTheUserKeepsHisNameInTheStrip) {
    std::optional<ScreenWindow> homeWindow, room;
    ASSERT_NO_FATAL_FAILURE(signInAndQuickStart(homeWindow, room));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    ASSERT_TRUE(eventually([&] { return botTopQuadrantsIn(pictureOf(*room), kGalleryStripFirst); }, 90s))
        << "no bot's pattern in the first strip tile";

    const QPoint tile = room->rect.topLeft() + kGalleryStripFirst.center();
    ASSERT_EQ(run({"xdotool", "mousemove", "--sync", std::to_string(tile.x()), std::to_string(tile.y()), "click",
                   "--repeat", "2", "--delay", "80", "1"},
                  {"DISPLAY=" + display}),
              0);
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    // His name in the middle of the tile, above where the bar lies.
    const QRect nameOnGround(kGalleryStripFirst.left() + 30, kGalleryStripFirst.top() + 30, 100, 24);
    bot::PatternReading centre;
    NameBarSeen bar;
    int name = 0;
    ASSERT_TRUE(eventually([&] {
        const QImage shot = pictureOf(*room);
        centre = botPatternIn(shot, kGalleryCentre);
        bar = nameBarOf(shot, kGalleryStripFirst);
        name = countIn(shot, nameOnGround, isIconWhite);
        return centre.quadrantsMatch && bar.muted() && name >= 20;
    })) << "centre: "
        << centre.describe() << "; strip tile: " << bar.describe() << ", name on the ground " << name;

    ASSERT_NO_FATAL_FAILURE(click(*room, kMicrophoneButton.x(), kMicrophoneButton.y()));
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    ASSERT_TRUE(eventually([&] {
        const QImage shot = pictureOf(*room);
        bar = nameBarOf(shot, kGalleryStripFirst);
        name = countIn(shot, nameOnGround, isIconWhite);
        return bar.microphone.white == 0 && bar.nameWhite == 0 && name >= 20 &&
               botPatternIn(shot, kGalleryCentre).quadrantsMatch;
    })) << "strip tile: "
        << bar.describe() << ", name on the ground " << name;
}

// He moves the room by dragging the ground of its toolbar, as he would its
// title bar; the member list docked beside it goes with it.
TEST_F(PersonsPath, TheRoomDraggedByTheGroundOfItsToolbarMovesWithItsMemberList) {
    std::optional<ScreenWindow> homeWindow, room, members;
    ASSERT_NO_FATAL_FAILURE(signInAndQuickStart(homeWindow, room, 0));
    ASSERT_TRUE(eventually([&] { return (members = memberWindow()).has_value(); })) << "no member list";
    const QRect before = room->rect;
    const QPoint besideBefore = members->rect.topLeft() - before.topLeft();

    // Between the camera and the share control the toolbar is bare.
    const QPoint from = before.topLeft() + QPoint(400, 728), by(-150, -100);
    const std::vector<std::string> onDisplay = {"DISPLAY=" + display};
    ASSERT_EQ(
        run({"xdotool", "mousemove", "--sync", std::to_string(from.x()), std::to_string(from.y()), "mousedown", "1"},
            onDisplay),
        0);
    std::this_thread::sleep_for(300ms);  // the window manager takes the pointer
    for (int step = 1; step <= 3; ++step) {
        const QPoint at = from + by * step / 3;
        ASSERT_EQ(run({"xdotool", "mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y())}, onDisplay),
                  0);
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(run({"xdotool", "mouseup", "1"}, onDisplay), 0);
    ASSERT_NO_FATAL_FAILURE(pointerAway());

    ASSERT_TRUE(eventually(
        [&] {
            room = roomWindow();
            members = memberWindow();
            return room && members && room->rect.topLeft() == before.topLeft() + by &&
                   members->rect.topLeft() - room->rect.topLeft() == besideBefore;
        },
        20s))
        << "the room from " << before.x() << "," << before.y() << " is at "
        << (room ? std::to_string(room->rect.x()) + "," + std::to_string(room->rect.y()) : std::string("nowhere"))
        << ", its member list at "
        << (members ? std::to_string(members->rect.x()) + "," + std::to_string(members->rect.y())
                    : std::string("nowhere"));
}

}  // namespace

// The question before leaving as the screen shows it, not only as a capture
// of its window does: its white ground, the red mark of a critical question,
// its dark words and the accent-blue 取消, each where the question stands on
// the screen, and the screen's pixels there the same as the window's own.
// Asked twice (取消 in between), as a person who changes his mind does.
TEST_F(PersonsPath, TheQuestionBeforeLeavingIsDrawnOnTheScreenEachTimeItIsAsked) {
    std::optional<ScreenWindow> homeWindow, room;
    ASSERT_NO_FATAL_FAILURE(signInAndQuickStart(homeWindow, room, 0));
    for (int asked = 1; asked <= 2; ++asked) {
        SCOPED_TRACE("asked " + std::to_string(asked));
        std::optional<ScreenWindow> sheet;
        ASSERT_NO_FATAL_FAILURE(askToCloseTheRoom(*room, sheet));
        ASSERT_NO_FATAL_FAILURE(pointerAway());
        const QRect all(QPoint(0, 0), kLeaveSheetSize);
        QImage onScreen;
        int white = 0, red = 0, dark = 0, blue = 0;
        const bool drawn = eventually(
            [&] {
                onScreen = pictureOf(*sheet);
                white = countIn(onScreen, all, [](const QColor& c) { return qGray(c.rgb()) > 245; });
                red = countIn(onScreen, QRect(0, 0, 70, 70), isStrokeRed);
                dark = countIn(onScreen, QRect(70, 0, 210, 85), [](const QColor& c) { return qGray(c.rgb()) < 80; });
                blue = countIn(onScreen, QRect(kCancelButton - QPoint(25, 8), QSize(50, 16)), [](const QColor& c) {
                    return c.blue() > 220 && c.red() < 110 && c.green() > 110 && c.green() < 170;
                });
                return white > all.width() * all.height() / 2 && red >= 50 && dark >= 100 && blue >= 200;
            },
            10s);
        if (!drawn) onScreen.save(QStringLiteral(ORVANE_SCREENSHOTS_OUT "/leave-question-on-the-screen.png"));
        EXPECT_TRUE(drawn) << "on the screen the question shows " << white << " white, " << red << " red, " << dark
                           << " dark and " << blue << " blue pixels";
        const QImage itsOwn = screen->pictureOfWindow(sheet->id, kLeaveSheetSize);
        EXPECT_EQ(onScreen, itsOwn) << "the screen differs from the question's own picture";
        if (asked == 1) {
            ASSERT_NO_FATAL_FAILURE(click(*sheet, kCancelButton.x(), kCancelButton.y()));
            ASSERT_TRUE(eventually(
                [&] { return !screen->window([&](const ScreenWindow& w) { return w.id == sheet->id; }); }, 30s))
                << "取消 did not take the question away";
            ASSERT_TRUE(roomWindow().has_value()) << "取消 closed the room";
        } else {
            ASSERT_NO_FATAL_FAILURE(click(*sheet, kLeaveButton.x(), kLeaveButton.y()));
        }
    }
    ASSERT_TRUE(eventually([&] { return screen->windowNamed("会议管理").has_value() && !roomWindow().has_value(); }))
        << "the room did not close";
}
