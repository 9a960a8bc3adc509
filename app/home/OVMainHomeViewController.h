#pragma once
// The home tab: the schedule, quick-start and join tiles, the promotion
// strip, the upcoming/recent switch and the meeting list it keeps current.

#include <QPointer>
#include <QTimer>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/home/OVMainHeaderAdView.h"
#include "app/home/OVMainHeaderView.h"
#include "app/home/OVMainMeetingTableView.h"
#include "app/home/OVMainzHomeHeaderTabView.h"
#include "app/home/OVMeetingListLoader.h"
#include "app/kit/OVBaseController.h"

class QPushButton;
class OVInvitedWindowController;
class OVMeeting;
class QLabel;
#include <QMessageBox>

class OVMainHomeViewController : public OVBaseViewController {
    Q_OBJECT
public:
    explicit OVMainHomeViewController(QWidget* parent = nullptr);
    ~OVMainHomeViewController() override;

    enum HeaderButtonType : unsigned { Arrange = 0, QuickStart = 1, Join = 2 };
    void mainHeaderViewDidSelectButtonType(unsigned type);
    // 0 upcoming, 1 recent.
    void didSelectedButtonItemAtIndex(int index);
    int currentIndex() const { return currentIndex_; }
    void reloadMeetingOrder();
    void refreshTableView();
    // Asks for confirmation, then cancels the meeting and reloads the list.
    void tableViewCancelMeetingStatus(const Orvane::MeetingStatus& meeting, int row);

    OVMainMeetingTableView* meetingTableView() const { return meetingTableView_; }
    QPushButton* headerButton(unsigned type) const;
    QPushButton* stripButton(int index) const;
    const std::vector<Orvane::MeetingStatus>& arrangMeetingArray() const { return *arrang_.meetings; }
    const std::vector<Orvane::MeetingStatus>& joinMeetingArray() const { return *join_.meetings; }
    QMessageBox* cancelSheet() const { return cancelSheet_; }
    // The schedule or edit window this tab opened last (null once closed).
    QWidget* editMeetingWindow() const { return editWindow_; }
    // The invitation window kept for scheduled meetings (null until the first).
    OVInvitedWindowController* invitedWindow() const;
    // The promotion strip: collapsed until a preset document asks for it.
    OVMainHeaderAdView* mainHeaderAdView() const { return mainHeaderAdView_; }
    QPushButton* adInviteButton() const;
    QLabel* adWechatLabel() const;
    OVMainHeaderView* mainHeaderView() const { return mainHeaderView_; }
    OVMainzHomeHeaderTabView* headerTabView() const { return headerTabView_; }
    // Shows the strip for a preset document (the service's JSON form).
    void setAdView(const nlohmann::json& presetDoc);
    bool refreshTimerActive() const { return refreshTimer_.isActive(); }

signals:
    // Opens the download invitation.
    void downloadInvitationRequested();
    // Opens the join window (meeting id, whether it is fixed, join type).
    void joinRequested(const QString& meetingId, bool fixed, unsigned joinType);
    void quickStartRequested();
    // A quick start joined its meeting: the meeting room takes the session over.
    void meetingJoined(std::shared_ptr<OVMeeting> meeting);
    // A meeting was scheduled or an invite button pressed: the invitation
    // window shows the meeting.
    void invitationRequested(const Orvane::MeetingStatus& meeting);

protected:
    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewDidDisappear() override;

private:
    void setupUI();
    void getArrangMeetingList();
    void getMeetingJoinList();
    void loadList(OVMeetingListState& list, int index, OVMeetingPageFetch fetch, bool skipDuplicates);
    OVMainHeaderAdView* mainHeaderAdView_;
    OVMainHeaderView* mainHeaderView_;
    OVMainzHomeHeaderTabView* headerTabView_;
    OVMainMeetingTableView* meetingTableView_;
    int currentIndex_ = 0;
    QTimer refreshTimer_;
    OVMeetingListState arrang_, join_;
    QPointer<QMessageBox> cancelSheet_;
    QPointer<QWidget> editWindow_;
    QPointer<OVInvitedWindowController> invitedWindow_;
};
