#pragma once
// The messaging test peer: the server side of the messaging SDK's two server
// families, installed on the signalling peer's service side.
//
// - Proxy functions (protocol buffers, "svc_<region>_cim_<type>_<name>_proxy",
//   "cim.proto.ProxyService.<Short>"): in-memory private queues per (user,
//   topic) and shared queues per (group, topic) with increasing sequence ids,
//   pulls, newest and acquired sequence ids, one-to-one chat delivered into
//   the receiver's queue, tags, upload credentials (GetOssToken), and empty
//   friend and blacklist answers. A new
//   queued message is announced with IMPushMsg (private) or IMPushGroupSysMsg
//   (shared, carrying the message and the previous sequence id). Each user's
//   copy of conversations: history pages, the chat list, last messages and
//   unread counts, chats added and deleted (announced with action 7001).
//   Friends, friend requests with their tokens and answers, and blacklists,
//   each change queued to both users as the server's pushes.
// - Channels (packed records, "svc_chn_channel_service_auther/query"): members
//   with their properties, member lists, broadcasts; every change queued to
//   the channel's shared queue ("SignalService/<name>").
// - Chat rooms (packed records, "svc_chn_chatroom_<part>"): members with
//   their properties, roles and heartbeats, kicks, muting, room information,
//   text chat and signals, and the room pushes behind a 10-byte header.
//
// Pushes are routed: unicasts to the sessions of one user, room pushes to the
// sessions of the room's members, groupcasts to the sessions of the users that
// follow the shared queue. Sessions are learnt from the calls they make.
// The peer's clock (milliseconds since 1970) is settable.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "testing/signalling_peer/ServicePeer.h"

// The queued messages are the only generated type here, kept by value in
// the peer's own queues: declared, so that the tests and programs that run
// the peer do not compile the seven generated messaging headers for it.
namespace cim::proto {
class Msg;
}

namespace orvane::testing {

class MessagingPeer {
public:
    struct Options {
        std::string proxyServer = "svc_china_cim_public_shared_proxy";
        std::string region = "chn";  // chat-room service word
        std::uint32_t appId = 0;     // for groupcast names; 0: taken from calls
    };
    MessagingPeer();
    explicit MessagingPeer(Options o);
    ~MessagingPeer();

    void install(ServicePeer& service, SignallingPeer& signalling);

    // ---- clock ----
    void setNowMs(std::int64_t ms);
    void advanceMs(std::int64_t ms);
    std::int64_t nowMs() const;

    // ---- queues ----
    // Appends to a private queue and announces it; the new sequence id.
    std::uint64_t enqueuePrivate(std::uint64_t uid, const std::string& topic, std::int32_t action,
                                 const std::string& content, bool announce = true);
    std::uint64_t enqueueShared(std::uint64_t groupId, const std::string& topic, std::int32_t action,
                                const std::string& content, bool announce = true);
    std::uint64_t maxSeqId(std::uint64_t uid, const std::string& topic) const;
    // The next `count` sequence ids of a private queue are never given (as a
    // server's ids jump where it dropped or moved messages).
    void skipPrivateSeqIds(std::uint64_t uid, const std::string& topic, std::uint64_t count);
    // Every acquired id a user reported for a private queue, in order.
    std::vector<std::uint64_t> acquiredReports(std::uint64_t uid, const std::string& topic) const;
    std::optional<std::uint64_t> acquired(std::uint64_t uid, const std::string& topic) const;
    void setAcquired(std::uint64_t uid, const std::string& topic, std::uint64_t seqId);

    // ---- rooms ----
    struct Member {
        std::map<std::string, std::string> joinProps, infos;
        std::set<std::string> roles;
        std::int64_t lastSeenMs = 0;
        bool muted = false;
    };
    void setJoinAnswerProps(std::map<std::string, std::string> props);
    // The room's entry password as the meeting service keeps it: for a room
    // and the user joining it, the "JoinPasswd" his join must carry, none
    // when he may enter without one (no password, or his own meeting). A
    // join carrying another is refused with kWrongPasswordCode and
    // kWrongPasswordText, and the user stays outside the room.
    using RoomPasswordSource = std::function<std::optional<std::string>(std::uint32_t roomId, std::uint64_t uid)>;
    void setRoomPasswordSource(RoomPasswordSource source);
    // Told of every member who leaves a room (his own leave, a silence, a
    // kick) as the room tells the others, under the peer's lock.
    using RoomLeaveListener = std::function<void(std::uint32_t roomId, std::uint64_t uid)>;
    void setRoomLeaveListener(RoomLeaveListener listener);
    static constexpr std::uint32_t kWrongPasswordCode = 3000;  // access denied
    static constexpr const char* kWrongPasswordText = "会议密码错误";
    std::set<std::uint64_t> members(std::uint32_t roomId) const;
    std::optional<Member> member(std::uint32_t roomId, std::uint64_t uid) const;
    std::size_t heartbeats(std::uint32_t roomId, std::uint64_t uid) const;
    // Members silent for longer than the window leave (with the push).
    void expireSilentMembers(std::int64_t windowMs);
    // One member leaves as his silence would make him (with the push): his
    // client is known to be gone. False when he was not in the room.
    bool expireMember(std::uint32_t roomId, std::uint64_t uid);
    // Kicks as the server would for an operator.
    void kick(std::uint32_t roomId, std::uint64_t operatorUid, std::uint64_t memberUid, const std::string& reason);
    // Adds a member without a client (fills rooms for the benchmark).
    void seedMembers(std::uint32_t roomId, std::uint64_t firstUid, std::size_t count);

    // The sender's own copy of a one-to-one chat is queued without a push
    // (it arrives with the next pull), to test copies that come late.
    // The server names its calls are routed to (for stalling them all).
    std::vector<std::string> serverNames() const;
    void setOwnCopiesQuiet(bool quiet);

    // ---- upload credentials ----
    // What GetOssToken hands out (the object-storage peer is told the same).
    void setOssToken(std::string ak, std::string sk, std::string token, std::int64_t expirationMs);

    // ---- roaming ----
    // One entry of a user's copy of a conversation ("user"/"group"/"app/x" and
    // id). One-to-one chats sent through the peer are recorded for both users.
    void addHistory(std::uint64_t uid, const std::string& idType, std::uint64_t id, std::int32_t action,
                    const std::string& content, std::int64_t timestampMs, std::uint64_t fromUid);
    std::set<std::pair<std::string, std::uint64_t>> chatList(std::uint64_t uid) const;

    // ---- friends and blacklist ----
    // A friend request from one user to another, as the server announces it
    // to both (4100 to the one asked, 4001 to the one asking); answers must
    // carry the token back.
    void requestFriendship(std::uint64_t from, std::uint64_t to, const std::string& extension,
                           const std::string& token);
    std::set<std::uint64_t> friendsOf(std::uint64_t uid) const;
    std::set<std::uint64_t> blacklistOf(std::uint64_t uid) const;

    // ---- channels ----
    // Properties the join answer carries; members of a channel with theirs.
    void setChannelJoinAnswerProps(std::map<std::string, std::string> props);
    std::map<std::uint64_t, std::map<std::string, std::string>> channelMembers(const std::string& name) const;
    // The queue a channel's events go to: its topic and group id.
    static std::string channelTopic(const std::string& name);
    static std::uint32_t channelGroupId(const std::string& topic);

    // ---- faults and inspection ----
    // The next call of the function is answered with this server code.
    void failNext(const std::string& function, std::uint32_t rescode, std::string msg = "refused");
    void answerRawNext(const std::string& function, std::string bytes);
    // The next answer to the function leaves after this delay.
    void delayNext(const std::string& function, std::uint32_t ms);
    std::vector<std::string> calls() const;  // function names, in order
    std::size_t callCount(const std::string& function) const;
    std::set<int> sessionsOf(std::uint64_t uid) const;
    std::set<std::string> tagsOf(std::uint64_t uid) const;

    // One call as the handlers see it (tests may call it without sockets).
    RpcAnswer handle(const RpcCall& call);

private:
    struct Queue {
        std::vector<cim::proto::Msg> msgs;
        std::uint64_t next = 1;
    };
    struct Room {
        std::map<std::uint64_t, Member> members;
        std::map<std::string, std::string> info;
    };
    RpcAnswer answerFor(const RpcCall& c);
    RpcAnswer proxy(const RpcCall& c, const std::string& fn);
    RpcAnswer chatroom(const RpcCall& c, const std::string& part, const std::string& fn);
    std::uint64_t append(Queue& q, std::int32_t action, const std::string& content);
    void unicast(std::uint64_t uid, const std::string& service, const std::string& function, const std::string& data);
    void roomPush(std::uint32_t roomId, const std::string& service, const std::string& function, const Bytes& record);
    void groupcast(std::uint64_t groupId, const std::string& topic, const std::string& data,
                   const std::string& function = "cim.proto.PushService.IMPushGroupSysMsg");
    void sendTo(const std::set<int>& sessions, std::uint32_t uri, const Bytes& body);
    void memberChange(std::uint32_t roomId, const std::set<std::uint64_t>& joined, const std::set<std::uint64_t>& left);

    Options opt_;
    SignallingPeer* signalling_ = nullptr;
    mutable std::recursive_mutex mu_;
    std::int64_t nowMs_ = 0;
    std::uint32_t appId_ = 0;
    std::map<std::pair<std::uint64_t, std::string>, Queue> private_;
    std::map<std::pair<std::uint64_t, std::string>, Queue> shared_;
    std::map<std::pair<std::uint64_t, std::string>, std::vector<std::uint64_t>> acquiredPrivate_;
    std::map<std::tuple<std::uint64_t, std::uint64_t, std::string>, std::uint64_t> acquiredShared_;
    std::map<std::pair<std::uint64_t, std::string>, std::set<std::uint64_t>> sharedFollowers_;
    std::map<std::uint64_t, std::set<std::string>> tags_;
    std::map<std::uint32_t, Room> rooms_;
    std::map<std::pair<std::uint32_t, std::uint64_t>, std::size_t> heartbeats_;
    std::map<std::string, std::string> joinAnswerProps_;
    RoomPasswordSource roomPasswords_;
    RoomLeaveListener roomLeaves_;
    std::map<std::uint64_t, std::set<int>> sessions_;
    std::map<std::string, std::pair<std::uint32_t, std::string>> failNext_;
    std::map<std::string, std::string> rawNext_;
    std::map<std::string, std::uint32_t> delayNext_;
    std::vector<std::string> calls_;
    std::uint32_t nextRoomId_ = 900000;
    struct HistoryEntry {
        std::int32_t action = 0;
        std::string content;
        std::int64_t timestampMs = 0;
        std::uint64_t fromUid = 0;
    };
    using ChatKey = std::pair<std::string, std::uint64_t>;
    RpcAnswer roaming(const RpcCall& c, const std::string& fn);
    RpcAnswer relations(const RpcCall& c, const std::string& fn);
    RpcAnswer channel(const RpcCall& c, const std::string& fn);
    std::map<std::string, std::map<std::uint64_t, std::map<std::string, std::string>>> channels_;
    std::map<std::string, std::string> channelJoinAnswerProps_;
    std::map<std::uint64_t, std::set<std::uint64_t>> friends_, blacklists_;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> friendTokens_;  // (asked, asking) -> token
    std::map<std::pair<std::uint64_t, ChatKey>, std::vector<HistoryEntry>> history_;
    std::map<std::uint64_t, std::map<ChatKey, std::int64_t>> chatLists_;  // uid -> chat -> last read ms (-1: none)
    bool ownCopiesQuiet_ = false;
    std::string ossAk_, ossSk_, ossToken_;
    std::int64_t ossExpirationMs_ = 0;
    std::uint64_t pushSeq_ = 1;
};

}  // namespace orvane::testing
