#include "app/shell/AppDelegate.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QLayout>
#include <QMenuBar>
#include <QTimer>

#include "client/account/OVLoginManager.h"
#include "shared/OVLoggerSetup.h"
#include "client/common/OVStringUtils.h"
#include "app/example/OVExampleVoltaneViewController.h"
#include "app/kit/OVAlert.h"
#include "app/kit/OVToast.h"
#include "app/meetingroom/OVMeetingRoomDataHub.h"
#include "app/meetingroom/OVMeetingRoomLogicHub.h"
#include "app/shell/OVLoginWindowController.h"
#include "app/shell/OVMainWindowController.h"
#include "client/common/OVUpdateInfo.h"
#include "app/shell/OVControllerHub.h"
#include "app/home/OVMainHomeViewController.h"
#include "app/home/OVJoinMeetingWindowController.h"
#include "app/preferences/OVContactCustomerWindowController.h"
#include "app/preferences/OVPreferencesWindowController.h"
#include "platform/foundation/Bundle.h"
#include "service_middleware/component/OVServiceComponent.h"
#include "service_middleware/requests/OVMeetingServices.h"

namespace {
AppDelegate* gShared = nullptr;
std::function<int()> gExceptionAlert;

// The program's localized text for a key, from its default table; a key
// without a translation stays as it is.
QString localized(const QString& key) { return QCoreApplication::translate("Localizable", key.toUtf8().constData()); }
}  // namespace

AppDelegate* AppDelegate::shared() { return gShared; }

AppDelegate::AppDelegate() {
    gShared = this;
    buildMenu();
}

AppDelegate::~AppDelegate() {
    observers_.clear();
    delete loginWindowController_.data();
    delete mainWindowController_.data();
    delete appMenu_;
    if (gShared == this) gShared = nullptr;
}

// The standard about panel: the program's name and its version and build.
void AppDelegate::aboutAction() {
    if (aboutAlert_) {
        aboutAlert_->raise();
        return;
    }
    const QString version = QStringLiteral("版本 %1 (%2)")
                                .arg(QString::fromStdString(platform::Bundle::shortVersion()),
                                     QString::fromStdString(platform::Bundle::buildNumber()));
    aboutAlert_ = OVAlert::ov_beginSheetModalForWindow(nullptr, OVAlert::Informational,
                                                       QString::fromStdString(platform::Bundle::name()), version,
                                                       nullptr, {QStringLiteral("确定")});
}

void AppDelegate::setExceptionAlertRunner(std::function<int()> runner) { gExceptionAlert = std::move(runner); }

void AppDelegate::buildMenu() {
    appMenu_ = new QMenu(QStringLiteral("Orvane"));
    appMenu_->addAction(QStringLiteral("关于 Orvane"), this, &AppDelegate::aboutAction);
    appMenu_->addSeparator();
    appMenu_->addAction(QStringLiteral("偏好设置..."));
    appMenu_->addAction(QStringLiteral("检查更新..."));
    appMenu_->addSeparator();
    appMenu_->addAction(QStringLiteral("联系客服"), this, &AppDelegate::contactCustomerAction);
    appMenu_->addAction(QStringLiteral("退出登录"), this, &AppDelegate::exitLoginItemAction);
    appMenu_->addAction(QStringLiteral("退出 Orvane"), qApp, &QApplication::quit);
    // The developers' example screens, only when a developer asks for them:
    // the application as shipped offers no way to them.
    if (qEnvironmentVariable("ORVANE_DEVELOPER_EXAMPLES") == QLatin1String("1")) {
        appMenu_->addSeparator();
        appMenu_->addAction(QStringLiteral("开发者示例..."), this, &AppDelegate::showDeveloperExamples);
    }
}

QWidget* AppDelegate::developerExamplesWindow() const { return exampleWindow_.data(); }

void AppDelegate::showDeveloperExamples() {
    if (!exampleWindow_) {
        exampleWindow_ = new OVExampleWindowController;
        exampleWindow_->setAttribute(Qt::WA_DeleteOnClose);
        exampleWindow_->setWindowTitle(QStringLiteral("开发者示例"));
    }
    exampleWindow_->makeKeyAndOrderFront();
}

QMenuBar* AppDelegate::makeMenuBar(QWidget* parent) {
    auto* bar = new QMenuBar(parent);
    bar->addMenu(appMenu_);
    return bar;
}

void AppDelegate::applicationDidFinishLaunching() {
    initMainWindow();
    menu_applicationDidFinishLaunching();
    // The silent update check, half a second after launch.
    QTimer::singleShot(500, this, [] { OVUpdateInfo::check4Update(false); });
}

void AppDelegate::applicationWillTerminate() { OVLogInfo("App", "退出Orvane"); }

bool AppDelegate::applicationShouldHandleReopen(bool) {
    if (mainWindowController_ && OVLoginManager::sharedInstance()->token()) {
        mainWindowController_->makeKeyAndOrderFront();
    }
    return true;
}

void AppDelegate::initMainWindow() {
    auto* w = new OVLoginWindowController;
    w->layout()->setMenuBar(makeMenuBar(w));
    w->onLoginSucceeded = [this] {
        // The window closed itself; the home window takes over.
        if (loginWindowController_) loginWindowController_->deleteLater();
        loginWindowController_ = nullptr;
        if (auto* home = mainWindowController()) {
            home->quitOnClose = true;
            home->makeKeyAndOrderFront();
        }
    };
    loginWindowController_ = w;
    w->center();
    w->makeKeyAndOrderFront();
}

OVMainWindowController* AppDelegate::mainWindowController() {
    if (mainWindowController_) return mainWindowController_;
    if (!OVLoginManager::sharedInstance()->token()) return nullptr;
    auto* w = new OVMainWindowController;
    QObject::connect(w, &OVMainWindowController::joinRequested, w,
                     [](const QString& id, bool fixed, unsigned type) { OVRouter::showJoinMeeting(id, fixed, type); });
    QObject::connect(w->homeViewController(), &OVMainHomeViewController::meetingJoined, w,
                     [](std::shared_ptr<OVMeeting> m) { OVRouter::enterMeeting(std::move(m)); });
    w->layout()->setMenuBar(makeMenuBar(w));
    w->center();
    mainWindowController_ = w;
    return w;
}

void AppDelegate::setMainWindowController(OVMainWindowController* c) { mainWindowController_ = c; }

void AppDelegate::menu_applicationDidFinishLaunching() {
    for (QAction* item : appMenu_->actions()) {
        if (item->isSeparator()) continue;
        if (item->text().contains(QStringLiteral("偏好设置"))) {
            preferencesMenuItem_ = item;
            item->setEnabled(false);  // no action yet
        } else if (item->text().contains(QStringLiteral("检查更新"))) {
            check4UpdateMenuItem_ = item;
            item->setEnabled(false);
        }
        item->setText(localized(item->text()));
    }
    // The update item stays disabled until a check finds an update (an
    // ignored one too); the silent check at launch is the first.
    auto& c = platform::NotificationCenter::defaultCenter();
    observers_.emplace_back(c, c.addObserver(OVLoginSuccessNotification,
                                             [this](const platform::Notification&) { loginSuccessNotification(); }));
    observers_.emplace_back(
        c, c.addObserver(OVMidServiceDidkickOffAccountNotification,
                         [this](const platform::Notification& n) { loginKickOffNotification(n.userInfo); }));
    observers_.emplace_back(c, c.addObserver(OVLoginExceptionNotification,
                                             [this](const platform::Notification&) { loginExceptionNotification(); }));
}

void AppDelegate::loginSuccessNotification() {
    if (!preferencesMenuItem_ || preferencesWired_) return;
    preferencesWired_ = true;
    connect(preferencesMenuItem_, &QAction::triggered, this, &AppDelegate::preferencesMenuItemAction);
    preferencesMenuItem_->setEnabled(true);
}

void AppDelegate::setCheck4UpdateMenuItemAction() {
    if (!check4UpdateMenuItem_ || updateWired_) return;
    updateWired_ = true;
    connect(check4UpdateMenuItem_, &QAction::triggered, this, &AppDelegate::check4UpdateMenuItemAction);
    check4UpdateMenuItem_->setEnabled(true);
}

void AppDelegate::preferencesMenuItemAction() {
    OVLogInfo("App", "preferences");
    OVPreferencesWindowController::showWindow();
}
void AppDelegate::check4UpdateMenuItemAction() {
    OVLogInfo("App", "check for update");
    OVUpdateInfo::check4Update(true);
}
void AppDelegate::contactCustomerAction() {
    OVLogInfo("App", "contact customer");
    auto* w = new OVContactCustomerWindowController;
    w->center();
    w->makeKeyAndOrderFront();
}
void AppDelegate::exitLoginItemAction() { showLoginWindowController(); }

void AppDelegate::showLoginWindowController() {
    OVLogInfo("Login", "退出到登录页面");
    OVLoginManager::sharedInstance()->logout();
    if (mainWindowController_) mainWindowController_->quitOnClose = false;
    // The meeting room, in front or not, goes with its controller below,
    // closed without asking whether to leave.
    auto& hub = OVControllerHub::sharedHub();
    QWidget* room = hub.hasMeetingRoomController() ? hub.meetingRoomWindowController() : nullptr;
    if (auto* key = QApplication::activeWindow(); key && key != loginWindowController_ && key != room) key->close();
    OVControllerHub::sharedHub().releaseMeetingRoomController();
    OVControllerHub::sharedHub().releaseRecordWindowController();
    if (mainWindowController_) mainWindowController_->close();
    // Every other window, last first; a modal run ends with its window.
    const auto windows = QApplication::topLevelWidgets();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if ((*it)->isVisible() && (*it) != loginWindowController_) (*it)->close();
    if (loginWindowController_) {
        // The old login window goes without quitting the application.
        auto* old = loginWindowController_.data();
        loginWindowController_ = nullptr;
        old->onLoginSucceeded = nullptr;
        old->hide();
        old->deleteLater();
    }
    initMainWindow();
}

void AppDelegate::loginKickOffNotification(const nlohmann::json& userInfo) {
    const std::string reason =
        OVSafeString(userInfo.is_object() ? userInfo.value("reason", nlohmann::json()) : nlohmann::json());
    showLoginWindowController();
    if (loginWindowController_) OVToast::showInView(loginWindowController_, reason, 3.0);
}

void AppDelegate::loginExceptionNotification() {
    int answer = gExceptionAlert ? gExceptionAlert()
                                 : OVAlert::ov_runModalWithStyle(
                                       OVAlert::Critical, localized(QStringLiteral("登录失败")),
                                       localized(QStringLiteral("账号异常，请联系客服")),
                                       {localized(QStringLiteral("确定")), localized(QStringLiteral("联系客服"))});
    if (answer == 1001) contactCustomerAction();
}

void OVRouter::showMainWindowNetworkDisconnectAlert() {
    auto* d = AppDelegate::shared();
    auto* home = d ? d->mainWindowController() : nullptr;
    if (!home) return;
    OVAlert::ov_beginSheetModalForWindow(home, OVAlert::Critical, QStringLiteral("提示"),
                                         QStringLiteral("网络异常，请重新加入会议"), nullptr, {QStringLiteral("确定")});
}

OVGlobalConfigure& OVGlobalConfigure::sharedConfig() {
    static OVGlobalConfigure c;
    return c;
}

std::shared_ptr<OVPresetDoc> OVGlobalConfigure::presetDoc() const { return OVGetPresetDocService::presetDoc(); }

void OVGlobalConfigure::setPresetDoc(std::shared_ptr<OVPresetDoc> d) {
    OVGetPresetDocService::setPresetDoc(std::move(d));
}

namespace {
QPointer<OVJoinMeetingWindowController>& joinWindowRef() {
    static QPointer<OVJoinMeetingWindowController> w;
    return w;
}
}  // namespace

// Every call makes a window of its own: the window is application-modal, so
// the person cannot reach another opener while one is up.
OVJoinMeetingWindowController* OVRouter::showJoinMeeting(const QString& meetingId, bool fixed, unsigned joinType) {
    auto* w = new OVJoinMeetingWindowController(meetingId, fixed, joinType);
    QObject::connect(w, &OVJoinMeetingWindowController::joined,
                     [](std::shared_ptr<OVMeeting> m) { OVRouter::enterMeeting(std::move(m)); });
    joinWindowRef() = w;
    w->center();
    w->show();
    w->makeKeyAndOrderFront();
    return w;
}

// A closed window waits for its deletion; it no longer counts.
OVJoinMeetingWindowController* OVRouter::joinWindow() {
    auto* w = joinWindowRef().data();
    return w && w->isVisible() ? w : nullptr;
}
std::shared_ptr<OVMeeting> OVRouter::currentMeeting() { return OVMeetingRoomDataHub::sharedHub().meeting(); }

void OVRouter::enterMeeting(std::shared_ptr<OVMeeting> meeting) {
    OVMeetingRoomUtil::initializeLogicHub();
    OVMeetingRoomDataHub::sharedHub().setMeeting(std::move(meeting));
    showMeetingRoom();
}

void OVRouter::showMeetingRoom() {
    auto* room = OVControllerHub::sharedHub().meetingRoomWindowController();
    room->refresh();
    room->makeKeyAndOrderFront();
    auto* d = AppDelegate::shared();
    if (!d) return;
    if (auto* home = d->existingMainWindowController()) {
        home->quitOnClose = false;
        home->close();
        home->deleteLater();
    }
    d->setMainWindowController(nullptr);
}

void OVRouter::releaseMeetingRoom() {
    OVControllerHub::sharedHub().nilMeetingRoomController();
    if (auto* d = AppDelegate::shared())
        if (auto* home = d->mainWindowController()) {
            home->quitOnClose = true;
            home->makeKeyAndOrderFront();
        }
}

void OVRouter::closeMeetingRoomOnly() {
    if (OVControllerHub::sharedHub().hasMeetingRoomController())
        OVControllerHub::sharedHub().meetingRoomWindowController()->hide();
}

void OVRouter::showMeetingRoomOnly() {
    OVControllerHub::sharedHub().meetingRoomWindowController()->makeKeyAndOrderFront();
}

// The status strip along the top edge of the shared display.
void OVRouter::showFullRecordWindow(const QRect& rect) {
    OVControllerHub::sharedHub().recordWindowController()->showFull(rect);
}

// The frame the user moves and resizes over the region, centred on the
// first screen at half its size; it shows once the share has started.
void OVRouter::initMannualRecordWindow() { OVControllerHub::sharedHub().recordWindowController()->initMannual(); }

void OVRouter::closeRecordWindows() {
    if (OVControllerHub::sharedHub().hasRecordWindowController())
        OVControllerHub::sharedHub().recordWindowController()->close();
}

void OVRouter::releaseRecordWindows() { OVControllerHub::sharedHub().releaseRecordWindowController(); }
