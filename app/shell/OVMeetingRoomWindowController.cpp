#include "app/shell/OVMeetingRoomWindowController.h"

#include <any>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QWindow>
#include <QScreen>
#include <QMessageBox>
#include <QTimer>

#include "analytics/base/StatvoApplication.h"
#include "app/bridge/OVVideoRenderView.h"
#include "app/bridge/OVVoltaneManager.h"
#include "client/common/OVStatistic.h"
#include "client/common/OVUidConvertTool.h"
#include "app/home/OVInvitedWindowController.h"
#include "app/home/OVJoinMeetingWindowController.h"
#include "app/kit/OVAlert.h"
#include "app/kit/OVImageNamed.h"
#include "app/kit/OVLoading.h"
#include "app/kit/OVToast.h"
#include "client/meeting/OVMeeting.h"
#include "client/meeting/OVMeetingInfo.h"
#include "client/meeting/OVParlenManager.h"
#include "app/meetingroom/OVMediaHandleUtil.h"
#include "app/meetingroom/OVMeetingRoomDataHub.h"
#include "app/meetingroom/OVMeetingRoomLogicHub.h"
#include "app/meetingroom/member/OVMeetingRoomMemberWindowController.h"
#include "app/meetingroom/menu/OVMeetingToolMenuViewModel.h"
#include "app/meetingroom/view/OVGalleryMediaViewController.h"
#include "app/meetingroom/view/OVGridMediaViewController.h"
#include "app/meetingroom/view/OVMeetingGalleryMediaView.h"
#include "app/meetingroom/view/OVMediaPermissonUtil.h"
#include "app/meetingroom/view/OVMeetingMenuUtil.h"
#include "app/sharing/OVMeetingToolScreenMenuViewModel.h"
#include "app/sharing/OVVoltaneCaptureManager.h"
#include "app/shell/OVControllerHub.h"
#include "app/shell/AppDelegate.h"
#include "framework/logging/ATHLogger.h"
#include "platform/dispatch/DispatchQueue.h"
#include "ui_OVMeetingRoomWindowController.h"

namespace {
constexpr const char* kRoomTag = "MeetingRoom";
constexpr const char* kMeetingTag = "Meeting";
const std::string kRule(64, '=');
int gMediaJoinBoundMs = OVMeetingRoomWindowController::kMediaJoinBoundMs;

std::shared_ptr<OVMeeting> currentMeeting() { return OVMeetingRoomDataHub::sharedHub().meeting(); }

// Runs the work on the main thread, waiting for it when called elsewhere.
void onMain(const std::function<void()>& work) {
    if (platform::DispatchQueue::isMainThread())
        work();
    else
        platform::DispatchQueue::main()->sync(work);
}

void setButtonImage(QAbstractButton* button, const QString& name) {
    button->setProperty("ov_imageName", name);
    button->setIcon(ov_iconNamed(name, button->iconSize()));
}
}  // namespace

// The session holds its listeners weakly; this one lives with the window
// and forwards to it while it exists.
class OVMeetingRoomWindowController::Listener : public OVMeetingDelegate {
public:
    explicit Listener(OVMeetingRoomWindowController* w) : w_(w) {}
    void didMemberListReady(bool b) override {
        if (w_) w_->didMemberListReady(b);
    }
    void didJoinMediaRoom() override {
        if (w_) w_->createLocalVideo();
    }
    void didMediaJoinTimeOut() override {
        if (w_) w_->mediaJoinTimedOut();
    }
    void didUpdateMeeting() override {
        if (w_) w_->didUpdateMeeting();
    }
    void didAddMember(const OVMemberInfoPtr& m) override {
        if (w_) w_->didAddMember(m);
    }
    void didRemoveMember(const OVMemberInfoPtr& m) override {
        if (w_) w_->didRemoveMember(m);
    }
    void didUpdateMember(const OVMemberInfoPtr& m) override {
        if (w_) w_->didUpdateMember(m);
    }
    void didSelfChangeRole(bool a) override {
        if (w_) w_->didSelfChangeRole(a);
    }
    void didSelfBeAuditorWhileEnter() override {
        if (w_) w_->didSelfBeAuditorWhileEnter();
    }
    void didExitMeetingWithReason(const std::string& r) override {
        if (w_) w_->didExitMeetingWithReason(r);
    }
    void didAssignVideoMemberRoleFailedWithReason(const std::string& r) override {
        if (w_) w_->didAssignVideoMemberRoleFailedWithReason(r);
    }
    void didSelfDisconnectMemberList() override {
        if (w_) w_->didSelfDisconnectMemberList();
    }
    void didServiceTimeOutDisconnect() override {
        if (w_) w_->didServiceTimeOutDisconnect();
    }
    void didSelfStillSharingStatus() override {
        if (w_) w_->didSelfStillSharingStatus();
    }

private:
    QPointer<OVMeetingRoomWindowController> w_;
};

// The bridge holds its delegate weakly; this one lives with the window.
class OVMeetingRoomWindowController::VoltaneListener : public OVVoltaneDelegate {
public:
    explicit VoltaneListener(OVMeetingRoomWindowController* w) : w_(w) {}
    void voltaneDidJoinRoomSuccess(OVVoltaneManager&) override {
        if (w_) w_->voltaneDidJoinRoomSuccess();
    }
    void voltaneRemoteUserDidChangeAudioLiveStatus(OVVoltaneManager&, const std::string& uid, bool live) override {
        if (w_) w_->voltaneRemoteUserDidChangeAudioLiveStatus(uid, live);
    }
    void voltaneRemoteUserDidChangeVideoLiveStatus(OVVoltaneManager&, const std::string& uid, bool live) override {
        if (w_) w_->voltaneRemoteUserDidChangeVideoLiveStatus(uid, live);
    }
    void voltaneDidReceiveRemoteVolumeIndications(OVVoltaneManager&,
                                                  const std::map<std::string, unsigned>& volumes) override {
        onMain([&] {
            if (w_) w_->voltaneDidReceiveRemoteVolumeIndications(volumes);
        });
    }
    void voltaneDidReceiveLocalVolumeIndication(OVVoltaneManager&, unsigned volume) override {
        onMain([&] {
            if (w_) w_->voltaneDidReceiveLocalVolumeIndication(volume);
        });
    }
    void voltaneDidReceiveNetworkQualityIndicationForUser(OVVoltaneManager&, const std::string& uid, unsigned up,
                                                          unsigned down) override {
        if (w_) w_->voltaneDidReceiveNetworkQualityIndicationForUser(uid, up, down);
    }
    void voltaneDidLostConnection(OVVoltaneManager&) override {
        if (w_) w_->voltaneDidLostConnection();
    }

private:
    QPointer<OVMeetingRoomWindowController> w_;
};

class OVMeetingRoomWindowController::RoomMedia : public OVBridgeMeetingMedia {
public:
    explicit RoomMedia(OVMeetingRoomWindowController* w) : w_(w) {}
    void authorMicphone(std::function<void(bool)> answer) override {
        OVMediaPermissonUtil::authorMicphone(std::move(answer));
    }
    void authorCamera(std::function<void(bool)> answer) override {
        OVMediaPermissonUtil::authorCamera(std::move(answer));
    }
    void permissionRefused(bool camera) override {
        if (w_) OVToast::showInView(w_, camera ? "请开启摄像头权限" : "请开启麦克风权限", OVToast::kDefaultDelay);
    }

private:
    QPointer<OVMeetingRoomWindowController> w_;
};

OVMeetingRoomTitleTextField::OVMeetingRoomTitleTextField(QWidget* parent) : QWidget(parent) {
    setObjectName("titleTextField");
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, kTopOffset, 0, 0);
    h->setSpacing(0);
    text_ = new QLabel(this);
    QFont f;
    f.setPixelSize(13);  // the layout counts a point as one pixel
    text_->setFont(f);
    text_->setAlignment(Qt::AlignCenter);
    text_->setStyleSheet("color: rgba(255,255,255,178); background: transparent;");
    lock_ = new QLabel(this);
    h->addWidget(text_);
    h->addWidget(lock_);
}

// The topic, a blank, and the lock image (10.5 x 12 locked, 12 x 12 open).
void OVMeetingRoomTitleTextField::setTitle(const QString& topic, bool locked) {
    text_->setText(topic + " ");
    lock_->setFixedSize(locked ? QSize(11, 12) : QSize(12, 12));
    ov_setImageNamed(lock_, locked ? "icon_meetingroom_lock" : "icon_meetingroom_unlock");
}

QString OVMeetingRoomTitleTextField::text() const { return text_->text(); }
QString OVMeetingRoomTitleTextField::lockImageName() const { return ov_imageNameOf(lock_); }

void OVMeetingRoomTitleTextField::setTopOffset(int offset) {
    QMargins m = layout()->contentsMargins();
    m.setTop(offset);
    layout()->setContentsMargins(m);
}

int OVMeetingRoomTitleTextField::topOffset() const { return layout()->contentsMargins().top(); }

OVMeetingRoomWindowController::OVMeetingRoomWindowController(QWidget* parent)
    : OVBaseWindowController(parent), ui_(std::make_unique<Ui::OVMeetingRoomWindowController>()) {
    ui_->setupUi(this);
    setObjectName("OVMeetingRoomWindowController");
    setAttribute(Qt::WA_StyledBackground);
    connect(ui_->buttonMember, &QPushButton::clicked, this, [this] { onMemberClick(); });
    connect(ui_->buttonMediaMode, &QToolButton::clicked, this, [this] { actionMediaModelClick(); });
    connect(ui_->segmentScreen, &QToolButton::clicked, this, [this] { actionScreenShareClick(); });
    connect(ui_->buttonInvite, &QPushButton::clicked, this, [this] { actionShareClick(); });
    ui_->titlebarContainerView->installEventFilter(this);
    ui_->toolbarView->installEventFilter(this);
    // The microphone and the camera are off until the join's choices are
    // applied at its first member list, which then shows their state.
    setButtonImage(ui_->segmentAudio, "mic_icon_red");
    setButtonImage(ui_->segmentVideo, "video_icon_red");
}

OVMeetingRoomWindowController::~OVMeetingRoomWindowController() {
    platform::NotificationCenter::defaultCenter().removeObserver(observerTerminate_);
    ATHLogInfo(kRoomTag, "OVMeetingRoomWindowController dealloc");
}

void OVMeetingRoomWindowController::refresh() {
    auto meeting = currentMeeting();
    if (loaded_ || !meeting) return;
    loaded_ = true;
    // 1. The termination observer.
    observerTerminate_ = platform::NotificationCenter::defaultCenter().addObserver(
        statvo::kNSApplicationWillTerminateNotification, [](const platform::Notification&) {
            if (auto m = currentMeeting()) m->leaveMeeting();
        });
    // 2. The meeting: listener, number, title with the open lock.
    listener_ = std::make_shared<Listener>(this);
    meeting->addDelegate(listener_);
    setWindowTitle(QString());
    ui_->textFieldMeetingID->setText(QStringLiteral("ID:%1").arg(QString::fromStdString(meeting->info().meetingId)));
    titleTextField_ = new OVMeetingRoomTitleTextField(ui_->titlebarContainerView);
    ui_->titleLayout->insertWidget(3, titleTextField_);
    titleTextField_->setTitle(QString::fromStdString(meeting->info().topic), false);
    // 3. The layout: the gallery; once it is on screen the member window
    // is placed beside it.
    auto* content = new QHBoxLayout(ui_->contentView);
    content->setContentsMargins(0, 0, 0, 0);
    QPointer<OVMeetingRoomWindowController> self(this);
    ensureGallery()->setViewDidApperBlock([self] {
        if (self) self->syncMemberListWindowPositionAndSize();
    });
    showMediaViewController(gallery_);
    setButtonImage(ui_->buttonMediaMode, "mode_gallery_icon");
    // 4. The toolbar menus.
    ensureScreenMenuViewModel();
    menuViewModelAudio_ = OVMeetingToolAudioMenuViewModel::viewModelWithParentView(ui_->segmentAudio);
    menuViewModelVideo_ = OVMeetingToolVideoMenuViewModel::viewModelWithParentView(ui_->segmentVideo);
    menuViewModelMore_ = OVMeetingToolMoreMenuViewModel::viewModelWithParentView(ui_->buttonMore);
    // 5. The media room: this window hears of it; the session joins it.
    voltaneListener_ = std::make_shared<VoltaneListener>(this);
    media_ = std::make_shared<RoomMedia>(this);
    auto bridge = OVVoltaneManager::sharedManager();
    bridge->setDelegate(voltaneListener_);
    meeting->startMediaJoin(media_, std::chrono::milliseconds(gMediaJoinBoundMs));
    // 6. The stored layout choice.
    if (OVMeetingConfigUtil::isGridViewMode()) {
        isMediaModeGrid_ = true;
        switchMediaViewController();
    }
    // 7. The member window, docked beside this one.
    memberWindowController_ = new OVMeetingRoomMemberWindowController(this);
    memberWindowController_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    memberWindowController_->windowDidLoad();
    memberWindowController_->installEventFilter(this);
    syncMemberListWindowPositionAndSize();
    memberWindowController_->show();
    OVControllerHub::sharedHub().setMemberWindowController(memberWindowController_);
    // 8. The count and the video members. The layout takes them, and the
    // local icons their state, from the join's first member list.
    updateMemberNumberAndSortedVideoMembers();
}

// Opened once the button's press has gone by.
void OVMeetingRoomWindowController::actionShareClick() {
    QTimer::singleShot(100, this, [this] { showInvitedWindowController(); });
}

QWidget* OVMeetingRoomWindowController::showInvitedWindowController() {
    auto meeting = currentMeeting();
    if (!meeting) return nullptr;
    return OVInvitedWindowController::showForMeeting(meeting->info(), 4);
}

void OVMeetingRoomWindowController::onMemberClick() {
    OVReporter::reportMemberListClick();
    if (!memberWindowController_) return;
    if (memberWindowController_->isVisible()) {
        memberWindowController_->hide();
    } else {
        syncMemberListWindowPositionAndSize();
        memberWindowController_->show();
        memberWindowController_->raise();
    }
}

void OVMeetingRoomWindowController::syncMemberListWindowPositionAndSize() {
    if (!memberWindowController_) return;
    const QRect f = frameGeometry();
    const int contentWidth = width();
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // As wide as the screen: the frame spans it (a window manager's frame
    // may even reach past its edges), so there is no room beside it.
    const bool inside = isFullScreen() || isMaximized() || (screen && f.width() >= screen->geometry().width());
    listInside_ = inside;
    const int w = memberWindowController_->width();
    int x = f.x() + contentWidth, y = f.y(), h = f.height();
    if (inside) {
        // Over the room it lies at the right edge between the room's header
        // and its toolbar: the member button above it and the share, invite
        // and More buttons below it stay in reach, as do the title bar and
        // its window buttons.
        if (layout()) layout()->activate();
        const QRect client = geometry();
        const QRect between = ui_->contentView->geometry();
        x = client.x() + contentWidth - w;
        y = client.y() + between.y();
        h = between.height();
    }
    memberWindowController_->setGeometry(x, y, w, h);
    keepContentBesideMemberWindow();
    // Over the room's edge it must also lie above the room, which a window
    // manager may have raised over it (a resize, an activation).
    if (inside && memberWindowController_->isVisible()) memberWindowController_->raise();
}

// While the list lies over the room's right edge the video layout gives it
// that strip, so no tile and no scroll button of the layout is hidden under
// it; hidden or beside the room, the list leaves the layout the whole width.
void OVMeetingRoomWindowController::keepContentBesideMemberWindow() {
    QLayout* content = ui_->contentView->layout();
    if (!content) return;
    const int right = memberWindowController_ && listInside_ && memberWindowController_->isVisible()
                          ? memberWindowController_->width()
                          : 0;
    if (content->contentsMargins().right() != right) content->setContentsMargins(0, 0, right, 0);
}

void OVMeetingRoomWindowController::resizeEvent(QResizeEvent* e) {
    OVBaseWindowController::resizeEvent(e);
    syncMemberListWindowPositionAndSize();
    // A window manager brings a maximised room back by moving it first and
    // giving it its old size after: at the move the room still had the
    // screen's width, which hid the list; now that it fits it comes back.
    if (shouldReShowMemberWindow_ && memberWindowController_ && QGuiApplication::screens().size() == 1 &&
        !reachesScreenRightEdge()) {
        shouldReShowMemberWindow_ = false;
        syncMemberListWindowPositionAndSize();
        memberWindowController_->show();
    }
}

bool OVMeetingRoomWindowController::reachesScreenRightEdge() const {
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    return frameGeometry().x() + width() > visible.width();
}

// With one screen, the member window goes while it would leave the screen
// on the right, and comes back with the window.
void OVMeetingRoomWindowController::moveEvent(QMoveEvent* e) {
    OVBaseWindowController::moveEvent(e);
    if (!memberWindowController_ || QGuiApplication::screens().size() != 1)
        return syncMemberListWindowPositionAndSize();
    if (reachesScreenRightEdge()) {
        if (memberWindowController_->isVisible()) {
            memberWindowController_->hide();
            shouldReShowMemberWindow_ = true;
        }
    } else if (shouldReShowMemberWindow_) {
        shouldReShowMemberWindow_ = false;
        syncMemberListWindowPositionAndSize();
        memberWindowController_->show();
    } else {
        syncMemberListWindowPositionAndSize();
    }
}

void OVMeetingRoomWindowController::changeEvent(QEvent* e) {
    OVBaseWindowController::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isActiveWindow()) {
        // Taking the keyboard is only told on the console.
        std::fprintf(stderr, "windowDidBecomeKey\n");
        std::fprintf(stderr, "windowDidBecomeMain\n");
        return;
    }
    if (e->type() != QEvent::WindowStateChange) return;
    const bool fullScreen = isFullScreen();
    if (fullScreen != wasFullScreen_ && titleTextField_)
        titleTextField_->setTopOffset(fullScreen ? OVMeetingRoomTitleTextField::kFullScreenTopOffset
                                                 : OVMeetingRoomTitleTextField::kTopOffset);
    syncMemberListWindowPositionAndSize();
    if (fullScreen == wasFullScreen_) return;
    wasFullScreen_ = fullScreen;
    if (fullScreen) {
        // The window manager may still move the window right after the
        // switch: the member window is placed once more a moment later.
        syncTimer_ = new QTimer(this);
        syncTimer_->setSingleShot(true);
        connect(syncTimer_, &QTimer::timeout, this, [this] { syncMemberListWindowPositionAndSize(); });
        syncTimer_->start(100);
    } else if (syncTimer_) {
        syncTimer_->stop();
        syncTimer_->deleteLater();
        syncTimer_ = nullptr;
    }
}

// The window moves when it is dragged by the ground of its header or its
// toolbar, wherever no control takes the press: the window manager follows
// the pointer until the button goes up. The video keeps its presses (a
// double click there picks a member).
bool OVMeetingRoomWindowController::eventFilter(QObject* watched, QEvent* e) {
    if (memberWindowController_ && watched == memberWindowController_.data() &&
        (e->type() == QEvent::Show || e->type() == QEvent::Hide))
        keepContentBesideMemberWindow();
    if ((watched == ui_->titlebarContainerView || watched == ui_->toolbarView) &&
        e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton &&
        !isFullScreen() && windowHandle() && windowHandle()->startSystemMove())
        return true;
    return OVBaseWindowController::eventFilter(watched, e);
}

// A press that no control and no member's video took comes up to the
// window: on the ground of the video layout (between and around its tiles)
// the window moves as on its header and toolbar.
void OVMeetingRoomWindowController::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && !isFullScreen() && windowHandle()) {
        QWidget* w = childAt(e->position().toPoint());
        bool ground = w != nullptr && ui_->contentView->isAncestorOf(w);
        for (QWidget* p = w; ground && p && p != this; p = p->parentWidget())
            if (qobject_cast<OVMeetingGalleryMediaView*>(p) || qobject_cast<OVVideoRenderView*>(p)) ground = false;
        if (ground && windowHandle()->startSystemMove()) {
            e->accept();
            return;
        }
    }
    OVBaseWindowController::mousePressEvent(e);
}

void OVMeetingRoomWindowController::actionMediaModelClick() {
    OVReporter::reportSwitchClick();
    auto meeting = currentMeeting();
    if (meeting && meeting->sharing()) {
        OVToast::showInView(this, "当前有用户正在共享", OVToast::kDefaultDelay);
        return;
    }
    isMediaModeGrid_ = !isMediaModeGrid_;
    switchMediaViewController();
}

OVGalleryMediaViewController* OVMeetingRoomWindowController::ensureGallery() {
    if (!gallery_) {
        gallery_ = new OVGalleryMediaViewController(ui_->contentView);
        gallery_->hide();
    }
    return gallery_;
}

OVGridMediaViewController* OVMeetingRoomWindowController::ensureGrid() {
    if (!grid_) {
        grid_ = new OVGridMediaViewController(ui_->contentView);
        grid_->hide();
    }
    return grid_;
}

void OVMeetingRoomWindowController::showMediaViewController(OVBaseMediaViewController* layout) {
    auto* content = ui_->contentView->layout();
    for (QWidget* other : {static_cast<QWidget*>(gallery_), static_cast<QWidget*>(grid_)}) {
        if (!other || other == layout) continue;
        content->removeWidget(other);
        other->hide();
    }
    if (content->indexOf(layout) < 0) content->addWidget(layout);
    layout->show();
    mediaViewController_ = dynamic_cast<OVMediaViewControllerProtocol*>(layout);
}

// The video views leave the old layout's tiles first: the new layout puts
// them into its own, and the old one keeps no view of a canvas it no longer
// shows. The choice is stored and shown on the mode button.
void OVMeetingRoomWindowController::switchMediaViewController() {
    OVMeetingConfigUtil::saveGridViewMode(isMediaModeGrid_);
    const auto takeOut = [this](QWidget* view) {
        if (!view) return;
        view->hide();
        view->setParent(ui_->contentView);
    };
    takeOut(ov_canvasWidget(localCanvas_));
    {
        std::lock_guard<std::recursive_mutex> lock(canvasMutex_);
        for (const auto& [uid, canvas] : mapRemoteCanvas_) takeOut(ov_canvasWidget(canvas));
    }
    if (isMediaModeGrid_)
        showMediaViewController(ensureGrid());
    else
        showMediaViewController(ensureGallery());
    mediaViewController_->setLocalCavas(localCanvas_);
    setButtonImage(ui_->buttonMediaMode, isMediaModeGrid_ ? "mode_grid_icon" : "mode_gallery_icon");
    if (QWidget* local = ov_canvasWidget(localCanvas_)) ov_fillHost(mediaViewController_->getLoaclPreView(), local);
    mediaViewController_->updateSortedMemberInfo(sortedVideoMembers_);
    updateMemberAndRenderMediaView();
}

QList<OVMeetingGalleryMediaView*> OVMeetingRoomWindowController::mediaTiles() const {
    QList<OVMeetingGalleryMediaView*> tiles;
    if (gallery_ && mediaViewController_ == static_cast<OVMediaViewControllerProtocol*>(gallery_)) {
        tiles.append(gallery_->viewMediaContent());
        tiles.append(gallery_->arrayGalleryViews());
    } else if (grid_ && mediaViewController_ == static_cast<OVMediaViewControllerProtocol*>(grid_)) {
        tiles = grid_->arrayViews();
    }
    return tiles;
}

OVMeetingGalleryMediaView* OVMeetingRoomWindowController::mediaTileOfUid(const std::string& uid) const {
    for (auto* tile : mediaTiles())
        if (tile->getUid() == uid) return tile;
    return nullptr;
}

void OVMeetingRoomWindowController::updateMemberNumberAndSortedVideoMembers() {
    auto meeting = currentMeeting();
    if (!meeting) return;
    sortedVideoMembers_ = meeting->videoMembers();
    ui_->buttonMember->setText(QString::number(meeting->members().size()));
}

void OVMeetingRoomWindowController::updateLockState() {
    auto meeting = currentMeeting();
    if (meeting && titleTextField_)
        titleTextField_->setTitle(QString::fromStdString(meeting->info().topic), meeting->locked());
}

void OVMeetingRoomWindowController::updateSelfMeetingStatus(const OVMemberInfoPtr& member) {
    if (!member) {
        ATHLogInfo(kMeetingTag, "updateSelfMeetingStatu member nil return");
        return;
    }
    const bool audio = member->isAudioNotificationAvailable;
    const bool video = member->isVideoNotificationAvailable && !member->isAuditor;
    ATHLogInfo(kMeetingTag,
               "updateSelfMeetingStatu member name = %s , isAudioNotificationAvailable = %d , "
               "isVideoNotificationAvailable = %d , isSelfAuditor = %d",
               member->name.c_str(), audio, member->isVideoNotificationAvailable, member->isAuditor);
    setButtonImage(ui_->segmentVideo, video ? "video_icon" : "video_icon_red");
    setButtonImage(ui_->segmentAudio, audio ? "mic_icon" : "mic_icon_red");
}

void OVMeetingRoomWindowController::updateMemberAndRenderMediaView() {
    if (!mediaViewController_) return;
    std::lock_guard<std::recursive_mutex> lock(canvasMutex_);
    mediaViewController_->updateSortedCanvasMap(&mapRemoteCanvas_);
    ATHLogInfo(kMeetingTag, "updateMemberAndRenderMediaView , RemoteCanvas Count:%zu", mapRemoteCanvas_.size());
}

// ---- the meeting's events ----

void OVMeetingRoomWindowController::didMemberListReady(bool whileJoin) {
    ATHLogInfo(kRoomTag, "didMemberListReady");
    updateMemberNumberAndSortedVideoMembers();
    mediaViewController_->updateSortedMemberInfo(sortedVideoMembers_);
    updateMemberAndRenderMediaView();
    updateSharingStatus();
    // At the join's first list the session applies the join's choices; the
    // local icons then show them.
    if (!whileJoin) return;
    if (auto meeting = currentMeeting())
        if (auto me = meeting->me()) updateSelfMeetingStatus(me);
}

void OVMeetingRoomWindowController::didUpdateMeeting() {
    ATHLogInfo(kRoomTag, "didUpdateMeeting");
    updateLockState();
    updateSharingStatus();
    auto meeting = currentMeeting();
    if (!meeting) return;
    if (auto me = meeting->me()) {
        if (!me->allowVideo) OVMediaHandleUtil::enableLocalVideoAndUpdateState(false);
        if (!me->allowAudio) OVMediaHandleUtil::enableLocalAudioAndUpdateState(false);
    }
    updateSelfMeetingStatus(meeting->me());
}

void OVMeetingRoomWindowController::didAddMember(const OVMemberInfoPtr& member) {
    ATHLogInfo(kRoomTag, "didAddMember");
    auto meeting = currentMeeting();
    // A member who left the chat room and came back before the media room
    // saw his video stop still has his video live, and no new live report
    // will come for it: his leaving took his canvas, he gets it again.
    bool canvasAgain = false;
    if (meeting && member && !member->isMe()) {
        const auto& live = meeting->videoNotificationCache();
        const auto it = live.find(member->uid);
        if (it != live.end() && it->second && !mapRemoteCanvas_.count(member->uid)) {
            createRemoteCanvas(member->uid);
            canvasAgain = true;
        }
    }
    updateMemberNumberAndSortedVideoMembers();
    mediaViewController_->updateSortedMemberInfo(sortedVideoMembers_);
    if (canvasAgain) updateMemberAndRenderMediaView();
    if (meeting) updateSelfMeetingStatus(meeting->me());
}

void OVMeetingRoomWindowController::didRemoveMember(const OVMemberInfoPtr& member) {
    ATHLogInfo(kRoomTag, "didRemoveMember with uid=%s", member ? member->uid.c_str() : "");
    updateMemberNumberAndSortedVideoMembers();
    mediaViewController_->updateSortedMemberInfo(sortedVideoMembers_);
    // His canvas goes with him, its view and the engine's hold on it too:
    // once out of the table nothing else lets go of them, and the media
    // room's report that his video stopped may come later (then finding no
    // canvas) or not at all.
    if (member) dropRemoteCanvas(member->uid);
    updateMemberAndRenderMediaView();
}

void OVMeetingRoomWindowController::didUpdateMember(const OVMemberInfoPtr& member) {
    ATHLogInfo(kRoomTag, "didUpdateMember");
    if (member && member->isMe()) {
        updateSelfMeetingStatus(member);
        auto meeting = currentMeeting();
        if (auto me = meeting ? meeting->me() : nullptr) {
            if (me->isAuditor) OVMediaHandleUtil::safeEnableLocalVideo(false);
            if (!me->allowVideo) OVMediaHandleUtil::enableLocalVideoAndUpdateState(false);
            if (!me->allowAudio) OVMediaHandleUtil::enableLocalAudioAndUpdateState(false);
        }
    }
    updateMemberNumberAndSortedVideoMembers();
    mediaViewController_->updateSortedMemberInfo(sortedVideoMembers_);
}

void OVMeetingRoomWindowController::didExitMeetingWithReason(const std::string& reason) {
    ATHLogInfo(kRoomTag, "didExitMeetingWithReason with reason=%s", reason.c_str());
    closeWithoutAsking();
    OVToast::showText(reason);
}

void OVMeetingRoomWindowController::didSelfDisconnectMemberList() {
    ATHLogInfo(kRoomTag, "didSelfDisConnectMemberList");
    closeForNetworkLoss();
}

void OVMeetingRoomWindowController::didServiceTimeOutDisconnect() {
    ATHLogInfo(kRoomTag, "didServiceTimeOutDisconnect");
    closeForNetworkLoss();
}

void OVMeetingRoomWindowController::closeForNetworkLoss() {
    closeWithoutAsking();
    OVRouter::showMainWindowNetworkDisconnectAlert();
}

void OVMeetingRoomWindowController::didSelfChangeRole(bool isAuditor) {
    auto meeting = currentMeeting();
    if (isAuditor && meeting && meeting->sharing()) OVRouter::releaseRecordWindows();
    showNoticeSheet(isAuditor ? "您被主持人调整为语音席发言" : "您被主持人调整至视频席发言");
}

void OVMeetingRoomWindowController::didSelfBeAuditorWhileEnter() {
    ATHLogInfo(kRoomTag, "didSelfBeAuditorWhileEnter");
    OVMediaHandleUtil::safeEnableLocalVideo(false);
    showNoticeSheet("视频席成员已满，您被安排在语音席，请自行打开麦克风。");
}

void OVMeetingRoomWindowController::didAssignVideoMemberRoleFailedWithReason(const std::string& reason) {
    showNoticeSheet(QString::fromStdString(reason));
}

void OVMeetingRoomWindowController::didSelfStillSharingStatus() {
    if (auto meeting = currentMeeting()) meeting->stopShare();
}

void OVMeetingRoomWindowController::showNoticeSheet(const QString& text) {
    OVAlert::ov_beginSheetModalForWindow(this, OVAlert::Critical, "提示", text, nullptr, {"确定"});
}

// ---- closing ----

void OVMeetingRoomWindowController::closeWithoutAsking() {
    leaving_ = true;
    if (closingSheet_) closingSheet_->done(0);
    close();
}

QMessageBox* OVMeetingRoomWindowController::showClosingSheet(QWidget* room, bool host,
                                                             std::function<void(int)> handler) {
    if (host)
        return OVAlert::ov_beginSheetModalForWindow(room, OVAlert::Critical, "退出会议",
                                                    "结束会议后，所有与会成员将离开会议并解散会议室",
                                                    std::move(handler), {"取消", "离开会议", "结束会议"});
    return OVAlert::ov_beginSheetModalForWindow(room, OVAlert::Critical, "退出会议", "关闭窗口将退出会议，确认退出吗？",
                                                std::move(handler), {"取消", "确定"});
}

// The user's close asks first; the sheet's answer decides.
bool OVMeetingRoomWindowController::windowShouldClose() {
    if (leaving_) return true;
    if (closingSheet_) return false;
    OVReporter::reportLeaveMeetingClick();
    auto meeting = currentMeeting();
    const bool host = meeting && meeting->me() && meeting->me()->isHost;
    QPointer<OVMeetingRoomWindowController> self(this);
    if (host) {
        closingSheet_ = showClosingSheet(this, true, [self](int answer) {
            // A room already leaving (closed for it) takes no answer.
            if (!self || self->leaving_ || answer == OVAlert::kFirstButtonReturn) return;
            // Ending keeps the window until the session reports the exit;
            // leaving closes it, and the answer is reported once it closed.
            if (answer == OVAlert::kFirstButtonReturn + 2) {
                OVReporter::reportLeaveMeetingAlertClick(true);
                if (auto m = currentMeeting()) m->endMeeting();
            } else {
                QTimer::singleShot(0, self, [self] {
                    if (!self) return;
                    self->closeWithoutAsking();
                    OVReporter::reportLeaveMeetingAlertClick(false);
                });
            }
        });
    } else {
        closingSheet_ = showClosingSheet(this, false, [self](int answer) {
            if (!self || self->leaving_ || answer == OVAlert::kFirstButtonReturn) return;
            OVReporter::reportLeaveMeetingAlertClick(false);
            QTimer::singleShot(0, self, [self] {
                if (self) self->closeWithoutAsking();
            });
        });
    }
    return false;
}

void OVMeetingRoomWindowController::windowWillCloseEvent() {
    for (int i = 0; i < 3; ++i) ATHLogInfo(kMeetingTag, "%s", kRule.c_str());
    ATHLogInfo(kMeetingTag, "windowWillClose, will leave brisca, parlen, etc...");
    if (memberWindowController_) memberWindowController_->close();
    auto meeting = currentMeeting();
    if (meeting && listener_) meeting->removeDelegate(listener_.get());
    if (voltaneListener_) {
        auto bridge = OVVoltaneManager::sharedManager();
        if (bridge->delegate() == voltaneListener_) bridge->setDelegate(nullptr);
        bridge->leaveRoom();
    }
    OVRouter::releaseMeetingRoom();
    OVRouter::releaseRecordWindows();
    OVMeetingRoomLogicHub::sharedHub().destoryAllLogic();
    if (voltaneListener_) OVMediaHandleUtil::safeEnableLocalVideo(false);
    OVParlenManager::sharedManager()->leaveChatRoomWithCompletionHandler(nullptr);
    if (meeting) meeting->leaveMeeting();
    OVMeetingRoomDataHub::sharedHub().setMeeting(nullptr);
    platform::NotificationCenter::defaultCenter().removeObserver(std::exchange(observerTerminate_, {}));
    ATHLogInfo(kMeetingTag, "%s", kRule.c_str());
}

// ---- the media bridge's events ----

// The session takes the report in its join's order; the local video is
// made when it says the room is joined.
void OVMeetingRoomWindowController::voltaneDidJoinRoomSuccess() {
    if (auto meeting = currentMeeting()) meeting->mediaRoomDidJoin();
}

void OVMeetingRoomWindowController::setMediaJoinBoundForTesting(int ms) {
    gMediaJoinBoundMs = ms > 0 ? ms : kMediaJoinBoundMs;
}

std::string OVMeetingRoomWindowController::mediaJoinFailureText() {
    return OVMeeting::joinFailureText(OVMeeting::JoinStep::Media, -1, "连接超时");
}

// The meeting is left as on a lost connection; the user reads which step
// failed on the home window until he dismisses it.
void OVMeetingRoomWindowController::mediaJoinTimedOut() {
    closeWithoutAsking();
    OVLoading::hideLoading();
    auto* d = AppDelegate::shared();
    OVJoinMeetingWindowController::showJoinFailure(d ? d->mainWindowController() : nullptr, mediaJoinFailureText());
}

void OVMeetingRoomWindowController::createLocalVideo() {
    ATHLogInfo(kRoomTag, "createLocalVideo");
    auto bridge = OVVoltaneManager::sharedManager();
    auto* view = new OVVideoRenderView;
    ov_fillHost(mediaViewController_->getLoaclPreView(), view);
    localCanvas_ = bridge->createLocalVideoCanvasWithCanvasView(view);
    mediaViewController_->setLocalCavas(localCanvas_);
    // The session then opens the microphone and the camera as the user
    // joined and his rights allow.
}

// The view is placed by the layout at the next re-render.
void OVMeetingRoomWindowController::createRemoteCanvas(const std::string& uid) {
    std::lock_guard<std::recursive_mutex> lock(canvasMutex_);
    if (mapRemoteCanvas_.count(uid)) {
        ATHLogInfo(kRoomTag, "hasCanvas");
        return;
    }
    auto* view = new OVVideoRenderView(ui_->contentView);
    view->hide();
    if (auto canvas = OVVoltaneManager::sharedManager()->createRemoteVideoCanvasWithUid(uid, view))
        mapRemoteCanvas_[uid] = canvas;
    else
        delete view;
}

// The engine stops drawing into the canvas's view, and the view leaves
// whatever tile holds it.
void OVMeetingRoomWindowController::dropRemoteCanvas(const std::string& uid) {
    std::lock_guard<std::recursive_mutex> lock(canvasMutex_);
    auto it = mapRemoteCanvas_.find(uid);
    if (it == mapRemoteCanvas_.end()) return;
    OVVoltaneManager::sharedManager()->removeRemoteVideoCanvasWithUid(uid);
    if (QWidget* view = ov_canvasWidget(it->second)) {
        view->setParent(nullptr);
        view->deleteLater();
    }
    mapRemoteCanvas_.erase(it);
}

void OVMeetingRoomWindowController::voltaneRemoteUserDidChangeVideoLiveStatus(const std::string& uid, bool live) {
    if (live) {
        createRemoteCanvas(uid);
    } else {
        dropRemoteCanvas(uid);
    }
    if (auto meeting = currentMeeting()) meeting->setVideoStreamNotificationForMember(uid, live);
    updateMemberNumberAndSortedVideoMembers();
    if (mediaViewController_) mediaViewController_->updateSortedMemberInfo(sortedVideoMembers_);
    updateMemberAndRenderMediaView();
}

void OVMeetingRoomWindowController::voltaneRemoteUserDidChangeAudioLiveStatus(const std::string& uid, bool live) {
    if (auto meeting = currentMeeting()) meeting->setAudioStreamNotificationForMember(uid, live);
}

void OVMeetingRoomWindowController::voltaneDidReceiveRemoteVolumeIndications(
    const std::map<std::string, unsigned>& volumes) {
    if (mediaViewController_) mediaViewController_->updateRemoteVolumeIndications(volumes);
    nlohmann::json info = nlohmann::json::object();
    for (const auto& [uid, volume] : volumes) info[uid] = volume;
    platform::NotificationCenter::defaultCenter().post("didReceiveRemoteVolumeIndications", info);
}

void OVMeetingRoomWindowController::voltaneDidReceiveLocalVolumeIndication(unsigned volume) {
    if (mediaViewController_) mediaViewController_->updateLocalVolumeIndication(volume);
    platform::NotificationCenter::defaultCenter().post("didReceiveLocalVolumeIndication", nlohmann::json::object(),
                                                       std::any(volume));
}

void OVMeetingRoomWindowController::voltaneDidReceiveNetworkQualityIndicationForUser(const std::string& uid,
                                                                                     unsigned up, unsigned down) {
    if (mediaViewController_) mediaViewController_->updateBadNetwork(isBadNetwork(up, down), uid);
}

void OVMeetingRoomWindowController::voltaneDidLostConnection() {
    ATHLogInfo(kRoomTag, "voltaneDidLostConnection");
    closeForNetworkLoss();
}

void OVMeetingRoomWindowController::updateSharingStatus() {
    auto meeting = currentMeeting();
    if (!meeting || !mediaViewController_) return;
    followSharingMember(meeting->sharing());
}

void OVMeetingRoomWindowController::followSharingMember(const OVMemberInfoPtr& sharer) {
    if (!mediaViewController_) return;
    const std::uint64_t state = sharer ? sharer->sharing : 0;
    ATHLogInfo(kMeetingTag, "updateSharingStatus  = %llu, shareMemberInfo uid = %s, shareMemberInfo nick = %s",
               static_cast<unsigned long long>(state), sharer ? sharer->uid.c_str() : "",
               sharer ? sharer->name.c_str() : "");
    auto bridge = OVVoltaneManager::sharedManager();
    if (state != 0) {
        if (isMediaModeGrid_) {
            isMediaModeGrid_ = false;
            switchMediaViewController();
        }
        const std::uint64_t sub = OVUidConvertTool::subUidFromMainUid(std::strtoull(sharer->uid.c_str(), nullptr, 10));
        if (sub != 0) {
            subUidSharing_ = std::to_string(sub);
            bridge->disableRemoteVideoForUid(subUidSharing_, false);
        }
        mediaViewController_->startSharingMode(state);
        // The share's video may have gone live before its state arrived:
        // its canvas takes the centre now rather than at the next event.
        updateMemberAndRenderMediaView();
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(canvasMutex_);
        if (subUidSharing_.empty()) {
            for (const auto& [uid, canvas] : mapRemoteCanvas_) {
                if (!OVUidConvertTool::isSubUid(std::strtoull(uid.c_str(), nullptr, 10))) continue;
                subUidSharing_ = uid;
                ATHLogInfo(kMeetingTag, "updateSharingStatus  = %d, find subuid = %s", 0, uid.c_str());
            }
        }
    }
    if (!subUidSharing_.empty()) {
        ATHLogInfo(kMeetingTag, "updateSharingStatus  = %d, remove subuid = %s", 0, subUidSharing_.c_str());
        bridge->disableRemoteVideoForUid(subUidSharing_, true);
        dropRemoteCanvas(subUidSharing_);
        updateMemberAndRenderMediaView();
        subUidSharing_.clear();
    }
    mediaViewController_->stopSharingMode();
}

// ---- screen sharing ----

QMenu* OVMeetingRoomWindowController::actionScreenShareClick(bool popUp) {
    ensureScreenMenuViewModel();
    // Placed as the room's other toolbar menus are: two below the control.
    QMenu* menu = menuViewModelScreen_->actionClick(ui_->segmentScreen, QPoint(), false);
    if (popUp) OVMeetingMenuUtil::popUpToolbarMenu(menu, ui_->segmentScreen, this);
    return menu;
}

void OVMeetingRoomWindowController::ensureScreenMenuViewModel() {
    if (!menuViewModelScreen_) {
        QPointer<OVMeetingRoomWindowController> self(this);
        OVMeetingToolScreenMenuViewModel::Room room;
        room.meeting = [] {
            OVMeetingToolScreenMenuViewModel::Meeting m;
            auto meeting = currentMeeting();
            if (!meeting) return m;
            if (auto sharer = meeting->sharing()) m.sharingUid = sharer->uid;
            if (auto me = meeting->me()) {
                m.isAuditor = me->isAuditor;
                m.allowShare = me->allowShare;
            }
            return m;
        };
        room.startShare = [](std::uint64_t type) {
            if (auto meeting = currentMeeting()) meeting->startShare(type);
        };
        room.isFullScreen = [self] { return self && self->isFullScreen(); };
        room.exitFullScreen = [self] {
            if (self) self->showNormal();
        };
        room.showFullRecordWindow = [](const QRect& rect) { OVRouter::showFullRecordWindow(rect); };
        room.initMannualRecordWindow = [] {
            OVRouter::initMannualRecordWindow();
            return OVControllerHub::sharedHub().recordWindowController()->getRecordRegion();
        };
        room.showRecordWindow = [] {
            auto* frame = OVControllerHub::sharedHub().recordWindowController();
            frame->setContentHidden(false);
            frame->makeKeyAndOrderFront();
        };
        room.releaseRecordWindows = [] { OVRouter::releaseRecordWindows(); };
        room.closeMeetingRoomOnly = [] { OVRouter::closeMeetingRoomOnly(); };
        room.toast = [self](const std::string& text, double seconds) {
            if (self) OVToast::showInView(self, text, seconds);
        };
        room.loading = [](bool on) {
            if (on)
                OVLoading::showLoading();
            else
                OVLoading::hideLoading();
        };
        room.shareItem = [](QMenu* menu) -> QAction* { return OVMeetingMenuUtil::getShareScreenMenuItem(menu); };
        menuViewModelScreen_ =
            OVMeetingToolScreenMenuViewModel::create(std::move(room), OVVoltaneCaptureManager::sharedManager());
    }
}
