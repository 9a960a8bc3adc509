#include "messaging/chat/PRLChatService.h"

#include "messaging/chat/PRLMediaContent.h"

#include <algorithm>

#include "messaging/chat/PRLMessageParser.h"
#include "messaging/core/PRLContext.h"
#include "messaging/core/PRLLog.h"
#include "messaging/core/PRLUtil.h"
#include "messaging/core/Parlen.h"

namespace {
constexpr const char* kTag = "PRLChatService";

bool signedIn() {
    auto me = PRLUser::getMe();
    return Parlen::state() == PRLStateOpened && me && !me->isAnonymous();
}

PRLCompletionHandler onMain(PRLCompletionHandler c) {
    auto done = PRLOrDefault(std::move(c));
    return [done](const PRLError& e) { PRLExecuteOnMainQueue([done, e] { done(e); }); };
}

std::string bytesToString(const std::optional<PRLData>& d) {
    return d ? std::string(d->begin(), d->end()) : std::string();
}
}  // namespace

std::shared_ptr<PRLChatService> PRLChatService::instancePtr() {
    static auto s = std::make_shared<PRLChatService>();
    return s;
}
PRLChatService& PRLChatService::instance() { return *instancePtr(); }
PRL_REGISTER_SERVICE(PRLChatService)

std::string PRLChatService::targetKey(const PRLIdentifiable& t) { return t.clsString() + "_" + std::to_string(t.ID()); }

std::size_t PRLChatService::sendingCount() const {
    std::lock_guard<std::recursive_mutex> g(sendingMu_);
    return sendingMessages_.size();
}

// ---- plug-ins and observers ----

void PRLChatService::registerSendingAdapter(PRLSendingAdapter adapter) {
    std::lock_guard<std::mutex> g(pluginMu_);
    sendingAdapters_.push_back(std::move(adapter));
}
void PRLChatService::registerNotificationMsgParser(PRLNotificationMsgParser parser) {
    std::lock_guard<std::mutex> g(pluginMu_);
    notificationMsgParsers_.push_back(std::move(parser));
}

void PRLChatService::addMessageObserver(const std::shared_ptr<PRLMessageObserver>& o, const PRLIdentifiablePtr& t) {
    if (!o) {
        PRLLoge(kTag, "Add message observer is nil...");
        return;
    }
    std::lock_guard<std::mutex> g(obsMu_);
    PRLAddWeak(t ? targetToMessageObservers_[targetKey(*t)] : allMessageObservers_, o);
}
void PRLChatService::removeMessageObserver(const std::shared_ptr<PRLMessageObserver>& o, const PRLIdentifiablePtr& t) {
    if (!o) {
        PRLLoge(kTag, "Remove message observer is nil...");
        return;
    }
    std::lock_guard<std::mutex> g(obsMu_);
    PRLRemoveWeak(t ? targetToMessageObservers_[targetKey(*t)] : allMessageObservers_, o);
}
void PRLChatService::addStateObserver(const std::shared_ptr<PRLMessageStateObserver>& o, const PRLMessagePtr& m) {
    if (!o) {
        PRLLoge(kTag, "Add state observer is nil...");
        return;
    }
    if (m && !m->uuid()) {
        PRLLoge(kTag, "Add state observer before sending...");
        return;
    }
    std::lock_guard<std::mutex> g(obsMu_);
    PRLAddWeak(m ? uuidToStateObservers_[*m->uuid()] : allStateObservers_, o);
}
void PRLChatService::removeStateObserver(const std::shared_ptr<PRLMessageStateObserver>& o, const PRLMessagePtr& m) {
    if (!o) {
        PRLLoge(kTag, "Remove state observer is nil...");
        return;
    }
    if (m && !m->uuid()) {
        PRLLoge(kTag, "Remove state observer before sending...");
        return;
    }
    std::lock_guard<std::mutex> g(obsMu_);
    if (!m) {
        PRLRemoveWeak(allStateObservers_, o);
        return;
    }
    auto it = uuidToStateObservers_.find(*m->uuid());
    if (it == uuidToStateObservers_.end()) return;
    PRLRemoveWeak(it->second, o);
    if (it->second.empty()) uuidToStateObservers_.erase(it);
}

void PRLChatService::iterateMessageObserverUsingBlock(const std::function<void(PRLMessageObserver&)>& call,
                                                      const PRLIdentifiablePtr& target) {
    std::vector<std::weak_ptr<PRLMessageObserver>> list;
    {
        std::lock_guard<std::mutex> g(obsMu_);
        if (target) {
            auto it = targetToMessageObservers_.find(targetKey(*target));
            if (it != targetToMessageObservers_.end()) list = it->second;
        }
        list.insert(list.end(), allMessageObservers_.begin(), allMessageObservers_.end());
    }
    for (auto& w : list)
        if (auto o = w.lock()) PRLExecuteOnMainQueue([o, call] { call(*o); });
}

void PRLChatService::iterateStateObserverUsingBlock(const std::function<void(PRLMessageStateObserver&)>& call,
                                                    const std::string& uuid) {
    std::vector<std::weak_ptr<PRLMessageStateObserver>> list;
    {
        std::lock_guard<std::mutex> g(obsMu_);
        auto it = uuidToStateObservers_.find(uuid);
        if (it != uuidToStateObservers_.end()) list = it->second;
        list.insert(list.end(), allStateObservers_.begin(), allStateObservers_.end());
    }
    for (auto& w : list)
        if (auto o = w.lock()) PRLExecuteOnMainQueue([o, call] { call(*o); });
}

void PRLChatService::setState(PRLMessageStatePtr state, const PRLMessagePtr& message) {
    auto self = shared_from_this();
    PRLExecuteOnMainQueue([self, state, message] {
        PRLLogi(kTag, "setState: {}, message: {}", state ? state->name() : "(null)", message->description());
        message->setState(state);
        self->iterateMessageObserverUsingBlock([message](PRLMessageObserver& o) { o.didUpdateMessage(message); },
                                               message->target());
        self->iterateStateObserverUsingBlock(
            [message, state](PRLMessageStateObserver& o) { o.didMessageUpdateState(message, state); },
            message->uuid().value_or(""));
    });
}

// ---- sending ----

void PRLChatService::sendMessage(const PRLMessagePtr& message, PRLCompletionHandler completion) {
    auto done = onMain(std::move(completion));
    if (!signedIn()) {
        done(prl_errorWithCode(PRLBadUserErrorCode, "User not login or using anonymous mode."));
        return;
    }
    if (!message || !message->receiver()) {
        auto text = PRLFormat("Ignore the invalidate message, the receiver can not be nil, message: {}",
                              message ? message->description() : std::string("(null)"));
        PRLLoge(kTag, "{}", text);
        done(prl_errorWithCode(PRLInvalidParameterErrorCode, text));
        return;
    }
    if (message->state() && message->state()->kind == PRLMessageStateKind::Archived) {
        auto text = PRLFormat("Ignore the archived message, message: {}", message->description());
        PRLLoge(kTag, "{}", text);
        done(prl_errorWithCode(PRLInvalidParameterErrorCode, text));
        return;
    }
    message->setSender(PRLUser::getMe());
    message->setTimestamp(PRLCurrentTimestamp());
    if (!message->state()) {
        message->setUuid(PRLNewUUID());
        setState(PRLMessageState::make(PRLMessageStateKind::Init), message);
    } else if (message->state()->kind == PRLMessageStateKind::Failed) {
        setState(PRLMessageState::make(PRLMessageStateKind::Init), message);
    }
    PRLLogi(kTag, "{} message: {}", "-[PRLChatService sendMessage:completionHandler:]", message->description());
    iterateMessageObserverUsingBlock([message](PRLMessageObserver& o) { o.willSendMessage(message); },
                                     message->target());
    {
        std::lock_guard<std::recursive_mutex> g(sendingMu_);
        bool held = false;
        for (auto& m : sendingMessages_) held = held || m->isEqual(*message);
        if (!held) sendingMessages_.push_back(message);
    }
    auto preparable = std::dynamic_pointer_cast<PRLContentPreparable>(message->content());
    if (!preparable) {
        deliver(message, done);
        return;
    }
    // Media contents upload their files first; each report moves the message
    // to content-preparing with the progress. The message (and its content)
    // stays alive in the handlers until the preparation ends.
    auto self = shared_from_this();
    preparable->prepareWithStateChangeHandler(
        [self, message](float progress) {
            auto state = PRLMessageState::make(PRLMessageStateKind::ContentPreparing);
            state->progress = progress;
            self->setState(state, message);
        },
        [self, message, done](const PRLError& error) {
            if (error)
                self->finish(message, error, done);
            else
                self->deliver(message, done);
        });
}

void PRLChatService::deliver(const PRLMessagePtr& message, PRLCompletionHandler done) {
    setState(PRLMessageState::make(PRLMessageStateKind::Delivering), message);
    auto self = shared_from_this();
    PRLCompletionHandler finishing = [self, message, done](const PRLError& e) { self->finish(message, e, done); };
    std::shared_ptr<PRLRPC> rpc = makeSendingRPC(message, finishing);
    if (!rpc) {
        done(prl_errorWithCode(PRLInvalidParameterErrorCode,
                               "The message is unsupport, please check the module is loaded."));
        return;
    }
    if (auto ch = PRLContext::sharedContext().channel())
        ch->runRPC(rpc);
    else
        finishing(prl_errorWithCode(PRLNetworkNotFoundErrorCode, "The network is not correct, please check."));
}

std::shared_ptr<PRLRPC> PRLChatService::makeSendingRPC(const PRLMessagePtr& message, PRLCompletionHandler completion) {
    std::vector<PRLSendingAdapter> adapters;
    {
        std::lock_guard<std::mutex> g(pluginMu_);
        adapters = sendingAdapters_;
    }
    for (auto& a : adapters)
        if (auto rpc = a(message, completion)) return rpc;
    return nullptr;
}

void PRLChatService::finish(const PRLMessagePtr& message, const PRLError& givenError, PRLCompletionHandler done) {
    PRLError error = givenError;
    if (error && error->code == PRLTimeoutErrorCode && message->uuid()) {
        // The server's own copy came before the answer timed out: it has the
        // message, so the send succeeded.
        std::lock_guard<std::recursive_mutex> g(sendingMu_);
        auto it = std::find(confirmedUuids_.begin(), confirmedUuids_.end(), *message->uuid());
        if (it != confirmedUuids_.end()) {
            confirmedUuids_.erase(it);
            error.reset();
        }
    }
    if (error) {
        if (error->code != PRLTimeoutErrorCode) {
            std::lock_guard<std::recursive_mutex> g(sendingMu_);
            sendingMessages_.erase(std::remove_if(sendingMessages_.begin(), sendingMessages_.end(),
                                                  [&](auto& m) { return m->isEqual(*message); }),
                                   sendingMessages_.end());
        }
        setState(PRLMessageState::make(PRLMessageStateKind::Failed, error), message);
    } else {
        setState(PRLMessageState::make(PRLMessageStateKind::Archived), message);
    }
    done(error);
    iterateMessageObserverUsingBlock([message](PRLMessageObserver& o) { o.didSendMessage(message); },
                                     message->target());
}

void PRLChatService::forwardMessage(const PRLMessagePtr& message, const std::vector<PRLIdentifiablePtr>& targets) {
    if (!signedIn() || !message) return;
    std::string names;
    for (const auto& t : targets) names += (names.empty() ? "" : ",") + (t ? t->description() : std::string("(null)"));
    PRLLogi(kTag, "{} targets: {}, message: {}", "-[PRLChatService forwardMessage:toTargets:]", names,
            message->description());
    for (auto& t : targets)
        if (auto m = PRLMessage::messageWithContent(message->content(), t)) sendMessage(m, nullptr);
}

void PRLChatService::revokeMessage(const PRLMessagePtr& message, PRLCompletionHandler completion) {
    auto done = onMain(std::move(completion));
    if (!signedIn()) {
        done(prl_errorWithCode(PRLBadUserErrorCode, "User not login or using anonymous mode."));
        return;
    }
    auto me = PRLUser::getMe();
    if (!message || !message->sender() || !message->sender()->isEqual(*me) ||
        !std::dynamic_pointer_cast<PRLUser>(message->receiver())) {
        PRLLoge(kTag, "Can't revoke message: {} for sender is not currentUser: {}",
                message ? message->description() : std::string("(null)"), me->description());
        done(prl_errorWithCode(PRLInvalidParameterErrorCode, "Can't revoke message which is not send by curren user."));
        return;
    }
    PRLLogi(kTag, "Will revoke message: {}", message->description());
    auto self = shared_from_this();
    PRLCompletionHandler finished = [self, message, done](const PRLError& e) {
        PRLLogi(kTag, "revoke message({}) finished, error: {}", message->description(), e);
        if (!e) self->notifyRevokeMessageIfNeeded(message);
        done(e);
    };
    // Without a channel the request never runs: it finishes at once with the
    // network error, as a send does, so the caller is not left waiting.
    if (auto ch = PRLContext::sharedContext().channel())
        ch->runRPC(PRLRevokeP2PMessageRPC::rpcWithMessage(message, finished));
    else
        finished(prl_errorWithCode(PRLNetworkNotFoundErrorCode, "The network is not correct, please check."));
}

void PRLChatService::notifyRevokeMessageIfNeeded(const PRLMessagePtr& message) {
    auto self = shared_from_this();
    PRLWorkQueue()->async([self, message] {
        auto& list = self->revokedMessages_;
        auto it = std::find_if(list.begin(), list.end(), [&](auto& m) { return m->isEqual(*message); });
        if (it != list.end()) {
            list.erase(it);
            return;
        }
        self->iterateMessageObserverUsingBlock(
            [message](PRLMessageObserver& o) {
                message->setState(PRLMessageState::make(PRLMessageStateKind::Revoked));
                o.didRevokeMessage(message);
            },
            message->target());
        if (list.size() >= 10) list.erase(list.begin(), list.end() - 9);
        list.push_back(message);
    });
}

// ---- receiving ----

void PRLChatService::parse(const PRLPBMsg& msg, const std::shared_ptr<PRLMsgQueueSource>&) {
    std::lock_guard<std::recursive_mutex> g(sendingMu_);
    PRLLogi(kTag, "need to parse msg: action {} seqId {}", msg.action(), msg.seq_id());
    auto m = PRLMessageParser::parseContent(msg.content(), double(msg.timestamp()) / 1000.0, msg.action());
    if (!m) return;
    if (msg.action() == 3003 || msg.action() == 3015) {
        PRLLogi(kTag, "Receive the revoke message");
        notifyRevokeMessageIfNeeded(m);
    } else if (msg.action() == 3005) {
        PRLLogi(kTag, "Receive the Re-edit message");
    } else {
        dispatchMessage(m);
    }
}

void PRLChatService::didReceiveNotification(const std::string& s, const std::string& f, const PRLBytes& data) {
    std::vector<PRLNotificationMsgParser> parsers;
    {
        std::lock_guard<std::mutex> g(pluginMu_);
        parsers = notificationMsgParsers_;
    }
    for (auto& p : parsers)
        if (auto m = p(s, f, data)) dispatchMessage(m);
}

void PRLChatService::dispatchMessage(const PRLMessagePtr& message) {
    if (!message) return;
    std::lock_guard<std::recursive_mutex> g(sendingMu_);
    PRLLogi(kTag, "Dispatch message: {}", message->description());
    auto it =
        std::find_if(sendingMessages_.begin(), sendingMessages_.end(), [&](auto& m) { return m->isEqual(*message); });
    if (it != sendingMessages_.end()) {
        auto held = *it;
        sendingMessages_.erase(it);
        if (held->state() && held->state()->kind == PRLMessageStateKind::Failed && held->state()->error &&
            held->state()->error->code == PRLTimeoutErrorCode) {
            PRLLogi(kTag, "parsed timeout message");
            setState(message->state(), held);
        } else if (held->uuid()) {
            // Still waiting for the answer: if that times out, the copy has
            // already shown that the server took the message.
            confirmedUuids_.push_back(*held->uuid());
            if (confirmedUuids_.size() > 64) confirmedUuids_.erase(confirmedUuids_.begin());
        }
        return;
    }
    iterateMessageObserverUsingBlock(
        [message](PRLMessageObserver& o) {
            o.willReceiveMessage(message);
            o.didReceiveMessage(message);
        },
        message->target());
}

// ---- service ----

void PRLChatService::prepareService() {
    registerSendingAdapter([](const PRLMessagePtr& m, PRLCompletionHandler c) -> std::shared_ptr<PRLRPC> {
        if (!std::dynamic_pointer_cast<PRLUser>(m->receiver())) return nullptr;
        return PRLSendP2PMessageRPC::rpcWithMessage(m, std::move(c));
    });
    registerSendingAdapter([](const PRLMessagePtr& m, PRLCompletionHandler c) -> std::shared_ptr<PRLRPC> {
        if (!std::dynamic_pointer_cast<PRLAppSession>(m->receiver())) return nullptr;
        return PRLSendAppSessionMessageRPC::rpcWithMessage(m, std::move(c));
    });
    PRLMsgQueueService::instance().registerMsgParser(shared_from_this());
}

void PRLChatService::openServiceWithCompletionHandler(PRLCompletionHandler completion) {
    if (auto ch = PRLContext::sharedContext().channel()) ch->registerNotificationHandler(shared_from_this());
    completion(std::nullopt);
}

void PRLChatService::closeService() {
    // The revocations already announced are kept: the server's copy of a
    // revocation made before the close still arrives once after the reopen,
    // and is told no second time.
    if (auto ch = PRLContext::sharedContext().channel()) ch->unregisterNotificationHandler(shared_from_this());
}

// ---- sending calls ----

namespace {
template <class R>
void fillCommon(R& r, const PRLMessage& m) {
    r.set_log_id(PRLGenerateLogId());
    r.set_app_id(static_cast<std::int64_t>(PRLContext::sharedContext().appId()));
    r.set_from_uid(static_cast<std::int64_t>(m.sender() ? m.sender()->ID() : 0));
    r.set_uuid(m.uuid().value_or(""));
    r.set_extension(m.extra().value_or(""));
    r.mutable_extensions()->insert(m.kvExtra().begin(), m.kvExtra().end());
}
// The registry's type and body; a message without a content has the type of
// no content class, 2147483647, and an empty body.
template <class R>
void fillContent(R& r, const PRLMessage& m) {
    if (!m.content()) {
        r.set_msg_type(PRLUnknownMsgType);
        return;
    }
    r.set_msg_type(PRLContent::typeForContent(*m.content()));
    r.set_content(bytesToString(PRLContent::encodeDataWithContent(*m.content())));
}
}  // namespace

std::unique_ptr<google::protobuf::Message> PRLSendP2PMessageRPC::request() {
    auto r = std::make_unique<PRLPBP2PChatRequest>();
    fillCommon(*r, *message_);
    r->set_to_uid(static_cast<std::int64_t>(message_->receiver()->ID()));
    fillContent(*r, *message_);
    auto* push = r->mutable_os_push_msg();
    auto pc = message_->pushContent().value_or(PRLPushContent{});
    push->set_title(pc.title.value_or(""));
    push->set_content(pc.content.value_or(""));
    push->set_payload(bytesToString(pc.payload));
    push->set_icon(pc.icon.value_or(""));
    return r;
}

void PRLSendP2PMessageRPC::handleTypedResponse(const PRLPBP2PChatResponse& r) {
    // An answer without a server time keeps the local send time: a zero
    // time would put the message at 1970.
    if (r.timestamp() != 0) message_->setTimestamp(double(r.timestamp()) / 1000.0);
    completion_(std::nullopt);
}

std::unique_ptr<google::protobuf::Message> PRLSendAppSessionMessageRPC::request() {
    auto r = std::make_unique<PRLPBAppSessionChatRequest>();
    fillCommon(*r, *message_);
    auto s = std::dynamic_pointer_cast<PRLAppSession>(message_->receiver());
    r->set_to_id_type("app/" + (s ? s->type().value_or("") : std::string()));
    r->set_to_id(static_cast<std::int64_t>(message_->receiver()->ID()));
    fillContent(*r, *message_);
    return r;
}

std::unique_ptr<google::protobuf::Message> PRLRevokeP2PMessageRPC::request() {
    auto r = std::make_unique<PRLPBRevokeP2PChatRequest>();
    r->set_log_id(PRLGenerateLogId());
    r->set_app_id(static_cast<std::int64_t>(PRLContext::sharedContext().appId()));
    r->set_from_uid(static_cast<std::int64_t>(message_->sender() ? message_->sender()->ID() : 0));
    r->set_to_uid(static_cast<std::int64_t>(message_->receiver()->ID()));
    r->set_uuid(message_->uuid().value_or(""));
    r->set_timestamp(static_cast<std::int64_t>(message_->timestamp() * 1000.0));
    r->set_extension(message_->extra().value_or(""));
    r->mutable_extensions()->insert(message_->kvExtra().begin(), message_->kvExtra().end());
    return r;
}
