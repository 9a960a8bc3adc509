// The join window used as a person uses it, on a real X server with openbox:
// Return typed through XTest (xdotool) starts the join, and the window's
// close button (the window manager's close) shuts it while the meeting
// service is slow to answer. The join still ends as it would have with the
// window open: the joined session is handed on to become the meeting room,
// and the closed window goes once it has done so.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPointer>
#include <QWindow>

#include "app/home/OVJoinMeetingWindowController.h"
#include "app/home/tests/DesktopMeetingBed.h"

using namespace orvane::testing;

namespace {

const auto* const desktop = ::testing::AddGlobalTestEnvironment(new xdesktop::Desktop("home_desktop_tests"));

class JoinWindowOnTheDesktop : public DesktopMeetingBed {
protected:
    void TearDown() override {
        meetings->release(held);
        if (joining) joining->leaveMeeting();
        DesktopMeetingBed::TearDown();
    }

    // Opens the join window for `meetingId`, holds `step` at the meeting
    // service, starts the join by Return and closes the window through the
    // window manager while the step waits.
    void joinAndCloseDuring(std::uint64_t meetingId, const char* step) {
        window = new OVJoinMeetingWindowController(QString::number(meetingId), true, 1);
        auto h = handed;
        QObject::connect(window, &OVJoinMeetingWindowController::joined,
                         [h](std::shared_ptr<OVMeeting> m) { *h = std::move(m); });
        window->center();
        window->show();
        ASSERT_TRUE(waitUi([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
        const std::string id = std::to_string(window->winId());
        meetings->holdNext(step);
        held = step;
        ASSERT_EQ(xdesktop::run(display, {"xdotool", "windowactivate", "--sync", id}), 0);
        ASSERT_TRUE(waitUi([&] { return QApplication::activeWindow() == window; }));
        ASSERT_EQ(xdesktop::run(display, {"xdotool", "key", "--clearmodifiers", "Return"}), 0);
        ASSERT_TRUE(waitUi([&] { return meetings->holding(step); }));
        ASSERT_TRUE(window && window->meeting());
        joining = window->meeting();
        ASSERT_TRUE(xdesktop::closeThroughWindowManager(display, std::uint32_t(std::stoul(id))));
        ASSERT_TRUE(waitUi([&] { return !window || !window->isVisible(); }));
        platform::drainMainQueue();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static constexpr const char* kSlowStep = "vmtgMtgmgrQueryMeetingMemberInfo";
    std::string held = kSlowStep;
    QPointer<OVJoinMeetingWindowController> window;
    std::shared_ptr<OVMeeting> joining;  // the window's session
    std::shared_ptr<std::shared_ptr<OVMeeting>> handed = std::make_shared<std::shared_ptr<OVMeeting>>();
};

TEST_F(JoinWindowOnTheDesktop, ClosingTheWindowDuringASlowJoinStillHandsOnTheJoinedMeeting) {
    const auto [meetingId, roomId] = startMeetingAs(kB);
    QPointer<OVJoinMeetingWindowController> w = new OVJoinMeetingWindowController(QString::number(meetingId), true, 1);
    auto handed = std::make_shared<std::shared_ptr<OVMeeting>>();
    QObject::connect(w, &OVJoinMeetingWindowController::joined,
                     [handed](std::shared_ptr<OVMeeting> m) { *handed = std::move(m); });
    w->center();
    w->show();
    ASSERT_TRUE(waitUi([&] { return w->windowHandle() && w->windowHandle()->isExposed(); }));
    const std::string id = std::to_string(w->winId());

    // Return in the nickname field (the fixed number's window focuses it).
    meetings->holdNext(kSlowStep);
    ASSERT_EQ(xdesktop::run(display, {"xdotool", "windowactivate", "--sync", id}), 0);
    ASSERT_TRUE(waitUi([&] { return QApplication::activeWindow() == w; }));
    ASSERT_EQ(xdesktop::run(display, {"xdotool", "key", "--clearmodifiers", "Return"}), 0);
    ASSERT_TRUE(waitUi([&] { return meetings->holding(kSlowStep); }));
    ASSERT_TRUE(w);
    const auto session = w->meeting();
    ASSERT_TRUE(session);

    // Closed while the service has not answered.
    ASSERT_TRUE(xdesktop::closeThroughWindowManager(display, std::uint32_t(std::stoul(id))));
    ASSERT_TRUE(waitUi([&] { return !w || !w->isVisible(); }));
    platform::drainMainQueue();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(*handed);

    meetings->release(kSlowStep);
    ASSERT_TRUE(waitUi([&] { return *handed != nullptr; })) << "the joined session was dropped with its window";
    EXPECT_EQ(*handed, session);
    EXPECT_EQ(session->info().meetingId, std::to_string(meetingId));
    EXPECT_TRUE(OVParlenManager::sharedManager()->isJoinedRoom());
    const auto result = lastReport(OVStatActJoinMeetingResult);
    ASSERT_TRUE(result.is_object());
    EXPECT_EQ(result.value(OVStatKeyJoinResult, ""), "1");
    // Its join done, the closed window goes.
    EXPECT_TRUE(waitUi([&] { return !w; }));
    session->leaveMeeting();
}

// A join that fails once its window is closed tells no one (there is no
// window to say it on), signs out of the messaging service as every failed
// join does, and the window goes.
TEST_F(JoinWindowOnTheDesktop, AJoinFailingAfterItsWindowClosedSignsOutOfMessagingAndShowsNothing) {
    const auto [meetingId, roomId] = startMeetingAs(kB);
    // The meeting record, asked for once the chat room has been joined.
    joinAndCloseDuring(meetingId, "vmtgMtgmgrQueryMeeting");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(OVParlenManager::sharedManager()->isLoggedIn());
    meetings->failNext("vmtgMtgmgrQueryMeeting", kRescodeForbidden, "会议已结束");
    meetings->release("vmtgMtgmgrQueryMeeting");
    ASSERT_TRUE(waitUi([&] { return !OVParlenManager::sharedManager()->isLoggedIn(); }))
        << "the failed join was dropped with its window";
    EXPECT_TRUE(waitUi([&] { return !window; }));
    EXPECT_FALSE(*handed);
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(top->isVisible() &&
                     (qobject_cast<QMessageBox*>(top) || !top->findChildren<QMessageBox*>().isEmpty()))
            << top->metaObject()->className();
    const auto result = lastReport(OVStatActJoinMeetingResult);
    ASSERT_TRUE(result.is_object());
    EXPECT_EQ(result.value(OVStatKeyJoinResult, ""), "2");
}

}  // namespace
