// The schedule and edit window against the meeting peer through the real
// request middleware (offscreen): defaults, the room template both ways,
// invitees, the checks before sending, the requests as the peer receives
// them, and what the window reports when it closes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QLayout>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTimeEdit>

#include "client/account/OVLoginManager.h"
#include "client/common/OVStatistic.h"
#include "app/home/OVEditMeetingWindowController.h"
#include "app/home/OVMainHomeViewController.h"
#include "app/home/OVMainMeetingTableView.h"
#include "app/home/tests/SignedInFixture.h"
#include "app/kit/OVRegionData.h"
#include "app/kit/OVToast.h"
#include "app/kit/tests/QtTestSupport.h"
#include "framework/logging/ATHLogger.h"
#include "framework/logging/tests/LogTestSupport.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "service_middleware/requests/OVMeetingServices.h"
#include "service_middleware/requests/OVUserGroupServices.h"
#include "service_middleware/proto/orvane_meetingroom.pb.h"
#include "testing/TempDir.h"
#include "testing/meeting_peer/MiddlewareFixture.h"
#include "ui_OVEditMeetingWindowController.h"

namespace {

class ScheduleWindow : public SignedInFixture {
protected:
    void SetUp() override {
        SignedInFixture::SetUp();
        // 2026-03-10 09:00 in Shanghai, a Tuesday.
        setClock(QDateTime(QDate(2026, 3, 10), QTime(9, 0), QTimeZone("Asia/Shanghai")));
        auto n = closed;
        closeObserver = platform::ScopedObserver(
            platform::NotificationCenter::defaultCenter(),
            platform::NotificationCenter::defaultCenter().addObserver(
                OVEditMeetingWindowControllerWillCloseNotification, [n](const platform::Notification&) { ++*n; }));
    }
    void TearDown() override {
        closeObserver = {};
        OVMainMeetingCellView::setClock(nullptr);
        OVRegionData::setPathOverride(std::nullopt);
        SignedInFixture::TearDown();
    }
    void setClock(QDateTime t) {
        OVMainMeetingCellView::setClock([t] { return t; });
    }

    bool waitUi(const std::function<bool()>& p, int ms = 10000) { return ovWaitUi(p, ms); }
    // The window after its template reply and both zone loads arrived.
    OVEditMeetingWindowController* open(std::optional<Orvane::MeetingStatus> meeting = std::nullopt,
                                        OVEditMeetingWindowController::ArrangeMeetingSuccessBlock block = nullptr) {
        const auto before = channel->calls().size();
        auto* w = OVEditMeetingWindowController::showWindow(std::move(meeting), std::move(block));
        EXPECT_TRUE(waitUi([&] { return w->zonesLoaded() && w->templateInfo() && channel->calls().size() > before; }));
        return w;
    }
    static std::string toastOf(QWidget* w) {
        auto* t = OVToast::toastForView(w);
        return t && !t->hasFinished() ? t->text().toStdString() : std::string();
    }
    template <class Request>
    std::optional<Request> lastRequest(const std::string& function) {
        std::optional<Request> found;
        for (const auto& c : channel->calls()) {
            if (c.function != function) continue;
            Request r;
            if (r.ParseFromArray(c.data.data(), static_cast<int>(c.data.size()))) found = r;
        }
        return found;
    }
    std::size_t callsTo(const std::string& function) {
        std::size_t n = 0;
        for (const auto& c : channel->calls()) n += c.function == function;
        return n;
    }
    // A one-hour "周会" at 15:00 ordered on the peer, as the window's edit
    // form is opened with it.
    void orderWeekly(Orvane::MeetingStatus& meeting) {
        ovm::MeetingOrderReq order;
        order.set_uid(kUid);
        order.set_title("周会");
        order.set_begintime("2026-03-10 15:00:00");
        order.set_duration(3600);
        order.set_timezone("Asia/Shanghai (GMT+08:00) 中国标准时间 - 北京");
        ovm::MeetingOrderRes res;
        ASSERT_TRUE(res.ParseFromString(
            peer->handle("orvane_meeting", "vmtgMtgmgrMeetingOrder", order.SerializeAsString()).data));
        meeting = peer->meeting(res.meetingid())->status;
    }
    // The user's room template on the peer.
    void seedTemplate(std::uint32_t status, const std::string& name, const std::string& password) {
        ovroom::SetRoomTemplateInfoReq q;
        q.set_request(SignedInFixture::kUid);
        q.set_requesttype(Orvane::UID);
        q.mutable_templateinfo()->set_roomname(name);
        q.mutable_templateinfo()->set_joinpasswd(password);
        q.mutable_templateinfo()->set_roomtemplatestatus(status);
        q.mutable_templateinfo()->set_maxmember(50);
        ASSERT_EQ(
            peer->handle("orvane_meetingroom", "vmtgRoommgrSetRoomTemplateInfo", q.SerializeAsString()).serverCode,
            200u);
    }
    std::optional<nlohmann::json> lastArrangePop() const {
        std::optional<nlohmann::json> pop;
        for (const auto& r : *records) {
            const auto more = nlohmann::json::parse(r.value("moreinfo", std::string("{}")), nullptr, false);
            if (r.value("eventid", "") == OVStatEventIdHomePage && more.value("act_type", "") == "202")
                pop = more.value("arrangePop", nlohmann::json());
        }
        return pop;
    }

    std::shared_ptr<int> closed = std::make_shared<int>(0);
    platform::ScopedObserver closeObserver;
};

}  // namespace

TEST(ScheduleWindowRules, ZoneIndexOffsetTextAndTemplateBits) {
    const QStringList zones = {"Asia/Dubai (GMT+04:00) 迪拜", "Asia/Shanghai (GMT+08:00) 北京",
                               "Asia/Taipei (GMT+08:00) 台北"};
    EXPECT_EQ(OVEditMeetingWindowController::zoneIndex(zones, "+08"), 1);  // first containing
    EXPECT_EQ(OVEditMeetingWindowController::zoneIndex(zones, "Asia/Taipei (GMT+08:00) 台北"), 2);
    EXPECT_EQ(OVEditMeetingWindowController::zoneIndex(zones, "-05"), 0);  // none: the first
    EXPECT_EQ(OVEditMeetingWindowController::zoneIndex({}, "+08"), 0);
    struct Case {
        bool membersMuted, membersCameraOff, hostMuted, hostCameraOff;
        std::uint32_t status;
    } cases[] = {
        {false, false, false, false, 63},
        {true, true, false, false, 54},
        {false, false, true, true, 57},
        {true, true, true, true, 48},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OVEditMeetingWindowController::templateStatus(c.membersMuted, c.membersCameraOff, c.hostMuted,
                                                                c.hostCameraOff),
                  c.status);
}

TEST_F(ScheduleWindow, NewMeetingOpensWithTemplateAndDefaults) {
    seedTemplate(54, "周例会", "");
    auto* w = open();
    EXPECT_EQ(w->windowTitle(), "创建会议");
    EXPECT_EQ(w->editMeetingWay(), OVEditMeetingWindowController::Schedule);
    // Start: now + 30 minutes, weekday written out.
    EXPECT_EQ(w->ui()->beginTimeButton->text(), "2026-03-10 星期二 09:30");
    EXPECT_EQ(w->ui()->durationHourPopUpButton->currentText(), "1 小时");
    EXPECT_EQ(w->ui()->durationHourPopUpButton->count(), 24);
    EXPECT_EQ(w->ui()->durationMinutePopUpButton->currentText(), "0 分钟");
    EXPECT_EQ(w->ui()->durationMinutePopUpButton->count(), 4);
    // The device's offset (+08) picks the first matching zone.
    EXPECT_TRUE(w->ui()->zonePopUpButton->currentText().startsWith("Asia/Shanghai "))
        << w->ui()->zonePopUpButton->currentText().toStdString();
    EXPECT_FALSE(w->ui()->pwdTextField->isVisible());
    // The template as the user's room template query answered it.
    auto q = lastRequest<ovroom::QueryRoomTemplateInfoReq>("vmtgRoommgrQueryRoomTemplateInfo");
    ASSERT_TRUE(q);
    EXPECT_EQ(q->request(), kUid);
    EXPECT_EQ(q->requesttype(), Orvane::UID);
    EXPECT_EQ(w->ui()->meetingThemeTextField->text(), "周例会");
    EXPECT_TRUE(w->ui()->muteCheckButton->isChecked());
    EXPECT_TRUE(w->ui()->closeVideoCheckButton->isChecked());
    EXPECT_FALSE(w->ui()->hostMuteCheckButton->isChecked());
    EXPECT_FALSE(w->ui()->hostCloseVideoCheckButton->isChecked());
    // Closing by the window: "3", and the lists are told.
    w->close();
    EXPECT_EQ(*closed, 1);
    EXPECT_EQ(lastArrangePop(), nlohmann::json("3"));
}

// The user's room may carry a topic of the full twenty characters: filled
// in from the template when its answer comes, it is no typing and brings
// no length notice; typing up to the limit still does.
TEST_F(ScheduleWindow, AFullLengthTemplateTopicShowsNoTypingWarning) {
    const std::string topic = "一二三四五六七八九十一二三四五六七八九十";
    seedTemplate(63, topic, "");
    auto* w = open();
    EXPECT_EQ(w->ui()->meetingThemeTextField->text().toStdString(), topic);
    EXPECT_EQ(toastOf(w), "");
    QLineEdit* field = w->ui()->meetingThemeTextField;
    field->backspace();
    EXPECT_EQ(toastOf(w), "");
    field->insert("十");
    EXPECT_EQ(toastOf(w), "会议主题长度最长不能超过20位字符");
    w->close();
}

TEST_F(ScheduleWindow, ScheduleSendsOrderAndHandsOnTheMeeting) {
    seedTemplate(54, "", "");
    Orvane::BaseUserInfo known;
    known.set_uid(2002);
    known.set_nick("张三");
    known.set_mobile("13600000002");
    peer->addUser(known);
    std::optional<Orvane::MeetingStatus> handed;
    auto* w = open(std::nullopt, [&](const ovm::MeetingOrderReq& q, const ovm::MeetingOrderRes& r, const QString& pwd) {
        handed = OVEditMeetingWindowController::scheduledMeeting(q, r, pwd);
    });
    QPointer<OVEditMeetingWindowController> alive(w);
    w->ui()->meetingThemeTextField->insert("产品评审");
    w->ui()->durationMinutePopUpButton->setCurrentIndex(2);  // 1 h 30 min
    QTest::mouseClick(w->ui()->pwdCheckButton, Qt::LeftButton);
    EXPECT_TRUE(w->ui()->pwdTextField->isVisible());
    QTest::keyClicks(w->ui()->pwdTextField, "12ab3456789");
    EXPECT_EQ(w->ui()->pwdTextField->text(), "123456");  // digits only, six at most

    // Two invitees: one the server knows, one it does not (kept as typed).
    QTest::keyClicks(w->ui()->inviteTextField, "13600000002");
    QTest::keyClick(w->ui()->inviteTextField, Qt::Key_Return);
    ASSERT_TRUE(waitUi([&] { return w->membersArray().size() == 1; }));
    EXPECT_EQ(w->membersArray()[0].nick(), "张三");
    w->ui()->inviteTextField->setText("guest@example.invalid");
    QTest::keyClick(w->ui()->inviteTextField, Qt::Key_Return);
    ASSERT_TRUE(waitUi([&] { return w->membersArray().size() == 2; }));
    EXPECT_EQ(w->membersArray()[1].nick(), "guest@example.invalid");
    EXPECT_EQ(w->ui()->inviteTextField->text(), "guest@example.invalid");  // the entry keeps its text
    // The same keyword again is refused before anything is sent.
    const auto matches = callsTo("vmtgGrpmgrMatchMember");
    w->ui()->inviteTextField->setText("guest@example.invalid");
    QTest::keyClick(w->ui()->inviteTextField, Qt::Key_Return);
    EXPECT_EQ(toastOf(w), "请不要邀请重复用户");
    EXPECT_EQ(callsTo("vmtgGrpmgrMatchMember"), matches);

    QTest::mouseClick(w->ui()->confirmButton, Qt::LeftButton);
    ASSERT_TRUE(waitUi([&] { return !alive; }));
    auto q = lastRequest<ovm::MeetingOrderReq>("vmtgMtgmgrMeetingOrder");
    ASSERT_TRUE(q);
    EXPECT_EQ(q->uid(), kUid);
    EXPECT_EQ(q->title(), "产品评审");
    EXPECT_EQ(q->begintime(), "2026-03-10 09:30:00");
    EXPECT_EQ(q->duration(), 5400u);
    EXPECT_EQ(q->istemproom(), 1u);
    EXPECT_TRUE(QString::fromStdString(q->timezone()).startsWith("Asia/Shanghai "));
    ASSERT_EQ(q->memberlist_size(), 2);
    EXPECT_EQ(q->memberlist(0), "13600000002");
    EXPECT_EQ(q->memberlist(1), "guest@example.invalid");
    EXPECT_EQ(q->templateinfo().roomname(), "产品评审");
    EXPECT_EQ(q->templateinfo().joinpasswd(), "123456");
    EXPECT_EQ(q->templateinfo().hostpasswd(), "");
    EXPECT_EQ(q->templateinfo().roomtemplatestatus(), 54u);
    EXPECT_EQ(q->templateinfo().roomtemplateauthority(), 63u);
    EXPECT_EQ(q->templateinfo().maxmember(), 50u);  // the rest of the user's template goes along
    // The opener's record for the invitation window.
    ASSERT_TRUE(handed);
    auto stored = peer->meeting(handed->meetingid());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->joinPassword, "123456");
    EXPECT_EQ(handed->title(), "产品评审");
    EXPECT_EQ(handed->originatoruid(), kUid);
    EXPECT_EQ(handed->originatorname(), "主持人");
    EXPECT_EQ(handed->ext().at("JoinPasswd"), "123456");
    EXPECT_EQ(handed->ext().at("MeetingUrl"), "https://meet.invalid/" + std::to_string(handed->meetingid()));
    EXPECT_EQ(*closed, 1);
    EXPECT_EQ(lastArrangePop(), nlohmann::json("2"));
}

// Return in the invitee entry looks up whatever was typed (a number, an
// address or any other text) and the entry keeps its text; only a keyword
// already listed is refused, with a toast and nothing sent. Typed key by key,
// as a person does, over what the entry still holds.
TEST_F(ScheduleWindow, InviteeEntriesAreLookedUpAsTypedAndStayInTheField) {
    auto* w = open();
    QLineEdit* field = w->ui()->inviteTextField;
    struct Case {
        const char* typed;
        const char* refusal;  // nullptr: taken
    } cases[] = {
        {"13800001111", nullptr},
        {"alice@example.com", nullptr},
        {"hello world", nullptr},
        {"1380000111", nullptr},  // ten digits
        {"13800001111", "请不要邀请重复用户"},
    };
    std::vector<std::string> taken;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        if (auto* t = OVToast::toastForView(w)) t->done();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, QString::fromUtf8(c.typed));
        ASSERT_EQ(field->text(), QString::fromUtf8(c.typed));
        const auto matches = callsTo("vmtgGrpmgrMatchMember");
        QTest::keyClick(field, Qt::Key_Return);
        if (c.refusal) {
            EXPECT_EQ(toastOf(w), c.refusal);
            EXPECT_EQ(callsTo("vmtgGrpmgrMatchMember"), matches);
        } else {
            taken.push_back(c.typed);
            ASSERT_TRUE(waitUi([&] { return w->inviteMembersArray().size() == taken.size(); }));
            EXPECT_EQ(callsTo("vmtgGrpmgrMatchMember"), matches + 1);
        }
        EXPECT_EQ(field->text(), QString::fromUtf8(c.typed));
    }
    EXPECT_EQ(w->inviteMembersArray(), taken);
    ASSERT_EQ(w->membersArray().size(), taken.size());
}

// The match and order lines name the invitees as they were typed; the join
// password stays out of every line.
TEST_F(ScheduleWindow, LogLinesNameTheInviteesAsTypedButNotThePassword) {
    seedTemplate(54, "", "975310");
    Orvane::BaseUserInfo known;
    known.set_uid(2002);
    known.set_nick("张三");
    known.set_mobile("13600002468");
    peer->addUser(known);
    auto recorder = std::make_shared<TextAppender>();
    ATHLogger::sharedInstance()->addAppender(recorder);
    auto* w = open(std::nullopt, nullptr);
    QPointer<OVEditMeetingWindowController> alive(w);
    w->ui()->meetingThemeTextField->insert("周会");
    // One number the server knows, one it does not (the match fails over to the typed text).
    for (const char* number : {"13600002468", "13900001357"}) {
        const auto before = w->membersArray().size();
        w->ui()->inviteTextField->setText(number);
        QTest::keyClick(w->ui()->inviteTextField, Qt::Key_Return);
        ASSERT_TRUE(waitUi([&] { return w->membersArray().size() == before + 1; }));
    }
    QTest::mouseClick(w->ui()->confirmButton, Qt::LeftButton);
    ASSERT_TRUE(waitUi([&] { return !alive; }));
    ATHLogger::sharedInstance()->flushLog();
    ATHLogger::sharedInstance()->removeAppender(recorder);
    int matchLines = 0, orderLines = 0;
    for (const auto& line : recorder->lines()) {
        EXPECT_EQ(line.find("975310"), std::string::npos) << line;
        if (line.find("搜索匹配") != std::string::npos && line.find("13900001357") != std::string::npos) ++matchLines;
        if (line.find("MeetingOrderReq: [13600002468,13900001357]") != std::string::npos) ++orderLines;
    }
    EXPECT_EQ(matchLines, 1) << "the failed match names the number typed";
    EXPECT_EQ(orderLines, 1);
}

TEST_F(ScheduleWindow, ChecksBeforeSending) {
    auto* w = open();
    const auto sent = [&] { return callsTo("vmtgMtgmgrMeetingOrder"); };
    // Topic: a toast when it reaches 20 characters; no 21st.
    w->ui()->meetingThemeTextField->clear();
    w->ui()->meetingThemeTextField->insert("一二三四五六七八九十一二三四五六七八九");
    EXPECT_EQ(toastOf(w), "");
    w->ui()->meetingThemeTextField->insert("十");
    EXPECT_EQ(toastOf(w), "会议主题长度最长不能超过20位字符");
    w->ui()->meetingThemeTextField->insert("多");
    EXPECT_EQ(w->ui()->meetingThemeTextField->text().size(), 20);
    // Empty topic: nothing sent, nothing said, but the press counts.
    w->ui()->meetingThemeTextField->clear();
    w->confirmButtonAction();
    EXPECT_EQ(sent(), 0u);
    EXPECT_TRUE(w->isVisible());
    // Too short: 0 min and 0 h 0 min; 15 min is enough.
    w->ui()->meetingThemeTextField->setText("   ");  // spaces count as a topic
    w->ui()->durationHourPopUpButton->setCurrentIndex(0);
    w->confirmButtonAction();
    EXPECT_EQ(toastOf(w), "会议持续时间太短");
    EXPECT_EQ(sent(), 0u);
    EXPECT_EQ(w->arrangePop(), "2");
    // A start before the window opened is refused; the picker goes to now + 30 min.
    w->beginTimeButtonAction();
    ASSERT_NE(w->datePickerView(), nullptr);
    EXPECT_TRUE(w->datePickerView()->isVisible());
    w->datePickerView()->calendar()->setSelectedDate(QDate(2026, 3, 9));
    EXPECT_EQ(toastOf(w), "不能选择之前的时间");
    EXPECT_EQ(w->ui()->beginTimeButton->text(), "2026-03-10 星期二 09:30");
    EXPECT_EQ(w->datePickerView()->dateValue(), QDateTime(QDate(2026, 3, 10), QTime(9, 30)));
    w->datePickerView()->calendar()->setSelectedDate(QDate(2026, 3, 12));
    EXPECT_EQ(w->ui()->beginTimeButton->text(), "2026-03-12 星期四 09:30");
    // A click outside the picker hides it; one inside does not. The picker
    // covers bgView, whose edges are outside.
    auto* overlay = w->datePickerView();
    EXPECT_EQ(overlay->datePicker()->geometry(), overlay->bgView()->rect());
    EXPECT_FALSE(overlay->gestureRecognizerShouldBegin(overlay->bgView()->geometry().center()));
    EXPECT_TRUE(overlay->gestureRecognizerShouldBegin(overlay->bgView()->geometry().topLeft()));
    QTest::mouseClick(overlay->datePicker(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_TRUE(overlay->isVisible());
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_FALSE(overlay->isVisible());
    // At most eight invitees.
    for (int i = 0; i < 8; ++i) {
        w->getMatchMemberServiceWithText(QString("guest%1@example.invalid").arg(i));
        ASSERT_TRUE(waitUi([&] { return w->inviteMembersArray().size() == std::size_t(i + 1); }));
    }
    w->getMatchMemberServiceWithText("ninth@example.invalid");
    EXPECT_EQ(toastOf(w), "不能邀请超过8个人");
    EXPECT_EQ(w->inviteMembersArray().size(), 8u);
    // Cancel: "1".
    w->cancelButtonAction();
    EXPECT_EQ(lastArrangePop(), nlohmann::json("1"));
}

TEST_F(ScheduleWindow, EditFillsFromTheMeetingAndSendsModify) {
    seedTemplate(63, "", "");
    ovm::MeetingOrderReq order;
    order.set_uid(kUid);
    order.set_title("季度复盘");
    order.set_begintime("2026-03-10 15:00:00");
    order.set_duration(4000);
    order.set_timezone("Asia/Tokyo (GMT+09:00) 日本时间 - 东京");
    // Ordered with the user's template, which names his room otherwise: the
    // room's template, read after the meeting, names the topic.
    order.mutable_templateinfo()->set_roomname("主持人的会议室");
    order.mutable_templateinfo()->set_joinpasswd("246810");
    order.mutable_templateinfo()->set_roomtemplatestatus(63);
    order.mutable_templateinfo()->set_maxmember(50);
    ovm::MeetingOrderRes res;
    ASSERT_TRUE(
        res.ParseFromString(peer->handle("orvane_meeting", "vmtgMtgmgrMeetingOrder", order.SerializeAsString()).data));
    // Somebody already in the meeting counts towards the eight.
    ovm::QueryMeetingMemberInfoReq join;
    join.set_uid(3003);
    join.set_meetingid(res.meetingid());
    peer->handle("orvane_meeting", "vmtgMtgmgrQueryMeetingMemberInfo", join.SerializeAsString());
    Orvane::MeetingStatus meeting = peer->meeting(res.meetingid())->status;
    (*meeting.mutable_ext())["JoinPasswd"] = "246810";

    auto* w = open(meeting);
    QPointer<OVEditMeetingWindowController> alive(w);
    ASSERT_TRUE(waitUi([&] { return !w->inviteMembersArray().empty(); }));
    EXPECT_EQ(w->windowTitle(), "编辑会议");
    auto tq = lastRequest<ovroom::QueryRoomTemplateInfoReq>("vmtgRoommgrQueryRoomTemplateInfo");
    ASSERT_TRUE(tq);
    EXPECT_EQ(tq->request(), meeting.roomid());
    EXPECT_EQ(tq->requesttype(), Orvane::RoomID);
    ASSERT_TRUE(waitUi([&] { return w->ui()->meetingThemeTextField->text() == "主持人的会议室"; }))
        << w->ui()->meetingThemeTextField->text().toStdString();
    EXPECT_EQ(w->ui()->beginTimeButton->text(), "2026-03-10 星期二 15:00");
    // 4,000 s shows as 1 h 0 min; the meeting's own zone is selected.
    EXPECT_EQ(w->ui()->durationHourPopUpButton->currentIndex(), 1);
    EXPECT_EQ(w->ui()->durationMinutePopUpButton->currentIndex(), 0);
    EXPECT_TRUE(w->ui()->zonePopUpButton->currentText().startsWith("Asia/Tokyo "))
        << w->ui()->zonePopUpButton->currentText().toStdString();
    EXPECT_TRUE(w->ui()->pwdCheckButton->isChecked());
    EXPECT_EQ(w->ui()->pwdTextField->text(), "246810");
    EXPECT_EQ(w->inviteMembersArray(), std::vector<std::string>{"3003"});
    // Unchecking the password box empties the field; checking shows it empty.
    QTest::mouseClick(w->ui()->pwdCheckButton, Qt::LeftButton);
    EXPECT_EQ(w->ui()->pwdTextField->text(), "");
    EXPECT_FALSE(w->ui()->pwdTextField->isVisible());

    // Once the start has passed (in the meeting's zone) the edit is refused.
    setClock(QDateTime(QDate(2026, 3, 10), QTime(15, 0), QTimeZone("Asia/Tokyo")));
    w->confirmButtonAction();
    EXPECT_EQ(toastOf(w), "超出当前会议时间，请重新设置");
    EXPECT_EQ(callsTo("vmtgMtgmgrMeetingModify"), 0u);

    setClock(QDateTime(QDate(2026, 3, 10), QTime(9, 0), QTimeZone("Asia/Shanghai")));
    w->confirmButtonAction();
    ASSERT_TRUE(waitUi([&] { return !alive; }));
    auto q = lastRequest<ovm::MeetingModifyReq>("vmtgMtgmgrMeetingModify");
    ASSERT_TRUE(q);
    EXPECT_EQ(q->meetingid(), meeting.meetingid());
    EXPECT_EQ(q->begintime(), "2026-03-10 15:00:00");
    EXPECT_EQ(q->duration(), 3600u);
    EXPECT_EQ(q->title(), "主持人的会议室");
    EXPECT_EQ(q->templateinfo().roomname(), "主持人的会议室");
    EXPECT_EQ(q->templateinfo().joinpasswd(), "");
    EXPECT_EQ(q->templateinfo().roomtemplatestatus(), 63u);
    // A fresh template at the member limit, not the one read for the room.
    EXPECT_EQ(q->templateinfo().maxmember(), 100u);
    EXPECT_EQ(q->templateinfo().fcallin(), 0u);
    EXPECT_EQ(peer->meeting(meeting.meetingid())->status.duration(), 3600u);
    EXPECT_EQ(*closed, 1);
}

// A refused order or modify keeps the window open and logs one error line:
// what it was, the server's text and the error, as the template read's line
// gives them after "msg:".
TEST_F(ScheduleWindow, RefusedOrderOrModifyLogsTheServersTextAndKeepsTheWindow) {
    Orvane::MeetingStatus meeting;
    ASSERT_NO_FATAL_FAILURE(orderWeekly(meeting));
    const struct {
        const char* function;
        std::optional<Orvane::MeetingStatus> meeting;
        const char* lead;
    } cases[] = {{"vmtgMtgmgrMeetingOrder", std::nullopt, "安排会议失败 "},
                 {"vmtgMtgmgrMeetingModify", meeting, "编辑会议失败 "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        auto* w = open(c.meeting);
        QPointer<OVEditMeetingWindowController> alive(w);
        w->ui()->meetingThemeTextField->setText("周会");
        auto recorder = std::make_shared<TextAppender>();
        ATHLogger::sharedInstance()->addAppender(recorder);
        const auto before = callsTo(c.function);
        peer->failNext(c.function, 500, "服务暂不可用");
        w->confirmButtonAction();
        std::vector<std::string> failures;
        const auto logged = [&] {
            ATHLogger::sharedInstance()->flushLog();
            failures.clear();
            for (const auto& line : recorder->lines())
                if (line.find(c.lead) != std::string::npos) failures.push_back(line.substr(line.find(c.lead)));
            return !failures.empty();
        };
        ASSERT_TRUE(waitUi(logged));
        ATHLogger::sharedInstance()->removeAppender(recorder);
        EXPECT_EQ(callsTo(c.function), before + 1);
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].rfind(std::string(c.lead) + "服务暂不可用, error: ", 0), 0u) << failures[0];
        EXPECT_TRUE(alive);
        EXPECT_EQ(*closed, 0);
        if (alive) w->close();
        *closed = 0;
    }
}

// A request that got no answer at all has no server text: its error line
// says so ("(null)") instead of the hint the user is shown for it.
TEST_F(ScheduleWindow, AFailureWithoutAnAnswerLogsNoServerText) {
    Orvane::MeetingStatus meeting;
    ASSERT_NO_FATAL_FAILURE(orderWeekly(meeting));
    const struct {
        const char* function;
        std::optional<Orvane::MeetingStatus> meeting;
        bool atOpening;
        const char* lead;
    } cases[] = {{"vmtgMtgmgrMeetingOrder", std::nullopt, false, "安排会议失败 "},
                 {"vmtgMtgmgrMeetingModify", meeting, false, "编辑会议失败 "},
                 {"vmtgRoommgrQueryRoomTemplateInfo", std::nullopt, true, "msg: "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        auto recorder = std::make_shared<TextAppender>();
        ATHLogger::sharedInstance()->addAppender(recorder);
        OVEditMeetingWindowController* w = nullptr;
        if (c.atOpening) {
            channel->failNext(-3, -255);
            w = OVEditMeetingWindowController::showWindow(c.meeting, nullptr);
        } else {
            w = open(c.meeting);
            w->ui()->meetingThemeTextField->setText("周会");
            channel->failNext(-3, -255);
            w->confirmButtonAction();
        }
        QPointer<OVEditMeetingWindowController> alive(w);
        std::vector<std::string> failures;
        const auto logged = [&] {
            ATHLogger::sharedInstance()->flushLog();
            failures.clear();
            for (const auto& line : recorder->lines())
                if (line.find(std::string(c.lead)) != std::string::npos && line.find(", error: ") != std::string::npos)
                    failures.push_back(line.substr(line.find(c.lead)));
            return !failures.empty();
        };
        ASSERT_TRUE(waitUi(logged));
        ATHLogger::sharedInstance()->removeAppender(recorder);
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].rfind(std::string(c.lead) + "(null), error: ", 0), 0u) << failures[0];
        if (alive) w->close();
        *closed = 0;
    }
}

TEST_F(ScheduleWindow, MissingDataFileLeavesZonesEmpty) {
    OVRegionData::setPathOverride((dir.path() / "absent.json").string());
    auto* w = open();
    EXPECT_EQ(w->ui()->zonePopUpButton->count(), 0);
    EXPECT_EQ(w->ui()->zonePopUpButton->currentText(), "");
    w->close();
}

// The window's columns do not depend on when its time zones arrive: one
// shown and laid out while they are still being read ends as one whose
// zones were there before it showed (the zone list read from a pipe that
// gives the data only once the window has settled).
TEST_F(ScheduleWindow, ColumnsDoNotDependOnWhenTheZonesArrive) {
    // Every posted layout request handled and the layout not dirty again.
    auto settle = [](QWidget* w) {
        return ovWaitUi([&] {
            QCoreApplication::sendPostedEvents();
            return !w->layout()->activate();
        });
    };
    auto* early = new OVEditMeetingWindowController();
    ASSERT_TRUE(waitUi([&] { return early->zonesLoaded(); }));
    early->show();
    ASSERT_TRUE(settle(early));
    const QRect label = early->ui()->zoneLabel->geometry(), zones = early->ui()->zonePopUpButton->geometry();
    early->close();

    const std::string data = OVRegionData::readText();
    ASSERT_FALSE(data.empty());
    const auto pipe = dir.path() / "region.fifo";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    OVRegionData::setPathOverride(pipe.string());
    auto* late = OVEditMeetingWindowController::showWindow(std::nullopt);
    const bool settledEmpty = settle(late);
    EXPECT_FALSE(late->zonesLoaded());
    EXPECT_EQ(late->ui()->zonePopUpButton->count(), 0);
    {
        // Opening blocks until the window's reader has the pipe open.
        const int fd = ::open(pipe.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::write(fd, data.data(), data.size()), ssize_t(data.size()));
        ::close(fd);
    }
    ASSERT_TRUE(settledEmpty);
    ASSERT_TRUE(waitUi([&] { return late->zonesLoaded(); }));
    ASSERT_GT(late->ui()->zonePopUpButton->count(), 0);
    ASSERT_TRUE(settle(late));
    auto text = [](const QRect& r) {
        return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
    };
    EXPECT_EQ(text(late->ui()->zoneLabel->geometry()), text(label));
    EXPECT_EQ(text(late->ui()->zonePopUpButton->geometry()), text(zones));
    late->close();
}

// Whichever zone is chosen, its pop-up shows it whole (the longest, such as
// "Europe/London (GMT+00:00) 格林尼治标准时间 - 伦敦", was cut at its end),
// beside its label and inside a window that keeps its size.
TEST_F(ScheduleWindow, EveryZoneShowsWholeInItsPopUp) {
    auto* w = open();
    ASSERT_TRUE(ovWaitUi([&] {
        QCoreApplication::sendPostedEvents();
        return !w->layout()->activate();
    }));
    QComboBox* popUp = w->ui()->zonePopUpButton;
    ASSERT_GT(popUp->count(), 20);
    for (int i = 0; i < popUp->count(); ++i) {
        popUp->setCurrentIndex(i);
        QStyleOptionComboBox option;
        option.initFrom(popUp);
        option.currentText = popUp->currentText();
        const QRect field =
            popUp->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, popUp);
        EXPECT_GE(field.width(), popUp->fontMetrics().horizontalAdvance(popUp->currentText()))
            << popUp->currentText().toStdString();
    }
    const QRect zones(popUp->mapTo(w, QPoint(0, 0)), popUp->size());
    EXPECT_TRUE(w->layout()->contentsRect().contains(zones));
    EXPECT_LT(w->ui()->zoneLabel->geometry().right(), popUp->geometry().left());
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
    EXPECT_EQ(w->size(), w->minimumSize());
    w->close();
}

TEST_F(ScheduleWindow, HomeTileOpensScheduleAndAsksForTheInvitation) {
    OVMainHomeViewController home;
    std::optional<Orvane::MeetingStatus> invited;
    QObject::connect(&home, &OVMainHomeViewController::invitationRequested,
                     [&](const Orvane::MeetingStatus& m) { invited = m; });
    home.mainHeaderViewDidSelectButtonType(OVMainHomeViewController::Arrange);
    auto* w = qobject_cast<OVEditMeetingWindowController*>(home.editMeetingWindow());
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(waitUi([&] { return w->zonesLoaded() && w->templateInfo(); }));
    w->ui()->meetingThemeTextField->setText("站会");
    w->confirmButtonAction();
    ASSERT_TRUE(waitUi([&] { return invited.has_value(); }));
    EXPECT_EQ(invited->title(), "站会");
    EXPECT_EQ(invited->ext().at("JoinPasswd"), "");
}
