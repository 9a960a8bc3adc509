#include "app/shell/OVMainWindowController.h"

#include "app/account/OVLoginManager.h"
#include "app/shell/OVLoginWindowController.h"
#include "ui_OVMainWindowController.h"

OVMainWindowController::OVMainWindowController(QWidget* parent)
    : OVBaseWindowController(parent), ui_(std::make_unique<Ui::OVMainWindowController>()) {
    ui_->setupUi(this);
    auto& c = platform::NotificationCenter::defaultCenter();
    userInfoObserver_ = platform::ScopedObserver(
        c, c.addObserver(OVLoginUserInfoNotification, [this](const platform::Notification&) { refreshUser(); }));
    refreshUser();
}

OVMainWindowController::~OVMainWindowController() = default;

void OVMainWindowController::windowWillCloseEvent() {
    if (quitOnClose) OVLoginWindowController::terminateApplication();
}

QString OVMainWindowController::userText() const { return ui_->userLabel->text(); }

void OVMainWindowController::refreshUser() {
    auto mgr = OVLoginManager::sharedInstance();
    QString name = mgr->user() && !mgr->user()->nick().empty() ? QString::fromStdString(mgr->user()->nick())
                                                               : QString::fromStdString(mgr->stringUid());
    ui_->userLabel->setText(name);
}
