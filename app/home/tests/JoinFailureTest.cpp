// A quick start or a join that fails tells the user on his window what
// failed, in the product's words, not a bare server code: a join in a
// message that stays until he dismisses it, a quick start in a notice over
// the home window.
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "app/home/OVJoinMeetingWindowController.h"
#include "app/home/OVMainHomeViewController.h"
#include "app/home/tests/SignedInFixture.h"
#include "app/kit/OVLoading.h"
#include "app/kit/OVToast.h"
#include "service_middleware/proto/orvane_meeting.pb.h"
#include "ui_OVJoinMeetingWindowController.h"

namespace {

// The shown message box saying `text`, if any.
QMessageBox* shownBox(const QString& text) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto boxes = w->findChildren<QMessageBox*>();
        if (auto* b = qobject_cast<QMessageBox*>(w)) boxes.push_back(b);
        for (auto* b : boxes)
            if (b->isVisible() && b->text() == text) return b;
    }
    return nullptr;
}

class JoinFailure : public SignedInFixture {
protected:
    bool waitUi(const std::function<bool()>& p, int ms = 10000) { return ovWaitUi(p, ms); }
    // The box is still there once everything queued has run, and its button
    // takes it away.
    void expectStaysUntilDismissed(const QString& text) {
        QPointer<QMessageBox> box = shownBox(text);
        ASSERT_TRUE(box) << text.toStdString();
        platform::drainMainQueue();
        ASSERT_TRUE(box && box->isVisible());
        auto buttons = box->buttons();
        ASSERT_EQ(buttons.size(), 1);
        EXPECT_EQ(buttons[0]->text(), QString::fromUtf8("确定"));
        QTest::mouseClick(buttons[0], Qt::LeftButton);
        EXPECT_TRUE(waitUi([&] { return !box || !box->isVisible(); }));
    }
};

// A quick start that fails is told over the home window by a notice that
// goes by itself after 3 s, naming the step that failed; one that ends with
// -1 (here the meeting's answer asks for a password that no one is asked
// for) is not told. Either way no dialog waits for the user.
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
         "创建会议失败：会议服务请求失败（会议服务暂停）"},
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

TEST_F(JoinFailure, AJoinTheMeetingServiceRefusesNamesItInTheJoinWindow) {
    peer->failNext("vmtgMtgmgrQueryMeetingMemberInfo", orvane::testing::kRescodeForbidden, "会议已锁定");
    QPointer<OVJoinMeetingWindowController> w = new OVJoinMeetingWindowController("880001", true, 1);
    w->show();
    w->ui()->nicknameTextField->setText(QString::fromUtf8("主持人"));
    w->joinMeetingButtonAction();
    const QString text = QString::fromUtf8("加入会议失败：会议服务请求失败（会议已锁定）");
    ASSERT_TRUE(waitUi([&] { return shownBox(text) != nullptr; }));
    // The window stays for another try.
    EXPECT_TRUE(w && w->isVisible());
    EXPECT_TRUE(w->ui()->joinMeetingButton->isEnabled());
    expectStaysUntilDismissed(text);
}

}  // namespace
