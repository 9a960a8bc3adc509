// Scheduling a meeting and editing it as a person does, on the desktop of
// this test program (Xvfb with openbox, made by JoinWindowDesktopTest.cpp),
// through the signalling stack to the meeting service: the meeting is
// scheduled with a title, a password and two invitees; its edit window
// opened from the list's record shows all of them, and 确定 pressed
// without a change (a click through XTest) leaves the meeting as it was.
#include <gtest/gtest.h>

#include <QPointer>
#include <QWindow>

#include "app/home/OVEditMeetingWindowController.h"
#include "app/home/tests/DesktopMeetingBed.h"
#include "ui_OVEditMeetingWindowController.h"

using namespace orvane::testing;

namespace {

class EditMeetingOnTheDesktop : public DesktopMeetingBed {
protected:
    void SetUp() override {
        DesktopMeetingBed::SetUp();
        if (IsSkipped()) return;
        OVLoginManager::sharedInstance()->loginSuccessUid(kHost, std::nullopt, "", OVLoginManager::Account);
    }
    // Shows the window and waits for its template, zones and `ready`.
    void openAndWait(
        OVEditMeetingWindowController* w, const std::function<bool()>& ready = [] { return true; }) {
        w->show();
        ASSERT_TRUE(waitUi([&] {
            return w->windowHandle() && w->windowHandle()->isExposed() && w->templateInfo() && w->zonesLoaded() &&
                   ready();
        }));
    }
    // A click of the left button in the middle of the widget, through X.
    void click(QWidget* widget) {
        ASSERT_EQ(xdotool({"windowactivate", "--sync", std::to_string(widget->window()->winId())}), 0);
        const QPoint at = widget->mapToGlobal(widget->rect().center());
        ASSERT_EQ(xdotool({"mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y()), "click", "1"}), 0);
    }
    // The meeting's members as the meeting service lists them.
    std::vector<std::pair<std::uint64_t, std::string>> listedMembers(std::uint64_t meetingId) {
        orvane::meeting::QueryMeetingMemberListReq q;
        q.set_uid(kHost);
        q.set_meetingid(meetingId);
        q.set_rows(100);
        orvane::meeting::QueryMeetingMemberListRes r;
        EXPECT_TRUE(r.ParseFromString(
            meetings->handle("orvane_meeting", "vmtgMtgmgrQueryMeetingMemberList", q.SerializeAsString()).data));
        std::vector<std::pair<std::uint64_t, std::string>> out;
        for (const auto& m : r.memberstatus()) out.emplace_back(m.member(), m.name());
        return out;
    }
    // The meeting as its row in the list of scheduled meetings has it.
    std::optional<Orvane::MeetingStatus> listedMeeting(std::uint64_t meetingId) {
        orvane::meeting::QueryMeetingListReq q;
        q.set_uid(kHost);
        q.set_rows(20);
        orvane::meeting::QueryMeetingListRes r;
        EXPECT_TRUE(r.ParseFromString(
            meetings->handle("orvane_meeting", "vmtgMtgmgrQueryMeetingSchList", q.SerializeAsString()).data));
        for (const auto& m : r.meetingstatus())
            if (m.meetingid() == meetingId) return m;
        return std::nullopt;
    }

    static constexpr std::uint64_t kLi = 5102, kHan = 5103;
};

TEST_F(EditMeetingOnTheDesktop, ConfirmingAnUnchangedEditLeavesTheMeetingAsItWas) {
    const std::string title = "演示用户的会议室周会";
    // Two people the service knows by their mobile numbers.
    for (auto [uid, nick, mobile] :
         {std::tuple{kLi, "李雷", "13600002222"}, std::tuple{kHan, "韩梅梅", "13600003333"}}) {
        Orvane::BaseUserInfo u;
        u.set_uid(uid);
        u.set_nick(nick);
        u.set_mobile(mobile);
        meetings->addUser(u);
    }
    QPointer<OVEditMeetingWindowController> schedule = new OVEditMeetingWindowController;
    ASSERT_NO_FATAL_FAILURE(openAndWait(schedule));
    schedule->ui()->meetingThemeTextField->setText(QString::fromStdString(title));
    schedule->ui()->pwdCheckButton->click();
    schedule->ui()->pwdTextField->setText("246810");
    for (const char* who : {"13600002222", "13600003333"}) {
        const auto before = schedule->membersArray().size();
        schedule->getMatchMemberServiceWithText(who);
        ASSERT_TRUE(waitUi([&] { return schedule->membersArray().size() == before + 1; }));
    }
    const auto idsBefore = meetings->meetingIds();
    ASSERT_NO_FATAL_FAILURE(click(schedule->ui()->confirmButton));
    ASSERT_TRUE(waitUi([&] { return meetings->meetingIds().size() == idsBefore.size() + 1; })) << "nothing scheduled";
    const std::uint64_t id = meetings->meetingIds().back();
    const auto scheduled = meetings->meeting(id);
    ASSERT_TRUE(scheduled && scheduled->roomTemplate);
    ASSERT_EQ(scheduled->status.title(), title);
    const auto membersBefore = listedMembers(id);
    ASSERT_EQ(membersBefore, (std::vector<std::pair<std::uint64_t, std::string>>{{kLi, "李雷"}, {kHan, "韩梅梅"}}));

    // 编辑 from the list's record: the window shows the meeting.
    const auto row = listedMeeting(id);
    ASSERT_TRUE(row);
    auto modifies = [] {
        const auto calls = meetings->calledFunctions();
        return std::count(calls.begin(), calls.end(), std::string("vmtgMtgmgrMeetingModify"));
    };
    const auto modifiesBefore = modifies();
    QPointer<OVEditMeetingWindowController> edit = new OVEditMeetingWindowController(*row);
    ASSERT_NO_FATAL_FAILURE(openAndWait(edit, [&] { return edit->inviteMembersArray().size() == 2; }));
    EXPECT_EQ(edit->ui()->meetingThemeTextField->text().toStdString(), title);
    EXPECT_EQ(edit->ui()->pwdTextField->text(), "246810");
    ASSERT_EQ(edit->membersArray().size(), 2u);
    EXPECT_EQ(edit->membersArray()[0].nick(), "李雷");
    EXPECT_EQ(edit->membersArray()[1].nick(), "韩梅梅");

    // 确定 with nothing changed.
    ASSERT_NO_FATAL_FAILURE(click(edit->ui()->confirmButton));
    ASSERT_TRUE(waitUi([&] { return modifies() > modifiesBefore && (!edit || !edit->isVisible()); }))
        << "the edit was not sent";
    const auto after = meetings->meeting(id);
    ASSERT_TRUE(after && after->roomTemplate);
    EXPECT_EQ(after->status.title(), title);
    EXPECT_EQ(after->status.begintime(), scheduled->status.begintime());
    EXPECT_EQ(after->status.duration(), scheduled->status.duration());
    EXPECT_EQ(after->joinPassword, "246810");
    EXPECT_EQ(listedMembers(id), membersBefore);
    EXPECT_EQ(after->roomTemplate->roomname(), scheduled->roomTemplate->roomname());
    EXPECT_EQ(after->roomTemplate->roomtemplatestatus(), scheduled->roomTemplate->roomtemplatestatus());
    EXPECT_EQ(after->roomTemplate->maxmember(), scheduled->roomTemplate->maxmember());
}

}  // namespace
