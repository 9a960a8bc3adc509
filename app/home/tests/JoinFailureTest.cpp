// A quick start or a join that fails tells the user on his window what
// failed, in a message that stays until he dismisses it: not a toast that
// goes by itself, nor a bare server code.
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "app/home/OVJoinMeetingWindowController.h"
#include "app/home/OVMainHomeViewController.h"
#include "app/home/tests/SignedInFixture.h"
#include "app/kit/OVToast.h"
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

TEST_F(JoinFailure, AQuickStartTheMeetingServiceRefusesSaysSoUntilDismissed) {
    peer->failNext("vmtgMtgmgrMeetingJumpstart", orvane::testing::kRescodeForbidden, "会议服务暂停");
    auto* home = new OVMainHomeViewController;
    home->show();
    home->mainHeaderViewDidSelectButtonType(OVMainHomeViewController::QuickStart);
    const QString text = QString::fromUtf8("创建会议失败：会议服务请求失败（会议服务暂停）");
    ASSERT_TRUE(waitUi([&] { return shownBox(text) != nullptr; }));
    EXPECT_FALSE(OVToast::toastForView(home->window()));
    expectStaysUntilDismissed(text);
    delete home;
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
