#include "client/account/tests/LoginFixture.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "client/account/OVLoginLiteSetup.h"
#include "client/account/OVServiceSetup.h"
#include "framework/logging/ATHLogger.h"
#include "framework/logging/tests/LogTestSupport.h"
#include "framework/registry/ATHContext.h"
#include "login/proto/account_login.pb.h"
#include "service_middleware/component/OVServiceComponent.h"
#include "service_middleware/middleware/CSIMidServiceImpl.h"
#include "service_middleware/middleware/CSIService.h"
#include "testing/secret_service_peer/SecretServicePeer.h"

using namespace std::chrono_literals;

TEST_F(LoginFixture, AccountLoginBindsAnnouncesAndCachesUser) {
    const std::uint64_t uid = addUser(
        "0086"
        "13600001234",
        "s3cret-pass");
    mgr()->accountLogin("13600001234", "s3cret-pass");
    ASSERT_TRUE(waitFor([&] { return sawPosted(OVLoginUserInfoNotification); }));
    EXPECT_EQ(posted.front(), OVLoginSuccessNotification);
    EXPECT_EQ(mgr()->uid(), uid);
    EXPECT_EQ(channel->boundUid(), uid);
    EXPECT_EQ(mgr()->loginType(), OVLoginManager::Account);
    EXPECT_EQ(mgr()->account(), "13600001234");
    EXPECT_TRUE(mgr()->token().has_value());
    EXPECT_TRUE(mgr()->opt().has_value());
    EXPECT_EQ(loginEvents, std::vector<std::uint64_t>{uid});
    auto results = loginResults();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]["pageType"], "1");
    EXPECT_EQ(results[0]["loginType"], "2");  // a mobile number
    EXPECT_EQ(results[0]["loginResult"], "1");
    EXPECT_FALSE(results[0].contains("errCode"));
    ASSERT_TRUE(mgr()->user());
    EXPECT_EQ(mgr()->user()->nick(), "测试用户");
    auto cached = OVLoginManager::getUserWithUid(uid);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->nick(), "测试用户");
    EXPECT_EQ(OVLoginManager::cacheKey(uid), "OVOVLoginManagerLoginUserArchivedKey_" + std::to_string(uid));
    EXPECT_TRUE(toasts.empty());
}

// Another user signing in after a logout is never shown as the last one:
// without his own information (here the service cannot give it) the manager
// holds none, so no window or meeting takes the last user's name for his.
TEST_F(LoginFixture, AnotherUserSigningInDoesNotKeepTheLastUsersInformation) {
    addUser("user_name", "pw");
    mgr()->accountLogin("user_name", "pw");
    ASSERT_TRUE(waitFor([&] { return sawPosted(OVLoginUserInfoNotification); }));
    ASSERT_TRUE(mgr()->user());
    mgr()->logout();
    posted.clear();
    const std::uint64_t other = accounts->addAccount("other_user", "pw2");  // unknown to the user service
    mgr()->accountLogin("other_user", "pw2");
    ASSERT_TRUE(waitFor([&] { return sawPosted(OVLoginSuccessNotification); }));
    platform::drainMainQueue();
    EXPECT_EQ(mgr()->uid(), other);
    EXPECT_FALSE(sawPosted(OVLoginUserInfoNotification));
    EXPECT_FALSE(mgr()->user().has_value());
}

TEST_F(LoginFixture, AccountFormsOfAnalyticsLoginType) {
    struct Case {
        std::string account;
        const char* loginType;
        std::string sentAs;
    } cases[] = {{"someone@example.com", "1", "someone@example.com"},
                 {"13600009999", "2", "008613600009999"},
                 {"user_name", "", "user_name"}};
    for (auto& c : cases) {
        stats.clear();
        mgr()->accountLogin(c.account, "wrong");
        ASSERT_TRUE(waitFor([&] { return !loginResults().empty(); }));
        EXPECT_EQ(loginResults()[0]["loginType"], c.loginType) << c.account;
        EXPECT_EQ(loginResults()[0]["loginResult"], "2");
        QarnApp::LoginServer::PwdLoginReq req;
        ASSERT_TRUE(req.ParseFromString(accounts->lastRequest("LoginByPwd").value_or("")));
        EXPECT_EQ(req.user(), c.sentAs);
    }
}

TEST_F(LoginFixture, WrongPasswordTellsUserOnce) {
    addUser("user_name", "right");
    mgr()->accountLogin("user_name", "wrong");
    ASSERT_TRUE(waitFor([&] { return !toasts.empty(); }));
    EXPECT_EQ(toasts[0].first, "密码错误");
    EXPECT_EQ(toasts[0].second, 2.0);
    EXPECT_EQ(countPosted(OVLoginErrorNotification), 1);
    EXPECT_FALSE(sawPosted(OVLoginSuccessNotification));
    ASSERT_EQ(loginResults().size(), 1u);
    EXPECT_TRUE(loginResults()[0].contains("errCode"));
    EXPECT_EQ(mgr()->uid(), 0u);
}

TEST_F(LoginFixture, AbnormalAccountCodesPostException) {
    // 6 is a code of the account service's list; -14 reaches the client as
    // the text result code of a third-party login.
    std::vector<std::function<void()>> attempts = {
        [&] {
            accounts->setNextAnswer(orvane::testing::kAccountFnPasswordLogin,
                                    orvane::testing::passwordLoginRefused(6, "abnormal"));
            mgr()->accountLogin("user_name", "x");
        },
        [&] {
            accounts->setNextAnswer(orvane::testing::kAccountFnThirdLogin,
                                    orvane::testing::thirdLoginAnswer(-14, "abnormal"));
            mgr()->wechtLoginCode("code", nullptr);
        },
    };
    for (std::size_t i = 0; i < attempts.size(); ++i) {
        posted.clear();
        toasts.clear();
        attempts[i]();
        ASSERT_TRUE(waitFor([&] { return sawPosted(OVLoginExceptionNotification); })) << i;
        EXPECT_EQ(posted, (std::vector<std::string>{OVLoginErrorNotification, OVLoginExceptionNotification}));
        EXPECT_TRUE(toasts.empty());
    }
}

TEST_F(LoginFixture, NetworkFailureShowsNetworkToastForThreeSeconds) {
    accountChannel->failNext(-1, -1, "no route");
    mgr()->accountLogin("user_name", "x");
    ASSERT_TRUE(waitFor([&] { return !toasts.empty(); }, 15000));
    EXPECT_EQ(toasts[0], std::make_pair(std::string("当前网络不可用，请检查您的网络设置"), 3.0));
}

TEST_F(LoginFixture, SavedLoginKeepsPasswordInKeychainOnly) {
    const std::uint64_t uid = addUser("user_name", "pw-for-keychain");
    mgr()->accountLogin("user_name", "pw-for-keychain");
    ASSERT_TRUE(waitFor([&] { return sawPosted(OVLoginSuccessNotification); }));
    mgr()->saveLoginAccount(true, true);
    std::ifstream in(platform::UserDefaults::standardUserDefaults()->filePath());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().find("pw-for-keychain"), std::string::npos);
    EXPECT_NE(text.str().find("kOVLoginManagerLoginStatusUserDefaults"), std::string::npos);

    // The next start loads uid, account and the remembered password, then
    // signs in with the stored credential.
    OVLoginManager::resetSharedInstance();
    posted.clear();
    ASSERT_TRUE(mgr()->canAutoLogin());
    EXPECT_EQ(mgr()->uid(), uid);
    EXPECT_EQ(mgr()->account(), "user_name");
    EXPECT_EQ(mgr()->password(), "pw-for-keychain");
    stats.clear();
    mgr()->autoLogin();
    ASSERT_TRUE(waitFor([&] { return sawPosted(OVLoginSuccessNotification); }));
    ASSERT_EQ(loginResults().size(), 1u);
    EXPECT_EQ(loginResults()[0]["loginType"], "1");

    // Logout: tokens gone, uid kept, no automatic login next time, the
    // account still prefilled, the password forgotten.
    mgr()->logout();
    EXPECT_FALSE(mgr()->token().has_value());
    EXPECT_FALSE(mgr()->opt().has_value());
    EXPECT_EQ(mgr()->uid(), uid);
    EXPECT_TRUE(sawPosted(OVLoginLogoutNotification));
    EXPECT_FALSE(mgr()->canAutoLogin());
    EXPECT_EQ(mgr()->account(), "user_name");
    EXPECT_EQ(mgr()->password(), "");
}

// The keychain work is done when the call returns, with no turn of the main
// queue: a save leaves the password in the keychain, the next load of the
// saved login has it, and a logout has removed it. A keychain that keeps
// nothing leaves the saved login written and tells the person nothing.
TEST_F(LoginFixture, TheRememberedPasswordIsInTheKeychainWhenTheCallReturns) {
    const std::uint64_t uid = addUser("user_name", "pw-for-keychain");
    mgr()->accountLogin("user_name", "pw-for-keychain");
    ASSERT_TRUE(waitFor([&] { return sawPosted(OVLoginSuccessNotification); }));

    mgr()->saveLoginAccount(true, true);
    EXPECT_EQ(passwords->item(kOVLoginPasswordKeychainService, "user_name").text(), "pw-for-keychain");
    OVLoginManager::resetSharedInstance();
    EXPECT_TRUE(mgr()->canAutoLogin());
    EXPECT_EQ(mgr()->uid(), uid);
    EXPECT_EQ(mgr()->password(), "pw-for-keychain");

    mgr()->logout();
    EXPECT_EQ(passwords->item(kOVLoginPasswordKeychainService, "user_name").status,
              platform::KeychainStatus::ItemNotFound);
    EXPECT_FALSE(mgr()->canAutoLogin());
    EXPECT_EQ(mgr()->password(), "");

    // A keychain that keeps nothing (its folder cannot be made).
    std::ofstream(dir / "not-a-folder") << "x";
    OVLoginManager::setKeychain(std::make_shared<platform::Keychain>(dir / "not-a-folder" / "keychain"));
    mgr()->loginSuccessUid(uid, std::string("user_name"), "pw-for-keychain", OVLoginManager::Account);
    mgr()->saveLoginAccount(true, true);
    platform::drainMainQueue();
    EXPECT_TRUE(toasts.empty());
    OVLoginManager::resetSharedInstance();
    EXPECT_TRUE(mgr()->canAutoLogin());
    EXPECT_EQ(mgr()->uid(), uid);
    EXPECT_EQ(mgr()->password(), "");
}

// A desktop with the keyring daemon but no keyring and no prompter (a bare
// window manager): 记住密码 asks the keyring, which tries to make one; when
// that is refused the password is kept in the keychain's file store, and the
// next start reads it back.
class LoginOnADesktop : public LoginFixture {
protected:
    void SetUp() override {
        home_.emplace(dir.path());
        ASSERT_TRUE(bus_.start(false, dir.path()));
        ASSERT_TRUE(bus_.startKeyring(false));
        LoginFixture::SetUp();
        OVLoginManager::setKeychain(nullptr);  // the user's keychain
    }
    void TearDown() override {
        LoginFixture::TearDown();
        bus_.stop();
        home_.reset();
    }

    orvane::testing::PrivateSessionBus bus_;
    std::optional<orvane::testing::DesktopHome> home_;
};

TEST_F(LoginOnADesktop, ARememberedPasswordTheKeyringRefusesIsKeptAndLoadedWithTheSavedLogin) {
    auto recorder = std::make_shared<TextAppender>();
    ATHLogger::sharedInstance()->addAppender(recorder);
    const std::uint64_t uid = addUser("user_name", "pw-for-keychain");
    mgr()->accountLogin("user_name", "pw-for-keychain");
    ASSERT_TRUE(waitFor([&] { return sawPosted(OVLoginSuccessNotification); }));
    mgr()->saveLoginAccount(true, true);
    EXPECT_TRUE(std::filesystem::exists(dir / "data" / "orvane" / "keychain" / "items"));

    OVLoginManager::resetSharedInstance();
    OVLoginManager::setKeychain(nullptr);
    ASSERT_TRUE(mgr()->canAutoLogin());
    EXPECT_EQ(mgr()->uid(), uid);
    EXPECT_EQ(mgr()->password(), "pw-for-keychain");
    platform::drainMainQueue();
    EXPECT_TRUE(toasts.empty());
    ATHLogger::sharedInstance()->flushLog();
    ATHLogger::sharedInstance()->removeAppender(recorder);
    for (const auto& line : recorder->lines()) EXPECT_EQ(line.find("pw-for-keychain"), std::string::npos) << line;
}

TEST_F(LoginFixture, NoSavedLogin) {
    EXPECT_FALSE(mgr()->canAutoLogin());
    EXPECT_EQ(mgr()->uid(), 0u);
    EXPECT_FALSE(mgr()->account().has_value());
    EXPECT_EQ(mgr()->loginType(), 0u);
    EXPECT_EQ(mgr()->stringSubUid(), "0");
    mgr()->saveLoginAccount(false, false);
    EXPECT_FALSE(mgr()->canAutoLogin());
}

// The stored login state is read back only as the program writes it: a login
// type that is not a whole number within its type (a damaged or planted
// file) signs nobody in automatically, and reading it is defined behaviour.
TEST_F(LoginFixture, AStoredLoginTypeThatIsNoWholeNumberAllowsNoAutomaticLogin) {
    const struct {
        nlohmann::json loginType;
        bool autoLogin;
    } cases[] = {
        {1e30, false},         {-1e30, false}, {-1, false}, {1.5, false},
        {4294967296.0, false}, {"1", false},   {2, true},   {2.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loginType.dump());
        platform::UserDefaults::standardUserDefaults()->setObject(
            {{"uid", 4242}, {"loginType", c.loginType}, {"account", "user_name"}},
            kOVLoginManagerLoginStatusUserDefaults);
        OVLoginManager::resetSharedInstance();
        EXPECT_EQ(mgr()->canAutoLogin(), c.autoLogin);
        EXPECT_EQ(mgr()->loginType(), c.autoLogin ? 2u : 0u);
    }
}

TEST_F(LoginFixture, SmsCodeThenSmsLogin) {
    const std::uint64_t uid = addUser("008613700001111", "unused");
    bool sent = false;
    mgr()->getLoginSmsWithCountryCode("86", "13700001111", std::nullopt,
                                      [&](const std::optional<platform::Error>& e, const std::string&) { sent = !e; });
    ASSERT_TRUE(waitFor([&] { return sent; }));
    EXPECT_TRUE(posted.empty());  // a code request announces nothing
    auto code = accounts->lastCode("008613700001111");
    ASSERT_TRUE(code);
    bool done = false;
    mgr()->smsLoginWithCountryCode("86", "13700001111", *code, std::nullopt,
                                   [&](const std::optional<platform::Error>& e, const std::string&) { done = !e; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_TRUE(sawPosted(OVLoginSuccessNotification));
    EXPECT_EQ(mgr()->uid(), uid);
    EXPECT_EQ(mgr()->loginType(), OVLoginManager::Sms);
    EXPECT_EQ(mgr()->account(), "13700001111");
    EXPECT_EQ(loginResults().at(0)["pageType"], "2");
    EXPECT_EQ(loginResults().at(0)["loginType"], "2");
    // An SMS login is never saved for automatic login.
}

TEST_F(LoginFixture, WechatBindMobileFirstThenCreditLogin) {
    const std::uint64_t uid = addUser("wx_user", "unused");
    accounts->addThirdToken("wechat", "auth-code-1", uid);
    accounts->setNextAnswer(orvane::testing::kAccountFnThirdLogin,
                            orvane::testing::thirdLoginNeedsMobile("https://web.orvane.invalid/bind?t=1"));
    std::string bindUrl;
    mgr()->wechtLoginCode("auth-code-1", [&](const std::string& url) { bindUrl = url; });
    ASSERT_TRUE(waitFor([&] { return !bindUrl.empty(); }));
    EXPECT_EQ(bindUrl, "https://web.orvane.invalid/bind?t=1");
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(loginResults().empty());
    EXPECT_EQ(mgr()->statLoginType(), "3");

    // The binding page hands over a credential: the credential login reports
    // the pending result once.
    mgr()->wechtLoginCode("auth-code-1", nullptr);  // issues a credential on the peer
    ASSERT_TRUE(waitFor([&] { return sawPosted(OVLoginSuccessNotification); }));
    ZQLoginLiteSDK::sharedInstance()->logout();
    posted.clear();
    stats.clear();
    bool completed = false;
    mgr()->creditLogin(static_cast<std::int64_t>(uid), accounts->currentCredit(uid),
                       [&](const std::optional<platform::Error>& e, const std::string&) { completed = !e; });
    ASSERT_TRUE(waitFor([&] { return completed; }));
    EXPECT_TRUE(sawPosted(OVLoginSuccessNotification));
    ASSERT_EQ(loginResults().size(), 1u);
    EXPECT_EQ(loginResults()[0]["loginType"], "3");
    EXPECT_EQ(mgr()->loginType(), OVLoginManager::Wechat);
}

TEST_F(LoginFixture, WechatRefusedAndCreditRefused) {
    auto recorder = std::make_shared<TextAppender>();
    ATHLogger::sharedInstance()->addAppender(recorder);
    accounts->setNextAnswer(orvane::testing::kAccountFnThirdLogin, orvane::testing::thirdLoginAnswer(-3, "denied"));
    mgr()->wechtLoginCode("c", nullptr);
    ASSERT_TRUE(waitFor([&] { return !toasts.empty(); }));
    EXPECT_EQ(toasts[0].first, "微信认证失败");
    EXPECT_TRUE(sawPosted(OVLoginErrorNotification));
    ATHLogger::sharedInstance()->flushLog();
    ATHLogger::sharedInstance()->removeAppender(recorder);
    int errorLines = 0;
    for (const auto& line : recorder->lines()) {
        const auto at = line.find("wechat Login Error: ");
        errorLines += at != std::string::npos && line.find("Code=-3", at) != std::string::npos &&
                      line.find("denied", at) != std::string::npos;
    }
    EXPECT_EQ(errorLines, 1) << "the error line describes the error";

    toasts.clear();
    bool called = false;
    mgr()->creditLogin(424242, "not-a-credential",
                       [&](const std::optional<platform::Error>&, const std::string&) { called = true; });
    ASSERT_TRUE(waitFor([&] { return !toasts.empty(); }));
    EXPECT_FALSE(called);  // a refused credential login does not complete
}

TEST_F(LoginFixture, BindFailureReportsOnce) {
    addUser("user_name", "pw");
    channel->failNext(3, 500, "bind refused");
    mgr()->accountLogin("user_name", "pw");
    ASSERT_TRUE(waitFor([&] { return sawPosted(OVLoginErrorNotification); }));
    EXPECT_FALSE(sawPosted(OVLoginSuccessNotification));
    ASSERT_TRUE(waitFor([&] { return loginResults().size() == 1; }));
    EXPECT_EQ(loginResults()[0]["loginResult"], "2");
}

TEST(LoginManagerStatic, IsNumber) {
    EXPECT_FALSE(OVLoginManager::isNumber(""));
    EXPECT_FALSE(OVLoginManager::isNumber("12a"));
    EXPECT_TRUE(OVLoginManager::isNumber("007"));
}

// The SMS login's line names the number it sends, the account login's the
// account as typed, the user information's line the answer; no line carries
// the password.
TEST_F(LoginFixture, LoginLinesNameTheNumberSentAndTheAccountTypedButNoPassword) {
    auto recorder = std::make_shared<TextAppender>();
    ATHLogger::sharedInstance()->addAppender(recorder);
    addUser("008613700005678", "pw-5678");

    bool sent = false;
    mgr()->getLoginSmsWithCountryCode("86", "13700005678", std::nullopt,
                                      [&](const std::optional<platform::Error>& e, const std::string&) { sent = !e; });
    ASSERT_TRUE(waitFor([&] { return sent; }));
    bool done = false;
    mgr()->smsLoginWithCountryCode("86", "13700005678", accounts->lastCode("008613700005678").value_or(""),
                                   std::nullopt,
                                   [&](const std::optional<platform::Error>& e, const std::string&) { done = !e; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    ZQLoginLiteSDK::sharedInstance()->logout();
    posted.clear();
    mgr()->accountLogin("13700005678", "pw-5678");
    ASSERT_TRUE(waitFor([&] { return sawPosted(OVLoginSuccessNotification); }));
    ASSERT_TRUE(waitFor([&] { return sawPosted(OVLoginUserInfoNotification); }));

    ATHLogger::sharedInstance()->flushLog();
    ATHLogger::sharedInstance()->removeAppender(recorder);
    int sms = 0, account = 0, userInfo = 0;
    for (const auto& line : recorder->lines()) {
        EXPECT_EQ(line.find("pw-5678"), std::string::npos) << line;
        sms += line.find("手机验证码登录： 008613700005678") != std::string::npos;
        account += line.find("账号登录： 13700005678") != std::string::npos;
        const auto info = line.find("getLoginUserInfo success: ");
        userInfo += info != std::string::npos && line.find("008613700005678", info) != std::string::npos &&
                    line.find("测试用户", info) != std::string::npos;
    }
    EXPECT_GE(userInfo, 1) << "the user information's line shows the answer";
    EXPECT_EQ(sms, 1) << "the SMS login names the number it sends";
    EXPECT_EQ(account, 1) << "the account login names the account as typed";
}

// The login SDK's own lines reach the application's log under the handler's
// name, with their level as a number.
TEST_F(LoginFixture, TheLoginSdksLinesReachTheLogUnderTheHandlersName) {
    auto recorder = std::make_shared<TextAppender>();
    ATHLogger::sharedInstance()->addAppender(recorder);
    ZQLoginLiteSDK::sharedInstance()->setLogHandler(OVLoginLiteSetup::sharedInstance());
    addUser("008613700001234", "pw-1234");
    mgr()->accountLogin("13700001234", "pw-1234");
    ASSERT_TRUE(waitFor([&] { return sawPosted(OVLoginSuccessNotification); }));
    ZQLoginLiteSDK::sharedInstance()->setLogHandler(nullptr);
    ATHLogger::sharedInstance()->flushLog();
    ATHLogger::sharedInstance()->removeAppender(recorder);
    int sdkLines = 0;
    for (const auto& line : recorder->lines())
        if (line.rfind("ZQLoginLiteLogHandler level: 0, msg: authsdk ", 0) == 0) ++sdkLines;
    EXPECT_GT(sdkLines, 0);
}

// The start-up as every client runs it (the application with all its
// steps, the meeting bot with none): the client's own steps in their fixed
// order, each before the client's services start; once it returns the
// request middleware is up and the login kit has its log handler.
TEST(StartUp, TheClientsStepsRunInTheirOrderBeforeTheServices) {
    OVServiceSetup::teardown();
    std::vector<std::string> ran;
    const auto step = [&ran](const char* name) {
        return [&ran, name] {
            std::string seen = name;
            if (CSIMidServiceImpl::registered()) seen += " +middleware";
            if (ZQLoginLiteSDK::sharedInstance()->logHandler()) seen += " +login kit";
            ran.push_back(seen);
        };
    };
    OVServiceSetup::StartUpSteps steps;
    steps.reachability = step("reachability");
    steps.analytics = step("analytics");
    steps.logUpload = step("log upload");
    steps.crashReporter = step("crash reporter");
    steps.logger = step("logger");
    OVServiceSetup::startUp(steps);
    EXPECT_EQ(ran, (std::vector<std::string>{"logger", "crash reporter", "log upload", "analytics", "reachability"}));
    EXPECT_TRUE(CSIMidServiceImpl::registered());
    EXPECT_EQ(ZQLoginLiteSDK::sharedInstance()->logHandler(), OVLoginLiteSetup::sharedInstance());

    // A client without steps of its own gets the same services.
    OVServiceSetup::teardown();
    OVServiceSetup::startUp({});
    EXPECT_TRUE(CSIMidServiceImpl::registered());
    EXPECT_EQ(ZQLoginLiteSDK::sharedInstance()->logHandler(), OVLoginLiteSetup::sharedInstance());
    OVServiceSetup::teardown();
}

// The service component the context makes at the start is the one the
// client's requests go through: the middleware the context made has it as
// serializer, validator and its one observer (a channel event is told
// once), the helper shows its prompts through it; and so again after a
// teardown and a second start in the same process.
TEST(StartUp, TheContextsServiceComponentServesTheMiddlewaresItMade) {
    auto& centre = platform::NotificationCenter::defaultCenter();
    int told = 0;
    platform::ScopedObserver status(centre, centre.addObserver(OVMidServiceDidChangeChannelStatusNotification,
                                                               [&](const platform::Notification&) { ++told; }));
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        OVServiceSetup::teardown();
        OVServiceSetup::startUp({});
        int components = 0;
        for (const auto& c : ATHContext::sharedInstance()->components())
            if (std::dynamic_pointer_cast<OVServiceComponent>(c)) ++components;
        EXPECT_EQ(components, 1);
        auto component =
            std::dynamic_pointer_cast<OVServiceComponent>(ATHManager::componentForName("OVServiceComponent"));
        ASSERT_TRUE(component);
        auto mid = std::dynamic_pointer_cast<CSIMidServiceImpl>(ATHContext::midwareForProtocol(kCSIMidServiceProtocol));
        ASSERT_TRUE(mid);
        EXPECT_EQ(mid->noNetworkHandleType(), 1u);
        EXPECT_EQ(mid->timeoutInterval(), 20u);
        EXPECT_EQ(mid->unifiedSerializer(), component->serializer());
        EXPECT_EQ(mid->unifiedResponseValidator(), std::static_pointer_cast<CSIMidServiceResponseValidator>(component));
        auto helper = std::dynamic_pointer_cast<CSIMidServiceHelperImpl>(
            ATHContext::midwareForProtocol(kCSIMidServiceHelperProtocol));
        ASSERT_TRUE(helper);
        EXPECT_EQ(helper->servicePromptDelegate(), std::static_pointer_cast<CSIServicePromptDelegate>(component));
        told = 0;
        mid->onChannelStatus(1);
        platform::drainMainQueue();
        EXPECT_EQ(told, 1);
    }
    OVServiceSetup::teardown();
    EXPECT_FALSE(ATHManager::componentForName("OVServiceComponent"));
    EXPECT_FALSE(ATHContext::midwareForProtocol(kCSIMidServiceProtocol));
}

// An automatic sign-in goes on with the password loaded with the saved
// login, and the choices the window saves after it (its 记住密码 box on, as
// that password set it) keep the password remembered.
TEST_F(LoginFixture, AnAutomaticSignInKeepsThePasswordLoadedWithTheSavedLogin) {
    const std::uint64_t uid = addUser("user_name", "pw-for-keychain");
    mgr()->accountLogin("user_name", "pw-for-keychain");
    ASSERT_TRUE(waitFor([&] { return sawPosted(OVLoginSuccessNotification); }));
    mgr()->saveLoginAccount(true, true);
    ZQLoginLiteSDK::sharedInstance()->logout();
    OVLoginManager::resetSharedInstance();
    posted.clear();

    ASSERT_TRUE(mgr()->canAutoLogin());
    EXPECT_EQ(mgr()->password(), "pw-for-keychain");
    mgr()->autoLogin();
    ASSERT_TRUE(waitFor([&] { return sawPosted(OVLoginSuccessNotification); }));
    EXPECT_EQ(mgr()->uid(), uid);
    EXPECT_EQ(mgr()->password(), "pw-for-keychain");
    mgr()->saveLoginAccount(!mgr()->password().empty(), true);
    EXPECT_EQ(passwords->item(kOVLoginPasswordKeychainService, "user_name").text(), "pw-for-keychain");
}

namespace {
enum class Desktop { UnlockedKeyring, LockedKeyring, SilentService };
struct StartRow {
    const char* name;
    Desktop desktop;
    bool signsIn;
    const char* password;
};
void PrintTo(const StartRow& row, std::ostream* os) { *os << row.name; }
}  // namespace

// The program's start with an automatic sign-in saved, on a desktop's real
// keyring daemon (its login keyring open, or left locked) and on a bus
// whose Secret Service never answers (the password and the credential then
// kept in the file store, as a desktop without an answering keyring keeps
// them). The start path (the kit's set-up, the window and its two forms
// loading the saved login, the automatic sign-in) returns with the
// credential and the remembered password the store allows loaded. The person sees what the
// store allows: the automatic sign-in when the credential is there, the
// sign-in form (the error) when the keyring is locked; nothing prompts.
class SignInAtStart : public LoginFixture, public ::testing::WithParamInterface<StartRow> {
protected:
    void SetUp() override {
        home_.emplace(dir.path());
        ASSERT_TRUE(bus_.start(false, dir.path()));
        if (GetParam().desktop != Desktop::SilentService) {
            ASSERT_TRUE(bus_.startKeyring(true));
        }
        LoginFixture::SetUp();
    }
    void TearDown() override {
        LoginFixture::TearDown();
        silent_.reset();
        bus_.stop();
        home_.reset();
    }

    orvane::testing::PrivateSessionBus bus_;
    std::optional<orvane::testing::SilentSecretService> silent_;
    std::optional<orvane::testing::DesktopHome> home_;
};

TEST_P(SignInAtStart, TheSavedLoginLoadsWhatTheStoreAllowsAndTheSignInGoesAsItAllows) {
    const StartRow& row = GetParam();
    auto sdk = ZQLoginLiteSDK::sharedInstance();
    // An earlier run signed in with 记住密码 and 自动登录.
    std::shared_ptr<platform::Keychain> earlier;
    if (row.desktop == Desktop::SilentService)
        earlier = std::make_shared<platform::Keychain>(platform::Keychain::defaultDirectory());
    ZQLoginLiteSDK::setKeychain(earlier);
    OVLoginManager::setKeychain(earlier);
    sdk->initSDK(kAppId, "1.0.0", std::string("zh-cn"), nullptr);
    const std::uint64_t uid = addUser("user_name", "pw-for-keychain");
    mgr()->accountLogin("user_name", "pw-for-keychain");
    ASSERT_TRUE(waitFor([&] { return sawPosted(OVLoginSuccessNotification); }));
    mgr()->saveLoginAccount(true, true);
    ASSERT_TRUE(waitFor([&] { return sdk->pendingCreditWrites() == 0; }));
    platform::drainMainQueue();
    ASSERT_TRUE(toasts.empty()) << toasts[0].first;
    if (row.desktop == Desktop::LockedKeyring) {
        ASSERT_TRUE(bus_.stopKeyring());
        ASSERT_TRUE(bus_.startKeyring(false));
    }
    if (row.desktop == Desktop::SilentService) {
        silent_.emplace(bus_.address());
        ASSERT_TRUE(silent_->ownsTheName());
    }
    orvane::testing::PromptWatch watch(bus_.address());
    ASSERT_TRUE(watch.watching());

    // This run: the user's keychains, made anew.
    sdk->logout();
    ZQLoginLiteSDK::setKeychain(nullptr);
    OVLoginManager::setKeychain(nullptr);
    OVLoginManager::resetSharedInstance();
    posted.clear();
    auto recorder = std::make_shared<TextAppender>();
    ATHLogger::sharedInstance()->addAppender(recorder);

    sdk->initSDK(kAppId, "1.0.0", std::string("zh-cn"), nullptr);
    // The kit's set-up has read the credential store before it returns.
    EXPECT_EQ(sdk->storedCredit(uid).has_value(), row.signsIn);
    const bool autoLogin = mgr()->canAutoLogin();  // the window
    mgr()->canAutoLogin();                         // the account form
    mgr()->canAutoLogin();                         // the phone form
    const std::string passwordWhenLoaded = mgr()->password();
    if (autoLogin) mgr()->autoLogin();

    EXPECT_TRUE(autoLogin);
    EXPECT_EQ(mgr()->uid(), uid);
    EXPECT_EQ(passwordWhenLoaded, row.password);
    ASSERT_TRUE(
        waitFor([&] { return sawPosted(OVLoginSuccessNotification) || sawPosted(OVLoginErrorNotification); }, 15000));
    EXPECT_EQ(sawPosted(OVLoginSuccessNotification), row.signsIn);
    EXPECT_EQ(sawPosted(OVLoginErrorNotification), !row.signsIn);
    EXPECT_EQ(mgr()->password(), row.password);
    // As the window saves the choices after a sign-in: the remembered password stays.
    if (row.signsIn) mgr()->saveLoginAccount(!mgr()->password().empty(), true);
    ATHLogger::sharedInstance()->flushLog();
    ATHLogger::sharedInstance()->removeAppender(recorder);
    int started = 0;
    for (const auto& line : recorder->lines()) {
        started += line.find("自动登录") != std::string::npos;
        EXPECT_EQ(line.find("pw-for-keychain"), std::string::npos) << line;
    }
    EXPECT_EQ(started, 1);

    ASSERT_TRUE(watch.settle(bus_.connection()));
    EXPECT_EQ(watch.calls(), std::vector<std::string>{}) << "a prompt came before the person asked to keep anything";
    if (row.signsIn) {
        platform::Keychain check(platform::KeychainPrompts::Never);
        EXPECT_EQ(check.item(kOVLoginPasswordKeychainService, "user_name").text(), "pw-for-keychain");
    }
}

INSTANTIATE_TEST_SUITE_P(Desktops, SignInAtStart,
                         ::testing::Values(StartRow{"UnlockedKeyring", Desktop::UnlockedKeyring, true,
                                                    "pw-for-keychain"},
                                           StartRow{"LockedKeyring", Desktop::LockedKeyring, false, ""},
                                           StartRow{"SilentService", Desktop::SilentService, true, "pw-for-keychain"}),
                         [](const ::testing::TestParamInfo<StartRow>& info) { return std::string(info.param.name); });
