#include "messaging/relation/PRLSSSignalService.h"

#include "messaging/core/PRLContext.h"
#include "messaging/core/PRLLog.h"
#include "messaging/relation/PRLRelationService.h"

namespace {
constexpr const char* kTag = "PRLSSSignalService";
constexpr std::int32_t kSignalAction = 1000000;
}  // namespace

// ---- calls ----

std::unique_ptr<google::protobuf::Message> PRLSendP2PSignalMessageRPC::request() {
    auto r = std::make_unique<PRLPBP2PSignalRequest>();
    r->set_log_id(PRLGenerateLogId());
    r->set_app_id(PRLPBRequestAppId());
    r->set_from_uid(PRLPBRequestSelfUid());
    r->set_to_uid(std::int64_t(receiver_ ? receiver_->ID() : 0));
    if (message_) {
        r->set_type(message_->type());
        r->set_content(std::string(message_->data().begin(), message_->data().end()));
        r->mutable_extensions()->insert(message_->appExtras().begin(), message_->appExtras().end());
    }
    r->mutable_option()->set_reliable(options_ && options_->unreliable ? "no" : "yes");
    return r;
}

void PRLSendP2PSignalMessageRPC::handleTypedResponse(const PRLPBP2PSignalResponse& r) {
    if (message_) message_->setServerAcceptedTs(double(r.timestamp()) / 1000.0);
    completion_(std::nullopt);
}

PRLQueryUserStateRPC::PRLQueryUserStateRPC(PRLUserPtr user, Completion completion)
    : user_(std::move(user)), completion_(std::move(completion)) {
    if (!completion_) completion_ = [](bool, const PRLError&) {};
}

std::unique_ptr<google::protobuf::Message> PRLQueryUserStateRPC::request() {
    auto r = std::make_unique<PRLPBCheckUserIsOnlineRequest>();
    PRLFillRequestHead(*r);
    r->set_uid(std::int64_t(user_ ? user_->ID() : 0));
    return r;
}

// ---- service ----

PRL_REGISTER_SERVICE(PRLSSSignalService)

PRLSSSignalService& PRLSSSignalService::instance() { return *instancePtr(); }
std::shared_ptr<PRLSSSignalService> PRLSSSignalService::instancePtr() {
    static auto s = std::make_shared<PRLSSSignalService>();
    return s;
}

void PRLSSSignalService::sendMessage(const PRLSSMessagePtr& message, const std::optional<PRLSSSendingOptions>& options,
                                     const PRLUserPtr& receiver, PRLCompletionHandler completion) {
    auto done = [completion](const PRLError& e) {
        if (completion) PRLExecuteOnMainQueue([completion, e] { completion(e); });
    };
    if (auto e = PRLRelationReadiness()) return done(e);
    const std::string who = receiver ? receiver->description() : std::string("(null)");
    const std::string what = message ? message->description() : std::string("(null)");
    PRLLogi(kTag, "Will send receiver: {} message: {}", who, what);
    PRLRunRPC(
        std::make_shared<PRLSendP2PSignalMessageRPC>(message, options, receiver, [who, what, done](const PRLError& e) {
            PRLLogi(kTag, "Send finish, receiver: {} for message: {}", who, what);
            done(e);
        }));
}

void PRLSSSignalService::queryOnlineStatusForUser(const PRLUserPtr& user,
                                                  std::function<void(bool, const PRLError&)> completion) {
    if (!completion) completion = [](bool, const PRLError&) {};
    if (auto e = PRLRelationReadiness()) return completion(false, e);
    PRLRunRPC(std::make_shared<PRLQueryUserStateRPC>(user, completion));
}

void PRLSSSignalService::parseSignalMsg(const std::string& body, double seconds) {
    auto signal = PRLSSMessageFromSignal(body, seconds);
    if (!signal) {
        PRLLoge(kTag, "Parse msg for PRLPBAction_KNotifySignalMessage error: {}", "unreadable");
        return;
    }
    auto [message, fromUid] = *signal;
    PRLLogi(kTag, "Will noitfy receive message.type({}) from uid: {}", message->type(), fromUid);
    auto from = PRLUser::userWithID(fromUid);
    listeners_.notify([message = message, from](PRLSSSignalListener& l) { l.didReceiveMessage(message, from); });
}

void PRLSSSignalService::parse(const PRLPBMsg& msg, const std::shared_ptr<PRLMsgQueueSource>& source) {
    if (msg.action() != kSignalAction) return;
    if (source && source->mode() && source->mode()->isShared()) return;  // a channel's signal
    parseSignalMsg(msg.content(), double(msg.timestamp()) / 1000.0);
}

void PRLSSSignalService::didReceiveNotification(const std::string& serviceName, const std::string& functionName,
                                                const PRLBytes& data) {
    if (serviceName != "service_api_gateway" || functionName != "cim.proto.PushService.UnreliableIMPushMsg") return;
    PRLPBUnreliableIMPushMsgRequest r;
    if (!r.ParseFromArray(data.data(), int(data.size()))) {
        PRLLoge(kTag, "Receive error data for serviceName: {}, funcation: {}", serviceName, functionName);
        return;
    }
    if (!PRLPushIsForContext(r.region(), r.env_type(), r.env_name())) {
        PRLLogi(kTag, "It's not unreliable p2p signal message.");
        return;
    }
    if (r.msg().action() != kSignalAction) {
        PRLLoge(kTag, "Unregonized action for unreliable message");
        return;
    }
    parseSignalMsg(r.msg().content(), double(r.msg().timestamp()) / 1000.0);
}

void PRLSSSignalService::prepareService() { PRLMsgQueueService::instance().registerMsgParser(shared_from_this()); }

void PRLSSSignalService::openServiceWithCompletionHandler(PRLCompletionHandler completion) {
    PRLRegisterNotificationHandler(PRLContext::sharedContext().channel(), shared_from_this(), rollback_,
                                   "Close service");
    completion(std::nullopt);
}

void PRLSSSignalService::closeService() {
    PRLLogi(kTag, "Will close signal service");
    rollback_.flushWithcompletionHandler([](const std::string& n) { PRLLogi(kTag, "Flush finish for {}", n); });
}
