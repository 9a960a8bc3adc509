#include "app/home/OVMainHomeViewController.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/account/OVLoginManager.h"
#include "shared/OVLoggerSetup.h"
#include "client/common/OVStatistic.h"
#include "client/meeting/OVMeeting.h"
#include "client/models/OVModels.h"
#include "app/kit/OVLoading.h"
#include "app/kit/OVToast.h"
#include "app/home/OVEditMeetingWindowController.h"
#include "app/home/OVInvitedWindowController.h"
#include "app/home/OVMainMeetingViewController.h"
#include "platform/foundation/UserDefaults.h"
#include "app/home/OVMeetingListLoader.h"
#include "service_middleware/requests/OVMeetingServices.h"

OVMainHomeViewController::OVMainHomeViewController(QWidget* parent) : OVBaseViewController(parent) {
    setupUI();

    // Asked once per home tab; a failed request leaves the strip collapsed.
    QPointer<OVMainHomeViewController> self(this);
    OVGetPresetDocService::getPresetDoc([self](std::shared_ptr<::OVPresetDoc> doc) {
        if (self && doc) self->setAdView(doc->document);
    });

    refreshTimer_.setInterval(30000);
    connect(&refreshTimer_, &QTimer::timeout, this, &OVMainHomeViewController::refreshTableView);
}

OVMainHomeViewController::~OVMainHomeViewController() = default;

// Top to bottom: the promotion strip, the header cards, the upcoming/recent
// strip and the meeting list.
void OVMainHomeViewController::setupUI() {
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    // Collapsed until a preset document asks for it.
    mainHeaderAdView_ = new OVMainHeaderAdView(this);
    mainHeaderAdView_->setFixedHeight(0);
    mainHeaderAdView_->setVisible(false);
    v->addWidget(mainHeaderAdView_);
    connect(mainHeaderAdView_, &OVMainHeaderAdView::inviteButtonAction, this,
            &OVMainHomeViewController::downloadInvitationRequested);

    mainHeaderView_ = new OVMainHeaderView(this);
    v->addWidget(mainHeaderView_);
    connect(mainHeaderView_, &OVMainHeaderView::didSelectedButtonType, this,
            &OVMainHomeViewController::mainHeaderViewDidSelectButtonType);

    headerTabView_ = new OVMainzHomeHeaderTabView(this);
    v->addWidget(headerTabView_);
    v->addSpacing(5);
    connect(headerTabView_, &OVMainzHomeHeaderTabView::didSelectedButtonItem, this,
            [this](QPushButton*, int index) { didSelectedButtonItemAtIndex(index); });

    meetingTableView_ = new OVMainMeetingTableView(this);
    meetingTableView_->setDelegate(this);
    v->addWidget(meetingTableView_, 1);
    connect(meetingTableView_, &OVMainMeetingTableView::joinRequested, this, &OVMainHomeViewController::joinRequested);
    connect(meetingTableView_, &OVMainMeetingTableView::cancelMeetingStatus, this,
            &OVMainHomeViewController::tableViewCancelMeetingStatus);
    connect(meetingTableView_, &OVMainMeetingTableView::editRequested, this,
            [this](const Orvane::MeetingStatus& m) { editWindow_ = OVEditMeetingWindowController::showWindow(m); });
    connect(meetingTableView_, &OVMainMeetingTableView::inviteRequested, this, [this](const Orvane::MeetingStatus& m) {
        const std::int64_t showType = OVInvitedWindowController::listShowType(m);
        OVReporter::reportInviteViewAppear(1, showType, 0, m.meetingid());
        OVInvitedWindowController::showWindow(m, true, showType);
        emit invitationRequested(m);
    });
}

OVInvitedWindowController* OVMainHomeViewController::invitedWindow() const { return invitedWindow_; }

QPushButton* OVMainHomeViewController::headerButton(unsigned type) const {
    const auto& buttons = mainHeaderView_->buttonsArray();
    return type < buttons.size() ? buttons[type] : nullptr;
}
QPushButton* OVMainHomeViewController::stripButton(int index) const {
    const auto& buttons = headerTabView_->buttonItems();
    return index >= 0 && std::size_t(index) < buttons.size() ? buttons[std::size_t(index)] : nullptr;
}
QPushButton* OVMainHomeViewController::adInviteButton() const { return mainHeaderAdView_->inviteButton(); }
QLabel* OVMainHomeViewController::adWechatLabel() const { return mainHeaderAdView_->wechatLabel(); }

void OVMainHomeViewController::setAdView(const nlohmann::json& presetDoc) {
    const nlohmann::json* invite =
        presetDoc.is_object() && presetDoc.contains("inviteDownload") ? &presetDoc["inviteDownload"] : nullptr;
    if (!invite || !invite->is_object()) return;
    // Read as the invitation windows read it: a number, or a text with a
    // number in it ("1"), counts by its value.
    const auto model = OVInviteDownload::modelObjectWithDictionary(*invite);
    if (!model || model->isShow == 0) return;
    mainHeaderAdView_->setFixedHeight(50);
    mainHeaderAdView_->setVisible(true);
    mainHeaderAdView_->setPresetDoc(presetDoc);
}

void OVMainHomeViewController::viewWillAppear() {
    didSelectedButtonItemAtIndex(currentIndex_);
    OVStatistic::reportWithEventId(OVStatEventIdHomePage, OVStatActHomePageAppear, nlohmann::json::object());
}

void OVMainHomeViewController::viewDidAppear() {
    if (!refreshTimer_.isActive()) refreshTimer_.start();
}

void OVMainHomeViewController::viewDidDisappear() { refreshTimer_.stop(); }

// Redraws the rows (today/tomorrow, whether a meeting can still be edited);
// nothing is fetched.
void OVMainHomeViewController::refreshTableView() { meetingTableView_->reloadData(); }

void OVMainHomeViewController::mainHeaderViewDidSelectButtonType(unsigned type) {
    switch (type) {
        case Arrange: {
            OVLogInfo("Meeting", "安排会议");
            OVStatistic::reportWithEventId(OVStatEventIdHomePage, OVStatActArrangeMeetingClick,
                                           nlohmann::json::object());
            QPointer<OVMainHomeViewController> self(this);
            editWindow_ = OVEditMeetingWindowController::showWindow(
                std::nullopt, [self](const ovm::MeetingOrderReq& q, const ovm::MeetingOrderRes& r, const QString& pwd) {
                    if (!self) return;
                    const auto meeting = OVEditMeetingWindowController::scheduledMeeting(q, r, pwd);
                    OVReporter::reportInviteViewAppear(1, 2, 0, meeting.meetingid());
                    // One invitation window serves every later schedule too.
                    if (!self->invitedWindow_)
                        self->invitedWindow_ = OVInvitedWindowController::showWindow(meeting, false);
                    else
                        self->invitedWindow_->setMeetingStatus(meeting);
                    self->invitedWindow_->center();
                    self->invitedWindow_->makeKeyAndOrderFront();
                    emit self->invitationRequested(meeting);
                });
            break;
        }
        case QuickStart: {
            OVLogInfo("Meeting", "快速开始");
            OVStatistic::reportWithEventId(OVStatEventIdHomePage, OVStatActQuickStartMeetingClick,
                                           nlohmann::json::object());
            emit quickStartRequested();
            OVLoading::showLoading();
            auto meeting = std::make_shared<OVMeeting>();
            meeting->joinType = OVJoinTypeQuickStart;
            auto mgr = OVLoginManager::sharedInstance();
            QPointer<OVMainHomeViewController> self(this);
            meeting->quickStartMeeting(mgr->user() ? mgr->user()->nick() : std::string(),
                                       [self, meeting](std::int64_t code, const std::string& message) {
                                           OVLoading::hideLoading();
                                           if (code == 0) {
                                               if (self) emit self->meetingJoined(meeting);
                                               return;
                                           }
                                           // The failure is told over the home window for a
                                           // moment; a start that ended with -1 is not told.
                                           if (self && code != -1) OVToast::showInView(self->window(), message, 3);
                                           OVMeeting::logoutParlen();
                                       });
            break;
        }
        case Join: {
            OVLogInfo("Meeting", "加入会议");
            OVStatistic::reportWithEventId(OVStatEventIdHomePage, OVStatActJoinMeetingClick, nlohmann::json::object());
            const auto ids =
                platform::UserDefaults::standardUserDefaults()->objectForKey("kOVMeetingIdListUserDefaults");
            QString first;
            if (ids.is_array() && !ids.empty() && ids[0].is_string())
                first = QString::fromStdString(ids[0].get<std::string>());
            emit joinRequested(first, false, OVJoinTypeHome);
            break;
        }
        default:
            break;
    }
}

// A list loaded again keeps showing what it held until the first page of
// the new load arrives: an outage must not read as "no meetings".
void OVMainHomeViewController::didSelectedButtonItemAtIndex(int index) {
    currentIndex_ = index;
    if (index == 0) {
        meetingTableView_->setIsArrangeList(true);
        meetingTableView_->setDataSourceArray(arrang_.meetings.get(), arrang_.failed);
        getArrangMeetingList();
    } else if (index == 1) {
        meetingTableView_->setIsArrangeList(false);
        meetingTableView_->setDataSourceArray(join_.meetings.get(), join_.failed);
        getMeetingJoinList();
    }
}

void OVMainHomeViewController::reloadMeetingOrder() { getArrangMeetingList(); }

void OVMainHomeViewController::getArrangMeetingList() {
    loadList(arrang_, 0, &OVGetArrangeMeetingListService::getArrangeMeetingList, true);
}

void OVMainHomeViewController::getMeetingJoinList() {
    loadList(join_, 1, &OVGetMeetingJoinListService::getMeetingJoinList, false);
}

void OVMainHomeViewController::loadList(OVMeetingListState& list, int index, OVMeetingPageFetch fetch,
                                        bool skipDuplicates) {
    OVReloadMeetingList(list, this, fetch, skipDuplicates, [this, &list, index] {
        if (currentIndex_ != index) return;
        meetingTableView_->setDataSourceArray(list.meetings.get(), list.failed);
    });
}

void OVMainHomeViewController::tableViewCancelMeetingStatus(const Orvane::MeetingStatus& meeting, int) {
    QPointer<OVMainHomeViewController> self(this);
    cancelSheet_ = OVRunCancelMeetingConfirmation(window(), meeting.meetingid(), this, [self] {
        if (self) self->reloadMeetingOrder();
    });
}
