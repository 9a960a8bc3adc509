#include "messaging/core/PRLChannelStateService.h"

#include <algorithm>

#include "messaging/core/PRLContext.h"
#include "messaging/core/PRLIdentifiable.h"
#include "messaging/core/PRLLog.h"
#include "messaging/core/PRLPBRPC.h"
#include "messaging/core/PRLServiceChannel.h"
#include "messaging/core/PRLUtil.h"
#include "messaging/core/Parlen.h"
#include "messaging/proto/PRLPB.h"

class PRLChannelStateService::Events : public ZQServiceDelegate {
public:
    void onChannelStatus(int status) override { PRLChannelStateService::instance().onChannelStatus(status); }
    void onKickoff(std::uint64_t, int, const OptString&) override {}
    void onBroadcast(std::uint64_t, std::uint64_t, std::uint64_t, const OptString&, const OptString&, const OptString&,
                     const Bytes&) override {}
    void onBroadcastFromStrGroup(std::uint64_t, const OptString&, const OptString&, const OptString&, const OptString&,
                                 const Bytes&) override {}
    void onUniquecast(std::uint64_t, const OptString&, const OptString&, const OptString&, const Bytes&) override {}
};

std::shared_ptr<PRLChannelStateService> PRLChannelStateService::instancePtr() {
    static auto s = std::make_shared<PRLChannelStateService>();
    return s;
}
PRLChannelStateService& PRLChannelStateService::instance() { return *instancePtr(); }

PRL_REGISTER_SERVICE(PRLChannelStateService)

std::int64_t PRLChannelStateService::stateForStatus(int status) {
    switch (status) {
        case 0:
        case 4:
        case 5:
            return PRLChannelStateDisconnected;
        case 6:
            return PRLChannelStateConnected;
        default:
            return PRLChannelStateConnecting;
    }
}

void PRLChannelStateService::onChannelStatus(int status) {
    serviceChannelStatus_ = status;
    setChannelState(stateForStatus(status));
}

void PRLChannelStateService::setChannelState(std::int64_t s) {
    if (s == channelState_) return;
    auto old = channelState_;
    channelState_ = s;
    auto snapshot = channelStateObservers;
    for (auto& w : snapshot)
        if (auto o = w.lock()) o->didChangeChannelStateFrom(old, s);
}

void PRLChannelStateService::addChannelStateObserver(const std::shared_ptr<PRLChannelStateObserver>& o) {
    if (!o) return;
    for (auto& w : channelStateObservers)
        if (w.lock() == o) return;
    channelStateObservers.push_back(o);
}

void PRLChannelStateService::removeChannelStateObserver(const std::shared_ptr<PRLChannelStateObserver>& o) {
    channelStateObservers.erase(std::remove_if(channelStateObservers.begin(), channelStateObservers.end(),
                                               [&](auto& w) {
                                                   auto x = w.lock();
                                                   return !x || x == o;
                                               }),
                                channelStateObservers.end());
}

void PRLChannelStateService::prepareService() {
    auto ch = PRLServiceChannel::signallingChannel();
    if (!ch) return;
    events_ = std::make_shared<Events>();
    ch->addZQServiceDelegate(events_);
}

std::shared_ptr<PRLUserService> PRLUserService::instancePtr() {
    static auto s = std::make_shared<PRLUserService>();
    return s;
}
PRLUserService& PRLUserService::instance() { return *instancePtr(); }
PRL_REGISTER_SERVICE(PRLUserService)

std::set<std::string> PRLUserService::tags() const {
    std::lock_guard<std::mutex> g(mu_);
    return tags_.value_or(std::set<std::string>{});
}
bool PRLUserService::hasTags() const {
    std::lock_guard<std::mutex> g(mu_);
    return tags_.has_value();
}
void PRLUserService::setTags(std::optional<std::set<std::string>> t) {
    std::lock_guard<std::mutex> g(mu_);
    tags_ = std::move(t);
    ++generation_;
}

// Sends the user's tags.
class PRLSetTagsRPC : public PRLPBRPCOf<PRLPBSetUserTagsRequest, PRLPBSetUserTagsResponse> {
public:
    PRLSetTagsRPC(std::set<std::string> tags, PRLCompletionHandler c)
        : tags_(std::move(tags)), completion_(PRLOrDefault(std::move(c))) {}
    std::string shortFunctionName() const override { return "SetUserTags"; }
    std::string typeName() const override { return "PRLSetTagsRPC"; }
    std::unique_ptr<google::protobuf::Message> request() override {
        auto r = std::make_unique<PRLPBSetUserTagsRequest>();
        auto me = PRLUser::getMe();
        r->set_log_id(PRLGenerateLogId());
        r->set_app_id(static_cast<std::int64_t>(PRLContext::sharedContext().appId()));
        r->set_self_uid(static_cast<std::int64_t>(me ? me->ID() : 0));
        for (auto& t : tags_) r->add_user_tags(t);
        return r;
    }
    void handleTypedResponse(const PRLPBSetUserTagsResponse&) override { completion_(std::nullopt); }
    void handleError(const platform::Error& e) override { completion_(e); }

private:
    std::set<std::string> tags_;
    PRLCompletionHandler completion_;
};

void PRLUserService::sendTags(std::set<std::string> t, PRLCompletionHandler completion) {
    auto done = PRLOrDefault(std::move(completion));
    std::uint64_t sent;
    {
        std::lock_guard<std::mutex> g(mu_);
        sent = ++generation_;
    }
    // The answer keeps the tags it was asked for, unless newer ones were set
    // or sent meanwhile: an answer late from an earlier session (or an
    // earlier call) must not bring back the tags it carried.
    auto rpc = std::make_shared<PRLSetTagsRPC>(t, [this, t, sent, done](const PRLError& e) {
        {
            std::lock_guard<std::mutex> g(mu_);
            if (generation_ == sent) tags_ = t;
        }
        done(e);
    });
    if (auto ch = PRLContext::sharedContext().channel())
        ch->runRPC(rpc);
    else
        rpc->handleResponseData(
            std::nullopt, prl_errorWithCode(PRLNetworkNotFoundErrorCode, "The network is not correct, please check."));
}

void PRLUserService::setTags(std::set<std::string> t, PRLCompletionHandler completion) {
    auto done = PRLOrDefault(std::move(completion));
    auto me = PRLUser::getMe();
    if (Parlen::state() != PRLStateOpened || !me || me->isAnonymous()) {
        done(prl_errorWithCode(PRLBadUserErrorCode, "User not login or using anonymous mode."));
        return;
    }
    sendTags(std::move(t), std::move(done));
}

void PRLUserService::openServiceWithCompletionHandler(PRLCompletionHandler completion) {
    if (hasTags())
        sendTags(tags(), [](const PRLError& e) { PRLLogi("PRLUserService", "Finish set tags, error: {}", e); });
    completion(std::nullopt);
}
