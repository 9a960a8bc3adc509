#pragma once
// The invitation window: a ready-made invitation text for one meeting
// (topic, time, number, organizer, password, address and the preset
// document's promotional texts), put on the clipboard each time it is
// built; copy, e-mail and invite-members buttons. Every click is reported.

#include <QDateTime>
#include <QPointer>
#include <QTimeZone>
#include <memory>
#include <optional>

#include "app/kit/OVBaseController.h"
#include "service_middleware/proto/orvane_common.pb.h"

namespace Ui {
class OVInvitedWindowController;
}
class OVMeetingInfo;

class OVInvitedWindowController : public OVBaseWindowController {
    Q_OBJECT
public:
    // The preset's "inviteMeeting" values (0 and empty without a document).
    struct InvitePreset {
        double isShow = 0;
        QString download, desc;
        static InvitePreset current();
    };
    // The text for these values.
    static QString invitationText(const QString& topic, std::int64_t meetingId, const std::optional<QDateTime>& start,
                                  std::int64_t duration, const QString& url, const QString& organizer,
                                  const QString& password, const InvitePreset& preset);

    // Opens a window for the meeting: application-modal (from a list) or not
    // (the home window after scheduling). It deletes itself when closed.
    static OVInvitedWindowController* showWindow(const Orvane::MeetingStatus& meeting, bool modal,
                                                 std::int64_t showType = 0);
    // Opens an application-modal window for a running meeting, opened from
    // `showType` (4 the meeting room, 5 its member list), and reports it.
    static OVInvitedWindowController* showForMeeting(const OVMeetingInfo& info, std::int64_t showType);
    explicit OVInvitedWindowController(QWidget* parent = nullptr);
    ~OVInvitedWindowController() override;

    void setMeetingStatus(const Orvane::MeetingStatus& meeting);
    const std::optional<Orvane::MeetingStatus>& meetingStatus() const { return meetingStatus_; }
    void setShowType(std::int64_t t) { showType_ = t; }
    void configureMeetingStatus(const Orvane::MeetingStatus& meeting);
    // From a meeting session's information: no zone; the meeting status gets
    // the number and status 1.
    void configureMeetingInfo(const OVMeetingInfo& info);
    void configureMeetingName(const QString& topic, std::int64_t meetingId, const std::optional<QTimeZone>& zone,
                              const std::optional<QDateTime>& start, std::int64_t duration, const QString& url,
                              const QString& organizer, const QString& password);

    void meetingCopyButtonAction();
    void emailButtonAction();
    void inviteButtonAction();
    // Closes the window without reporting a click (Escape).
    void cancel();
    // The show type of click reports.
    std::int64_t clickShowType() const;
    // Where a listed meeting's invitation was opened from: 1 for a meeting
    // of status 1, 2 for any other.
    static std::int64_t listShowType(const Orvane::MeetingStatus& meeting) { return meeting.status() == 1 ? 1 : 2; }
    const QString& pasteString() const { return pasteString_; }
    Ui::OVInvitedWindowController* ui() const { return ui_.get(); }
    // The member invitation opened last (null once closed).
    QWidget* memberWindow() const { return memberWindow_; }

protected:
    bool windowShouldClose() override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void reportClick(std::uint64_t button);
    std::unique_ptr<Ui::OVInvitedWindowController> ui_;
    std::optional<Orvane::MeetingStatus> meetingStatus_;
    std::int64_t showType_ = 0;
    QString pasteString_;
    QPointer<QWidget> memberWindow_;
    bool cancelling_ = false;
};
