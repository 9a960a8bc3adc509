// The login SDK against the account peer over the real signalling stack:
// service core and channel object on 127.0.0.1, the signalling peer's service
// side routing the account RPCs to the account peer.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "framework/device_identity/DeviceIdentifierKit.h"
#include "login/sdk/CreditHelper.h"
#include "login/sdk/ZQLoginLiteSDK.h"
#include "login/service_channel/AccountServiceChannel.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/keychain/Keychain.h"
#include "signalling/netmod/ApLinkMgr.h"
#include "signalling/netmod/NetSettings.h"
#include "signalling/service/channel/ChannelService.h"
#include "signalling/service/core/ServiceCore.h"
#include "signalling/service/core/ServiceSettings.h"
#include "signalling/service/core/ZQServiceCore.h"
#include "testing/TempDir.h"
#include "testing/account_peer/AccountPeer.h"
#include "testing/account_peer/AccountPeerRoutes.h"
#include "testing/signalling_peer/ServicePeer.h"
#include "testing/signalling_peer/SignallingPeer.h"

namespace {

using namespace std::chrono_literals;

class Status : public ZQServiceDelegate {
public:
    void onChannelStatus(int status) override {
        std::lock_guard<std::mutex> l(mu);
        if (status == 3) connected = true;
    }
    void onKickoff(std::uint64_t, int, const OptString&) override {}
    void onBroadcast(std::uint64_t, std::uint64_t, std::uint64_t, const OptString&, const OptString&, const OptString&,
                     const Bytes&) override {}
    void onBroadcastFromStrGroup(std::uint64_t, const OptString&, const OptString&, const OptString&, const OptString&,
                                 const Bytes&) override {}
    void onUniquecast(std::uint64_t, const OptString&, const OptString&, const OptString&, const Bytes&) override {}
    bool isConnected() {
        std::lock_guard<std::mutex> l(mu);
        return connected;
    }
    std::mutex mu;
    bool connected = false;
};

class NullServiceLog : public Service::IServiceLog {
public:
    void OnLog(const char*) override {}
};

class Lines : public ZQLoginLiteLogHandler {
public:
    void onLoginLog(int32_t, const std::string& msg) override {
        std::lock_guard<std::mutex> l(mu);
        text += msg + "\n";
    }
    std::string all() {
        std::lock_guard<std::mutex> l(mu);
        return text;
    }
    std::mutex mu;
    std::string text;
};

class AccountOverSignalling : public ::testing::Test {
protected:
    void SetUp() override {
        platform::UserDefaults::setRootDirectory(dir_ / "defaults");
        DeviceIdentifierKit::setKeychain(std::make_shared<platform::Keychain>(dir_ / "device"));
        ZQLoginLiteSDK::setKeychain(std::make_shared<platform::Keychain>(dir_ / "keychain"));
        orvane::testing::routeAccountRpcs(service_, accounts_);

        BaseNetMod::gToExit = false;
        ASSERT_TRUE(peer_.start());
        loopbackNetwork();
        Service::ServiceCore::init(4242, "orvane", "1.0", "sdk-1", "cn", &serviceLog_, false, false, 0);
        Service::ServiceCore::sInstance->StartWorker(0, 1);
        channel_ = std::make_shared<ChannelService>()->init(0, 1);
        channel_->addZQServiceDelegate(status_);
        channel_->open(std::string("127.0.0.1"), peer_.accessPointPorts().at(0));
        ASSERT_TRUE(platform::drainMainQueueUntil([&] { return status_->isConnected(); }, 15s));

        AccountServiceChannel::install(channel_);
        sdk_ = ZQLoginLiteSDK::sharedInstance();
        sdk_->initSDK("10086", "5.1.0", std::string("zh-cn"), lines_);
    }
    // The network layer never leaves loopback: the lookup points at the peer.
    void loopbackNetwork() {
        BaseNetMod::NetSettings::reset();
        auto& n = BaseNetMod::NetSettings::get();
        n.lookupHost = "localhost";
        n.builtinLookupIps = {"127.0.0.1"};
        n.lookupPorts = peer_.lookupPorts();
        BaseNetMod::ApLinkMgr::resetProcessValues();
        Service::ServiceSettings::reset();
    }
    // Signs in by SMS code and returns the service token of the session.
    std::optional<std::string> smsSignIn(const std::string& phone, uint64_t& uid) {
        platform::Error smsError("unset", -999);
        sdk_->getSms(phone, 0, std::string("6"), std::nullopt,
                     [&](const platform::Error& e, const std::optional<std::string>&) { smsError = e; });
        EXPECT_TRUE(platform::drainMainQueueUntil([&] { return smsError.code != -999; }, 15s));
        EXPECT_EQ(smsError.code, 0) << smsError.message;
        if (smsError.code != 0) return std::nullopt;
        lastCode_ = accounts_->lastCode(phone).value();
        std::optional<ZQLoginUserAuthInfo> info;
        platform::Error error("unset", -999);
        sdk_->smsLogin(phone, lastCode_, std::nullopt,
                       [&](const std::optional<ZQLoginUserAuthInfo>& i, const platform::Error& e,
                           const std::optional<std::string>&) {
                           info = i;
                           error = e;
                       });
        EXPECT_TRUE(platform::drainMainQueueUntil([&] { return error.code != -999; }, 15s));
        EXPECT_EQ(error.code, 0) << error.message;
        if (!info) return std::nullopt;
        uid = info->uid;
        return sdk_->getServiceToken();
    }
    void TearDown() override {
        if (!sdk_) return;
        platform::drainMainQueueUntil([&] { return sdk_->pendingCreditWrites() == 0; }, 10s);
        sdk_->logout();
        sdk_->setLogHandler(nullptr);
        AccountRpcChannel::setInstance(nullptr);
        if (Service::ServiceCore::sInstance) Service::ServiceCore::sInstance->StopWorker(0);
        Service::ServiceCore::deInit();
        if (channel_) channel_->deInit();
        platform::drainMainQueue();
        peer_.stop();
        BaseNetMod::NetSettings::reset();
        Service::ServiceSettings::reset();
        DeviceIdentifierKit::setKeychain(nullptr);
    }

    orvane::testing::TempDir dir_{"login-wire"};
    orvane::testing::SignallingPeer peer_{orvane::testing::SignallingPeer::Options{1, 0, 1, 1}};
    orvane::testing::ServicePeer service_{peer_};
    std::shared_ptr<orvane::testing::AccountPeer> accounts_ =
        std::make_shared<orvane::testing::AccountPeer>("10086", CreditHelper::RequestKey());
    NullServiceLog serviceLog_;
    std::shared_ptr<Status> status_ = std::make_shared<Status>();
    std::shared_ptr<ChannelService> channel_;
    std::shared_ptr<ZQLoginLiteSDK> sdk_;
    std::shared_ptr<Lines> lines_ = std::make_shared<Lines>();
    std::string lastCode_;
};

TEST_F(AccountOverSignalling, SmsLoginOverTheWireYieldsATokenTheServiceAccepts) {
    const std::string phone = "13600001111";
    uint64_t uid = 0;
    auto token = smsSignIn(phone, uid);
    ASSERT_TRUE(token);
    EXPECT_EQ(uid, accounts_->uidOf(phone).value());
    auto check = accounts_->verifyOtp(*token);
    EXPECT_TRUE(check.ok) << check.error;
    EXPECT_EQ(check.descApp, "signap");
    const std::string log = lines_->all();
    EXPECT_EQ(log.find(lastCode_), std::string::npos);
    EXPECT_EQ(log.find(accounts_->currentCredit(uid)), std::string::npos);
    EXPECT_EQ(log.find(*token), std::string::npos);
}

TEST_F(AccountOverSignalling, ServiceErrorsArriveAsTheServiceSaidThem) {
    accounts_->addAccount("13600002222", "right");
    int64_t code = -999;
    std::string desc;
    sdk_->passwordLogin(
        "13600002222", "wrong", std::nullopt,
        [&](int64_t c, const std::string& d, const std::string&, const auto&) {
            code = c;
            desc = d;
        },
        [&](int32_t ch, int32_t, const platform::Error&) { code = 1000 + ch; });
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return code != -999; }, 15s));
    EXPECT_EQ(code, 2);
    EXPECT_EQ(desc, "密码错误");
}

// An account service that is there but misbehaves. A password sign-in
// ends every time, within the login's own resend bound, as what happened:
// a held or stuck or cut answer as the channel's time-out (the request sent,
// no answer), a gateway error as a failure with the gateway's code, an
// answer that is no sign-in answer as an invalid response; never signed in.
// Once the service behaves, the same sign-in succeeds on the same channel
// (a session stuck halfway through an answer is given up by the keep-alive).
class StallingAccountService : public AccountOverSignalling {
protected:
    void SetUp() override {
        // The shortest keep-alive a server may ask for: 15 s without data ends a link.
        peer_.setHeartbeatSec(15);
        AccountOverSignalling::SetUp();
    }
    struct Outcome {
        bool answered = false;    // the success block ran
        int64_t code = -999;      // its result code
        std::string desc;         // its description
        int32_t channelCode = 0;  // the failure block's channel result code
        int32_t serverCode = 0;   // and server result code
        bool signedIn() const { return answered && code == 0; }
    };
    Outcome signIn() {
        Outcome o;
        bool done = false;
        sdk_->passwordLogin(
            "13600003333", "right", std::nullopt,
            [&](int64_t c, const std::string& d, const std::string&, const auto&) {
                o.answered = true;
                o.code = c;
                o.desc = d;
                done = true;
            },
            [&](int32_t ch, int32_t srv, const platform::Error&) {
                o.channelCode = ch;
                o.serverCode = srv;
                done = true;
            });
        EXPECT_TRUE(platform::drainMainQueueUntil([&] { return done; }, 120s)) << "the sign-in never ended";
        return o;
    }
};

TEST_F(StallingAccountService, EverySignInEndsAsWhatHappenedAndSucceedsOnceTheServiceBehaves) {
    using orvane::testing::Stall;
    accounts_->addAccount("13600003333", "right");
    struct Row {
        Stall mode;
        bool answered;        // the success block (with an error code) rather than the failure block
        int64_t code;         // success block: its result code
        int32_t channelCode;  // failure block: the channel's result code
        int32_t serverCode;   // failure block: the server's result code
    };
    const Row rows[] = {
        {Stall::Hold, false, 0, -3, -255},         {Stall::HeadThenHold, false, 0, -3, -255},
        {Stall::CloseMidBody, false, 0, -3, -255}, {Stall::WrongStatus, false, 0, 1, 500},
        {Stall::GarbageBody, true, 100, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(orvane::testing::stallName(row.mode));
        service_.setStall("QarnApp.LoginServer.LoginObj", row.mode);
        const Outcome o = signIn();
        EXPECT_FALSE(o.signedIn());
        EXPECT_EQ(o.answered, row.answered);
        if (row.answered) {
            EXPECT_EQ(o.code, row.code) << o.desc;
        } else {
            EXPECT_EQ(o.channelCode, row.channelCode);
            EXPECT_EQ(o.serverCode, row.serverCode);
        }
        service_.setStall("QarnApp.LoginServer.LoginObj", Stall::Off);
        bool signedIn = false;
        for (int attempt = 0; attempt < 5 && !signedIn; ++attempt) signedIn = signIn().signedIn();
        EXPECT_TRUE(signedIn) << "no sign-in once the service behaved";
        sdk_->logout();
    }
}

// The kits' way in: the service core's start-up makes the channel object and
// the login kit takes it from the core; nothing is installed by hand.
class AccountOverServiceCore : public AccountOverSignalling {
protected:
    void SetUp() override {
        platform::UserDefaults::setRootDirectory(dir_ / "defaults");
        DeviceIdentifierKit::setKeychain(std::make_shared<platform::Keychain>(dir_ / "device"));
        ZQLoginLiteSDK::setKeychain(std::make_shared<platform::Keychain>(dir_ / "keychain"));
        orvane::testing::routeAccountRpcs(service_, accounts_);
        BaseNetMod::gToExit = false;
        ASSERT_TRUE(peer_.start());
        loopbackNetwork();
        SvcNetworkStatus::sharedInstance().setAllowLoopback(true);
        AccountRpcChannel::setInstance(nullptr);
        ASSERT_NE(ZQServiceCore::initCoreTestWithLogger(4242, 0, "orvane", "1.0", "sdk-1", nullptr, "127.0.0.1",
                                                        peer_.accessPointPorts().at(0)),
                  nullptr);
        ASSERT_TRUE(AccountServiceChannel::installFromServiceCore());
        sdk_ = ZQLoginLiteSDK::sharedInstance();
        sdk_->initSDK("10086", "5.1.0", std::string("zh-cn"), lines_);
    }
    void TearDown() override {
        if (sdk_) {
            platform::drainMainQueueUntil([&] { return sdk_->pendingCreditWrites() == 0; }, 10s);
            sdk_->logout();
            sdk_->setLogHandler(nullptr);
        }
        AccountRpcChannel::setInstance(nullptr);
        EXPECT_EQ(ZQServiceCore::deInit(), 0);
        platform::drainMainQueue();
        peer_.stop();
        SvcNetworkStatus::sharedInstance().setAllowLoopback(false);
        BaseNetMod::NetSettings::reset();
        Service::ServiceSettings::reset();
        DeviceIdentifierKit::setKeychain(nullptr);
    }
};

TEST_F(AccountOverServiceCore, SignInOverTheChannelObjectTheCoreHandsOut) {
    auto object = ZQServiceCore::getInstance();
    ASSERT_NE(std::dynamic_pointer_cast<IServiceChannel>(object), nullptr);
    ASSERT_NE(AccountRpcChannel::getInstance(), nullptr);
    const std::string phone = "13600003333";
    uint64_t uid = 0;
    auto token = smsSignIn(phone, uid);
    ASSERT_TRUE(token);
    EXPECT_EQ(uid, accounts_->uidOf(phone).value());
    auto check = accounts_->verifyOtp(*token);
    EXPECT_TRUE(check.ok) << check.error;
}

TEST(AccountServiceChannelTest, NothingIsInstalledWithoutAServiceCore) {
    AccountRpcChannel::setInstance(nullptr);
    EXPECT_FALSE(AccountServiceChannel::installFromServiceCore());
    EXPECT_EQ(AccountRpcChannel::getInstance(), nullptr);
}

}  // namespace
