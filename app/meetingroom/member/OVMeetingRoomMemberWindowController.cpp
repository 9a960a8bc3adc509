#include "app/meetingroom/member/OVMeetingRoomMemberWindowController.h"

#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QWidgetAction>
#include <QVBoxLayout>

#include <utility>

#include "app/kit/OVColor.h"
#include "app/kit/OVViewAdditions.h"
#include "app/meetingroom/OVMeetingRoomDataHub.h"
#include "app/meetingroom/member/OVMemberInviteView.h"
#include "app/meetingroom/view/OVMeetingMenuUtil.h"
#include "app/meetingroom/view/OVMemberItemView.h"
#include "app/meetingroom/view/OVMemberVideoTitleView.h"
#include "framework/logging/ATHLogger.h"

namespace {
constexpr const char* kTag = "MemberList";

OVMemberInfoPtr titleRecord(bool OVMemberInfo::*flag) {
    auto r = std::make_shared<OVMemberInfo>();
    (*r).*flag = true;
    return r;
}
bool isTitle(const OVMemberInfoPtr& m) { return m && (m->isInviteTitle || m->isVideoTitle || m->isAudioTitle); }
}  // namespace

class OVMeetingRoomMemberWindowController::Listener : public OVMeetingDelegate {
public:
    explicit Listener(OVMeetingRoomMemberWindowController* w) : w_(w) {}
    void didMemberListReady(bool b) override {
        if (w_) w_->didMemberListReady(b);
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

private:
    QPointer<OVMeetingRoomMemberWindowController> w_;
};

OVMeetingRoomMemberWindowController::OVMeetingRoomMemberWindowController(QWidget* parent)
    : OVBaseWindowController(parent),
      inviteTitle_(titleRecord(&OVMemberInfo::isInviteTitle)),
      videoTitle_(titleRecord(&OVMemberInfo::isVideoTitle)),
      audioTitle_(titleRecord(&OVMemberInfo::isAudioTitle)) {
    setObjectName("OVMeetingRoomMemberWindowController");
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    // A child window goes with the window it belongs to: hidden while that
    // one is put away (during a screen share) and back when it returns.
    if (parent) parent->installEventFilter(this);
    setFixedWidth(kWidth);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("#OVMeetingRoomMemberWindowController { background: #2B2D33; } QLabel { color: white; }");
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    headerBgView_ = new QWidget(this);
    headerBgView_->setObjectName("headerBgView");
    headerBgView_->setAttribute(Qt::WA_StyledBackground);
    headerBgView_->setStyleSheet("#headerBgView { background: #2F3032; }");
    headerBgView_->setFixedHeight(40);
    auto* h = new QHBoxLayout(headerBgView_);
    memberNumberLabel_ = new QLabel("成员", headerBgView_);
    manageButton_ = new QPushButton("管理", headerBgView_);
    manageButton_->setFlat(true);
    manageButton_->setStyleSheet(
        QStringLiteral("color: %1; border: none;").arg(ov_colorWithHexString("#448AFF").name()));
    manageButton_->hide();
    h->addWidget(memberNumberLabel_);
    h->addStretch();
    h->addWidget(manageButton_);
    v->addWidget(headerBgView_);
    tableViewMember_ = new QTableWidget(0, 1, this);
    tableViewMember_->horizontalHeader()->hide();
    tableViewMember_->verticalHeader()->hide();
    tableViewMember_->horizontalHeader()->setStretchLastSection(true);
    tableViewMember_->setShowGrid(false);
    tableViewMember_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableViewMember_->setSelectionMode(QAbstractItemView::SingleSelection);
    tableViewMember_->setStyleSheet("QTableWidget { background: #2B2D33; border: none; }");
    OVTableContextMenu::install(tableViewMember_, this);
    v->addWidget(tableViewMember_);
    connect(manageButton_, &QPushButton::clicked, this, [this] {
        if (auto* m = manageButtonAction())
            m->popup(mapToGlobal(QPoint(tableViewMember_->width() - 2 - 128, headerBgView_->height() + 2)));
    });
}

bool OVMeetingRoomMemberWindowController::eventFilter(QObject* watched, QEvent* e) {
    // Only the application's own hiding and showing: a minimised window's
    // children are the window manager's business.
    if (watched == parentWidget() && !e->spontaneous()) {
        if (e->type() == QEvent::Hide && isVisible()) {
            hiddenWithParent_ = true;
            hide();
        } else if (e->type() == QEvent::Show && std::exchange(hiddenWithParent_, false)) {
            show();
            raise();
        }
    }
    return OVBaseWindowController::eventFilter(watched, e);
}

OVMeetingRoomMemberWindowController::~OVMeetingRoomMemberWindowController() {
    if (auto m = meeting_.lock(); m && listener_) m->removeDelegate(listener_.get());
}

void OVMeetingRoomMemberWindowController::windowDidLoad() {
    auto meeting = OVMeetingRoomDataHub::sharedHub().meeting();
    meeting_ = meeting;
    if (meeting) {
        listener_ = std::make_shared<Listener>(this);
        meeting->addDelegate(listener_);
    }
    reloadDataModel();
    reloadData();
}

void OVMeetingRoomMemberWindowController::reloadDataModel() {
    auto meeting = meeting_.lock();
    videoMembers_ = meeting ? meeting->videoMembers() : std::vector<OVMemberInfoPtr>{};
    audioMembers_ = meeting ? meeting->audioMembers() : std::vector<OVMemberInfoPtr>{};
    listMembers_ = {inviteTitle_};
    if (!videoMembers_.empty()) {
        listMembers_.push_back(videoTitle_);
        listMembers_.insert(listMembers_.end(), videoMembers_.begin(), videoMembers_.end());
    }
    if (!audioMembers_.empty()) {
        listMembers_.push_back(audioTitle_);
        listMembers_.insert(listMembers_.end(), audioMembers_.begin(), audioMembers_.end());
    }
}

OVMemberInfoPtr OVMeetingRoomMemberWindowController::rowAt(int row) const {
    return row >= 0 && row < int(listMembers_.size()) ? listMembers_[size_t(row)] : nullptr;
}

QWidget* OVMeetingRoomMemberWindowController::viewForRow(int row) const { return tableViewMember_->cellWidget(row, 0); }

void OVMeetingRoomMemberWindowController::reloadRow(int row) {
    const auto& m = listMembers_[size_t(row)];
    tableViewMember_->setRowHeight(row, row == 0 ? 50 : 35);
    if (m == inviteTitle_) {
        tableViewMember_->setCellWidget(row, 0, new OVMemberInviteView);
    } else if (m == videoTitle_ || m == audioTitle_) {
        auto* title = new OVMemberVideoTitleView;
        m == videoTitle_ ? title->updateVideoNum(qint64(videoMembers_.size()))
                         : title->updateAudioNum(qint64(audioMembers_.size()));
        tableViewMember_->setCellWidget(row, 0, title);
    } else {
        auto* item = qobject_cast<OVMemberItemView*>(viewForRow(row));
        if (!item) {
            item = new OVMemberItemView;
            tableViewMember_->setCellWidget(row, 0, item);
        }
        item->updateUI(m);
    }
}

void OVMeetingRoomMemberWindowController::reloadData() {
    tableViewMember_->clearContents();
    tableViewMember_->setRowCount(numberOfRowsInTableView());
    for (int row = 0; row < numberOfRowsInTableView(); ++row) reloadRow(row);
    lastReloadedRow_ = -1;
}

int OVMeetingRoomMemberWindowController::indexOf(const OVMemberInfoPtr& member) const {
    auto it = std::find(listMembers_.begin(), listMembers_.end(), member);
    return it == listMembers_.end() ? -1 : int(it - listMembers_.begin());
}

QMenu* OVMeetingRoomMemberWindowController::tableViewMenuForRows(QAbstractItemView*, const QList<int>& rows) {
    return rows.isEmpty() ? nullptr : menuForRow(rows.first());
}

QMenu* OVMeetingRoomMemberWindowController::menuForRow(int row) {
    auto m = rowAt(row);
    if (!m || isTitle(m)) return nullptr;
    menuViewModel_ = std::make_unique<OVMeetingMemberMenuViewModel>();
    return menuViewModel_->showMenuWithTargetUid(m->uid);
}

void OVMeetingRoomMemberWindowController::updateMemberNumberAndManageButton() {
    auto meeting = meeting_.lock();
    memberNumberLabel_->setText(QStringLiteral("成员 (%1)").arg(meeting ? meeting->members().size() : 0));
    auto me = meeting ? meeting->me() : nullptr;
    manageButton_->setVisible(me && me->isHost);
}

QMenu* OVMeetingRoomMemberWindowController::manageButtonAction() {
    auto meeting = meeting_.lock();
    if (!meeting) return nullptr;
    if (menuManage_) menuManage_->deleteLater();
    menuManage_ = ov_menuOnDarkGround(new QMenu(this));
    menuManage_->setMinimumWidth(200);
    auto add = [this](const QString& title, bool ticked, void (OVMeetingRoomMemberWindowController::*run)()) {
        auto* item =
            OVMeetingMenuUtil::getIconMenuItem(ticked ? "meeting_menu_icon_select" : "", title, 200, true, menuManage_);
        item->setCheckable(ticked);
        item->setChecked(ticked);
        connect(item, &QAction::triggered, this, [this, run] { (this->*run)(); });
        menuManage_->addAction(item);
    };
    add("全员禁用麦克风", !meeting->isAllAudioEnabled(),
        &OVMeetingRoomMemberWindowController::menuItemDisableAllMicAction);
    add("全员禁用摄像头", !meeting->isAllVideoEnabled(),
        &OVMeetingRoomMemberWindowController::menuItemDisableAllCameraAction);
    return menuManage_;
}

// The session's flags change when the service's broadcast comes back.
void OVMeetingRoomMemberWindowController::menuItemDisableAllMicAction() {
    ATHLogInfo(kTag, "menuItemDisableAllMicAction");
    if (auto m = meeting_.lock()) m->setAllMemberAudioRight(!m->isAllAudioEnabled(), m->isAllVideoEnabled());
}

void OVMeetingRoomMemberWindowController::menuItemDisableAllCameraAction() {
    ATHLogInfo(kTag, "menuItemDisableAllCameraAction");
    if (auto m = meeting_.lock()) m->setAllMemberAudioRight(m->isAllAudioEnabled(), !m->isAllVideoEnabled());
}

void OVMeetingRoomMemberWindowController::didMemberListReady(bool) {
    auto meeting = meeting_.lock();
    ATHLogInfo(kTag, "didMemberListReady with members count=%zu", meeting ? meeting->members().size() : 0);
    reloadDataModel();
    reloadData();
    updateMemberNumberAndManageButton();
}

void OVMeetingRoomMemberWindowController::didAddMember(const OVMemberInfoPtr& member) {
    ATHLogInfo(kTag, "didAddMember with uid=%s", member ? member->uid.c_str() : "");
    reloadDataModel();
    reloadData();
    updateMemberNumberAndManageButton();
}

void OVMeetingRoomMemberWindowController::didRemoveMember(const OVMemberInfoPtr& member) {
    ATHLogInfo(kTag, "didRemoveMember with uid=%s", member ? member->uid.c_str() : "");
    reloadDataModel();
    reloadData();
    updateMemberNumberAndManageButton();
}

// A member who keeps his place redraws one row; a move redraws the table.
void OVMeetingRoomMemberWindowController::didUpdateMember(const OVMemberInfoPtr& member) {
    const int before = indexOf(member);
    reloadDataModel();
    const int after = indexOf(member);
    if (before < 0 || after < 0) {
        ATHLogInfo(kTag, "didUpdateMember error with index1=%d index2=%d", before, after);
        reloadData();
    } else if (before == after && tableViewMember_->rowCount() == numberOfRowsInTableView()) {
        reloadRow(after);
        lastReloadedRow_ = after;
    } else {
        reloadData();
    }
    updateMemberNumberAndManageButton();
}

void OVMeetingRoomMemberWindowController::windowWillCloseEvent() {
    if (auto m = meeting_.lock(); m && listener_) m->removeDelegate(listener_.get());
    listener_.reset();
}
