// A server that is there but does not answer, from the outside: the runner a
// person starts (the loopback world, no bot) with its sign-in service made to
// take every request and hold it (the runner's control file of stalls). The
// demo user signs in with the account form: the program keeps its window
// alive while it waits (a window put over it and taken away again is painted
// over by the program, not left showing), ends the wait by itself and tells
// him over the login window; once the service answers again, the same form
// signs him in, without a restart. And the meeting service misbehaving
// while he is at the home window: 快速开始 ends with a word each time, and
// starts the meeting once the service behaves. (The media road in a meeting
// with the bot has its own program: PersonsPathMediaRoadEndToEndTest.cpp.)
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QColor>
#include <QImage>
#include <QRect>

#include "app/tests/PersonsPathFixture.h"

using namespace std::chrono_literals;

namespace {

class StallingServers : public PersonsPathDesktop {
protected:
    StallingServers() : PersonsPathDesktop("orvane-stalling-servers", 60) {}
    void SetUp() override {
        PersonsPathDesktop::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(startRunnerWith({"--no-bot"}));
        stallFile = waitForPrinted("  stall control: (\\S+)");
        ASSERT_FALSE(stallFile.empty()) << printed();
    }
    void TearDown() override {
        if (HasFailure()) std::fprintf(stderr, "the runner said:\n%s\n", printed().c_str());
        PersonsPathDesktop::TearDown();
    }

    // The runner's services stall as these lines say (none: all behave);
    // true once it has said so.
    bool stall(const std::string& lines, const std::string& confirmation) {
        std::ofstream(stallFile) << lines;
        return !waitForPrinted("  stall: (" + confirmation + ")").empty();
    }

    // Another client's window, pure red, over the area, shown until the
    // screen has it and then taken away: true when the program has painted
    // the area again (no red left), as a program whose window is alive does.
    bool paintsOverAWindowTakenAway(const QRect& area) {
        xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(c)) return false;
        xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t w = xcb_generate_id(c);
        const std::uint32_t values[] = {0xFF0000u, 1u};  // background, override-redirect
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, s->root, std::int16_t(area.x()), std::int16_t(area.y()),
                          std::uint16_t(area.width()), std::uint16_t(area.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          s->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c, w);
        xcb_flush(c);
        auto red = [&] {
            const QImage now = pictureOf(area);
            int n = 0;
            for (int y = 0; y < now.height(); ++y)
                for (int x = 0; x < now.width(); ++x) n += now.pixel(x, y) == qRgb(255, 0, 0);
            return n;
        };
        const bool shown = eventually([&] { return red() == area.width() * area.height(); }, 10s);
        xcb_destroy_window(c, w);
        xcb_flush(c);
        const bool repainted = shown && eventually([&] { return red() == 0; }, 10s);
        xcb_disconnect(c);
        return repainted;
    }

    QImage fillTheAccountForm(const ScreenWindow& login);
    // Signs in with the account form: the home window, its lists loaded.
    ScreenWindow signInToTheHomeWindow() {
        ScreenWindow login = waitForWindow("Orvane");
        fillTheAccountForm(login);
        press(login, 180, 419);  // 登录
        ScreenWindow homeWindow = waitForWindow("会议管理");
        std::this_thread::sleep_for(2s);  // the lists have loaded
        return homeWindow;
    }
    // 快速开始 at the home window, the pointer off it before and after: the
    // window as it was just before.
    QImage pressQuickStart(const ScreenWindow& homeWindow) {
        pointerAway();
        std::this_thread::sleep_for(500ms);
        const QImage before = pictureOf(homeWindow);
        press(homeWindow, 400, 135);  // 快速开始
        pointerAway();
        return before;
    }
    // 快速开始 at the home window while a service misbehaves: a word over the
    // window within `wordWithin` (`noWord` said if not) and no meeting room
    // (`noRoom` said if there is one); then the word and the start's loading
    // bar go, and the window is painted again after the failed start.
    void quickStartEndsWithAWord(const ScreenWindow& homeWindow, std::chrono::seconds wordWithin, const char* noWord,
                                 const char* noRoom);
    // The quick start whose window was `before`, while a service misbehaves
    // so that no answer of the meeting service is read: its loading bar goes
    // within `endWithin` (`noEnd` said if not) with no word over the window
    // then or in the moments after, and no meeting room.
    void quickStartEndsSilently(const ScreenWindow& homeWindow, const QImage& before, std::chrono::seconds endWithin,
                                const char* noEnd);

    std::string stallFile;
};

void StallingServers::quickStartEndsWithAWord(const ScreenWindow& homeWindow, std::chrono::seconds wordWithin,
                                              const char* noWord, const char* noRoom) {
    const QImage before = pressQuickStart(homeWindow);
    EXPECT_TRUE(eventually([&] { return newlyDark(before, pictureOf(homeWindow)) > 300; }, wordWithin)) << noWord;
    EXPECT_FALSE(roomWindow().has_value()) << noRoom;
    // The word goes after its moment, and the start's loading bar (120 x 8
    // over the middle of the lists, where the word shows too) with it:
    // the start has ended. Only the bar's place is compared; the list
    // below may say by then that it could not be loaded.
    const QRect bar(homeWindow.rect.topLeft() + QPoint(320, 285), QSize(160, 30));
    const QImage barBefore = before.copy(bar.translated(-homeWindow.rect.topLeft()));
    EXPECT_TRUE(eventually([&] { return changedPixels(barBefore, pictureOf(bar)) < 20; }, 30s))
        << "the start's word or its loading bar stays";
    EXPECT_TRUE(paintsOverAWindowTakenAway(QRect(homeWindow.rect.topLeft() + QPoint(150, 250), QSize(300, 120))))
        << "the home window is not painted after the failed start";
}

void StallingServers::quickStartEndsSilently(const ScreenWindow& homeWindow, const QImage& before,
                                             std::chrono::seconds endWithin, const char* noEnd) {
    quickStartEndsWithoutAWord(homeWindow, before, endWithin, noEnd);
    EXPECT_TRUE(paintsOverAWindowTakenAway(QRect(homeWindow.rect.topLeft() + QPoint(150, 250), QSize(300, 120))))
        << "the home window is not painted after the failed start";
}

// The demo user fills the account form (720 x 480) and ticks the agreement;
// the form as it then shows.
QImage StallingServers::fillTheAccountForm(const ScreenWindow& login) {
    const std::string password = waitForPrinted("password: ([A-Za-z0-9]+)");
    EXPECT_FALSE(password.empty()) << printed();
    press(login, 60, 160);
    type("13600001234");
    press(login, 40, 230);
    type(password);
    press(login, 18, 381);  // the agreement box
    std::this_thread::sleep_for(500ms);
    return pictureOf(login);
}

TEST_F(StallingServers, SignInWithTheServiceHoldingEndsWithAWordAndSucceedsOnceItAnswers) {
    ASSERT_TRUE(stall("signin hold\n", "signin hold")) << printed();
    ScreenWindow login = waitForWindow("Orvane");
    const QImage form = fillTheAccountForm(login);
    press(login, 180, 419);  // 登录

    // While the service holds the request, the window lives: it shows that
    // it signs in, and paints itself again over what was put on it.
    ASSERT_TRUE(eventually([&] { return pictureOf(login) != form; }, 10s)) << "no sign of signing in";
    EXPECT_TRUE(paintsOverAWindowTakenAway(QRect(login.rect.topLeft() + QPoint(200, 150), QSize(300, 120))))
        << "the login window is not painted while the sign-in waits";
    EXPECT_FALSE(window("会议管理").has_value());

    // The wait ends by itself, with the form back and a word over it.
    EXPECT_TRUE(eventually([&] { return newlyDark(form, pictureOf(login)) > 300; }, 120s))
        << "the sign-in did not end with a word while the service held it";
    EXPECT_FALSE(window("会议管理").has_value()) << "signed in while the service answered nothing";

    // The service answers again: the same form signs him in.
    ASSERT_TRUE(stall("", "signin off")) << printed();
    std::this_thread::sleep_for(4s);  // the word has gone
    press(login, 180, 419);
    EXPECT_TRUE(eventually([&] { return window("会议管理").has_value(); }, 60s))
        << "no home window once the sign-in service answered again";
}

// The meeting service misbehaving while he is at the home window: it holds
// the request, the signalling server refuses it, or the service answers with
// what is no answer of its. Each time 快速开始 ends with no meeting room and
// no word (no answer of the service was read, which the window keeps silent
// about); once the service behaves, 快速开始 opens the room.
TEST_F(StallingServers, QuickStartWithTheMeetingServiceMisbehavingEndsSilentlyAndStartsOnceItBehaves) {
    ScreenWindow homeWindow = signInToTheHomeWindow();
    for (const char* mode : {"hold", "status", "garbage"}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(stall(std::string("meetings ") + mode + "\n", std::string("meetings ") + mode)) << printed();
        quickStartEndsSilently(homeWindow, pressQuickStart(homeWindow), 120s,
                               "快速开始 did not end while the meeting service misbehaved");
    }
    ASSERT_TRUE(stall("", "meetings off")) << printed();
    press(homeWindow, 400, 135);
    EXPECT_TRUE(eventually([&] { return roomWindow().has_value(); }, 60s))
        << "no meeting room once the meeting service behaved";
}

// The messaging service misbehaving while he is at the home window (a
// meeting's start goes through its chat room): it holds the requests, and
// 快速开始 ends with the messaging error's word; or it sticks halfway through
// an answer, which stops the whole signalling link until the program gives
// the link up, and 快速开始 ends silently (the meeting service's request got
// no answer either). Neither opens a meeting room; once the service behaves,
// 快速开始 opens the room.
TEST_F(StallingServers, QuickStartWithTheMessagingServiceStuckEndsAndStartsOnceItBehaves) {
    ScreenWindow homeWindow = signInToTheHomeWindow();
    ASSERT_TRUE(stall("messaging hold\n", "messaging hold")) << printed();
    quickStartEndsWithAWord(homeWindow, 150s, "快速开始 ended without a word while the messaging service held it",
                            "a meeting room without its chat room");
    ASSERT_TRUE(stall("messaging head\n", "messaging head")) << printed();
    quickStartEndsSilently(homeWindow, pressQuickStart(homeWindow), 150s,
                           "快速开始 did not end while the signalling link was stuck");
    ASSERT_TRUE(stall("", "messaging off")) << printed();
    // A link the service left stuck is given up by the program first (a
    // minute without data); until then a start may fail again with a word.
    EXPECT_TRUE(eventually(
        [&] {
            if (roomWindow()) return true;
            if (!window("会议管理")) return false;
            press(homeWindow, 400, 135);
            return eventually([&] { return roomWindow().has_value(); }, 40s);
        },
        240s))
        << "no meeting room once the messaging service behaved";
}

// The words of a start the messaging service held fit their box. The notice
// is a dark box with white words, 10 px inside it; its lines are read off
// the screen as bands of rows with white in them. Each line shows whole
// (as tall as the tallest, not cut at the box's top or floor) with room
// between the words and the box's edges: words that need more room than the
// box was measured for run out of it, their first and last lines cut.
TEST_F(StallingServers, TheWordsOfAQuickStartTheMessagingServiceHeldFitTheirBox) {
    ScreenWindow homeWindow = signInToTheHomeWindow();
    ASSERT_TRUE(stall("messaging hold\n", "messaging hold")) << printed();
    const QImage before = pressQuickStart(homeWindow);

    // The box: the dark pixels new over the window's middle, once there are
    // enough of them for a box with words (its fade-in over).
    QImage shot;
    QRect box;
    auto theBox = [&] {
        shot = pictureOf(homeWindow);
        const QRect middle(shot.width() / 4, shot.height() / 4, shot.width() / 2, shot.height() / 2);
        QRect found;
        int dark = 0;
        for (int y = middle.top(); y <= middle.bottom(); ++y)
            for (int x = middle.left(); x <= middle.right(); ++x)
                if (qGray(shot.pixel(x, y)) < 70 && qGray(before.pixel(x, y)) >= 70) {
                    found |= QRect(x, y, 1, 1);
                    ++dark;
                }
        box = found;
        return dark > 4000 && box.width() > 100 && box.height() >= 30;
    };
    ASSERT_TRUE(eventually(theBox, 150s))
        << "快速开始 ended without a word while the messaging service held its answer";
    std::this_thread::sleep_for(300ms);  // fully shown
    ASSERT_TRUE(theBox());

    // Bands of rows with white words in them, inside the box.
    std::vector<std::pair<int, int>> bands;  // first row, rows
    // (Its rounded corners leave the window's white at the bounding rect's
    // corners: the columns next to its sides are not read.)
    for (int y = box.top(); y <= box.bottom(); ++y) {
        bool white = false;
        for (int x = box.left() + 6; x <= box.right() - 6 && !white; ++x) white = qGray(shot.pixel(x, y)) > 200;
        if (!white) continue;
        if (!bands.empty() && bands.back().first + bands.back().second >= y - 1)
            bands.back().second = y - bands.back().first + 1;
        else
            bands.emplace_back(y, 1);
    }
    const std::string where = "the box " + std::to_string(box.width()) + "x" + std::to_string(box.height()) + " at " +
                              std::to_string(box.x()) + "," + std::to_string(box.y());
    ASSERT_FALSE(bands.empty()) << "no words in " << where;
    // A line of Latin words with neither ascenders nor descenders inks
    // fewer rows than a full one (11 beside 15 here); a line cut down to a
    // strip is far shorter, and one cut at the box's edge leaves it no room.
    int tallest = 0;
    for (const auto& b : bands) tallest = std::max(tallest, b.second);
    for (const auto& b : bands)
        EXPECT_GE(b.second * 3, tallest * 2)
            << "a line of " << b.second << " rows beside one of " << tallest << " (cut?) in " << where;
    const int above = bands.front().first - box.top();
    const int below = box.bottom() - (bands.back().first + bands.back().second - 1);
    // The box's 10 px and the line's own room: words cut at the label's
    // edge keep the 10 px only.
    EXPECT_GE(below, 11) << "the words reach the box's floor (" << below << " rows left) in " << where;
    EXPECT_GE(above, 11) << "the words reach the box's top (" << above << " rows left) in " << where;
    if (HasFailure()) {
        shot.save(QStringLiteral("/tmp/orvane-toast-box.png"));
        std::fprintf(stderr, "the window as read: /tmp/orvane-toast-box.png\n");
    }
}

// A quick start the program gave up on while the meeting service held its
// answer: the service had made the meeting and entered him as its host, but
// he never came into its chat room. Once the service answers again,
// 最近会议记录 does not list that meeting as going on: the service lets its
// host go after his member time-out and ends the meeting nobody ever came
// into, so its row is the grey 已结束 (a blue 加入 would call him into a
// meeting that never was).
TEST_F(StallingServers, AQuickStartGivenUpOnWhileTheMeetingServiceHoldsIsNotListedAsGoingOn) {
    // Home window: 最近会议记录, and the button of its first row.
    const QPoint kRecentMeetings(169, 231), kFirstRowButton(743, 298);
    ScreenWindow homeWindow = signInToTheHomeWindow();
    ASSERT_TRUE(stall("meetings hold\n", "meetings hold")) << printed();
    quickStartEndsSilently(homeWindow, pressQuickStart(homeWindow), 120s,
                           "快速开始 did not end while the meeting service held its answer");
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(stall("", "meetings off")) << printed();

    QColor state;
    auto ended = [](const QColor& c) {
        return std::abs(c.red() - 0xCC) < 12 && std::abs(c.green() - 0xCC) < 12 && std::abs(c.blue() - 0xCC) < 12;
    };
    EXPECT_TRUE(eventually(
        [&] {
            press(homeWindow, kRecentMeetings.x(), kRecentMeetings.y());
            pointerAway();
            std::this_thread::sleep_for(3s);  // the list is loaded again
            state = pictureOf(homeWindow).pixelColor(kFirstRowButton);
            return ended(state);
        },
        180s))
        << "最近会议记录 lists the start given up on as a meeting going on: its row's button is "
        << state.name().toStdString();
}
}  // namespace
