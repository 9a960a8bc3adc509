#pragma once
// The meeting list: one card per meeting (day and time span on the left;
// title, number, status badge and the start/join, invite, edit and cancel
// buttons on the right), or the empty view. The list view holds a pointer to
// its controller's own list, so a reload shows the list as it is now.

#include <string>

#include <QDateTime>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimeZone>
#include <QWidget>
#include <functional>
#include <vector>

#include "service_middleware/proto/orvane_common.pb.h"

class QVBoxLayout;

// An object as the meeting list's log lines name it: "<Class: 0x…>", or
// "(null)" for none.
std::string OVObjectDescription(const QObject* object);

// Where a join came from; the join window and analytics carry it.
enum OVJoinType : unsigned {
    OVJoinTypeUpcoming = 1,
    OVJoinTypeOtherList = 2,
    OVJoinTypeQuickStart = 3,
    OVJoinTypeHome = 4
};

class OVMainMeetingCellView : public QWidget {
    Q_OBJECT
public:
    explicit OVMainMeetingCellView(QWidget* parent = nullptr);
    void configureCell(const Orvane::MeetingStatus& meeting, int row);

    bool isArrangeList = false;
    // The list view the cell reports to (named in its log lines).
    QPointer<QObject> delegate;
    const Orvane::MeetingStatus& meetingStatus() const { return meeting_; }
    int row() const { return row_; }

    QLabel* dateLabel;
    QLabel* timeLabel;
    QLabel* meetingTitleLable;
    QLabel* meetingIDLabel;
    QLabel* meetingStatusLabel;
    QPushButton* stateButton;
    QPushButton* inviteButton;
    QPushButton* editButton;
    QPushButton* cancelButton;

    // The clock the cell compares begin times with; the system clock unless set.
    static void setClock(std::function<QDateTime()> clock);
    static QDateTime now();
    // The zone named by a meeting's `timezone` up to its first space; invalid
    // when the system knows no such zone.
    static QTimeZone meetingZone(const std::string& timezone);

signals:
    void joinRequested(const QString& meetingId, bool fixed, unsigned joinType);
    void inviteRequested(const Orvane::MeetingStatus& meeting);
    void editRequested(const Orvane::MeetingStatus& meeting);
    void cancelRequested(const Orvane::MeetingStatus& meeting, int row);

private:
    void configureStateButton(unsigned status, bool isSelf);
    void configureLeftView(const Orvane::MeetingStatus& meeting);
    Orvane::MeetingStatus meeting_;
    int row_ = -1;
};

class OVMainMeetingTableView : public QWidget {
    Q_OBJECT
public:
    explicit OVMainMeetingTableView(QWidget* parent = nullptr);
    // Shows the controller's list (kept by pointer, not copied). With
    // `loadFailed` the list is what the controller still holds from before
    // its latest load failed: when that is nothing, the empty view says the
    // meetings could not be loaded instead of that there are none; when it
    // has meetings, a strip above them says so, as they may be out of date.
    void setDataSourceArray(const std::vector<Orvane::MeetingStatus>* list, bool loadFailed = false);
    void reloadData();
    void setIsArrangeList(bool v) { isArrangeList_ = v; }
    bool isArrangeList() const { return isArrangeList_; }
    // The controller the list reports to (named in its log lines).
    void setDelegate(QObject* delegate) { delegate_ = delegate; }
    QObject* delegate() const { return delegate_; }

    int numberOfRows() const;
    OVMainMeetingCellView* cellAt(int row) const;
    QWidget* noDataView() const { return noDataView_; }
    // The empty view's text.
    QString noDataText() const;
    QWidget* lineBoxView() const { return lineBoxView_; }
    // The strip over a list kept from before a failed load.
    QLabel* staleHintView() const { return staleHintView_; }

signals:
    void joinRequested(const QString& meetingId, bool fixed, unsigned joinType);
    void cancelMeetingStatus(const Orvane::MeetingStatus& meeting, int row);
    void inviteRequested(const Orvane::MeetingStatus& meeting);
    void editRequested(const Orvane::MeetingStatus& meeting);

private:
    const std::vector<Orvane::MeetingStatus>* list_ = nullptr;
    bool isArrangeList_ = false;
    QPointer<QObject> delegate_;
    QWidget* rows_;
    QWidget* scroll_;
    QVBoxLayout* rowsLayout_;
    std::vector<OVMainMeetingCellView*> cells_;
    QWidget* noDataView_;
    QLabel* noDataLabel_;
    QLabel* noDataPicture_;
    QWidget* lineBoxView_;
    QLabel* staleHintView_;
};
