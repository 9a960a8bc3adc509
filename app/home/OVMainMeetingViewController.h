#pragma once
// The meetings tab: the scheduled or the ended meetings, chosen in a pop-up;
// the list reloads every time the tab is shown or an item is chosen. A
// reload that fails keeps the list shown (an outage is not "no meetings")
// and is asked again while the tab is on the screen.

#include <QPointer>
#include <memory>
#include <vector>

#include "app/home/OVMainMeetingTableView.h"
#include "app/home/OVMeetingListLoader.h"
#include "app/kit/OVBaseController.h"

class QComboBox;
#include <QMessageBox>

class OVMainMeetingViewController : public OVBaseViewController {
    Q_OBJECT
public:
    explicit OVMainMeetingViewController(QWidget* parent = nullptr);
    void handlePopBtn();
    void reloadMeetingOrder();
    void tableViewCancelMeetingStatus(const Orvane::MeetingStatus& meeting, int row);

    QComboBox* popUpButton() const { return popUpButton_; }
    OVMainMeetingTableView* meetingTableView() const { return meetingTableView_; }
    QMessageBox* cancelSheet() const { return cancelSheet_; }
    const std::vector<Orvane::MeetingStatus>& arrangMeetingArray() const { return *arrang_.meetings; }
    const std::vector<Orvane::MeetingStatus>& endMeetingArray() const { return *end_.meetings; }

signals:
    void joinRequested(const QString& meetingId, bool fixed, unsigned joinType);

protected:
    void viewDidAppear() override;
    void viewDidDisappear() override;

private:
    void getArrangMeetingList();
    void getMeetingEndList();
    void loadList(OVMeetingListState& list, int item, OVMeetingPageFetch fetch);
    QComboBox* popUpButton_;
    OVMainMeetingTableView* meetingTableView_;
    OVMeetingListState end_, arrang_;
    QPointer<QMessageBox> cancelSheet_;
};

// The cancel confirmation both tabs run: on the first button the meeting is
// cancelled and `cancelled` runs after the server agreed.
QMessageBox* OVRunCancelMeetingConfirmation(QWidget* window, std::uint64_t meetingId, QObject* guard,
                                            std::function<void()> cancelled);
