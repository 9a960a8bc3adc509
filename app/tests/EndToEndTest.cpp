// The application against the runner's loopback world (AppPeers: the
// signalling peer with the account, meeting and messaging services behind
// its access point, the media road, the web, analytics and feedback
// services), pointed at it only by the settings the runner hands the
// program; the real signalling core, middleware and login kit in this
// process, and the windows driven as a user would (offscreen, or on the
// display of QT_QPA_PLATFORM).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QClipboard>
#include <QGuiApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include "app/tests/ApplicationState.h"
#include "client/common/OVStatistic.h"
#include "client/account/OVLoginManager.h"
#include "shared/OVSettings.h"
#include "app/home/OVMainHomeViewController.h"
#include "app/home/OVMainMeetingViewController.h"
#include "app/home/OVEditMeetingWindowController.h"
#include "app/home/OVInviteMemberWindowController.h"
#include "app/home/OVInvitedWindowController.h"
#include "app/home/OVJoinMeetingWindowController.h"
#include "app/home/OVMainMeetingTableView.h"
#include "ui_OVEditMeetingWindowController.h"
#include "ui_OVJoinMeetingPwdWindowController.h"
#include "ui_OVJoinMeetingWindowController.h"
#include "app/kit/OVToast.h"
#include "app/bridge/OVVoltaneManager.h"
#include "app/sharing/OVVoltaneCaptureManager.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/OVApplication.h"
#include "app/shell/OVControllerHub.h"
#include "app/shell/OVLoginWindowController.h"
#include "app/shell/OVMainWindowController.h"
#include "app/meetingroom/member/OVMeetingRoomMemberWindowController.h"
#include "app/meetingroom/view/OVGalleryMediaViewController.h"
#include "app/meetingroom/view/OVGridMediaViewController.h"
#include "app/meetingroom/view/OVMeetingGalleryMediaView.h"
#include "app/kit/tests/QtTestSupport.h"
#include "service_middleware/component/OVServiceComponent.h"
#include "framework/device_identity/DeviceIdentifierKit.h"
#include "framework/logging/ATHLogger.h"
#include "framework/logging/tests/LogTestSupport.h"
#include "login/sdk/ZQLoginLiteSDK.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/keychain/Keychain.h"
#include "testing/TempDir.h"
#include "testing/account_peer/AccountPeer.h"
#include "testing/account_peer/AccountPeerAnswers.h"
#include "tools/app_pages/AppPeers.h"
#include "service_middleware/proto/orvane_meeting.pb.h"
#include "testing/meeting_peer/MeetingPeer.h"
#include "testing/messaging_peer/MessagingPeer.h"
#include "testing/signalling_peer/PeerCodec.h"
#include "testing/signalling_peer/ServicePeer.h"
#include "testing/signalling_peer/SignallingPeer.h"
#include "ui_OVLoginWindowController.h"
#include "ui_OVMainWindowController.h"
#include "ui_OVMeetingRoomWindowController.h"

using orvane::testing::AccountPeer;

namespace {

constexpr const char* kAppId = "1032837259";

class EndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!QApplication::instance()) {
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
            static int argc = 1;
            static char name[] = "Orvane";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
            OVTestWindowManager::install();
        }
        dir = new orvane::testing::TempDir("orvane-app-e2e");
        keepApplicationStateIn(dir->path());

        world = new orvane::testing::AppPeers(kAppId);
        ASSERT_TRUE(world->start());
        service = &world->service();
        accounts = &world->accounts();
        meetings = &world->meetings();
        messaging = &world->messaging();
        settings = new std::map<std::string, std::string>(world->environment());
        applySettingsOfTheWorld(*settings);
        OVLoginWindowController::setTerminator([] { ++quits; });
        AppDelegate::setExceptionAlertRunner([] {
            ++exceptionAlerts;
            return 1000;
        });
    }

    static void TearDownTestSuite() {
        OVApplication::terminate();
        OVApplication::shutdownServices();
        world->stop();
        delete world;
        world = nullptr;
        forgetSettingsOfTheWorld(*settings);
        delete settings;
        settings = nullptr;
        OVLoginWindowController::setTerminator(nullptr);
        AppDelegate::setExceptionAlertRunner(nullptr);
        delete dir;
    }

    // Each test starts on a fresh installation: settings of its own (the
    // agreement box, the saved login, the recent meetings), whichever test
    // ran before.
    void SetUp() override {
        static int installations = 0;
        platform::UserDefaults::setRootDirectory(dir->path() / ("defaults-" + std::to_string(++installations)));
    }

    // Each test starts as a fresh launch of the program: whatever the last one
    // left running (a delegate, a signed-in manager, a meeting room) ends here.
    void TearDown() override {
        if (auto* join = OVRouter::joinWindow()) join->close();
        OVApplication::terminate();
        OVLoginManager::resetSharedInstance();
    }

    static std::uint64_t addUser(const std::string& account, const std::string& password, const std::string& nick) {
        return world->addUser(account, password, nick);
    }

    static bool waitFor(const std::function<bool()>& p, int ms = 20000) { return QTest::qWaitFor(p, ms); }

    static OVLoginWindowController* login() {
        return AppDelegate::shared() ? AppDelegate::shared()->loginWindowController() : nullptr;
    }
    static OVMainWindowController* home() {
        auto* d = AppDelegate::shared();
        return d && OVLoginManager::sharedInstance()->token() ? d->mainWindowController() : nullptr;
    }
    // What the user was told last (the toast of the login window).
    static std::string lastToast() {
        auto* l = login();
        auto* t = l ? OVToast::toastForView(l) : nullptr;
        auto mgr = OVLoginManager::sharedInstance();
        return (t ? t->text().toStdString() : std::string("(no toast)")) + " uid=" + mgr->stringUid() +
               " token=" + (mgr->token() ? "yes" : "no") + " calls=" + std::to_string(accounts->calls().size()) +
               " last=" + (accounts->calls().empty() ? "" : accounts->calls().back()) +
               " told=" + (managerToasts().empty() ? "" : managerToasts().back()) + " statuses=" + statusText();
    }
    static std::vector<std::string>& managerToasts() {
        static std::vector<std::string> v;
        return v;
    }
    static std::vector<int>& statuses() {
        static std::vector<int> v;
        return v;
    }
    static std::string statusText() {
        std::string t;
        for (int x : statuses()) t += std::to_string(x) + ",";
        return t;
    }
    // Launches the program and signs in with the account form.
    static void signIn(const QString& account, const QString& password) {
        OVApplication::launch();
        ASSERT_TRUE(waitFor([] { return login() && login()->isVisible(); }));
        // The window opens on the way of the last login; this one uses the account form.
        if (login()->loginTabViewController()->currentIndex() != 0)
            QTest::mouseClick(login()->ui()->changeLoginWayButton, Qt::LeftButton);
        ASSERT_EQ(login()->loginTabViewController()->currentIndex(), 0);
        auto* form = login()->loginTabViewController()->accountLoginViewController();
        form->accountTextField()->setText(account);
        form->pwdTextField()->setText(password);
        login()->ui()->checkAgreementButton->setChecked(true);
        QTest::mouseClick(login()->ui()->loginButton, Qt::LeftButton);
        ASSERT_TRUE(waitFor([] { return homeShown(); })) << lastToast();
    }
    // A chat-room call of another member as the messaging server receives it.
    static void roomCallAs(std::uint64_t uid, std::uint64_t roomId, const std::string& function,
                           const std::map<std::string, std::string>& props = {}) {
        orvane::testing::PeerWriter w;
        w.u32(0).u64(uid).u32(std::uint32_t(roomId));
        if (function != "LeaveChatRoom") w.map(props);
        orvane::testing::RpcCall c;
        c.uid = uid;
        c.serverName = "svc_chn_chatroom_auther";
        c.functionName = function;
        c.requestData.assign(w.bytes().begin(), w.bytes().end());
        messaging->handle(c);
    }

    static QAbstractButton* sheetButton(OVMeetingRoomWindowController* room, const QString& title) {
        for (auto* b : room->closingSheet()->buttons())
            if (b->text() == title) return b;
        return nullptr;
    }
    // Closing the meeting room asks first; the answer is the button of that title.
    static void leaveRoom(OVMeetingRoomWindowController* room, const QString& answer) {
        QPointer<OVMeetingRoomWindowController> guard(room);
        room->close();
        ASSERT_TRUE(waitFor([&] { return guard && guard->closingSheet() && guard->closingSheet()->isVisible(); }));
        QAbstractButton* button = sheetButton(guard, answer);
        ASSERT_NE(button, nullptr) << answer.toStdString();
        button->click();
        ASSERT_TRUE(waitFor([&] { return !OVControllerHub::sharedHub().hasMeetingRoomController(); }));
    }
    static bool homeShown() {
        auto* h = home();
        return h && h->isVisible();
    }
    static void screenshot(QWidget* w, const char* name) { w->grab().save(QString("/tmp/orvane-%1.png").arg(name)); }

    static orvane::testing::TempDir* dir;
    // The runner's world and the settings the application runs with; its
    // peers by name.
    static orvane::testing::AppPeers* world;
    static std::map<std::string, std::string>* settings;
    static orvane::testing::ServicePeer* service;
    static AccountPeer* accounts;
    static orvane::testing::MeetingPeer* meetings;
    static orvane::testing::MessagingPeer* messaging;
    static int quits;
    static int exceptionAlerts;
};

orvane::testing::TempDir* EndToEnd::dir = nullptr;
orvane::testing::AppPeers* EndToEnd::world = nullptr;
std::map<std::string, std::string>* EndToEnd::settings = nullptr;
orvane::testing::ServicePeer* EndToEnd::service = nullptr;
AccountPeer* EndToEnd::accounts = nullptr;
orvane::testing::MeetingPeer* EndToEnd::meetings = nullptr;
orvane::testing::MessagingPeer* EndToEnd::messaging = nullptr;
int EndToEnd::quits = 0;
int EndToEnd::exceptionAlerts = 0;

}  // namespace

// The launch writes its markers under "App", and the network state the
// reachability monitor reports at its start after the name of the function
// that set the monitor up, as every line of the start-up names its function
// (not the compiler's "operator()" of the report's handler).
TEST_F(EndToEnd, LaunchLogsItsMarkersAndTheNetworkStateAfterTheirFunction) {
    auto lines = std::make_shared<TaggedTextAppender>();
    ATHLogger::sharedInstance()->addAppender(lines);
    OVApplication::launch();
    ASSERT_TRUE(waitFor([] { return login() && login()->isVisible(); }));
    std::string network;
    const auto appLines = [&] {
        ATHLogger::sharedInstance()->flushLog();
        std::vector<std::string> out;
        for (const auto& [tag, text] : lines->lines())
            if (tag == "App") out.push_back(text);
        return out;
    };
    EXPECT_TRUE(waitFor([&] {
        for (const auto& text : appLines())
            if (text.find("当前是 WIFI") != std::string::npos || text.find("没有网络") != std::string::npos)
                network = text;
        return !network.empty();
    }));
    ATHLogger::sharedInstance()->removeAppender(lines);
    const std::string prefix = "p_setupWhenAppWillFinishLaunchingWithOptions ";
    EXPECT_EQ(network.rfind(prefix, 0), 0u) << network;
    const std::string state = network.substr(std::min(network.size(), prefix.size()));
    EXPECT_TRUE(state == "当前是 WIFI" || state == "没有网络") << network;
    const auto app = appLines();
    for (const std::string& marker :
         {std::string(37, '-'), "Will Launch" + std::string(32, '-'), "Launch End" + std::string(32, '-')})
        EXPECT_NE(std::find(app.begin(), app.end(), marker), app.end()) << marker;
}

// The end of launch makes the process's media engine, which lives on
// across the windows (a later launch in the same process keeps it); the
// capture client's start record names the media room joined.
TEST_F(EndToEnd, LaunchMakesTheMediaEngine) {
    OVApplication::launch();
    ASSERT_TRUE(waitFor([] { return login() && login()->isVisible(); }));
    auto bridge = OVVoltaneManager::sharedManager();
    ASSERT_TRUE(bridge->voltane());
    const auto engine = bridge->voltane();
    bridge->joinRoom("777");
    const auto info = OVVoltaneCaptureManager::sharedManager()->xpcVoltaneRequiredInfo();
    EXPECT_EQ(info.roomId.value_or(""), "777");
    EXPECT_EQ(info.subUid.value_or(""), OVLoginManager::sharedInstance()->stringSubUid());
    bridge->leaveRoom();
    OVApplication::terminate();
    OVApplication::launch();
    EXPECT_EQ(OVVoltaneManager::sharedManager()->voltane(), engine);
}

// One user's day, in order: the steps share the process's signalling core.
TEST_F(EndToEnd, SignInRestartSmsAndKickOff) {
    const std::uint64_t uid = addUser(
        "0086"
        "13600001234",
        "demo-password-1", "演示用户");

    platform::ScopedObserver statusObserver(
        platform::NotificationCenter::defaultCenter(),
        platform::NotificationCenter::defaultCenter().addObserver(
            OVMidServiceDidChangeChannelStatusNotification, [](const platform::Notification& n) {
                statuses().push_back(n.userInfo.value(OVNotificationUserInfoKeyStatus, -1));
            }));
    // Launch: the login window, forms empty, preferences disabled until a
    // login, the update check until a check finds an update.
    AppDelegate* app = OVApplication::launch();
    ASSERT_NE(login(), nullptr);
    ASSERT_TRUE(waitFor([] { return login()->isVisible(); }));
    EXPECT_FALSE(app->preferencesMenuItem()->isEnabled());
    EXPECT_FALSE(app->check4UpdateMenuItem()->isEnabled());
    screenshot(login(), "login-window");

    // The agreement box is required.
    auto* tabs = login()->loginTabViewController();
    auto* ui = login()->ui();
    tabs->accountLoginViewController()->accountTextField()->setText("13600001234");
    tabs->accountLoginViewController()->pwdTextField()->setText("demo-password-1");
    QTest::mouseClick(ui->loginButton, Qt::LeftButton);
    ASSERT_NE(OVToast::toastForView(login()), nullptr);
    EXPECT_EQ(OVToast::toastForView(login())->text(), "必须同意用户协议和隐私协议");

    // An abnormal account: the account-exception alert, the cover gone.
    ui->checkAgreementButton->setChecked(true);
    accounts->setNextAnswer(orvane::testing::kAccountFnPasswordLogin,
                            orvane::testing::passwordLoginRefused(6, "account abnormal"));
    QTest::mouseClick(ui->loginButton, Qt::LeftButton);
    // While the login runs the cover hides the forms and the page, under the
    // logo, which stays in sight.
    const QWidget* logo = ui->loginLogoImage;
    const int logoBottom = logo->mapTo(login(), QPoint(0, logo->height())).y();
    EXPECT_TRUE(login()->loginLoadingView()->isVisible());
    EXPECT_EQ(login()->loginLoadingView()->geometry(),
              QRect(0, logoBottom, login()->width(), login()->height() - logoBottom));
    ASSERT_TRUE(waitFor([] { return exceptionAlerts == 1; })) << lastToast();
    EXPECT_FALSE(login()->loginLoadingView()->isVisible());
    EXPECT_TRUE(platform::UserDefaults::standardUserDefaults()->boolForKey(kOVCheckAgreementUserDefault));

    // Account login with remember and automatic login on.
    ui->autoLoginCheckButton->click();
    EXPECT_TRUE(ui->rememberPwdCheckButton->isChecked());
    QTest::mouseClick(ui->loginButton, Qt::LeftButton);
    ASSERT_TRUE(waitFor([] { return homeShown(); })) << lastToast();
    EXPECT_EQ(login(), nullptr);
    EXPECT_EQ(OVLoginManager::sharedInstance()->uid(), uid);
    EXPECT_TRUE(app->preferencesMenuItem()->isEnabled());
    ASSERT_TRUE(waitFor([] { return home()->userText() == "演示用户"; }));
    screenshot(home(), "home-window");

    // Restart: a new delegate finds the saved login and signs in by itself.
    OVApplication::terminate();
    OVLoginManager::resetSharedInstance();
    app = OVApplication::launch();
    ASSERT_TRUE(waitFor([] { return homeShown(); })) << lastToast();
    EXPECT_EQ(OVLoginManager::sharedInstance()->uid(), uid);
    EXPECT_EQ(OVLoginManager::sharedInstance()->password(), "demo-password-1");

    OVLoginManager::setToastPresenter([](const std::string& t, double s) {
        managerToasts().push_back(t);
        OVToast::showText(t, s);
    });
    // Sign out through the menu: a fresh login window, no automatic login.
    app->exitLoginItemAction();
    ASSERT_NE(login(), nullptr);
    EXPECT_FALSE(OVLoginManager::sharedInstance()->token().has_value());
    EXPECT_FALSE(home() && home()->isVisible());
    EXPECT_EQ(quits, 0);

    // SMS login with the count-down.
    const std::uint64_t smsUid = addUser("008613700002222", "unused", "短信用户");
    QTest::mouseClick(login()->ui()->changeLoginWayButton, Qt::LeftButton);
    auto* phone = login()->loginTabViewController()->phoneLoginViewController();
    EXPECT_EQ(login()->loginTabViewController()->currentIndex(), 1);
    EXPECT_EQ(login()->ui()->changeLoginWayButton->text(), "账号密码登录");
    EXPECT_FALSE(phone->sendCodeButton()->isEnabled());
    QTest::keyClicks(phone->phoneTextField(), "13700002222");
    EXPECT_TRUE(phone->sendCodeButton()->isEnabled());
    QTest::mouseClick(phone->sendCodeButton(), Qt::LeftButton);
    EXPECT_EQ(phone->sendCodeButton()->text(), "60s");
    ASSERT_TRUE(waitFor([] { return accounts->lastCode("008613700002222").has_value(); }));
    const std::size_t sent = accounts->calls().size();
    QTest::mouseClick(phone->sendCodeButton(), Qt::LeftButton);  // ignored during the count-down
    phone->tick();
    EXPECT_EQ(phone->sendCodeButton()->text(), "59s");
    QTest::keyClicks(phone->verificationCodeTextField(),
                     "ab" + QString::fromStdString(*accounts->lastCode("008613700002222")));
    EXPECT_EQ(phone->verificationCodeTextField()->text().toStdString(), *accounts->lastCode("008613700002222"));
    login()->ui()->checkAgreementButton->setChecked(true);
    QTest::keyClick(phone->verificationCodeTextField(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([] { return homeShown(); })) << lastToast();
    EXPECT_EQ(OVLoginManager::sharedInstance()->uid(), smsUid);
    EXPECT_EQ(accounts->calls().size() >= sent, true);
    // An SMS login is not saved for automatic login.
    OVLoginManager probe;
    EXPECT_FALSE(probe.canAutoLogin());

    // A kick-off pushed by the server: a new login window with the reason.
    ASSERT_TRUE(waitFor([&] { return service->kick(smsUid, 1, "您的账号已在其他设备登录") > 0; }, 5000));
    ASSERT_TRUE(waitFor([] { return login() && login()->isVisible(); }));
    ASSERT_NE(OVToast::toastForView(login()), nullptr);
    EXPECT_EQ(OVToast::toastForView(login())->text(), "您的账号已在其他设备登录");
    EXPECT_FALSE(home() && home()->isVisible());
    screenshot(login(), "kicked-off");
    EXPECT_EQ(quits, 0);

    // Closing the login window before a login quits.
    login()->close();
    EXPECT_EQ(quits, 1);
}

namespace {
// Schedules a meeting at the peer as the service's own request would.
std::uint64_t scheduleAtPeer(orvane::testing::MeetingPeer& peer, std::uint64_t uid, const std::string& title,
                             const std::string& begin, std::vector<std::string> invitees = {}) {
    orvane::meeting::MeetingOrderReq q;
    q.set_uid(uid);
    q.set_title(title);
    q.set_begintime(begin);
    q.set_duration(3600);
    q.set_timezone("Asia/Shanghai (GMT+8) 北京");
    for (auto& i : invitees) q.add_memberlist(i);
    auto a = peer.handle("orvane_meeting", "vmtgMtgmgrMeetingOrder", q.SerializeAsString());
    orvane::meeting::MeetingOrderRes r;
    r.ParseFromString(a.data);
    return r.meetingid();
}

// The toast with this text over a shown window of the program; none when
// no window shows it.
OVToast* toastSaying(const QString& text) {
    for (auto* w : QApplication::topLevelWidgets())
        if (auto* t = w->isVisible() ? OVToast::toastForView(w) : nullptr; t && t->text() == text) return t;
    return nullptr;
}

std::size_t countCalls(orvane::testing::MeetingPeer& peer, const std::string& function) {
    std::size_t n = 0;
    for (auto& f : peer.calledFunctions()) n += f == function;
    return n;
}

void answerSheet(QMessageBox* box, const QString& title) {
    ASSERT_NE(box, nullptr);
    for (auto* b : box->buttons())
        if (b->text() == title) {
            b->click();
            return;
        }
    FAIL() << "no button " << title.toStdString();
}
}  // namespace

// Sign in; the home window lists the peer's meetings page by page; join,
// switch lists, cancel with confirmation, reload on a push, the meetings tab.
TEST_F(EndToEnd, HomeListsSchedulesAndCancels) {
    OVMainMeetingCellView::setClock(
        [] { return QDateTime(QDate(2026, 3, 10), QTime(9, 0), QTimeZone("Asia/Shanghai")); });
    const std::uint64_t uid = addUser("008613600005678", "demo-password-2", "排会用户");
    const std::uint64_t other = addUser("008613600009999", "demo-password-3", "别人");
    // 20 meetings of the user's own and one of someone else inviting the user:
    // two pages of the upcoming list.
    std::uint64_t first = 0;
    for (int i = 0; i < 20; ++i) {
        auto id = scheduleAtPeer(*meetings, uid, "例会" + std::to_string(i),
                                 "2026-03-1" + std::to_string(i % 2) + " 15:00:00");
        if (i == 0) first = id;
    }
    const std::uint64_t invited =
        scheduleAtPeer(*meetings, other, "客户会", "2026-03-11 10:00:00", {std::to_string(uid)});

    meetings->setPresetDoc(
        R"({"inviteDownload":{"isShow":1,"actionDesc":"邀请好友送时长","wechatDesc":"orvane-sales"}})");
    signIn("13600005678", "demo-password-2");
    ASSERT_TRUE(homeShown()) << lastToast();
    EXPECT_EQ(home()->windowTitle(), "会议管理");

    auto* tab = home()->homeViewController();
    auto* list = tab->meetingTableView();
    // The promotion strip from the service's preset document.
    ASSERT_TRUE(waitFor([&] { return tab->mainHeaderAdView()->maximumHeight() == 50; }));
    EXPECT_EQ(tab->adInviteButton()->text(), " 🔥邀请好友送时长 ");
    EXPECT_EQ(tab->adWechatLabel()->text(), "orvane-sales");
    ASSERT_TRUE(waitFor([&] { return list->numberOfRows() == 21; })) << list->numberOfRows();
    EXPECT_GE(countCalls(*meetings, "vmtgMtgmgrQueryMeetingSchList"), 2u);
    EXPECT_FALSE(list->noDataView()->isVisible());
    int own = -1, theirs = -1;
    for (int r = 0; r < list->numberOfRows(); ++r) {
        if (list->cellAt(r)->meetingStatus().meetingid() == first) own = r;
        if (list->cellAt(r)->meetingStatus().meetingid() == invited) theirs = r;
    }
    ASSERT_GE(own, 0);
    ASSERT_GE(theirs, 0);
    auto* ownCell = list->cellAt(own);
    EXPECT_EQ(ownCell->stateButton->text(), "开始");
    EXPECT_EQ(ownCell->dateLabel->text(), "今日");
    EXPECT_TRUE(ownCell->editButton->isVisible());
    EXPECT_TRUE(ownCell->cancelButton->isVisible());
    auto* theirCell = list->cellAt(theirs);
    EXPECT_EQ(theirCell->stateButton->text(), "加入");
    EXPECT_EQ(theirCell->dateLabel->text(), "明日");
    EXPECT_FALSE(theirCell->editButton->isVisible());
    EXPECT_TRUE(theirCell->inviteButton->isVisible());
    screenshot(home(), "home-meetings");

    // Join from the upcoming list: fixed number, join type 1; the join tile
    // offers the last remembered number, not fixed, join type 4.
    QSignalSpy joins(home(), &OVMainWindowController::joinRequested);
    theirCell->stateButton->click();
    platform::UserDefaults::standardUserDefaults()->setObject(nlohmann::json::array({"555", "666"}),
                                                              "kOVMeetingIdListUserDefaults");
    tab->headerButton(OVMainHomeViewController::Join)->click();
    ASSERT_EQ(joins.size(), 2);
    EXPECT_EQ(joins[0][0].toString().toULongLong(), invited);
    EXPECT_TRUE(joins[0][1].toBool());
    EXPECT_EQ(joins[0][2].toUInt(), 1u);
    EXPECT_EQ(joins[1][0].toString(), "555");
    EXPECT_FALSE(joins[1][1].toBool());
    EXPECT_EQ(joins[1][2].toUInt(), 4u);

    // The recent list: nothing attended yet, the empty view.
    const auto joinCalls = countCalls(*meetings, "vmtgMtgmgrQueryMeetingJoinList");
    tab->stripButton(1)->click();
    ASSERT_TRUE(waitFor([&] { return countCalls(*meetings, "vmtgMtgmgrQueryMeetingJoinList") > joinCalls; }));
    EXPECT_EQ(tab->currentIndex(), 1);
    EXPECT_TRUE(waitFor([&] { return list->numberOfRows() == 0 && list->noDataView()->isVisible(); }));
    tab->stripButton(0)->click();
    ASSERT_TRUE(waitFor([&] { return list->numberOfRows() == 21; }));

    // Cancel: "取消" in the confirmation changes nothing; "确定" cancels at
    // the peer and the list is read again.
    for (int r = 0; r < list->numberOfRows(); ++r)
        if (list->cellAt(r)->meetingStatus().meetingid() == first) own = r;
    list->cellAt(own)->cancelButton->click();
    ASSERT_NE(tab->cancelSheet(), nullptr);
    EXPECT_EQ(tab->cancelSheet()->informativeText(), "确定取消当前会议？");
    answerSheet(tab->cancelSheet(), "取消");
    ASSERT_EQ(meetings->meeting(first)->status.status(), 0u);
    list->cellAt(own)->cancelButton->click();
    answerSheet(tab->cancelSheet(), "确定");
    ASSERT_TRUE(waitFor([&] { return meetings->meeting(first)->status.status() == 4; }));
    ASSERT_TRUE(waitFor([&] { return list->numberOfRows() == 20; })) << list->numberOfRows();

    // A meeting scheduled elsewhere: the push reloads the list by itself.
    scheduleAtPeer(*meetings, uid, "新会议", "2026-03-12 15:00:00");
    ASSERT_TRUE(waitFor([&] { return list->numberOfRows() == 21; })) << list->numberOfRows();

    // The meetings tab: the scheduled list, then the ended list with the
    // cancelled meeting.
    QTest::mouseClick(home()->ui()->meetingSegment, Qt::LeftButton);
    EXPECT_EQ(home()->selectedTabViewItemIndex(), 1);
    auto* mtab = home()->meetingViewController();
    ASSERT_TRUE(waitFor([&] { return mtab->meetingTableView()->numberOfRows() == 21; }));
    mtab->popUpButton()->setCurrentIndex(1);
    mtab->handlePopBtn();
    ASSERT_TRUE(waitFor([&] { return mtab->meetingTableView()->numberOfRows() == 1; }));
    auto* ended = mtab->meetingTableView()->cellAt(0);
    EXPECT_EQ(ended->meetingStatus().meetingid(), first);
    EXPECT_EQ(ended->stateButton->text(), "已取消");
    EXPECT_FALSE(ended->stateButton->isEnabled());
    EXPECT_FALSE(ended->inviteButton->isVisible());

    // A push while "已结束" is on screen reloads the scheduled list behind it
    // and leaves the ended list shown; the home tab's list is not read.
    const auto schCalls = countCalls(*meetings, "vmtgMtgmgrQueryMeetingSchList");
    scheduleAtPeer(*meetings, uid, "后台会议", "2026-03-13 15:00:00");
    ASSERT_TRUE(waitFor([&] { return countCalls(*meetings, "vmtgMtgmgrQueryMeetingSchList") >= schCalls + 2; }));
    EXPECT_EQ(mtab->meetingTableView()->numberOfRows(), 1);
    EXPECT_EQ(mtab->meetingTableView()->cellAt(0)->meetingStatus().meetingid(), first);
    EXPECT_EQ(tab->arrangMeetingArray().size(), 21u);
    mtab->popUpButton()->setCurrentIndex(0);
    mtab->handlePopBtn();
    ASSERT_TRUE(waitFor([&] { return mtab->meetingTableView()->numberOfRows() == 22; }));
    OVMainMeetingCellView::setClock(nullptr);
}

// Join a password meeting from the list: the prompt, a cancelled prompt that
// sends nothing, then the password; the number is remembered for the join tile.
TEST_F(EndToEnd, JoinPasswordMeetingFromTheList) {
    const std::uint64_t uid = addUser("008613600007777", "demo-password-4", "入会用户");
    const std::uint64_t host = addUser("008613600008888", "demo-password-5", "主持人");
    orvane::meeting::MeetingOrderReq q;
    q.set_uid(host);
    q.set_title("密码会");
    q.set_begintime("2026-03-11 10:00:00");
    q.set_duration(3600);
    q.set_timezone("Asia/Shanghai");
    q.add_memberlist(std::to_string(uid));
    q.mutable_templateinfo()->set_joinpasswd("secret-pw");
    orvane::meeting::MeetingOrderRes r;
    r.ParseFromString(meetings->handle("orvane_meeting", "vmtgMtgmgrMeetingOrder", q.SerializeAsString()).data);
    const QString number = QString::number(r.meetingid());

    signIn("13600007777", "demo-password-4");
    ASSERT_TRUE(waitFor([] { return home()->userText() == "入会用户"; }));  // the nickname the join window offers
    auto* list = home()->homeViewController()->meetingTableView();
    ASSERT_TRUE(waitFor([&] { return list->numberOfRows() == 1; }));
    list->cellAt(0)->stateButton->click();
    auto* join = OVRouter::joinWindow();
    ASSERT_NE(join, nullptr);
    EXPECT_FALSE(join->ui()->meetingNumTextField->isVisible());
    EXPECT_EQ(join->ui()->nicknameTextField->text(), "入会用户");
    screenshot(join, "join-window");

    // The prompt shows the number; cancelling it declines even with text typed.
    QTest::mouseClick(join->ui()->joinMeetingButton, Qt::LeftButton);
    EXPECT_FALSE(join->ui()->joinMeetingButton->isEnabled());
    EXPECT_EQ(join->joinPop(), "1");
    ASSERT_TRUE(waitFor([&] { return join->passwordWindow() && join->passwordWindow()->isVisible(); }));
    auto* prompt = join->passwordWindow();
    EXPECT_EQ(prompt->ui()->meetingIdLabel->text(), number);
    EXPECT_EQ(prompt->ui()->passwordTextField->echoMode(), QLineEdit::Password);
    auto chatRoomJoins = [] {
        auto calls = messaging->calls();
        return std::count(calls.begin(), calls.end(), std::string("JoinChatRoom"));
    };
    const auto joinsBefore = chatRoomJoins();
    QTest::keyClicks(prompt->ui()->passwordTextField, "typed-then-cancelled");
    QTest::mouseClick(prompt->ui()->cancelButton, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return join->ui()->joinMeetingButton->isEnabled(); }));
    EXPECT_EQ(chatRoomJoins(), joinsBefore);          // nothing was tried with the typed text
    EXPECT_EQ(OVToast::toastForView(join), nullptr);  // a declined password shows nothing
    EXPECT_TRUE(join->meeting()->info().password.value_or("").empty());
    EXPECT_EQ(OVRouter::currentMeeting(), nullptr);

    // A new attempt asks again; with the password the window closes and the
    // session goes to the meeting room.
    QTest::mouseClick(join->ui()->joinMeetingButton, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return join->passwordWindow() && join->passwordWindow()->isVisible(); }));
    prompt = join->passwordWindow();
    QTest::keyClicks(prompt->ui()->passwordTextField, "secret-pw");
    QTest::keyClick(prompt->ui()->passwordTextField, Qt::Key_Return);
    ASSERT_TRUE(waitFor([] { return OVRouter::currentMeeting() != nullptr; }));
    EXPECT_EQ(OVRouter::joinWindow(), nullptr);
    EXPECT_EQ(OVRouter::currentMeeting()->info().password, "secret-pw");
    EXPECT_EQ(OVRouter::currentMeeting()->info().meetingId, number.toStdString());
    EXPECT_EQ(OVRouter::currentMeeting()->joinType, 1u);
    // The meeting room replaces the home window: the number, the topic with
    // the open lock, the member count and the member alone in the gallery's
    // centre with his preview; leaving it brings a fresh home window back.
    auto& hub = OVControllerHub::sharedHub();
    ASSERT_TRUE(hub.hasMeetingRoomController());
    auto* room = hub.meetingRoomWindowController();
    EXPECT_TRUE(room->isVisible());
    EXPECT_EQ(room->ui()->textFieldMeetingID->text(), "ID:" + number);
    EXPECT_EQ(room->titleTextField()->text(), "密码会 ");
    EXPECT_EQ(room->titleTextField()->lockImageName(), "icon_meetingroom_unlock");
    EXPECT_EQ(room->size(), QSize(960, 752));
    EXPECT_EQ(AppDelegate::shared()->existingMainWindowController(), nullptr);
    ASSERT_TRUE(waitFor([&] { return room->ui()->buttonMember->text() == "1"; }));
    EXPECT_FALSE(room->isMediaModeGrid());
    auto* gallery = room->galleryMediaViewController();
    ASSERT_EQ(room->mediaViewController(), static_cast<OVMediaViewControllerProtocol*>(gallery));
    ASSERT_TRUE(waitFor([&] { return gallery->viewMediaContent()->placeholderText() == "入会用户"; }));
    EXPECT_TRUE(gallery->viewMediaGallery()->isHidden());  // nobody else: no strip
    EXPECT_EQ(gallery->getLoaclPreView(), gallery->viewMediaContent()->mediaView());
    // The member list docked at the right edge; the member button hides and shows it.
    auto* members = room->memberWindowController();
    ASSERT_NE(members, nullptr);
    EXPECT_EQ(hub.memberWindowController(), members);
    // While the room reaches past the screen's right edge the list waits;
    // it comes back with the room.
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(members->isVisible(), room->frameGeometry().left() + room->width() <= visible.width());
    room->resize(560, 560);
    room->move(visible.topLeft());
    ASSERT_TRUE(waitFor([&] { return members->isVisible(); }));
    EXPECT_EQ(members->geometry().left(), room->frameGeometry().left() + room->width());
    EXPECT_EQ(members->geometry().height(), room->frameGeometry().height());
    ASSERT_TRUE(waitFor([&] { return members->memberNumberLabel()->text() == "成员 (1)"; }));
    EXPECT_TRUE(members->manageButton()->isHidden());  // not his meeting
    room->ui()->buttonMember->click();
    EXPECT_FALSE(members->isVisible());
    room->ui()->buttonMember->click();
    EXPECT_TRUE(members->isVisible());
    // The room's invitation: the session's number and password.
    auto* invitation = qobject_cast<OVInvitedWindowController*>(room->showInvitedWindowController());
    ASSERT_NE(invitation, nullptr);
    EXPECT_TRUE(invitation->pasteString().contains(QString("会议号：%1（在Orvane上搜索加入）").arg(number)));
    EXPECT_TRUE(invitation->pasteString().contains("会议密码：secret-pw"));
    EXPECT_EQ(invitation->clickShowType(), 4);
    invitation->close();
    // Cancelling the question keeps the meeting; a member's "确定" leaves it.
    room->close();
    ASSERT_TRUE(waitFor([&] { return room->closingSheet() && room->closingSheet()->isVisible(); }));
    EXPECT_EQ(room->closingSheet()->text(), "退出会议");
    EXPECT_EQ(room->closingSheet()->informativeText(), "关闭窗口将退出会议，确认退出吗？");
    ASSERT_NE(sheetButton(room, "取消"), nullptr);
    sheetButton(room, "取消")->click();
    ASSERT_TRUE(waitFor([&] { return !room->closingSheet(); }));
    EXPECT_TRUE(room->isVisible());
    EXPECT_NE(OVRouter::currentMeeting(), nullptr);
    leaveRoom(room, "确定");
    EXPECT_EQ(OVRouter::currentMeeting(), nullptr);
    ASSERT_TRUE(waitFor([] { return homeShown(); }));

    // Quick start: a new meeting of the user's, joined at once.
    const auto before = countCalls(*meetings, "vmtgMtgmgrMeetingJumpstart");
    home()->homeViewController()->headerButton(OVMainHomeViewController::QuickStart)->click();
    ASSERT_TRUE(waitFor([&] { return hub.hasMeetingRoomController(); }));
    EXPECT_EQ(countCalls(*meetings, "vmtgMtgmgrMeetingJumpstart"), before + 1);
    EXPECT_EQ(OVRouter::currentMeeting()->joinType, 3u);
    const QString quick = QString::fromStdString(OVRouter::currentMeeting()->info().meetingId);
    EXPECT_NE(quick, number);
    // The host of his own meeting may end it for everybody: the window stays
    // until the service's end reaches the session, then closes with its word.
    ASSERT_TRUE(waitFor([] { return OVRouter::currentMeeting()->me() && OVRouter::currentMeeting()->me()->isHost; }));
    QPointer<OVMeetingRoomWindowController> quickRoom(hub.meetingRoomWindowController());
    quickRoom->close();
    ASSERT_TRUE(waitFor([&] { return quickRoom->closingSheet() && quickRoom->closingSheet()->isVisible(); }));
    EXPECT_EQ(quickRoom->closingSheet()->informativeText(), "结束会议后，所有与会成员将离开会议并解散会议室");
    ASSERT_NE(sheetButton(quickRoom, "离开会议"), nullptr);
    sheetButton(quickRoom, "结束会议")->click();
    ASSERT_TRUE(waitFor([&] { return !hub.hasMeetingRoomController(); }));
    EXPECT_NE(toastSaying("会议已结束"), nullptr);
    ASSERT_TRUE(waitFor([] { return homeShown(); }));

    // The join tile offers the number joined last; an unknown number shows
    // the service's message over the window for 3 s, and the window stays.
    QGuiApplication::clipboard()->clear();
    home()->homeViewController()->headerButton(OVMainHomeViewController::Join)->click();
    join = OVRouter::joinWindow();
    ASSERT_NE(join, nullptr);
    EXPECT_EQ(join->ui()->meetingNumTextField->text(), quick);
    join->ui()->meetingNumTextField->setText("999999");
    QTest::mouseClick(join->ui()->joinMeetingButton, Qt::LeftButton);
    const QString failure = QString::fromUtf8("会议不存在");
    ASSERT_TRUE(waitFor([&] { return toastSaying(failure) != nullptr; }));
    EXPECT_EQ(toastSaying(failure), OVToast::toastForView(join));
    EXPECT_EQ(toastSaying(failure)->hideDelayMs(), 3000);
    EXPECT_TRUE(join->findChildren<QMessageBox*>().isEmpty());
    EXPECT_TRUE(join->isVisible());
    EXPECT_TRUE(join->ui()->joinMeetingButton->isEnabled());
    join->close();
}

// Schedule from the home tile, the invitation text on the clipboard, members
// invited, then edit and cancel from the list; the pushes reload it.
TEST_F(EndToEnd, ScheduleInviteEditAndCancel) {
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    OVMainMeetingCellView::setClock(
        [] { return QDateTime(QDate(2026, 3, 10), QTime(9, 0), QTimeZone("Asia/Shanghai")); });
    addUser("008613600007777", "demo-password-4", "排期用户");
    Orvane::BaseUserInfo guest;
    guest.set_uid(424242);
    guest.set_nick("受邀人");
    guest.set_mobile("13600008888");
    meetings->addUser(guest);
    signIn("13600007777", "demo-password-4");
    ASSERT_TRUE(homeShown()) << lastToast();
    auto* tab = home()->homeViewController();

    // Schedule: topic, 1 h 30 min, password, two invitees.
    tab->headerButton(OVMainHomeViewController::Arrange)->click();
    auto* edit = qobject_cast<OVEditMeetingWindowController*>(tab->editMeetingWindow());
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(waitFor([&] { return edit->zonesLoaded() && edit->templateInfo().has_value(); }));
    edit->ui()->meetingThemeTextField->setText("端到端评审");
    edit->ui()->durationMinutePopUpButton->setCurrentIndex(2);
    edit->ui()->pwdCheckButton->click();
    edit->ui()->pwdTextField->setText("654321");
    for (const char* who : {"13600008888", "guest@example.invalid"}) {
        const auto before = edit->membersArray().size();
        edit->ui()->inviteTextField->setText(who);
        QTest::keyClick(edit->ui()->inviteTextField, Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return edit->membersArray().size() == before + 1; }));
    }
    EXPECT_EQ(edit->membersArray()[0].nick(), "受邀人");
    screenshot(edit, "schedule");
    edit->confirmButtonAction();
    ASSERT_TRUE(waitFor([&] { return tab->invitedWindow() && tab->invitedWindow()->isVisible(); }));

    // The invitation text, line by line, is on the clipboard.
    auto* invitation = tab->invitedWindow();
    const std::uint64_t id = invitation->meetingStatus()->meetingid();
    const QStringList lines = invitation->pasteString().split('\n');
    EXPECT_EQ(lines.value(2), "会议主题：端到端评审");
    EXPECT_TRUE(lines.value(3).startsWith("会议时间：2026.03.10 09:30至11:00")) << lines.value(3).toStdString();
    EXPECT_EQ(lines.value(4), QString("会议号：%1（在Orvane上搜索加入）").arg(id));
    EXPECT_EQ(lines.value(5), "组织者：排期用户");
    EXPECT_EQ(lines.value(6), "会议密码：654321");
    EXPECT_EQ(lines.value(7), QString("会议地址：https://meet.invalid/%1").arg(id));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), invitation->pasteString());
    screenshot(invitation, "invitation");
    auto stored = meetings->meeting(id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->joinPassword, "654321");
    EXPECT_EQ(stored->status.duration(), 5400u);
    EXPECT_EQ(stored->invited, (std::vector<std::string>{"13600008888", "guest@example.invalid"}));

    // Two more members invited from the invitation window.
    invitation->inviteButtonAction();
    auto* members = qobject_cast<OVInviteMemberWindowController*>(invitation->memberWindow());
    ASSERT_NE(members, nullptr);
    members->addInviteMember(OVInviteMemberWindowController::typedEntry("13600009999"));
    members->addInviteMember(OVInviteMemberWindowController::typedEntry("third@example.invalid"));
    members->sendInviteButtonAction();
    ASSERT_TRUE(waitFor([&] { return meetings->meeting(id)->invited.size() == 4; }));
    EXPECT_EQ(meetings->meeting(id)->invited[3], "third@example.invalid");
    invitation->close();

    // The list shows the new meeting (the schedule push and the window's close reload it).
    auto* list = tab->meetingTableView();
    auto rowOf = [&] {
        for (int r = 0; r < list->numberOfRows(); ++r)
            if (list->cellAt(r)->meetingStatus().meetingid() == id) return r;
        return -1;
    };
    ASSERT_TRUE(waitFor([&] { return rowOf() >= 0; }));
    // Edit from the list: the meeting's values, a new topic sent.
    list->cellAt(rowOf())->editButton->click();
    edit = qobject_cast<OVEditMeetingWindowController*>(tab->editMeetingWindow());
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->windowTitle(), "编辑会议");
    ASSERT_TRUE(waitFor([&] { return edit->zonesLoaded() && edit->templateInfo().has_value(); }));
    EXPECT_EQ(edit->ui()->durationMinutePopUpButton->currentIndex(), 2);
    edit->ui()->meetingThemeTextField->setText("端到端评审（改）");
    edit->confirmButtonAction();
    ASSERT_TRUE(waitFor([&] { return meetings->meeting(id)->status.title() == "端到端评审（改）"; }));
    ASSERT_TRUE(waitFor([&] {
        const int r = rowOf();
        return r >= 0 && list->cellAt(r)->meetingTitleLable->text() == "端到端评审（改）";
    }));

    // Cancel from the list with confirmation: the push reloads it without the meeting.
    list->cellAt(rowOf())->cancelButton->click();
    answerSheet(tab->cancelSheet(), "确定");
    ASSERT_TRUE(waitFor([&] { return meetings->meeting(id)->status.status() == 4; }));
    ASSERT_TRUE(waitFor([&] { return rowOf() < 0; }));
}

// A quick-started meeting: the session sits in the meeting's chat room; the
// host's lock comes back from the service as the three-second notice; the
// program's termination takes the user out of the chat room and messaging.
TEST_F(EndToEnd, QuickStartLockNoticeAndTermination) {
    const std::uint64_t uid = addUser("008613600006666", "demo-password-6", "锁会用户");
    signIn("13600006666", "demo-password-6");
    auto& hub = OVControllerHub::sharedHub();
    home()->homeViewController()->headerButton(OVMainHomeViewController::QuickStart)->click();
    ASSERT_TRUE(waitFor([&] { return hub.hasMeetingRoomController(); }));
    auto meeting = OVRouter::currentMeeting();
    ASSERT_NE(meeting, nullptr);
    const auto roomId = std::uint32_t(std::stoull(meeting->info().roomId));
    ASSERT_TRUE(waitFor([&] { return messaging->member(roomId, uid).has_value(); }));
    EXPECT_EQ(messaging->member(roomId, uid)->joinProps.at("MeetingID"), meeting->info().meetingId);
    ASSERT_TRUE(waitFor([&] { return meeting->me() && meeting->me()->isHost; }));

    const QString lockNotice = "会议已锁定，其他成员将无法加入会议";
    EXPECT_EQ(toastSaying(lockNotice), nullptr);
    auto* room = hub.meetingRoomWindowController();
    EXPECT_EQ(room->titleTextField()->lockImageName(), "icon_meetingroom_unlock");
    ASSERT_TRUE(waitFor([&] { return !room->memberWindowController()->manageButton()->isHidden(); }));  // the host's

    // A second member enters: the gallery keeps the host (the user) in the
    // centre and puts the guest in the strip; in the grid the two tiles are
    // picture in picture (his large, the user's preview small); both counts
    // follow; his leaving takes it back.
    const std::uint64_t other = addUser("008613600006667", "demo-password-7", "来宾");
    const std::uint64_t meetingId = std::stoull(meeting->info().meetingId);
    orvane::meeting::QueryMeetingMemberInfoReq enter;
    enter.set_uid(other);
    enter.set_meetingid(meetingId);
    meetings->handle("orvane_meeting", "vmtgMtgmgrQueryMeetingMemberInfo", enter.SerializeAsString());
    roomCallAs(other, roomId, "JoinChatRoom");
    roomCallAs(other, roomId, "SetUserInfo", {{"nick", "来宾"}, {"photo", ""}});
    auto* gallery = room->galleryMediaViewController();
    ASSERT_TRUE(waitFor([&] {
        return room->ui()->buttonMember->text() == "2" &&
               gallery->arrayGalleryViews()[0]->getUid() == std::to_string(other);
    }));
    EXPECT_EQ(gallery->viewMediaContent()->getUid(), std::to_string(uid));
    EXPECT_FALSE(gallery->viewMediaGallery()->isHidden());
    room->ui()->buttonMediaMode->click();
    ASSERT_TRUE(room->isMediaModeGrid());
    auto* grid = room->gridMediaViewController();
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->arrayViews().size(), 2);
    EXPECT_EQ(grid->arrayViews()[0]->getUid(), std::to_string(other));
    EXPECT_EQ(grid->arrayViews()[1]->getUid(), std::to_string(uid));
    EXPECT_EQ(grid->arrayViews()[1]->geometry(), QRect(20, 20, 160, 90));
    EXPECT_EQ(grid->getLoaclPreView()->parentWidget(), grid->arrayViews()[1]->mediaView());
    ASSERT_TRUE(waitFor([&] { return grid->arrayViews()[0]->placeholderText() == "来宾"; }));
    EXPECT_EQ(room->memberWindowController()->memberNumberLabel()->text(), "成员 (2)");
    roomCallAs(other, roomId, "LeaveChatRoom");
    ASSERT_TRUE(waitFor([&] { return room->ui()->buttonMember->text() == "1" && grid->arrayViews().size() == 1; }));
    EXPECT_EQ(room->memberWindowController()->memberNumberLabel()->text(), "成员 (1)");
    meeting->lockMeeting(true);
    ASSERT_TRUE(waitFor([&] { return toastSaying(lockNotice) != nullptr; }));
    EXPECT_TRUE(meeting->locked());
    ASSERT_TRUE(waitFor([&] { return room->titleTextField()->lockImageName() == "icon_meetingroom_lock"; }));
    QPointer<OVToast> toast(toastSaying(lockNotice));
    EXPECT_EQ(toast->hideDelayMs(), 3000);
    ASSERT_TRUE(waitFor([&] { return toast.isNull(); }, 15000));
    // Unlocking tells nobody.
    meeting->lockMeeting(false);
    ASSERT_TRUE(waitFor([&] { return !meeting->locked(); }));
    QTest::qWait(100);
    EXPECT_EQ(toastSaying(lockNotice), nullptr);

    int terminations = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        "NSApplicationWillTerminateNotification", [&](const platform::Notification&) { ++terminations; });
    OVApplication::terminate();
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(terminations, 1);
    ASSERT_TRUE(waitFor([&] { return !messaging->member(roomId, uid).has_value(); }));
    OVApplication::terminate();  // a second call has nothing left to end
    EXPECT_EQ(terminations, 1);
}

// The host's "离开会议" closes the room first: the answer, a leave ("1"), is
// reported once the room has closed and the meeting is no longer current.
TEST_F(EndToEnd, TheHostsLeaveIsReportedOnceTheRoomHasClosed) {
    addUser("008613600006868", "demo-password-68", "离会主持人");
    signIn("13600006868", "demo-password-68");
    auto& hub = OVControllerHub::sharedHub();
    home()->homeViewController()->headerButton(OVMainHomeViewController::QuickStart)->click();
    ASSERT_TRUE(waitFor([&] { return hub.hasMeetingRoomController(); }));
    ASSERT_TRUE(waitFor([] { return OVRouter::currentMeeting()->me() && OVRouter::currentMeeting()->me()->isHost; }));
    std::vector<bool> closedAtReports;
    std::string exitButton;
    OVStatistic::setSink([&](const std::string&, const nlohmann::json& r) {
        auto info = nlohmann::json::parse(r["moreinfo"].get<std::string>());
        if (info.value("act_type", "") != OVStatActLeaveMeetingAlertClick) return;
        closedAtReports.push_back(!OVControllerHub::sharedHub().hasMeetingRoomController() &&
                                  !OVRouter::currentMeeting());
        exitButton = info.value(OVStatKeyExitBtn, "");
    });
    leaveRoom(hub.meetingRoomWindowController(), "离开会议");
    ASSERT_TRUE(waitFor([&] { return !closedAtReports.empty(); }));
    OVStatistic::setSink(nullptr);
    EXPECT_EQ(closedAtReports, std::vector<bool>{true});
    EXPECT_EQ(exitButton, "1");
    ASSERT_TRUE(waitFor([] { return homeShown(); }));
}

// A kick-off pushed while the user sits in a meeting ends that meeting for
// him: the room closes without asking him anything, he leaves its chat room
// (the others do not keep seeing him there), no meeting stays current, and
// the new login window tells the reason. Whether the room is in front or
// another program is.
TEST_F(EndToEnd, AKickOffInAMeetingLeavesTheMeetingWithoutAsking) {
    const std::uint64_t uid = addUser("008613600008888", "demo-password-8", "被踢用户");
    const char* fronts[] = {"the room", "another program"};
    for (const char* front : fronts) {
        SCOPED_TRACE(front);
        signIn("13600008888", "demo-password-8");
        auto& hub = OVControllerHub::sharedHub();
        home()->homeViewController()->headerButton(OVMainHomeViewController::QuickStart)->click();
        ASSERT_TRUE(waitFor([&] { return hub.hasMeetingRoomController(); }));
        auto meeting = OVRouter::currentMeeting();
        ASSERT_NE(meeting, nullptr);
        const auto roomId = std::uint32_t(std::stoull(meeting->info().roomId));
        ASSERT_TRUE(waitFor([&] { return messaging->member(roomId, uid).has_value(); }));
        QPointer<OVMeetingRoomWindowController> room = hub.meetingRoomWindowController();
        ASSERT_TRUE(waitFor([&] { return room->isVisible(); }));
        QApplication::setActiveWindow(std::strcmp(front, "the room") == 0 ? room.data() : nullptr);

        const int quitsBefore = quits;
        ASSERT_TRUE(waitFor([&] { return service->kick(uid, 1, "您的账号已在其他设备登录") > 0; }, 5000));
        ASSERT_TRUE(waitFor([] { return login() && login()->isVisible(); }));
        ASSERT_NE(OVToast::toastForView(login()), nullptr);
        EXPECT_EQ(OVToast::toastForView(login())->text(), "您的账号已在其他设备登录");
        EXPECT_FALSE(hub.hasMeetingRoomController());
        EXPECT_TRUE(waitFor([&] { return !room; }));
        EXPECT_EQ(OVRouter::currentMeeting(), nullptr);
        EXPECT_TRUE(waitFor([&] { return !messaging->member(roomId, uid).has_value(); }));
        // Nothing asked him whether to leave.
        for (auto* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                ADD_FAILURE() << box->text().toStdString();
        EXPECT_EQ(quits, quitsBefore);
        OVApplication::terminate();
        OVLoginManager::resetSharedInstance();
    }
}
