#include "app/shell/OVControllerHub.h"

#include "client/account/OVLoginManager.h"
#include "client/meeting/OVMeeting.h"
#include "app/meetingroom/OVMeetingRoomDataHub.h"
#include "app/meetingroom/OVMeetingRoomLogicHub.h"
#include "app/shell/AppDelegate.h"

OVControllerHub& OVControllerHub::sharedHub() {
    static OVControllerHub hub;
    return hub;
}

OVMeetingRoomWindowController* OVControllerHub::meetingRoomWindowController() {
    if (!meetingRoom_) {
        meetingRoom_ = new OVMeetingRoomWindowController;
        const QPoint origin = meetingRoom_->pos();
        meetingRoom_->resize(960, 752);
        meetingRoom_->move(origin);
        meetingRoom_->center();
    }
    return meetingRoom_;
}

OVRecordWindowController* OVControllerHub::recordWindowController() {
    if (!record_) {
        const auto& user = OVLoginManager::sharedInstance()->user();
        OVRecordWindowController::Actions actions;
        actions.stopShare = [] {
            if (auto meeting = OVRouter::currentMeeting()) meeting->stopShare();
        };
        actions.releaseRecordWindows = [] { OVRouter::releaseRecordWindows(); };
        actions.showMeetingRoomOnly = [] { OVRouter::showMeetingRoomOnly(); };
        record_ = new OVRecordWindowController(QString::fromStdString(user ? user->nick() : std::string()),
                                               std::move(actions));
    }
    return record_;
}

void OVControllerHub::releaseMeetingRoomController() {
    if (!meetingRoom_) return;
    QPointer<OVMeetingRoomWindowController> w = meetingRoom_;
    meetingRoom_ = nullptr;
    // Hiding the window would leave the meeting running behind it (its
    // session, its chat room, the current meeting): it is closed, which is
    // what ends them.
    w->closeWithoutAsking();
    if (w) w->deleteLater();
}

void OVControllerHub::discardMeetingRoomController() {
    if (!meetingRoom_) return;
    QPointer<OVMeetingRoomWindowController> w = meetingRoom_;
    meetingRoom_ = nullptr;
    w->blockSignals(true);
    w->hide();
    w->deleteLater();
}

void OVControllerHub::releaseRecordWindowController() {
    if (!record_) return;
    record_->close();
    record_->deleteLater();
    record_ = nullptr;
}

void OVControllerHub::nilMeetingRoomController() {
    if (meetingRoom_) meetingRoom_->setAttribute(Qt::WA_DeleteOnClose);  // goes with its window
    meetingRoom_ = nullptr;
}
