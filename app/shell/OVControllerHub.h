#pragma once
// Owns the meeting-room and share-frame window controllers so that they
// outlive the windows that open them.

#include <QPointer>
#include <QRect>

#include "app/kit/OVBaseController.h"
#include "app/sharing/OVRecordWindowController.h"
#include "app/shell/OVMeetingRoomWindowController.h"

class OVControllerHub {
public:
    static OVControllerHub& sharedHub();
    // Made on first use. The share frame shows the signed-in user's name;
    // its stop button stops the current meeting's share, releases the frame
    // and brings the meeting room back.
    OVMeetingRoomWindowController* meetingRoomWindowController();
    OVRecordWindowController* recordWindowController();
    bool hasMeetingRoomController() const { return meetingRoom_; }
    bool hasRecordWindowController() const { return record_; }
    // Close the window (when there is one), then drop its controller. The
    // meeting room closes without asking and ends the meeting as its
    // closing always does.
    void releaseMeetingRoomController();
    void releaseRecordWindowController();
    // At exit: the meeting room goes without its closing (the exit's own
    // observers end the meeting).
    void discardMeetingRoomController();
    // Drops the meeting-room controller without closing its window.
    void nilMeetingRoomController();
    QWidget* memberWindowController() const { return memberWindow_; }
    void setMemberWindowController(QWidget* w) { memberWindow_ = w; }

private:
    QPointer<OVMeetingRoomWindowController> meetingRoom_;
    QPointer<OVRecordWindowController> record_;
    QPointer<QWidget> memberWindow_;
};
