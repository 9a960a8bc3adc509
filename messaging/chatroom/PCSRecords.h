#pragma once
// The packed records of the chat-room calls and pushes, field by field in
// wire order. Fields the client does not read are kept as unread0.. so that
// they are skipped (and, for requests, written as zero).

#include <map>
#include <set>
#include <string>
#include <tuple>

#include "messaging/chatroom/ParlenSox.h"

using PCSProps = std::map<std::string, std::string>;
using PCSUids = std::set<std::uint64_t>;

#define PCS_FIELDS(...)                                                            \
    auto tie() { return std::tie(__VA_ARGS__); }                                   \
    auto tie() const { return std::tie(__VA_ARGS__); }                             \
    void marshal(ParlenSox::Pack& p) const override {                              \
        std::apply([&](const auto&... f) { (ParlenSox::put(p, f), ...); }, tie()); \
    }                                                                              \
    void unmarshal(ParlenSox::Unpack& u) override {                                \
        std::apply([&](auto&... f) { (ParlenSox::get(u, f), ...); }, tie());       \
    }

// ---- requests ----

struct PCS_JoinChatRoomReq : ParlenSox::Marshallable {
    std::uint32_t appId = 0;
    std::uint64_t uid = 0;
    std::uint32_t roomId = 0;
    PCSProps props;
    PCS_FIELDS(appId, uid, roomId, props)
};
struct PCS_LeaveChatRoomReq : ParlenSox::Marshallable {
    std::uint32_t appId = 0;
    std::uint64_t uid = 0;
    std::uint32_t roomId = 0;
    PCS_FIELDS(appId, uid, roomId)
};
struct PCS_ChatRoomOnlineUserPingReq : PCS_JoinChatRoomReq {};
struct PCS_DismissChatRoomReq : PCS_LeaveChatRoomReq {};
struct PCS_SetUserInfoReq : PCS_JoinChatRoomReq {};
struct PCS_UpdateChatRoomInfoReq : PCS_JoinChatRoomReq {};
struct PCS_CreateChatRoomReq : ParlenSox::Marshallable {
    std::uint32_t appId = 0;
    std::uint64_t uid = 0;
    PCSProps props;
    PCS_FIELDS(appId, uid, props)
};
struct PCS_UpdateChatRoomRolerReq : ParlenSox::Marshallable {
    std::uint32_t appId = 0;
    std::uint64_t uid = 0, memberUid = 0;
    std::uint32_t roomId = 0, opType = 0;
    std::string role;
    PCS_FIELDS(appId, uid, memberUid, roomId, opType, role)
};
struct PCS_KickOffReq : ParlenSox::Marshallable {
    std::uint32_t appId = 0;
    std::uint64_t uid = 0, memberUid = 0;
    std::uint32_t roomId = 0;
    std::uint64_t secs = 0;
    std::string reason;
    PCS_FIELDS(appId, uid, memberUid, roomId, secs, reason)
};
struct PCS_ChatRoomUserListReq : ParlenSox::Marshallable {
    std::uint32_t appId = 0, roomId = 0, num = 0, offset = 0;
    PCS_FIELDS(appId, roomId, num, offset)
};
struct PCS_ChatRoomAdminUserReq : ParlenSox::Marshallable {
    std::uint32_t appId = 0, roomId = 0;
    std::string role;
    PCS_FIELDS(appId, roomId, role)
};
struct PCS_ChatRoomManagerReq : PCS_ChatRoomAdminUserReq {};
struct PCS_DisableTextUserListReq : ParlenSox::Marshallable {
    std::uint32_t appId = 0, roomId = 0;
    PCS_FIELDS(appId, roomId)
};
struct PCS_ChatRoomInfoReq : PCS_DisableTextUserListReq {};
struct PCS_OnlineUserInfoListReq : PCS_DisableTextUserListReq {};
struct PCS_DisableUserTextReq : ParlenSox::Marshallable {
    std::uint32_t appId = 0;
    std::uint64_t uid = 0, memberUid = 0;
    std::uint32_t roomId = 0;
    std::uint64_t secs = 259200;
    std::uint8_t disable = 0;
    std::string reason;
    PCS_FIELDS(appId, uid, memberUid, roomId, secs, disable, reason)
};
struct PCS_TextChatReq : ParlenSox::Marshallable {
    std::uint32_t appId = 0;
    std::uint64_t uid = 0;
    std::uint32_t roomId = 0;
    std::string text;
    PCSProps chatProps, extProps;
    PCS_FIELDS(appId, uid, roomId, text, chatProps, extProps)
};
struct PCS_SendBroadcastReq : ParlenSox::Marshallable {
    std::uint32_t appId = 0;
    std::uint64_t uid = 0;
    std::uint32_t roomId = 0;
    std::string content;
    PCS_FIELDS(appId, uid, roomId, content)
};
struct PCS_SendUnicastReq : ParlenSox::Marshallable {
    std::uint32_t appId = 0;
    std::uint64_t uid = 0;
    std::uint32_t roomId = 0;
    std::string content;
    std::uint64_t receiverUid = 0;
    PCS_FIELDS(appId, uid, roomId, content, receiverUid)
};

// ---- answers ----

struct PCS_CommonOperatorRes : ParlenSox::MarshallableRes {
    std::uint32_t unread0 = 0, unread1 = 0;
    std::uint64_t unread2 = 0;
    std::uint32_t roomId = 0, resCode = 0;
    PCSProps props;
    std::string msg;
    void marshal(ParlenSox::Pack& p) const override {
        p.push_uint32(unread0).push_uint32(unread1).push_uint64(unread2).push_uint32(roomId).push_uint32(resCode);
        ParlenSox::put(p, props);
        p.push_varstr(msg);
    }
    void unmarshal(ParlenSox::Unpack& u) override {
        unread0 = u.pop_uint32();
        unread1 = u.pop_uint32();
        unread2 = u.pop_uint64();
        roomId = u.pop_uint32();
        resCode = u.pop_uint32();
        rescodeRead_ = true;
        ParlenSox::get(u, props);
        if (!u.empty()) msg = u.pop_varstr();
    }
    std::uint32_t getRoomid() const override { return roomId; }
    std::uint32_t getRescode() const override { return resCode; }
    std::string getMsg() const override { return msg; }
    bool rescodeRead() const override { return rescodeRead_; }

private:
    bool rescodeRead_ = false;
};
struct PCS_ChatRoomOnlineUserPingRes : ParlenSox::MarshallableRes {
    std::uint32_t unread0 = 0;
    std::uint64_t unread1 = 0;
    std::uint32_t unread2 = 0, unread3 = 0;
    PCSProps unread4;
    std::string unread5;
    PCS_FIELDS(unread0, unread1, unread2, unread3, unread4, unread5)
};
struct PCS_ChatRoomUserListRes : ParlenSox::MarshallableRes {
    std::uint32_t unread0 = 0, roomId = 0, unread1 = 0;
    PCSUids uids;
    std::uint32_t resCode = 0;
    PCS_FIELDS(unread0, roomId, unread1, uids, resCode)
    std::uint32_t getRoomid() const override { return roomId; }
    std::uint32_t getRescode() const override { return resCode; }
};
struct PCS_ChatRoomAdminUserRes : ParlenSox::MarshallableRes {
    std::uint32_t unread0 = 0, roomId = 0;
    std::map<std::string, PCSUids> roleUids;
    std::uint32_t resCode = 0;
    PCS_FIELDS(unread0, roomId, roleUids, resCode)
    std::uint32_t getRoomid() const override { return roomId; }
    std::uint32_t getRescode() const override { return resCode; }
};
struct PCS_ChatRoomManagerRes : PCS_ChatRoomAdminUserRes {};
// The muted-members and basic-information answers carry their result code
// before their container: one cut inside the container still tells its
// outcome (rescodeRead), and a success keeps the entries read.
#define PCS_CODE_FIRST_RES(Name, Container, field)                           \
    struct Name : ParlenSox::MarshallableRes {                               \
        std::uint32_t unread0 = 0, roomId = 0, resCode = 0;                  \
        Container field;                                                     \
        void marshal(ParlenSox::Pack& p) const override {                    \
            p.push_uint32(unread0).push_uint32(roomId).push_uint32(resCode); \
            ParlenSox::put(p, field);                                        \
        }                                                                    \
        void unmarshal(ParlenSox::Unpack& u) override {                      \
            unread0 = u.pop_uint32();                                        \
            roomId = u.pop_uint32();                                         \
            resCode = u.pop_uint32();                                        \
            rescodeRead_ = true;                                             \
            ParlenSox::get(u, field);                                        \
        }                                                                    \
        std::uint32_t getRoomid() const override { return roomId; }          \
        std::uint32_t getRescode() const override { return resCode; }        \
        bool rescodeRead() const override { return rescodeRead_; }           \
                                                                             \
    private:                                                                 \
        bool rescodeRead_ = false;                                           \
    };
PCS_CODE_FIRST_RES(PCS_DisableTextUserListRes, PCSUids, uids)
PCS_CODE_FIRST_RES(PCS_ChatRoomInfoRes, PCSProps, props)
#undef PCS_CODE_FIRST_RES
struct PCS_OnlineUserInfoListRes : ParlenSox::MarshallableRes {
    std::uint32_t unread0 = 0, roomId = 0;
    std::map<std::uint64_t, PCSProps> userInfos;
    std::uint32_t resCode = 0;
    PCS_FIELDS(unread0, roomId, userInfos, resCode)
    std::uint32_t getRoomid() const override { return roomId; }
    std::uint32_t getRescode() const override { return resCode; }
};

// ---- pushes (behind a 10-byte header) ----

struct PCS_DismissChatRoomBc : ParlenSox::Marshallable {
    std::uint32_t unread0 = 0;
    std::uint64_t uid = 0;
    std::uint32_t roomId = 0;
    PCS_FIELDS(unread0, uid, roomId)
};
struct PCS_UpdateChatRoomInfoBc : ParlenSox::Marshallable {
    std::uint32_t unread0 = 0;
    std::uint64_t uid = 0;
    std::uint32_t roomId = 0;
    PCSProps props;
    PCS_FIELDS(unread0, uid, roomId, props)
};
struct PCS_ChatRoomUserCountBc : ParlenSox::Marshallable {
    std::uint32_t unread0 = 0, roomId = 0, userCount = 0;
    PCS_FIELDS(unread0, roomId, userCount)
};
struct PCS_ChatRoomUserBc : ParlenSox::Marshallable {
    std::uint32_t unread0 = 0, roomId = 0;
    PCSUids joinUids, leaveUids;
    PCS_FIELDS(unread0, roomId, joinUids, leaveUids)
};
struct PCS_UpdateChatRoomRolerBc : ParlenSox::Marshallable {
    std::uint32_t unread0 = 0;
    std::uint64_t uid = 0, memberUid = 0;
    std::uint32_t roomId = 0, opType = 0;
    std::string role;
    PCS_FIELDS(unread0, uid, memberUid, roomId, opType, role)
};
struct PCS_KickOffUserBc : ParlenSox::Marshallable {
    std::uint32_t unread0 = 0, roomId = 0;
    std::uint64_t uid = 0;
    PCSUids uids;
    std::uint32_t unread1 = 0;
    std::string reason;
    std::uint32_t kickOffType = 0;
    PCS_FIELDS(unread0, roomId, uid, uids, unread1, reason, kickOffType)
};
struct PCS_DisableUserTextBc : ParlenSox::Marshallable {
    std::uint32_t unread0 = 0;
    std::uint64_t uid = 0;
    PCSUids uids;
    std::uint32_t roomId = 0;
    std::uint64_t unread1 = 0;
    std::uint8_t disable = 0;
    std::string reason;
    PCS_FIELDS(unread0, uid, uids, roomId, unread1, disable, reason)
};
struct PCS_UserInfoChangeBc : ParlenSox::Marshallable {
    std::uint32_t unread0 = 0;
    std::uint64_t uid = 0;
    std::uint32_t roomId = 0, opType = 0;
    PCSProps infos;
    PCS_FIELDS(unread0, uid, roomId, opType, infos)
};
struct PCS_TextChatBc : ParlenSox::Marshallable {
    std::uint32_t unread0 = 0;
    std::uint64_t uid = 0;
    std::uint32_t roomId = 0;
    std::string text;
    PCSProps chatProps, extProps;
    PCS_FIELDS(unread0, uid, roomId, text, chatProps, extProps)
};
struct PCS_SendUnicastUc : ParlenSox::Marshallable {
    std::uint32_t unread0 = 0;
    std::uint64_t uid = 0;
    std::uint32_t roomId = 0;
    std::string content;
    std::uint64_t receiverUid = 0;
    PCS_FIELDS(unread0, uid, roomId, content, receiverUid)
};
struct PCS_SendBroadcastBc : ParlenSox::Marshallable {
    std::uint32_t unread0 = 0;
    std::uint64_t uid = 0;
    std::uint32_t roomId = 0;
    std::string content;
    PCS_FIELDS(unread0, uid, roomId, content)
};

// Reads a push record behind its 10-byte header; false (and a system-log
// line) when the payload is 10 bytes or less or the record is short.
bool commonProtocolFromData(const std::vector<std::uint8_t>& data, ParlenSox::Marshallable& record);
