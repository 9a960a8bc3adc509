#include "LoginSdkFixture.h"

#include "login/proto/account_login.pb.h"
#include "login/proto/account_thirdlogin.pb.h"
#include "login/sdk/ZQLoginLiteUtil.h"
#include "platform/dispatch/DispatchQueue.h"
#include "testing/HeldFolderLock.h"
#include "testing/WaitUntil.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>
#include <sstream>

using namespace QarnApp::LoginServer;

namespace {

TEST_F(LoginSdk, SmsLoginSignsInStoresTheCredentialProtectedAndYieldsTokens) {
    const std::string phone = "13800001111";
    std::string code = requestLoginCode(phone);
    auto sendSms = lastRequest<SendSmsReq>("LoginSendSms");
    EXPECT_EQ(sendSms.smstype(), "0");
    EXPECT_EQ(sendSms.codelength(), "6");
    auto smsCall = lastCall();
    EXPECT_TRUE(smsCall.option.neverBind);
    EXPECT_EQ(smsCall.option.retryStrategy, (std::vector<uint32_t>{10000, 10000, 10000}));
    EXPECT_FALSE(smsCall.withTrace);

    std::optional<ZQLoginUserAuthInfo> info;
    platform::Error error;
    bool done = false;
    sdk_->smsLogin(
        phone, code, std::nullopt,
        [&](const std::optional<ZQLoginUserAuthInfo>& i, const platform::Error& e, const std::optional<std::string>&) {
            info = i;
            error = e;
            done = true;
        });
    ASSERT_TRUE(wait([&] { return done; }));
    settle();
    ASSERT_TRUE(info);
    EXPECT_EQ(error.domain, "com.login.zq");
    EXPECT_EQ(error.code, 0);
    EXPECT_EQ(info->uid, peer_->uidOf(phone).value());
    EXPECT_TRUE(info->isNewUser);
    ASSERT_TRUE(info->ext);
    auto ext = nlohmann::json::parse(*info->ext);
    EXPECT_EQ(ext["country"], "CN");
    EXPECT_EQ(ext["mobilemask"], "*******1111");

    // Request: header, context, the session data of the SMS answer, traced.
    auto req = lastRequest<SmsLoginReq>("LoginBySms");
    EXPECT_EQ(req.context(), "12345");
    EXPECT_EQ(req.smscode(), code);
    EXPECT_FALSE(req.sessiondata().empty());
    EXPECT_EQ(req.prheader().sys(), "ios");
    EXPECT_EQ(req.prheader().infver(), "1");
    EXPECT_EQ(req.prheader().appid(), kAppId);
    EXPECT_EQ(req.prheader().appver(), kAppVer);
    EXPECT_EQ(req.prheader().region(), "zh-cn");
    EXPECT_EQ(req.prheader().deviceid(), DeviceIdentifierKit::deviceID());
    EXPECT_FALSE(req.prheader().deviceid().empty());
    EXPECT_TRUE(req.prheader().mac().empty());
    auto call = lastCall();
    EXPECT_EQ(call.request.serverName, "QarnApp.LoginServer.LoginObj");
    EXPECT_EQ(call.option.retryStrategy, (std::vector<uint32_t>(5, 5000)));
    EXPECT_TRUE(call.withTrace);

    // The credential is stored for the uid, in the keychain, never in the clear.
    const std::string credit = peer_->currentCredit(info->uid);
    secret(credit);
    EXPECT_EQ(sdk_->storedCredit(info->uid), credit);
    auto item = keychain_->item(ZQLoginLiteSDK::kCreditService, ZQLoginLiteSDK::kCreditAccount);
    ASSERT_TRUE(item.ok());
    EXPECT_EQ(nlohmann::json::parse(item.text())[std::to_string(info->uid)], credit);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_ / "keychain")) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        EXPECT_EQ(all.str().find(credit.substr(20, 24)), std::string::npos) << entry.path();
    }

    // Tokens: the service token names "signap", the media token the app id;
    // each is fresh, and the service refuses a replay.
    auto serviceToken = sdk_->getServiceToken();
    auto mediaToken = sdk_->getOpt();
    ASSERT_TRUE(serviceToken && mediaToken);
    secret(*serviceToken);
    secret(*mediaToken);
    auto s = peer_->verifyOtp(*serviceToken);
    auto m = peer_->verifyOtp(*mediaToken);
    ASSERT_TRUE(s.ok) << s.error;
    ASSERT_TRUE(m.ok) << m.error;
    EXPECT_EQ(s.descApp, "signap");
    EXPECT_EQ(m.descApp, kAppId);
    EXPECT_EQ(s.uid, info->uid);
    EXPECT_EQ(s.deviceId, DeviceIdentifierKit::deviceID());
    EXPECT_EQ(peer_->verifyOtp(*serviceToken).error, "replayed");
    EXPECT_NE(sdk_->getServiceToken(), serviceToken);

    // One login event, answered.
    auto evs = events();
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_EQ(evs[0]["event_type"], "smsLogin");
    EXPECT_EQ(evs[0]["errcode"], 0);
    EXPECT_EQ(evs[0]["errcode_type"], 0);
    EXPECT_EQ(evs[0]["succeed"], 0);
    EXPECT_EQ(evs[0]["sys"], 1);
    EXPECT_EQ(evs[0]["tid"], call.withTrace ? "trace-" + std::to_string(call.requestId) : "");
    EXPECT_EQ(evs[0]["appId"], kAppId);
    EXPECT_EQ(evs[0]["sdkver"], kAppVer);
    EXPECT_TRUE(evs[0].contains("expend_time"));
    EXPECT_FALSE(evs[0].contains("errcode_desc"));
    EXPECT_TRUE(log_->has("authsdk smslogin, uid=" + std::to_string(info->uid)));
    for (int32_t level : log_->levels()) EXPECT_EQ(level, 0);
}

TEST_F(LoginSdk, SmsLoginWithABadCodeFailsWithTheServiceCode) {
    const std::string phone = "13800002222";
    struct Case {
        const char* name;
        int64_t code;
    } cases[] = {{"wrong", SmscodeErr}, {"expired", SmscodeExpire}};
    for (const auto& c : cases) {
        std::string code = requestLoginCode(phone);
        std::string sent = code;
        if (c.code == SmscodeErr)
            sent = code == "000000" ? "111111" : "000000";
        else
            peer_->expireCodes();
        secret(sent);
        std::optional<ZQLoginUserAuthInfo> info;
        platform::Error error;
        bool done = false;
        sdk_->smsLogin(phone, sent, std::nullopt,
                       [&](const std::optional<ZQLoginUserAuthInfo>& i, const platform::Error& e,
                           const std::optional<std::string>&) {
                           info = i;
                           error = e;
                           done = true;
                       });
        ASSERT_TRUE(wait([&] { return done; }));
        EXPECT_EQ(error.domain, "com.login.zq") << c.name;
        EXPECT_EQ(error.code, c.code) << c.name;
        EXPECT_FALSE(error.message.empty()) << c.name;
        ASSERT_TRUE(info) << "a failed SMS login still hands a record";
        EXPECT_EQ(info->uid, 0u);
        EXPECT_EQ(sdk_->currentUid(), 0u);
        EXPECT_FALSE(sdk_->getServiceToken());
        EXPECT_FALSE(sdk_->sessionData().empty());
    }
    settle();
    EXPECT_EQ(sdk_->storedCreditCount(), 0u);
}

TEST_F(LoginSdk, PasswordLoginSendsOnlyTheHashAndReportsServiceCodes) {
    const std::string user = "13800003333";
    const std::string password = "s3cret-Pa55";
    secret(password);
    uint64_t uid = peer_->addAccount(user, password);
    struct Case {
        std::string user, password;
        int64_t code;
    } cases[] = {{user, "wrong-pass", PwdErr}, {"13899999999", password, UserNot}, {user, password, 0}};
    for (const auto& c : cases) {
        int64_t code = -999;
        std::optional<ZQLoginUserAuthInfo> info;
        sdk_->passwordLogin(
            c.user, c.password, std::nullopt,
            [&](int64_t k, const std::string&, const std::string&, const std::optional<ZQLoginUserAuthInfo>& i) {
                code = k;
                info = i;
            },
            [&](int32_t, int32_t, const platform::Error&) { code = -1000; });
        ASSERT_TRUE(wait([&] { return code != -999; }));
        EXPECT_EQ(code, c.code) << c.password;
        EXPECT_EQ(info.has_value(), c.code == 0);
        auto req = lastRequest<PwdLoginReq>("LoginByPwd");
        EXPECT_EQ(req.password(), ZQLoginLiteUtil::qarnSHA1(c.password).value());
        EXPECT_EQ(req.password().size(), 40u);
    }
    settle();
    EXPECT_EQ(sdk_->currentUid(), uid);
    EXPECT_TRUE(sdk_->storedCredit(uid));
    secret(peer_->currentCredit(uid));
    EXPECT_TRUE(log_->contains("passwordLogin, uid=" + std::to_string(uid) + ", strategy=3"));
}

TEST_F(LoginSdk, CreditLoginUsesTheStoredCredentialAndRenewsIt) {
    uint64_t uid = signInBySms("13800004444");
    const std::string first = sdk_->storedCredit(uid).value();
    sdk_->logout();
    EXPECT_FALSE(sdk_->getOpt());
    EXPECT_TRUE(sdk_->storedCredit(uid)) << "logout keeps the credential";

    // A stored credential wins over the one given.
    std::optional<ZQLoginUserAuthInfo> info;
    platform::Error error("unset", -999);
    sdk_->creditLogin(uid, std::string("ffff"), [&](const auto& i, const platform::Error& e) {
        info = i;
        error = e;
    });
    ASSERT_TRUE(wait([&] { return error.code != -999; }));
    EXPECT_EQ(error.code, 0) << error.message;
    EXPECT_EQ(lastRequest<CreditLoginReq>("LoginByCredit").credit(), first);
    EXPECT_EQ(lastRequest<CreditLoginReq>("LoginByCredit").user(), std::to_string(uid));
    settle();
    const std::string renewed = peer_->currentCredit(uid);
    secret(renewed);
    EXPECT_NE(renewed, first);
    EXPECT_EQ(sdk_->storedCredit(uid), renewed);
    EXPECT_EQ(sdk_->storedCreditCount(), 1u);
    EXPECT_EQ(sdk_->currentUid(), uid);
    EXPECT_TRUE(
        log_->has("authsdk creditLogin, uid=" + std::to_string(uid) + ", credit size=" + std::to_string(first.size())));

    // The old credential is refused; an expired one gets its own code.
    error.code = -999;
    sdk_->creditLogin(uid + 7, first, [&](const auto&, const platform::Error& e) { error = e; });
    ASSERT_TRUE(wait([&] { return error.code != -999; }));
    EXPECT_EQ(error.code, CreditErr);
    peer_->expireCredit(uid);
    error.code = -999;
    sdk_->creditLogin(uid, [&](const auto&, const platform::Error& e) { error = e; });
    ASSERT_TRUE(wait([&] { return error.code != -999; }));
    EXPECT_EQ(error.code, CreditExpire);
}

// Before initSDK there is no channel: a credential login sends nothing and
// calls no block, whether a credential is given or not.
TEST_F(LoginSdk, CreditLoginBeforeInitialisationSendsNothingAndCallsNoBlock) {
    auto fresh = std::make_shared<ZQLoginLiteSDK>();
    const size_t before = channel_->calls().size();
    std::vector<int64_t> codes;
    fresh->creditLogin(1001, [&](const auto&, const platform::Error& e) { codes.push_back(e.code); });
    fresh->creditLogin(1001, std::string("given-credit"),
                       [&](const auto&, const platform::Error& e) { codes.push_back(e.code); });
    platform::drainMainQueue();
    EXPECT_EQ(codes, std::vector<int64_t>{});
    EXPECT_EQ(channel_->calls().size(), before);
}

TEST_F(LoginSdk, CreditLoginWithoutCredentialFailsAtOnceAndSendsNothing) {
    bool called = false;
    sdk_->creditLogin(424242, [&](const std::optional<ZQLoginUserAuthInfo>& info, const platform::Error& e) {
        called = true;
        EXPECT_FALSE(info);
        EXPECT_EQ(e.domain, "com.login.zq");
        EXPECT_EQ(e.code, 20);
        EXPECT_EQ(e.message, "");
    });
    EXPECT_TRUE(called) << "called before the method returns";
    EXPECT_TRUE(channel_->calls().empty());
}

TEST_F(LoginSdk, TamperedCredentialStoreStartsEmpty) {
    uint64_t uid = signInBySms("13800005555");
    // Damage the sealed item on disk, then start again.
    auto items = dir_ / "keychain" / "items";
    ASSERT_TRUE(std::filesystem::exists(items));
    std::string text;
    {
        std::ifstream in(items);
        std::stringstream ss;
        ss << in.rdbuf();
        text = ss.str();
    }
    auto pos = text.find("\"value\"");
    if (pos == std::string::npos) pos = text.size() / 2;
    for (size_t i = pos + 12; i < text.size() && i < pos + 20; ++i)
        if (std::isalnum(static_cast<unsigned char>(text[i]))) text[i] = text[i] == 'A' ? 'B' : 'A';
    std::ofstream(items, std::ios::trunc) << text;

    sdk_->initSDK(kAppId, kAppVer, std::string("zh-cn"), log_);
    EXPECT_TRUE(log_->has("authsdk loadCredits failed"));
    EXPECT_EQ(sdk_->storedCreditCount(), 0u);
    platform::Error error("unset", -999);
    sdk_->creditLogin(uid, [&](const auto&, const platform::Error& e) { error = e; });
    EXPECT_EQ(error.code, 20);
}

TEST_F(LoginSdk, CredentialsSurviveARestartAndLogoutDecidesWhetherTheyStay) {
    uint64_t a = signInBySms("13800006661");
    uint64_t b = signInBySms("13800006662");
    sdk_->initSDK(kAppId, kAppVer, std::nullopt, log_);
    EXPECT_TRUE(log_->has("authsdk loadCredits success, size=2"));
    EXPECT_EQ(sdk_->storedCredit(a), peer_->currentCredit(a));

    // getOtpWithUid switches to a stored user.
    EXPECT_FALSE(sdk_->getOtpWithUid(999));
    EXPECT_TRUE(log_->has("authsdk get otp failed, uid or credit is nil"));
    auto token = sdk_->getOtpWithUid(b);
    ASSERT_TRUE(token);
    secret(*token);
    EXPECT_EQ(peer_->verifyOtp(*token).uid, b);
    EXPECT_EQ(sdk_->currentUid(), b);

    sdk_->logout(true);
    settle();
    EXPECT_TRUE(sdk_->storedCredit(b));
    EXPECT_TRUE(sdk_->getOtpWithUid(b));
    sdk_->logout(false);
    settle();
    EXPECT_FALSE(sdk_->storedCredit(b));
    EXPECT_TRUE(sdk_->storedCredit(a)) << "only the signed-in user's credential goes";
    EXPECT_TRUE(log_->has("authsdk clear and saveCredits success,uid:" + std::to_string(b)));
    sdk_->loadCredits();
    EXPECT_EQ(sdk_->storedCreditCount(), 1u);

    sdk_->saveCredits(a, std::nullopt);
    EXPECT_TRUE(log_->has("authsdk saveCredits failed, credit is nil"));
    settle();
    EXPECT_EQ(sdk_->storedCreditCount(), 1u);
}

// initSDK reads the store before it returns, after the rest of the set-up
// and before its own log line: a store another holder keeps for a while is
// waited for, and a credential login asked for right after initSDK signs in
// with the stored credential.
TEST_F(LoginSdk, InitReadsTheStoreBeforeItReturnsAndACredentialLoginRightAfterUsesIt) {
    const uint64_t uid = signInBySms("13800006681");
    settle();
    ASSERT_TRUE(sdk_->storedCredit(uid));
    const size_t linesBefore = log_->lines().size();
    {
        // Another holder keeps the store for a second, then lets go.
        orvane::testing::HeldFolderLock held(dir_ / "keychain", std::chrono::seconds(1));
        ASSERT_TRUE(held.held());
        sdk_->initSDK(kAppId, kAppVer, std::string("zh-cn"), log_);
        const std::vector<std::string> lines = log_->lines();
        ASSERT_GE(lines.size(), linesBefore + 2);
        EXPECT_EQ(lines[lines.size() - 2], "authsdk loadCredits success, size=1");
        EXPECT_EQ(lines.back().rfind("authsdk initSDK, appid=10086, deviceid=", 0), 0u) << lines.back();
    }
    std::optional<ZQLoginUserAuthInfo> info;
    platform::Error error("unset", -999);
    const size_t sent = channel_->calls().size();
    sdk_->creditLogin(uid, [&](const auto& i, const platform::Error& e) {
        info = i;
        error = e;
    });
    EXPECT_EQ(channel_->calls().size(), sent + 1) << "the login was not sent at once";
    ASSERT_TRUE(wait([&] { return error.code != -999; }));
    EXPECT_EQ(error.code, 0) << error.message;
    ASSERT_TRUE(info);
    EXPECT_EQ(info->uid, uid);
}

// Every clear replaces the stored item with the whole map, whether or not
// the uid had an entry: a logout of nobody writes the map as it is, and a
// store that lost its item gets the whole map back.
TEST_F(LoginSdk, EveryClearWritesTheWholeMap) {
    const auto items = dir_ / "keychain" / "items";
    sdk_->logout(false);  // nobody signed in: uid 0
    settle();
    EXPECT_TRUE(std::filesystem::exists(items)) << "the clear did not write the store";
    EXPECT_TRUE(log_->has("authsdk clear and saveCredits success,uid:0"));

    uint64_t a = signInBySms("13800006681");
    uint64_t b = signInBySms("13800006682");
    settle();
    ASSERT_TRUE(keychain_->reset().ok());
    sdk_->clearCredits(b + 1);  // nothing to take out
    settle();
    sdk_->loadCredits();
    EXPECT_TRUE(sdk_->storedCredit(a));
    EXPECT_TRUE(sdk_->storedCredit(b));
    EXPECT_EQ(sdk_->storedCreditCount(), 2u);
}

// A clear with nothing to take out still tells the log that the store holds
// the map without that uid, as every clear does.
TEST_F(LoginSdk, AClearWithNothingToTakeOutIsLoggedAsEveryClear) {
    sdk_->logout(false);  // nobody signed in: uid 0
    sdk_->clearCredits(4242);
    settle();
    EXPECT_TRUE(log_->has("authsdk clear and saveCredits success,uid:0"));
    EXPECT_TRUE(log_->has("authsdk clear and saveCredits success,uid:4242"));
    EXPECT_FALSE(log_->contains("clear and saveCredits failed"));
}

// Writes asked for back to back (a sign-in's save, then a logout's clear)
// land in the order they were asked for, in the map and in the store. Each
// sequence runs many times: writes that may overtake each other do so only
// now and then.
TEST_F(LoginSdk, CredentialWritesLandInTheOrderTheyWereAskedFor) {
    const uint64_t uid = 777001;
    struct Case {
        const char* name;
        std::vector<std::optional<std::string>> writes;  // a credential saved, or nullopt: cleared
        std::optional<std::string> stays;
    } cases[] = {
        {"sign-in then forgetting logout", {std::string("credential-a"), std::nullopt}, std::nullopt},
        {"forgetting logout then sign-in", {std::nullopt, std::string("credential-a")}, std::string("credential-a")},
        {"two sign-ins", {std::string("credential-a"), std::string("credential-b")}, std::string("credential-b")},
        {"sign-ins and logouts in turn",
         {std::string("credential-a"), std::nullopt, std::string("credential-b"), std::nullopt,
          std::string("credential-c")},
         std::string("credential-c")},
    };
    for (const auto& c : cases)
        for (int round = 0; round < 200; ++round) {
            for (const auto& w : c.writes) {
                if (w)
                    sdk_->saveCredits(uid, *w);
                else
                    sdk_->clearCredits(uid);
            }
            settle();
            ASSERT_EQ(sdk_->storedCredit(uid), c.stays) << c.name << ", round " << round;
            sdk_->loadCredits();
            ASSERT_EQ(sdk_->storedCredit(uid), c.stays) << c.name << " (read back), round " << round;
        }
}

// A program that drives a queue itself can have the credential writes run
// there: set to the main queue, none lands before the main queue is
// drained, and then all land in the order asked for, in the map and in the
// store. Set back, they run on a queue of their own again.
TEST_F(LoginSdk, CredentialWritesRunOnTheQueueSetForThem) {
    struct Restore {
        ~Restore() { ZQLoginLiteSDK::setCreditQueue(nullptr); }
    } restore;
    ZQLoginLiteSDK::setCreditQueue(platform::DispatchQueue::main());
    const uint64_t kept = 777101, forgotten = 777102;
    sdk_->saveCredits(forgotten, std::string("credential-a"));
    sdk_->saveCredits(kept, std::string("credential-b"));
    sdk_->clearCredits(forgotten);
    EXPECT_EQ(sdk_->pendingCreditWrites(), 3);
    EXPECT_EQ(sdk_->storedCreditCount(), 0u) << "a write ran before the main queue was drained";
    platform::drainMainQueue();
    EXPECT_EQ(sdk_->pendingCreditWrites(), 0);
    EXPECT_FALSE(sdk_->storedCredit(forgotten));
    EXPECT_EQ(sdk_->storedCredit(kept), "credential-b");
    sdk_->loadCredits();
    EXPECT_FALSE(sdk_->storedCredit(forgotten));
    EXPECT_EQ(sdk_->storedCredit(kept), "credential-b");

    ZQLoginLiteSDK::setCreditQueue(nullptr);
    sdk_->saveCredits(kept, std::string("credential-c"));
    // Nobody drains the main queue here.
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return sdk_->pendingCreditWrites() == 0; }, std::chrono::seconds(10)));
    EXPECT_EQ(sdk_->storedCredit(kept), "credential-c");
}

TEST_F(LoginSdk, AFailedStoreWriteKeepsTheMapAndTheNextWriteStoresItWhole) {
    uint64_t a = signInBySms("13800006671");
    // Without its key the store refuses writes until it is reset.
    std::filesystem::remove(dir_ / "keychain" / "key");
    uint64_t b = signInBySms("13800006672");
    EXPECT_TRUE(log_->has("authsdk saveCredits failed"));
    EXPECT_TRUE(sdk_->storedCredit(b)) << "the map keeps the change";
    ASSERT_TRUE(keychain_->reset().ok());
    sdk_->saveCredits(b, sdk_->storedCredit(b));
    settle();
    sdk_->loadCredits();
    EXPECT_EQ(sdk_->storedCredit(a), peer_->currentCredit(a));
    EXPECT_EQ(sdk_->storedCredit(b), peer_->currentCredit(b));
}

TEST_F(LoginSdk, AnswersThatDoNotParseOrLackTheUserAreFailures) {
    const std::string phone = "13800007777";
    // Success without user data must not sign anybody in.
    SmsLoginRsp hollow;
    hollow.set_errcode(Success);
    hollow.set_description("ok");
    struct Case {
        std::string bytes;
        int64_t code;
        std::string message;
    } cases[] = {
        {hollow.SerializeAsString(), 100, "smslogin, response lacks user data"},
        {std::string("\xff\xff\xff\xff", 4), 100, "smslogin, parseFromData error"},
    };
    for (const auto& c : cases) {
        std::string code = requestLoginCode(phone);
        peer_->setNextAnswer("LoginBySms", c.bytes);
        platform::Error error("unset", -999);
        sdk_->smsLogin(phone, code, std::nullopt,
                       [&](const auto&, const platform::Error& e, const auto&) { error = e; });
        ASSERT_TRUE(wait([&] { return error.code != -999; }));
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.message, c.message);
        EXPECT_EQ(sdk_->currentUid(), 0u);
    }
    settle();
    EXPECT_EQ(sdk_->storedCreditCount(), 0u);
}

TEST_F(LoginSdk, ChannelFailuresReachTheCallerAndTheEvent) {
    peer_->addAccount("13800008888", "pw-123456");
    secret("pw-123456");
    struct Case {
        int32_t channelCode, serverCode;
        int64_t errCode, errType;
    } cases[] = {{-3, -255, -3, 1}, {1, 500, 500, 2}, {-1, -255, -1, 1}};
    for (const auto& c : cases) {
        channel_->failNext(c.channelCode, c.serverCode);
        int32_t gotChannel = 0, gotServer = 0;
        platform::Error error("unset", -999);
        sdk_->passwordLogin(
            "13800008888", "pw-123456", std::nullopt,
            [&](int64_t, const std::string&, const std::string&, const auto&) { FAIL(); },
            [&](int32_t ch, int32_t srv, const platform::Error& e) {
                gotChannel = ch;
                gotServer = srv;
                error = e;
            });
        ASSERT_TRUE(wait([&] { return error.code != -999; }));
        EXPECT_EQ(gotChannel, c.channelCode);
        EXPECT_EQ(gotServer, c.serverCode);
        EXPECT_EQ(error.code, c.errCode);
        auto ev = events().back();
        EXPECT_EQ(ev["event_type"], "passwordLogin");
        EXPECT_EQ(ev["errcode"], c.errCode);
        EXPECT_EQ(ev["errcode_type"], c.errType);
        EXPECT_EQ(ev["succeed"], 2);
    }
    std::string code = requestLoginCode("13800008889");
    channel_->failNext(-4, -255);
    platform::Error error("unset", -999);
    sdk_->smsLogin("13800008889", code, std::nullopt, [&](const auto& info, const platform::Error& e, const auto&) {
        EXPECT_FALSE(info);
        error = e;
    });
    ASSERT_TRUE(wait([&] { return error.code != -999; }));
    EXPECT_EQ(error.code, -4);
    EXPECT_TRUE(log_->has("authsdk smslogin, recv data, error=-4"));
}

// The kit asks the channel for its optimisation switch after each answer.
// The signalling channel takes its core's lock to answer; the core's thread,
// holding that lock, asks the kit for a token, and the kit logs. The kit
// held its own lock while it asked the channel, so the two threads could
// wait for each other at every sign-in: here the channel's own work logs
// through the kit from another thread while it is asked, and must get
// through.
TEST_F(LoginSdk, TheChannelIsAskedWithoutTheKitsLockHeld) {
    std::thread core;
    std::atomic<bool> logged{false};
    bool loggedWhileAsked = false;
    channel_->setWhenNetOptimizeAsked([&] {
        if (core.joinable()) return;
        core = std::thread([&] {
            ZQLoginLiteLog::logInfo("a line of the signalling core's thread");
            logged = true;
        });
        loggedWhileAsked = orvane::testing::waitUntil([&] { return logged.load(); }, std::chrono::seconds(5));
    });
    channel_->failNext(-3, -255);
    bool answered = false;
    sdk_->passwordLogin(
        "13800008888", "pw-123456", std::nullopt,
        [&](int64_t, const std::string&, const std::string&, const auto&) { answered = true; },
        [&](int32_t, int32_t, const platform::Error&) { answered = true; });
    ASSERT_TRUE(wait([&] { return answered && core.joinable(); }));
    channel_->setWhenNetOptimizeAsked(nullptr);
    core.join();
    EXPECT_TRUE(loggedWhileAsked) << "the kit held its lock while the channel was asked";
    EXPECT_TRUE(log_->contains("a line of the signalling core's thread"));
}

TEST_F(LoginSdk, ThirdLoginStoresTheReturnedTokenAndSendsItsExtensionObject) {
    uint64_t uid = peer_->addAccount("third-user", "x");
    peer_->addThirdToken("wechat", "auth-code-1", uid);
    secret("auth-code-1");
    secret("token-secret-9");
    struct Case {
        std::optional<std::string> tokenSecret;
        nlohmann::json extInfo;
    } cases[] = {{std::nullopt, {{"bind_mobile", "true"}}},
                 {std::string(""), {{"bind_mobile", "true"}}},
                 {std::string("token-secret-9"), {{"bind_mobile", "true"}, {"oauth_token_secret", "token-secret-9"}}}};
    for (const auto& c : cases) {
        std::optional<ZQLoginUserAuthInfo> info;
        platform::Error error("unset", -999);
        sdk_->thirdLogin("wechat", "auth-code-1", 2, c.tokenSecret, std::string("open-1"), std::nullopt, true,
                         [&](const auto& i, const platform::Error& e) {
                             info = i;
                             error = e;
                         });
        ASSERT_TRUE(wait([&] { return error.code != -999; }));
        EXPECT_EQ(error.code, 0) << error.message;
        ASSERT_TRUE(info);
        EXPECT_EQ(info->uid, uid);
        ASSERT_TRUE(info->ext);
        EXPECT_EQ(nlohmann::json::parse(*info->ext)["channel"], "wechat");
        auto req = lastRequest<ThirdloginReq>("Thirdlogin");
        EXPECT_EQ(nlohmann::json::parse(req.extinfo()), c.extInfo);
        EXPECT_EQ(req.clientsys(), "mac");
        EXPECT_EQ(req.clientip(), "127.0.0.1");
        EXPECT_EQ(req.version(), 1);
        EXPECT_EQ(req.context(), "12345");
        EXPECT_EQ(req.region(), "zh-cn");
        settle();
        secret(peer_->currentCredit(uid));
        EXPECT_EQ(sdk_->storedCredit(uid), peer_->currentCredit(uid));
    }
    // An unknown token is the service's failure, and no sign-in.
    sdk_->logout();
    platform::Error error("unset", -999);
    sdk_->thirdLogin("wechat", "nope", 2, std::nullopt, std::nullopt, std::nullopt, false,
                     [&](const auto&, const platform::Error& e) { error = e; });
    ASSERT_TRUE(wait([&] { return error.code != -999; }));
    EXPECT_EQ(error.code, 3);
    EXPECT_EQ(sdk_->currentUid(), 0u);
}

TEST_F(LoginSdk, TokensFollowTheUserAndTheServerClock) {
    EXPECT_FALSE(sdk_->getOpt());
    EXPECT_TRUE(log_->has("authsdk getOpt uid empty"));
    uint64_t uid = signInBySms("13800009999");
    auto a = sdk_->getOpt();
    auto b = sdk_->getServiceToken();
    ASSERT_TRUE(a && b);
    secret(*a);
    secret(*b);
    auto ia = peer_->inspectOtp(*a);
    auto ib = peer_->inspectOtp(*b);
    EXPECT_EQ(ia.uid, uid);
    EXPECT_EQ(ib.uid, uid);
    EXPECT_EQ(ia.deviceId, ib.deviceId);
    EXPECT_NE(ia.descApp, ib.descApp);
    // The credential header bits travel unchanged.
    EXPECT_EQ(ia.headerVersion, 1u);
    EXPECT_EQ(ia.headerType, 2u);
    EXPECT_EQ(ia.headerGroupId, 0x1234u);

    // A server 90 s behind moves the stamp 90 s back.
    channel_->setServerTimeDiff(-90000);
    auto late = sdk_->getOpt(std::string("other-app"));
    ASSERT_TRUE(late);
    secret(*late);
    auto il = peer_->inspectOtp(*late);
    EXPECT_EQ(il.descApp, "other-app");
    EXPECT_NEAR(static_cast<double>(ia.createTime) - il.createTime, 90.0, 2.0);
    EXPECT_TRUE(log_->contains("getOpt appId:other-app, opt size:" + std::to_string(late->size())));

    sdk_->logout();
    EXPECT_FALSE(sdk_->getOpt());
    EXPECT_FALSE(sdk_->getServiceToken());
}

TEST_F(LoginSdk, HeaderRegionAndExtensionRules) {
    ProtoHeader h;
    sdk_->setlangCode(std::nullopt);
    sdk_->prepareHeader(&h);
    EXPECT_EQ(h.region(), "zh-cn");
    sdk_->setlangCode(std::string("en"));
    sdk_->prepareHeader(&h);
    EXPECT_EQ(h.region(), "en");
    EXPECT_EQ(ZQLoginLiteData::shareInstance().areaCode(), "zh-cn") << "the shared header data keeps its value";
    EXPECT_EQ(ZQLoginLiteData::shareInstance().sdkVer(), kAppVer);
    EXPECT_EQ(ZQLoginLiteData::shareInstance().clientSys(), "mac");
    sdk_->initSDK(kAppId, kAppVer, std::nullopt, log_);
    sdk_->prepareHeader(&h);
    EXPECT_EQ(h.region(), "");
    EXPECT_TRUE(log_->has("authsdk initSDK, appid=10086, deviceid=" + DeviceIdentifierKit::deviceID()));

    using Opt = std::optional<std::string>;
    struct Case {
        Opt region, mask;
        std::optional<nlohmann::json> want;
    } cases[] = {
        {std::nullopt, Opt("138****"), std::nullopt},
        {Opt(""), Opt("138****"), std::nullopt},
        {Opt("\"text\""), Opt("m"), std::nullopt},
        {Opt("[1,2]"), Opt("m"), std::nullopt},
        {Opt("not json"), Opt("m"), std::nullopt},
        {Opt("{\"a\":1}"), Opt("138****"), nlohmann::json{{"a", 1}, {"mobilemask", "138****"}}},
        {Opt("{\"a\":1,\"mobilemask\":\"old\"}"), Opt("new"), nlohmann::json{{"a", 1}, {"mobilemask", "new"}}},
        {Opt("{\"a\":1}"), Opt(""), nlohmann::json{{"a", 1}}},
        {Opt("{\"a\":1}"), std::nullopt, nlohmann::json{{"a", 1}}},
    };
    for (const auto& c : cases) {
        auto got = ZQLoginLiteSDK::handleLoginRespExt(c.region, c.mask);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.region.value_or("(nil)");
        if (got) {
            EXPECT_EQ(nlohmann::json::parse(*got), *c.want);
            EXPECT_NE(got->find('\n'), std::string::npos) << "pretty-printed";
        }
    }
}

TEST_F(LoginSdk, NothingIsSentWithoutAChannel) {
    AccountRpcChannel::setInstance(nullptr);
    sdk_->initSDK(kAppId, kAppVer, std::nullopt, log_);
    bool called = false;
    sdk_->getSms("13800000000", 0, std::nullopt, std::nullopt, [&](const auto&, const auto&) { called = true; });
    platform::drainMainQueue();
    EXPECT_FALSE(called);
    EXPECT_TRUE(channel_->calls().empty());
}

}  // namespace

// A credential write still under way when the process exits is finished
// before the store goes away, not lost.
TEST_F(LoginSdk, ACredentialWriteUnderWayAtExitIsFinished) {
    // The child runs this test again from the start in a fresh process; the
    // store's folder reaches it through the environment.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* kEnv = "ORVANE_TEST_EXIT_KEYCHAIN";
    if (!std::getenv(kEnv)) setenv(kEnv, (dir_ / "exit-keychain").c_str(), 1);
    const std::filesystem::path path = std::getenv(kEnv);
    auto useStoreAt = [&] {
        ZQLoginLiteSDK::setKeychain(std::make_shared<platform::Keychain>(path));
        sdk_->initSDK(kAppId, kAppVer, std::string("zh-cn"), log_);
    };
    EXPECT_EXIT(
        {
            useStoreAt();
            sdk_->saveCredits(4242, std::string("credential-at-exit"));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    unsetenv(kEnv);
    useStoreAt();
    EXPECT_EQ(sdk_->storedCredit(4242), std::optional<std::string>("credential-at-exit"));
}
