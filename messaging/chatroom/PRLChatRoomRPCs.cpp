#include "messaging/chatroom/PRLChatRoomRPCs.h"

#include "messaging/core/PRLLog.h"

namespace {
template <class R>
std::unique_ptr<R> head(std::uint32_t roomId) {
    auto r = std::make_unique<R>();
    r->appId = PRLLow32AppId();
    r->uid = PRLSelfUid();
    r->roomId = roomId;
    return r;
}
PRLUserList usersOf(const PCSUids& ids) {
    PRLUserList out;
    for (auto id : ids) out.push_back(PRLUser::userWithID(id));
    return out;
}
const char* const kInfoKeys[] = {"Name", "Description", "Bulletin", "AppExtra"};
}  // namespace

std::string PRLChatRoomInfo::description() const {
    auto s = [](const std::optional<std::string>& v) { return v.value_or("(null)"); };
    return "ChatRoomInfo{name: " + s(name) + ", desc: " + s(desc) + ", bulletin: " + s(bulletin) +
           ", appExtra: " + s(appExtra) + "}";
}

std::string PRLSignalContent::description() const {
    return "SignalContent{user: " + (user_ ? user_->description() : std::string("(null)")) + ", content: " + content_ +
           "}";
}

template class PRLChatRoomRPCOf<PCS_CommonOperatorRes>;
template class PRLChatRoomRPCOf<PCS_ChatRoomOnlineUserPingRes>;
template class PRLChatRoomRPCOf<PCS_ChatRoomUserListRes>;
template class PRLChatRoomRPCOf<PCS_ChatRoomAdminUserRes>;
template class PRLChatRoomRPCOf<PCS_ChatRoomManagerRes>;
template class PRLChatRoomRPCOf<PCS_DisableTextUserListRes>;
template class PRLChatRoomRPCOf<PCS_ChatRoomInfoRes>;
template class PRLChatRoomRPCOf<PCS_OnlineUserInfoListRes>;

PRLJoinChatRoomRPC::PRLJoinChatRoomRPC(PRLChatRoomPtr room, std::optional<PCSProps> joinProp, PRLPropsCompletion c)
    : PRLChatRoomRPCOf(std::move(room)),
      joinProp(std::move(joinProp)),
      completion_(c ? std::move(c) : [](std::optional<PCSProps>, const PRLError&) {}) {}

std::unique_ptr<ParlenSox::Marshallable> PRLJoinChatRoomRPC::requestRecord() const {
    auto r = head<PCS_JoinChatRoomReq>(roomId32());
    r->props = joinProp.value_or(PCSProps{});
    return r;
}

std::unique_ptr<ParlenSox::Marshallable> PRLLeaveChatRoomRPC::requestRecord() const {
    auto r = head<PCS_LeaveChatRoomReq>(roomId32());
    if (leaverUid != 0) r->uid = leaverUid;
    return r;
}

std::unique_ptr<ParlenSox::Marshallable> PRLChatRoomOnlineUserPingRPC::requestRecord() const {
    return head<PCS_ChatRoomOnlineUserPingReq>(roomId32());
}

PRLCreateChatRoomRPC::PRLCreateChatRoomRPC(PRLChatRoomInfo info, Completion c)
    : PRLChatRoomRPCOf(nullptr),
      chatRoomInfo(std::move(info)),
      completion_(c ? std::move(c) : [](PRLChatRoomPtr, const PRLError&) {}) {}

std::unique_ptr<ParlenSox::Marshallable> PRLCreateChatRoomRPC::requestRecord() const {
    auto r = std::make_unique<PCS_CreateChatRoomReq>();
    r->appId = PRLLow32AppId();
    r->uid = PRLSelfUid();
    const std::optional<std::string>* v[] = {&chatRoomInfo.name, &chatRoomInfo.desc, &chatRoomInfo.bulletin,
                                             &chatRoomInfo.appExtra};
    for (int i = 0; i < 4; ++i)
        if (*v[i]) r->props[kInfoKeys[i]] = **v[i];
    return r;
}

std::unique_ptr<ParlenSox::Marshallable> PRLDeleteChatRoomRPC::requestRecord() const {
    return head<PCS_DismissChatRoomReq>(roomId32());
}

std::optional<PRLBytes> PRLUpdateRoleChatRoomRPC::buildRequestPayload() {
    if (operation > 1) {
        // Tell the caller instead of leaving its completion unanswered.
        handleErrorInternal(prl_errorWithCode(PRLInvalidParameterErrorCode, "The role operation must be 0 or 1."));
        return std::nullopt;
    }
    return PRLChatRoomRPCOf::buildRequestPayload();
}

std::unique_ptr<ParlenSox::Marshallable> PRLUpdateRoleChatRoomRPC::requestRecord() const {
    auto r = std::make_unique<PCS_UpdateChatRoomRolerReq>();
    r->appId = PRLLow32AppId();
    r->uid = PRLSelfUid();
    r->memberUid = member ? member->ID() : 0;
    r->roomId = roomId32();
    r->opType = operation == 0 ? 1 : 2;
    r->role = role;
    return r;
}

std::unique_ptr<ParlenSox::Marshallable> PRLChatRoomSetUserInfoRPC::requestRecord() const {
    auto r = head<PCS_SetUserInfoReq>(roomId32());
    r->props = infos;
    return r;
}

std::unique_ptr<ParlenSox::Marshallable> PRLChatRoomKickMemberRPC::requestRecord() const {
    auto r = std::make_unique<PCS_KickOffReq>();
    r->appId = PRLLow32AppId();
    r->uid = PRLSelfUid();
    r->memberUid = member ? member->ID() : 0;
    r->roomId = roomId32();
    r->secs = secs;
    r->reason = reason;
    return r;
}

PRLFetchChatRoomMembersRPC::PRLFetchChatRoomMembersRPC(PRLChatRoomPtr room, std::uint64_t offset, std::uint64_t num,
                                                       PRLUsersCompletion c)
    : PRLChatRoomRPCOf(std::move(room)),
      offset(offset),
      num(num),
      completion_(c ? std::move(c) : [](std::optional<PRLUserList>, const PRLError&) {}) {}

std::unique_ptr<ParlenSox::Marshallable> PRLFetchChatRoomMembersRPC::requestRecord() const {
    auto r = std::make_unique<PCS_ChatRoomUserListReq>();
    r->appId = PRLLow32AppId();
    r->roomId = roomId32();
    r->num = static_cast<std::uint32_t>(num);
    r->offset = static_cast<std::uint32_t>(offset);
    return r;
}

void PRLFetchChatRoomMembersRPC::onSuccess(const PCS_ChatRoomUserListRes& r) {
    completion_(usersOf(r.uids), std::nullopt);
}

PRLFetchOnlineRoleMembersRPC::PRLFetchOnlineRoleMembersRPC(PRLChatRoomPtr room, std::string role, Completion c)
    : PRLChatRoomRPCOf(std::move(room)),
      role(std::move(role)),
      completion_(c ? std::move(c) : [](std::optional<PRLRoleMembers>, const PRLError&) {}) {}

std::unique_ptr<ParlenSox::Marshallable> PRLFetchOnlineRoleMembersRPC::requestRecord() const {
    auto r = std::make_unique<PCS_ChatRoomAdminUserReq>();
    r->appId = PRLLow32AppId();
    r->roomId = roomId32();
    r->role = role;
    return r;
}

void PRLFetchOnlineRoleMembersRPC::onSuccess(const PCS_ChatRoomAdminUserRes& r) {
    PRLRoleMembers out;
    for (auto& [name, ids] : r.roleUids) out[name] = usersOf(ids);
    completion_(out, std::nullopt);
}

PRLFetchRoleMembersRPC::PRLFetchRoleMembersRPC(PRLChatRoomPtr room, std::string role, Completion c)
    : PRLChatRoomRPCOf(std::move(room)),
      role(std::move(role)),
      completion_(c ? std::move(c) : [](std::optional<PRLRoleMembers>, const PRLError&) {}) {}

std::unique_ptr<ParlenSox::Marshallable> PRLFetchRoleMembersRPC::requestRecord() const {
    auto r = std::make_unique<PCS_ChatRoomManagerReq>();
    r->appId = PRLLow32AppId();
    r->roomId = roomId32();
    r->role = role;
    return r;
}

void PRLFetchRoleMembersRPC::onSuccess(const PCS_ChatRoomManagerRes& r) {
    PRLRoleMembers out;
    for (auto& [name, ids] : r.roleUids) out[name] = usersOf(ids);
    completion_(out, std::nullopt);
}

PRLFetchMutedUserListRPC::PRLFetchMutedUserListRPC(PRLChatRoomPtr room, PRLUsersCompletion c)
    : PRLChatRoomRPCOf(std::move(room)),
      completion_(c ? std::move(c) : [](std::optional<PRLUserList>, const PRLError&) {}) {}

std::unique_ptr<ParlenSox::Marshallable> PRLFetchMutedUserListRPC::requestRecord() const {
    auto r = std::make_unique<PCS_DisableTextUserListReq>();
    r->appId = PRLLow32AppId();
    r->roomId = roomId32();
    return r;
}

void PRLFetchMutedUserListRPC::onSuccess(const PCS_DisableTextUserListRes& r) {
    completion_(usersOf(r.uids), std::nullopt);
}

PRLFetchBasicInfoRPC::PRLFetchBasicInfoRPC(PRLChatRoomPtr room, Completion c)
    : PRLChatRoomRPCOf(std::move(room)),
      completion_(c ? std::move(c) : [](std::optional<PRLChatRoomInfo>, const PRLError&) {}) {}

std::unique_ptr<ParlenSox::Marshallable> PRLFetchBasicInfoRPC::requestRecord() const {
    auto r = std::make_unique<PCS_ChatRoomInfoReq>();
    r->appId = PRLLow32AppId();
    r->roomId = roomId32();
    return r;
}

void PRLFetchBasicInfoRPC::onSuccess(const PCS_ChatRoomInfoRes& r) {
    auto get = [&](const char* k) -> std::optional<std::string> {
        auto it = r.props.find(k);
        return it == r.props.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    completion_(PRLChatRoomInfo{get("Name"), get("Description"), get("Bulletin"), get("AppExtra")}, std::nullopt);
}

std::unique_ptr<ParlenSox::Marshallable> PRLChangeChatRoomInfoRPC::requestRecord() const {
    auto r = head<PCS_UpdateChatRoomInfoReq>(roomId32());
    for (auto& [field, text] : props) {
        if (field > 3) {
            PRLLoge("PRLChangeChatRoomInfoRPC", "Can not pass error key: {}", field);
            continue;
        }
        r->props[kInfoKeys[field]] = text;
    }
    return r;
}

PRLChatRoomFetchOnLineUserInfoListRPC::PRLChatRoomFetchOnLineUserInfoListRPC(PRLChatRoomPtr room, Completion c)
    : PRLChatRoomRPCOf(std::move(room)),
      completion_(c ? std::move(c) : [](std::optional<PRLUserInfoList>, const PRLError&) {}) {}

std::unique_ptr<ParlenSox::Marshallable> PRLChatRoomFetchOnLineUserInfoListRPC::requestRecord() const {
    auto r = std::make_unique<PCS_OnlineUserInfoListReq>();
    r->appId = PRLLow32AppId();
    r->roomId = roomId32();
    return r;
}

void PRLChatRoomFetchOnLineUserInfoListRPC::onSuccess(const PCS_OnlineUserInfoListRes& r) {
    PRLUserInfoList out;
    for (auto& [id, infos] : r.userInfos) out.emplace_back(PRLUser::userWithID(id), infos);
    completion_(out, std::nullopt);
}

std::unique_ptr<ParlenSox::Marshallable> PRLMuteOrUnmuteMemberRPC::requestRecord() const {
    auto r = std::make_unique<PCS_DisableUserTextReq>();
    r->appId = PRLLow32AppId();
    r->uid = PRLSelfUid();
    r->memberUid = member ? member->ID() : 0;
    r->roomId = roomId32();
    r->secs = 259200;
    r->disable = isMute ? 1 : 0;
    r->reason = reason;
    return r;
}

std::unique_ptr<ParlenSox::Marshallable> PRLChatRoomTextChatRPC::requestRecord() const {
    auto r = std::make_unique<PCS_TextChatReq>();
    r->appId = PRLLow32AppId();
    r->uid = PRLSelfUid();
    r->roomId = roomId32();
    r->text = textChat;
    r->chatProps = chatProps;
    r->extProps = extProps;
    return r;
}

std::unique_ptr<ParlenSox::Marshallable> PRLSendBroadcastRPC::requestRecord() const {
    auto r = std::make_unique<PCS_SendBroadcastReq>();
    r->appId = PRLLow32AppId();
    r->uid = PRLSelfUid();
    r->roomId = roomId32();
    r->content = content;
    return r;
}

std::unique_ptr<ParlenSox::Marshallable> PRLSendUnicastRPC::requestRecord() const {
    auto r = std::make_unique<PCS_SendUnicastReq>();
    r->appId = PRLLow32AppId();
    r->uid = PRLSelfUid();
    r->roomId = roomId32();
    r->content = content;
    r->receiverUid = recevier ? recevier->ID() : 0;
    return r;
}
