// The home window's 最近会议记录 through the servers going and coming back,
// from the outside: the runner a person starts (the loopback world, no bot)
// runs the program on a private X server with a window manager; the test only
// uses the mouse and the keyboard (xdotool) and only reads the screen. The
// demo user holds a meeting and leaves it, so 最近会议记录 lists it. The
// servers go (the runner stops them on SIGUSR1) and he looks at the list
// again: the meeting stays listed, under a pale orange strip that says the
// meetings could not be loaded. They come back (SIGUSR2): with nothing done
// on the screen the list keeps its word; at his next look it is loaded again
// and the strip goes.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QRect>

#include "app/tests/PersonsPathDesktop.h"

using namespace std::chrono_literals;

namespace {

// Home window (800 x 600): the quick-start card, the 最近会议记录 entry, and
// the column of a row's 加入 button below the strip (the list starts under
// the entry).
const QPoint kQuickStartCard(400, 135), kRecentEntry(169, 231);
const int kJoinColumn = 743, kListTop = 246;
// Meeting room (960 x 752) and its question before leaving (280 x 132).
const QSize kRoomSize(960, 752), kLeaveQuestionSize(280, 132);
const QPoint kLeaveAnswer(140, 105);

class MeetingListsThroughAnOutage : public PersonsPathDesktop {
protected:
    MeetingListsThroughAnOutage() : PersonsPathDesktop("orvane-meeting-lists", 30) {}
    // A failed run leaves the end of what the runner and the program said.
    void TearDown() override {
        if (HasFailure()) {
            const std::string& said = printed();
            std::fprintf(stderr, "the runner said, at its end:\n%s\n",
                         said.substr(said.size() > 6000 ? said.size() - 6000 : 0).c_str());
        }
        PersonsPathDesktop::TearDown();
    }

    // He starts a meeting and leaves it: the home window again.
    ScreenWindow holdAMeeting(const ScreenWindow& homeWindow) {
        press(homeWindow, kQuickStartCard.x(), kQuickStartCard.y());
        std::optional<ScreenWindow> room, question;
        EXPECT_TRUE(eventually([&] {
            return (room = screen->window([](const ScreenWindow& w) { return w.rect.size() == kRoomSize; }))
                .has_value();
        })) << "no meeting room";
        if (!room) return homeWindow;
        press(*room, 480, 300);
        key({"alt+F4"});
        EXPECT_TRUE(eventually(
            [&] {
                return (question =
                            screen->window([](const ScreenWindow& w) { return w.rect.size() == kLeaveQuestionSize; }))
                    .has_value();
            },
            30s))
            << "no question before leaving";
        if (question) press(*question, kLeaveAnswer.x(), kLeaveAnswer.y());
        EXPECT_TRUE(eventually([&] {
            return !screen->window([](const ScreenWindow& w) { return w.rect.size() == kRoomSize; });
        })) << "the room did not close";
        return waitForWindow("会议管理");
    }

    // The list as the screen shows it: whether a row's blue 加入 button is
    // there, and whether the pale orange strip (#FFF4E5) is, over most of
    // its 28 rows of the list's width.
    struct ListOnScreen {
        bool row = false, strip = false;
    };
    ListOnScreen listOf(const ScreenWindow& homeWindow) {
        const QImage shot = pictureOf(homeWindow);
        ListOnScreen seen;
        for (int y = kListTop; y < shot.height() && y < kListTop + 200 && !seen.row; ++y) {
            const QColor c = shot.pixelColor(kJoinColumn, y);
            seen.row = c.blue() > 200 && c.red() < 120 && c.green() < 170;
        }
        int pale = 0;
        for (int y = kListTop - 10; y < kListTop + 40 && y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) pale += (shot.pixel(x, y) & 0xffffff) == 0xfff4e5;
        seen.strip = pale >= shot.width() * 28 / 2;
        return seen;
    }
    void keepPicture(const ScreenWindow& w, const char* name) {
        const QString outDir = QStringLiteral(ORVANE_SCREENSHOTS_OUT);
        QDir().mkpath(outDir);
        pictureOf(w).save(outDir + "/" + name);
    }
};

TEST_F(MeetingListsThroughAnOutage, TheRecentListStaysWithAWordWhileTheServersAreGoneAndIsLoadedAgainAtHisNextLook) {
    ASSERT_NO_FATAL_FAILURE(startRunnerWith({"--no-bot"}));
    ScreenWindow homeWindow = holdAMeeting(signInAsTheDemoUser());
    ASSERT_FALSE(HasFailure());
    press(homeWindow, kRecentEntry.x(), kRecentEntry.y());
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    ASSERT_TRUE(eventually([&] { return listOf(homeWindow).row; }, 30s)) << "no meeting in 最近会议记录";
    EXPECT_FALSE(listOf(homeWindow).strip) << "a list just loaded is said to be out of date";

    kill(runner, SIGUSR1);
    ASSERT_FALSE(waitForPrinted("(servers are stopped)").empty()) << printed();
    // He looks at the list again while they are gone.
    press(homeWindow, kRecentEntry.x(), kRecentEntry.y());
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    ListOnScreen seen;
    EXPECT_TRUE(eventually([&] { return (seen = listOf(homeWindow)).strip; }, 90s))
        << "no word that the meetings could not be loaded";
    EXPECT_TRUE(seen.row) << "the meeting went with the servers";
    keepPicture(homeWindow, "meeting-lists-servers-gone.png");

    kill(runner, SIGUSR2);
    ASSERT_FALSE(waitForPrinted("servers are (back)").empty()) << printed();
    // Nothing is done on the screen: the failed list is loaded again only by
    // its next load, and the half-minute refresh only draws it again, so the
    // word stays past one refresh.
    std::this_thread::sleep_for(35s);
    seen = listOf(homeWindow);
    EXPECT_TRUE(seen.row && seen.strip) << "the list changed by itself (" << (seen.row ? "" : "no row, ")
                                        << (seen.strip ? "" : "no strip") << ")";
    // He looks at the list again: it is loaded, and the word goes.
    press(homeWindow, kRecentEntry.x(), kRecentEntry.y());
    ASSERT_NO_FATAL_FAILURE(pointerAway());
    EXPECT_TRUE(eventually(
        [&] {
            seen = listOf(homeWindow);
            return seen.row && !seen.strip;
        },
        60s))
        << "the list is not loaded again at his next look (" << (seen.row ? "" : "no row, ")
        << (seen.strip ? "the strip stays" : "") << ")";
    keepPicture(homeWindow, "meeting-lists-servers-back.png");
}

}  // namespace
