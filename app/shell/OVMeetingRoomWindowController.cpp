#include "app/shell/OVMeetingRoomWindowController.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QMessageBox>
#include <QTimer>

#include "analytics/base/StatvoApplication.h"
#include "app/common/OVStatistic.h"
#include "app/home/OVInvitedWindowController.h"
#include "app/kit/OVAlert.h"
#include "app/kit/OVImageNamed.h"
#include "app/kit/OVToast.h"
#include "app/meeting/OVMeeting.h"
#include "app/meeting/OVMeetingInfo.h"
#include "app/meeting/OVParlenManager.h"
#include "app/meetingroom/OVMeetingRoomDataHub.h"
#include "app/meetingroom/OVMeetingRoomLogicHub.h"
#include "app/meetingroom/member/OVMeetingRoomMemberWindowController.h"
#include "app/meetingroom/view/OVGridMediaViewController.h"
#include "app/shell/OVControllerHub.h"
#include "app/shell/AppDelegate.h"
#include "framework/logging/ATHLogger.h"
#include "ui_OVMeetingRoomWindowController.h"

namespace {
constexpr const char* kRoomTag = "MeetingRoom";
constexpr const char* kMeetingTag = "Meeting";
const std::string kRule(64, '=');

std::shared_ptr<OVMeeting> currentMeeting() { return OVMeetingRoomDataHub::sharedHub().meeting(); }

void setButtonImage(QAbstractButton* button, const QString& name) {
    button->setProperty("ov_imageName", name);
    button->setIcon(QIcon(ov_imageNamed(name, button->iconSize())));
}
}  // namespace

// The session holds its listeners weakly; this one lives with the window
// and forwards to it while it exists.
class OVMeetingRoomWindowController::Listener : public OVMeetingDelegate {
public:
    explicit Listener(OVMeetingRoomWindowController* w) : w_(w) {}
    void didMemberListReady(bool b) override { if (w_) w_->didMemberListReady(b); }
    void didUpdateMeeting() override { if (w_) w_->didUpdateMeeting(); }
    void didAddMember(const OVMemberInfoPtr& m) override { if (w_) w_->didAddMember(m); }
    void didRemoveMember(const OVMemberInfoPtr& m) override { if (w_) w_->didRemoveMember(m); }
    void didUpdateMember(const OVMemberInfoPtr& m) override { if (w_) w_->didUpdateMember(m); }
    void didSelfChangeRole(bool a) override { if (w_) w_->didSelfChangeRole(a); }
    void didSelfBeAuditorWhileEnter() override { if (w_) w_->didSelfBeAuditorWhileEnter(); }
    void didExitMeetingWithReason(const std::string& r) override { if (w_) w_->didExitMeetingWithReason(r); }
    void didAssignVideoMemberRoleFailedWithReason(const std::string& r) override {
        if (w_) w_->didAssignVideoMemberRoleFailedWithReason(r);
    }
    void didSelfDisconnectMemberList() override { if (w_) w_->didSelfDisconnectMemberList(); }
    void didServiceTimeOutDisconnect() override { if (w_) w_->didServiceTimeOutDisconnect(); }
    void didSelfStillSharingStatus() override { if (w_) w_->didSelfStillSharingStatus(); }

private:
    QPointer<OVMeetingRoomWindowController> w_;
};

OVMeetingRoomTitleTextField::OVMeetingRoomTitleTextField(QWidget* parent) : QWidget(parent) {
    setObjectName("titleTextField");
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 5, 0, 0);
    h->setSpacing(0);
    text_ = new QLabel(this);
    QFont f;
    f.setPointSize(13);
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

OVMeetingRoomWindowController::OVMeetingRoomWindowController(QWidget* parent)
    : OVBaseWindowController(parent), ui_(std::make_unique<Ui::OVMeetingRoomWindowController>()) {
    ui_->setupUi(this);
    setObjectName("OVMeetingRoomWindowController");
    setAttribute(Qt::WA_StyledBackground);
    connect(ui_->buttonMember, &QPushButton::clicked, this, [this] { onMemberClick(); });
    connect(ui_->buttonMediaMode, &QToolButton::clicked, this, [this] { actionMediaModelClick(); });
    connect(ui_->buttonInvite, &QPushButton::clicked, this, [this] {
        QTimer::singleShot(100, this, [this] { showInvitedWindowController(); });
    });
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
    ui_->textFieldMeetingID->setText(QStringLiteral("ID:%1").arg(QString::fromStdString(meeting->info().meetingId)));
    setWindowTitle(ui_->textFieldMeetingID->text());
    titleTextField_ = new OVMeetingRoomTitleTextField(ui_->titlebarContainerView);
    ui_->titleLayout->insertWidget(3, titleTextField_);
    titleTextField_->setTitle(QString::fromStdString(meeting->info().topic), false);
    // 3. The layout.
    auto* content = new QHBoxLayout(ui_->contentView);
    content->setContentsMargins(0, 0, 0, 0);
    grid_ = new OVGridMediaViewController(ui_->contentView);
    content->addWidget(grid_);
    mediaViewController_ = grid_;
    setButtonImage(ui_->buttonMediaMode, "mode_gallery_icon");
    // 6. The stored layout choice.
    if (OVMeetingConfigUtil::isGridViewMode()) {
        isMediaModeGrid_ = true;
        switchMediaViewController();
    }
    // 7. The member window, docked beside this one.
    memberWindowController_ = new OVMeetingRoomMemberWindowController(this);
    memberWindowController_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    memberWindowController_->windowDidLoad();
    syncMemberListWindowPositionAndSize();
    memberWindowController_->show();
    OVControllerHub::sharedHub().setMemberWindowController(memberWindowController_);
    // 8. The count and the video members; the local icons as joined.
    updateMemberNumberAndSortedVideoMembers();
    mediaViewController_->updateSortedMemberInfo(sortedVideoMembers_);
    updateMemberAndRenderMediaView();
    updateSelfMeetingStatus(meeting->me());
}

QWidget* OVMeetingRoomWindowController::showInvitedWindowController() {
    auto meeting = currentMeeting();
    if (!meeting) return nullptr;
    auto* w = new OVInvitedWindowController;
    w->setWindowModality(Qt::ApplicationModal);
    w->center();
    w->configureMeetingInfo(meeting->info());
    w->setShowType(4);
    OVReporter::reportInviteViewAppear(1, 4, 0, std::strtoull(meeting->info().meetingId.c_str(), nullptr, 10));
    w->makeKeyAndOrderFront();
    return w;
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
    const QScreen* screen = QGuiApplication::primaryScreen();
    const bool inside = isFullScreen() || isMaximized() || (screen && f.width() == screen->geometry().width());
    const int w = memberWindowController_->width();
    const int x = f.x() + contentWidth - (inside ? w : 0);
    const int h = inside ? height() : f.height();
    memberWindowController_->setGeometry(x, f.y(), w, h);
}

void OVMeetingRoomWindowController::resizeEvent(QResizeEvent* e) {
    OVBaseWindowController::resizeEvent(e);
    syncMemberListWindowPositionAndSize();
}

// With one screen, the member window goes while it would leave the screen
// on the right, and comes back with the window.
void OVMeetingRoomWindowController::moveEvent(QMoveEvent* e) {
    OVBaseWindowController::moveEvent(e);
    if (!memberWindowController_ || QGuiApplication::screens().size() != 1) return syncMemberListWindowPositionAndSize();
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    if (frameGeometry().x() + width() > visible.width()) {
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
    if (e->type() == QEvent::WindowStateChange) syncMemberListWindowPositionAndSize();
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

// Both modes show the grid layout until the gallery exists; the choice is
// stored and shown on the mode button.
void OVMeetingRoomWindowController::switchMediaViewController() {
    OVMeetingConfigUtil::saveGridViewMode(isMediaModeGrid_);
    setButtonImage(ui_->buttonMediaMode, isMediaModeGrid_ ? "mode_grid_icon" : "mode_gallery_icon");
    mediaViewController_->updateSortedMemberInfo(sortedVideoMembers_);
    updateMemberAndRenderMediaView();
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
    mediaViewController_->updateSortedCanvasMap(&mapRemoteCanvas_);
    ATHLogInfo(kMeetingTag, "updateMemberAndRenderMediaView , RemoteCanvas Count:%zu", mapRemoteCanvas_.size());
}

// ---- the meeting's events ----

void OVMeetingRoomWindowController::didMemberListReady(bool) {
    ATHLogInfo(kRoomTag, "didMemberListReady");
    updateMemberNumberAndSortedVideoMembers();
    mediaViewController_->updateSortedMemberInfo(sortedVideoMembers_);
    updateMemberAndRenderMediaView();
    if (auto meeting = currentMeeting()) updateSelfMeetingStatus(meeting->me());
}

void OVMeetingRoomWindowController::didUpdateMeeting() {
    ATHLogInfo(kRoomTag, "didUpdateMeeting");
    updateLockState();
    if (auto meeting = currentMeeting()) updateSelfMeetingStatus(meeting->me());
}

void OVMeetingRoomWindowController::didAddMember(const OVMemberInfoPtr&) {
    ATHLogInfo(kRoomTag, "didAddMember");
    updateMemberNumberAndSortedVideoMembers();
    mediaViewController_->updateSortedMemberInfo(sortedVideoMembers_);
    if (auto meeting = currentMeeting()) updateSelfMeetingStatus(meeting->me());
}

void OVMeetingRoomWindowController::didRemoveMember(const OVMemberInfoPtr& member) {
    ATHLogInfo(kRoomTag, "didRemoveMember with uid=%s", member ? member->uid.c_str() : "");
    updateMemberNumberAndSortedVideoMembers();
    mediaViewController_->updateSortedMemberInfo(sortedVideoMembers_);
    if (member) mapRemoteCanvas_.erase(member->uid);
    updateMemberAndRenderMediaView();
}

void OVMeetingRoomWindowController::didUpdateMember(const OVMemberInfoPtr& member) {
    ATHLogInfo(kRoomTag, "didUpdateMember");
    if (member && member->isMe()) updateSelfMeetingStatus(member);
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

// The user's close asks first; the sheet's answer decides.
bool OVMeetingRoomWindowController::windowShouldClose() {
    if (leaving_) return true;
    if (closingSheet_) return false;
    OVReporter::reportLeaveMeetingClick();
    auto meeting = currentMeeting();
    const bool host = meeting && meeting->me() && meeting->me()->isHost;
    QPointer<OVMeetingRoomWindowController> self(this);
    if (host) {
        closingSheet_ = OVAlert::ov_beginSheetModalForWindow(
            this, OVAlert::Critical, "退出会议", "结束会议后，所有与会成员将离开会议并解散会议室",
            [self](int answer) {
                if (!self || answer == OVAlert::kFirstButtonReturn) return;
                const bool end = answer == OVAlert::kFirstButtonReturn + 2;
                OVReporter::reportLeaveMeetingAlertClick(end);
                // Ending keeps the window until the session reports the exit.
                if (end) {
                    if (auto m = currentMeeting()) m->endMeeting();
                } else {
                    QTimer::singleShot(0, self, [self] { if (self) self->closeWithoutAsking(); });
                }
            },
            {"取消", "离开会议", "结束会议"});
    } else {
        closingSheet_ = OVAlert::ov_beginSheetModalForWindow(
            this, OVAlert::Critical, "退出会议", "关闭窗口将退出会议，确认退出吗？",
            [self](int answer) {
                if (!self || answer == OVAlert::kFirstButtonReturn) return;
                OVReporter::reportLeaveMeetingAlertClick(false);
                QTimer::singleShot(0, self, [self] { if (self) self->closeWithoutAsking(); });
            },
            {"取消", "确定"});
    }
    return false;
}

void OVMeetingRoomWindowController::windowWillCloseEvent() {
    for (int i = 0; i < 3; ++i) ATHLogInfo(kMeetingTag, "%s", kRule.c_str());
    ATHLogInfo(kMeetingTag, "windowWillClose, will leave brisca, parlen, etc...");
    if (memberWindowController_) memberWindowController_->close();
    auto meeting = currentMeeting();
    if (meeting && listener_) meeting->removeDelegate(listener_.get());
    OVRouter::releaseMeetingRoom();
    OVRouter::releaseRecordWindows();
    OVMeetingRoomLogicHub::sharedHub().destoryAllLogic();
    if (meeting) {
        OVParlenManager::sharedManager()->leaveChatRoomWithCompletionHandler(nullptr);
        meeting->leaveMeeting();
    }
    OVMeetingRoomDataHub::sharedHub().setMeeting(nullptr);
    platform::NotificationCenter::defaultCenter().removeObserver(std::exchange(observerTerminate_, {}));
    ATHLogInfo(kMeetingTag, "%s", kRule.c_str());
}
