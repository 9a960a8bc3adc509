// The application against the loopback peers: the signalling peer with the
// account and meeting services behind its access point, the real signalling
// core, middleware and login kit in this process, and the windows driven as
// a user would (offscreen, or on the display of QT_QPA_PLATFORM).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QClipboard>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "app/account/OVLoginManager.h"
#include "app/common/OVSettings.h"
#include "app/home/OVMainHomeViewController.h"
#include "app/home/OVMainMeetingViewController.h"
#include "app/home/OVJoinMeetingWindowController.h"
#include "ui_OVJoinMeetingPwdWindowController.h"
#include "ui_OVJoinMeetingWindowController.h"
#include "app/kit/OVToast.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/OVApplication.h"
#include "app/shell/OVLoginWindowController.h"
#include "app/shell/OVMainWindowController.h"
#include "service_middleware/component/OVServiceComponent.h"
#include "framework/device_identity/DeviceIdentifierKit.h"
#include "login/sdk/CreditHelper.h"
#include "login/sdk/ZQLoginLiteSDK.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/keychain/Keychain.h"
#include "signalling/netmod/NetSettings.h"
#include "testing/TempDir.h"
#include "testing/account_peer/AccountPeer.h"
#include "testing/account_peer/AccountPeerAnswers.h"
#include "testing/account_peer/AccountPeerRoutes.h"
#include "service_middleware/proto/orvane_meeting.pb.h"
#include "testing/meeting_peer/MeetingPeer.h"
#include "testing/signalling_peer/ServicePeer.h"
#include "testing/signalling_peer/SignallingPeer.h"
#include "ui_OVLoginWindowController.h"
#include "ui_OVMainWindowController.h"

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
        }
        dir = new orvane::testing::TempDir("orvane-app-e2e");
        qputenv("XDG_CACHE_HOME", (dir->path() / "cache").string().c_str());
        qputenv("XDG_DATA_HOME", (dir->path() / "data").string().c_str());
        platform::UserDefaults::setRootDirectory(dir->path() / "defaults");
        DeviceIdentifierKit::setKeychain(std::make_shared<platform::Keychain>(dir->path() / "device-keychain"));
        ZQLoginLiteSDK::setKeychain(std::make_shared<platform::Keychain>(dir->path() / "sdk-keychain"));
        OVLoginManager::setKeychain(std::make_shared<platform::Keychain>(dir->path() / "keychain"));

        signalling = new orvane::testing::SignallingPeer(orvane::testing::SignallingPeer::Options{1, 0, 1, 0});
        service = new orvane::testing::ServicePeer(*signalling);
        accounts = std::make_shared<AccountPeer>(kAppId, CreditHelper::RequestKey());
        orvane::testing::routeAccountRpcs(*service, accounts);
        meetings = new orvane::testing::MeetingPeer;
        meetings->install(*service);
        ASSERT_TRUE(signalling->start());

        OVSettings s;
        s.signallingHost = "127.0.0.1";
        s.signallingPort = signalling->accessPointPorts().at(0);
        s.webBaseUrl = "https://web.orvane.invalid";
        s.appId = kAppId;
        OVSettings::setCurrent(s);
        BaseNetMod::NetSettings::reset();
        auto& n = BaseNetMod::NetSettings::get();
        n.lookupHost = "localhost";
        n.builtinLookupIps = {"127.0.0.1"};
        n.lookupPorts = signalling->lookupPorts();
        OVLoginTabViewController::setReachableProvider([] { return true; });
        OVLoginWindowController::setTerminator([] { ++quits; });
        AppDelegate::setExceptionAlertRunner([] {
            ++exceptionAlerts;
            return 1000;
        });
    }

    static void TearDownTestSuite() {
        OVApplication::terminate();
        OVApplication::shutdownServices();
        signalling->stop();
        delete meetings;
        delete service;
        delete signalling;
        accounts.reset();
        OVLoginTabViewController::setReachableProvider(nullptr);
        OVLoginWindowController::setTerminator(nullptr);
        AppDelegate::setExceptionAlertRunner(nullptr);
        delete dir;
    }

    static std::uint64_t addUser(const std::string& account, const std::string& password, const std::string& nick) {
        std::uint64_t uid = accounts->addAccount(account, password);
        Orvane::BaseUserInfo u;
        u.set_uid(uid);
        u.set_nick(nick);
        meetings->addUser(u);
        return uid;
    }

    static bool waitFor(const std::function<bool()>& p, int ms = 20000) { return QTest::qWaitFor(p, ms); }

    static OVLoginWindowController* login() { return AppDelegate::shared() ? AppDelegate::shared()->loginWindowController() : nullptr; }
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
        auto* form = login()->loginTabViewController()->accountLoginViewController();
        form->accountTextField()->setText(account);
        form->pwdTextField()->setText(password);
        login()->ui()->checkAgreementButton->setChecked(true);
        QTest::mouseClick(login()->ui()->loginButton, Qt::LeftButton);
        ASSERT_TRUE(waitFor([] { return homeShown(); })) << lastToast();
    }
    static bool homeShown() {
        auto* h = home();
        return h && h->isVisible();
    }
    static void screenshot(QWidget* w, const char* name) {
        w->grab().save(QString("/tmp/orvane-%1.png").arg(name));
    }

    static orvane::testing::TempDir* dir;
    static orvane::testing::SignallingPeer* signalling;
    static orvane::testing::ServicePeer* service;
    static std::shared_ptr<AccountPeer> accounts;
    static orvane::testing::MeetingPeer* meetings;
    static int quits;
    static int exceptionAlerts;
};

orvane::testing::TempDir* EndToEnd::dir = nullptr;
orvane::testing::SignallingPeer* EndToEnd::signalling = nullptr;
orvane::testing::ServicePeer* EndToEnd::service = nullptr;
std::shared_ptr<AccountPeer> EndToEnd::accounts;
orvane::testing::MeetingPeer* EndToEnd::meetings = nullptr;
int EndToEnd::quits = 0;
int EndToEnd::exceptionAlerts = 0;

}  // namespace

// One user's day, in order: the steps share the process's signalling core.
TEST_F(EndToEnd, SignInRestartSmsAndKickOff) {
    const std::uint64_t uid = addUser("0086" "13600001234", "demo-password-1", "演示用户");

    platform::ScopedObserver statusObserver(
        platform::NotificationCenter::defaultCenter(),
        platform::NotificationCenter::defaultCenter().addObserver(
            OVMidServiceDidChangeChannelStatusNotification, [](const platform::Notification& n) {
                statuses().push_back(n.userInfo.value(OVNotificationUserInfoKeyStatus, -1));
            }));
    // Launch: the login window, forms empty, the managed menu items disabled.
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
    QTest::keyClicks(phone->verificationCodeTextField(), "ab" + QString::fromStdString(*accounts->lastCode("008613700002222")));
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
    OVMainMeetingCellView::setClock([] { return QDateTime(QDate(2026, 3, 10), QTime(9, 0), QTimeZone("Asia/Shanghai")); });
    const std::uint64_t uid = addUser("008613600005678", "demo-password-2", "排会用户");
    const std::uint64_t other = addUser("008613600009999", "demo-password-3", "别人");
    // 20 meetings of the user's own and one of someone else inviting the user:
    // two pages of the upcoming list.
    std::uint64_t first = 0;
    for (int i = 0; i < 20; ++i) {
        auto id = scheduleAtPeer(*meetings, uid, "例会" + std::to_string(i), "2026-03-1" + std::to_string(i % 2) + " 15:00:00");
        if (i == 0) first = id;
    }
    const std::uint64_t invited = scheduleAtPeer(*meetings, other, "客户会", "2026-03-11 10:00:00", {std::to_string(uid)});

    meetings->setPresetDoc(R"({"inviteDownload":{"isShow":1,"actionDesc":"邀请好友送时长","wechatDesc":"orvane-sales"}})");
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
    EXPECT_EQ(OVRouter::showJoinMeeting("1", false, 4), nullptr);  // one join window at a time
    screenshot(join, "join-window");

    // The prompt shows the number; cancelling it declines even with text typed.
    QTest::mouseClick(join->ui()->joinMeetingButton, Qt::LeftButton);
    EXPECT_FALSE(join->ui()->joinMeetingButton->isEnabled());
    EXPECT_EQ(join->joinPop(), "1");
    ASSERT_TRUE(waitFor([&] { return join->passwordWindow() && join->passwordWindow()->isVisible(); }));
    auto* prompt = join->passwordWindow();
    EXPECT_EQ(prompt->ui()->meetingIdLabel->text(), number);
    EXPECT_EQ(prompt->ui()->passwordTextField->echoMode(), QLineEdit::Password);
    QTest::keyClicks(prompt->ui()->passwordTextField, "typed-then-cancelled");
    QTest::mouseClick(prompt->ui()->cancelButton, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return join->ui()->joinMeetingButton->isEnabled(); }));
    EXPECT_EQ(OVToast::toastForView(join), nullptr);  // a declined password shows nothing
    EXPECT_TRUE(join->meeting()->password().empty());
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
    EXPECT_EQ(OVRouter::currentMeeting()->password(), "secret-pw");
    EXPECT_EQ(OVRouter::currentMeeting()->meetingId(), number.toStdString());
    EXPECT_EQ(OVRouter::currentMeeting()->joinType, 1u);

    // The join tile offers the number just joined; an unknown number shows
    // the service's message and the window stays.
    QGuiApplication::clipboard()->clear();
    home()->homeViewController()->headerButton(OVMainHomeViewController::Join)->click();
    join = OVRouter::joinWindow();
    ASSERT_NE(join, nullptr);
    EXPECT_EQ(join->ui()->meetingNumTextField->text(), number);
    join->ui()->meetingNumTextField->setText("999999");
    QTest::mouseClick(join->ui()->joinMeetingButton, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return OVToast::toastForView(join) != nullptr; }));
    EXPECT_EQ(OVToast::toastForView(join)->text(), "会议不存在");
    EXPECT_TRUE(join->ui()->joinMeetingButton->isEnabled());
    join->close();
}
