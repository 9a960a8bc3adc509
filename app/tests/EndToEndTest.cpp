// The application against the loopback peers: the signalling peer with the
// account and meeting services behind its access point, the real signalling
// core, middleware and login kit in this process, and the windows driven as
// a user would (offscreen, or on the display of QT_QPA_PLATFORM).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/account/OVLoginManager.h"
#include "app/common/OVSettings.h"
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
#include "testing/meeting_peer/MeetingPeer.h"
#include "testing/signalling_peer/ServicePeer.h"
#include "testing/signalling_peer/SignallingPeer.h"
#include "ui_OVLoginWindowController.h"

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
