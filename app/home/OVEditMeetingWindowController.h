#pragma once
// The schedule and edit window: topic, start, duration, time zone, an
// optional numeric join password, four entry options and up to eight
// invitees. Filled from the user's room template (new meeting) or from the
// meeting, its room template and its members (edit); sends the order or
// modify request of the meeting service. Closing it, however it ends, posts
// OVEditMeetingWindowControllerWillCloseNotification and reports how it ended.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDateTime>
#include <QPointer>
#include <QStringList>

#include "app/home/OVMeetingDatePickerView.h"
#include "app/kit/OVBaseController.h"
#include "service_middleware/proto/orvane_meeting.pb.h"
#include "service_middleware/proto/orvane_usergroup.pb.h"

namespace Ui {
class OVEditMeetingWindowController;
}

// Posted when the schedule/edit window closes; the home window reloads.
inline constexpr const char* OVEditMeetingWindowControllerWillCloseNotification =
    "OVEditMeetingWindowControllerWillCloseNotification";

class OVEditMeetingWindowController : public OVBaseWindowController {
    Q_OBJECT
public:
    enum Way : std::uint64_t { Schedule = 0, Edit = 1 };
    using ArrangeMeetingSuccessBlock = std::function<void(
        const orvane::meeting::MeetingOrderReq&, const orvane::meeting::MeetingOrderRes&, const QString& password)>;

    // Edit mode when a meeting is given.
    explicit OVEditMeetingWindowController(std::optional<Orvane::MeetingStatus> meeting = std::nullopt,
                                           QWidget* parent = nullptr);
    ~OVEditMeetingWindowController() override;

    // Opens the window centred and application-modal (schedule mode without a
    // meeting); it deletes itself when closed.
    static OVEditMeetingWindowController* showWindow(std::optional<Orvane::MeetingStatus> meeting,
                                                     ArrangeMeetingSuccessBlock arrangeSucceeded = nullptr);
    // The meeting record a successful schedule hands to the invitation window.
    static Orvane::MeetingStatus scheduledMeeting(const orvane::meeting::MeetingOrderReq& request,
                                                  const orvane::meeting::MeetingOrderRes& response,
                                                  const QString& password);

    std::uint64_t editMeetingWay() const { return editMeetingWay_; }
    const std::optional<Orvane::MeetingStatus>& meetingStatus() const { return meetingStatus_; }
    ArrangeMeetingSuccessBlock arrangeMeetingSuccessBlock;

    void cancelButtonAction();
    void confirmButtonAction();
    void pwdCheckButtonAction();
    void beginTimeButtonAction();
    void updateDateResult(const QDateTime& value);
    // Looks an invitee up and adds it; false (with a toast) when the text is
    // already listed or would be a ninth.
    bool getMatchMemberServiceWithText(const QString& text);
    void formatBeginTime(const QDateTime& date);

    // Reads the time-zone list (off the main thread) and hands it and the
    // index to select to `completed` on the main queue. An empty zone
    // stands for the device's offset ("+08").
    static void loadZoneDataSourceWithZone(const QString& zone,
                                           std::function<void(const QStringList& zones, int index)> completed);
    // The entries' index to select for a zone text: the first containing it, else 0.
    static int zoneIndex(const QStringList& zones, const QString& zone);
    // The device's offset as a sign and two hour digits at this moment.
    static QString deviceOffsetText(const QDateTime& at);
    // The status bits of the four entry options (a bit is set when its option is off).
    static std::uint32_t templateStatus(bool membersMuted, bool membersCameraOff, bool hostMuted, bool hostCameraOff);

    Ui::OVEditMeetingWindowController* ui() const { return ui_.get(); }
    OVMeetingDatePickerView* datePickerView() const { return datePickerView_; }
    const std::optional<QDateTime>& beginTimeDate() const { return beginTimeDate_; }
    const QDateTime& currentDate() const { return currentDate_; }
    const std::optional<Orvane::RoomTemplateInfo>& templateInfo() const { return templateInfo_; }
    const std::vector<std::string>& inviteMembersArray() const { return inviteMembersArray_; }
    const std::vector<orvane::usergroup::MatchMemberRes>& membersArray() const { return membersArray_; }
    const QString& arrangePop() const { return arrangePop_; }
    // Whether the zone loads started so far have all been applied.
    bool zonesLoaded() const { return zoneLoadsApplied_ == zoneLoadsStarted_; }

signals:
    void arrangeMeetingSucceeded();
    void editMeetingSucceeded();

protected:
    void windowWillCloseEvent() override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void setup();
    void initData();
    void configureData(const Orvane::MeetingStatus& meeting);
    void configureTemplateInfo(const Orvane::RoomTemplateInfo& info);
    void loadZones(const QString& zone);
    void getRoomTemplateInfoService();
    void getInviteMemberService();
    void configureInviteMember(const std::vector<Orvane::MtgMemberStatus>& members);
    void addMatchedMember(const orvane::usergroup::MatchMemberRes& record, const std::string& keyword);
    void startArrangeMeetingService();
    void editMeetingService();
    OVMeetingDatePickerView* ensureDatePicker();
    // Topic, duration, zone, invitees and template of both requests.
    std::uint32_t selectedDuration() const;
    Orvane::RoomTemplateInfo buildTemplate(Orvane::RoomTemplateInfo base, const std::string& title) const;
    QDateTime now() const;

    std::unique_ptr<Ui::OVEditMeetingWindowController> ui_;
    std::uint64_t editMeetingWay_ = Schedule;
    std::optional<Orvane::MeetingStatus> meetingStatus_;
    std::optional<QDateTime> beginTimeDate_;
    QPointer<OVMeetingDatePickerView> datePickerView_;
    std::optional<Orvane::RoomTemplateInfo> templateInfo_;
    std::vector<std::string> inviteMembersArray_;
    std::vector<orvane::usergroup::MatchMemberRes> membersArray_;
    QDateTime currentDate_;
    QString arrangePop_;
    int zoneLoadsStarted_ = 0, zoneLoadsApplied_ = 0;
};
