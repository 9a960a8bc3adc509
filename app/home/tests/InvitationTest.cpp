// The invitation windows offscreen: the invitation text and its clipboard
// copy, links, the member invitation with its drop-down, grid and contact
// picker against the meeting peer, and the download invitation.
#include <QApplication>
#include <QScrollBar>
#include <QClipboard>
#include <QPointer>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include "client/account/OVLoginManager.h"
#include "client/common/OVStatistic.h"
#include "app/home/OVInviteContactWindowController.h"
#include "app/home/OVInviteDownloadWindowController.h"
#include "app/home/OVInviteMemberWindowController.h"
#include "app/home/OVInvitedWindowController.h"
#include "app/home/OVMainHomeViewController.h"
#include "app/home/OVMainMeetingTableView.h"
#include "app/home/OVMainMeetingViewController.h"
#include "client/meeting/OVMeeting.h"
#include "app/home/OVMouseTextView.h"
#include "app/home/tests/SignedInFixture.h"
#include "app/kit/OVToast.h"
#include "app/kit/OVWorkspace.h"
#include "app/kit/tests/QtTestSupport.h"
#include "framework/logging/ATHLogger.h"
#include "framework/logging/tests/LogTestSupport.h"
#include "platform/foundation/UserDefaults.h"
#include "service_middleware/requests/OVMeetingServices.h"
#include "testing/TempDir.h"
#include "testing/meeting_peer/MiddlewareFixture.h"
#include "ui_OVInviteContactWindowController.h"
#include "ui_OVInviteDownloadWindowController.h"
#include "ui_OVInviteMemberWindowController.h"
#include "ui_OVInvitedWindowController.h"

namespace {

using Preset = OVInvitedWindowController::InvitePreset;

QDateTime shanghai(int h, int m) { return QDateTime(QDate(2021, 3, 5), QTime(h, m), QTimeZone("Asia/Shanghai")); }

class Invitation : public SignedInFixture {
protected:
    void SetUp() override {
        SignedInFixture::SetUp();
        OVGetPresetDocService::setPresetDoc(nullptr);
        auto o = opened;
        OVWorkspace::setOpener([o](const std::string& url) { o->push_back(url); });
    }
    void TearDown() override {
        OVWorkspace::setOpener(nullptr);
        OVGetPresetDocService::setPresetDoc(nullptr);
        SignedInFixture::TearDown();
    }
    static std::string toastOf(QWidget* w) {
        auto* t = OVToast::toastForView(w);
        return t && !t->hasFinished() ? t->text().toStdString() : std::string();
    }
    // The invite reports: (act, show type, button).
    std::vector<std::tuple<std::string, std::string, std::string>> inviteReports() const {
        std::vector<std::tuple<std::string, std::string, std::string>> out;
        for (const auto& r : *records) {
            if (r.value("eventid", "") != OVStatEventIdShareAndInvite) continue;
            const auto more = nlohmann::json::parse(r.value("moreinfo", std::string("{}")), nullptr, false);
            auto text = [&more](const char* k) {
                const auto v = more.value(k, nlohmann::json());
                return v.is_string() ? v.get<std::string>() : v.dump();
            };
            out.emplace_back(text("act_type"), text("showType"), text("invBut"));
        }
        return out;
    }
    std::uint64_t scheduleAtPeer(const std::string& title) {
        ovm::MeetingOrderReq q;
        q.set_uid(kUid);
        q.set_title(title);
        q.set_begintime("2021-03-05 14:00:00");
        q.set_duration(5400);
        ovm::MeetingOrderRes r;
        r.ParseFromString(peer->handle("orvane_meeting", "vmtgMtgmgrMeetingOrder", q.SerializeAsString()).data);
        return r.meetingid();
    }
    static Orvane::GroupMember member(std::uint64_t uid, const std::string& nick, const std::string& mobile,
                                      const std::string& email = "") {
        Orvane::GroupMember g;
        g.set_member(uid);
        g.set_nick(nick);
        g.set_mobile(mobile);
        g.set_email(email);
        g.set_groupname("研发部");
        return g;
    }

    std::shared_ptr<std::vector<std::string>> opened = std::make_shared<std::vector<std::string>>();
};

}  // namespace

TEST(InvitationText, LinesForEachPreset) {
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    // The worked example: two empty lines, then the four meeting lines.
    EXPECT_EQ(
        OVInvitedWindowController::invitationText("周会", 87654321, shanghai(14, 0), 5400, "", "张三", "", Preset{}),
        "\n\n会议主题：周会\n会议时间：2021.03.05 14:00至15:30\n会议号：87654321（在Orvane上搜索加入）\n组织者：张三\n");
    struct Case {
        const char* name;
        Preset preset;
        QString password, url;
        std::optional<QDateTime> start;
        QString expected;
    } cases[] = {
        {"promotion",
         {1, "下载Orvane", "欢迎使用"},
         "",
         "https://meet.invalid/1",
         shanghai(14, 0),
         "\n下载Orvane\n\n会议主题：T\n会议时间：2021.03.05 14:00至15:00\n会议号：1（在Orvane上搜索加入）\n组织者：O\n\n欢迎使用\n"},
        {"address",
         {0, "", ""},
         "123456",
         "https://meet.invalid/1",
         shanghai(14, 0),
         "\n\n会议主题：T\n会议时间：2021.03.05 14:00至15:00\n会议号：1（在Orvane上搜索加入）\n组织者：O\n会议密码：123456\n"
         "会议地址：https://meet.invalid/1\n"},
        {"neither",
         {2, "x", "y"},
         "  ",
         "https://meet.invalid/1",
         shanghai(23, 30),
         "\n\n会议主题：T\n会议时间：2021.03.05 23:30至00:30\n会议号：1（在Orvane上搜索加入）\n组织者：O\n会议密码：  \n"},
        {"no start",
         {0, "", ""},
         "",
         "",
         std::nullopt,
         "\n\n会议主题：T\n会议时间：至\n会议号：1（在Orvane上搜索加入）\n组织者：O\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OVInvitedWindowController::invitationText("T", 1, c.start, 3600, c.url, "O", c.password, c.preset),
                  c.expected);
    }
}

TEST(InvitationText, LinksOpenOnlyOverHttps) {
    EXPECT_EQ(OVMouseTextView::detectLinks("会议地址：https://meet.invalid/1\n戳这里：http://a.invalid/x，好"),
              (QStringList{"https://meet.invalid/1", "http://a.invalid/x"}));
    std::vector<std::string> opened;
    OVWorkspace::setOpener([&](const std::string& u) { opened.push_back(u); });
    EXPECT_TRUE(OVMouseTextView::openLink("https://meet.invalid/1"));
    EXPECT_FALSE(OVMouseTextView::openLink("http://meet.invalid/1"));
    EXPECT_FALSE(OVMouseTextView::openLink("file:///etc/passwd"));
    EXPECT_FALSE(OVMouseTextView::openLink("javascript:alert(1)"));
    OVWorkspace::setOpener(nullptr);
    EXPECT_EQ(opened, std::vector<std::string>{"https://meet.invalid/1"});
}

TEST_F(Invitation, WindowCopiesTheTextAndReportsClicks) {
    Orvane::MeetingStatus m;
    m.set_meetingid(87654321);
    m.set_title("周会");
    m.set_begintime("2021-03-05 15:00:00");
    m.set_timezone("Asia/Tokyo (GMT+09:00) 日本时间 - 东京");  // 14:00 in the system's zone
    m.set_duration(5400);
    m.set_originatorname("张三");
    (*m.mutable_ext())["MeetingUrl"] = "https://meet.invalid/87654321";
    QGuiApplication::clipboard()->setText("something else");
    auto* w = OVInvitedWindowController::showWindow(m, true);
    const QString expected =
        "\n\n会议主题：周会\n会议时间：2021.03.05 14:00至15:30\n会议号：87654321（在Orvane上搜索加入）\n组织者：张三\n"
        "会议地址：https://meet.invalid/87654321\n";
    EXPECT_EQ(w->pasteString(), expected);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);  // placed at once, without a notice
    EXPECT_EQ(toastOf(w), "");
    EXPECT_EQ(w->size(), QSize(400, 300));
    // The address is a link in the text.
    EXPECT_FALSE(w->ui()->textView->document()->toHtml().isEmpty());
    EXPECT_TRUE(w->ui()->textView->toHtml().contains("href=\"https://meet.invalid/87654321\""));
    QGuiApplication::clipboard()->clear();
    w->meetingCopyButtonAction();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);
    EXPECT_EQ(toastOf(w), "已复制到剪切板");
    w->emailButtonAction();
    ASSERT_EQ(opened->size(), 1u);
    EXPECT_EQ(opened->front().rfind("mailto:?subject=", 0), 0u);
    EXPECT_NE(QUrl::fromPercentEncoding(QByteArray::fromStdString(opened->front())).indexOf("主持人 邀请您参加会议"),
              -1);
    w->close();
    // Status 0 from a list: show type 2; buttons copy, e-mail, close.
    using R = std::tuple<std::string, std::string, std::string>;
    EXPECT_EQ(inviteReports(), (std::vector<R>{{"102", "2", "1"}, {"102", "2", "2"}, {"102", "2", "3"}}));
}

// Escape cancels the window: it closes without a click report, where its
// close button reports button 3.
TEST_F(Invitation, EscapeClosesTheWindowWithoutAClickReport) {
    Orvane::MeetingStatus m;
    m.set_meetingid(87654321);
    m.set_title("周会");
    QPointer<OVInvitedWindowController> w = OVInvitedWindowController::showWindow(m, true);
    QTest::keyClick(w->ui()->textView, Qt::Key_Escape);
    EXPECT_FALSE(w && w->isVisible());
    EXPECT_TRUE(inviteReports().empty());
    w = OVInvitedWindowController::showWindow(m, true);
    w->close();
    using R = std::tuple<std::string, std::string, std::string>;
    EXPECT_EQ(inviteReports(), (std::vector<R>{{"102", "2", "3"}}));
}

// The text is drawn 15 pixels high, as the rest of the windows' texts are
// sized: in the 400 by 300 window each line of the meeting stands on one
// line, where a font in points (20 pixels) broke every long line in two
// and left half the invitation below the fold.
TEST_F(Invitation, EachMeetingLineFitsTheWindowsWidth) {
    Orvane::MeetingStatus m;
    m.set_meetingid(880001);
    m.set_title("12345678901234567890");
    m.set_begintime("2021-03-05 14:00:00");
    m.set_duration(3600);
    m.set_originatorname("演示用户");
    (*m.mutable_ext())["JoinPasswd"] = "123456";
    auto* w = OVInvitedWindowController::showWindow(m, false);
    ASSERT_EQ(w->size(), QSize(400, 300));
    auto* text = w->ui()->textView;
    ASSERT_TRUE(ovWaitUi([&] { return text->isVisible() && text->viewport()->width() > 300; }));
    text->document()->setTextWidth(text->viewport()->width());
    int meetingLines = 0;
    for (QTextBlock b = text->document()->begin(); b.isValid(); b = b.next()) {
        if (b.text().isEmpty()) continue;
        ++meetingLines;
        EXPECT_EQ(b.layout()->lineCount(), 1) << b.text().toStdString();
    }
    EXPECT_EQ(meetingLines, 5);
    w->close();
}

// The invite button of a listed meeting, on the home tab and on the
// meetings tab: the window's appearance is reported with show type 1 for a
// meeting of status 1 and 2 for any other.
TEST_F(Invitation, ListInviteReportsTheShowTypeOfTheMeetingsStatus) {
    std::vector<Orvane::MeetingStatus> meetings;
    for (std::uint32_t status : {1u, 0u, 2u}) {
        Orvane::MeetingStatus m;
        m.set_meetingid(87654300 + status);
        m.set_title("周会");
        m.set_begintime("2099-03-05 15:00:00");
        m.set_duration(3600);
        m.set_status(status);
        meetings.push_back(m);
    }
    OVMainHomeViewController home;
    OVMainMeetingViewController tab;
    for (OVMainMeetingTableView* list : {home.meetingTableView(), tab.meetingTableView()}) {
        records->clear();
        list->setDataSourceArray(&meetings);
        ASSERT_EQ(list->numberOfRows(), 3);
        for (int row = 0; row < 3; ++row) list->cellAt(row)->inviteButton->click();
        std::vector<std::pair<std::string, std::string>> appear;  // (show type, meeting id)
        for (const auto& r : *records) {
            if (r.value("eventid", "") != OVStatEventIdShareAndInvite) continue;
            const auto more = nlohmann::json::parse(r.value("moreinfo", std::string("{}")), nullptr, false);
            if (more.value("act_type", "") != OVStatActInviteViewAppear) continue;
            appear.emplace_back(more.value("showType", nlohmann::json()).dump(),
                                more.value("meetingID", nlohmann::json()).dump());
        }
        EXPECT_EQ(appear, (std::vector<std::pair<std::string, std::string>>{
                              {"1", "87654301"}, {"2", "87654300"}, {"2", "87654302"}}));
    }
}

TEST_F(Invitation, MemberInvitationThroughDropDownGridAndContacts) {
    const std::uint64_t meetingId = scheduleAtPeer("评审会");
    peer->addGroupMember(kUid, member(2002, "张三", "13600000002", "zhang@example.invalid"));
    peer->addGroupMember(kUid, member(2003, "李四", "13600000003"));
    peer->addGroupMember(kUid, member(kUid, "主持人", "13600000001"));
    // Somebody already in the meeting.
    ovm::QueryMeetingMemberInfoReq join;
    join.set_uid(2003);
    join.set_meetingid(meetingId);
    peer->handle("orvane_meeting", "vmtgMtgmgrQueryMeetingMemberInfo", join.SerializeAsString());
    Orvane::MeetingStatus m = peer->meeting(meetingId)->status;

    auto* invitation = OVInvitedWindowController::showWindow(m, true);
    invitation->inviteButtonAction();
    EXPECT_FALSE(invitation->isVisible());
    auto* w = qobject_cast<OVInviteMemberWindowController*>(invitation->memberWindow());
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(ovWaitUi([&] { return w->listsLoaded(); }));
    EXPECT_EQ(w->groupmembersArray().size(), 3u);
    EXPECT_EQ(w->ui()->inviteCountLabel->text(), "已邀请0人");
    auto* drop = w->fuzzySearchView();

    // Neither a mobile number nor an address: refused, field emptied.
    w->ui()->searchTextField->setText("abc");
    EXPECT_TRUE(drop->isVisible());
    EXPECT_EQ(drop->height(), 85);  // the typed row alone
    EXPECT_EQ(drop->rowTexts(0), std::make_pair(QString("abc"), QString()));
    drop->shouldSelectRow(0);
    EXPECT_EQ(toastOf(w), "输入的字符串不是手机或邮箱");
    EXPECT_EQ(w->ui()->searchTextField->text(), "");
    EXPECT_FALSE(drop->isVisible());
    drop->setDataSource({OVInviteMemberWindowController::typedEntry("13900000001")}, false);
    EXPECT_FALSE(drop->shouldSelectRow(0));  // hidden: clicks ignored
    EXPECT_TRUE(w->invitedArray().empty());
    // "a@b" sets the e-mail flag and is refused.
    w->ui()->searchTextField->setText("a@b");
    EXPECT_TRUE(drop->isEmail());
    drop->shouldSelectRow(0);
    EXPECT_TRUE(w->invitedArray().empty());
    // A typed number that is a mobile number.
    w->ui()->searchTextField->setText("13900000009");
    drop->shouldSelectRow(0);
    EXPECT_EQ(w->ui()->inviteCountLabel->text(), "已邀请1人");
    EXPECT_EQ(w->ui()->inviteMemberTableView->slotText(0, 0), "13900000009");
    // Part of a number finds group members: the typed row first, names for members.
    w->ui()->searchTextField->setText("136000000");
    ASSERT_EQ(drop->dataSourceArray().size(), 4u);
    EXPECT_EQ(drop->height(), 35 * 4 + 50);
    EXPECT_EQ(drop->rowTexts(1), std::make_pair(QString("13600000002"), QString("张三")));
    drop->shouldSelectRow(1);  // 张三
    w->ui()->searchTextField->setText("136000000");
    drop->shouldSelectRow(1);  // 张三 again: not doubled, no notice
    EXPECT_EQ(w->invitedArray().size(), 2u);
    w->ui()->searchTextField->setText("136000000");
    drop->shouldSelectRow(2);  // 李四 is in the meeting
    EXPECT_EQ(toastOf(w), "该用户已在会议中");
    w->ui()->searchTextField->setText("136000000");
    drop->shouldSelectRow(3);  // oneself
    EXPECT_EQ(toastOf(w), "该用户已在会议中");
    EXPECT_EQ(w->invitedArray().size(), 2u);

    // The contact picker: 张三 starts ticked; unticking keeps him here.
    w->contactButtonAction();
    auto* picker = w->contactWindow();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->ui()->groupTitleLabel->text(), "研发部(3)");
    EXPECT_EQ(picker->ui()->inviteTitleLabel->text(), "已邀请1人");
    EXPECT_TRUE(picker->rowIsTicked(0));
    picker->addInviteMember(member(2002, "张三", "13600000002", "zhang@example.invalid"));  // a different record
    EXPECT_FALSE(picker->rowIsTicked(0));
    picker->addInviteMember(member(2003, "李四", "13600000003"));
    EXPECT_EQ(toastOf(picker), "该用户已在会议中");
    picker->ui()->searchTextField->setText("@");
    EXPECT_TRUE(picker->fuzzySearchView()->isVisible());
    EXPECT_EQ(picker->fuzzySearchView()->height(), 35 + 20);
    EXPECT_EQ(picker->fuzzySearchView()->rowTexts(0), std::make_pair(QString("zhang@example.invalid"), QString()));
    picker->fuzzySearchView()->shouldSelectRow(0);
    EXPECT_TRUE(picker->rowIsTicked(0));
    EXPECT_EQ(picker->ui()->searchTextField->text(), "@");
    picker->startLocalSearch("nobody");
    EXPECT_FALSE(picker->fuzzySearchView()->isVisible());
    picker->confirmButtonAction();
    EXPECT_EQ(w->invitedArray().size(), 2u);  // 张三 already listed

    // Seven invitees: three rows; clearing row 1, column 2 removes index 4.
    for (const char* n : {"13900000010", "13900000011", "13900000012", "13900000013", "13900000014"})
        w->addInviteMember(OVInviteMemberWindowController::typedEntry(n));
    EXPECT_EQ(w->ui()->inviteMemberTableView->tableView()->rowCount(), 3);
    w->ui()->inviteMemberTableView->cancelInviteMemberTableColumn(1, 1);
    EXPECT_EQ(w->invitedArray().size(), 6u);
    EXPECT_EQ(w->ui()->inviteCountLabel->text(), "已邀请6人");
    EXPECT_EQ(w->invitedArray()[4].mobile(), "13900000013");

    // Sending: uids as decimal text, typed entries as typed, in order.
    QPointer<QWidget> alive(w);
    w->sendInviteButtonAction();
    ASSERT_TRUE(ovWaitUi([&] { return toastOf(w) == "邀请成功"; }));
    EXPECT_EQ(
        peer->meeting(meetingId)->invited,
        (std::vector<std::string>{"13900000009", "2002", "13900000010", "13900000011", "13900000013", "13900000014"}));
    ASSERT_TRUE(ovWaitUi([&] { return !alive; }, 15000));
    EXPECT_TRUE(invitation->isVisible());  // back in front
}

// A meeting scheduled with an invitee who has no account lists him with uid
// 0. A typed entry (uid 0 too) is not that person: it is added, not refused
// as being in the meeting, which refused every typed number and address.
TEST_F(Invitation, TypedEntriesAreNotTakenForMembersWithoutAnAccount) {
    ovm::MeetingOrderReq q;
    q.set_uid(kUid);
    q.set_title("周会");
    q.set_begintime("2099-03-05 14:00:00");
    q.set_duration(3600);
    q.add_memberlist("guest@example.invalid");
    ovm::MeetingOrderRes r;
    r.ParseFromString(peer->handle("orvane_meeting", "vmtgMtgmgrMeetingOrder", q.SerializeAsString()).data);
    auto* w = OVInviteMemberWindowController::showWindow(peer->meeting(r.meetingid())->status, nullptr);
    ASSERT_TRUE(ovWaitUi([&] { return w->listsLoaded(); }));
    ASSERT_EQ(w->meetingMembersArray().size(), 1u);
    ASSERT_EQ(w->meetingMembersArray()[0].member(), 0u);
    for (const char* typed : {"13900000009", "other@example.invalid"}) {
        w->ui()->searchTextField->setText(typed);
        w->fuzzySearchView()->shouldSelectRow(0);
        EXPECT_EQ(toastOf(w), "") << typed;
    }
    EXPECT_EQ(w->invitedArray().size(), 2u);
    EXPECT_EQ(w->ui()->inviteCountLabel->text(), "已邀请2人");
    w->close();
}

TEST_F(Invitation, SendingNothingOrFailingKeepsTheWindow) {
    Orvane::MeetingStatus m;
    m.set_meetingid(999999);  // unknown to the service
    auto* w = OVInviteMemberWindowController::showWindow(m, nullptr);
    w->sendInviteButtonAction();
    EXPECT_EQ(toastOf(w), "还没有要邀请的人");
    w->addInviteMember(OVInviteMemberWindowController::typedEntry("guest@example.invalid"));
    w->addInviteMember(OVInviteMemberWindowController::typedEntry("guest@example.invalid"));  // typed twice: twice
    EXPECT_EQ(w->invitedArray().size(), 2u);
    w->sendInviteButtonAction();
    ASSERT_TRUE(ovWaitUi([&] { return toastOf(w) == "邀请失败，请重试"; }));
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->invitedArray().size(), 2u);
    bool ended = false, result = true;
    w->cancelInviteBlock = [&](bool ok) {
        ended = true;
        result = ok;
    };
    w->cancelButtonAction();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(result);
}

TEST_F(Invitation, DownloadInvitationCopiesAtOnce) {
    auto* w = OVInviteDownloadWindowController::showWindow();
    EXPECT_EQ(w->pasteString(), OVInviteDownloadWindowController::builtInText());
    EXPECT_TRUE(w->pasteString().startsWith("【免费福利】\n\n给你安利一个神器"));
    EXPECT_TRUE(w->pasteString().endsWith("\n\n快加入我们，一起开会吧！"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), w->pasteString());
    EXPECT_EQ(toastOf(w), "");
    w->meetingCopyButtonAction(true);
    EXPECT_EQ(toastOf(w), "已复制到剪切板");
    w->close();
    using R = std::tuple<std::string, std::string, std::string>;
    // The automatic copy comes with loading the window, before the opener's
    // appearance report; the appearance names no button.
    EXPECT_EQ(inviteReports(),
              (std::vector<R>{{"102", "3", "1"}, {"101", "3", "null"}, {"102", "3", "1"}, {"102", "3", "3"}}));
    // A preset text replaces the built-in one.
    OVGetPresetDocService::setPresetDoc(std::make_shared<OVPresetDoc>(
        OVPresetDoc{{{"inviteDownload", {{"actionAlert", "下载地址 https://get.invalid/app"}}}}}));
    auto* again = OVInviteDownloadWindowController::showWindow();
    EXPECT_EQ(again->pasteString(), "下载地址 https://get.invalid/app");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "下载地址 https://get.invalid/app");
}

// The download invitation's text is sized as the meeting invitation's is:
// in the window it opens at the whole of it shows without scrolling, where
// a font in points (17 pixels) pushed its last lines below the fold.
TEST_F(Invitation, TheWholeDownloadInvitationShowsInItsWindow) {
    auto* w = OVInviteDownloadWindowController::showWindow();
    auto* text = w->ui()->textView;
    ASSERT_TRUE(ovWaitUi([&] { return text->isVisible() && text->viewport()->width() > 300; }));
    text->document()->setTextWidth(text->viewport()->width());
    EXPECT_LE(text->document()->size().height(), text->viewport()->height());
    EXPECT_EQ(text->verticalScrollBar()->maximum(), 0);
    w->close();
}

TEST_F(Invitation, FromASessionsInformation) {
    OVMeetingInfo info;
    info.topic = "默认的会议主题";
    info.meetingId = "880777";
    info.startTime = QDateTime(QDate(2021, 3, 5), QTime(14, 0), QTimeZone("Asia/Shanghai")).toSecsSinceEpoch();
    info.duration = 0;
    info.password = "1234";
    auto* w = new OVInvitedWindowController;
    w->configureMeetingInfo(info);
    EXPECT_EQ(w->pasteString(),
              "\n\n会议主题：默认的会议主题\n会议时间：2021.03.05 14:00至14:00\n"
              "会议号：880777（在Orvane上搜索加入）\n组织者：\n会议密码：1234\n");
    EXPECT_EQ(w->meetingStatus()->meetingid(), 880777u);
    EXPECT_EQ(w->meetingStatus()->status(), 1u);
    EXPECT_EQ(w->clickShowType(), 1);  // status 1 from a list
    w->setShowType(4);                 // from the meeting room: 4 whatever the status
    EXPECT_EQ(w->clickShowType(), 4);
    w->show();
}

// The download and member invitation windows end their modal run on closing
// without the base controller's closing line; the invitation window, which
// keeps the base behaviour, writes it.
TEST_F(Invitation, OnlyTheWindowsThatKeepTheBaseClosingLogIt) {
    auto closingLines = [](QWidget* w) {
        auto recorder = std::make_shared<TextAppender>();
        ATHLogger::sharedInstance()->addAppender(recorder);
        w->close();
        ATHLogger::sharedInstance()->flushLog();
        ATHLogger::sharedInstance()->removeAppender(recorder);
        std::vector<std::string> found;
        for (const auto& line : recorder->lines())
            if (line.find("-[OVBaseWindowController windowWillClose:]") != std::string::npos) found.push_back(line);
        return found;
    };
    auto* download = OVInviteDownloadWindowController::showWindow();
    EXPECT_TRUE(closingLines(download).empty());
    Orvane::MeetingStatus status;
    status.set_meetingid(880001);
    auto* member = new OVInviteMemberWindowController(status);
    member->show();
    EXPECT_TRUE(closingLines(member).empty());
    auto* contacts = new OVInviteContactWindowController({}, {}, {});
    contacts->setAttribute(Qt::WA_DeleteOnClose);
    contacts->show();
    EXPECT_TRUE(closingLines(contacts).empty());
    auto* invited = new OVInvitedWindowController;
    invited->setAttribute(Qt::WA_DeleteOnClose);
    invited->show();
    const auto lines = closingLines(invited);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("OVInvitedWindowController"), std::string::npos);
}
