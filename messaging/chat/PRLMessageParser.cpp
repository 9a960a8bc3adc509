#include "messaging/chat/PRLMessageParser.h"

#include <map>

#include "messaging/core/PRLLog.h"
#include "messaging/proto/PRLPB.h"

namespace {
constexpr const char* kTag = "PRLMessageParser";

PRLData bytesOf(const std::string& s) { return PRLData(s.begin(), s.end()); }

template <class R>
bool parseReq(R& r, const std::string& content, const char* name) {
    if (r.ParseFromString(content)) return true;
    PRLLoge(kTag, "Can not parse the {} data which is from server, please check with the server. Log id: {}", name, 0);
    return false;
}

template <class R>
PRLContentPtr contentOf(const R& r) {
    auto c = PRLContent::contentWithEncodeDataForType(bytesOf(r.content()), r.msg_type());
    if (!c)
        PRLLoge(kTag, "Parse content data error, please check it, type: {} data: {}", r.msg_type(),
                PRLDataDescription(bytesOf(r.content())));
    return c;
}

PRLPushContent pushOf(const PRLPBOsPushMsg& p) {
    return PRLPushContent{p.title(), p.content(), p.icon(), bytesOf(p.payload())};
}

template <class R>
void extras(PRLMessage& m, const R& r) {
    m.setExtra(r.extension());
    m.setKvExtra(std::map<std::string, std::string>(r.extensions().begin(), r.extensions().end()));
}

PRLMessagePtr finish(PRLContentPtr content, PRLIdentifiablePtr receiver, PRLIdentifiablePtr sender, double ts,
                     const std::string& uuid, std::int32_t msgType, PRLMessageStateKind state) {
    auto m = std::make_shared<PRLMessage>(std::move(receiver));
    m->setContent(std::move(content));
    m->setMsgType(msgType);
    m->setSender(std::move(sender));
    m->setTimestamp(ts);
    m->setUuid(uuid);
    m->setState(PRLMessageState::make(state));
    return m;
}

PRLIdentifiablePtr user(std::int64_t id) { return PRLUser::userWithID(std::uint64_t(id)); }
PRLIdentifiablePtr group(std::int64_t id) { return PRLGroup::groupWithID(std::uint64_t(id)); }

// Typed-party requests whose parties are checked before the content.
template <class R>
PRLMessagePtr partiesFirst(const std::string& content, double ts, const char* name, const char* what, bool withPush,
                           bool withExtras) {
    R r;
    if (!parseReq(r, content, name)) return nullptr;
    auto recv = PRLMessageParser::makeIdentifiable(r.to_id_type(), std::uint64_t(r.to_id()));
    auto send = PRLMessageParser::makeIdentifiable(r.from_id_type(), std::uint64_t(r.from_id()));
    if (!recv || !send) {
        PRLLoge(kTag, "Unreignize the sender/reciver of the {} message, sender: {}, receiver: {}", what,
                r.from_id_type(), r.to_id_type());
        return nullptr;
    }
    auto c = contentOf(r);
    if (!c) return nullptr;
    auto m = finish(c, recv, send, ts, r.uuid(), r.msg_type(), PRLMessageStateKind::Archived);
    if constexpr (requires { r.os_push_msg(); }) {
        if (withPush) m->setPushContent(pushOf(r.os_push_msg()));
    }
    if constexpr (requires { r.extension(); }) {
        if (withExtras) extras(*m, r);
    }
    return m;
}

// Typed-party requests whose content comes first; a missing sender is allowed.
template <class R>
PRLMessagePtr contentFirst(const std::string& content, double ts, const char* name, const char* what, bool withPush,
                           bool withExtras) {
    R r;
    if (!parseReq(r, content, name)) return nullptr;
    auto c = contentOf(r);
    if (!c) return nullptr;
    auto send = PRLMessageParser::makeIdentifiable(r.from_id_type(), std::uint64_t(r.from_id()));
    auto recv = PRLMessageParser::makeIdentifiable(r.to_id_type(), std::uint64_t(r.to_id()));
    if (!recv || !send)
        PRLLoge(kTag, "Unreignize the sender/reciver of the {} message, sender: {}, receiver: {}", what,
                r.from_id_type(), r.to_id_type());
    if (!recv) return nullptr;
    auto m = finish(c, recv, send, ts, r.uuid(), r.msg_type(), PRLMessageStateKind::Archived);
    if constexpr (requires { r.os_push_msg(); }) {
        if (withPush) m->setPushContent(pushOf(r.os_push_msg()));
    }
    if constexpr (requires { r.extension(); }) {
        if (withExtras) extras(*m, r);
    }
    return m;
}

// User-addressed requests: content first, parties always made.
template <class R, class Recv>
PRLMessagePtr userChat(const std::string& content, double ts, const char* name, Recv receiverOf) {
    R r;
    if (!parseReq(r, content, name)) return nullptr;
    auto c = contentOf(r);
    if (!c) return nullptr;
    auto recv = receiverOf(r);
    if (!recv) return nullptr;
    auto m = finish(c, recv, user(r.from_uid()), ts, r.uuid(), r.msg_type(), PRLMessageStateKind::Archived);
    m->setPushContent(pushOf(r.os_push_msg()));
    extras(*m, r);
    return m;
}
}  // namespace

PRLIdentifiablePtr PRLMessageParser::makeIdentifiable(const std::string& type, std::uint64_t id) {
    if (type.empty()) return nullptr;
    auto slash = type.find('/');
    std::string first = type.substr(0, slash);
    if (first == "user") return PRLUser::userWithID(id);
    if (first == "group") return PRLGroup::groupWithID(id);
    if (first == "app") {
        std::string rest = slash == std::string::npos ? std::string() : type.substr(slash + 1);
        return PRLAppSession::appSessionWithType(rest.substr(0, rest.find('/')), id);
    }
    return nullptr;
}

PRLMessagePtr PRLMessageParser::parseP2PMessage(const std::string& content, double ts) {
    return userChat<PRLPBP2PChatRequest>(content, ts, "PRLPBP2PChatRequest",
                                         [](const PRLPBP2PChatRequest& r) { return user(r.to_uid()); });
}

PRLMessagePtr PRLMessageParser::parseGroupMessage(const std::string& content, double ts) {
    PRLPBGroupChatRequest r;
    if (!parseReq(r, content, "PRLPBGroupChatRequest")) return nullptr;
    auto c = contentOf(r);
    if (!c) return nullptr;
    auto m =
        finish(c, group(r.group_id()), user(r.from_uid()), ts, r.uuid(), r.msg_type(), PRLMessageStateKind::Archived);
    m->setPushContent(pushOf(r.os_push_msg()));
    extras(*m, r);
    return m;
}

PRLMessagePtr PRLMessageParser::parseFanOutMessage(const std::string& content, double ts) {
    PRLPBFanoutMPChatRequest r;
    if (!parseReq(r, content, "PRLPBFanoutMPChatRequest")) return nullptr;
    auto recv = makeIdentifiable(r.to_id_type(), std::uint64_t(r.to_id()));
    if (!recv) {
        PRLLoge(kTag, "Unreignize the sender/reciver of the fanout message, sender: {}, receiver: {}", r.from_id_type(),
                r.to_id_type());
        return nullptr;
    }
    auto c = contentOf(r);
    if (!c) return nullptr;
    auto m = finish(c, recv, user(r.from_id()), ts, r.uuid(), r.msg_type(), PRLMessageStateKind::Archived);
    m->setPushContent(pushOf(r.os_push_msg()));
    extras(*m, r);
    return m;
}

PRLMessagePtr PRLMessageParser::parseRevokeMessage(const std::string& content, double ts) {
    PRLPBRevokeMPChatRequest r;
    if (!parseReq(r, content, "PRLPBRevokeMPChatRequest")) return nullptr;
    auto send = makeIdentifiable(r.from_id_type(), std::uint64_t(r.from_id()));
    auto recv = makeIdentifiable(r.to_id_type(), std::uint64_t(r.to_id()));
    if (!recv) {
        PRLLoge(kTag, "Unreignize the reciver of the revoke message, type: {}", r.to_id_type());
        return nullptr;
    }
    auto m = finish(nullptr, recv, send, ts, r.uuid(), 0, PRLMessageStateKind::Revoked);
    m->setExtra(r.extra());
    return m;
}

PRLMessagePtr PRLMessageParser::parseMultiCastMessage(const std::string& content, double ts) {
    return partiesFirst<PRLPBMultiCastMPChatRequest>(content, ts, "PRLPBMultiCastMPChatRequest",
                                                     "multicaset appsession", true, true);
}

PRLMessagePtr PRLMessageParser::parseModifyMessage(const std::string& content, double ts) {
    return partiesFirst<PRLPBModifyMPChatRequest>(content, ts, "PRLPBModifyMPChatRequest", "modify", false, true);
}

PRLMessagePtr PRLMessageParser::parseReeditMessage(const std::string& content, double ts) {
    return partiesFirst<PRLPBChatMessageModifiedRequest>(content, ts, "PRLPBChatMessageModifiedRequest", "reedit",
                                                         false, false);
}

PRLMessagePtr PRLMessageParser::parseBatchP2PMessage(const std::string& content, double ts) {
    return userChat<PRLPBBatchP2PChatRequest>(content, ts, "PRLPBBatchP2PChatRequest",
                                              [](const auto&) -> PRLIdentifiablePtr { return PRLUser::getMe(); });
}

PRLMessagePtr PRLMessageParser::parseMuticastP2PMessage(const std::string& content, double ts) {
    return userChat<PRLPBMultiCastP2PChatRequest>(content, ts, "PRLPBMultiCastP2PChatRequest",
                                                  [](const auto&) -> PRLIdentifiablePtr { return PRLUser::getMe(); });
}

PRLMessagePtr PRLMessageParser::parseBatchAppSessionMessage(const std::string& content, double ts) {
    return contentFirst<PRLPBBatchMPChatRequest>(content, ts, "PRLPBBatchMPChatRequest", "batch appsession", true,
                                                 true);
}

PRLMessagePtr PRLMessageParser::parseBroadcastAppSessionMessage(const std::string& content, double ts) {
    return contentFirst<PRLPBBroadCastMPChatRequest>(content, ts, "PRLPBBroadCastMPChatRequest", "broadcast appsession",
                                                     false, true);
}

PRLMessagePtr PRLMessageParser::parseInsertHistoryMessage(const std::string& content, double ts) {
    return contentFirst<PRLPBInsertChatHistoryRequest>(content, ts, "PRLPBInsertChatHistoryRequest", "insert history",
                                                       false, false);
}

PRLMessagePtr PRLMessageParser::parseRevokeP2PMessage(const std::string& content, double ts) {
    PRLPBRevokeP2PChatRequest r;
    if (!parseReq(r, content, "PRLPBRevokeP2PChatRequest")) return nullptr;
    auto m = finish(nullptr, user(r.to_uid()), user(r.from_uid()), ts, r.uuid(), 0, PRLMessageStateKind::Revoked);
    extras(*m, r);
    return m;
}

PRLMessagePtr PRLMessageParser::parseBatchNotificationMessage(const std::string& content, double ts) {
    PRLPBBatchNotifyRequest r;
    if (!parseReq(r, content, "PRLPBBatchNotifyRequest")) return nullptr;
    auto recv = PRLUser::getMe();
    if (!recv) return nullptr;
    return finish(std::make_shared<PRLNotificationContent>(bytesOf(r.content())), recv, user(r.from_uid()), ts,
                  r.uuid(), PRLUnknownMsgType, PRLMessageStateKind::Archived);
}

PRLMessagePtr PRLMessageParser::parseGroupNotificationMessage(const std::string& content, double ts) {
    PRLPBGroupNotifyRequest r;
    if (!parseReq(r, content, "PRLPBGroupNotifyRequest")) return nullptr;
    return finish(std::make_shared<PRLNotificationContent>(bytesOf(r.content())), group(r.group_id()),
                  user(r.from_uid()), ts, r.uuid(), PRLUnknownMsgType, PRLMessageStateKind::Archived);
}

PRLMessagePtr PRLMessageParser::parseContent(const std::string& content, double ts, std::int32_t action) {
    using Parse = PRLMessagePtr (*)(const std::string&, double);
    static const std::map<std::int32_t, Parse> kByAction = {
        {3000, &parseP2PMessage},
        {3001, &parseGroupMessage},
        {3002, &parseFanOutMessage},
        {3003, &parseRevokeMessage},
        {3004, &parseMultiCastMessage},
        {3005, &parseModifyMessage},
        {3006, &parseReeditMessage},
        {3007, &parseBatchP2PMessage},
        {3008, &parseMuticastP2PMessage},
        {3009, &parseBatchAppSessionMessage},
        {3010, &parseBroadcastAppSessionMessage},
        {3012, &parseInsertHistoryMessage},
        {3015, &parseRevokeP2PMessage},
        {6001, &parseBatchNotificationMessage},
        {6002, &parseGroupNotificationMessage},
    };
    auto it = kByAction.find(action);
    return it != kByAction.end() ? it->second(content, ts) : nullptr;
}
