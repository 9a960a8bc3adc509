// Offscreen tests of the meeting cards: the status rules, the day labels in
// the meeting's zone, and the list view's empty state.
#include <QApplication>
#include <QSignalSpy>

#include <cstdio>
#include <cstdlib>

#include "app/home/OVMainHomeViewController.h"
#include "app/home/OVMainMeetingTableView.h"
#include "app/home/tests/HomeTestSupport.h"
#include "framework/logging/ATHLogger.h"
#include "framework/logging/tests/LogTestSupport.h"

namespace {
class MeetingCell : public HomeTest {
protected:
    void SetUp() override {
        qputenv("TZ", "Asia/Shanghai");
        tzset();
        HomeTest::SetUp();
        // 2026-03-10 09:00 in Shanghai.
        OVMainMeetingCellView::setClock(
            [] { return QDateTime(QDate(2026, 3, 10), QTime(9, 0), QTimeZone("Asia/Shanghai")); });
    }
    void TearDown() override {
        OVMainMeetingCellView::setClock(nullptr);
        HomeTest::TearDown();
    }
    static Orvane::MeetingStatus meeting(std::uint32_t status, std::uint64_t originator, const std::string& begin,
                                         const std::string& zone = "Asia/Shanghai") {
        Orvane::MeetingStatus m;
        m.set_meetingid(880123);
        m.set_originatoruid(originator);
        m.set_title("周会");
        m.set_begintime(begin);
        m.set_duration(3600);
        m.set_status(status);
        m.set_timezone(zone);
        return m;
    }
};
}  // namespace

// Signed-in uid is 0 in these tests: originator 0 is the user's own meeting.
TEST_F(MeetingCell, StatusRules) {
    struct Case {
        std::uint32_t status;
        std::uint64_t originator;
        const char* begin;
        QString state;
        bool enabled, badge, invite, edit;
        QString colour;
    } cases[] = {
        {0, 0, "2026-03-10 15:00:00", "开始", true, false, true, true, "#448AFF"},
        {0, 7, "2026-03-10 15:00:00", "加入", true, false, true, false, "#448AFF"},
        {0, 0, "2026-03-10 09:00:00", "开始", true, false, true, false, "#448AFF"},  // begin minute reached
        {1, 0, "2026-03-10 08:00:00", "加入", true, true, true, false, "#448AFF"},
        {2, 7, "2026-03-10 08:00:00", "加入", true, true, true, false, "#448AFF"},
        {3, 0, "2026-03-01 08:00:00", "已结束", false, false, false, false, "#CCCCCC"},
        {4, 0, "2026-03-12 08:00:00", "已取消", false, false, false, false, "#CCCCCC"},
    };
    OVMainMeetingCellView cell;
    cell.show();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.begin);
        cell.configureCell(meeting(c.status, c.originator, c.begin), 3);
        EXPECT_EQ(cell.stateButton->text(), c.state);
        EXPECT_EQ(cell.stateButton->isEnabled(), c.enabled);
        EXPECT_EQ(cell.stateButton->property("ovBackgroundColor").toString(), c.colour);
        EXPECT_EQ(cell.meetingStatusLabel->isVisible(), c.badge);
        EXPECT_EQ(cell.inviteButton->isVisible(), c.invite);
        EXPECT_EQ(cell.editButton->isVisible(), c.edit);
        EXPECT_EQ(cell.cancelButton->isVisible(), c.edit);
        EXPECT_EQ(cell.meetingTitleLable->text(), "周会");
        EXPECT_EQ(cell.meetingIDLabel->text(), "ID: 880123");
    }
    // An unknown status leaves the state button as the last one set it.
    cell.configureCell(meeting(9, 0, "2026-03-10 15:00:00"), 0);
    EXPECT_EQ(cell.stateButton->text(), "已取消");
}

TEST_F(MeetingCell, DayLabelsFollowTheMeetingsZone) {
    struct Case {
        const char* begin;
        const char* zone;
        QString date, time;
        bool accent;
    } cases[] = {
        {"2026-03-10 15:00:00", "Asia/Shanghai", "今日", "15:00 - 16:00", true},
        {"2026-03-11 15:00:00", "Asia/Shanghai", "明日", "15:00 - 16:00", false},
        {"2026-03-09 15:00:00", "Asia/Shanghai", "昨日", "15:00 - 16:00", false},
        {"2026-03-20 15:00:00", "Asia/Shanghai", "2026/03/20", "15:00 - 16:00", false},
        // A zone name followed by its display text; times shown on the device's clock.
        {"2026-03-10 10:00:00", "Asia/Tokyo (GMT+9) 东京", "今日", "09:00 - 10:00", true},
        // An unknown zone: the begin time is read on the device's clock.
        {"2026-03-10 10:00:00", "Mars/Olympus 火星", "今日", "10:00 - 11:00", true},
    };
    OVMainMeetingCellView cell;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.begin) + " " + c.zone);
        cell.configureCell(meeting(0, 0, c.begin, c.zone), 0);
        EXPECT_EQ(cell.dateLabel->text(), c.date);
        EXPECT_EQ(cell.timeLabel->text(), c.time);
        EXPECT_EQ(cell.dateLabel->styleSheet().contains("#448AFF"), c.accent);
    }
    EXPECT_FALSE(OVMainMeetingCellView::meetingZone("Mars/Olympus 火星").isValid());
    EXPECT_EQ(OVMainMeetingCellView::meetingZone("Asia/Tokyo (GMT+9)").id(), "Asia/Tokyo");
}

TEST_F(MeetingCell, ListShowsEmptyViewAndJoinTypes) {
    OVMainMeetingTableView list;
    list.show();
    std::vector<Orvane::MeetingStatus> meetings;
    list.setDataSourceArray(&meetings);
    EXPECT_TRUE(list.noDataView()->isVisible());
    EXPECT_FALSE(list.lineBoxView()->isVisible());
    meetings.push_back(meeting(0, 7, "2026-03-10 15:00:00"));
    list.setDataSourceArray(&meetings);
    EXPECT_FALSE(list.noDataView()->isVisible());
    EXPECT_TRUE(list.lineBoxView()->isVisible());
    ASSERT_EQ(list.numberOfRows(), 1);

    QSignalSpy joins(&list, &OVMainMeetingTableView::joinRequested);
    list.cellAt(0)->stateButton->click();
    list.setIsArrangeList(true);
    list.reloadData();
    list.cellAt(0)->stateButton->click();
    ASSERT_EQ(joins.size(), 2);
    EXPECT_EQ(joins[0][0].toString(), "880123");
    EXPECT_TRUE(joins[0][1].toBool());
    EXPECT_EQ(joins[0][2].toUInt(), 2u);
    EXPECT_EQ(joins[1][2].toUInt(), 1u);

    // The list is the controller's: emptied there, it shows empty at the next reload.
    meetings.clear();
    list.reloadData();
    EXPECT_EQ(list.numberOfRows(), 0);
    EXPECT_EQ(list.cellAt(0), nullptr);
}

// The empty view: the placeholder picture at its own size, centred over the
// 200 px wide text 8 px below it, both centred in the list.
TEST_F(MeetingCell, EmptyViewPlacesItsPictureOverTheText) {
    OVMainMeetingTableView list;
    list.resize(640, 400);
    list.show();
    std::vector<Orvane::MeetingStatus> none;
    list.setDataSourceArray(&none);
    QApplication::processEvents();
    auto* picture = list.noDataView()->findChild<QLabel*>("noDataImageView");
    auto* text = list.noDataView()->findChild<QLabel*>("descLabel");
    ASSERT_TRUE(picture && text);
    EXPECT_EQ(picture->size(), QSize(72, 68));
    EXPECT_EQ(text->width(), 200);
    EXPECT_EQ(text->y() - picture->geometry().bottom() - 1, 8);
    const int middle = list.noDataView()->width() / 2;
    EXPECT_LE(std::abs(picture->geometry().center().x() - middle), 1);
    EXPECT_LE(std::abs(text->geometry().center().x() - middle), 1);
    EXPECT_EQ(picture->pixmap().deviceIndependentSize().toSize(), QSize(72, 68));
}

TEST_F(MeetingCell, PromotionStripFollowsThePresetDocument) {
    struct Case {
        const char* doc;
        int height;
        QString button, label;
    } cases[] = {
        {R"({"inviteDownload":{"isShow":0,"actionDesc":"不显示","wechatDesc":"x"}})", 0,
         " 🔥限时福利：邀请朋友加入Orvane ", "企业需批量开通请联系微信："},
        {R"({"inviteDownload":{"isShow":1,"actionDesc":"邀请好友送时长","wechatDesc":20261218}})", 50,
         " 🔥邀请好友送时长 ", "20261218"},
        {R"({"inviteDownload":{"isShow":1,"actionDesc":"再次","wechatDesc":["a"]}})", 50, " 🔥再次 ", ""},
        // A text with the number counts by its value.
        {R"({"inviteDownload":{"isShow":"1","actionDesc":"文本","wechatDesc":"w"}})", 50, " 🔥文本 ", "w"},
        {R"({"inviteDownload":{"isShow":"0","actionDesc":"文本","wechatDesc":"w"}})", 0,
         " 🔥限时福利：邀请朋友加入Orvane ", "企业需批量开通请联系微信："},
        {R"([1,2])", 0, " 🔥限时福利：邀请朋友加入Orvane ", "企业需批量开通请联系微信："},  // not a document
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.doc);
        OVMainHomeViewController home;
        home.setAdView(nlohmann::json::parse(c.doc));
        EXPECT_EQ(home.mainHeaderAdView()->maximumHeight(), c.height);
        EXPECT_EQ(home.adInviteButton()->text(), c.button);
        EXPECT_EQ(home.adWechatLabel()->text(), c.label);
    }
    // A shown strip is set off the header by a faint 2 px line along its
    // bottom edge, between the button and the label as under them.
    OVMainHomeViewController home;
    home.resize(800, 560);
    home.setAdView(nlohmann::json::parse(R"({"inviteDownload":{"isShow":1,"actionDesc":"a","wechatDesc":"b"}})"));
    home.show();
    QApplication::processEvents();
    const QImage strip = home.mainHeaderAdView()->grab().toImage();
    ASSERT_EQ(strip.height(), 50);
    for (int x : {5, 400, 795}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(qGray(strip.pixel(x, 45)), 255);
        for (int y : {48, 49}) {
            EXPECT_LT(qGray(strip.pixel(x, y)), 245);
            EXPECT_GT(qGray(strip.pixel(x, y)), 225);
        }
    }
}

// A card's join and cancel presses are logged with the list view they report
// to, and the list's cancel request with its controller.
TEST_F(MeetingCell, PressesAreLoggedWithWhomTheyAreReportedTo) {
    OVMainHomeViewController home;
    std::vector<Orvane::MeetingStatus> meetings{meeting(0, 0, "2026-03-10 15:00:00")};
    OVMainMeetingTableView* list = home.meetingTableView();
    list->setDataSourceArray(&meetings);
    ASSERT_NE(list->cellAt(0), nullptr);
    auto recorder = std::make_shared<TextAppender>();
    ATHLogger::sharedInstance()->addAppender(recorder);
    list->cellAt(0)->stateButton->click();
    list->cellAt(0)->cancelButton->click();
    ATHLogger::sharedInstance()->flushLog();
    ATHLogger::sharedInstance()->removeAppender(recorder);
    delete home.cancelSheet();
    auto named = [](const char* cls, const void* object) {
        char address[32];
        std::snprintf(address, sizeof address, "%p", object);
        return std::string("<") + cls + ": " + address + ">";
    };
    const std::vector<std::string> expected{"加入或开始 " + named("OVMainMeetingTableView", list),
                                            "点击取消按钮 " + named("OVMainMeetingTableView", list),
                                            "取消会议按钮 " + named("OVMainHomeViewController", &home)};
    std::vector<std::string> seen;
    for (const auto& line : recorder->lines())
        for (const auto& e : expected)
            if (line.size() >= e.size() && line.compare(line.size() - e.size(), e.size(), e) == 0) seen.push_back(e);
    EXPECT_EQ(seen, expected);
}
