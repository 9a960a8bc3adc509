#include "testing/messaging_peer/MessagingClientStack.h"

#include <cstdio>

#include "messaging/core/PRLContext.h"
#include "messaging/core/PRLService.h"
#include "messaging/core/PRLServiceChannel.h"
#include "messaging/core/Parlen.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "signalling/netmod/ApLinkMgr.h"
#include "signalling/netmod/NetSettings.h"
#include "signalling/service/channel/ChannelService.h"
#include "signalling/service/core/ServiceCore.h"
#include "signalling/service/core/ServiceSettings.h"

namespace orvane::testing {

namespace {
class QuietLog : public Service::IServiceLog {
public:
    void OnLog(const char*) override {}
};
QuietLog gLog;

class TestTokens : public ZQServiceTokenDelegate {
public:
    std::optional<Bytes> requestTokenBin(std::uint64_t uid) override {
        std::string t = "token-" + std::to_string(uid);
        return Bytes(t.begin(), t.end());
    }
};
}  // namespace

MessagingClientStack::~MessagingClientStack() { stop(); }

bool MessagingClientStack::until(const std::function<bool()>& p, std::chrono::milliseconds bound) {
    return platform::drainMainQueueUntil(p, bound);
}

bool MessagingClientStack::start(const Options& o, std::chrono::milliseconds bound) {
    platform::Bundle::setDirectoryRoot(o.dataRoot);
    platform::UserDefaults::setRootDirectory(o.dataRoot / "config");
    platform::UserDefaults::resetSharedInstances();
    // A stack stands for a fresh process: the services prepared once in this
    // one take the defaults of this stack's root again.
    if (PRLServiceProvider::instance().isPrepared())
        if (auto ids = PRLServiceProvider::instance().serviceForKey("PRLSeqIdStorage")) ids->prepareService();
    PRLContext::sharedContext().settleDataDirectory(platform::Bundle::documentsDirectory(),
                                                    platform::Bundle::cachesDirectory());
    BaseNetMod::gToExit = false;
    BaseNetMod::NetSettings::reset();
    auto& n = BaseNetMod::NetSettings::get();
    n.lookupHost = "localhost";
    n.builtinLookupIps = {"127.0.0.1"};
    n.lookupPorts = o.lookupPorts;
    BaseNetMod::ApLinkMgr::resetProcessValues();
    Service::ServiceSettings::reset();
    if (o.requestTimeoutMs) Service::ServiceSettings::get().defaultTimeoutMs = o.requestTimeoutMs;
    Service::ServiceCore::init(std::uint32_t(o.appId), "orvane", "1.0", "sdk-1", "cn", &gLog, false, false, 0);
    Service::ServiceCore::sInstance->StartWorker(0, 1);
    channel_ = std::make_shared<ChannelService>()->init(0, 1);
    auto ch = channel_;
    PRLServiceChannel::setSignallingChannelProvider([ch] { return std::static_pointer_cast<IServiceChannel>(ch); });
    channel_->open(std::string("127.0.0.1"), o.accessPointPort);
    started_ = true;
    return o.uid == 0 || bind(o.uid, bound);
}

bool MessagingClientStack::bind(std::uint64_t uid, std::chrono::milliseconds bound) {
    auto req = std::make_shared<LoginRequest>();
    req->setMUid(uid);
    req->setMTokenType(1);
    int state = 0;
    channel_->bindTokenProvider(
        req, std::make_shared<TestTokens>(), nullptr, [&](std::uint32_t, std::shared_ptr<LoginResponse>) { state = 1; },
        [&](std::uint32_t, int, int, const platform::Error&) { state = -1; });
    return until([&] { return state != 0; }, bound) && state == 1;
}

PRLError MessagingClientStack::open(std::uint64_t uid, std::uint64_t fetchStrategy, std::chrono::milliseconds bound) {
    if (Parlen::state() == PRLStateUninitialized) {
        // Warnings and errors only: a test run's output stays readable.
        Parlen::setLogger([](unsigned level, const std::string& line) {
            if (level <= PRLLogLevelWarning) std::fprintf(stderr, "[messaging] %s\n", line.c_str());
        });
        Parlen::startSDKWithAppId(4242, PRLTokenProvider{});
    }
    // The SDK came after the sign-in: let it hear the channel's status.
    channel_->notifyStatus();
    bool done = false;
    PRLError result;
    Parlen::openWithUid(uid, "china", fetchStrategy, std::nullopt, [&](const PRLError& e) {
        result = e;
        done = true;
    });
    if (!until([&] { return done; }, bound)) return prl_errorWithCode(PRLTimeoutErrorCode, "open did not finish");
    return result;
}

PRLError MessagingClientStack::close() {
    PRLError result = prl_errorWithCode(PRLTimeoutErrorCode, "close did not finish");
    Parlen::closeWithCompletionHandler([&](const PRLError& e) { result = e; });
    return result;
}

void MessagingClientStack::stop() {
    if (!started_) return;
    started_ = false;
    if (Service::ServiceCore::sInstance) Service::ServiceCore::sInstance->StopWorker(0);
    Service::ServiceCore::deInit();
    channel_->deInit();
    platform::drainMainQueue();
    BaseNetMod::NetSettings::reset();
    Service::ServiceSettings::reset();
}

}  // namespace orvane::testing
