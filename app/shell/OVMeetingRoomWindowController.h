#pragma once
// The window a meeting takes place in: the meeting's number, its topic with
// the lock state, the member count, the video layout fed with the meeting's
// video members, the local microphone and camera state, and leaving (asked
// first: the host may also end the meeting for everybody). It listens to the
// meeting session and follows members, rights, the lock, the meeting's exit
// and the loss of the member list; it joins the meeting's media room and
// listens to the media bridge: the local camera's canvas, one canvas per
// live remote video, members' volumes and network quality for the layout,
// another member's screen share, the loss of the media connection. Created
// by the router when a meeting has been started or joined; the data hub
// holds the session meanwhile.

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "app/kit/OVBaseController.h"
#include "client/meeting/OVMemberInfo.h"
#include "app/meetingroom/member/OVMeetingRoomMemberWindowController.h"
#include "app/meetingroom/view/OVMediaViewControllerProtocol.h"
#include "platform/foundation/NotificationCenter.h"

class QLabel;
class QMenu;

class OVGalleryMediaViewController;
class OVGridMediaViewController;
class OVMeetingGalleryMediaView;
class OVMeetingToolScreenMenuViewModel;
class OVMeetingToolAudioMenuViewModel;
class OVMeetingToolVideoMenuViewModel;
class OVMeetingToolMoreMenuViewModel;
class QTimer;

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
    // The distance of the text below the header's top: smaller in full
    // screen, where the header is narrower.
    void setTopOffset(int offset);
    int topOffset() const;
    static constexpr int kTopOffset = 5;
    static constexpr int kFullScreenTopOffset = 2;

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
    // The invitation button: 0.1 s later the invitation window for the
    // meeting (show type 4, modal), which the second opens at once.
    void actionShareClick();
    QWidget* showInvitedWindowController();

    bool isMediaModeGrid() const { return isMediaModeGrid_; }
    // The layout in use: the gallery (the default) or the grid.
    OVMediaViewControllerProtocol* mediaViewController() const { return mediaViewController_; }
    // The two layouts, each made the first time it is shown (the grid stays
    // null until the user or the stored choice first asks for it); both are
    // kept for the window's life.
    OVGalleryMediaViewController* galleryMediaViewController() const { return gallery_; }
    OVGridMediaViewController* gridMediaViewController() const { return grid_; }
    // The tiles of the layout in use: the gallery's centre tile then its nine
    // strip tiles, or the grid's tiles in their order.
    QList<OVMeetingGalleryMediaView*> mediaTiles() const;
    // The first of those tiles bound to the member, or null.
    OVMeetingGalleryMediaView* mediaTileOfUid(const std::string& uid) const;
    OVMeetingRoomMemberWindowController* memberWindowController() const { return memberWindowController_; }
    // Docks the member window beside this one, or inside its right edge when
    // this window is in full screen, maximised or as wide as the screen:
    // there it lies between the header and the toolbar, and the video layout
    // keeps clear of it.
    void syncMemberListWindowPositionAndSize();
    OVMeetingRoomTitleTextField* titleTextField() const { return titleTextField_; }
    const std::vector<OVMemberInfoPtr>& sortedVideoMembers() const { return sortedVideoMembers_; }
    // The sheet that asks before leaving, while it is open.
    QMessageBox* closingSheet() const { return closingSheet_; }
    // The question before the room closes, as a sheet on it: the host may
    // leave or end the meeting (answers 1001, 1002), a member confirms
    // (1001); 1000 is 取消.
    static QMessageBox* showClosingSheet(QWidget* room, bool host, std::function<void(int)> handler);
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

    // ---- the media bridge's events ----
    void voltaneDidJoinRoomSuccess();
    void voltaneRemoteUserDidChangeVideoLiveStatus(const std::string& uid, bool live);
    void voltaneRemoteUserDidChangeAudioLiveStatus(const std::string& uid, bool live);
    void voltaneDidReceiveRemoteVolumeIndications(const std::map<std::string, unsigned>& volumes);
    void voltaneDidReceiveLocalVolumeIndication(unsigned volume);
    void voltaneDidReceiveNetworkQualityIndicationForUser(const std::string& uid, unsigned up, unsigned down);
    void voltaneDidLostConnection();
    // How long the media room may take to report the join before the window
    // gives up, closes and tells the user the media step failed (tests
    // shorten it).
    static constexpr int kMediaJoinBoundMs = 30000;
    static void setMediaJoinBoundForTesting(int ms);
    // The text the user reads when the media room cannot be joined.
    static std::string mediaJoinFailureText();

    // A member's network counts as bad above these qualities.
    static bool isBadNetwork(unsigned up, unsigned down) { return up > 3 || down > 4; }

    const OVCanvasMap& mapRemoteCanvas() const { return mapRemoteCanvas_; }
    const OVCanvasPtr& localCanvas() const { return localCanvas_; }
    const std::string& subUidSharing() const { return subUidSharing_; }
    // Follows the meeting's sharing member: the gallery while someone
    // shares, his screen's video received; the share's canvas dropped after.
    void updateSharingStatus();
    // The same for the given sharing member (none: nobody shares).
    void followSharingMember(const OVMemberInfoPtr& sharer);
    // The share control: its menu ("分享屏幕") leads to the source picker.
    QMenu* actionScreenShareClick(bool popUp = true);
    OVMeetingToolScreenMenuViewModel* menuViewModelScreen() const { return menuViewModelScreen_.get(); }
    // The toolbar's microphone, camera and More controls (children of them).
    OVMeetingToolAudioMenuViewModel* menuViewModelAudio() const { return menuViewModelAudio_; }
    OVMeetingToolVideoMenuViewModel* menuViewModelVideo() const { return menuViewModelVideo_; }
    OVMeetingToolMoreMenuViewModel* menuViewModelMore() const { return menuViewModelMore_; }
    // Set while the window is in full screen: the one-shot timer that places
    // the member window once more 0.1 s after entering.
    QTimer* syncTimer() const { return syncTimer_; }

protected:
    bool windowShouldClose() override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void windowWillCloseEvent() override;

private:
public:
    void onMemberClick();

private:
    // The screen menu of the toolbar, made once.
    void ensureScreenMenuViewModel();
    void actionMediaModelClick();
    void switchMediaViewController();
    // Shows the layout as the window's content and makes it the one in use.
    void showMediaViewController(OVBaseMediaViewController* layout);
    OVGalleryMediaViewController* ensureGallery();
    OVGridMediaViewController* ensureGrid();
    void updateMemberNumberAndSortedVideoMembers();
    void updateLockState();
    void updateSelfMeetingStatus(const OVMemberInfoPtr& member);
    void updateMemberAndRenderMediaView();
    void keepContentBesideMemberWindow();
    // The member window docked beside this one would leave the (single)
    // screen on the right.
    bool reachesScreenRightEdge() const;
    void closeForNetworkLoss();
    void mediaJoinTimedOut();
    void showNoticeSheet(const QString& text);
    void createLocalVideo();
    void createRemoteCanvas(const std::string& uid);
    void dropRemoteCanvas(const std::string& uid);

    std::unique_ptr<Ui::OVMeetingRoomWindowController> ui_;
    class Listener;
    std::shared_ptr<Listener> listener_;
    class VoltaneListener;
    std::shared_ptr<VoltaneListener> voltaneListener_;
    // The meeting's media as this window switches it: the bridge, with the
    // system's permission asked first and a refusal told in the window.
    class RoomMedia;
    std::shared_ptr<RoomMedia> media_;
    // Guards the remote canvases: the volume reports may come on another
    // thread while the map is handed to the layout.
    std::recursive_mutex canvasMutex_;
    OVCanvasPtr localCanvas_;
    std::shared_ptr<OVMeetingToolScreenMenuViewModel> menuViewModelScreen_;
    OVMeetingToolAudioMenuViewModel* menuViewModelAudio_ = nullptr;
    OVMeetingToolVideoMenuViewModel* menuViewModelVideo_ = nullptr;
    OVMeetingToolMoreMenuViewModel* menuViewModelMore_ = nullptr;
    QPointer<QTimer> syncTimer_;
    bool wasFullScreen_ = false;
    std::string subUidSharing_;
    bool loaded_ = false;
    bool leaving_ = false;
    bool isMediaModeGrid_ = false;
    OVGalleryMediaViewController* gallery_ = nullptr;
    OVGridMediaViewController* grid_ = nullptr;
    OVMediaViewControllerProtocol* mediaViewController_ = nullptr;
    OVMeetingRoomTitleTextField* titleTextField_ = nullptr;
    OVCanvasMap mapRemoteCanvas_;
    std::vector<OVMemberInfoPtr> sortedVideoMembers_;
    QPointer<QMessageBox> closingSheet_;
    QPointer<OVMeetingRoomMemberWindowController> memberWindowController_;
    // The member window was hidden because this window reached the screen's right edge.
    bool shouldReShowMemberWindow_ = false;
    // The member window was last placed over this window's right edge.
    bool listInside_ = false;
    // The application's will-terminate observer: the meeting is left.
    platform::ObserverToken observerTerminate_;
};
