#pragma once
// Member invitation: people chosen by typed mobile number or e-mail address
// (the drop-down offers matching members of the user's groups) or from the
// contact picker become pills in a three-column grid; one invitation
// request sends them all.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QTableWidget>

#include "app/home/OVFuzzySearchView.h"
#include "app/kit/OVBaseController.h"

namespace Ui {
class OVInviteMemberWindowController;
}
class OVInviteContactWindowController;

// The invitee grid: three pills a row, each with a clear button.
class OVInviteMemberTableView : public QWidget {
    Q_OBJECT
public:
    explicit OVInviteMemberTableView(QWidget* parent = nullptr);
    void setDataSource(std::vector<Orvane::GroupMember> members);
    const std::vector<Orvane::GroupMember>& dataSource() const { return data_; }
    // The pill of row r, column c ("column1".."column3" as 0..2) was cleared.
    void cancelInviteMemberTableColumn(int column, int row);
    std::function<void(std::size_t index)> cancelInviteBlock;
    QTableWidget* tableView() const { return table_; }
    // The name a slot shows; empty for a slot beyond the list.
    QString slotText(int row, int column) const;

private:
    void reload();
    QTableWidget* table_;
    std::vector<Orvane::GroupMember> data_;
};

class OVInviteMemberWindowController : public OVBaseWindowController {
    Q_OBJECT
public:
    // Opens it centred and application-modal for the meeting.
    static OVInviteMemberWindowController* showWindow(const Orvane::MeetingStatus& meeting,
                                                      std::function<void(bool)> cancelInviteBlock);
    explicit OVInviteMemberWindowController(const Orvane::MeetingStatus& meeting, QWidget* parent = nullptr);
    ~OVInviteMemberWindowController() override;
    // Told once how the window ended: true after a successful invitation.
    std::function<void(bool)> cancelInviteBlock;

    void addInviteMember(const Orvane::GroupMember& member);
    void startLocalSearch(const QString& text);
    void contactButtonAction();
    void sendInviteButtonAction();
    void cancelButtonAction();
    // The record of a typed text: uid 0, the text as nick and as e-mail
    // address (with "@") or mobile number.
    static Orvane::GroupMember typedEntry(const QString& text);
    // The strings an invitation sends for these invitees.
    static std::vector<std::string> memberList(const std::vector<Orvane::GroupMember>& invitees);

    const std::vector<Orvane::GroupMember>& invitedArray() const { return invitedArray_; }
    const std::vector<Orvane::GroupMember>& groupmembersArray() const { return groupmembersArray_; }
    const std::vector<Orvane::GroupMember>& meetingMembersArray() const { return meetingMembersArray_; }
    bool listsLoaded() const { return groupsLoaded_ && membersLoaded_; }
    OVFuzzySearchView* fuzzySearchView() const { return fuzzySearchView_; }
    OVInviteContactWindowController* contactWindow() const;
    Ui::OVInviteMemberWindowController* ui() const { return ui_.get(); }

protected:
    bool windowShouldClose() override;
    bool keepsBaseWindowWillClose() const override { return false; }

private:
    void finish(bool ok);
    void updateCount();
    std::unique_ptr<Ui::OVInviteMemberWindowController> ui_;
    Orvane::MeetingStatus meetingStatus_;
    std::vector<Orvane::GroupMember> groupmembersArray_, meetingMembersArray_, invitedArray_;
    bool groupsLoaded_ = false, membersLoaded_ = false;
    OVFuzzySearchView* fuzzySearchView_;
    QPointer<QWidget> contactWindow_;
};
