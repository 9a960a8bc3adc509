#include "messaging/core/PRLServiceChannel.h"

#include <algorithm>

#include "messaging/core/PRLContext.h"
#include "messaging/core/PRLIdentifiable.h"
#include "messaging/core/PRLLog.h"
#include "messaging/core/PRLUtil.h"
#include "platform/foundation/Bundle.h"
#include "signalling/service/channel/ChannelModels.h"
#include "signalling/service/core/ZQServiceCore.h"

namespace {
constexpr const char* kTag = "PRLServiceChannel";

std::mutex gProviderMu;
std::function<std::shared_ptr<IServiceChannel>()> gProvider;
}  // namespace

// ---- modes ----

std::shared_ptr<PRLServiceChannelAutonomousMode> PRLServiceChannelAutonomousMode::modeWithTokenType(
    std::uint64_t tokenType, PRLTokenProvider provider) {
    auto m = std::make_shared<PRLServiceChannelAutonomousMode>();
    m->tokenType_ = tokenType;
    m->provider_ = std::move(provider);
    return m;
}

bool PRLServiceChannelAutonomousMode::hasTokenProvider() const {
    std::lock_guard<std::mutex> g(mu_);
    return bool(provider_);
}
void PRLServiceChannelAutonomousMode::setTokenProviderBlock(PRLTokenProvider p) {
    std::lock_guard<std::mutex> g(mu_);
    provider_ = std::move(p);
}
void PRLServiceChannelAutonomousMode::onServiceLog(int, const std::string& msg) { PRLServiceLog(PRLLogLevelInfo, msg); }

std::optional<Bytes> PRLServiceChannelAutonomousMode::requestTokenBin(std::uint64_t uid) {
    PRLTokenProvider p;
    {
        std::lock_guard<std::mutex> g(mu_);
        p = provider_;
    }
    return p ? p(uid) : std::nullopt;
}

void PRLServiceChannelAutonomousMode::performOpeningWithUid(std::uint64_t uid,
                                                            const std::shared_ptr<IServiceChannel>& channel,
                                                            PRLCompletionHandler completion) {
    if (uid == 0) {
        completion(std::nullopt);
        return;
    }
    // Without a signalling channel nothing can be bound, and the SDK's open
    // waits for this answer: it fails rather than waiting for ever or opening
    // the services over a user who is not on the channel.
    if (!channel) {
        completion(prl_errorWithCode(PRLNetworkNotFoundErrorCode, "The network is not correct, please check."));
        return;
    }
    auto req = std::make_shared<LoginRequest>();
    req->setMUid(uid);
    req->setMTokenType(static_cast<std::int64_t>(tokenType_));
    auto self = shared_from_this();
    channel->bindTokenProvider(
        req, self, nullptr,
        [self, uid, completion](std::uint32_t reqId, std::shared_ptr<LoginResponse>) {
            PRLLogi(kTag, "service bind success, uid: {}, reqId: {}", uid, reqId);
            completion(std::nullopt);
            self->uid_ = uid;
        },
        [uid, completion](std::uint32_t reqId, int, int, const platform::Error& e) {
            PRLLogi(kTag, "service bind failed, uid: {}, reqId: {}, error: {}", uid, reqId, e.localizedDescription());
            completion(e);
        });
}

void PRLServiceChannelAutonomousMode::performClosing(const std::shared_ptr<IServiceChannel>& channel) {
    auto me = PRLUser::getMe();
    if (!me || me->isAnonymous() || !channel) return;
    auto req = std::make_shared<LogoutRequest>();
    req->setMUid(uid_.load());
    req->setMBusinessContext(std::string("unbindReqContext"));
    auto self = shared_from_this();
    std::uint64_t uid = uid_;
    channel->unBind(
        req, nullptr,
        [self, uid](std::uint32_t reqId, std::shared_ptr<LogoutResponse>) {
            PRLLogi(kTag, "service unbind success, uid: {}, reqId:{}", uid, reqId);
            self->uid_ = 0;
        },
        [uid](std::uint32_t reqId, int, int, const platform::Error& e) {
            PRLLogi(kTag, "service unbind failed, uid: {}, reqId: {}, error: {}", uid, reqId, e.localizedDescription());
        });
}

// ---- channel ----

class PRLServiceChannel::Events : public ZQServiceDelegate {
public:
    explicit Events(std::weak_ptr<PRLServiceChannel> ch) : ch_(std::move(ch)) {}
    void onChannelStatus(int status) override {
        if (auto c = ch_.lock()) c->onChannelStatus(status);
    }
    void onKickoff(std::uint64_t, int, const OptString&) override {}
    void onBroadcast(std::uint64_t, std::uint64_t, std::uint64_t, const OptString& s, const OptString& f,
                     const OptString&, const Bytes& d) override {
        if (auto c = ch_.lock()) c->onPush("Broadcast", s, f, d);
    }
    void onBroadcastFromStrGroup(std::uint64_t, const OptString&, const OptString& s, const OptString& f,
                                 const OptString&, const Bytes& d) override {
        if (auto c = ch_.lock()) c->onPush("groupcast", s, f, d);
    }
    void onUniquecast(std::uint64_t, const OptString& s, const OptString& f, const OptString&,
                      const Bytes& d) override {
        if (auto c = ch_.lock()) c->onPush("unicast", s, f, d);
    }

private:
    std::weak_ptr<PRLServiceChannel> ch_;
};

std::shared_ptr<PRLServiceChannel> PRLServiceChannel::channelWithMode(std::shared_ptr<PRLServiceChannelMode> mode) {
    return std::shared_ptr<PRLServiceChannel>(new PRLServiceChannel(std::move(mode)));
}

PRLServiceChannel::~PRLServiceChannel() {
    if (serviceChannel_ && events_) serviceChannel_->removeZQServiceDelegate(events_);
}

void PRLServiceChannel::setSignallingChannelProvider(std::function<std::shared_ptr<IServiceChannel>()> provider) {
    std::lock_guard<std::mutex> g(gProviderMu);
    gProvider = std::move(provider);
}

std::shared_ptr<IServiceChannel> PRLServiceChannel::signallingChannel() {
    {
        std::lock_guard<std::mutex> g(gProviderMu);
        if (gProvider) return gProvider();
    }
    return std::dynamic_pointer_cast<IServiceChannel>(ZQServiceCore::getInstance());
}

void PRLServiceChannel::prepareService() {
    if (auto autonomous = std::dynamic_pointer_cast<PRLServiceChannelAutonomousMode>(mode_)) {
        ZQServiceCore::initCoreWithLoggerAndGSLB(static_cast<std::uint32_t>(PRLContext::sharedContext().appId()), 0,
                                                 platform::Bundle::name(), platform::Bundle::shortVersion(), "",
                                                 autonomous);
    }
    attached();
}

std::shared_ptr<IServiceChannel> PRLServiceChannel::attached() {
    auto current = signallingChannel();
    std::shared_ptr<IServiceChannel> old;
    {
        std::lock_guard<std::mutex> g(mu_);
        if (current == serviceChannel_) return current;
        old = serviceChannel_;
        serviceChannel_ = current;
        if (!events_) events_ = std::make_shared<Events>(weak_from_this());
    }
    if (old) old->removeZQServiceDelegate(events_);
    if (current) current->addZQServiceDelegate(events_);
    return current;
}

void PRLServiceChannel::openServiceWithCompletionHandler(PRLCompletionHandler completion) {
    auto me = PRLUser::getMe();
    mode_->performOpeningWithUid(me ? me->ID() : 0, attached(), std::move(completion));
}

void PRLServiceChannel::closeService() { mode_->performClosing(attached()); }

const char* PRLServiceChannel::statusText(int status) {
    switch (status) {
        case 0:
            return "初始化";
        case 1:
            return "正在连接服务器...";
        case 2:
            return "连接超时!";
        case 3:
            return "连接成功!";
        case 4:
            return "连接断开了!";
        case 5:
            return "关闭连接";
        case 6:
            return "连接绑定ID状态!";
        default:
            return "UNKNOW-未知状态";
    }
}

namespace {
std::string gatewayText(int code) {
    const char* f;
    switch (code) {
        case 200:
            f = "请求业务服务成功(";
            break;
        case 400:
            f = "上行消息解析失败(";
            break;
        case 401:
            f = "上行消息uid未验证(";
            break;
        case 402:
            f = "你懂的,该请service组吃顿饭了(";
            break;
        case 403:
            f = "请求业务服务失败(";
            break;
        case 404:
            f = "找不到服务(";
            break;
        case 408:
            f = "请求业务服务超时(";
            break;
        case 500:
            f = "内部服务错误(";
            break;
        case 502:
            f = "网关错误(";
            break;
        case 503:
            f = "找不到后端服务(";
            break;
        case 504:
            f = "网关超时(";
            break;
        default:
            f = "UNKNOW-未知服务错误(";
            break;
    }
    return std::string(f) + std::to_string(code) + ")";
}
}  // namespace

platform::Error PRLServiceChannel::mapFailure(int sdkCode, int serviceCode, const platform::Error& error) {
    switch (sdkCode) {
        case 1:
            return prl_errorWithCode(PRLInternalServerErrorCode, gatewayText(serviceCode));
        case -1:
        case -255:
            return prl_errorWithCode(PRLNetworkNotFoundErrorCode, "The network is not correct, please check.");
        case -3:
            return prl_errorWithCode(PRLTimeoutErrorCode, "The request is timeout, please try it later.");
        case -2:
            return prl_errorWithCode(PRLUnauthorizedErrorCode,
                                     "Please call [[ServiceCore getInstance] bind:sBlock:fBlock:] first.");
        default: {
            platform::Error e(PRLErrorDomain, PRLInternalServerErrorCode, error.message, error.userInfo);
            return e;
        }
    }
}

void PRLServiceChannel::runRPC(std::shared_ptr<PRLRPC> rpc) {
    if (!rpc) return;
    auto payload = rpc->buildRequestPayload();
    if (!payload) return;
    auto names = rpc->names();
    auto channel = attached();
    // Callers wait for every RPC's answer (some block a thread on it): with
    // no signalling channel to send on, the answer is the network failure.
    if (!channel) {
        rpc->handleResponseData(
            std::nullopt, prl_errorWithCode(PRLNetworkNotFoundErrorCode, "The network is not correct, please check."));
        return;
    }
    auto req = std::make_shared<RPCRequest>();
    req->setMProtoType(names.protoType);
    req->setMServerName(names.service);
    req->setMFunctionName(names.function);
    req->setMRequestData(std::move(*payload));
    channel->rpcCall(
        req, nullptr,
        [rpc](std::uint32_t, std::shared_ptr<RPCResponse> res) {
            rpc->handleResponseData(res ? res->mResponseData() : Bytes(), std::nullopt);
        },
        [rpc, names](std::uint32_t reqId, int sdkCode, int serviceCode, const platform::Error& e) {
            PRLLoge(kTag,
                    "serviceChannel rpcCall failed. reqId: {}, serivceSdkCode: {}, serviceCode: {}, servicename:{}, "
                    "functionName: {}, error: {}",
                    reqId, sdkCode, serviceCode, names.service, names.function, e.localizedDescription());
            if (sdkCode == -3) PRLLogi(kTag, "ServiceChannel timeout. Operation discard: {}", rpc->typeName());
            auto mapped = mapFailure(sdkCode, serviceCode, e);
            PRLLoge(kTag, "failureBlock error: {}", mapped.localizedDescription());
            rpc->handleResponseData(std::nullopt, mapped);
        });
}

void PRLServiceChannel::registerNotificationHandler(const std::shared_ptr<PRLNotificationHandler>& handler) {
    if (!handler) return;
    std::lock_guard<std::mutex> g(mu_);
    notificationHandlers.push_back(handler);
}

void PRLServiceChannel::unregisterNotificationHandler(const std::shared_ptr<PRLNotificationHandler>& handler) {
    std::lock_guard<std::mutex> g(mu_);
    notificationHandlers.erase(std::remove(notificationHandlers.begin(), notificationHandlers.end(), handler),
                               notificationHandlers.end());
}

void PRLServiceChannel::onPush(const char* kind, const OptString& serviceName, const OptString& function,
                               const Bytes& data) {
    std::string s = serviceName.value_or(""), f = function.value_or("");
    PRLLogv(kTag, "Receive {} for serviceName: {}, functionName: {}", kind, s, f);
    std::vector<std::shared_ptr<PRLNotificationHandler>> snapshot;
    {
        std::lock_guard<std::mutex> g(mu_);
        snapshot = notificationHandlers;
    }
    for (auto& h : snapshot) {
        bool live;
        {
            std::lock_guard<std::mutex> g(mu_);
            live = std::find(notificationHandlers.begin(), notificationHandlers.end(), h) != notificationHandlers.end();
        }
        if (live) h->didReceiveNotification(s, f, data);
    }
}

namespace {
void strScribe(bool subscribe, const std::string& group, PRLCompletionHandler completion) {
    auto done = PRLOrDefault(std::move(completion));
    auto ch = PRLServiceChannel::signallingChannel();
    if (!ch) return;
    auto req = std::make_shared<BroadStrScribeRequest>();
    auto g = std::make_shared<BroadUserGroupString>();
    g->setMGroup(group);
    req->mUserGrps().push_back(g);
    auto ok = [done](std::uint32_t, std::shared_ptr<BroadStrScribeResponse>) { done(std::nullopt); };
    auto fail = [done](std::uint32_t, int, int, const platform::Error& e) { done(e); };
    if (subscribe)
        ch->subScribeStrBroad(req, nullptr, ok, fail);
    else
        ch->unSubScribeStrBroad(req, nullptr, ok, fail);
}
}  // namespace

void PRLServiceChannel::subscribeGroupcast(const std::string& group, PRLCompletionHandler completion) {
    strScribe(true, group, std::move(completion));
}
void PRLServiceChannel::unsubscribeGroupcast(const std::string& group, PRLCompletionHandler completion) {
    strScribe(false, group, std::move(completion));
}

void PRLServiceChannel::setIsChannelReady(bool ready) {
    bool old = ready_.exchange(ready);
    std::vector<std::weak_ptr<PRLChannelReadyObserver>> snapshot;
    {
        std::lock_guard<std::mutex> g(mu_);
        snapshot = readyObservers_;
    }
    for (auto& w : snapshot)
        if (auto o = w.lock()) o->channelReadyDidChange(old, ready);
}

void PRLServiceChannel::addReadyObserver(const std::shared_ptr<PRLChannelReadyObserver>& observer) {
    std::lock_guard<std::mutex> g(mu_);
    readyObservers_.push_back(observer);
}

void PRLServiceChannel::removeReadyObserver(const std::shared_ptr<PRLChannelReadyObserver>& observer) {
    std::lock_guard<std::mutex> g(mu_);
    readyObservers_.erase(std::remove_if(readyObservers_.begin(), readyObservers_.end(),
                                         [&](auto& w) {
                                             auto o = w.lock();
                                             return !o || o == observer;
                                         }),
                          readyObservers_.end());
}

double PRLServiceChannel::lastPongBeforeDisconnectedTs() const {
    std::lock_guard<std::mutex> g(mu_);
    return lastPongBeforeDisconnectedTs_;
}

double PRLServiceChannel::disconnectedAtMonotonic() const {
    std::lock_guard<std::mutex> g(mu_);
    return disconnectedAt_;
}

void PRLServiceChannel::onChannelStatus(int status) {
    int old = channelStatus_.exchange(status);
    PRLLogi(kTag, "The channel status change from {} into {}", statusText(old), statusText(status));
    if (status == 4) {
        auto ch = attached();
        double ts = ch ? double(ch->getLastSyncServerTS()) : 0;
        {
            std::lock_guard<std::mutex> g(mu_);
            lastPongBeforeDisconnectedTs_ = ts;
            // The local drop time is what the auto-leave measures: device and
            // server clocks may differ by any amount.
            if (disconnectedAt_ == 0) disconnectedAt_ = PRLMonotonicNow();
        }
        PRLLogi(kTag, "The channel lastPongBeforeDisconnectedTs update {:f}", ts);
    }
    auto me = PRLUser::getMe();
    int readyStatus = (me && me->isAnonymous()) ? 3 : 6;
    if (status == readyStatus) {
        if (!ready_) setIsChannelReady(true);
        PRLLogi(kTag, "The channel lastPongBeforeDisconnectedTs clear");
        std::lock_guard<std::mutex> g(mu_);
        lastPongBeforeDisconnectedTs_ = 0;
        disconnectedAt_ = 0;
    } else if (ready_) {
        setIsChannelReady(false);
        if (status != 4) {
            std::lock_guard<std::mutex> g(mu_);
            if (disconnectedAt_ == 0) disconnectedAt_ = PRLMonotonicNow();
        }
    }
}

void PRLRegisterNotificationHandler(const std::shared_ptr<PRLChannel>& channel,
                                    const std::shared_ptr<PRLNotificationHandler>& handler, PRLRollback& rollback,
                                    const std::string& undoName) {
    if (!channel || !handler) return;
    channel->registerNotificationHandler(handler);
    std::weak_ptr<PRLChannel> weakChannel = channel;
    std::weak_ptr<PRLNotificationHandler> weakHandler = handler;
    rollback.push(undoName, [weakChannel, weakHandler] {
        auto c = weakChannel.lock();
        auto h = weakHandler.lock();
        if (c && h) c->unregisterNotificationHandler(h);
    });
}

bool PRLPushIsForContext(const std::string& region, const std::string& envType, const std::string& envName) {
    if (region.empty()) return true;
    auto& ctx = PRLContext::sharedContext();
    return region == ctx.region() && envType == ctx.envType() && envName == ctx.envName();
}
