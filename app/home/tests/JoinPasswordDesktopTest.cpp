// A meeting's password typed as a person types it, on the desktop of this
// test program (Xvfb with openbox, made by JoinWindowDesktopTest.cpp): the
// join window's Return opens the password prompt, the password goes in
// through XTest (xdotool) and Return confirms it. A wrong one is refused at
// the chat room's door and said in the product's words by a notice over the
// join window, read off the screen, and the window stays for another try; the
// right one then opens the meeting.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "app/home/OVJoinMeetingWindowController.h"
#include "app/home/tests/DesktopMeetingBed.h"
#include "app/home/tests/ToastOnWindow.h"
#include "ui_OVJoinMeetingWindowController.h"

using namespace orvane::testing;

namespace {

class JoinPasswordOnTheDesktop : public DesktopMeetingBed {
protected:
    // Return on the join window, then `password` and Return in the prompt
    // it opens.
    void joinTyping(const std::string& password) {
        ASSERT_NO_FATAL_FAILURE(activate(window));
        ASSERT_EQ(xdotool({"key", "--clearmodifiers", "Return"}), 0);
        ASSERT_TRUE(waitUi([&] { return window->passwordWindow() && window->passwordWindow()->isVisible(); }))
            << "no password prompt";
        QPointer<OVJoinMeetingPwdWindowController> prompt = window->passwordWindow();
        ASSERT_NO_FATAL_FAILURE(activate(prompt));
        ASSERT_EQ(xdotool({"type", "--delay", "30", password}), 0);
        ASSERT_EQ(xdotool({"key", "--clearmodifiers", "Return"}), 0);
        ASSERT_TRUE(waitUi([&] { return !prompt || !prompt->isVisible(); })) << "the prompt stays";
    }
    // The visible message box on the join window, if any.
    QMessageBox* shownBox() {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto boxes = top->findChildren<QMessageBox*>();
            if (auto* b = qobject_cast<QMessageBox*>(top)) boxes.push_back(b);
            for (auto* b : boxes)
                if (b->isVisible()) return b;
        }
        return nullptr;
    }

    QPointer<OVJoinMeetingWindowController> window;
};

TEST_F(JoinPasswordOnTheDesktop, AWrongPasswordIsRefusedInTheServicesWordsThenTheRightOneJoins) {
    const auto [meetingId, roomId] = orderMeetingAs(kB, "演示用户的会议室周会", "246810");
    window = new OVJoinMeetingWindowController(QString::number(meetingId), true, 1);
    auto handed = std::make_shared<std::shared_ptr<OVMeeting>>();
    QObject::connect(window, &OVJoinMeetingWindowController::joined,
                     [handed](std::shared_ptr<OVMeeting> m) { *handed = std::move(m); });
    window->center();
    window->show();

    ASSERT_NO_FATAL_FAILURE(joinTyping("111111"));
    QPointer<OVToast> told;
    ASSERT_TRUE(waitUi([&] { return (told = OVToast::toastForView(window)) != nullptr; })) << "the refusal is not said";
    EXPECT_EQ(told->text().toStdString(), MessagingPeer::kWrongPasswordText);
    EXPECT_EQ(told->hideDelayMs(), 3000);
    // Held while the screen is read, so a slow machine does not see it go.
    for (auto* timer : told->findChildren<QTimer*>()) timer->stop();
    // On the screen, over the join window, where he sees it.
    std::string illegible;
    EXPECT_TRUE(waitUi([&] {
        const QRect frame(window->mapToGlobal(QPoint()), window->size());
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        illegible = ovToastIllegible(screen, frame.topLeft(), window, told);
        return illegible.empty();
    })) << illegible;
    EXPECT_FALSE(shownBox()) << "a dialog waits";
    EXPECT_FALSE(messaging->member(std::uint32_t(roomId), kHost).has_value()) << "a wrong password let him in";
    EXPECT_TRUE(waitUi([] { return !OVParlenManager::sharedManager()->isLoggedIn(); }))
        << "still signed in to messaging";
    EXPECT_FALSE(*handed);
    ASSERT_TRUE(window && window->isVisible()) << "the join window went";
    EXPECT_TRUE(window->ui()->joinMeetingButton->isEnabled());
    const auto refused = window->meeting();

    // Another try, with the meeting's password: a new session asks for it
    // again, the refusal's notice gone, and the meeting opens.
    ASSERT_NO_FATAL_FAILURE(joinTyping("246810"));
    EXPECT_NE(window->meeting(), refused);
    EXPECT_TRUE(!told || told->hasFinished()) << "the refusal stays over the new try";
    ASSERT_TRUE(waitUi([&] { return *handed != nullptr; })) << "the right password did not join";
    EXPECT_TRUE(messaging->member(std::uint32_t(roomId), kHost).has_value());
    EXPECT_EQ((*handed)->info().topic, "演示用户的会议室周会");
    EXPECT_FALSE(shownBox());
    EXPECT_TRUE(waitUi([&] { return !window || !window->isVisible(); }));
    bool left = false;
    OVParlenManager::sharedManager()->leaveChatRoomWithCompletionHandler([&](const PRLError&) { left = true; });
    EXPECT_TRUE(waitUi([&] { return left; }));
    (*handed)->leaveMeeting();
}

}  // namespace
