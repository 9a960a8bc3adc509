// A quick start or a join that fails tells the user on his window what
// failed, in the service's words, not a bare server code, in a notice over
// the window that goes by itself; one that ended with -1 (no answer of the
// service was read) is not told.
#include <QClipboard>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "app/home/OVJoinMeetingWindowController.h"
#include "app/home/OVMainHomeViewController.h"
#include "app/home/tests/SignedInFixture.h"
#include "app/home/tests/ToastOnWindow.h"
#include "app/kit/OVLoading.h"
#include "app/kit/OVToast.h"
#include "service_middleware/proto/orvane_meeting.pb.h"
#include "ui_OVJoinMeetingPwdWindowController.h"
#include "ui_OVJoinMeetingWindowController.h"

namespace {

class JoinFailure : public SignedInFixture {
protected:
    bool waitUi(const std::function<bool()>& p, int ms = 10000) { return ovWaitUi(p, ms); }
};

// A quick start that fails is told over the home window by a notice that
// goes by itself after 3 s, saying what failed; one that ends with -1 (an
// answer that cannot be read, or the meeting's answer asking for a password
// that no one is asked for) is not told. Either way no dialog waits for the
// user.
TEST_F(JoinFailure, AFailedQuickStartIsToldForAMomentUnlessItEndedWithMinusOne) {
    orvane::meeting::QueryMeetingMemberInfoRes needsPassword;
    needsPassword.set_roomid(770001);
    needsPassword.set_needpasswd(1);
    const struct {
        const char* what;
        std::function<void()> arrange;
        const char* toast;  // null: none
    } cases[] = {
        {"the meeting service refuses",
         [&] { peer->failNext("vmtgMtgmgrMeetingJumpstart", orvane::testing::kRescodeForbidden, "会议服务暂停"); },
         "会议服务暂停"},
        {"the start's answer cannot be read (-1)",
         [&] { peer->answerRawNext("vmtgMtgmgrMeetingJumpstart", std::string("\xff\xff\xff\xff", 4)); }, nullptr},
        {"the join ends with -1",
         [&] { peer->answerRawNext("vmtgMtgmgrQueryMeetingMemberInfo", needsPassword.SerializeAsString()); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        auto* home = new OVMainHomeViewController;
        home->show();
        bool joined = false;
        QObject::connect(home, &OVMainHomeViewController::meetingJoined, [&] { joined = true; });
        home->mainHeaderViewDidSelectButtonType(OVMainHomeViewController::QuickStart);
        // The start has ended once its loading indicator is gone again.
        const QPointer<QProgressBar> loading = OVLoading::indicator();
        ASSERT_TRUE(loading && loading->parentWidget());
        ASSERT_TRUE(waitUi([&] { return !loading || !loading->parentWidget(); }));
        platform::drainMainQueue();
        EXPECT_FALSE(joined);
        OVToast* toast = OVToast::toastForView(home->window());
        if (c.toast) {
            ASSERT_TRUE(toast);
            EXPECT_EQ(toast->text(), QString::fromUtf8(c.toast));
            EXPECT_EQ(toast->hideDelayMs(), 3000);
        } else {
            EXPECT_FALSE(toast) << toast->text().toStdString();
        }
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_FALSE(qobject_cast<QMessageBox*>(w) && w->isVisible()) << "a dialog waits";
        EXPECT_TRUE(home->findChildren<QMessageBox*>().isEmpty()) << "a dialog waits";
        delete home;
    }
}

// A join that fails is told over the join window by a notice that goes by
// itself after 3 s: a number that cannot be one before anything is sent, a
// meeting the service does not know in the window's own words, any other
// failure in the session's words; a refused password and an answer that
// cannot be read (both -1) are not told. The window stays with its controls
// enabled, and no dialog waits for the user.
TEST_F(JoinFailure, AFailedJoinIsToldOverTheJoinWindowForAMomentUnlessThePasswordWasRefused) {
    QGuiApplication::clipboard()->clear();
    orvane::meeting::QueryMeetingMemberInfoRes needsPassword;
    needsPassword.set_roomid(770001);
    needsPassword.set_needpasswd(1);
    const struct {
        const char* what;
        const char* number;  // empty: the number field is left empty
        std::function<void()> arrange;
        const char* toast;     // null: none
        bool prompts = false;  // the password prompt asks, and is cancelled
    } cases[] = {
        {"no number", "", [] {}, "会议不存在"},
        {"the password prompt is cancelled (-1)", "880001",
         [&] { peer->answerRawNext("vmtgMtgmgrQueryMeetingMemberInfo", needsPassword.SerializeAsString()); }, nullptr,
         true},
        {"the meeting does not exist (2004)", "880001",
         [&] { peer->failNext("vmtgMtgmgrQueryMeetingMemberInfo", 2004, "meeting 880001 not found"); }, "会议不存在"},
        // Read as numbers are, past the largest integer it is still above 0:
        // the meeting service is asked and tells.
        {"a number of twenty digits", "12345678901234567890",
         [&] { peer->failNext("vmtgMtgmgrQueryMeetingMemberInfo", 2004, "no such meeting"); }, "会议不存在"},
        {"the meeting service refuses", "880001",
         [&] { peer->failNext("vmtgMtgmgrQueryMeetingMemberInfo", orvane::testing::kRescodeForbidden, "会议已锁定"); },
         "会议已锁定"},
        {"the meeting's answer cannot be read (-1)", "880001",
         [&] { peer->answerRawNext("vmtgMtgmgrQueryMeetingMemberInfo", std::string("\xff\xff\xff\xff", 4)); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        const auto callsBefore = peer->calledFunctions().size();
        QPointer<OVJoinMeetingWindowController> w =
            new OVJoinMeetingWindowController(QString::fromUtf8(c.number), *c.number != 0, *c.number ? 1 : 4);
        w->show();
        ASSERT_EQ(w->ui()->meetingNumTextField->text(), QString::fromUtf8(c.number));
        QTest::mouseClick(w->ui()->joinMeetingButton, Qt::LeftButton);
        const QPointer<QProgressBar> loading = OVLoading::indicator();
        if (!*c.number) {
            EXPECT_FALSE(w->meeting());
        } else {
            ASSERT_TRUE(loading && loading->parentWidget());
            EXPECT_FALSE(w->ui()->joinMeetingButton->isEnabled());
        }
        if (c.prompts) {
            // The prompt asks; cancelling it refuses the password.
            ASSERT_TRUE(waitUi([&] { return w->passwordWindow() && w->passwordWindow()->isVisible(); }));
            QTest::mouseClick(w->passwordWindow()->ui()->cancelButton, Qt::LeftButton);
        }
        // The join has ended once its loading indicator is gone again.
        ASSERT_TRUE(waitUi([&] { return !loading || !loading->parentWidget(); }));
        platform::drainMainQueue();
        ASSERT_TRUE(w && w->isVisible()) << "the window went";
        EXPECT_TRUE(w->ui()->joinMeetingButton->isEnabled());
        EXPECT_TRUE(w->ui()->muteCheckButton->isEnabled());
        EXPECT_TRUE(w->ui()->videoCheckButton->isEnabled());
        if (!*c.number) {
            EXPECT_EQ(peer->calledFunctions().size(), callsBefore) << "a request went out";
        }
        OVToast* toast = OVToast::toastForView(w);
        if (c.toast) {
            ASSERT_TRUE(toast) << "the failure is not told";
            EXPECT_EQ(toast->text(), QString::fromUtf8(c.toast));
            EXPECT_EQ(toast->hideDelayMs(), 3000);
            EXPECT_EQ(ovToastIllegible(w->grab().toImage(), QPoint(), w, toast), "");
        } else {
            EXPECT_FALSE(toast) << toast->text().toStdString();
        }
        for (QWidget* top : QApplication::topLevelWidgets())
            EXPECT_FALSE(top->isVisible() &&
                         (qobject_cast<QMessageBox*>(top) || !top->findChildren<QMessageBox*>().isEmpty()))
                << "a dialog waits: " << top->metaObject()->className();
        delete w.data();
    }
}

// Another try takes the last failure's notice away at once: it does not
// stand over the new try's progress.
TEST_F(JoinFailure, AnotherTryTakesTheLastReasonAway) {
    peer->failNext("vmtgMtgmgrQueryMeetingMemberInfo", orvane::testing::kRescodeForbidden, "会议已锁定");
    QPointer<OVJoinMeetingWindowController> w = new OVJoinMeetingWindowController("880001", true, 1);
    w->show();
    QTest::mouseClick(w->ui()->joinMeetingButton, Qt::LeftButton);
    QPointer<OVToast> told;
    ASSERT_TRUE(waitUi([&] { return (told = OVToast::toastForView(w)) != nullptr; }));
    const auto first = w->meeting();
    peer->holdNext("vmtgMtgmgrQueryMeetingMemberInfo");
    QTest::mouseClick(w->ui()->joinMeetingButton, Qt::LeftButton);
    EXPECT_NE(w->meeting(), first) << "the same session tried again";
    EXPECT_FALSE(OVToast::toastForView(w)) << OVToast::toastForView(w)->text().toStdString();
    EXPECT_TRUE(!told || told->hasFinished());
    ASSERT_TRUE(waitUi([&] { return peer->holding("vmtgMtgmgrQueryMeetingMemberInfo"); }));
    peer->release("vmtgMtgmgrQueryMeetingMemberInfo");
    ASSERT_TRUE(waitUi([&] { return w->ui()->joinMeetingButton->isEnabled(); }));
}

}  // namespace
