#include "app/home/OVMainMeetingViewController.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "client/account/OVLoginManager.h"
#include "shared/OVLoggerSetup.h"
#include "app/kit/OVAlert.h"
#include "client/common/OVStatistic.h"
#include "app/home/OVEditMeetingWindowController.h"
#include "app/home/OVInvitedWindowController.h"
#include "app/home/OVMeetingListLoader.h"
#include "service_middleware/requests/OVMeetingServices.h"

QMessageBox* OVRunCancelMeetingConfirmation(QWidget* window, std::uint64_t meetingId, QObject* guard,
                                            std::function<void()> cancelled) {
    OVLogInfo("Meeting", "取消开始弹窗");
    QPointer<QObject> self(guard);
    return OVAlert::ov_beginSheetModalForWindow(
        window, OVAlert::Critical, QObject::tr("提示"), QObject::tr("确定取消当前会议？"),
        [self, meetingId, cancelled](int response) {
            if (!self || response != OVAlert::kFirstButtonReturn) return;
            auto q = std::make_shared<ovm::MeetingCancleReq>();
            q->set_uid(OVLoginManager::sharedInstance()->uid());
            q->set_meetingid(meetingId);
            CSIService::requestWithParams<OVCancelMeetingService>(
                q,
                [self, cancelled](std::shared_ptr<CSIService>, const std::any&) {
                    if (self && cancelled) cancelled();
                },
                [](std::shared_ptr<CSIService>, const std::optional<platform::Error>&) {});
        },
        {QObject::tr("确定"), QObject::tr("取消")});
}

OVMainMeetingViewController::OVMainMeetingViewController(QWidget* parent) : OVBaseViewController(parent) {
    // White as the home tab, not the window's grey.
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 20, 0, 0);
    v->setSpacing(20);
    auto* top = new QHBoxLayout;
    popUpButton_ = new QComboBox(this);
    popUpButton_->addItems({tr("会议安排"), tr("已结束")});
    popUpButton_->setFixedSize(92, 22);
    top->addStretch();
    top->addWidget(popUpButton_);
    top->addSpacing(20);
    v->addLayout(top);
    meetingTableView_ = new OVMainMeetingTableView(this);
    meetingTableView_->setDelegate(this);
    meetingTableView_->setIsArrangeList(false);  // joins from this tab are type 2
    v->addWidget(meetingTableView_, 1);
    connect(popUpButton_, &QComboBox::activated, this, [this] { handlePopBtn(); });
    connect(meetingTableView_, &OVMainMeetingTableView::joinRequested, this,
            &OVMainMeetingViewController::joinRequested);
    connect(meetingTableView_, &OVMainMeetingTableView::editRequested, this,
            [](const Orvane::MeetingStatus& m) { OVEditMeetingWindowController::showWindow(m); });
    connect(meetingTableView_, &OVMainMeetingTableView::inviteRequested, this, [](const Orvane::MeetingStatus& m) {
        const std::int64_t showType = OVInvitedWindowController::listShowType(m);
        OVReporter::reportInviteViewAppear(1, showType, 0, m.meetingid());
        OVInvitedWindowController::showWindow(m, true, showType);
    });
    connect(meetingTableView_, &OVMainMeetingTableView::cancelMeetingStatus, this,
            &OVMainMeetingViewController::tableViewCancelMeetingStatus);
}

void OVMainMeetingViewController::viewDidAppear() { handlePopBtn(); }

void OVMainMeetingViewController::viewDidDisappear() {}

// The list chosen shows what it held until the first page of its new load
// arrives, and stays as it was when the load fails.
void OVMainMeetingViewController::handlePopBtn() {
    OVLogInfo("Meeting", "handlePopBtn " + std::to_string(popUpButton_->currentIndex()));
    if (popUpButton_->currentIndex() == 0) {
        reloadMeetingOrder();
    } else if (popUpButton_->currentIndex() == 1) {
        meetingTableView_->setDataSourceArray(end_.meetings.get(), end_.failed);
        getMeetingEndList();
    }
}

void OVMainMeetingViewController::reloadMeetingOrder() {
    if (popUpButton_->currentIndex() == 0)
        meetingTableView_->setDataSourceArray(arrang_.meetings.get(), arrang_.failed);
    getArrangMeetingList();
}

void OVMainMeetingViewController::getArrangMeetingList() {
    loadList(arrang_, 0, &OVGetArrangeMeetingListService::getArrangeMeetingList);
}

void OVMainMeetingViewController::getMeetingEndList() {
    loadList(end_, 1, &OVGetMeetingEndListService::getMeetingEndList);
}

void OVMainMeetingViewController::loadList(OVMeetingListState& list, int item, OVMeetingPageFetch fetch) {
    OVReloadMeetingList(list, this, fetch, false, [this, &list, item] {
        if (popUpButton_->currentIndex() != item) return;
        meetingTableView_->setDataSourceArray(list.meetings.get(), list.failed);
    });
}

void OVMainMeetingViewController::tableViewCancelMeetingStatus(const Orvane::MeetingStatus& meeting, int) {
    QPointer<OVMainMeetingViewController> self(this);
    cancelSheet_ = OVRunCancelMeetingConfirmation(window(), meeting.meetingid(), this, [self] {
        if (self) self->reloadMeetingOrder();
    });
}
