#include "testing/messaging_peer/MessagingPeer.h"

#include <chrono>

#include "messaging/proto/PRLPB.h"
#include "testing/signalling_peer/PeerCodec.h"

namespace orvane::testing {

namespace {
constexpr const char* kProxyPrefix = "cim.proto.ProxyService.";
constexpr const char* kGateway = "service_api_gateway";
constexpr std::uint64_t kRoomGroupType = 0x80000000ull;

std::span<const std::uint8_t> span(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

template <class M>
RpcAnswer answer(const M& m) {
    RpcAnswer a;
    a.data = m.SerializeAsString();
    return a;
}

template <class Res>
RpcAnswer coded(std::int32_t code, const std::string& msg) {
    Res r;
    r.set_code(code);
    r.set_msg(msg);
    return answer(r);
}

// The common operator answer: u32, u32, u64, roomId, resCode, props, msg.
Bytes operatorRes(std::uint32_t roomId, std::uint32_t code, const StringMap& props = {}, const std::string& msg = {}) {
    PeerWriter w;
    w.u32(0).u32(0).u64(0).u32(roomId).u32(code).map(props).str16(msg);
    return w.take();
}

void putUids(PeerWriter& w, const std::set<std::uint64_t>& ids) {
    w.u32(std::uint32_t(ids.size()));
    for (auto id : ids) w.u64(id);
}

RpcAnswer raw(const Bytes& b) {
    RpcAnswer a;
    a.data.assign(b.begin(), b.end());
    return a;
}
}  // namespace

MessagingPeer::MessagingPeer() : MessagingPeer(Options{}) {}
MessagingPeer::MessagingPeer(Options o) : opt_(std::move(o)) {
    nowMs_ = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                 .count();
    appId_ = opt_.appId;
}
MessagingPeer::~MessagingPeer() = default;

void MessagingPeer::install(ServicePeer& service, SignallingPeer& signalling) {
    signalling_ = &signalling;
    static const char* proxyFns[] = {"PullMsg",
                                     "GetMaxSeqId",
                                     "PullGroupSysMsg",
                                     "GetGrpSysMaxSeqId",
                                     "GetMaxAcquiredSeqID",
                                     "SetMaxAcquiredSeqID",
                                     "GetMaxAcquiredGroupSeqID",
                                     "SetMaxAcquiredGroupSeqID",
                                     "SetUserTags",
                                     "P2PChat",
                                     "AppSessionChat",
                                     "RevokeP2PChat",
                                     "ListBuddy",
                                     "GetBlacklist",
                                     "GetOssToken",
                                     "ReverseListChatHistory",
                                     "ReverseCountChatHistory",
                                     "GetChatList",
                                     "GetChatAttr",
                                     "AddChat",
                                     "DeleteChat",
                                     "AcceptAddBuddy",
                                     "RejectAddBuddy",
                                     "DeleteBuddy",
                                     "AddBlacklist",
                                     "RemoveBlacklist",
                                     "P2PSignal",
                                     "CheckUserIsOnline"};
    for (auto fn : proxyFns)
        service.setRpcHandler(opt_.proxyServer, std::string(kProxyPrefix) + fn,
                              [this](const RpcCall& c) { return handle(c); });
    static const std::pair<const char*, const char*> roomFns[] = {{"auther", "JoinChatRoom"},
                                                                  {"auther", "LeaveChatRoom"},
                                                                  {"auther", "CreateChatRoom"},
                                                                  {"auther", "DismissChatRoom"},
                                                                  {"auther", "UpdateRoler"},
                                                                  {"auther", "SetUserInfo"},
                                                                  {"auther", "KickOffUser"},
                                                                  {"auther", "UpdateChatRoomInfo"},
                                                                  {"auther", "DisableUserText"},
                                                                  {"auther", "SendBroadcast"},
                                                                  {"auther", "SendUnicast"},
                                                                  {"heartbeat", "OnlineUserHeartBeat"},
                                                                  {"online_query_d", "GetUserList"},
                                                                  {"online_query_d", "GetRolerList"},
                                                                  {"online_query_d", "GetUserInfoList"},
                                                                  {"tempservice", "GetChatRoomDisableTextUser"},
                                                                  {"sinfo", "GetChatRoomInfo"},
                                                                  {"smember", "GetChatRoomManager"},
                                                                  {"textchat", "SendTextChat"}};
    for (auto& [part, fn] : roomFns)
        service.setRpcHandler("svc_" + opt_.region + "_chatroom_" + part, fn,
                              [this](const RpcCall& c) { return handle(c); });
    for (auto fn : {"JoinChannelService", "LeaveChannelService", "SetUserInfo", "DeleteUserInfo", "SendBroadcast"})
        service.setRpcHandler("svc_chn_channel_service_auther", fn, [this](const RpcCall& c) { return handle(c); });
    for (auto fn : {"GetUserList", "GetSpecificUserList"})
        service.setRpcHandler("svc_chn_channel_service_query", fn, [this](const RpcCall& c) { return handle(c); });
}

std::vector<std::string> MessagingPeer::serverNames() const {
    std::vector<std::string> names = {opt_.proxyServer, "svc_chn_channel_service_auther",
                                      "svc_chn_channel_service_query"};
    for (const char* part : {"auther", "heartbeat", "online_query_d", "tempservice", "sinfo", "smember", "textchat"})
        names.push_back("svc_" + opt_.region + "_chatroom_" + part);
    return names;
}

void MessagingPeer::setOwnCopiesQuiet(bool quiet) {
    std::lock_guard<std::recursive_mutex> g(mu_);
    ownCopiesQuiet_ = quiet;
}

void MessagingPeer::setOssToken(std::string ak, std::string sk, std::string token, std::int64_t expirationMs) {
    std::lock_guard<std::recursive_mutex> g(mu_);
    ossAk_ = std::move(ak);
    ossSk_ = std::move(sk);
    ossToken_ = std::move(token);
    ossExpirationMs_ = expirationMs;
}

void MessagingPeer::addHistory(std::uint64_t uid, const std::string& idType, std::uint64_t id, std::int32_t action,
                               const std::string& content, std::int64_t timestampMs, std::uint64_t fromUid) {
    std::lock_guard<std::recursive_mutex> g(mu_);
    history_[{uid, {idType, id}}].push_back(HistoryEntry{action, content, timestampMs, fromUid});
    chatLists_[uid].emplace(ChatKey{idType, id}, -1);
}

std::set<std::pair<std::string, std::uint64_t>> MessagingPeer::chatList(std::uint64_t uid) const {
    std::lock_guard<std::recursive_mutex> g(mu_);
    std::set<ChatKey> out;
    if (auto it = chatLists_.find(uid); it != chatLists_.end())
        for (auto& [k, v] : it->second) out.insert(k);
    return out;
}

// The server's copy of conversations: history pages newest first before the
// begin time (and after the end time), the chat list with read positions,
// last messages with unread counts, and 7001 to the user when a chat is added.
RpcAnswer MessagingPeer::roaming(const RpcCall& c, const std::string& fn) {
    const std::uint64_t uid = c.uid;
    auto idOf = [](const ChatKey& k) {
        PRLPBID id;
        id.set_id_type(k.first);
        id.set_id(std::int64_t(k.second));
        return id;
    };
    if (fn == "ReverseListChatHistory") {
        cim::proto::ReverseListChatHistoryRequest q;
        q.ParseFromString(c.requestData);
        auto& all = history_[{uid, {q.to_id_type(), std::uint64_t(q.to_id())}}];
        std::vector<const HistoryEntry*> hits;
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            if (q.begin_timestamp() && it->timestampMs >= q.begin_timestamp()) continue;
            if (q.end_timestamp() && it->timestampMs <= q.end_timestamp()) continue;
            hits.push_back(&*it);
        }
        std::stable_sort(hits.begin(), hits.end(), [](auto* a, auto* b) { return a->timestampMs > b->timestampMs; });
        cim::proto::ReverseListChatHistoryResponse r;
        const std::size_t n = std::min<std::size_t>(hits.size(), std::size_t(std::max(0, q.limit())));
        for (std::size_t i = 0; i < n; ++i) {
            auto* m = r.add_msgs();
            m->set_action(static_cast<cim::proto::Action>(hits[i]->action));
            m->set_content(hits[i]->content);
            m->set_timestamp(hits[i]->timestampMs);
        }
        r.set_has_more(hits.size() > n);
        if (n) r.set_next_timestamp(hits[n - 1]->timestampMs);
        return answer(r);
    }
    if (fn == "ReverseCountChatHistory") {
        cim::proto::ReverseCountChatHistoryRequest q;
        q.ParseFromString(c.requestData);
        cim::proto::ReverseCountChatHistoryResponse r;
        r.set_count(std::int32_t(history_[{uid, {q.to_id_type(), std::uint64_t(q.to_id())}}].size()));
        return answer(r);
    }
    if (fn == "GetChatList") {
        cim::proto::GetChatListResponse r;
        for (auto& [k, read] : chatLists_[uid]) {
            auto* s = r.add_chat_list();
            *s->mutable_chat_id() = idOf(k);
            s->set_last_read_timestamp(read);
        }
        return answer(r);
    }
    if (fn == "GetChatAttr") {
        cim::proto::GetChatAttrRequest q;
        q.ParseFromString(c.requestData);
        cim::proto::GetChatAttrResponse r;
        for (auto& st : q.chat_status()) {
            ChatKey k{st.chat_id().id_type(), std::uint64_t(st.chat_id().id())};
            auto* a = r.add_chat_attr();
            *a->mutable_chat_id() = idOf(k);
            auto& all = history_[{uid, k}];
            if (all.empty()) continue;
            a->mutable_last_msg()->set_action(static_cast<cim::proto::Action>(all.back().action));
            a->mutable_last_msg()->set_content(all.back().content);
            a->mutable_last_msg()->set_timestamp(all.back().timestampMs);
            int unread = 0;
            for (auto& e : all) unread += (e.fromUid != uid && e.timestampMs > st.last_read_timestamp()) ? 1 : 0;
            a->set_unread_count(unread);
        }
        return answer(r);
    }
    if (fn == "AddChat" || fn == "DeleteChat") {
        cim::proto::AddChatRequest q;  // both carry the chat id at field 4
        q.ParseFromString(c.requestData);
        ChatKey k{q.chat_id().id_type(), std::uint64_t(q.chat_id().id())};
        if (fn == "AddChat")
            chatLists_[uid].emplace(k, -1);
        else
            chatLists_[uid].erase(k);
        cim::proto::NotifyChatAttrChangedRequest n;
        *n.add_chat_id() = idOf(k);
        enqueuePrivate(uid, "", cim::proto::KNotifyChatAttrChanged, n.SerializeAsString());
        return fn == "AddChat" ? answer(cim::proto::AddChatResponse{}) : answer(cim::proto::DeleteChatResponse{});
    }
    RpcAnswer none;
    none.resCode = 404;
    return none;
}

void MessagingPeer::requestFriendship(std::uint64_t from, std::uint64_t to, const std::string& extension,
                                      const std::string& token) {
    std::lock_guard<std::recursive_mutex> g(mu_);
    friendTokens_[{to, from}] = token;
    cim::proto::NotifyAddBuddyRequest asked;
    asked.set_self_uid(std::int64_t(to));
    asked.set_buddy_uid(std::int64_t(from));
    asked.set_extension(extension);
    asked.set_token(token);
    enqueuePrivate(to, "", cim::proto::KNotifyAddBuddy, asked.SerializeAsString());
    cim::proto::AddBuddyRequest asking;
    asking.set_self_uid(std::int64_t(from));
    asking.set_buddy_uid(std::int64_t(to));
    asking.set_extension(extension);
    enqueuePrivate(from, "", cim::proto::KAddBuddy, asking.SerializeAsString());
}

std::set<std::uint64_t> MessagingPeer::friendsOf(std::uint64_t uid) const {
    std::lock_guard<std::recursive_mutex> g(mu_);
    auto it = friends_.find(uid);
    return it == friends_.end() ? std::set<std::uint64_t>{} : it->second;
}

std::set<std::uint64_t> MessagingPeer::blacklistOf(std::uint64_t uid) const {
    std::lock_guard<std::recursive_mutex> g(mu_);
    auto it = blacklists_.find(uid);
    return it == blacklists_.end() ? std::set<std::uint64_t>{} : it->second;
}

RpcAnswer MessagingPeer::relations(const RpcCall& c, const std::string& fn) {
    const std::uint64_t uid = c.uid;
    auto buddyPush = [this](std::uint64_t to, std::uint64_t buddy, std::int32_t action) {
        cim::proto::NotifyBuddyAddedRequest n;  // added and deleted share the fields
        n.set_self_uid(std::int64_t(to));
        n.set_buddy_uid(std::int64_t(buddy));
        enqueuePrivate(to, "", action, n.SerializeAsString());
    };
    if (fn == "ListBuddy") {
        cim::proto::ListBuddyResponse r;
        for (auto f : friends_[uid]) r.add_buddies()->set_buddy_uid(std::int64_t(f));
        return answer(r);
    }
    if (fn == "GetBlacklist") {
        cim::proto::GetBlacklistResponse r;
        for (auto b : blacklists_[uid]) r.add_uids(std::int64_t(b));
        return answer(r);
    }
    if (fn == "AcceptAddBuddy" || fn == "RejectAddBuddy") {
        const bool accept = fn == "AcceptAddBuddy";
        cim::proto::AcceptAddBuddyRequest q;  // both answers share the fields
        q.ParseFromString(c.requestData);
        const auto applicant = std::uint64_t(q.buddy_uid());
        auto token = friendTokens_.find({uid, applicant});
        if (token == friendTokens_.end() || token->second != q.token())
            return accept ? coded<cim::proto::AcceptAddBuddyResponse>(2002, "invalid token")
                          : coded<cim::proto::RejectAddBuddyResponse>(2002, "invalid token");
        friendTokens_.erase(token);
        enqueuePrivate(uid, "", accept ? cim::proto::KAcceptAddBuddy : cim::proto::KRejectAddBuddy, c.requestData);
        cim::proto::NotifyAcceptAddBuddyRequest n;  // accepted and rejected share the fields
        n.set_applier_uid(std::int64_t(applicant));
        n.set_buddy_uid(std::int64_t(uid));
        n.set_extension(q.extension());
        enqueuePrivate(applicant, "", accept ? cim::proto::KNotifyAcceptAddBuddy : cim::proto::KNotifyRejectAddBuddy,
                       n.SerializeAsString());
        if (accept) {
            friends_[uid].insert(applicant);
            friends_[applicant].insert(uid);
            buddyPush(uid, applicant, cim::proto::KNotifyBuddyAdded);
            buddyPush(applicant, uid, cim::proto::KNotifyBuddyAdded);
            return answer(cim::proto::AcceptAddBuddyResponse{});
        }
        return answer(cim::proto::RejectAddBuddyResponse{});
    }
    if (fn == "DeleteBuddy") {
        cim::proto::DeleteBuddyRequest q;
        q.ParseFromString(c.requestData);
        const auto other = std::uint64_t(q.buddy_uid());
        friends_[uid].erase(other);
        friends_[other].erase(uid);
        buddyPush(uid, other, cim::proto::KNotifyBuddyDeleted);
        buddyPush(other, uid, cim::proto::KNotifyBuddyDeleted);
        return answer(cim::proto::DeleteBuddyResponse{});
    }
    if (fn == "AddBlacklist" || fn == "RemoveBlacklist") {
        const bool add = fn == "AddBlacklist";
        cim::proto::AddBlacklistRequest q;  // both carry the user at field 4
        q.ParseFromString(c.requestData);
        const auto target = std::uint64_t(q.uid());
        if (add)
            blacklists_[uid].insert(target);
        else
            blacklists_[uid].erase(target);
        cim::proto::NotifyBlacklistAddedRequest n;  // added and removed share the fields
        n.set_initiate_uid(std::int64_t(uid));
        n.set_added_uid(std::int64_t(target));
        const auto action = add ? cim::proto::KNotifyBlacklistAddedRequest : cim::proto::KNotifyBlacklistRemovedRequest;
        enqueuePrivate(uid, "", action, n.SerializeAsString());
        enqueuePrivate(target, "", action, n.SerializeAsString());
        return add ? answer(cim::proto::AddBlacklistResponse{}) : answer(cim::proto::RemoveBlacklistResponse{});
    }
    RpcAnswer none;
    none.resCode = 404;
    return none;
}

void MessagingPeer::setChannelJoinAnswerProps(std::map<std::string, std::string> props) {
    std::lock_guard<std::recursive_mutex> g(mu_);
    channelJoinAnswerProps_ = std::move(props);
}

std::map<std::uint64_t, std::map<std::string, std::string>> MessagingPeer::channelMembers(
    const std::string& name) const {
    std::lock_guard<std::recursive_mutex> g(mu_);
    auto it = channels_.find(name);
    return it == channels_.end() ? decltype(channels_)::mapped_type{} : it->second;
}

std::string MessagingPeer::channelTopic(const std::string& name) { return "SignalService/" + name; }

// The server's group id of a channel queue: a 33-multiplier string hash of
// the topic's Base64 text.
std::uint32_t MessagingPeer::channelGroupId(const std::string& topic) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string b64;
    for (std::size_t i = 0; i < topic.size(); i += 3) {
        std::uint32_t v = std::uint32_t(std::uint8_t(topic[i])) << 16;
        if (i + 1 < topic.size()) v |= std::uint32_t(std::uint8_t(topic[i + 1])) << 8;
        if (i + 2 < topic.size()) v |= std::uint8_t(topic[i + 2]);
        b64 += alphabet[(v >> 18) & 63];
        b64 += alphabet[(v >> 12) & 63];
        b64 += i + 1 < topic.size() ? alphabet[(v >> 6) & 63] : '=';
        b64 += i + 2 < topic.size() ? alphabet[v & 63] : '=';
    }
    std::uint32_t h = 5381;
    for (char ch : b64) h = h * 33 + std::uint32_t(std::int32_t(std::int8_t(ch)));
    return h;
}

RpcAnswer MessagingPeer::channel(const RpcCall& c, const std::string& fn) {
    PeerReader r(span(c.requestData));
    auto queue = [this](const std::string& name, std::int32_t action, const std::string& content) {
        const auto topic = channelTopic(name);
        enqueueShared(channelGroupId(topic), topic, action, content);
    };
    if (fn == "GetUserList" || fn == "GetSpecificUserList") {
        const std::uint32_t appId = r.u32();
        const std::string name = r.str16();
        std::string key, value;
        if (fn == "GetSpecificUserList") {
            key = r.str16();
            value = r.str16();
        }
        std::vector<std::uint64_t> ids;
        for (auto& [uid, props] : channels_[name])
            if (key.empty() || (props.count(key) && props.at(key) == value)) ids.push_back(uid);
        PeerWriter w;
        w.u32(appId).str16(name).u32(std::uint32_t(ids.size()));
        for (auto id : ids) w.u64(id);
        w.u32(0).str16(std::string_view(""));
        return raw(w.bytes());
    }
    const std::uint32_t appId = r.u32();
    const std::uint64_t uid = r.u64();
    const std::string name = r.str16();
    auto done = [&](const StringMap* props) {
        PeerWriter w;
        w.u32(appId).u64(uid).str16(name).u32(0).str16(std::string_view(""));
        if (props) w.map(*props);
        return raw(w.bytes());
    };
    if (fn == "JoinChannelService") {
        channels_[name][uid] = r.map();
        cim::proto::NotifyUserStatusChange n;
        n.set_group_id(name);
        n.add_joinuids(uid);
        queue(name, 1000004, n.SerializeAsString());
        return done(&channelJoinAnswerProps_);
    }
    if (fn == "LeaveChannelService") {
        channels_[name].erase(uid);
        cim::proto::NotifyUserStatusChange n;
        n.set_group_id(name);
        n.add_leaveuids(uid);
        queue(name, 1000004, n.SerializeAsString());
        return done(nullptr);
    }
    if (fn == "SetUserInfo" || fn == "DeleteUserInfo") {
        PRLPBNotifyUinfoChange n;
        n.set_group_id(name);
        n.set_uid(std::int64_t(uid));
        if (fn == "SetUserInfo") {
            auto infos = r.map();
            for (auto& [k, v] : infos) channels_[name][uid][k] = v;
            n.set_op_type(cim::proto::NotifyUinfoChange_OpType_KOpUpdate);
            n.mutable_infos()->insert(infos.begin(), infos.end());
        } else {
            const std::uint32_t count = r.u32();
            n.set_op_type(cim::proto::NotifyUinfoChange_OpType_KOpDel);
            for (std::uint32_t i = 0; i < count && r.ok(); ++i) {
                auto key = r.str16();
                channels_[name][uid].erase(key);
                // Each removed key is the value of an entry.
                (*n.mutable_infos())[key] = key;
            }
        }
        queue(name, 1000003, n.SerializeAsString());
        return done(nullptr);
    }
    if (fn == "SendBroadcast") {
        PRLPBSignalMessage m;
        m.set_from_uid(std::int64_t(uid));
        m.set_type(r.str16());
        m.set_content(r.str32());
        if (r.u8() == 0) {
            // Unreliable: straight to the channel's followers, not queued.
            const auto topic = channelTopic(name);
            PRLPBUnreliableIMPushGroupSysMsgRequest push;
            push.set_group_id(std::int64_t(channelGroupId(topic)));
            push.set_topic(topic);
            push.mutable_msg()->set_action(cim::proto::KNotifySignalMessage);
            push.mutable_msg()->set_content(m.SerializeAsString());
            push.mutable_msg()->set_timestamp(nowMs_);
            groupcast(channelGroupId(topic), topic, push.SerializeAsString(),
                      "cim.proto.PushService.UnreliableIMPushGroupSysMsg");
        } else {
            queue(name, 1000000, m.SerializeAsString());
        }
        return done(nullptr);
    }
    RpcAnswer none;
    none.resCode = 404;
    return none;
}

void MessagingPeer::setNowMs(std::int64_t ms) {
    std::lock_guard<std::recursive_mutex> g(mu_);
    nowMs_ = ms;
}
void MessagingPeer::advanceMs(std::int64_t ms) {
    std::lock_guard<std::recursive_mutex> g(mu_);
    nowMs_ += ms;
}
std::int64_t MessagingPeer::nowMs() const {
    std::lock_guard<std::recursive_mutex> g(mu_);
    return nowMs_;
}

void MessagingPeer::setRoomPasswordSource(RoomPasswordSource source) {
    std::lock_guard<std::recursive_mutex> g(mu_);
    roomPasswords_ = std::move(source);
}

void MessagingPeer::setRoomLeaveListener(RoomLeaveListener listener) {
    std::lock_guard<std::recursive_mutex> g(mu_);
    roomLeaves_ = std::move(listener);
}

void MessagingPeer::setJoinAnswerProps(std::map<std::string, std::string> p) {
    std::lock_guard<std::recursive_mutex> g(mu_);
    joinAnswerProps_ = std::move(p);
}

void MessagingPeer::failNext(const std::string& fn, std::uint32_t code, std::string msg) {
    std::lock_guard<std::recursive_mutex> g(mu_);
    failNext_[fn] = {code, std::move(msg)};
}
void MessagingPeer::answerRawNext(const std::string& fn, std::string bytes) {
    std::lock_guard<std::recursive_mutex> g(mu_);
    rawNext_[fn] = std::move(bytes);
}
void MessagingPeer::delayNext(const std::string& fn, std::uint32_t ms) {
    std::lock_guard<std::recursive_mutex> g(mu_);
    delayNext_[fn] = ms;
}
std::vector<std::string> MessagingPeer::calls() const {
    std::lock_guard<std::recursive_mutex> g(mu_);
    return calls_;
}
std::size_t MessagingPeer::callCount(const std::string& fn) const {
    std::lock_guard<std::recursive_mutex> g(mu_);
    return std::size_t(std::count(calls_.begin(), calls_.end(), fn));
}
std::set<std::string> MessagingPeer::tagsOf(std::uint64_t uid) const {
    std::lock_guard<std::recursive_mutex> g(mu_);
    auto it = tags_.find(uid);
    return it == tags_.end() ? std::set<std::string>{} : it->second;
}
std::set<int> MessagingPeer::sessionsOf(std::uint64_t uid) const {
    std::lock_guard<std::recursive_mutex> g(mu_);
    auto it = sessions_.find(uid);
    return it == sessions_.end() ? std::set<int>{} : it->second;
}

// ---- routing ----

void MessagingPeer::sendTo(const std::set<int>& sessions, std::uint32_t uri, const Bytes& body) {
    if (!signalling_) return;
    for (auto& s : signalling_->sessions())
        if (sessions.count(s->id())) s->send(uri, body);
}

namespace {
void putPushFields(PeerWriter& w, const std::string& service, const std::string& function, const std::string& proto,
                   const std::string& data, std::uint64_t seq) {
    w.str16(service).str16(function).str16(proto).str32(data).u32(peerCrc32(data)).u64(1).u64(seq);
    w.str16(std::string_view("push"));
}
}  // namespace

void MessagingPeer::unicast(std::uint64_t uid, const std::string& service, const std::string& function,
                            const std::string& data) {
    PeerWriter w;
    w.str16(std::string_view("uc-ctx")).u64(uid).u32(0).u32(0);
    putPushFields(w, service, function, "protobuf", data, pushSeq_++);
    sendTo(sessions_[uid], kUriUnicast, w.bytes());
}

void MessagingPeer::roomPush(std::uint32_t roomId, const std::string& service, const std::string& function,
                             const Bytes& record) {
    auto framed = framePacket(0, record, 0);  // a 10-byte header the client skips
    std::string data(framed.begin(), framed.end());
    PeerWriter w;
    w.u32(0).u64(kRoomGroupType).u64(roomId);
    putPushFields(w, service, function, "", data, pushSeq_++);
    std::set<int> targets;
    auto it = rooms_.find(roomId);
    if (it != rooms_.end())
        for (auto& [uid, m] : it->second.members)
            for (int s : sessions_[uid]) targets.insert(s);
    sendTo(targets, kUriBroadcast, w.bytes());
}

void MessagingPeer::groupcast(std::uint64_t groupId, const std::string& topic, const std::string& data,
                              const std::string& function) {
    PeerWriter w;
    w.u32(0).str16("parlen:" + std::to_string(appId_) + ":" + topic + ":" + std::to_string(groupId));
    putPushFields(w, kGateway, function, "protobuf", data, pushSeq_++);
    std::set<int> targets;
    for (auto uid : sharedFollowers_[{groupId, topic}])
        for (int s : sessions_[uid]) targets.insert(s);
    sendTo(targets, kUriBroadcastV2, w.bytes());
}

// ---- queues ----

std::uint64_t MessagingPeer::append(Queue& q, std::int32_t action, const std::string& content) {
    PRLPBMsg m;
    m.set_seq_id(std::int64_t(q.next++));
    m.set_action(action);
    m.set_content(content);
    m.set_timestamp(nowMs_);
    q.msgs.push_back(m);
    return std::uint64_t(m.seq_id());
}

std::uint64_t MessagingPeer::enqueuePrivate(std::uint64_t uid, const std::string& topic, std::int32_t action,
                                            const std::string& content, bool announce) {
    std::lock_guard<std::recursive_mutex> g(mu_);
    auto seq = append(private_[{uid, topic}], action, content);
    if (announce) {
        PRLPBIMPushMsgRequest p;
        p.set_uid(std::int64_t(uid));
        p.set_seq_id(std::int64_t(seq));
        p.set_topic(topic);
        unicast(uid, kGateway, "cim.proto.PushService.IMPushMsg", p.SerializeAsString());
    }
    return seq;
}

std::uint64_t MessagingPeer::enqueueShared(std::uint64_t groupId, const std::string& topic, std::int32_t action,
                                           const std::string& content, bool announce) {
    std::lock_guard<std::recursive_mutex> g(mu_);
    auto& q = shared_[{groupId, topic}];
    std::uint64_t prev = q.msgs.empty() ? 0 : std::uint64_t(q.msgs.back().seq_id());
    auto seq = append(q, action, content);
    if (announce) {
        PRLPBIMPushGroupSysMsgRequest p;
        p.set_group_id(std::int64_t(groupId));
        p.set_seq_id(std::int64_t(seq));
        p.set_topic(topic);
        p.set_prev_seq_id(std::int64_t(prev));
        *p.mutable_msg() = q.msgs.back();
        groupcast(groupId, topic, p.SerializeAsString());
    }
    return seq;
}

void MessagingPeer::skipPrivateSeqIds(std::uint64_t uid, const std::string& topic, std::uint64_t count) {
    std::lock_guard<std::recursive_mutex> g(mu_);
    private_[{uid, topic}].next += count;
}

std::uint64_t MessagingPeer::maxSeqId(std::uint64_t uid, const std::string& topic) const {
    std::lock_guard<std::recursive_mutex> g(mu_);
    auto it = private_.find({uid, topic});
    return it == private_.end() || it->second.msgs.empty() ? 0 : std::uint64_t(it->second.msgs.back().seq_id());
}

std::vector<std::uint64_t> MessagingPeer::acquiredReports(std::uint64_t uid, const std::string& topic) const {
    std::lock_guard<std::recursive_mutex> g(mu_);
    auto it = acquiredPrivate_.find({uid, topic});
    return it == acquiredPrivate_.end() ? std::vector<std::uint64_t>{} : it->second;
}
std::optional<std::uint64_t> MessagingPeer::acquired(std::uint64_t uid, const std::string& topic) const {
    auto r = acquiredReports(uid, topic);
    if (r.empty()) return std::nullopt;
    return r.back();
}
void MessagingPeer::setAcquired(std::uint64_t uid, const std::string& topic, std::uint64_t seqId) {
    std::lock_guard<std::recursive_mutex> g(mu_);
    acquiredPrivate_[{uid, topic}].push_back(seqId);
}

namespace {
template <class Res>
void page(const std::vector<PRLPBMsg>& msgs, std::uint64_t after, std::int32_t limit, Res& r) {
    std::uint64_t last = 0;
    std::size_t taken = 0;
    bool more = false;
    for (auto& m : msgs) {
        if (std::uint64_t(m.seq_id()) <= after) continue;
        if (limit > 0 && taken >= std::size_t(limit)) {
            more = true;
            break;
        }
        *r.add_msgs() = m;
        last = std::uint64_t(m.seq_id());
        ++taken;
    }
    if (taken == 0 && !msgs.empty()) last = std::uint64_t(msgs.back().seq_id());
    r.set_max_seq_id(std::int64_t(last));
    r.set_has_more(more);
}
}  // namespace

RpcAnswer MessagingPeer::proxy(const RpcCall& c, const std::string& fn) {
    auto uid = c.uid;
    if (fn == "PullMsg") {
        PRLPBPullMsgRequest q;
        q.ParseFromString(c.requestData);
        PRLPBPullMsgResponse r;
        page(private_[{uid, q.topic()}].msgs, std::uint64_t(q.exclusive_start_seq_id()), q.limit(), r);
        return answer(r);
    }
    if (fn == "PullGroupSysMsg") {
        PRLPBPullGroupSysMsgRequest q;
        q.ParseFromString(c.requestData);
        sharedFollowers_[{std::uint64_t(q.group_id()), q.topic()}].insert(uid);
        PRLPBPullGroupSysMsgResponse r;
        page(shared_[{std::uint64_t(q.group_id()), q.topic()}].msgs, std::uint64_t(q.exclusive_start_seq_id()),
             q.limit(), r);
        return answer(r);
    }
    if (fn == "GetMaxSeqId") {
        PRLPBGetMaxSeqIdRequest q;
        q.ParseFromString(c.requestData);
        PRLPBGetMaxSeqIdResponse r;
        auto& qu = private_[{uid, q.topic()}];
        r.set_max_seq_id(qu.msgs.empty() ? 0 : qu.msgs.back().seq_id());
        return answer(r);
    }
    if (fn == "GetGrpSysMaxSeqId") {
        PRLPBGetGrpSysMaxSeqIdRequest q;
        q.ParseFromString(c.requestData);
        sharedFollowers_[{std::uint64_t(q.group_id()), q.topic()}].insert(uid);
        PRLPBGetGrpSysMaxSeqIdResponse r;
        auto& qu = shared_[{std::uint64_t(q.group_id()), q.topic()}];
        r.set_max_seq_id(qu.msgs.empty() ? 0 : qu.msgs.back().seq_id());
        return answer(r);
    }
    if (fn == "GetMaxAcquiredSeqID") {
        PRLPBGetMaxAcquiredSeqIDRequest q;
        q.ParseFromString(c.requestData);
        auto it = acquiredPrivate_.find({uid, q.topic()});
        if (it == acquiredPrivate_.end() || it->second.empty())
            return coded<PRLPBGetMaxAcquiredSeqIDResponse>(2004, "no acquired sequence id");
        PRLPBGetMaxAcquiredSeqIDResponse r;
        r.set_seq_id(std::int64_t(it->second.back()));
        return answer(r);
    }
    if (fn == "GetMaxAcquiredGroupSeqID") {
        PRLPBGetMaxAcquiredGroupSeqIDRequest q;
        q.ParseFromString(c.requestData);
        sharedFollowers_[{std::uint64_t(q.group_id()), q.topic()}].insert(uid);
        auto it = acquiredShared_.find({uid, std::uint64_t(q.group_id()), q.topic()});
        if (it == acquiredShared_.end())
            return coded<PRLPBGetMaxAcquiredGroupSeqIDResponse>(2004, "no acquired sequence id");
        PRLPBGetMaxAcquiredGroupSeqIDResponse r;
        r.set_seq_id(std::int64_t(it->second));
        return answer(r);
    }
    if (fn == "SetMaxAcquiredSeqID") {
        PRLPBSetMaxAcquiredSeqIDRequest q;
        q.ParseFromString(c.requestData);
        acquiredPrivate_[{std::uint64_t(q.self_uid()), q.topic()}].push_back(std::uint64_t(q.seq_id()));
        return answer(PRLPBSetMaxAcquiredSeqIDResponse{});
    }
    if (fn == "SetMaxAcquiredGroupSeqID") {
        PRLPBSetMaxAcquiredGroupSeqIDRequest q;
        q.ParseFromString(c.requestData);
        acquiredShared_[{std::uint64_t(q.self_uid()), std::uint64_t(q.group_id()), q.topic()}] =
            std::uint64_t(q.seq_id());
        return answer(PRLPBSetMaxAcquiredGroupSeqIDResponse{});
    }
    if (fn == "SetUserTags") {
        PRLPBSetUserTagsRequest q;
        q.ParseFromString(c.requestData);
        tags_[uid] = std::set<std::string>(q.user_tags().begin(), q.user_tags().end());
        return answer(PRLPBSetUserTagsResponse{});
    }
    if (fn == "P2PChat") {
        PRLPBP2PChatRequest q;
        q.ParseFromString(c.requestData);
        enqueuePrivate(std::uint64_t(q.to_uid()), "", cim::proto::KP2Pchat, c.requestData);
        addHistory(std::uint64_t(q.to_uid()), "user", std::uint64_t(q.from_uid()), cim::proto::KP2Pchat, c.requestData,
                   nowMs_, std::uint64_t(q.from_uid()));
        addHistory(std::uint64_t(q.from_uid()), "user", std::uint64_t(q.to_uid()), cim::proto::KP2Pchat, c.requestData,
                   nowMs_, std::uint64_t(q.from_uid()));
        // The sender's own copy closes its sending record.
        enqueuePrivate(std::uint64_t(q.from_uid()), "", cim::proto::KP2Pchat, c.requestData, !ownCopiesQuiet_);
        PRLPBP2PChatResponse r;
        r.set_timestamp(nowMs_);
        return answer(r);
    }
    if (fn == "RevokeP2PChat") {
        PRLPBRevokeP2PChatRequest q;
        q.ParseFromString(c.requestData);
        enqueuePrivate(std::uint64_t(q.to_uid()), "", cim::proto::KRevokeP2Pchat, c.requestData);
        enqueuePrivate(std::uint64_t(q.from_uid()), "", cim::proto::KRevokeP2Pchat, c.requestData);
        return answer(PRLPBRevokeP2PChatResponse{});
    }
    if (fn == "AppSessionChat") return answer(PRLPBAppSessionChatResponse{});
    if (auto a = roaming(c, fn); a.resCode != 404) return a;
    if (fn == "GetOssToken") {
        PRLPBGetOssTokenResponse r;
        r.set_ak(ossAk_);
        r.set_sk(ossSk_);
        r.set_token(ossToken_);
        r.set_expiration(ossExpirationMs_);
        return answer(r);
    }
    if (auto a = relations(c, fn); a.resCode != 404) return a;
    if (fn == "P2PSignal") {
        // Reliable signals go through the receiver's queue, the others
        // straight to its sessions.
        PRLPBP2PSignalRequest q;
        q.ParseFromString(c.requestData);
        PRLPBSignalMessage m;
        m.set_from_uid(q.from_uid());
        m.set_type(q.type());
        m.set_content(q.content());
        m.mutable_extensions()->insert(q.extensions().begin(), q.extensions().end());
        const auto to = std::uint64_t(q.to_uid());
        if (q.option().reliable() == "no") {
            PRLPBUnreliableIMPushMsgRequest push;
            push.mutable_msg()->set_action(cim::proto::KNotifySignalMessage);
            push.mutable_msg()->set_content(m.SerializeAsString());
            push.mutable_msg()->set_timestamp(nowMs_);
            unicast(to, kGateway, "cim.proto.PushService.UnreliableIMPushMsg", push.SerializeAsString());
        } else {
            enqueuePrivate(to, "", cim::proto::KNotifySignalMessage, m.SerializeAsString());
        }
        PRLPBP2PSignalResponse r;
        r.set_timestamp(nowMs_);
        return answer(r);
    }
    if (fn == "CheckUserIsOnline") {
        PRLPBCheckUserIsOnlineRequest q;
        q.ParseFromString(c.requestData);
        PRLPBCheckUserIsOnlineResponse r;
        auto it = sessions_.find(std::uint64_t(q.uid()));
        r.set_is_online(it != sessions_.end() && !it->second.empty());
        return answer(r);
    }
    RpcAnswer a;
    a.resCode = 404;
    return a;
}

// ---- rooms ----

void MessagingPeer::memberChange(std::uint32_t roomId, const std::set<std::uint64_t>& joined,
                                 const std::set<std::uint64_t>& left) {
    PeerWriter w;
    w.u32(0).u32(roomId);
    putUids(w, joined);
    putUids(w, left);
    roomPush(roomId, "chatroom_online_repair_d", "UserOnlineChangeBc", w.bytes());
    PeerWriter count;
    count.u32(0).u32(roomId).u32(std::uint32_t(rooms_[roomId].members.size()));
    roomPush(roomId, "chatroom_online_count_d", "UserCountBc", count.bytes());
    if (roomLeaves_)
        for (auto uid : left) roomLeaves_(roomId, uid);
}

RpcAnswer MessagingPeer::chatroom(const RpcCall& c, const std::string& part, const std::string& fn) {
    PeerReader r(span(c.requestData));
    if (part == "auther" && fn == "CreateChatRoom") {
        r.u32();
        r.u64();
        auto props = r.map();
        if (!r.ok()) return raw(operatorRes(0, 400, {}, "bad request"));
        auto id = nextRoomId_++;
        rooms_[id].info = props;
        return raw(operatorRes(id, 0));
    }
    if (part == "online_query_d" || part == "tempservice" || part == "sinfo" || part == "smember") {
        r.u32();
        std::uint32_t roomId = r.u32();
        auto& room = rooms_[roomId];
        PeerWriter w;
        if (fn == "GetUserList") {
            std::uint32_t num = r.u32(), offset = r.u32();
            std::set<std::uint64_t> page;
            std::uint32_t i = 0;
            for (auto& [uid, m] : room.members) {
                if (i++ < offset) continue;
                if (page.size() >= num) break;
                page.insert(uid);
            }
            w.u32(0).u32(roomId).u32(0);
            putUids(w, page);
            w.u32(0);
        } else if (fn == "GetRolerList" || fn == "GetChatRoomManager") {
            std::string role = r.str16();
            std::map<std::string, std::set<std::uint64_t>> roles;
            for (auto& [uid, m] : room.members)
                for (auto& name : m.roles)
                    if (role == "all" || role == name) roles[name].insert(uid);
            w.u32(0).u32(roomId).u32(std::uint32_t(roles.size()));
            for (auto& [name, ids] : roles) {
                w.str16(name);
                putUids(w, ids);
            }
            w.u32(0);
        } else if (fn == "GetUserInfoList") {
            w.u32(0).u32(roomId).u32(std::uint32_t(room.members.size()));
            for (auto& [uid, m] : room.members) w.u64(uid).map(m.infos);
            w.u32(0);
        } else if (fn == "GetChatRoomDisableTextUser") {
            std::set<std::uint64_t> muted;
            for (auto& [uid, m] : room.members)
                if (m.muted) muted.insert(uid);
            w.u32(0).u32(roomId).u32(0);
            putUids(w, muted);
        } else {  // GetChatRoomInfo
            w.u32(0).u32(roomId).u32(0).map(room.info);
        }
        return raw(w.bytes());
    }
    // Calls that open with the operator head.
    std::uint32_t appId = r.u32();
    if (appId_ == 0) appId_ = appId;
    std::uint64_t uid = r.u64();
    if (fn == "UpdateRoler" || fn == "KickOffUser" || fn == "DisableUserText") {
        std::uint64_t memberUid = r.u64();
        std::uint32_t roomId = r.u32();
        auto& room = rooms_[roomId];
        if (fn == "UpdateRoler") {
            std::uint32_t op = r.u32();
            std::string role = r.str16();
            if (op == 1)
                room.members[memberUid].roles.insert(role);
            else
                room.members[memberUid].roles.erase(role);
            PeerWriter w;
            w.u32(0).u64(uid).u64(memberUid).u32(roomId).u32(op).str16(role);
            roomPush(roomId, "chatroom_auther", "UpdateRolerBc", w.bytes());
        } else if (fn == "KickOffUser") {
            r.u64();
            kick(roomId, uid, memberUid, r.str16());
        } else {
            r.u64();
            std::uint8_t disable = r.u8();
            std::string reason = r.str16();
            room.members[memberUid].muted = disable != 0;
            PeerWriter w;
            w.u32(0).u64(uid);
            putUids(w, {memberUid});
            w.u32(roomId).u64(0).u8(disable).str16(reason);
            roomPush(roomId, "chatroom_auther", "DisableUserTextBc", w.bytes());
        }
        return raw(operatorRes(roomId, 0));
    }
    std::uint32_t roomId = r.u32();
    if (!r.ok()) return raw(operatorRes(roomId, 400, {}, "bad request"));
    auto& room = rooms_[roomId];
    if (fn == "JoinChatRoom") {
        auto props = r.map();
        if (roomPasswords_) {
            if (auto needed = roomPasswords_(roomId, uid)) {
                const auto given = props.find("JoinPasswd");
                if (given == props.end() || given->second != *needed)
                    return raw(operatorRes(roomId, kWrongPasswordCode, {}, kWrongPasswordText));
            }
        }
        bool isNew = !room.members.count(uid);
        auto& m = room.members[uid];
        m.joinProps = props;
        m.lastSeenMs = nowMs_;
        if (isNew) memberChange(roomId, {uid}, {});
        return raw(operatorRes(roomId, 0, joinAnswerProps_));
    }
    if (fn == "LeaveChatRoom") {
        if (room.members.erase(uid)) memberChange(roomId, {}, {uid});
        return raw(operatorRes(roomId, 0));
    }
    if (fn == "OnlineUserHeartBeat") {
        if (room.members.count(uid)) room.members[uid].lastSeenMs = nowMs_;
        ++heartbeats_[{roomId, uid}];
        PeerWriter w;
        w.u32(0).u64(uid).u32(roomId).u32(0).map({}).str16(std::string_view());
        return raw(w.bytes());
    }
    if (fn == "DismissChatRoom") {
        PeerWriter w;
        w.u32(0).u64(uid).u32(roomId);
        roomPush(roomId, "chatroom_auther", "DismissChatRoomBc", w.bytes());
        rooms_.erase(roomId);
        return raw(operatorRes(roomId, 0));
    }
    if (fn == "SetUserInfo") {
        auto infos = r.map();
        room.members[uid].infos = infos;
        PeerWriter w;
        w.u32(0).u64(uid).u32(roomId).u32(2).map(infos);
        roomPush(roomId, "chatroom_auther", "UserInfoChangeBc", w.bytes());
        return raw(operatorRes(roomId, 0));
    }
    if (fn == "UpdateChatRoomInfo") {
        auto props = r.map();
        for (auto& [k, v] : props) room.info[k] = v;
        PeerWriter w;
        w.u32(0).u64(uid).u32(roomId).map(props);
        roomPush(roomId, "chatroom_auther", "UpdateChatRoomInfoBc", w.bytes());
        return raw(operatorRes(roomId, 0));
    }
    if (fn == "SendTextChat") {
        std::string text = r.str16();
        auto chatProps = r.map();
        auto extProps = r.map();
        PeerWriter w;
        w.u32(0).u64(uid).u32(roomId).str16(text).map(chatProps).map(extProps);
        roomPush(roomId, "chatroom_textchat", "TextChatBc", w.bytes());
        return raw(operatorRes(roomId, 0));
    }
    if (fn == "SendBroadcast") {
        std::string content = r.str16();
        PeerWriter w;
        w.u32(0).u64(uid).u32(roomId).str16(content);
        roomPush(roomId, "chatroom_auther", "SendBroadcastBc", w.bytes());
        return raw(operatorRes(roomId, 0));
    }
    if (fn == "SendUnicast") {
        std::string content = r.str16();
        std::uint64_t receiver = r.u64();
        PeerWriter w;
        w.u32(0).u64(uid).u32(roomId).str16(content).u64(receiver);
        auto framed = framePacket(0, w.bytes(), 0);
        unicast(receiver, "chatroom_auther", "SendUnicastUc", std::string(framed.begin(), framed.end()));
        return raw(operatorRes(roomId, 0));
    }
    RpcAnswer a;
    a.resCode = 404;
    return a;
}

void MessagingPeer::kick(std::uint32_t roomId, std::uint64_t operatorUid, std::uint64_t memberUid,
                         const std::string& reason) {
    std::lock_guard<std::recursive_mutex> g(mu_);
    PeerWriter w;
    w.u32(0).u32(roomId).u64(operatorUid);
    putUids(w, {memberUid});
    w.u32(0).str16(reason).u32(1);
    // The kicked member hears it too, then leaves the room.
    roomPush(roomId, "chatroom_auther", "KickOffUserBc", w.bytes());
    rooms_[roomId].members.erase(memberUid);
}

void MessagingPeer::expireSilentMembers(std::int64_t windowMs) {
    std::lock_guard<std::recursive_mutex> g(mu_);
    for (auto& [roomId, room] : rooms_) {
        std::set<std::uint64_t> gone;
        for (auto& [uid, m] : room.members)
            if (nowMs_ - m.lastSeenMs > windowMs) gone.insert(uid);
        if (gone.empty()) continue;
        memberChange(roomId, {}, gone);
        for (auto uid : gone) room.members.erase(uid);
    }
}

bool MessagingPeer::expireMember(std::uint32_t roomId, std::uint64_t uid) {
    std::lock_guard<std::recursive_mutex> g(mu_);
    auto it = rooms_.find(roomId);
    if (it == rooms_.end() || !it->second.members.count(uid)) return false;
    memberChange(roomId, {}, {uid});
    it->second.members.erase(uid);
    return true;
}

void MessagingPeer::seedMembers(std::uint32_t roomId, std::uint64_t firstUid, std::size_t count) {
    std::lock_guard<std::recursive_mutex> g(mu_);
    for (std::size_t i = 0; i < count; ++i) {
        auto& m = rooms_[roomId].members[firstUid + i];
        m.lastSeenMs = nowMs_;
        m.infos = {{"nick", "member " + std::to_string(firstUid + i)}};
    }
}

std::set<std::uint64_t> MessagingPeer::members(std::uint32_t roomId) const {
    std::lock_guard<std::recursive_mutex> g(mu_);
    std::set<std::uint64_t> out;
    auto it = rooms_.find(roomId);
    if (it != rooms_.end())
        for (auto& [uid, m] : it->second.members) out.insert(uid);
    return out;
}

std::optional<MessagingPeer::Member> MessagingPeer::member(std::uint32_t roomId, std::uint64_t uid) const {
    std::lock_guard<std::recursive_mutex> g(mu_);
    auto it = rooms_.find(roomId);
    if (it == rooms_.end()) return std::nullopt;
    auto m = it->second.members.find(uid);
    if (m == it->second.members.end()) return std::nullopt;
    return m->second;
}

std::size_t MessagingPeer::heartbeats(std::uint32_t roomId, std::uint64_t uid) const {
    std::lock_guard<std::recursive_mutex> g(mu_);
    auto it = heartbeats_.find({roomId, uid});
    return it == heartbeats_.end() ? 0 : it->second;
}

RpcAnswer MessagingPeer::handle(const RpcCall& c) {
    std::lock_guard<std::recursive_mutex> g(mu_);
    std::string name = c.functionName.rfind(kProxyPrefix, 0) == 0
                           ? c.functionName.substr(std::string(kProxyPrefix).size())
                           : c.functionName;
    std::uint32_t delay = 0;
    if (auto it = delayNext_.find(name); it != delayNext_.end()) {
        delay = it->second;
        delayNext_.erase(it);
    }
    auto a = answerFor(c);
    a.delayMs = delay;
    return a;
}

RpcAnswer MessagingPeer::answerFor(const RpcCall& c) {
    if (c.uid != 0) sessions_[c.uid].insert(c.session);
    std::string fn = c.functionName;
    std::string shortFn = fn.rfind(kProxyPrefix, 0) == 0 ? fn.substr(std::string(kProxyPrefix).size()) : fn;
    calls_.push_back(shortFn);
    if (auto it = failNext_.find(shortFn); it != failNext_.end()) {
        auto [code, msg] = it->second;
        failNext_.erase(it);
        if (c.serverName == opt_.proxyServer) {
            PRLPBSetMaxAcquiredSeqIDResponse r;  // every answer opens with log id, code, msg
            r.set_code(std::int32_t(code));
            r.set_msg(msg);
            return answer(r);
        }
        if (c.serverName == "svc_chn_channel_service_auther") {
            // A channel call's answer repeats the head of its request.
            PeerReader q(span(c.requestData));
            const std::uint32_t appId = q.u32();
            const std::uint64_t uid = q.u64();
            const std::string name = q.str16();
            PeerWriter w;
            w.u32(appId).u64(uid).str16(name).u32(code).str16(msg);
            return raw(w.bytes());
        }
        return raw(operatorRes(0, code, {}, msg));
    }
    if (auto it = rawNext_.find(shortFn); it != rawNext_.end()) {
        RpcAnswer a;
        a.data = it->second;
        rawNext_.erase(it);
        return a;
    }
    if (c.serverName == opt_.proxyServer) return proxy(c, shortFn);
    const std::string prefix = "svc_" + opt_.region + "_chatroom_";
    if (c.serverName.rfind(prefix, 0) == 0) return chatroom(c, c.serverName.substr(prefix.size()), fn);
    if (c.serverName.rfind("svc_chn_channel_service_", 0) == 0) return channel(c, fn);
    RpcAnswer a;
    a.resCode = 404;
    return a;
}

}  // namespace orvane::testing
