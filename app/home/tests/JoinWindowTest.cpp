// Offscreen tests of the join window that need no server: the number taken
// from an invitation text, fixed numbers, field limits and the join button.
#include <algorithm>

#include <QClipboard>
#include <QPointer>
#include <QTest>

#include "client/common/OVStatistic.h"
#include "app/home/OVJoinMeetingWindowController.h"
#include "app/home/tests/HomeTestSupport.h"
#include "app/kit/OVToast.h"
#include "framework/logging/ATHLogger.h"
#include "framework/logging/tests/LogTestSupport.h"
#include "ui_OVJoinMeetingPwdWindowController.h"
#include "ui_OVJoinMeetingWindowController.h"

using JoinWindow = HomeTest;

TEST(JoinWindowText, MeetingNumberFromInvitationText) {
    struct Case {
        const char* text;
        const char* number;
    } cases[] = {
        {"邀请您参加会议\n会议主题：周会\n会议号：87654321（在Orvane上搜索加入）\n", "87654321"},
        {"会议号:987", "987"},
        {"会议号 987", ""},                   // no colon of either kind
        {"会议号：111\n会议号：222", "222"},  // the last matching line decides
        {"会议号：000", ""},                  // not above zero
        {"会议号：", ""},
        {"Meeting 12345", ""},                   // no number line at all
        {"时间：10:30\n会议号：5566 ", "5566"},  // other lines with colons are ignored
        // Only the ends are trimmed; what the number starts with decides.
        {"会议号：876 543", "876 543"},
        {"会议号：876-543）", "876-543"},
        {"会议号：0 1", ""},
        {"会议号：12345678901234567890", "12345678901234567890"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(OVJoinMeetingWindowController::meetingIdFromText(QString::fromUtf8(c.text)),
                  QString::fromUtf8(c.number));
    }
}

TEST_F(JoinWindow, ClipboardFixedNumberLimitsAndButton) {
    QGuiApplication::clipboard()->setText("会议号：87654321（在Orvane上搜索加入）");
    {
        // Editable: the clipboard's number replaces the opener's.
        OVJoinMeetingWindowController w("555", false, 4);
        w.show();
        EXPECT_EQ(w.ui()->meetingNumTextField->text(), "87654321");
        EXPECT_TRUE(w.ui()->meetingNumTextField->isVisible());
        // Digits only, at most 15.
        w.ui()->meetingNumTextField->clear();
        QTest::keyClicks(w.ui()->meetingNumTextField, "12a3456789012345678");
        EXPECT_EQ(w.ui()->meetingNumTextField->text(), "123456789012345");
        w.ui()->nicknameTextField->clear();
        w.ui()->nicknameTextField->insert("一二三四五六七八九十");
        QTest::keyClicks(w.ui()->nicknameTextField, "abcdefgh");
        EXPECT_EQ(w.ui()->nicknameTextField->text().size(), 15);
        // Either field empty: grey and disabled.
        QTest::keyClick(w.ui()->meetingNumTextField, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(w.ui()->meetingNumTextField, Qt::Key_Delete);
        EXPECT_FALSE(w.ui()->joinMeetingButton->isEnabled());
        EXPECT_EQ(w.ui()->joinMeetingButton->property("ovBackgroundColor").toString(), "#CCCCCC");
        QTest::keyClicks(w.ui()->meetingNumTextField, "000");
        EXPECT_TRUE(w.ui()->joinMeetingButton->isEnabled());
        EXPECT_EQ(w.ui()->joinMeetingButton->property("ovBackgroundColor").toString(), "#448AFF");
        // Zeros: "会议不存在", nothing sent, the window still reports it was not used.
        w.joinMeetingButtonAction();
        ASSERT_NE(OVToast::toastForView(&w), nullptr);
        EXPECT_EQ(OVToast::toastForView(&w)->text(), "会议不存在");
        EXPECT_EQ(w.meeting(), nullptr);
        EXPECT_EQ(w.joinPop(), "2");
    }
    {
        // Fixed: the clipboard is not read, the number field is hidden, 201 high.
        OVJoinMeetingWindowController w("880001", true, 1);
        w.show();
        EXPECT_EQ(w.ui()->meetingNumTextField->text(), "880001");
        EXPECT_FALSE(w.ui()->meetingNumTextField->isVisible());
        EXPECT_EQ(w.height(), 201);
        // The labels keep the layout's texts.
        EXPECT_EQ(w.ui()->meetingTitleLabel->text(), "会议号");
        EXPECT_EQ(w.ui()->nicknameLabel->text(), "您的名称");
    }
}

TEST_F(JoinWindow, RememberedNumbersNewestFirstAtMostTen) {
    for (int i = 1; i <= 11; ++i) OVMeeting::rememberMeetingId(std::to_string(i));
    OVMeeting::rememberMeetingId("5");
    auto ids = platform::UserDefaults::standardUserDefaults()->objectForKey(OVMeeting::kMeetingIdListKey);
    EXPECT_EQ(ids, nlohmann::json::array({"5", "11", "10", "9", "8", "7", "6", "4", "3", "2"}));
}

// Analytics of the join window: how it closed ("2" unused, "1" once a join
// started) and each join's result, a failure with its code as unsigned text.
TEST_F(JoinWindow, ReportsItsCloseAndEachJoinResult) {
    std::vector<nlohmann::json> records;
    OVStatistic::setSink([&](const std::string&, const nlohmann::json& r) {
        auto info = nlohmann::json::parse(r["moreinfo"].get<std::string>());
        info["eventid"] = r["eventid"];
        records.push_back(info);
    });
    struct Case {
        std::int64_t code;
        const char* result;
        const char* errCode;
    } cases[] = {{0, "1", nullptr}, {-1, "2", "18446744073709551615"}, {2004, "2", "2004"}};
    for (const auto& c : cases) {
        records.clear();
        OVJoinMeetingWindowController::statisticJoinResultWithErrorCode(c.code);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0]["eventid"], "20042849");
        EXPECT_EQ(records[0]["act_type"], "403");
        EXPECT_EQ(records[0]["joinResult"], c.result) << c.code;
        if (c.errCode)
            EXPECT_EQ(records[0]["errCode"], c.errCode);
        else
            EXPECT_FALSE(records[0].contains("errCode"));
    }

    records.clear();
    QPointer<OVJoinMeetingWindowController> w = new OVJoinMeetingWindowController("880001", true, 1);
    w->show();
    w->close();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["act_type"], "402");
    EXPECT_EQ(records[0]["joinPop"], "2");
    OVStatistic::setSink(nullptr);
}

// A join press is logged first on its own, then with the number and the
// nickname each as taken for the join and as the field holds it.
TEST_F(JoinWindow, JoinPressLogsTheNumberAndNicknameTaken) {
    OVJoinMeetingWindowController w("000", true, 1);
    w.show();
    w.ui()->nicknameTextField->setText("张三");
    auto recorder = std::make_shared<TextAppender>();
    ATHLogger::sharedInstance()->addAppender(recorder);
    w.joinMeetingButtonAction();
    ATHLogger::sharedInstance()->flushLog();
    ATHLogger::sharedInstance()->removeAppender(recorder);
    std::vector<std::string> lines;
    for (const auto& line : recorder->lines())
        if (line.find("joinMeetingButtonAction") != std::string::npos) lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "joinMeetingButtonAction joinMeetingButtonAction");
    EXPECT_EQ(lines[1], "joinMeetingButtonAction joinMeetingButtonAction，meetingId: 000, 000 nick: 张三,张三");
}

// The nickname the join starts with is the user's own, however long: the
// fifteen-character limit is for what is typed, and a cut name would be the
// one the meeting shows for him.
TEST_F(JoinWindow, AUsersLongerNicknameIsTakenWhole) {
    const QString longNick = QStringLiteral("一二三四五六七八九十甲乙丙丁戊己庚");  // 17 characters
    Orvane::BaseUserInfo me;
    me.set_nick(longNick.toStdString());
    OVLoginManager::sharedInstance()->setUser(me);
    OVJoinMeetingWindowController w("000", true, 1);
    w.show();
    EXPECT_EQ(w.ui()->nicknameTextField->text(), longNick);
    auto recorder = std::make_shared<TextAppender>();
    ATHLogger::sharedInstance()->addAppender(recorder);
    w.joinMeetingButtonAction();
    ATHLogger::sharedInstance()->flushLog();
    ATHLogger::sharedInstance()->removeAppender(recorder);
    bool taken = false;
    for (const auto& line : recorder->lines())
        taken = taken || line.find("nick: " + longNick.toStdString() + ",") != std::string::npos;
    EXPECT_TRUE(taken);
}

// The join button is the window's default button: Return presses it once,
// whichever control has the focus, the check boxes and a field holding the
// user's own longer nickname included; Escape cancels the window.
TEST_F(JoinWindow, ReturnPressesTheJoinButtonFromAnyControlAndEscapeCancels) {
    Orvane::BaseUserInfo me;
    me.set_nick("一二三四五六七八九十甲乙丙丁戊己庚");  // longer than a typed name may be
    OVLoginManager::sharedInstance()->setUser(me);
    QGuiApplication::clipboard()->clear();  // the opener's number stands
    auto recorder = std::make_shared<TextAppender>();
    ATHLogger::sharedInstance()->addAppender(recorder);
    auto logged = [&](const std::string& text) {
        ATHLogger::sharedInstance()->flushLog();
        const auto lines = recorder->lines();
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.size() >= text.size() && l.compare(l.size() - text.size(), text.size(), text) == 0;
        });
    };
    using Field = QWidget* (*)(Ui::OVJoinMeetingWindowController*);
    const struct {
        const char* name;
        Field focus;
    } controls[] = {
        {"mute box", [](Ui::OVJoinMeetingWindowController* ui) -> QWidget* { return ui->muteCheckButton; }},
        {"camera box", [](Ui::OVJoinMeetingWindowController* ui) -> QWidget* { return ui->videoCheckButton; }},
        {"nickname", [](Ui::OVJoinMeetingWindowController* ui) -> QWidget* { return ui->nicknameTextField; }},
        {"number", [](Ui::OVJoinMeetingWindowController* ui) -> QWidget* { return ui->meetingNumTextField; }},
        {"join button", [](Ui::OVJoinMeetingWindowController* ui) -> QWidget* { return ui->joinMeetingButton; }},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        OVJoinMeetingWindowController w("000", false, 4);
        w.show();
        const auto before = logged(" joinMeetingButtonAction");
        QTest::keyClick(c.focus(w.ui()), Qt::Key_Return);
        EXPECT_EQ(logged(" joinMeetingButtonAction"), before + 1);
        ASSERT_NE(OVToast::toastForView(&w), nullptr);
        EXPECT_EQ(OVToast::toastForView(&w)->text(), "会议不存在");
    }
    // A greyed-out join button is not pressed by Return.
    {
        OVJoinMeetingWindowController w("1", false, 4);
        w.show();
        QTest::keyClick(w.ui()->meetingNumTextField, Qt::Key_Backspace);
        ASSERT_FALSE(w.ui()->joinMeetingButton->isEnabled());
        const auto before = logged(" joinMeetingButtonAction");
        QTest::keyClick(w.ui()->muteCheckButton, Qt::Key_Return);
        EXPECT_EQ(logged(" joinMeetingButtonAction"), before);
    }
    QPointer<OVJoinMeetingWindowController> w = new OVJoinMeetingWindowController("880001", true, 1);
    w->show();
    const auto cancels = logged(" cancel");
    QTest::keyClick(w->ui()->nicknameTextField, Qt::Key_Escape);
    EXPECT_FALSE(w && w->isVisible());
    EXPECT_EQ(logged(" cancel"), cancels + 1);
    ATHLogger::sharedInstance()->removeAppender(recorder);
}

// The password prompt: Return confirms once from its field or its cancel
// button; Escape cancels, and a typed password is then not tried.
TEST_F(JoinWindow, PasswordPromptConfirmsWithReturnAndCancelsWithEscape) {
    const struct {
        Qt::Key key;
        bool onCancelButton;
        QString password;
    } cases[] = {
        {Qt::Key_Return, false, "1234"},
        {Qt::Key_Enter, true, "1234"},
        {Qt::Key_Escape, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.key) + (c.onCancelButton ? " on cancel" : " in field"));
        QPointer<OVJoinMeetingPwdWindowController> prompt = new OVJoinMeetingPwdWindowController("880001");
        prompt->show();
        QStringList given;
        QObject::connect(prompt, &OVJoinMeetingPwdWindowController::finished,
                         [&](const QString& password) { given << password; });
        QTest::keyClicks(prompt->ui()->passwordTextField, "1234");
        QWidget* target = c.onCancelButton ? static_cast<QWidget*>(prompt->ui()->cancelButton)
                                           : static_cast<QWidget*>(prompt->ui()->passwordTextField);
        QTest::keyClick(target, c.key);
        EXPECT_EQ(given, QStringList{c.password});
        EXPECT_FALSE(prompt && prompt->isVisible());
    }
}
