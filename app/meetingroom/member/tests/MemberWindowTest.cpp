// The member window and its menus over a real meeting session on the
// loopback signalling, meeting and messaging peers: the rows by seat, the
// count and the manage menu, the menu offered per member and the host's
// operations reaching the meeting service.
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QTest>
#include <QPushButton>
#include <QTableWidget>
#include <QWidgetAction>

#include "app/bridge/OVVoltaneManager.h"
#include "app/kit/OVImageNamed.h"
#include "app/kit/OVToast.h"
#include "app/kit/OVWorkspace.h"
#include "app/kit/tests/QtTestSupport.h"
#include "app/meetingroom/view/OVMediaPermissonUtil.h"
#include "client/meeting/tests/MeetingBed.h"
#include "app/meetingroom/OVMeetingRoomDataHub.h"
#include "app/meetingroom/view/OVMeetingMenuUtil.h"
#include "app/home/OVInvitedWindowController.h"
#include "app/meetingroom/member/OVMeetingRoomMemberWindowController.h"
#include "app/meetingroom/member/OVMemberInviteView.h"
#include "app/meetingroom/view/OVMeetingGalleryMediaView.h"
#include "app/meetingroom/view/OVMemberItemView.h"
#include "app/meetingroom/view/OVMemberVideoTitleView.h"

namespace orvane::testing {
namespace {

class MemberWindow : public MeetingBed {
protected:
    static void SetUpTestSuite() {
        ovEnsureOffscreenApplication();
        MeetingBed::SetUpTestSuite();
    }
    void TearDown() override {
        window.reset();
        OVMeetingRoomDataHub::sharedHub().setMeeting(nullptr);
        MeetingBed::TearDown();
    }
    // Joins with B in the meeting and opens the window on the session.
    void open(std::uint64_t meetingId) {
        ASSERT_EQ(join(session, meetingId), 0);
        OVMeetingRoomDataHub::sharedHub().setMeeting(session);
        window = std::make_unique<OVMeetingRoomMemberWindowController>();
        window->windowDidLoad();
        window->resize(OVMeetingRoomMemberWindowController::kWidth, 600);
        window->show();
    }
    // The host's window over his meeting, with B in it and in its room, once
    // both are members and the list is ready.
    void openAsHostBesideB(std::uint64_t* meeting = nullptr) {
        auto [meetingId, roomId] = startMeetingAs(kHost);
        if (meeting) *meeting = meetingId;
        enterMeetingAs(kB, meetingId);
        roomCallAs(kB, roomId, "JoinChatRoom");
        ASSERT_NO_FATAL_FAILURE(open(meetingId));
        ASSERT_TRUE(waitUi([&] { return session->me() && session->me()->isHost && session->members().size() == 2; }));
        window->didMemberListReady(true);
    }
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        for (int r = 0; r < window->numberOfRowsInTableView(); ++r) {
            auto m = window->rowAt(r);
            out.push_back(m->isInviteTitle ? "invite" : m->isVideoTitle ? "video" : m->isAudioTitle ? "audio" : m->uid);
        }
        return out;
    }
    // An item's title as the user reads it: its view's, when it is drawn by one.
    static QString titleOf(QAction* a) {
        if (auto* w = qobject_cast<QWidgetAction*>(a))
            if (auto* view = qobject_cast<OVMeetingToolMenuItemView*>(w->defaultWidget()))
                return view->textFieldTitle()->text();
        return a->text();
    }
    static std::vector<std::pair<std::string, bool>> items(QMenu* menu) {
        std::vector<std::pair<std::string, bool>> out;
        if (!menu) return out;
        for (auto* a : menu->actions()) out.emplace_back(titleOf(a).toStdString(), a->isChecked());
        delete menu;
        return out;
    }
    QAction* item(QMenu* menu, const QString& title) {
        for (auto* a : menu->actions())
            if (titleOf(a) == title) return a;
        return nullptr;
    }
    int rowOf(std::uint64_t uid) const {
        for (int r = 0; r < window->numberOfRowsInTableView(); ++r)
            if (window->rowAt(r)->uid == std::to_string(uid)) return r;
        return -1;
    }
    bool waitUi(const std::function<bool()>& p) { return ovWaitUi(p, 15000); }
    std::unique_ptr<OVMeetingRoomMemberWindowController> window;
};

TEST_F(MemberWindow, RowsBySeatCountAndManageMenuOfTheHost) {
    std::uint64_t meetingId = 0;
    ASSERT_NO_FATAL_FAILURE(openAsHostBesideB(&meetingId));
    const std::string host = std::to_string(kHost), b = std::to_string(kB);
    EXPECT_EQ(rows(), (std::vector<std::string>{"invite", "video", host, b}));  // no audio title without auditors
    EXPECT_EQ(window->memberNumberLabel()->text(), "成员 (2)");
    EXPECT_FALSE(window->manageButton()->isHidden());
    EXPECT_EQ(window->tableViewMember()->rowHeight(0), 50);
    EXPECT_EQ(window->tableViewMember()->rowHeight(2), 35);
    auto* title = qobject_cast<OVMemberVideoTitleView*>(window->viewForRow(1));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->textFieldTitle()->text(), "视频席（2/9）");
    auto* hostRow = qobject_cast<OVMemberItemView*>(window->viewForRow(2));
    ASSERT_NE(hostRow, nullptr);
    EXPECT_EQ(hostRow->hostLabel()->text(), "主持人,我");

    // Titles and the invitation row offer no menu; the user's own row his devices.
    EXPECT_EQ(window->menuForRow(0), nullptr);
    EXPECT_EQ(window->menuForRow(1), nullptr);
    auto own = items(window->menuForRow(2));
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(own[0].first, "关闭麦克风");
    EXPECT_EQ(own[1].first, "关闭摄像头");

    // A video tile offers the same member menu, unless it shows no border.
    OVMeetingGalleryMediaView tile;
    EXPECT_EQ(tile.menuForEvent(), nullptr);  // nobody bound
    tile.updateMemberInfo(session->members().at(b));
    // B entered with the meeting's rights (microphone and camera for everyone):
    // neither device shows as disabled.
    const std::vector<std::pair<std::string, bool>> hostSeesVideoMember{
        {"静音", false},         {"禁用摄像头", false},     {"禁用麦克风", false},    {"允许演示", false},
        {"指派为语音席", false}, {"指派为新主持人", false}, {"从当前会议移出", false}};
    EXPECT_EQ(items(tile.menuForEvent()), hostSeesVideoMember);
    tile.setNotShowBorder(true);
    EXPECT_EQ(tile.menuForEvent(), nullptr);

    // The host's manage menu switches the meeting-wide microphone right.
    QMenu* manage = window->manageButtonAction();
    ASSERT_NE(manage, nullptr);
    ASSERT_EQ(manage->actions().size(), 2);
    EXPECT_FALSE(manage->actions()[0]->isChecked());
    manage->actions()[0]->trigger();
    ASSERT_TRUE(waitUi([&] { return !session->isAllAudioEnabled(); }));
    EXPECT_TRUE(window->manageButtonAction()->actions()[0]->isChecked());

    // Moving B to a voice seat (through his menu) redraws the table by seat.
    QMenu* menu = window->menuForRow(rowOf(kB));
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(item(menu, "指派为语音席"), nullptr);
    item(menu, "指派为语音席")->trigger();
    delete menu;
    ASSERT_TRUE(waitUi([&] { return rows() == std::vector<std::string>{"invite", "video", host, "audio", b}; }));
    EXPECT_EQ(window->lastReloadedRow(), -1);
    EXPECT_EQ(qobject_cast<OVMemberVideoTitleView*>(window->viewForRow(3))->textFieldTitle()->text(), "语音席（1）");
    // An auditor, seen by the host: mute, microphone, video seat, removal.
    const std::vector<std::pair<std::string, bool>> auditorMenu{
        {"静音", false}, {"禁用麦克风", true}, {"指派为视频席", false}, {"从当前会议移出", false}};
    EXPECT_EQ(items(window->menuForRow(rowOf(kB))), auditorMenu);

    // A change that keeps his place redraws his row only.
    session->setAudioSubscribeForMember(b, false);
    ASSERT_TRUE(waitUi([&] { return window->lastReloadedRow() == rowOf(kB); }));
    auto* bRow = qobject_cast<OVMemberItemView*>(window->viewForRow(rowOf(kB)));
    EXPECT_FALSE(bRow->speakerImageView()->isHidden());

    // Removal reaches the meeting service.
    menu = window->menuForRow(rowOf(kB));
    item(menu, "从当前会议移出")->trigger();
    delete menu;
    ASSERT_TRUE(waitUi([&, id = meetingId] { return meetings->meeting(id)->members.count(kB) == 0; }));
}

// A member who keeps his row while his seat section goes away: the host, the
// last in the video seats, moves to the voice seats, heads them (hosts
// first) and so keeps row 2, but the list loses its video title. The table
// is drawn again whole, so that it holds the rows the list has.
TEST_F(MemberWindow, AMoveThatEmptiesASeatSectionRedrawsTheTable) {
    ASSERT_NO_FATAL_FAILURE(openAsHostBesideB());
    const std::string host = std::to_string(kHost), b = std::to_string(kB);
    session->assignRole(1, b);
    ASSERT_TRUE(waitUi([&] { return rows() == std::vector<std::string>{"invite", "video", host, "audio", b}; }));
    ASSERT_EQ(window->tableViewMember()->rowCount(), 5);
    session->assignRole(1, host);
    ASSERT_TRUE(waitUi([&] { return rows() == std::vector<std::string>{"invite", "audio", host, b}; }));
    EXPECT_EQ(window->tableViewMember()->rowCount(), 4);
    EXPECT_EQ(window->lastReloadedRow(), -1);
    auto* title = qobject_cast<OVMemberVideoTitleView*>(window->viewForRow(1));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->textFieldTitle()->text(), "语音席（2）");
    EXPECT_NE(qobject_cast<OVMemberItemView*>(window->viewForRow(3)), nullptr);
}

// A right click on a row selects it and opens the menu the window gives for
// it: none for a title, the member's own for a member.
TEST_F(MemberWindow, ARightClickOnARowOpensTheMenuTheWindowGivesForIt) {
    ASSERT_NO_FATAL_FAILURE(openAsHostBesideB());
    QTableWidget* table = window->tableViewMember();
    auto rightClick = [&](int row) {
        const QPoint at = table->visualRect(table->model()->index(row, 0)).center();
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, table->viewport()->mapToGlobal(at));
        QApplication::sendEvent(table->viewport(), &click);
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    };
    EXPECT_EQ(rightClick(1), nullptr);
    EXPECT_TRUE(table->selectionModel()->isRowSelected(1, {}));
    const int b = rowOf(kB);
    QMenu* menu = rightClick(b);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(table->selectionModel()->isRowSelected(b, {}));
    EXPECT_FALSE(table->selectionModel()->isRowSelected(1, {}));
    EXPECT_NE(item(menu, "从当前会议移出"), nullptr);
    menu->close();
}

// The member menus stand on the room menus' dark ground, their white titles
// readable on it; a right-hand tick picture marks what is switched on, and a
// click on an item's view runs the item.
TEST_F(MemberWindow, TheMemberMenusAreDrawnOnTheDarkGroundWithTheirTicks) {
    ASSERT_NO_FATAL_FAILURE(openAsHostBesideB());
    auto viewOf = [](QAction* a) {
        auto* w = qobject_cast<QWidgetAction*>(a);
        return w ? qobject_cast<OVMeetingToolMenuItemView*>(w->defaultWidget()) : nullptr;
    };
    auto drawnDark = [](QMenu* menu) {
        menu->adjustSize();
        const OVMenuInk ink = ovMenuInk(menu);
        return ink.darkGround > 0.5 && ink.light > 20;
    };

    QMenu* own = window->menuForRow(rowOf(kHost));
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(drawnDark(own));
    delete own;

    QMenu* manage = window->manageButtonAction();
    ASSERT_EQ(manage->actions().size(), 2);
    EXPECT_TRUE(drawnDark(manage));
    ASSERT_NE(viewOf(manage->actions()[0]), nullptr);
    EXPECT_EQ(ov_imageNameOf(viewOf(manage->actions()[0])->imageViewIcon()), "");
    // Clicked on its view, as a person does, the item disables every microphone.
    manage->popup(QPoint(0, 0));
    QTest::mouseClick(viewOf(manage->actions()[0]), Qt::LeftButton);
    ASSERT_TRUE(waitUi([&] { return !session->isAllAudioEnabled(); }));
    manage = window->manageButtonAction();
    EXPECT_EQ(ov_imageNameOf(viewOf(manage->actions()[0])->imageViewIcon()), "meeting_menu_icon_select");
    EXPECT_EQ(ov_imageNameOf(viewOf(manage->actions()[1])->imageViewIcon()), "");

    // B's microphone now disabled: his menu ticks that item, and only that one.
    ASSERT_TRUE(waitUi([&] { return !session->members().at(std::to_string(kB))->allowAudio; }));
    QMenu* menu = window->menuForRow(rowOf(kB));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(drawnDark(menu));
    std::vector<std::string> ticked;
    for (auto* a : menu->actions()) {
        ASSERT_NE(viewOf(a), nullptr) << titleOf(a).toStdString();
        if (ov_imageNameOf(viewOf(a)->imageViewIcon()) == "meeting_menu_icon_select")
            ticked.push_back(titleOf(a).toStdString());
    }
    EXPECT_EQ(ticked, std::vector<std::string>{"禁用麦克风"});
    delete menu;
}

// The invitation row opens the meeting's invitation, modal, as opened from
// the member list (the show type its reports carry).
TEST_F(MemberWindow, TheInvitationRowOpensTheMeetingsInvitation) {
    auto [meetingId, roomId] = startMeetingAs(kHost);
    open(meetingId);
    auto* row = qobject_cast<OVMemberInviteView*>(window->viewForRow(0));
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    auto* invitation = ovWaitShownTopLevel<OVInvitedWindowController>(15000);
    ASSERT_NE(invitation, nullptr);
    EXPECT_EQ(invitation->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(invitation->clickShowType(), 5);
    EXPECT_TRUE(invitation->pasteString().contains(QStringLiteral("会议号：%1").arg(meetingId)));
    invitation->close();
}

TEST_F(MemberWindow, AMemberWhoIsNotTheHostMayOnlyMuteOthers) {
    auto [meetingId, roomId] = startMeetingAs(kB);
    enterMeetingAs(kB, meetingId);
    roomCallAs(kB, roomId, "JoinChatRoom");
    open(meetingId);
    ASSERT_TRUE(waitUi([&] { return session->members().size() == 2; }));
    window->didMemberListReady(true);
    EXPECT_TRUE(window->manageButton()->isHidden());
    EXPECT_EQ(window->manageButtonAction()->actions().size(), 2);  // built, but not offered
    const std::vector<std::pair<std::string, bool>> muteOnly{{"静音", false}};
    // The mute item's own title is empty: only its view says mute.
    QMenu* mute = window->menuForRow(rowOf(kB));
    ASSERT_NE(mute, nullptr);
    ASSERT_EQ(mute->actions().size(), 1);
    EXPECT_TRUE(mute->actions()[0]->text().isEmpty()) << mute->actions()[0]->text().toStdString();
    EXPECT_EQ(items(mute), muteOnly);

    // A member gone before the click runs nothing.
    OVMeetingMemberMenuViewModel model;
    QMenu* menu = model.showMenuWithTargetUid("424242");
    EXPECT_TRUE(menu->actions().isEmpty());
    delete menu;
}

// The rows of a seat come in the order the service lists the members: by
// the time they entered the meeting. The user who starts it heads the list
// and the others follow as they came; one who joins a meeting going on
// finds its host, who started it, at the top and himself last, whatever
// their uids.
TEST_F(MemberWindow, RowsFollowTheOrderTheMembersEnteredTheMeeting) {
    const std::string me = std::to_string(kHost), b = std::to_string(kB), c = std::to_string(kC);
    struct Case {
        std::uint64_t host;
        std::vector<std::string> rows;
    };
    for (const auto& [host, expected] :
         {Case{kHost, {"invite", "video", me, b, c}}, Case{kC, {"invite", "video", c, b, me}}}) {
        SCOPED_TRACE(host);
        auto [meetingId, roomId] = startMeetingAs(host);
        if (host == kHost) {
            open(meetingId);
            ASSERT_TRUE(waitUi([&] { return session->members().size() == 1; }));
        }
        for (auto other : {kB, kC})
            if (other != kHost && other != host) {
                enterMeetingAs(other, meetingId);
                roomCallAs(other, roomId, "JoinChatRoom");
            }
        if (host != kHost) {
            roomCallAs(host, roomId, "JoinChatRoom");
            open(meetingId);
        }
        ASSERT_TRUE(waitUi([&] { return rows().size() == expected.size(); }));
        ASSERT_TRUE(session->members().at(std::to_string(host))->isHost);
        EXPECT_EQ(rows(), expected);
        // Out of the meeting and a new session, as between two tests.
        TearDown();
        SetUp();
    }
}

// The user's own devices from his row: switched after the permission
// question, recorded for the others; a refusal opens the settings and says so.
TEST_F(MemberWindow, OwnMicrophoneAndCameraFromTheRowFollowThePermissionAnswer) {
    auto [meetingId, roomId] = startMeetingAs(kHost);
    (void)roomId;
    open(meetingId);
    ASSERT_TRUE(waitUi([&] { return session->me() && session->me()->isHost; }));
    window->didMemberListReady(true);
    // The host's own record in the member table, with both rights.
    auto me = session->members().at(std::to_string(kHost));
    me->allowAudio = me->allowVideo = true;
    // The media bridge knows the user as the signed-in one.
    OVVoltaneManager::setIdentity({[] { return std::to_string(kHost); }, nullptr, nullptr});
    auto bridge = OVVoltaneManager::sharedManager();
    std::vector<std::string> opened;
    OVWorkspace::setOpener([&](const std::string& url) { opened.push_back(url); });

    session->setAudioStreamNotificationForMember(me->uid, false);
    QMenu* menu = window->menuForRow(rowOf(kHost));
    item(menu, "关闭麦克风")->trigger();
    delete menu;
    ASSERT_TRUE(waitUi([&] { return me->isAudioNotificationAvailable && bridge->hasEnabledLocalAudio(); }));

    OVMediaPermissonUtil::setAnswer(false);
    menu = window->menuForRow(rowOf(kHost));
    item(menu, "关闭摄像头")->trigger();
    delete menu;
    ASSERT_TRUE(waitUi([&] { return !opened.empty(); }));
    EXPECT_FALSE(me->isVideoNotificationAvailable);
    auto* toast = OVToast::toastForView(OVToast::keyContentView());
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->text(), "请开启摄像头权限");
    OVMediaPermissonUtil::setAnswer(true);
    OVWorkspace::setOpener(nullptr);
    OVVoltaneManager::setIdentity({});
    OVVoltaneManager::resetSharedManager();
}

}  // namespace
}  // namespace orvane::testing
