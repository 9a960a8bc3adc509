#pragma once
// The chat-room calls, one class per server function, and the chat-room value
// classes. Each call keeps its arguments and a completion (never empty),
// packs its request record and reads its answer record.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "messaging/chat/PRLMessage.h"
#include "messaging/chatroom/PCSRecords.h"
#include "messaging/chatroom/PRLZQPRPC.h"

inline constexpr const char* PRLJoinChatRoomPropsKey_OfflineCheckDuration = "props_offline_check_duration";
inline constexpr const char* PRLJoinChatRoomPropsKey_NeedPing = "props_need_ping";
inline constexpr const char* PRLJoinChatRoomPropsValue_NeedPing = "1";
inline constexpr const char* PRLJoinChatRoomPropsKey_HeartbeatDuration = "props_cross_region_heartbeat_duration";

struct PRLChatRoomInfo {
    std::optional<std::string> name, desc, bulletin, appExtra;
    std::string description() const;
};

// A signal into a room: to one member (user set) or to everybody.
class PRLSignalContent : public PRLContent {
public:
    PRLSignalContent(PRLUserPtr user, std::string content) : user_(std::move(user)), content_(std::move(content)) {}
    static std::shared_ptr<PRLSignalContent> unicstWithUser(PRLUserPtr u, std::string c) {
        return std::make_shared<PRLSignalContent>(std::move(u), std::move(c));
    }
    static std::shared_ptr<PRLSignalContent> broadcastWithContent(std::string c) {
        return std::make_shared<PRLSignalContent>(nullptr, std::move(c));
    }
    const PRLUserPtr& user() const { return user_; }
    const std::string& content() const { return content_; }
    std::optional<PRLData> encodeData() const override { return std::nullopt; }
    std::string kind() const override { return "PRLSignalContent"; }
    std::string description() const override;

private:
    PRLUserPtr user_;
    std::string content_;
};

using PRLUserList = std::vector<PRLUserPtr>;  // ascending ids
using PRLRoleMembers = std::map<std::string, PRLUserList>;
using PRLUserInfoList = std::vector<std::pair<PRLUserPtr, PCSProps>>;  // ascending ids

// The shared shape: a room, a completion, the request head.
template <class Res>
class PRLChatRoomRPCOf : public PRLZQPRPC {
public:
    explicit PRLChatRoomRPCOf(PRLChatRoomPtr room) : chatRoom(std::move(room)) {}
    std::unique_ptr<ParlenSox::MarshallableRes> newResponse() const override { return std::make_unique<Res>(); }
    void handleResponse(const ParlenSox::MarshallableRes& r) override { onSuccess(static_cast<const Res&>(r)); }
    virtual void onSuccess(const Res& r) = 0;
    PRLChatRoomPtr chatRoom;

protected:
    // The wire's room ids are 32 bits wide; the service keys its rooms by
    // these low bits.
    std::uint32_t roomId32() const { return chatRoom ? static_cast<std::uint32_t>(chatRoom->ID()) : 0; }
};

#define PRL_CHATROOM_RPC_NAMES(Type, part, function)               \
    std::string servicePart() const override { return part; }      \
    std::string functionName() const override { return function; } \
    std::string typeName() const override { return #Type; }

using PRLPropsCompletion = std::function<void(std::optional<PCSProps>, const PRLError&)>;
using PRLUsersCompletion = std::function<void(std::optional<PRLUserList>, const PRLError&)>;

class PRLJoinChatRoomRPC : public PRLChatRoomRPCOf<PCS_CommonOperatorRes> {
public:
    PRLJoinChatRoomRPC(PRLChatRoomPtr room, std::optional<PCSProps> joinProp, PRLPropsCompletion c);
    PRL_CHATROOM_RPC_NAMES(PRLJoinChatRoomRPC, "auther", "JoinChatRoom")
    std::unique_ptr<ParlenSox::Marshallable> requestRecord() const override;
    void onSuccess(const PCS_CommonOperatorRes& r) override { completion_(r.props, std::nullopt); }
    void handleError(const platform::Error& e) override { completion_(std::nullopt, e); }
    std::optional<PCSProps> joinProp;

private:
    PRLPropsCompletion completion_;
};

// Calls whose answer is the common operator record and whose completion
// takes only an error.
class PRLChatRoomOperatorRPC : public PRLChatRoomRPCOf<PCS_CommonOperatorRes> {
public:
    PRLChatRoomOperatorRPC(PRLChatRoomPtr room, PRLCompletionHandler c)
        : PRLChatRoomRPCOf(std::move(room)), completion_(PRLOrDefault(std::move(c))) {}
    void onSuccess(const PCS_CommonOperatorRes&) override { completion_(std::nullopt); }
    void handleError(const platform::Error& e) override { completion_(e); }

protected:
    PRLCompletionHandler completion_;
};

class PRLLeaveChatRoomRPC : public PRLChatRoomOperatorRPC {
public:
    using PRLChatRoomOperatorRPC::PRLChatRoomOperatorRPC;
    PRL_CHATROOM_RPC_NAMES(PRLLeaveChatRoomRPC, "auther", "LeaveChatRoom")
    std::unique_ptr<ParlenSox::Marshallable> requestRecord() const override;
    // Who leaves when not the current user (0): a leave sent again after
    // he was logged out of the SDK names the user who left.
    std::uint64_t leaverUid = 0;
};

class PRLChatRoomOnlineUserPingRPC : public PRLChatRoomRPCOf<PCS_ChatRoomOnlineUserPingRes> {
public:
    PRLChatRoomOnlineUserPingRPC(PRLChatRoomPtr room, PRLCompletionHandler c)
        : PRLChatRoomRPCOf(std::move(room)), completion_(PRLOrDefault(std::move(c))) {}
    PRL_CHATROOM_RPC_NAMES(PRLChatRoomOnlineUserPingRPC, "heartbeat", "OnlineUserHeartBeat")
    std::unique_ptr<ParlenSox::Marshallable> requestRecord() const override;
    // The answer only shows that the ping arrived; its fields mean nothing
    // to the client.
    bool readsAnswer() const override { return false; }
    void onSuccess(const PCS_ChatRoomOnlineUserPingRes&) override { completion_(std::nullopt); }
    void handleError(const platform::Error& e) override { completion_(e); }

private:
    PRLCompletionHandler completion_;
};

class PRLCreateChatRoomRPC : public PRLChatRoomRPCOf<PCS_CommonOperatorRes> {
public:
    using Completion = std::function<void(PRLChatRoomPtr, const PRLError&)>;
    PRLCreateChatRoomRPC(PRLChatRoomInfo info, Completion c);
    PRL_CHATROOM_RPC_NAMES(PRLCreateChatRoomRPC, "auther", "CreateChatRoom")
    std::unique_ptr<ParlenSox::Marshallable> requestRecord() const override;
    void onSuccess(const PCS_CommonOperatorRes& r) override {
        completion_(PRLChatRoom::chatRoomWithID(r.roomId), std::nullopt);
    }
    void handleError(const platform::Error& e) override { completion_(nullptr, e); }
    PRLChatRoomInfo chatRoomInfo;

private:
    Completion completion_;
};

class PRLDeleteChatRoomRPC : public PRLChatRoomOperatorRPC {
public:
    using PRLChatRoomOperatorRPC::PRLChatRoomOperatorRPC;
    PRL_CHATROOM_RPC_NAMES(PRLDeleteChatRoomRPC, "auther", "DismissChatRoom")
    std::unique_ptr<ParlenSox::Marshallable> requestRecord() const override;
};

class PRLUpdateRoleChatRoomRPC : public PRLChatRoomOperatorRPC {
public:
    PRLUpdateRoleChatRoomRPC(PRLChatRoomPtr room, PRLUserPtr member, std::string role, unsigned operation,
                             PRLCompletionHandler c)
        : PRLChatRoomOperatorRPC(std::move(room), std::move(c)),
          member(std::move(member)),
          role(std::move(role)),
          operation(operation) {}
    PRL_CHATROOM_RPC_NAMES(PRLUpdateRoleChatRoomRPC, "auther", "UpdateRoler")
    std::unique_ptr<ParlenSox::Marshallable> requestRecord() const override;
    std::optional<PRLBytes> buildRequestPayload() override;
    PRLUserPtr member;
    std::string role;
    unsigned operation;
};

class PRLChatRoomSetUserInfoRPC : public PRLChatRoomOperatorRPC {
public:
    PRLChatRoomSetUserInfoRPC(PRLChatRoomPtr room, PCSProps infos, PRLCompletionHandler c)
        : PRLChatRoomOperatorRPC(std::move(room), std::move(c)), infos(std::move(infos)) {}
    PRL_CHATROOM_RPC_NAMES(PRLChatRoomSetUserInfoRPC, "auther", "SetUserInfo")
    std::unique_ptr<ParlenSox::Marshallable> requestRecord() const override;
    PCSProps infos;
};

class PRLChatRoomKickMemberRPC : public PRLChatRoomOperatorRPC {
public:
    PRLChatRoomKickMemberRPC(PRLChatRoomPtr room, PRLUserPtr member, std::uint64_t secs, std::string reason,
                             PRLCompletionHandler c)
        : PRLChatRoomOperatorRPC(std::move(room), std::move(c)),
          member(std::move(member)),
          secs(secs),
          reason(std::move(reason)) {}
    PRL_CHATROOM_RPC_NAMES(PRLChatRoomKickMemberRPC, "auther", "KickOffUser")
    std::unique_ptr<ParlenSox::Marshallable> requestRecord() const override;
    PRLUserPtr member;
    std::uint64_t secs;
    std::string reason;
};

class PRLFetchChatRoomMembersRPC : public PRLChatRoomRPCOf<PCS_ChatRoomUserListRes> {
public:
    PRLFetchChatRoomMembersRPC(PRLChatRoomPtr room, std::uint64_t offset, std::uint64_t num, PRLUsersCompletion c);
    PRL_CHATROOM_RPC_NAMES(PRLFetchChatRoomMembersRPC, "online_query_d", "GetUserList")
    std::unique_ptr<ParlenSox::Marshallable> requestRecord() const override;
    void onSuccess(const PCS_ChatRoomUserListRes& r) override;
    void handleError(const platform::Error& e) override { completion_(std::nullopt, e); }
    std::uint64_t offset, num;

private:
    PRLUsersCompletion completion_;
};

class PRLFetchOnlineRoleMembersRPC : public PRLChatRoomRPCOf<PCS_ChatRoomAdminUserRes> {
public:
    using Completion = std::function<void(std::optional<PRLRoleMembers>, const PRLError&)>;
    PRLFetchOnlineRoleMembersRPC(PRLChatRoomPtr room, std::string role, Completion c);
    PRL_CHATROOM_RPC_NAMES(PRLFetchOnlineRoleMembersRPC, "online_query_d", "GetRolerList")
    std::unique_ptr<ParlenSox::Marshallable> requestRecord() const override;
    void onSuccess(const PCS_ChatRoomAdminUserRes& r) override;
    void handleError(const platform::Error& e) override { completion_(std::nullopt, e); }
    std::string role;

private:
    Completion completion_;
};

class PRLFetchRoleMembersRPC : public PRLChatRoomRPCOf<PCS_ChatRoomManagerRes> {
public:
    using Completion = std::function<void(std::optional<PRLRoleMembers>, const PRLError&)>;
    PRLFetchRoleMembersRPC(PRLChatRoomPtr room, std::string role, Completion c);
    PRL_CHATROOM_RPC_NAMES(PRLFetchRoleMembersRPC, "smember", "GetChatRoomManager")
    std::unique_ptr<ParlenSox::Marshallable> requestRecord() const override;
    void onSuccess(const PCS_ChatRoomManagerRes& r) override;
    void handleError(const platform::Error& e) override { completion_(std::nullopt, e); }
    std::string role;

private:
    Completion completion_;
};

class PRLFetchMutedUserListRPC : public PRLChatRoomRPCOf<PCS_DisableTextUserListRes> {
public:
    PRLFetchMutedUserListRPC(PRLChatRoomPtr room, PRLUsersCompletion c);
    PRL_CHATROOM_RPC_NAMES(PRLFetchMutedUserListRPC, "tempservice", "GetChatRoomDisableTextUser")
    std::unique_ptr<ParlenSox::Marshallable> requestRecord() const override;
    void onSuccess(const PCS_DisableTextUserListRes& r) override;
    void handleError(const platform::Error& e) override { completion_(std::nullopt, e); }

private:
    PRLUsersCompletion completion_;
};

class PRLFetchBasicInfoRPC : public PRLChatRoomRPCOf<PCS_ChatRoomInfoRes> {
public:
    using Completion = std::function<void(std::optional<PRLChatRoomInfo>, const PRLError&)>;
    PRLFetchBasicInfoRPC(PRLChatRoomPtr room, Completion c);
    PRL_CHATROOM_RPC_NAMES(PRLFetchBasicInfoRPC, "sinfo", "GetChatRoomInfo")
    std::unique_ptr<ParlenSox::Marshallable> requestRecord() const override;
    void onSuccess(const PCS_ChatRoomInfoRes& r) override;
    void handleError(const platform::Error& e) override { completion_(std::nullopt, e); }

private:
    Completion completion_;
};

class PRLChangeChatRoomInfoRPC : public PRLChatRoomOperatorRPC {
public:
    PRLChangeChatRoomInfoRPC(PRLChatRoomPtr room, std::map<unsigned, std::string> props, PRLCompletionHandler c)
        : PRLChatRoomOperatorRPC(std::move(room), std::move(c)), props(std::move(props)) {}
    PRL_CHATROOM_RPC_NAMES(PRLChangeChatRoomInfoRPC, "auther", "UpdateChatRoomInfo")
    std::unique_ptr<ParlenSox::Marshallable> requestRecord() const override;
    std::map<unsigned, std::string> props;
};

class PRLChatRoomFetchOnLineUserInfoListRPC : public PRLChatRoomRPCOf<PCS_OnlineUserInfoListRes> {
public:
    using Completion = std::function<void(std::optional<PRLUserInfoList>, const PRLError&)>;
    PRLChatRoomFetchOnLineUserInfoListRPC(PRLChatRoomPtr room, Completion c);
    PRL_CHATROOM_RPC_NAMES(PRLChatRoomFetchOnLineUserInfoListRPC, "online_query_d", "GetUserInfoList")
    std::unique_ptr<ParlenSox::Marshallable> requestRecord() const override;
    void onSuccess(const PCS_OnlineUserInfoListRes& r) override;
    void handleError(const platform::Error& e) override { completion_(std::nullopt, e); }

private:
    Completion completion_;
};

class PRLMuteOrUnmuteMemberRPC : public PRLChatRoomOperatorRPC {
public:
    PRLMuteOrUnmuteMemberRPC(PRLChatRoomPtr room, PRLUserPtr member, std::string reason, bool isMute,
                             PRLCompletionHandler c)
        : PRLChatRoomOperatorRPC(std::move(room), std::move(c)),
          member(std::move(member)),
          reason(std::move(reason)),
          isMute(isMute) {}
    PRL_CHATROOM_RPC_NAMES(PRLMuteOrUnmuteMemberRPC, "auther", "DisableUserText")
    std::unique_ptr<ParlenSox::Marshallable> requestRecord() const override;
    PRLUserPtr member;
    std::string reason;
    bool isMute;
};

class PRLChatRoomTextChatRPC : public PRLChatRoomOperatorRPC {
public:
    PRLChatRoomTextChatRPC(PRLChatRoomPtr room, std::string text, PCSProps chatProps, PCSProps extProps,
                           PRLCompletionHandler c)
        : PRLChatRoomOperatorRPC(std::move(room), std::move(c)),
          textChat(std::move(text)),
          chatProps(std::move(chatProps)),
          extProps(std::move(extProps)) {}
    PRL_CHATROOM_RPC_NAMES(PRLChatRoomTextChatRPC, "textchat", "SendTextChat")
    std::unique_ptr<ParlenSox::Marshallable> requestRecord() const override;
    std::string textChat;
    PCSProps chatProps, extProps;
};

class PRLSendBroadcastRPC : public PRLChatRoomOperatorRPC {
public:
    PRLSendBroadcastRPC(PRLChatRoomPtr room, std::string content, PRLCompletionHandler c)
        : PRLChatRoomOperatorRPC(std::move(room), std::move(c)), content(std::move(content)) {}
    PRL_CHATROOM_RPC_NAMES(PRLSendBroadcastRPC, "auther", "SendBroadcast")
    std::unique_ptr<ParlenSox::Marshallable> requestRecord() const override;
    std::string content;
};

class PRLSendUnicastRPC : public PRLChatRoomOperatorRPC {
public:
    PRLSendUnicastRPC(PRLChatRoomPtr room, std::string content, PRLUserPtr receiver, PRLCompletionHandler c)
        : PRLChatRoomOperatorRPC(std::move(room), std::move(c)),
          content(std::move(content)),
          recevier(std::move(receiver)) {}
    PRL_CHATROOM_RPC_NAMES(PRLSendUnicastRPC, "auther", "SendUnicast")
    std::unique_ptr<ParlenSox::Marshallable> requestRecord() const override;
    std::string content;
    PRLUserPtr recevier;
};
