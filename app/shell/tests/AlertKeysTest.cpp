// The application's alerts answered as a person answers them without picking
// a button: the Escape key (XTest, through xdotool) and the window's close
// button (the window manager's close) on a real X server with openbox. Each
// alert gives its own cancel answer, never one of its actions: a confirmation
// to leave or end a meeting stays in it, the update offer neither ignores the
// version for good nor starts a download, the avatar alert waits.
#include <gtest/gtest.h>

#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "client/common/OVUpdateInfo.h"
#include "app/kit/OVAlert.h"
#include "app/kit/tests/QtTestSupport.h"
#include "app/kit/tests/XDesktop.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/OVLoginWindowController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "testing/TempDir.h"

namespace {

const auto* const desktop = ::testing::AddGlobalTestEnvironment(new xdesktop::Desktop("alert_keys_tests"));

enum class Dismiss { Escape, CloseButton };

class AlertKeys : public ::testing::TestWithParam<Dismiss> {
protected:
    void SetUp() override {
        auto* d = xdesktop::Desktop::instance;
        if (!d || !d->ready) GTEST_SKIP() << (d ? d->why : "no desktop");
        display = d->display();
        host = new QWidget;
        host->setWindowTitle("host");
        host->resize(640, 480);
        host->show();
        ASSERT_TRUE(ovWaitUi([&] { return host->windowHandle() && host->windowHandle()->isExposed(); }));
    }
    void TearDown() override { delete host; }

    // Waits for the box to be on the screen, then dismisses it the way asked
    // and waits for it to finish.
    void dismiss(QMessageBox* box) {
        ASSERT_NE(box, nullptr);
        QPointer<QMessageBox> alive(box);
        ASSERT_TRUE(ovWaitUi([&] { return box->windowHandle() && box->windowHandle()->isExposed(); }));
        const std::string id = std::to_string(box->winId());
        if (GetParam() == Dismiss::Escape) {
            ASSERT_EQ(xdesktop::run(display, {"xdotool", "windowactivate", "--sync", id}), 0);
            ASSERT_TRUE(ovWaitUi([&] { return QApplication::activeWindow() == box; }));
            ASSERT_EQ(xdesktop::run(display, {"xdotool", "key", "--clearmodifiers", "Escape"}), 0);
        } else {
            ASSERT_TRUE(xdesktop::closeThroughWindowManager(display, std::uint32_t(box->winId())));
        }
        ASSERT_TRUE(ovWaitUi([&] { return !alive || !box->isVisible(); }));
    }

    std::string display;
    QWidget* host = nullptr;
};

// Every kind of alert the application shows, with the buttons it gives and
// the answer Escape and the close button must give.
struct AlertKind {
    const char* what;
    QStringList titles;
    int cancelButton;
    int answer;
};

TEST_P(AlertKeys, EachAlertGivesItsCancelAnswer) {
    const AlertKind kinds[] = {
        {"a member closes the meeting window", {"取消", "确定"}, OVAlert::kAutoCancel, 1000},
        {"the host closes the meeting window", {"取消", "离开会议", "结束会议"}, OVAlert::kAutoCancel, 1000},
        {"cancelling a scheduled meeting", {"确定", "取消"}, OVAlert::kAutoCancel, 1001},
        {"an avatar still uploading", {"确定", "再等等"}, 1, 1001},
        {"the account exception", {"确定", "联系客服"}, OVAlert::kAutoCancel, OVAlert::kCancelReturn},
        {"a network alert", {"确定"}, OVAlert::kAutoCancel, 1000},
        {"the forced update", {"立即升级"}, OVAlert::kNoCancelButton, OVAlert::kCancelReturn},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.what);
        int answer = -1;
        QMessageBox* box = OVAlert::ov_beginSheetModalForWindow(
            host, OVAlert::Critical, "提示", kind.what, [&](int a) { answer = a; }, kind.titles, kind.cancelButton);
        dismiss(box);
        ASSERT_TRUE(ovWaitUi([&] { return answer != -1; }));
        EXPECT_EQ(answer, kind.answer);
    }
}

// The application-modal form answers the same way.
TEST_P(AlertKeys, AModalAlertGivesItsCancelAnswer) {
    int answer = -1;
    QTimer::singleShot(0, host, [&] {
        for (auto* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w)) dismiss(box);
    });
    answer = OVAlert::ov_runModalWithStyle(OVAlert::Critical, "退出会议", "关闭窗口将退出会议，确认退出吗？",
                                           {"取消", "确定"});
    EXPECT_EQ(answer, 1000);
}

// The real update offers: dismissing them keeps the next check's offer and
// neither downloads nor quits.
TEST_P(AlertKeys, DismissingAnUpdateOfferChangesNothing) {
    orvane::testing::TempDir dir;
    platform::UserDefaults::setRootDirectory(dir.path() / "defaults");
    int quits = 0;
    OVLoginWindowController::setTerminator([&] { ++quits; });
    OVUpdateInfo info = OVUpdateInfo::initWithDictionary({{"targetVersion", "9.9.9"},
                                                          {"discription", "修复了若干问题"},
                                                          {"force", 0},
                                                          {"fullConfigPath", "http://www.orvane.invalid/download"}});
    OVUpdateInfo::alertWithUpdateInfo(info, false);
    dismiss(OVUpdateInfo::lastAlert());
    EXPECT_FALSE(platform::UserDefaults::standardUserDefaults()->boolForKey("9.9.9"));
    info.force = 1;
    OVUpdateInfo::alertWithForceUpdateInfo(info, false);
    dismiss(OVUpdateInfo::lastAlert());
    EXPECT_EQ(quits, 0);
    OVLoginWindowController::setTerminator(nullptr);
    platform::UserDefaults::resetSharedInstances();
}

// 关于 Orvane shows the program's name and version, and the box goes with
// Escape like any other.
TEST_P(AlertKeys, TheAboutItemShowsTheVersion) {
    AppDelegate delegate;
    QAction* about = nullptr;
    for (QAction* item : delegate.applicationMenu()->actions())
        if (item->text() == QStringLiteral("关于 Orvane")) about = item;
    ASSERT_NE(about, nullptr);
    about->trigger();
    QMessageBox* box = delegate.aboutAlert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QString::fromStdString(platform::Bundle::name()));
    EXPECT_TRUE(box->informativeText().contains(QString::fromStdString(platform::Bundle::shortVersion())));
    dismiss(box);
    EXPECT_TRUE(ovWaitUi([&] { return delegate.aboutAlert() == nullptr; }));
}

INSTANTIATE_TEST_SUITE_P(ByKeyAndCloseButton, AlertKeys, ::testing::Values(Dismiss::Escape, Dismiss::CloseButton),
                         [](const auto& info) { return info.param == Dismiss::Escape ? "Escape" : "CloseButton"; });

}  // namespace
