// The host's controls end to end, each through the window as the user uses
// it (the member window's manage menu and its context menu on a row, the
// toolbar's More menu) and each undone the same way: everyone's microphone
// disabled (the bot, a member, switches his off: his row shows it, the
// proxy sees his microphone's publication end), the meeting locked (its
// toast, the lock in the title), the bot moved to a voice seat (the rows and
// their section titles follow; he switches his camera off there).
#include "app/tests/MeetingWithBot.h"

#include <QContextMenuEvent>
#include <QTableWidget>
#include <QWidgetAction>

#include "app/meetingroom/view/OVMeetingMenuUtil.h"
#include "app/meetingroom/view/OVMemberVideoTitleView.h"

namespace {

// The menu the last click opened, once it shows.
QMenu* openedMenu() {
    QMenu* menu = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu && menu->isVisible();
        },
        10000);
    return shown ? menu : nullptr;
}

// The titles of a menu's items as the user reads them (an item drawn by a
// view of its own shows its view's title).
QString titleOf(QAction* a) {
    if (auto* w = qobject_cast<QWidgetAction*>(a))
        if (auto* view = qobject_cast<OVMeetingToolMenuItemView*>(w->defaultWidget()))
            return view->textFieldTitle()->text();
    return a->text();
}

QStringList titlesOf(QMenu* menu) {
    QStringList titles;
    for (auto* a : menu->actions()) titles << titleOf(a);
    return titles;
}

QAction* itemOf(QMenu* menu, const QString& title) {
    for (auto* a : menu->actions())
        if (titleOf(a) == title) return a;
    return nullptr;
}

// Clicks the item as the user does: on its view where it has one, else on
// its place in the menu. The menu closes.
bool choose(QMenu* menu, const QString& title) {
    QAction* a = itemOf(menu, title);
    if (!a) return false;
    if (auto* w = qobject_cast<QWidgetAction*>(a); w && w->defaultWidget()) {
        QWidget* view = w->defaultWidget();
        QTest::mouseClick(view, Qt::LeftButton, {}, view->rect().center());
    } else {
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
    }
    return QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 10000);
}

}  // namespace

TEST_F(MeetingEndToEnd, TheHostMutesAllLocksTheMeetingAndMovesTheBotToAVoiceSeat) {
    Call call;
    ASSERT_NO_FATAL_FAILURE(startMeetingWithTheBot(call));
    auto& botProcess = *call.bot;
    auto meeting = call.meeting;
    const std::string botUid = std::to_string(kBotUid);
    const std::string myUid = std::to_string(call.uid);
    auto* members = room()->memberWindowController();
    ASSERT_TRUE(members);
    auto botRow = [&] { return rowOf(botUid); };
    auto botRecord = [&]() -> OVMemberInfoPtr {
        auto it = meeting->members().find(botUid);
        return it == meeting->members().end() ? nullptr : it->second;
    };

    // The bot's publications of his microphone or his camera the proxy has
    // seen start and end.
    const bool kAudio = false, kVideo = true;
    auto botStarted = [&](bool video) { return road().started(call.botMediaUid, video); };
    auto botStopped = [&](bool video) { return road().stopped(call.botMediaUid, video); };
    auto botState = [&] { return botProcess.memberState().value_or(bot::MeetingBotMemberState{}); };
    // The bot's row's context menu, opened as the user opens it.
    auto botRowIndex = [&] {
        for (int r = 0; r < members->numberOfRowsInTableView(); ++r)
            if (auto m = members->rowAt(r); m && m->uid == botUid) return r;
        return -1;
    };
    auto openBotsMenu = [&]() -> QMenu* {
        // The user clicks the row where the list shows it.
        auto* table = members->tableViewMember();
        const bool shown = waitFor([&] {
            OVMemberItemView* row = botRow();
            return row && row->isVisible() &&
                   table->rowAt(row->mapTo(table->viewport(), row->rect().center()).y()) == botRowIndex();
        });
        OVMemberItemView* row = botRow();
        if (!shown || !row) return nullptr;
        // A right-click on the row, as the window system delivers it.
        const QPoint at = row->rect().center();
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, row->mapToGlobal(at));
        QApplication::sendEvent(row, &click);
        return openedMenu();
    };

    // At the start: the bot sits in a video seat with both rights, his
    // microphone live at the user's end; his row shows it.
    ASSERT_TRUE(waitFor([&] { return botRecord() && botRecord()->isAudioNotificationAvailable; }));
    ASSERT_TRUE(waitFor(
        [&] { return botRow() && !botRow()->isAnimating() && botRow()->micImageName() == "icon_mic_notbban"; }));
    {
        const auto st = botState();
        EXPECT_TRUE(st.audioRight && st.videoRight && st.microphone && st.camera && !st.auditor);
    }
    EXPECT_TRUE(meeting->isAllAudioEnabled());
    ASSERT_TRUE(waitFor([&] { return members->manageButton()->isVisible(); }));

    // ---- Everyone's microphone disabled, from the manage menu ----
    const std::size_t audioStopsBefore = botStopped(kAudio);
    QTest::mouseClick(members->manageButton(), Qt::LeftButton);
    QMenu* manage = openedMenu();
    ASSERT_TRUE(manage);
    EXPECT_EQ(titlesOf(manage), (QStringList{"全员禁用麦克风", "全员禁用摄像头"}));
    EXPECT_FALSE(itemOf(manage, "全员禁用麦克风")->isChecked());
    ASSERT_TRUE(choose(manage, "全员禁用麦克风"));
    // The service's broadcast reaches both: the user's session takes the
    // bot's right away (the host keeps his), and the bot switches his
    // microphone off, which ends its publication at the proxy.
    ASSERT_TRUE(waitFor([&] { return !meeting->isAllAudioEnabled() && botRecord() && !botRecord()->allowAudio; }));
    EXPECT_TRUE(meeting->me()->allowAudio);
    EXPECT_TRUE(botRecord()->allowVideo);
    // The host's own microphone stays on.
    EXPECT_TRUE(OVVoltaneManager::sharedManager()->hasEnabledLocalAudio());
    ASSERT_TRUE(waitFor([&] { return !botState().microphone; })) << "the bot kept his microphone";
    EXPECT_FALSE(botState().audioRight);
    EXPECT_TRUE(botState().camera);
    ASSERT_TRUE(waitFor([&] { return botStopped(kAudio) > audioStopsBefore; }));
    // The room hears of it from the road: the bot's row shows his
    // microphone off.
    ASSERT_TRUE(waitFor([&] {
        return botRow() && !botRow()->isAnimating() && botRow()->micImageName() == "icon_mic_ban";
    })) << (botRow() ? botRow()->micImageName().toStdString() : "no row")
        << "; his record's audio " << (botRecord() ? botRecord()->isAudioNotificationAvailable : -1)
        << "; the road lists " << [&] {
               std::string t;
               for (const auto& name : road().listed(call.mediaRoom)) t += name + " ";
               return t;
           }();
    // The bot's menu shows his right withheld, the manage menu the switch on.
    QMenu* his = openBotsMenu();
    ASSERT_TRUE(his);
    ASSERT_TRUE(itemOf(his, "禁用麦克风"));
    EXPECT_TRUE(itemOf(his, "禁用麦克风")->isChecked());
    EXPECT_FALSE(itemOf(his, "禁用摄像头")->isChecked());
    QTest::keyClick(his, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([] { return QApplication::activePopupWidget() == nullptr; }));
    QTest::mouseClick(members->manageButton(), Qt::LeftButton);
    manage = openedMenu();
    ASSERT_TRUE(manage);
    EXPECT_TRUE(itemOf(manage, "全员禁用麦克风")->isChecked());
    EXPECT_FALSE(itemOf(manage, "全员禁用摄像头")->isChecked());

    // Undone the same way: the right comes back, the microphone stays off
    // until the bot turns it on himself; then his row shows it live again.
    ASSERT_TRUE(choose(manage, "全员禁用麦克风"));
    ASSERT_TRUE(waitFor([&] { return meeting->isAllAudioEnabled() && botRecord() && botRecord()->allowAudio; }));
    ASSERT_TRUE(waitFor([&] { return botState().audioRight; }));
    EXPECT_FALSE(botState().microphone);
    const std::size_t audioStartsBefore = botStarted(kAudio);
    ASSERT_TRUE(botProcess.setMicrophone(true));
    ASSERT_TRUE(waitFor([&] { return botStarted(kAudio) > audioStartsBefore; }));
    ASSERT_TRUE(waitFor([&] {
        return botRow() && !botRow()->isAnimating() && botRow()->micImageName() == "icon_mic_notbban";
    })) << (botRow() ? botRow()->micImageName().toStdString() : "no row");
    // His voice reaches the user again: he speaks, his row animates.
    ASSERT_TRUE(botProcess.speak(true));
    ASSERT_TRUE(waitFor([&] { return botRow() && botRow()->isAnimating(); }));
    ASSERT_TRUE(botProcess.speak(false));
    ASSERT_TRUE(waitFor([&] { return botRow() && !botRow()->isAnimating(); }));

    // ---- The meeting locked, from the toolbar's More menu ----
    ASSERT_TRUE(room()->titleTextField());
    EXPECT_EQ(room()->titleTextField()->lockImageName(), "icon_meetingroom_unlock");
    QTest::mouseClick(room()->ui()->buttonMore, Qt::LeftButton);
    QMenu* more = openedMenu();
    ASSERT_TRUE(more);
    EXPECT_EQ(titlesOf(more), (QStringList{"锁定会议", "偏好设置"}));
    ASSERT_TRUE(choose(more, "锁定会议"));
    const QString lockedText = QString::fromUtf8("会议已锁定，其他成员将无法加入会议");
    ASSERT_TRUE(waitFor([&] { return toastSaying(lockedText) != nullptr; }, 30s));
    EXPECT_TRUE(meeting->locked());
    ASSERT_TRUE(world->meetings().meeting(std::stoull(meeting->info().meetingId)));
    EXPECT_TRUE(world->meetings().meeting(std::stoull(meeting->info().meetingId))->locked);
    ASSERT_TRUE(waitFor([&] { return room()->titleTextField()->lockImageName() == "icon_meetingroom_lock"; }));
    // Unlocked again from the same menu, which now offers it.
    QTest::mouseClick(room()->ui()->buttonMore, Qt::LeftButton);
    more = openedMenu();
    ASSERT_TRUE(more);
    EXPECT_EQ(titlesOf(more), (QStringList{"解锁会议", "偏好设置"}));
    ASSERT_TRUE(choose(more, "解锁会议"));
    ASSERT_TRUE(waitFor([&] { return !meeting->locked(); }));
    EXPECT_FALSE(world->meetings().meeting(std::stoull(meeting->info().meetingId))->locked);
    ASSERT_TRUE(waitFor([&] { return room()->titleTextField()->lockImageName() == "icon_meetingroom_unlock"; }));

    // ---- The bot moved to a voice seat, from his row's context menu ----
    // The list as the user reads it: each title row's text, and the member
    // of each member row (by his uid).
    auto listed = [&] {
        QStringList rows;
        for (int r = 0; r < members->numberOfRowsInTableView(); ++r) {
            QWidget* v = members->viewForRow(r);
            if (auto* title = qobject_cast<OVMemberVideoTitleView*>(v))
                rows << title->textFieldTitle()->text();
            else if (auto* item = qobject_cast<OVMemberItemView*>(v))
                rows << QString::fromStdString(item->memberInfo() ? item->memberInfo()->uid : "?");
            else
                rows << (v ? v->objectName() : QString());
        }
        return rows;
    };
    const QString host = QString::fromStdString(myUid), botMember = QString::fromStdString(botUid);
    ASSERT_EQ(listed(), (QStringList{"OVMemberInviteView", "视频席（2/9）", host, botMember}));
    QMenu* seat = openBotsMenu();
    ASSERT_TRUE(seat);
    EXPECT_EQ(titlesOf(seat), (QStringList{"静音", "禁用摄像头", "禁用麦克风", "允许演示", "指派为语音席",
                                           "指派为新主持人", "从当前会议移出"}));
    const std::size_t videoStopsBefore = botStopped(kVideo);
    ASSERT_TRUE(choose(seat, "指派为语音席"));
    // Both sections show, each with its count; the bot's row moved under
    // the voice seats.
    ASSERT_TRUE(waitFor([&] { return botRecord() && botRecord()->isAuditor; }));
    ASSERT_TRUE(waitFor([&] {
        return listed() == QStringList{"OVMemberInviteView", "视频席（1/9）", host, "语音席（1）", botMember};
    })) << listed().join(" | ").toStdString();
    EXPECT_EQ(meeting->audioMembers().size(), 1u);
    EXPECT_EQ(room()->ui()->buttonMember->text(), "2");
    EXPECT_EQ(members->memberNumberLabel()->text(), QString::fromUtf8("成员 (2)"));
    // On a voice seat the bot switches his camera off; his row no longer
    // marks a camera (a voice seat has none).
    ASSERT_TRUE(waitFor([&] { return botState().auditor && !botState().camera; }));
    EXPECT_TRUE(botState().microphone);
    ASSERT_TRUE(waitFor([&] { return botStopped(kVideo) > videoStopsBefore; }));
    ASSERT_TRUE(waitFor([&] { return botRow() != nullptr; }));
    EXPECT_TRUE(botRow()->cameraImageView()->isHidden());
    EXPECT_EQ(botRow()->nameLabel()->text(), kBotNick);
    // His menu now offers what fits a voice seat.
    seat = openBotsMenu();
    ASSERT_TRUE(seat);
    EXPECT_EQ(titlesOf(seat), (QStringList{"静音", "禁用麦克风", "指派为视频席", "从当前会议移出"}));

    // Back to a video seat: one section again, the host first.
    ASSERT_TRUE(choose(seat, "指派为视频席"));
    ASSERT_TRUE(waitFor([&] { return botRecord() && !botRecord()->isAuditor; }));
    ASSERT_TRUE(waitFor([&] {
        return listed() == QStringList{"OVMemberInviteView", "视频席（2/9）", host, botMember};
    })) << listed().join(" | ").toStdString();
    EXPECT_TRUE(meeting->audioMembers().empty());
    ASSERT_TRUE(waitFor([&] { return !botState().auditor; }));
    EXPECT_EQ(members->memberNumberLabel()->text(), QString::fromUtf8("成员 (2)"));

    // Through all of it the meeting held.
    EXPECT_TRUE(room() && room()->isVisible());
    EXPECT_FALSE(networkAlert());
}
