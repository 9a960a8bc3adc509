#include "messaging/roaming/PRLRoamingService.h"

#include "messaging/chat/PRLMessageParser.h"
#include "messaging/core/PRLContext.h"
#include "messaging/core/PRLLog.h"
#include "messaging/core/PRLUtil.h"

namespace {
constexpr const char* kTag = "PRLRoamingService";

// Completions run on the main queue; an absent one drops the result.
template <class F, class... A>
void onMain(const F& completion, A... args) {
    if (!completion) return;
    PRLExecuteOnMainQueue([completion, args...] { completion(args...); });
}

// Bytes as hexadecimal digits in angle brackets, as the message texts show
// a payload: the content need not be text.
std::string bytesText(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out = "<";
    for (char b : bytes) {
        out += digits[std::uint8_t(b) >> 4];
        out += digits[std::uint8_t(b) & 15];
    }
    return out + ">";
}

PRLMessagePtr parsedMessage(const std::string& content, std::int64_t timestampMs, std::int32_t action) {
    auto m = PRLMessageParser::parseContent(content, double(timestampMs) / 1000.0, action);
    if (!m) PRLLoge(kTag, "Parse message error for action: {}, content: {}", action, bytesText(content));
    return m;
}
}  // namespace

PRL_REGISTER_SERVICE(PRLRoamingService)

PRLRoamingService& PRLRoamingService::instance() { return *instancePtr(); }
std::shared_ptr<PRLRoamingService> PRLRoamingService::instancePtr() {
    static auto s = std::make_shared<PRLRoamingService>();
    return s;
}

std::string PRLRoamingChatInfo::description() const {
    return PRLFormat("RoamingChatInfo{target: {}, unreadNum: {}, latestMessage: {}}",
                     target ? target->description() : "(null)", unreadNum,
                     latestMessage ? latestMessage->description() : "(null)");
}

void PRLRoamingService::fetchMessages(const PRLIdentifiablePtr& target,
                                      const std::optional<PRLMessageFetchClauses>& clauses,
                                      PRLRoamingMessagesCompletion completion) {
    using List = std::optional<std::vector<PRLMessagePtr>>;
    if (!target) {
        onMain(completion, List{}, false, 0.0,
               PRLError{prl_errorWithCode(PRLInvalidParameterErrorCode, "Target can not be nil, please check it.")});
        return;
    }
    if (!clauses) {
        onMain(completion, List{}, false, 0.0,
               PRLError{prl_errorWithCode(PRLInvalidParameterErrorCode, "Clauses can not be nil, please check it.")});
        return;
    }
    PRLRunRPC(std::make_shared<PRLFetchRambleMessagesRPC>(
        target, *clauses,
        [completion](const std::optional<std::vector<PRLPBHistoryMsg>>& msgs, bool hasMore, double next,
                     const PRLError& e) {
            if (e) return onMain(completion, List{}, false, 0.0, e);
            std::vector<PRLMessagePtr> out;
            for (auto& h : *msgs)
                if (auto m = parsedMessage(h.content(), h.timestamp(), h.action())) out.push_back(m);
            onMain(completion, List{out}, hasMore, next, PRLError{});
        }));
}

void PRLRoamingService::fetchChats(PRLRoamingChatsCompletion completion) {
    PRLRunRPC(std::make_shared<PRLFetchRambleChatRPC>(
        PRLUser::getMe(), [completion](const std::optional<std::vector<PRLRoamingChat>>& chats, const PRLError& e) {
            onMain(completion, chats, e);
        }));
}

void PRLRoamingService::fetchChatInfoList(const std::vector<PRLRoamingChat>& chats,
                                          PRLRoamingChatInfoCompletion completion) {
    using List = std::optional<std::vector<PRLRoamingChatInfo>>;
    std::string list;
    for (const auto& c : chats) list += (list.empty() ? "" : ", ") + c.description();
    PRLLogi(kTag, "{}", "(" + list + ")");
    PRLRunRPC(std::make_shared<PRLFetchRambleChatInfoRPC>(
        PRLUser::getMe(), chats,
        [completion](const std::optional<std::vector<PRLPBChatAttr>>& attrs, const PRLError& e) {
            if (e) return onMain(completion, List{}, e);
            std::vector<PRLRoamingChatInfo> out;
            for (auto& a : *attrs) {
                PRLRoamingChatInfo info;
                info.target =
                    PRLIdentifiableHelper::makeIdentifiable(a.chat_id().id_type(), std::uint64_t(a.chat_id().id()));
                // A chat without a last message reads as an empty one, which
                // the parser refuses like any unreadable message.
                info.latestMessage =
                    parsedMessage(a.last_msg().content(), a.last_msg().timestamp(), a.last_msg().action());
                if (!info.latestMessage) continue;
                info.unreadNum = std::uint64_t(std::max(0, a.unread_count()));
                PRLLogi(kTag, "{}", info.description());
                out.push_back(std::move(info));
            }
            onMain(completion, List{out}, PRLError{});
        }));
}

void PRLRoamingService::addChat(const PRLIdentifiablePtr& target, PRLCompletionHandler completion) {
    PRLRunRPC(
        std::make_shared<PRLAddRambleChatRPC>(target, [completion](const PRLError& e) { onMain(completion, e); }));
}

void PRLRoamingService::deleteChat(const PRLIdentifiablePtr& target, PRLCompletionHandler completion) {
    PRLRunRPC(
        std::make_shared<PRLDeleteRambleChatRPC>(target, [completion](const PRLError& e) { onMain(completion, e); }));
}

void PRLRoamingService::addRoamingObserver(const std::shared_ptr<PRLRoamingObserver>& o) {
    std::lock_guard<std::recursive_mutex> g(obsMu_);
    PRLAddWeak(roamingObservers_, o);
}

void PRLRoamingService::removeRoamingObserver(const std::shared_ptr<PRLRoamingObserver>& o) {
    if (!o) return;
    std::lock_guard<std::recursive_mutex> g(obsMu_);
    PRLRemoveWeak(roamingObservers_, o);
}

void PRLRoamingService::parse(const PRLPBMsg& msg, const std::shared_ptr<PRLMsgQueueSource>&) {
    if (msg.action() == cim::proto::KNotifyChatAttrChanged) parseChatAttrChangedMsg(msg);
}

void PRLRoamingService::parseChatAttrChangedMsg(const PRLPBMsg& msg) {
    cim::proto::NotifyChatAttrChangedRequest r;
    if (!r.ParseFromString(msg.content())) {
        PRLLoge(kTag,
                "Can't parse PRLPBNotifyChatAttrChangedRequest the data from the server, please check it, msg: {}",
                msg.ShortDebugString());
        return;
    }
    std::vector<PRLIdentifiablePtr> targets;
    for (auto& id : r.chat_id())
        if (auto t = PRLIdentifiableHelper::makeIdentifiable(id.id_type(), std::uint64_t(id.id())))
            targets.push_back(t);
    std::lock_guard<std::recursive_mutex> g(obsMu_);
    auto list = roamingObservers_;
    for (auto& w : list)
        if (auto o = w.lock()) PRLExecuteOnMainQueue([o, targets] { o->onRoamingChatInfoDidChanged(targets); });
}

void PRLRoamingService::prepareService() { PRLMsgQueueService::instance().registerMsgParser(shared_from_this()); }
