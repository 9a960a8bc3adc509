#pragma once
// The contact picker: every member of the user's groups with a tick on the
// left, the ticked ones with remove buttons on the right, a search with its
// own drop-down; confirm hands the ticked members back.

#include <functional>
#include <memory>
#include <vector>

#include "app/home/OVFuzzySearchView.h"
#include "app/kit/OVBaseController.h"

namespace Ui {
class OVInviteContactWindowController;
}

class OVInviteContactWindowController : public OVBaseWindowController {
    Q_OBJECT
public:
    OVInviteContactWindowController(std::vector<Orvane::GroupMember> contacts,
                                    std::vector<Orvane::GroupMember> meetingMembers,
                                    std::vector<Orvane::GroupMember> invited, QWidget* parent = nullptr);
    ~OVInviteContactWindowController() override;
    std::function<void(const std::vector<Orvane::GroupMember>&)> confirmInviteBlock;

    void addInviteMember(const Orvane::GroupMember& member);
    bool containMember(const Orvane::GroupMember& member) const;
    void cancelInviteRow(int row);
    void startLocalSearch(const QString& text);
    void confirmButtonAction();
    void cancelButtonAction();
    // Left list: whether row i shows the tick.
    bool rowIsTicked(int i) const;

    const std::vector<Orvane::GroupMember>& inviteSelectArray() const { return inviteSelectArray_; }
    OVFuzzySearchView* fuzzySearchView() const { return fuzzySearchView_; }
    Ui::OVInviteContactWindowController* ui() const { return ui_.get(); }

protected:
    // Its closing only ends the modal run it was shown in.
    bool keepsBaseWindowWillClose() const override { return false; }

private:
    void reloadTables();
    void updateTitle();
    std::unique_ptr<Ui::OVInviteContactWindowController> ui_;
    std::vector<Orvane::GroupMember> contactArray_, meetingMembersArray_, inviteSelectArray_;
    OVFuzzySearchView* fuzzySearchView_;
};
