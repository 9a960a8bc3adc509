#include "app/sharing/OVMeetingToolScreenMenuViewModel.h"

#include <QAbstractButton>
#include <QMenu>
#include <QTimer>

#include "shared/OVLoggerSetup.h"
#include "client/common/OVStatistic.h"
#include "app/kit/OVImageNamed.h"
#include "app/kit/OVViewAdditions.h"
#include "app/sharing/OVVoltaneCaptureManager.h"
#include "platform/dispatch/DispatchQueue.h"

std::shared_ptr<OVMeetingToolScreenMenuViewModel> OVMeetingToolScreenMenuViewModel::create(
    Room room, std::shared_ptr<OVVoltaneCaptureManager> capture) {
    return std::shared_ptr<OVMeetingToolScreenMenuViewModel>(
        new OVMeetingToolScreenMenuViewModel(std::move(room), std::move(capture)));
}

OVMeetingToolScreenMenuViewModel::OVMeetingToolScreenMenuViewModel(Room room,
                                                                   std::shared_ptr<OVVoltaneCaptureManager> capture)
    : room_(std::move(room)), capture_(std::move(capture)) {}

OVMeetingToolScreenMenuViewModel::~OVMeetingToolScreenMenuViewModel() {
    OVLogInfo("MeetingRoom", "OVMeetingToolScreenMenuViewModel dealloc");
    OVLogInfo("MeetingRoom",
              "OVMeetingToolScreenMenuViewModel recordStatus = " + std::to_string(capture_->recordStatus()));
    if (capture_->recordStatus() != 0) capture_->closeScreenRecord();
    if (recordSelectWinController_) delete recordSelectWinController_.data();
}

std::shared_ptr<OVMeetingToolScreenMenuViewModel> OVMeetingToolScreenMenuViewModel::viewModelWithParentView(
    QAbstractButton* control, Room room, std::shared_ptr<OVVoltaneCaptureManager> capture) {
    auto model = create(std::move(room), std::move(capture));
    model->viewParent_ = control;
    if (control) {
        std::weak_ptr<OVMeetingToolScreenMenuViewModel> weak = model;
        QObject::connect(control, &QAbstractButton::clicked, control, [weak] {
            if (auto self = weak.lock()) self->actionClick();
        });
    }
    return model;
}

QMenu* OVMeetingToolScreenMenuViewModel::actionClick(bool popUp) {
    if (!viewParent_) return nullptr;
    return actionClick(viewParent_, QPoint(0, viewParent_->height()), popUp);
}

QMenu* OVMeetingToolScreenMenuViewModel::actionClick(QWidget* parent, QPoint position, bool popUp) {
    OVReporter::reportOpenShare(true);
    auto* menu = ov_menuOnDarkGround(new QMenu(parent));
    menu->setAttribute(Qt::WA_DeleteOnClose, true);
    QAction* item = room_.shareItem ? room_.shareItem(menu) : nullptr;
    if (item) {
        menu->addAction(item);
    } else {
        item = menu->addAction(ov_iconNamed("meeting_menu_icon_share", QSize(16, 16)), "分享屏幕");
        item->setProperty("ov_imageName", "meeting_menu_icon_share");
    }
    item->setData(4);
    item->setEnabled(true);
    std::weak_ptr<OVMeetingToolScreenMenuViewModel> weak = weak_from_this();
    QObject::connect(item, &QAction::triggered, menu, [weak] {
        if (auto self = weak.lock()) self->actionMenuShareItemSelect();
    });
    if (popUp) menu->popup(parent ? parent->mapToGlobal(position) : position);
    return menu;
}

bool OVMeetingToolScreenMenuViewModel::checkIfCanStartShare() {
    const Meeting m = room_.meeting ? room_.meeting() : Meeting{};
    auto toast = [&](const std::string& text, double seconds) {
        if (room_.toast) room_.toast(text, seconds);
    };
    if (m.sharingUid) {
        OVLogInfo("MeetingRoom", "checkIfCanStartShare with sharing uid=" + *m.sharingUid);
        toast("当前已经有人在分享了", 3);
        return false;
    }
    if (m.isAuditor) {
        toast("语音席成员无法开启该功能", 2);
        return false;
    }
    if (m.allowShare) return true;
    OVLogInfo("MeetingRoom", "checkIfCanStartShare with allowShare=NO");
    toast("您没有分享的权限", 3);
    return false;
}

void OVMeetingToolScreenMenuViewModel::actionMenuShareItemSelect() {
    if (!checkIfCanStartShare()) {
        OVLogInfo("MeetingRoom", "actionMenuShareItemSelect first time check failed");
        OVReporter::reportOpenShareScreen(false);
        return;
    }
    OVReporter::reportOpenShareScreen(true);
    if (room_.isFullScreen && room_.isFullScreen()) {
        if (room_.exitFullScreen) room_.exitFullScreen();
        std::weak_ptr<OVMeetingToolScreenMenuViewModel> weak = weak_from_this();
        QTimer::singleShot(1000, [weak] {
            if (auto self = weak.lock()) self->showRecordSelect();
        });
        return;
    }
    showRecordSelect();
}

void OVMeetingToolScreenMenuViewModel::showRecordSelect() {
    // A picker still waiting to come up is replaced by the new one and let
    // go with its pending showing.
    if (recordSelectWinController_) {
        recordSelectWinController_->hide();
        recordSelectWinController_->deleteLater();
    }
    auto* picker = new OVRecordSelectWindowController(capture_);
    picker->setAttribute(Qt::WA_DeleteOnClose, true);
    picker->delegate = weak_from_this();
    picker->setWindowModality(Qt::ApplicationModal);
    recordSelectWinController_ = picker;
    std::weak_ptr<OVMeetingToolScreenMenuViewModel> weak = weak_from_this();
    QTimer::singleShot(100, picker, [weak] {
        if (auto self = weak.lock()) self->showRecordSelectWindowController();
    });
}

void OVMeetingToolScreenMenuViewModel::showRecordSelectWindowController() {
    if (recordSelectWinController_) recordSelectWinController_->open();
}

void OVMeetingToolScreenMenuViewModel::closePicker() {
    // Closed directly, not through its close button: the share goes on.
    if (recordSelectWinController_) {
        recordSelectWinController_->hide();
        recordSelectWinController_->deleteLater();
    }
    recordSelectWinController_ = nullptr;
}

void OVMeetingToolScreenMenuViewModel::onMain(std::function<void()> work) {
    auto main = platform::DispatchQueue::main();
    if (main->isCurrent())
        work();
    else
        main->sync(std::move(work));
}

void OVMeetingToolScreenMenuViewModel::willStartCaptureWithSelectData(const OVRecordSelectData& data) {
    if (!checkIfCanStartShare()) {
        OVLogInfo("MeetingRoom", "actionMenuShareItemSelect second time check failed");
        return;
    }
    if (isRecordStarting_->exchange(true)) {
        OVLogInfo("MeetingRoom", "willStartCaptureWithSelectData isRecordStarting return");
        return;
    }
    std::weak_ptr<OVMeetingToolScreenMenuViewModel> weak = weak_from_this();
    const bool display = std::holds_alternative<OVVoltaneActiveWindowInfo>(data);
    OVXPCRect region;
    if (display) {
        region = std::get<OVVoltaneActiveWindowInfo>(data).region();
    } else if (room_.initMannualRecordWindow) {
        region = room_.initMannualRecordWindow();
    }
    if (room_.loading) room_.loading(true);
    auto starting = isRecordStarting_;
    capture_->startScreenRecordWithRegion(region, [weak, starting, display, region](bool ok) {
        OVLogInfo("MeetingRoom", std::string("startScreenRecordWithRegion result:") + (ok ? "1" : "0"));
        *starting = false;
        onMain([weak, ok, display, region] {
            auto self = weak.lock();
            if (!self) return;
            auto& room = self->room_;
            if (room.loading) room.loading(false);
            self->closePicker();
            if (!ok) {
                if (!display && room.releaseRecordWindows) room.releaseRecordWindows();
                if (room.toast) room.toast("分享屏幕失败", 2);
                return;
            }
            if (display) {
                // The strip along the top of the shared display.
                if (room.showFullRecordWindow)
                    room.showFullRecordWindow(QRect(static_cast<int>(region.x), static_cast<int>(region.y),
                                                    static_cast<int>(region.width), 40));
                self->capture_->updateScreenRecordRegion(region, [](bool r) {
                    OVLogInfo("MeetingRoom", std::string("updateScreenRecordWithRegion result:") + (r ? "1" : "0"));
                });
            } else if (room.showRecordWindow) {
                room.showRecordWindow();
            }
            if (room.closeMeetingRoomOnly) room.closeMeetingRoomOnly();
            if (room.startShare) room.startShare(2);
        });
    });
}
