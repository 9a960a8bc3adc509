#pragma once
// Owns the meeting-room and share-frame window controllers so that they
// outlive the windows that open them. The share frame is an empty frameless
// window until screen sharing exists.

#include <QPointer>
#include <QRect>

#include "app/kit/OVBaseController.h"
#include "app/shell/OVMeetingRoomWindowController.h"

class OVRecordWindowController : public OVBaseWindowController {
    Q_OBJECT
public:
    explicit OVRecordWindowController(QWidget* parent = nullptr);
    void autoHide() { autoHidden_ = true; }
    bool isAutoHidden() const { return autoHidden_; }
    bool isManualCapture() const { return isManualCapture_; }
    void setIsManualCapture(bool on) { isManualCapture_ = on; }
    QRect getRecordRegion() const { return geometry(); }

private:
    bool autoHidden_ = false, isManualCapture_ = false;
};

class OVControllerHub {
public:
    static OVControllerHub& sharedHub();
    // Made on first use.
    OVMeetingRoomWindowController* meetingRoomWindowController();
    OVRecordWindowController* recordWindowController();
    bool hasMeetingRoomController() const { return meetingRoom_; }
    bool hasRecordWindowController() const { return record_; }
    // Close the window (when there is one), then drop its controller.
    void releaseMeetingRoomController();
    void releaseRecordWindowController();
    // Drops the meeting-room controller without closing its window.
    void nilMeetingRoomController();
    QWidget* memberWindowController() const { return memberWindow_; }
    void setMemberWindowController(QWidget* w) { memberWindow_ = w; }

private:
    QPointer<OVMeetingRoomWindowController> meetingRoom_;
    QPointer<OVRecordWindowController> record_;
    QPointer<QWidget> memberWindow_;
};
