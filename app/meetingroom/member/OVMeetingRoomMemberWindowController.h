#pragma once
// The member list beside the meeting-room window: an invitation row, then
// the video seats and the voice seats, each under its title with the count;
// the member count and, for the host, a manage menu with the meeting-wide
// microphone and camera switches; a context menu on a member row. It listens
// to the meeting session and rebuilds its rows on every member change.

#include <QMenu>
#include <QPointer>
#include <memory>
#include <vector>

#include "app/kit/OVBaseController.h"
#include "app/kit/OVViewAdditions.h"
#include "client/meeting/OVMeeting.h"

class QLabel;
class QPushButton;
class QTableWidget;
class OVMeetingMemberMenuViewModel;

class OVMeetingRoomMemberWindowController : public OVBaseWindowController, public ContextMenuDelegate {
    Q_OBJECT
public:
    static constexpr int kWidth = 240;
    explicit OVMeetingRoomMemberWindowController(QWidget* parent = nullptr);
    ~OVMeetingRoomMemberWindowController() override;

    // Takes the current meeting, listens to it and loads the rows.
    void windowDidLoad();
    void reloadDataModel();
    int numberOfRowsInTableView() const { return int(listMembers_.size()); }
    // The row's record (the invitation and seat titles are records marked as such).
    OVMemberInfoPtr rowAt(int row) const;
    QWidget* viewForRow(int row) const;
    // The context menu of a row; null for the invitation and title rows.
    QMenu* menuForRow(int row);
    // The right click's menu: that of the first selected row.
    QMenu* tableViewMenuForRows(QAbstractItemView* tableView, const QList<int>& rows) override;
    // The last reload: -1 for the whole table, else the one row reloaded.
    int lastReloadedRow() const { return lastReloadedRow_; }

    QLabel* memberNumberLabel() const { return memberNumberLabel_; }
    QPushButton* manageButton() const { return manageButton_; }
    QTableWidget* tableViewMember() const { return tableViewMember_; }
    QMenu* manageButtonAction();
    void menuItemDisableAllMicAction();
    void menuItemDisableAllCameraAction();

    void didMemberListReady(bool whileJoin);
    void didAddMember(const OVMemberInfoPtr& member);
    void didRemoveMember(const OVMemberInfoPtr& member);
    void didUpdateMember(const OVMemberInfoPtr& member);

protected:
    void windowWillCloseEvent() override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void reloadData();
    void reloadRow(int row);
    void updateMemberNumberAndManageButton();
    int indexOf(const OVMemberInfoPtr& member) const;

    class Listener;
    std::shared_ptr<Listener> listener_;
    std::weak_ptr<OVMeeting> meeting_;
    std::vector<OVMemberInfoPtr> videoMembers_, audioMembers_, listMembers_;
    OVMemberInfoPtr inviteTitle_, videoTitle_, audioTitle_;
    QWidget* headerBgView_;
    QLabel* memberNumberLabel_;
    QPushButton* manageButton_;
    QTableWidget* tableViewMember_;
    std::unique_ptr<OVMeetingMemberMenuViewModel> menuViewModel_;
    QPointer<QMenu> menuManage_;
    int lastReloadedRow_ = -1;
    // Visible when its parent window was hidden, so shown again with it.
    bool hiddenWithParent_ = false;
};
