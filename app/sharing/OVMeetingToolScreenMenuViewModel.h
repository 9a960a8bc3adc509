#pragma once
// From the meeting room's share control to a running screen share: the share
// checks (someone already shares, the user sits on an audio seat, the user
// has no right to share), the source picker, and the start through the
// capture client, after which the capture frame is shown, the meeting room
// hidden and the meeting told that the user shares his screen.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QPointer>
#include <QRect>

#include "app/sharing/OVRecordSelectWindowController.h"

class OVVoltaneCaptureManager;
class QAbstractButton;
class QAction;
class QMenu;
class QWidget;

class OVMeetingToolScreenMenuViewModel : public OVRecordSelectWindowControllerDelegate,
                                         public std::enable_shared_from_this<OVMeetingToolScreenMenuViewModel> {
public:
    // The meeting as the checks see it.
    struct Meeting {
        std::optional<std::string> sharingUid;  // the member who shares now
        bool isAuditor = false;                 // the local member sits on an audio seat
        bool allowShare = false;                // the local member may share
    };
    // What the share start asks of the meeting room and the router.
    struct Room {
        std::function<Meeting()> meeting;
        std::function<void(std::uint64_t shareType)> startShare;
        std::function<bool()> isFullScreen;
        std::function<void()> exitFullScreen;
        std::function<void(const QRect&)> showFullRecordWindow;
        // Prepares the region frame (not shown) and answers its region.
        std::function<OVXPCRect()> initMannualRecordWindow;
        std::function<void()> showRecordWindow;  // the prepared region frame, shown and key
        std::function<void()> releaseRecordWindows;
        std::function<void()> closeMeetingRoomOnly;
        std::function<void(const std::string& text, double seconds)> toast;
        std::function<void(bool)> loading;
        // The share item as the room's toolbar menus draw their items (made
        // for the given menu); without it the item is a plain entry with the
        // share picture.
        std::function<QAction*(QMenu* menu)> shareItem;
    };

    static std::shared_ptr<OVMeetingToolScreenMenuViewModel> create(Room room,
                                                                    std::shared_ptr<OVVoltaneCaptureManager> capture);
    // The view model of the toolbar's share control: a click on the control
    // opens the share menu below it. The control is held weakly, and clicks
    // after the view model went do nothing.
    static std::shared_ptr<OVMeetingToolScreenMenuViewModel> viewModelWithParentView(
        QAbstractButton* control, Room room, std::shared_ptr<OVVoltaneCaptureManager> capture);
    QAbstractButton* viewParent() const { return viewParent_; }
    ~OVMeetingToolScreenMenuViewModel() override;

    // The share control's menu: one item, "分享屏幕" (tag 4), that runs
    // actionMenuShareItemSelect. Shown at `position` of `parent` unless
    // `popUp` is false; the menu is returned (owned by `parent`).
    QMenu* actionClick(QWidget* parent, QPoint position, bool popUp = true);
    // The same below the share control (null without one).
    QMenu* actionClick(bool popUp = true);
    bool checkIfCanStartShare();
    // The share item chosen: the checks, then the picker (1 s later when the
    // room first leaves full screen).
    void actionMenuShareItemSelect();
    // Creates the picker; 0.1 s later it runs as the application's modal
    // window (showRecordSelectWindowController).
    void showRecordSelect();
    void showRecordSelectWindowController();
    OVRecordSelectWindowController* recordSelectWinController() const { return recordSelectWinController_; }
    bool isRecordStarting() const { return *isRecordStarting_; }

    void willStartCaptureWithSelectData(const OVRecordSelectData& data) override;
    void willRecordSelectWindowClose() override { *isRecordStarting_ = false; }

private:
    OVMeetingToolScreenMenuViewModel(Room room, std::shared_ptr<OVVoltaneCaptureManager> capture);
    void closePicker();
    static void onMain(std::function<void()> work);

    Room room_;
    std::shared_ptr<OVVoltaneCaptureManager> capture_;
    QPointer<OVRecordSelectWindowController> recordSelectWinController_;
    QPointer<QAbstractButton> viewParent_;
    // Shared with the start's reply, which clears it on the capture client's
    // queue without holding this object there.
    std::shared_ptr<std::atomic<bool>> isRecordStarting_ = std::make_shared<std::atomic<bool>>(false);
};
