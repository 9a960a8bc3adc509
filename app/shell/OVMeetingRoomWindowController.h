#pragma once
// The window a meeting takes place in: the meeting's number, its topic with
// the lock state, the member count, the video layout fed with the meeting's
// video members, the local microphone and camera state, and leaving (asked
// first: the host may also end the meeting for everybody). It listens to the
// meeting session and follows members, rights, the lock, the meeting's exit
// and the loss of the member list. Created by the router when a meeting has
// been started or joined; the data hub holds the session meanwhile.

#include <QMessageBox>
#include <QPointer>
#include <memory>
#include <string>

#include "app/kit/OVBaseController.h"
#include "app/meeting/OVMemberInfo.h"
#include "app/meetingroom/member/OVMeetingRoomMemberWindowController.h"
#include "app/meetingroom/view/OVMediaViewControllerProtocol.h"
#include "platform/foundation/NotificationCenter.h"

class QLabel;

class OVGridMediaViewController;

namespace Ui {
class OVMeetingRoomWindowController;
}

// The topic and the lock image beside it, in the window's header.
class OVMeetingRoomTitleTextField : public QWidget {
    Q_OBJECT
public:
    explicit OVMeetingRoomTitleTextField(QWidget* parent = nullptr);
    void setTitle(const QString& topic, bool locked);
    QString text() const;
    QString lockImageName() const;

private:
    QLabel* text_;
    QLabel* lock_;
};

class OVMeetingRoomWindowController : public OVBaseWindowController {
    Q_OBJECT
public:
    explicit OVMeetingRoomWindowController(QWidget* parent = nullptr);
    ~OVMeetingRoomWindowController() override;
    Ui::OVMeetingRoomWindowController* ui() const { return ui_.get(); }

    // The opening steps, once, when the data hub holds the meeting.
    void refresh();
    // The invitation window for the meeting (show type 4).
    QWidget* showInvitedWindowController();

    bool isMediaModeGrid() const { return isMediaModeGrid_; }
    OVMediaViewControllerProtocol* mediaViewController() const { return mediaViewController_; }
    OVGridMediaViewController* gridMediaViewController() const { return grid_; }
    OVMeetingRoomMemberWindowController* memberWindowController() const { return memberWindowController_; }
    // Docks the member window beside this one, or inside its right edge when
    // this window is in full screen, maximised or as wide as the screen.
    void syncMemberListWindowPositionAndSize();
    OVMeetingRoomTitleTextField* titleTextField() const { return titleTextField_; }
    const std::vector<OVMemberInfoPtr>& sortedVideoMembers() const { return sortedVideoMembers_; }
    // The sheet that asks before leaving, while it is open.
    QMessageBox* closingSheet() const { return closingSheet_; }
    // Closes at once, without the question (the meeting ended, the network
    // went, the user answered).
    void closeWithoutAsking();

    // ---- the meeting's events ----
    void didMemberListReady(bool whileJoin);
    void didUpdateMeeting();
    void didAddMember(const OVMemberInfoPtr& member);
    void didRemoveMember(const OVMemberInfoPtr& member);
    void didUpdateMember(const OVMemberInfoPtr& member);
    void didExitMeetingWithReason(const std::string& reason);
    void didSelfDisconnectMemberList();
    void didServiceTimeOutDisconnect();
    void didSelfChangeRole(bool isAuditor);
    void didSelfBeAuditorWhileEnter();
    void didAssignVideoMemberRoleFailedWithReason(const std::string& reason);
    void didSelfStillSharingStatus();

protected:
    bool windowShouldClose() override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void changeEvent(QEvent* e) override;
    void windowWillCloseEvent() override;

private:
public:
    void onMemberClick();

private:
    void actionMediaModelClick();
    void switchMediaViewController();
    void updateMemberNumberAndSortedVideoMembers();
    void updateLockState();
    void updateSelfMeetingStatus(const OVMemberInfoPtr& member);
    void updateMemberAndRenderMediaView();
    void closeForNetworkLoss();
    void showNoticeSheet(const QString& text);

    std::unique_ptr<Ui::OVMeetingRoomWindowController> ui_;
    class Listener;
    std::shared_ptr<Listener> listener_;
    bool loaded_ = false;
    bool leaving_ = false;
    bool isMediaModeGrid_ = false;
    OVGridMediaViewController* grid_ = nullptr;
    OVMediaViewControllerProtocol* mediaViewController_ = nullptr;
    OVMeetingRoomTitleTextField* titleTextField_ = nullptr;
    OVCanvasMap mapRemoteCanvas_;
    std::vector<OVMemberInfoPtr> sortedVideoMembers_;
    QPointer<QMessageBox> closingSheet_;
    QPointer<OVMeetingRoomMemberWindowController> memberWindowController_;
    // The member window was hidden because this window reached the screen's right edge.
    bool shouldReShowMemberWindow_ = false;
    // The application's will-terminate observer: the meeting is left.
    platform::ObserverToken observerTerminate_;
};
