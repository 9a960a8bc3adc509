#include "messaging/core/Parlen.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "messaging/core/PRLChannelStateService.h"
#include "messaging/core/PRLContext.h"
#include "messaging/core/PRLIdentifiable.h"
#include "messaging/core/PRLUtil.h"

namespace {
constexpr const char* kTag = "Parlen";
constexpr const char* kNotStarted =
    "The Parlen SDK has not been initialized, please call `+[Parlen startSDKWithAppId:channel:]` firstly.";

std::mutex gMu;
unsigned gState = PRLStateUninitialized;
std::vector<std::weak_ptr<PRLStateObserver>> gObservers;

unsigned currentState() {
    std::lock_guard<std::mutex> g(gMu);
    return gState;
}
}  // namespace

unsigned Parlen::state() { return currentState(); }

void Parlen::setState(unsigned s) {
    std::vector<std::shared_ptr<PRLStateObserver>> snapshot;
    unsigned old;
    {
        std::lock_guard<std::mutex> g(gMu);
        old = gState;
        gState = s;
        for (auto& w : gObservers)
            if (auto o = w.lock()) snapshot.push_back(o);
    }
    PRLLogi(kTag, "Change state from: {} into: {}", old, s);
    for (auto& o : snapshot) o->didUpdateStateFrom(old, s);
}

void Parlen::addStateObserver(const std::shared_ptr<PRLStateObserver>& observer) {
    if (!observer) return;
    std::lock_guard<std::mutex> g(gMu);
    for (auto& w : gObservers)
        if (w.lock() == observer) return;
    gObservers.push_back(observer);
}

void Parlen::removeStateObserver(const std::shared_ptr<PRLStateObserver>& observer) {
    std::lock_guard<std::mutex> g(gMu);
    gObservers.erase(std::remove_if(gObservers.begin(), gObservers.end(),
                                    [&](auto& w) {
                                        auto o = w.lock();
                                        return !o || o == observer;
                                    }),
                     gObservers.end());
}

void Parlen::addChannelStateObserver(const std::shared_ptr<PRLChannelStateObserver>& observer) {
    PRLChannelStateService::instance().addChannelStateObserver(observer);
}
void Parlen::removeChannelStateObserver(const std::shared_ptr<PRLChannelStateObserver>& observer) {
    PRLChannelStateService::instance().removeChannelStateObserver(observer);
}
std::int64_t Parlen::channelState() { return PRLChannelStateService::instance().channelState(); }
std::set<std::string> Parlen::tags() { return PRLUserService::instance().tags(); }
void Parlen::setTags(std::set<std::string> tags, PRLCompletionHandler completion) {
    PRLUserService::instance().setTags(std::move(tags), std::move(completion));
}
void Parlen::setLogger(PRLLogger logger) { PRLLoggerContainer::instance().setLogger(std::move(logger)); }

void Parlen::startSDKWithAppId(std::uint64_t appId) { startImpl(appId, true, {}); }

void Parlen::startSDKWithAppId(std::uint64_t appId, PRLTokenProvider tokenProvider) {
    const bool autonomous = bool(tokenProvider);
    startImpl(appId, autonomous, std::move(tokenProvider));
}

void Parlen::startImpl(std::uint64_t appId, bool autonomous, PRLTokenProvider tokenProvider) {
    if (currentState() != PRLStateUninitialized) {
        PRLLoge(kTag, "Duplicate initalized the SDK, so ignore the request.");
        return;
    }
    PRLLogi(kTag, "startSDKWithAppId sdk version: {}, appId: {}", sdkVersion(), appId);
    auto& ctx = PRLContext::sharedContext();
    ctx.setAppId(appId);
    if (!ctx.channel()) {
        std::shared_ptr<PRLServiceChannelMode> mode;
        if (autonomous)
            mode = PRLServiceChannelAutonomousMode::modeWithTokenType(1, std::move(tokenProvider));
        else
            mode = std::make_shared<PRLServiceChannelDelegateMode>();
        auto channel = PRLServiceChannel::channelWithMode(mode);
        ctx.setChannel(channel);
        PRLServiceProvider::instance().registerService(channel, PRLChannelServiceKey);
    }
    PRLServiceProvider::instance().prepareServices();
    setState(PRLStateClosed);
}

void Parlen::registerChannel(std::shared_ptr<PRLChannel> channel, PRLCompletionHandler completion) {
    auto done = PRLOrDefault(std::move(completion));
    auto& ctx = PRLContext::sharedContext();
    if (ctx.channel()) {
        PRLLoge(kTag, "Duplicate register channel.");
        done(prl_errorWithCode(PRLBadUserErrorCode, "Duplicate register channel."));
        return;
    }
    PRLLogi(kTag, "registerChannel: {}", channel ? channel->serviceName() : std::string("(null)"));
    // No channel leaves the slot empty, so the start still makes its own.
    if (channel) {
        ctx.setChannel(channel);
        PRLServiceProvider::instance().registerService(channel, PRLChannelServiceKey);
    }
    done(std::nullopt);
}

void Parlen::openWithUid(std::uint64_t uid, const std::string& environment, std::uint64_t msgFetchStrategy,
                         std::optional<std::set<std::string>> tags, PRLCompletionHandler completion) {
    openImpl(uid, environment, msgFetchStrategy, std::move(tags), {}, std::move(completion));
}

void Parlen::openWithUid(std::uint64_t uid, const std::string& environment, std::uint64_t msgFetchStrategy,
                         std::optional<std::set<std::string>> tags, PRLTokenProvider tokenProvider,
                         PRLCompletionHandler completion) {
    openImpl(uid, environment, msgFetchStrategy, std::move(tags), std::move(tokenProvider), std::move(completion));
}

void Parlen::openImpl(std::uint64_t uid, const std::string& environment, std::uint64_t msgFetchStrategy,
                      std::optional<std::set<std::string>> tags, PRLTokenProvider tokenProvider,
                      PRLCompletionHandler completion) {
    auto done = PRLOrDefault(std::move(completion));
    unsigned s = currentState();
    if (s == PRLStateUninitialized) {
        done(prl_errorWithCode(PRLUninitializedErrorCode, kNotStarted));
        return;
    }
    if (s != PRLStateClosed) {
        auto me = PRLUser::getMe();
        auto text = PRLFormat("Duplicate call the open, please call close first. RequstUid: {}, currentUid:{}", uid,
                              me ? me->ID() : 0);
        PRLLoge(kTag, "{}", text);
        done(prl_errorWithCode(PRLThrottlingErrorCode, text));
        return;
    }
    setState(PRLStateOpening);
    auto env = PRLEnvironment::enviromentWithString(environment);
    if (!env) {
        auto text = PRLFormat("Invalidate environment({}) parameter, please check it.", environment);
        PRLLoge(kTag, "{}", text);
        setState(PRLStateClosed);
        done(prl_errorWithCode(PRLInvalidParameterErrorCode, text));
        return;
    }
    PRLLogi(kTag, "openWithUid: {}, msgFetchStrategy: {}", uid, msgFetchStrategy);
    PRLLogi(kTag, "region: {}, envType: {}, envName: {}", env->region, env->envType, env->envName);
    auto& ctx = PRLContext::sharedContext();
    if (auto sc = std::dynamic_pointer_cast<PRLServiceChannel>(ctx.channel())) {
        if (auto auto_ = std::dynamic_pointer_cast<PRLServiceChannelAutonomousMode>(sc->mode())) {
            if (tokenProvider) auto_->setTokenProviderBlock(tokenProvider);
            if (!auto_->hasTokenProvider()) {
                const char* text = "Invalidate tokenProviderBlock parameter, can not be NULL.";
                PRLLoge(kTag, "{}", text);
                setState(PRLStateClosed);
                done(prl_errorWithCode(PRLInvalidParameterErrorCode, text));
                return;
            }
        }
    }
    ctx.setEnvironment(*env);
    PRLUser::setMe(std::make_shared<PRLUser>(uid));
    PRLUserService::instance().setTags(std::move(tags));
    ctx.setFetchStrategy(msgFetchStrategy);
    PRLServiceProvider::instance().openServicesWithCompletionHandler([done, uid](const PRLError& e) {
        PRLLogi(kTag, "PRLServiceProvider open finished, error :{}", e);
        if (e) {
            PRLUser::setMe(nullptr);
            PRLUserService::instance().setTags(std::nullopt);
            setState(PRLStateClosed);
        } else {
            PRLLogEnablePassiveReport(PRLContext::sharedContext().appId(), uid);
            setState(PRLStateOpened);
        }
        done(e);
    });
}

void Parlen::closeWithCompletionHandler(PRLCompletionHandler completion) {
    auto done = PRLOrDefault(std::move(completion));
    unsigned s = currentState();
    if (s == PRLStateUninitialized) {
        done(prl_errorWithCode(PRLUninitializedErrorCode, kNotStarted));
        return;
    }
    if (s == PRLStateClosed || s == PRLStateClosing) {
        PRLLogw(kTag, "The Parlen is closing or closed, so ignore it.");
        done(prl_errorWithCode(PRLUninitializedErrorCode,
                               s == PRLStateClosed ? "The Parlen SDK is closed." : "The Parlen SDK is closing."));
        return;
    }
    PRLLogi(kTag, "close sdk");
    PRLLogDisablePassiveReport();
    setState(PRLStateClosing);
    PRLServiceProvider::instance().closeServicesWithCompletionHandler([done](const PRLError&) {
        setState(PRLStateClosed);
        PRLUser::setMe(nullptr);
        done(std::nullopt);
    });
}

void Parlen::resetForTesting() {
    std::lock_guard<std::mutex> g(gMu);
    gState = PRLStateUninitialized;
}
