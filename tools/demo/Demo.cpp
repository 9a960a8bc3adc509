#include "tools/demo/Demo.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <random>
#include <vector>

#include "framework/device_identity/DeviceIdentifierKit.h"
#include "login/sdk/AccountRpcChannel.h"
#include "login/sdk/CreditHelper.h"
#include "login/sdk/ZQLoginLiteLog.h"
#include "login/sdk/ZQLoginLiteSDK.h"
#include "login/service_channel/AccountServiceChannel.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/keychain/Keychain.h"
#include "signalling/netmod/ApLinkMgr.h"
#include "signalling/netmod/LogFile.h"
#include "signalling/netmod/NetSettings.h"
#include "signalling/netmod/basemodmgr.h"
#include "signalling/netmod/netmodimp.h"
#include "signalling/service/channel/BroadScribeRequest.h"
#include "signalling/service/channel/BroadScribeResponse.h"
#include "signalling/service/channel/BroadUserGroup.h"
#include "signalling/service/channel/CallOption.h"
#include "signalling/service/channel/ChannelService.h"
#include "signalling/service/channel/LoginRequest.h"
#include "signalling/service/channel/LoginResponse.h"
#include "signalling/service/channel/RPCRequest.h"
#include "signalling/service/channel/RPCResponse.h"
#include "signalling/service/core/ServiceTypes.h"
#include "signalling/service/core/ZQServiceCore.h"
#include "testing/WaitUntil.h"
#include "testing/account_peer/AccountPeer.h"
#include "testing/account_peer/AccountPeerRoutes.h"
#include "testing/signalling_peer/ServicePeer.h"
#include "testing/signalling_peer/SignallingPeer.h"

#include "tools/demo/DemoOutput.h"

#ifdef ORVANE_DEMO_MEETING
#include "tools/demo/MeetingStep.h"
#endif

using namespace std::chrono_literals;
using orvane::testing::AccountPeer;
using orvane::testing::RpcAnswer;
using orvane::testing::RpcCall;
using orvane::testing::ServicePeer;
using orvane::testing::SignallingPeer;

namespace demo {

namespace {

// The application ids the stack presents: the signalling service's and the
// account service's (the login kit's).
constexpr std::uint32_t kAppId = 10086;
constexpr const char* kLoginAppId = "10086";
constexpr int kNetLogIndex = 5;
constexpr std::uint64_t kGroupType = 1, kGroupId = 2026;

std::string randomText(std::size_t n) {
    static const char kChars[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::random_device rd;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(kChars) - 2);
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += kChars[pick(rd)];
    return s;
}

// ---- step 1 helpers ----

// The network layer's log goes nowhere (no file, no console): the demo says
// what happens in its own words.
class NetLog : public BaseNetMod::ILog {
public:
    void Log(const std::string&) override {}
};

// The platform questions of the network layer; found lookup addresses are
// kept in memory only.
class MemoryProvider : public BaseNetMod::IBaseProvider {
public:
    std::string hdid() override { return "orvane-demo"; }
    std::vector<std::string> dnsStoreLoad() override {
        std::lock_guard<std::mutex> g(mu_);
        return stored_;
    }
    int dnsStoreFlush(const std::vector<std::string>& v) override {
        std::lock_guard<std::mutex> g(mu_);
        stored_ = v;
        return 0;
    }
    std::uint32_t getAppId() override { return kAppId; }
    std::string getRegion() override { return "cn"; }

private:
    std::mutex mu_;
    std::vector<std::string> stored_;
};

class NetWatcher : public BaseNetMod::IChannelWatcher {
public:
    void onConnected(BaseNetMod::ConnectedQuality&) override { ++connected; }
    void onClosed() override { ++closed; }
    void onData(BaseNetMod::IProtoPacket* p) override {
        if (p->getUri() == BaseNetMod::URI_SERVICE_PONG) ++pongs;
    }
    std::atomic<int> connected{0}, closed{0}, pongs{0};
};

}  // namespace

// ---- step 2 helpers ----

// What reaches the application from the channel (on the main queue).
class ChannelEvents : public ZQServiceDelegate {
public:
    struct Broadcast {
        std::uint64_t type = 0, id = 0;
        std::string service, function, data;
    };
    void onChannelStatus(int status) override {
        std::lock_guard<std::mutex> g(mu_);
        statuses_.push_back(status);
    }
    void onKickoff(std::uint64_t, int, const OptString&) override {}
    void onBroadcast(std::uint64_t, std::uint64_t type, std::uint64_t id, const OptString& svc, const OptString& fn,
                     const OptString&, const Bytes& data) override {
        std::lock_guard<std::mutex> g(mu_);
        broadcasts_.push_back(
            {type, id, channel_text::toText(svc), channel_text::toText(fn), std::string(data.begin(), data.end())});
    }
    void onBroadcastFromStrGroup(std::uint64_t, const OptString&, const OptString&, const OptString&, const OptString&,
                                 const Bytes&) override {}
    void onUniquecast(std::uint64_t, const OptString&, const OptString&, const OptString&, const Bytes&) override {}

    bool sawStatus(int s) const {
        std::lock_guard<std::mutex> g(mu_);
        return std::find(statuses_.begin(), statuses_.end(), s) != statuses_.end();
    }
    std::vector<Broadcast> broadcasts() const {
        std::lock_guard<std::mutex> g(mu_);
        return broadcasts_;
    }

private:
    mutable std::mutex mu_;
    std::vector<int> statuses_;
    std::vector<Broadcast> broadcasts_;
};

namespace {

class ServiceLog : public ZQServiceLogHandler {
public:
    void onServiceLog(int, const std::string&) override {}
};

// The service token handed to the channel when it binds the user; computed
// on the main queue just before the bind (the channel asks on its own thread).
class TokenHolder : public ZQServiceTokenDelegate {
public:
    explicit TokenHolder(std::string token) : token_(std::move(token)) {}
    std::optional<Bytes> requestTokenBin(std::uint64_t) override { return Bytes(token_.begin(), token_.end()); }

private:
    std::string token_;
};

}  // namespace

// ---- step 3 helpers ----

// The login kit's log, kept so that the run can show no secret reached it.
class LoginLog : public ZQLoginLiteLogHandler {
public:
    void onLoginLog(std::int32_t, const std::string& msg) override {
        std::lock_guard<std::mutex> g(mu_);
        text_ += msg;
        text_ += '\n';
    }
    bool contains(const std::string& part) const {
        std::lock_guard<std::mutex> g(mu_);
        return !part.empty() && text_.find(part) != std::string::npos;
    }

private:
    mutable std::mutex mu_;
    std::string text_;
};

#ifndef ORVANE_DEMO_MEETING
struct MeetingSide {};
#endif

// ---- the demo ----

Demo::Demo(std::filesystem::path temp) : temp_(std::move(temp)) {
    // Every store the stack keeps on disk, inside the temporary directory.
    platform::Bundle::setDirectoryRoot(temp_ / "bundle");
    platform::UserDefaults::setRootDirectory(temp_ / "defaults");
    DeviceIdentifierKit::setKeychain(std::make_shared<platform::Keychain>(temp_ / "device-keychain"));
    ZQLoginLiteSDK::setKeychain(std::make_shared<platform::Keychain>(temp_ / "keychain"));
}

Demo::~Demo() {
    stopClient();
    stopPeers();
    DeviceIdentifierKit::setKeychain(nullptr);
    platform::UserDefaults::resetSharedInstances();
    platform::Bundle::setDirectoryRoot({});
}

int Demo::runAll() {
    bool ok = startPeers() && networkLayer() && serviceCore() && login() && meeting();
    stopClient();
    return ok ? 0 : 1;
}

bool Demo::startPeers() {
    say("Starting the test peers on 127.0.0.1 ...");
    signalling_ = std::make_unique<SignallingPeer>(SignallingPeer::Options{1, 0, 1, 0});
    service_ = std::make_unique<ServicePeer>(*signalling_);
    accounts_ = std::make_shared<AccountPeer>(kLoginAppId, CreditHelper::RequestKey());
    orvane::testing::routeAccountRpcs(*service_, accounts_);
    // The handler the remote call of step 2 reaches on the peer's service side.
    service_->setRpcHandler("demo", "echo", [](const RpcCall& call) {
        RpcAnswer a;
        a.data = "echo: " + call.requestData;
        return a;
    });
    if (!signalling_->start())
        return fail("the signalling peer could not start (ports or the OpenSSL legacy provider)");
#ifdef ORVANE_DEMO_MEETING
    meeting_ = std::make_unique<MeetingSide>(*service_);
#endif
    printPeers();

    // The stack looks up and connects only on loopback.
    BaseNetMod::NetSettings::reset();
    auto& n = BaseNetMod::NetSettings::get();
    n.lookupHost = "localhost";
    n.builtinLookupIps = {"127.0.0.1"};
    n.lookupPorts = signalling_->lookupPorts();
    BaseNetMod::ApLinkMgr::resetProcessValues();
    return true;
}

void Demo::printPeers() const {
    if (!signalling_) return;
    auto join = [](const std::vector<std::uint16_t>& ports) {
        std::string s;
        for (auto p : ports) s += (s.empty() ? "" : ", ") + std::to_string(p);
        return s.empty() ? std::string("-") : s;
    };
    say("  lookup service   udp+tcp 127.0.0.1 port %s", join(signalling_->lookupPorts()).c_str());
    say("  access point     tcp     127.0.0.1 port %s (RSA/RC4 key exchange, pings, service side:",
        join(signalling_->accessPointPorts()).c_str());
    say("                   remote calls, channel bind, broadcast groups)");
    say("  account service  behind the access point's service side (login, SMS, credential, QR calls)");
#ifdef ORVANE_DEMO_MEETING
    say("  meeting service  behind the access point's service side (schedule, list, join)");
#endif
}

void Demo::stopPeers() {
    meeting_.reset();
    if (signalling_) signalling_->stop();
    service_.reset();
    signalling_.reset();
    accounts_.reset();
    BaseNetMod::NetSettings::reset();
}

// ---- step 1 ----

bool Demo::networkLayer() {
    blankLine();
    say("Step 1: signalling network layer (BaseNetMod)");
    const auto lookupPort = signalling_->lookupPorts().at(0);
    say("  opening a channel: the stack asks the lookup service at 127.0.0.1:%u for an access point ...", lookupPort);

    NetLog sink;
    BaseNetMod::Log::deleteInstance(kNetLogIndex);
    BaseNetMod::Log* log = BaseNetMod::Log::newInstance(kNetLogIndex);
    log->RegisterLoger(&sink);
    MemoryProvider provider;
    NetWatcher watcher;
    auto* mgr = static_cast<BaseNetMod::BaseModMgr*>(BaseNetMod::IBaseMod::createInstance(log, 1, &provider));
    auto* ch = static_cast<BaseNetMod::NetChannel*>(mgr->createChannel(kAppId, "cn"));
    ch->watch(&watcher);
    {
        BaseNetMod::AutoLock l(mgr->getLock());
        ch->open(0, 1);
    }

    bool ok = true;
    std::string ip, port;
    if (!orvane::testing::waitUntil([&] { return watcher.connected.load() >= 1; }, 20s)) {
        ok = fail("step 1: the network layer did not connect to the access point within 20 s");
    } else {
        auto lookups = signalling_->lookupRequests();
        if (lookups.empty()) {
            ok = fail("step 1: connected, but the lookup service was never asked");
        } else {
            say("  the lookup service was asked (%s, app id %u, version %s) and answered with the access point",
                lookups[0].viaTcp ? "over TCP" : "over UDP", lookups[0].appId, lookups[0].version.c_str());
        }
        {
            BaseNetMod::AutoLock l(mgr->getLock());
            ch->getIpStr(ip, port);
        }
        auto keys = signalling_->keyRequests();
        if (ok && keys.empty()) ok = fail("step 1: connected without a key exchange at the access point");
        if (ok) {
            say("  connected to the access point %s:%s", ip.c_str(), port.c_str());
            say("  key exchange: the client sent a fresh %zu-bit RSA public key, the access point answered with",
                keys[0].modulus.size() * 8);
            say("  a 16-byte RC4 session key sealed under it; everything after this travels RC4-encrypted");
        }
    }
    if (ok) {
        if (!orvane::testing::waitUntil([&] { return watcher.pongs.load() >= 1; }, 10s)) {
            ok = fail("step 1: the keep-alive ping was not answered with a pong within 10 s");
        } else {
            say("  keep-alive ping sent (URI %u), pong received (URI %u); the access point counted %zu ping(s)",
                BaseNetMod::URI_SERVICE_PING, BaseNetMod::URI_SERVICE_PONG, signalling_->pingsReceived());
        }
    }

    {
        BaseNetMod::AutoLock l(mgr->getLock());
        mgr->deleteChannel(ch);
    }
    mgr->stopInstance();
    BaseNetMod::IBaseMod::releaseInstance(mgr);
    BaseNetMod::Log::deleteInstance(kNetLogIndex);
    BaseNetMod::ApLinkMgr::resetProcessValues();
    if (ok) say("  channel closed. Step 1 OK: lookup, connect, key exchange and ping/pong work.");
    return ok;
}

// ---- step 2 ----

bool Demo::serviceCore() {
    blankLine();
    say("Step 2: signalling service core (ZQServiceCore, ServiceChannel, channel object)");
    const auto apPort = signalling_->accessPointPorts().at(0);
    // The peers are on loopback; a machine whose only interface is loopback is
    // still "reachable" for this run.
    SvcNetworkStatus::sharedInstance().setAllowLoopback(true);
    say("  starting the service core and opening its channel to the access point 127.0.0.1:%u ...", apPort);
    auto object = ZQServiceCore::initCoreTestWithLogger(kAppId, 0, "orvane_demo", "0.1.0", "demo",
                                                        std::make_shared<ServiceLog>(), "127.0.0.1", apPort);
    coreStarted_ = true;
    channel_ = std::dynamic_pointer_cast<ChannelService>(object);
    if (!channel_) return fail("step 2: the service core handed out no service channel object");
    events_ = std::make_shared<ChannelEvents>();
    channel_->addZQServiceDelegate(events_);
    channel_->notifyStatus();  // the status may have moved before the delegate was added
    if (!mainUntil([&] { return events_->sawStatus(Service::ST_CONNECTED); }, 20s))
        return fail("step 2: the channel object did not report \"connected\" within 20 s");
    say("  the channel object reported status %d (connected) on the main queue", int(Service::ST_CONNECTED));

    // A remote call to the handler on the peer's service side.
    const std::string text = "hello from orvane_demo";
    auto request = std::make_shared<RPCRequest>();
    request->setMServerName("demo");
    request->setMFunctionName("echo");
    request->setMProtoType("protobuf");
    request->setMRequestData(Bytes(text.begin(), text.end()));
    bool done = false, success = false;
    std::string answer, error;
    int code = 0;
    say("  remote call demo/echo with \"%s\" ...", text.c_str());
    channel_->rpcCall(
        request, nullptr,
        [&](std::uint32_t, std::shared_ptr<RPCResponse> r) {
            done = success = true;
            code = r ? r->mResCode().value_or(0) : 0;
            if (r) answer.assign(r->mResponseData().begin(), r->mResponseData().end());
        },
        [&](std::uint32_t, int sdk, int srv, const platform::Error& e) {
            done = true;
            error = "sdk code " + std::to_string(sdk) + ", server code " + std::to_string(srv) + ", " + e.message;
        });
    if (!mainUntil([&] { return done; }, 15s)) return fail("step 2: the remote call got no outcome within 15 s");
    if (!success) return fail("step 2: the remote call failed (%s)", error.c_str());
    if (answer != "echo: " + text) return fail("step 2: the remote call answered \"%s\"", answer.c_str());
    auto calls = service_->rpcCalls();
    say("  the peer's handler ran (app id %u, trace id %s) and answered code %d: \"%s\"",
        calls.empty() ? 0u : calls.back().appId, calls.empty() ? "-" : calls.back().traceId.c_str(), code,
        answer.c_str());

    // Subscribe a broadcast group, then the peer pushes to it.
    auto group = std::make_shared<BroadUserGroup>();
    group->setMGrpType(kGroupType);
    group->setMGrpId(kGroupId);
    auto sub = std::make_shared<BroadScribeRequest>();
    sub->setMUserGrps({group});
    done = success = false;
    channel_->subScribeBroad(
        sub, nullptr, [&](std::uint32_t, std::shared_ptr<BroadScribeResponse>) { done = success = true; },
        [&](std::uint32_t, int sdk, int srv, const platform::Error&) {
            done = true;
            error = "sdk code " + std::to_string(sdk) + ", server code " + std::to_string(srv);
        });
    if (!mainUntil([&] { return done; }, 15s)) return fail("step 2: the group subscription got no outcome within 15 s");
    if (!success) return fail("step 2: the group subscription failed (%s)", error.c_str());
    if (!service_->groups().count({kGroupType, kGroupId}))
        return fail("step 2: the peer does not list the subscribed group");
    say("  subscribed broadcast group %llu/%llu; the peer lists it", (unsigned long long)kGroupType,
        (unsigned long long)kGroupId);

    orvane::testing::PushFields push;
    push.serverName = "meeting";
    push.functionName = "notice";
    push.data = "the weekly meeting starts in five minutes";
    if (service_->broadcast(kGroupType, kGroupId, push) == 0)
        return fail("step 2: the peer has no open session to push the broadcast on");
    say("  the peer pushes a broadcast to group %llu/%llu ...", (unsigned long long)kGroupType,
        (unsigned long long)kGroupId);
    if (!mainUntil([&] { return !events_->broadcasts().empty(); }, 10s))
        return fail("step 2: the pushed broadcast did not reach the client within 10 s");
    auto b = events_->broadcasts().front();
    if (b.data != push.data || b.type != kGroupType || b.id != kGroupId)
        return fail("step 2: the broadcast arrived changed (group %llu/%llu, \"%s\")", (unsigned long long)b.type,
                    (unsigned long long)b.id, b.data.c_str());
    say("  the client's delegate received it on the main queue: group %llu/%llu, %s/%s, \"%s\"",
        (unsigned long long)b.type, (unsigned long long)b.id, b.service.c_str(), b.function.c_str(), b.data.c_str());
    say("  Step 2 OK: remote call round trip and pushed broadcast over the encrypted link.");
    return true;
}

// ---- step 3 ----

bool Demo::login() {
    blankLine();
    say("Step 3: login kit (ZQLoginLiteSDK over the service channel)");
    if (!AccountServiceChannel::installFromServiceCore())
        return fail("step 3: the service core's channel object could not carry the login kit's calls");
    loginLog_ = std::make_shared<LoginLog>();
    sdk_ = ZQLoginLiteSDK::sharedInstance();
    sdk_->initSDK(kLoginAppId, "0.1.0", std::string("zh-cn"), loginLog_);
    say("  the login kit is initialised (app id %s); its calls travel as remote calls on the channel", kLoginAppId);

    // A test user with a password made up for this run.
    const std::string user = "13600001234";
    const std::string password = randomText(16);
    const std::uint64_t expected = accounts_->addAccount(user, password);
    say("  test user %s added to the account peer (uid %llu) with a random password of this run", user.c_str(),
        (unsigned long long)expected);

    bool done = false;
    std::int64_t code = -1;
    std::string desc, error;
    std::optional<ZQLoginUserAuthInfo> info;
    say("  signing in by password ...");
    sdk_->passwordLogin(
        user, password, std::nullopt,
        [&](std::int64_t c, const std::string& d, const std::string&, const std::optional<ZQLoginUserAuthInfo>& i) {
            done = true;
            code = c;
            desc = d;
            info = i;
        },
        [&](std::int32_t channelCode, std::int32_t serverCode, const platform::Error& e) {
            done = true;
            error = "channel code " + std::to_string(channelCode) + ", server code " + std::to_string(serverCode) +
                    ", " + e.message;
        });
    if (!mainUntil([&] { return done; }, 15s)) return fail("step 3: the password login got no outcome within 15 s");
    if (!error.empty()) return fail("step 3: the password login failed on the channel (%s)", error.c_str());
    if (code != 0 || !info)
        return fail("step 3: the account service refused the login (code %lld, \"%s\")", (long long)code, desc.c_str());
    if (info->uid != expected)
        return fail("step 3: signed in as uid %llu, expected %llu", (unsigned long long)info->uid,
                    (unsigned long long)expected);
    uid_ = info->uid;
    if (!mainUntil([&] { return sdk_->pendingCreditWrites() == 0; }, 10s))
        return fail("step 3: the credential was not stored within 10 s");
    say("  signed in: code 0, uid %llu; the credential is stored in the (temporary) keychain: %s",
        (unsigned long long)uid_, sdk_->storedCredit(uid_) ? "yes" : "no");

    // The two tokens; their values stay secret, only presence and length show.
    auto serviceToken = sdk_->getServiceToken();
    auto mediaToken = sdk_->getOpt();
    if (!serviceToken || serviceToken->empty()) return fail("step 3: no service token after the login");
    if (!mediaToken || mediaToken->empty()) return fail("step 3: no media token after the login");
    auto serviceCheck = accounts_->inspectOtp(*serviceToken);
    auto mediaCheck = accounts_->inspectOtp(*mediaToken);
    say("  service token: present, %zu characters; the account peer reads it as uid %llu for \"%s\": %s",
        serviceToken->size(), (unsigned long long)serviceCheck.uid, serviceCheck.descApp.c_str(),
        serviceCheck.ok ? "valid" : serviceCheck.error.c_str());
    say("  media token:   present, %zu characters; the account peer reads it as uid %llu for \"%s\": %s",
        mediaToken->size(), (unsigned long long)mediaCheck.uid, mediaCheck.descApp.c_str(),
        mediaCheck.ok ? "valid" : mediaCheck.error.c_str());
    if (!serviceCheck.ok || serviceCheck.uid != uid_ || serviceCheck.descApp != "signap")
        return fail("step 3: the service token is not one the account service accepts for this user");
    if (!mediaCheck.ok || mediaCheck.uid != uid_ || mediaCheck.descApp != kLoginAppId)
        return fail("step 3: the media token is not one the account service accepts for this user");

    // Bind the channel to the user with a fresh service token.
    auto bindToken = sdk_->getServiceToken();
    if (!bindToken) return fail("step 3: no fresh service token for the channel bind");
    auto holder = std::make_shared<TokenHolder>(*bindToken);
    auto bind = std::make_shared<LoginRequest>();
    bind->setMUid(uid_);
    done = false;
    bool bound = false;
    channel_->bindTokenProvider(
        bind, holder, nullptr, [&](std::uint32_t, std::shared_ptr<LoginResponse>) { done = bound = true; },
        [&](std::uint32_t, int sdk, int srv, const platform::Error&) {
            done = true;
            error = "sdk code " + std::to_string(sdk) + ", server code " + std::to_string(srv);
        });
    if (!mainUntil([&] { return done && events_->sawStatus(Service::ST_BOUND); }, 15s))
        return fail("step 3: the channel was not bound to the user within 15 s%s%s", error.empty() ? "" : ": ",
                    error.c_str());
    if (!bound) return fail("step 3: the channel bind failed (%s)", error.c_str());
    auto logins = service_->logins();
    if (logins.empty() || logins.back().uid != uid_ || logins.back().token != *bindToken)
        return fail("step 3: the peer did not see a bind for uid %llu with the service token",
                    (unsigned long long)uid_);
    say("  channel bound to uid %llu (status %d); the peer received the bind with a service token of %zu characters",
        (unsigned long long)uid_, int(Service::ST_BOUND), logins.back().token.size());

    bool leaked = loginLog_->contains(password) || loginLog_->contains(*serviceToken) ||
                  loginLog_->contains(*mediaToken) || loginLog_->contains(*bindToken) ||
                  loginLog_->contains(accounts_->currentCredit(uid_));
    if (leaked) return fail("step 3: a password, token or credential appeared in the login kit's log");
    say("  no password, token or credential appeared in the login kit's log");
    say("  Step 3 OK: password login, service and media tokens, channel bound for the user.");
    return true;
}

// ---- step 4 ----

bool Demo::meeting() {
    blankLine();
    say("Step 4: meetings through the request middleware");
#ifdef ORVANE_DEMO_MEETING
    return runMeetingStep(*meeting_, kAppId, uid_);
#else
    say("  not yet available: the request middleware and the meeting peer are not part of this build.");
    return true;
#endif
}

// ---- stop ----

void Demo::stopClient() {
    if (sdk_) {
        mainUntil([&] { return sdk_->pendingCreditWrites() == 0; }, 10s);
        sdk_->logout();
        sdk_->setLogHandler(nullptr);
        sdk_.reset();
    }
    AccountRpcChannel::setInstance(nullptr);
    if (coreStarted_) {
        say("Stopping the client stack ...");
        // Every kit that started the core (this program, the middleware) lets go.
        for (int left = ZQServiceCore::deInit(); left > 0;) left = ZQServiceCore::deInit();
        coreStarted_ = false;
        platform::drainMainQueue();
    }
    channel_.reset();
    SvcNetworkStatus::sharedInstance().setAllowLoopback(false);
}

}  // namespace demo
