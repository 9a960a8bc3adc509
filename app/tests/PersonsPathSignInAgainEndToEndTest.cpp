// A second person signing in on the same program, from the outside: the
// runner a person starts (the loopback world, no bot) runs the program on a
// private X server with a window manager; the test only uses the mouse and
// the keyboard (xdotool) and only reads the screen. The demo user signs in,
// opens 加入会议 (his name in the name field, in the header), signs out;
// someone else signs in with a mobile number whose profile the meeting
// service then cannot give (the runner fails the next one on SIGRTMIN+1).
// What he sees must not be the demo user's name: not in the join window's
// name field, which is the name the others would see him by, nor in the home
// window's header. Someone new signing in with his mobile number has a
// profile made with his account, and his own name in both places. And the
// servers going away while he is at the home window (the runner stops them
// on SIGUSR1 and brings them back on SIGUSR2): 快速开始 then tells him that
// it failed, and once they are back it starts a meeting, without a restart.
// And someone the demo user invites by his mobile number finds the meeting
// once he signs in with it, and his profile shows his number.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include <QColor>
#include <QImage>
#include <QRect>

#include "app/tests/PersonsPathDesktop.h"

using namespace std::chrono_literals;

namespace {

class SignInAgain : public PersonsPathDesktop {
protected:
    SignInAgain() : PersonsPathDesktop("orvane-sign-in-again", 60) {}
    void SetUp() override {
        PersonsPathDesktop::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(startRunnerWith({"--no-bot"}));
    }
    void TearDown() override {
        if (HasFailure()) std::fprintf(stderr, "the runner said:\n%s\n", printed().c_str());
        PersonsPathDesktop::TearDown();
    }

    // The name field of the join window (360 wide; its name field 312 x 28
    // from 24, 120) and the header's user name (the home window's top right).
    QImage nameField(const ScreenWindow& join) {
        return pictureOf(QRect(join.rect.topLeft() + QPoint(28, 122), QSize(300, 24)));
    }
    QImage headerName(const ScreenWindow& homeWindow) {
        return pictureOf(QRect(homeWindow.rect.topLeft() + QPoint(620, 25), QSize(140, 28)));
    }
    // The writing in an image: its dark pixels, moved to the top left of
    // their bounding box.
    static std::set<std::pair<int, int>> inkOf(const QImage& image) {
        std::set<std::pair<int, int>> ink;
        int left = image.width(), top = image.height();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 110) {
                    ink.insert({x, y});
                    left = std::min(left, x);
                    top = std::min(top, y);
                }
        std::set<std::pair<int, int>> moved;
        for (auto [x, y] : ink) moved.insert({x - left, y - top});
        return moved;
    }
    // How much of two writings is the same (1: all of it), the second
    // shifted by a pixel either way where that matches better and taken
    // only as wide as the first (a text cursor after it does not count).
    static double sameInk(const QImage& a, const QImage& b) {
        const auto inkA = inkOf(a), inkB = inkOf(b);
        if (inkA.empty() || inkB.empty()) return 0;
        int width = 0;
        for (auto [x, y] : inkA) width = std::max(width, x);
        double best = 0;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy) {
                std::size_t both = 0, inB = 0;
                for (auto [x, y] : inkB) {
                    if (x + dx > width + 1) continue;
                    ++inB;
                    both += inkA.count({x + dx, y + dy});
                }
                best = std::max(best, double(both) / double(std::max(inkA.size(), inB)));
            }
        return best;
    }
    // Pixels dark enough to be writing.
    static int writing(const QImage& image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x0 = 0; x0 < image.width(); ++x0) n += qGray(image.pixel(x0, y)) < 110;
        return n;
    }
};

TEST_F(SignInAgain, AnotherPersonDoesNotShowUnderTheLastOnesName) {
    ScreenWindow homeWindow = signInAsTheDemoUser();
    ASSERT_TRUE(eventually([&] { return writing(headerName(homeWindow)) > 20; }, 30s))
        << "his name is not in the header";
    const QImage hisHeader = headerName(homeWindow);
    press(homeWindow, 660, 140);  // 加入会议
    ScreenWindow join = waitForWindow("加入会议");
    const QImage hisName = nameField(join);
    ASSERT_GT(writing(hisName), 20) << "his name is not in the join window";
    closeWindow(join);

    ScreenWindow login = signOut(homeWindow);

    // Someone else, whose profile the meeting service cannot give.
    kill(runner, SIGRTMIN + 1);
    ASSERT_FALSE(waitForPrinted("service (fails) the next user profile").empty()) << printed();
    homeWindow = signInBySms(login, "13700002222", homeWindow);
    ASSERT_FALSE(HasFailure());
    press(homeWindow, 660, 140);
    join = waitForWindow("加入会议");
    const QImage shownName = nameField(join);
    EXPECT_TRUE(shownName != hisName) << "the join window offers the last user's name";
    EXPECT_TRUE(headerName(homeWindow) != hisHeader) << "the header shows the last user's name";
}

TEST_F(SignInAgain, SomeoneNewSigningInBySmsHasANameOfHisOwn) {
    ScreenWindow homeWindow = signInAsTheDemoUser();
    ASSERT_TRUE(eventually([&] { return writing(headerName(homeWindow)) > 20; }, 30s))
        << "his name is not in the header";
    const QImage demoHeader = headerName(homeWindow);
    homeWindow = signInBySms(signOut(homeWindow), "13700003333", homeWindow);
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(eventually(
        [&] {
            const QImage header = headerName(homeWindow);
            return writing(header) > 20 && header != demoHeader;
        },
        30s))
        << "no name of his in the header";
    press(homeWindow, 660, 140);  // 加入会议
    const ScreenWindow join = waitForWindow("加入会议");
    EXPECT_GT(writing(nameField(join)), 20) << "the join window has no name for him";
}

// Someone invited by his mobile number finds the meeting. The demo user
// schedules a meeting (安排会议) and invites a number nobody has signed in
// with yet (its entry, then Return); that person signs in by SMS (the
// runner makes his account with the number), and 近期会议安排 lists the
// meeting for him with its 加入. His profile (the header's picture opens
// 编辑个人资料) shows his number, as the same number looks typed by him into
// the name field beside it, not 未绑定手机号.
TEST_F(SignInAgain, SomeoneInvitedByHisNumberFindsTheMeetingAndHisProfileShowsHisNumber) {
    const std::string number = "13700004444";
    // Home window (800 x 600): 安排会议, the first row's blue button, the
    // header's picture. Schedule window (480 x 560): the invitees' entry, 确定.
    // Profile window (380 x 320): its name field and its number field (the
    // writing inside them), 取消.
    const QPoint kArrange(140, 135), kFirstRowButton(743, 298), kHeaderPicture(771, 38);
    const QPoint kInviteeEntry(238, 388), kScheduleConfirm(407, 523);
    const QPoint kNameField(200, 123), kProfileCancel(211, 278);
    const QRect kNameWriting(75, 113, 270, 20), kNumberWriting(75, 163, 270, 18);

    ScreenWindow homeWindow = signInAsTheDemoUser();
    press(homeWindow, kArrange.x(), kArrange.y());
    const ScreenWindow schedule = waitForWindow("创建会议");
    ASSERT_FALSE(HasFailure());
    press(schedule, kInviteeEntry.x(), kInviteeEntry.y());
    type(number);
    key({"Return"});
    std::this_thread::sleep_for(1s);  // the entry is looked up and listed
    press(schedule, kScheduleConfirm.x(), kScheduleConfirm.y());
    const ScreenWindow invitation = waitForWindow("邀请参会者");
    ASSERT_FALSE(HasFailure());
    closeWindow(invitation);
    auto firstRowShown = [&](const ScreenWindow& w) {
        const QColor c = pictureOf(w).pixelColor(kFirstRowButton);
        return c.blue() > 200 && c.red() < 120;
    };
    ASSERT_TRUE(eventually([&] { return firstRowShown(homeWindow); }, 30s)) << "the host does not list his meeting";

    // The invitee signs in with his number: the meeting is his to join.
    homeWindow = signInBySms(signOut(homeWindow), number, homeWindow);
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(eventually([&] { return firstRowShown(homeWindow); }, 30s))
        << "近期会议安排 does not list the meeting he was invited to by his number";

    // His profile shows his number.
    press(homeWindow, kHeaderPicture.x(), kHeaderPicture.y());
    const ScreenWindow profile = waitForWindow("编辑个人资料");
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(eventually([&] { return writing(pictureOf(profile).copy(kNumberWriting)) > 20; }, 30s))
        << "the number field stays empty";
    std::this_thread::sleep_for(2s);  // his profile, fetched, has filled the fields
    press(profile, kNameField.x(), kNameField.y());
    key({"ctrl+a"});
    type(number);
    // The typed name is drawn once the program has taken every key (later
    // on a loaded machine).
    double same = 0;
    EXPECT_TRUE(eventually(
        [&] {
            const QImage shot = pictureOf(profile);
            same = sameInk(shot.copy(kNumberWriting), shot.copy(kNameWriting));
            return same > 0.8;
        },
        10s))
        << "the number field does not show " << number << " (" << same << " of its writing is the number's)";
    press(profile, kProfileCancel.x(), kProfileCancel.y());
}

// 快速开始 while the servers are gone: the start's request gets no answer,
// and the start ends without a word (the home window keeps silent on a
// start no answer of the service ended) and without a meeting room; once
// the servers are back, 快速开始 opens the room.
TEST_F(SignInAgain, QuickStartEndsSilentlyWhileTheServersAreGoneAndStartsOnceTheyAreBack) {
    ScreenWindow homeWindow = signInAsTheDemoUser();
    std::this_thread::sleep_for(2s);  // the lists have loaded
    const QImage before = pictureOf(homeWindow);

    kill(runner, SIGUSR1);
    ASSERT_FALSE(waitForPrinted("(servers are stopped)").empty()) << printed();
    press(homeWindow, 400, 135);  // 快速开始
    quickStartEndsWithoutAWord(homeWindow, before, 90s, "快速开始 did not end while the servers were gone");

    kill(runner, SIGUSR2);
    ASSERT_FALSE(waitForPrinted("servers are (back)").empty()) << printed();
    // Once the program has its road again, 快速开始 opens the meeting room.
    EXPECT_TRUE(eventually(
        [&] {
            if (roomWindow()) return true;
            if (!window("会议管理")) return false;
            press(homeWindow, 400, 135);
            return eventually([&] { return roomWindow().has_value(); }, 25s);
        },
        120s))
        << "no meeting room after the servers came back";
}

}  // namespace
