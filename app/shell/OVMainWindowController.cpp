#include "app/shell/OVMainWindowController.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "client/account/OVLoginManager.h"
#include "shared/OVLoggerSetup.h"
#include "app/kit/OVImageLoader.h"
#include "app/kit/OVImageNamed.h"
#include "app/kit/OVViewAdditions.h"
#include "app/kit/OVWindowBackgroundDrag.h"
#include "app/home/OVMainHomeViewController.h"
#include "app/home/OVMainMeetingViewController.h"
#include "app/preferences/OVUserProfileEditWindowController.h"
#include "app/shell/OVLoginWindowController.h"
#include "platform/objc/Object.h"
#include "service_middleware/middleware/CSIMidServiceImpl.h"
#include "service_middleware/requests/OVServiceCasts.h"
#include "ui_OVMainWindowController.h"

OVMainWindowController::OVMainWindowController(QWidget* parent)
    : OVBaseWindowController(parent),
      ui_(std::make_unique<Ui::OVMainWindowController>()),
      castOwner_(std::make_shared<platform::Object>()) {
    ui_->setupUi(this);
    OVWindowBackgroundDrag::setMovableByWindowBackground(this, true);
    home_ = new OVMainHomeViewController(ui_->mainTabView);
    meetings_ = new OVMainMeetingViewController(ui_->mainTabView);
    ui_->mainTabView->addWidget(home_);
    ui_->mainTabView->addWidget(meetings_);
    connect(ui_->homeSegment, &QPushButton::clicked, this, [this] { setSelectedTabViewItemIndex(0); });
    connect(ui_->meetingSegment, &QPushButton::clicked, this, [this] { setSelectedTabViewItemIndex(1); });
    connect(ui_->avatarButton, &QPushButton::clicked, this, [] {
        OVLogInfo("Meeting", "点击头像进去个人信息页面");
        OVUserProfileEditWindowController::showWindow();
    });
    connect(home_, &OVMainHomeViewController::joinRequested, this, &OVMainWindowController::joinRequested);
    connect(meetings_, &OVMainMeetingViewController::joinRequested, this, &OVMainWindowController::joinRequested);

    auto& c = platform::NotificationCenter::defaultCenter();
    userInfoObserver_ =
        platform::ScopedObserver(c, c.addObserver(OVLoginUserInfoNotification, [this](const platform::Notification&) {
            refreshUser();
            reloadAvatarImage();
        }));
    // The window outlives a sign-out and shows again for whoever signs in
    // next: the header follows that login at once, not only his fetched
    // information (which may never come).
    loginObserver_ =
        platform::ScopedObserver(c, c.addObserver(OVLoginSuccessNotification, [this](const platform::Notification&) {
            refreshUser();
            reloadAvatarImage();
        }));
    editClosedObserver_ =
        platform::ScopedObserver(c, c.addObserver(OVEditMeetingWindowControllerWillCloseNotification,
                                                  [this](const platform::Notification&) { reloadSelectedTab(); }));
    // Pushes arrive on the main queue; the handlers hold the window weakly
    // and go with it (the destructor removes them). The pushed meeting id is
    // not needed: the list is read again.
    QPointer<OVMainWindowController> self(this);
    auto reload = [self](auto, const std::any&) {
        if (self) self->reloadSelectedTab();
    };
    CSIServiceCast::receiveDataWithAssociatedObject<OVMeetingOrderBroadUnicast>("OVMeetingOrderBroadUnicast",
                                                                                castOwner_, reload, nullptr);
    CSIServiceCast::receiveDataWithAssociatedObject<OVMeetingCancelBroadCast>("OVMeetingCancelBroadCast", castOwner_,
                                                                              reload, nullptr);
    CSIServiceCast::receiveDataWithAssociatedObject<OVMeetingEndBroadUniCast>("OVMeetingEndBroadUniCast", castOwner_,
                                                                              reload, nullptr);
    refreshUser();
    reloadAvatarImage();
}

// The placeholder until the user's picture (https only) has arrived.
void OVMainWindowController::reloadAvatarImage() {
    auto* button = ui_->avatarButton;
    button->setFixedSize(24, 24);
    button->setIconSize(QSize(24, 24));
    button->setStyleSheet("QPushButton{border:none;border-radius:12px;background:transparent;}");
    button->setIcon(ov_iconNamed("icon_avatar_placeHolder", QSize(24, 24)));
    button->setProperty("ov_imageName", "icon_avatar_placeHolder");
    auto mgr = OVLoginManager::sharedInstance();
    const std::string url = mgr->user() ? mgr->user()->images() : std::string();
    if (url.empty()) return;
    QPointer<QPushButton> target(button);
    OVImageLoader::load(url, [target](const QImage& image) {
        if (!target || image.isNull()) return;
        QImage round(24, 24, QImage::Format_ARGB32_Premultiplied);
        round.fill(Qt::transparent);
        QPainter p(&round);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addEllipse(0, 0, 24, 24);
        p.setClipPath(clip);
        p.drawImage(0, 0, ov_resizeImage(image, QSize(24, 24)));
        p.end();
        target->setIcon(QIcon(QPixmap::fromImage(round)));
        target->setProperty("ovAvatarLoaded", true);
    });
}

OVMainWindowController::~OVMainWindowController() {
    if (auto mid = CSIMidServiceImpl::registered()) mid->removeAllServiceCastForAssociatedObject(castOwner_);
}

int OVMainWindowController::selectedTabViewItemIndex() const { return ui_->mainTabView->currentIndex(); }

void OVMainWindowController::setSelectedTabViewItemIndex(int index) {
    if (index < 0 || index > 1) return;
    ui_->mainTabView->setCurrentIndex(index);
    (index == 0 ? ui_->homeSegment : ui_->meetingSegment)->setChecked(true);
}

void OVMainWindowController::reloadSelectedTab() {
    if (selectedTabViewItemIndex() == 0)
        home_->reloadMeetingOrder();
    else if (selectedTabViewItemIndex() == 1)
        meetings_->reloadMeetingOrder();
}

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
