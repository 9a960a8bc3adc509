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
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <regex>
#include <string>
#include <thread>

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

TEST_F(SignInAgain, QuickStartTellsOfServersGoneAndStartsOnceTheyAreBack) {
    ScreenWindow homeWindow = signInAsTheDemoUser();
    std::this_thread::sleep_for(2s);  // the lists have loaded
    const QImage before = pictureOf(homeWindow);

    kill(runner, SIGUSR1);
    ASSERT_FALSE(waitForPrinted("(servers are stopped)").empty()) << printed();
    press(homeWindow, 400, 135);  // 快速开始
    // He is told, over the home window, that the start failed.
    EXPECT_TRUE(eventually([&] { return newlyDark(before, pictureOf(homeWindow)) > 300; }, 90s))
        << "快速开始 ended without a word while the servers were gone";
    EXPECT_FALSE(window("ID:.*").has_value());

    kill(runner, SIGUSR2);
    ASSERT_FALSE(waitForPrinted("servers are (back)").empty()) << printed();
    // Once the program has its road again, 快速开始 opens the meeting room.
    EXPECT_TRUE(eventually(
        [&] {
            if (window("ID:[0-9]+")) return true;
            if (!window("会议管理")) return false;
            press(homeWindow, 400, 135);
            return eventually([&] { return window("ID:[0-9]+").has_value(); }, 25s);
        },
        120s))
        << "no meeting room after the servers came back";
}

}  // namespace
