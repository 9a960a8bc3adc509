#pragma once
// The messaging catalogue under the names the SDK uses (PRLPB + message name).
// Only the messages the SDK and its test peer touch are named here; every
// message of the catalogue is reachable as cim::proto::<Name>.

#include "messaging/proto/messaging_buddy.pb.h"
#include "messaging/proto/messaging_chat.pb.h"
#include "messaging/proto/messaging_group.pb.h"
#include "messaging/proto/messaging_history.pb.h"
#include "messaging/proto/messaging_im.pb.h"
#include "messaging/proto/messaging_queue.pb.h"
#include "messaging/proto/messaging_signal.pb.h"

using PRLPBMsg = cim::proto::Msg;
using PRLPBUnreliableMsg = cim::proto::UnreliableMsg;
using PRLPBTextMsg = cim::proto::TextMsg;
using PRLPBOsPushMsg = cim::proto::OsPushMsg;
using PRLPBID = cim::proto::ID;
using PRLPBAction = cim::proto::Action;
using PRLPBCode = cim::proto::Code;
using PRLPBMsgType = cim::proto::MsgType;

using PRLPBP2PChatRequest = cim::proto::P2PChatRequest;
using PRLPBP2PChatResponse = cim::proto::P2PChatResponse;
using PRLPBAppSessionChatRequest = cim::proto::AppSessionChatRequest;
using PRLPBAppSessionChatResponse = cim::proto::AppSessionChatResponse;
using PRLPBRevokeP2PChatRequest = cim::proto::RevokeP2PChatRequest;
using PRLPBRevokeP2PChatResponse = cim::proto::RevokeP2PChatResponse;
using PRLPBGroupChatRequest = cim::proto::GroupChatRequest;
using PRLPBFanoutMPChatRequest = cim::proto::FanoutMPChatRequest;
using PRLPBRevokeMPChatRequest = cim::proto::RevokeMPChatRequest;
using PRLPBMultiCastMPChatRequest = cim::proto::MultiCastMPChatRequest;
using PRLPBModifyMPChatRequest = cim::proto::ModifyMPChatRequest;
using PRLPBChatMessageModifiedRequest = cim::proto::ChatMessageModifiedRequest;
using PRLPBBatchP2PChatRequest = cim::proto::BatchP2PChatRequest;
using PRLPBMultiCastP2PChatRequest = cim::proto::MultiCastP2PChatRequest;
using PRLPBBatchMPChatRequest = cim::proto::BatchMPChatRequest;
using PRLPBBroadCastMPChatRequest = cim::proto::BroadCastMPChatRequest;
using PRLPBInsertChatHistoryRequest = cim::proto::InsertChatHistoryRequest;
using PRLPBBatchNotifyRequest = cim::proto::BatchNotifyRequest;
using PRLPBGroupNotifyRequest = cim::proto::GroupNotifyRequest;

using PRLPBPullMsgRequest = cim::proto::PullMsgRequest;
using PRLPBPullMsgResponse = cim::proto::PullMsgResponse;
using PRLPBGetMaxSeqIdRequest = cim::proto::GetMaxSeqIdRequest;
using PRLPBGetMaxSeqIdResponse = cim::proto::GetMaxSeqIdResponse;
using PRLPBGetMaxAcquiredSeqIDRequest = cim::proto::GetMaxAcquiredSeqIDRequest;
using PRLPBGetMaxAcquiredSeqIDResponse = cim::proto::GetMaxAcquiredSeqIDResponse;
using PRLPBSetMaxAcquiredSeqIDRequest = cim::proto::SetMaxAcquiredSeqIDRequest;
using PRLPBSetMaxAcquiredSeqIDResponse = cim::proto::SetMaxAcquiredSeqIDResponse;
using PRLPBPullGroupSysMsgRequest = cim::proto::PullGroupSysMsgRequest;
using PRLPBPullGroupSysMsgResponse = cim::proto::PullGroupSysMsgResponse;
using PRLPBGetGrpSysMaxSeqIdRequest = cim::proto::GetGrpSysMaxSeqIdRequest;
using PRLPBGetGrpSysMaxSeqIdResponse = cim::proto::GetGrpSysMaxSeqIdResponse;
using PRLPBGetMaxAcquiredGroupSeqIDRequest = cim::proto::GetMaxAcquiredGroupSeqIDRequest;
using PRLPBGetMaxAcquiredGroupSeqIDResponse = cim::proto::GetMaxAcquiredGroupSeqIDResponse;
using PRLPBSetMaxAcquiredGroupSeqIDRequest = cim::proto::SetMaxAcquiredGroupSeqIDRequest;
using PRLPBSetMaxAcquiredGroupSeqIDResponse = cim::proto::SetMaxAcquiredGroupSeqIDResponse;
using PRLPBIMPushMsgRequest = cim::proto::IMPushMsgRequest;
using PRLPBIMPushGroupSysMsgRequest = cim::proto::IMPushGroupSysMsgRequest;
using PRLPBUnreliableIMPushMsgRequest = cim::proto::UnreliableIMPushMsgRequest;
using PRLPBUnreliableIMPushGroupSysMsgRequest = cim::proto::UnreliableIMPushGroupSysMsgRequest;

using PRLPBGetOssTokenRequest = cim::proto::GetOssTokenRequest;
using PRLPBGetOssTokenResponse = cim::proto::GetOssTokenResponse;

using PRLPBSetUserTagsRequest = cim::proto::SetUserTagsRequest;
using PRLPBSetUserTagsResponse = cim::proto::SetUserTagsResponse;
using PRLPBSignalMessage = cim::proto::SignalMessage;
using PRLPBNotifyUinfoChange = cim::proto::NotifyUinfoChange;

using PRLPBSignalMessageOption = cim::proto::SignalMessageOption;
using PRLPBP2PSignalRequest = cim::proto::P2PSignalRequest;
using PRLPBP2PSignalResponse = cim::proto::P2PSignalResponse;
using PRLPBGroupSignalRequest = cim::proto::GroupSignalRequest;
using PRLPBGroupSignalResponse = cim::proto::GroupSignalResponse;
using PRLPBCheckUserIsOnlineRequest = cim::proto::CheckUserIsOnlineRequest;
using PRLPBCheckUserIsOnlineResponse = cim::proto::CheckUserIsOnlineResponse;
using PRLPBNotifyJoinSignalGroup = cim::proto::NotifyJoinSignalGroup;
using PRLPBNotifyLeaveSignalGroup = cim::proto::NotifyLeaveSignalGroup;
using PRLPBNotifyUinfoChange_OpType = cim::proto::NotifyUinfoChange_OpType;
using PRLPBDisableOsPushRequest = cim::proto::DisableOsPushRequest;
using PRLPBDisableOsPushResponse = cim::proto::DisableOsPushResponse;
using PRLPBEnableOsPushRequest = cim::proto::EnableOsPushRequest;
using PRLPBEnableOsPushResponse = cim::proto::EnableOsPushResponse;
using PRLPBCheckOsPushRequest = cim::proto::CheckOsPushRequest;
using PRLPBCheckOsPushResponse = cim::proto::CheckOsPushResponse;
using PRLPBBatchCheckOsPushRequest = cim::proto::BatchCheckOsPushRequest;
using PRLPBBatchCheckOsPushResponse = cim::proto::BatchCheckOsPushResponse;
using PRLPBBatchCheckOsPushResponse_OsPushIsEnabled = cim::proto::BatchCheckOsPushResponse_OsPushIsEnabled;
using PRLPBGetUserTagsRequest = cim::proto::GetUserTagsRequest;
using PRLPBGetUserTagsResponse = cim::proto::GetUserTagsResponse;
using PRLPBBatchGetUserTagsRequest = cim::proto::BatchGetUserTagsRequest;
using PRLPBBatchGetUserTagsResponse = cim::proto::BatchGetUserTagsResponse;
using PRLPBBatchGetUserTagsResponse_UserTags = cim::proto::BatchGetUserTagsResponse_UserTags;

using PRLPBBuddy = cim::proto::Buddy;
using PRLPBListBuddyRequest = cim::proto::ListBuddyRequest;
using PRLPBListBuddyResponse = cim::proto::ListBuddyResponse;
using PRLPBAddBuddyRequest = cim::proto::AddBuddyRequest;
using PRLPBAddBuddyResponse = cim::proto::AddBuddyResponse;
using PRLPBNotifyAddBuddyRequest = cim::proto::NotifyAddBuddyRequest;
using PRLPBAcceptAddBuddyRequest = cim::proto::AcceptAddBuddyRequest;
using PRLPBAcceptAddBuddyResponse = cim::proto::AcceptAddBuddyResponse;
using PRLPBRejectAddBuddyRequest = cim::proto::RejectAddBuddyRequest;
using PRLPBRejectAddBuddyResponse = cim::proto::RejectAddBuddyResponse;
using PRLPBNotifyAcceptAddBuddyRequest = cim::proto::NotifyAcceptAddBuddyRequest;
using PRLPBNotifyRejectAddBuddyRequest = cim::proto::NotifyRejectAddBuddyRequest;
using PRLPBDeleteBuddyRequest = cim::proto::DeleteBuddyRequest;
using PRLPBDeleteBuddyResponse = cim::proto::DeleteBuddyResponse;
using PRLPBNotifyBuddyAddedRequest = cim::proto::NotifyBuddyAddedRequest;
using PRLPBNotifyBuddyDeletedRequest = cim::proto::NotifyBuddyDeletedRequest;
using PRLPBCheckIsBuddyRequest = cim::proto::CheckIsBuddyRequest;
using PRLPBCheckIsBuddyResponse = cim::proto::CheckIsBuddyResponse;
using PRLPBApplyingStatus = cim::proto::ApplyingStatus;
using PRLPBAddBlacklistRequest = cim::proto::AddBlacklistRequest;
using PRLPBAddBlacklistResponse = cim::proto::AddBlacklistResponse;
using PRLPBRemoveBlacklistRequest = cim::proto::RemoveBlacklistRequest;
using PRLPBRemoveBlacklistResponse = cim::proto::RemoveBlacklistResponse;
using PRLPBGetBlacklistRequest = cim::proto::GetBlacklistRequest;
using PRLPBGetBlacklistResponse = cim::proto::GetBlacklistResponse;
using PRLPBCheckBlacklistRequest = cim::proto::CheckBlacklistRequest;
using PRLPBCheckBlacklistResponse = cim::proto::CheckBlacklistResponse;
using PRLPBNotifyBlacklistAddedRequest = cim::proto::NotifyBlacklistAddedRequest;
using PRLPBNotifyBlacklistRemovedRequest = cim::proto::NotifyBlacklistRemovedRequest;
// A processing status outside the enumeration keeps its raw number.
inline std::int32_t PRLPBAddBuddyResponse_ProcessingStatus_RawValue(const PRLPBAddBuddyResponse& m) {
    return m.processing_status();
}
inline void SetPRLPBAddBuddyResponse_ProcessingStatus_RawValue(PRLPBAddBuddyResponse& m, std::int32_t v) {
    m.set_processing_status(static_cast<cim::proto::ApplyingStatus>(v));
}

using PRLPBNotifyUserStatusChange = cim::proto::NotifyUserStatusChange;
using PRLPBChannelAction = cim::proto::ChannelAction;
using PRLPBReverseListChatHistoryRequest = cim::proto::ReverseListChatHistoryRequest;
using PRLPBReverseListChatHistoryResponse = cim::proto::ReverseListChatHistoryResponse;
using PRLPBReverseCountChatHistoryRequest = cim::proto::ReverseCountChatHistoryRequest;
using PRLPBReverseCountChatHistoryResponse = cim::proto::ReverseCountChatHistoryResponse;
using PRLPBGetChatListRequest = cim::proto::GetChatListRequest;
using PRLPBGetChatListResponse = cim::proto::GetChatListResponse;
using PRLPBGetChatAttrRequest = cim::proto::GetChatAttrRequest;
using PRLPBGetChatAttrResponse = cim::proto::GetChatAttrResponse;
using PRLPBAddChatRequest = cim::proto::AddChatRequest;
using PRLPBAddChatResponse = cim::proto::AddChatResponse;
using PRLPBDeleteChatRequest = cim::proto::DeleteChatRequest;
using PRLPBDeleteChatResponse = cim::proto::DeleteChatResponse;
using PRLPBNotifyChatAttrChangedRequest = cim::proto::NotifyChatAttrChangedRequest;
using PRLPBImageMsg = cim::proto::ImageMsg;
using PRLPBAudioMsg = cim::proto::AudioMsg;
using PRLPBVideoMsg = cim::proto::VideoMsg;

// An operation type that the enumeration names (the raw value is kept as it
// came in either case).
inline bool PRLPBNotifyUinfoChange_OpType_IsValidValue(std::int32_t v) {
    return cim::proto::NotifyUinfoChange_OpType_IsValid(v);
}
inline std::int32_t PRLPBNotifyUinfoChange_OpType_RawValue(const PRLPBNotifyUinfoChange& m) { return m.op_type(); }
inline void SetPRLPBNotifyUinfoChange_OpType_RawValue(PRLPBNotifyUinfoChange& m, std::int32_t v) {
    m.set_op_type(static_cast<cim::proto::NotifyUinfoChange_OpType>(v));
}

// The enumerators under the names the SDK's code uses. The schema spells them
// as the server's schema does (kLogin, kP2PChat, kIOError, kCORS, kUrl,
// URI_TYPE_IMPushMsgRequest, ...), which the text and JSON forms carry; these
// constants are the same numbers under the SDK's spellings.
namespace cim::proto {
// GroupFlags
inline constexpr GroupFlags KNone = kNone;
inline constexpr GroupFlags KLargeMemberCapacity = kLargeMemberCapacity;
// GroupRole
inline constexpr GroupRole KGroupRoleOwner = kGroupRoleOwner;
// HistoryAction
inline constexpr HistoryAction KSkipHistory = kSkipHistory;
inline constexpr HistoryAction KStoreHistory = kStoreHistory;
inline constexpr HistoryAction KRevokeHistory = kRevokeHistory;
inline constexpr HistoryAction KModifyHistory = kModifyHistory;
// ChatListActionType
inline constexpr ChatListActionType KChatListTryAddChat = kChatListTryAddChat;
inline constexpr ChatListActionType KChatListAggregateNotifyChatChanged = kChatListAggregateNotifyChatChanged;
inline constexpr ChatListActionType KChatListDelayNotifyChatChanged = kChatListDelayNotifyChatChanged;
// ApplyingStatus
inline constexpr ApplyingStatus KWaitApprove = kWaitApprove;
inline constexpr ApplyingStatus KAutoAccept = kAutoAccept;
inline constexpr ApplyingStatus KAutoReject = kAutoReject;
// StorageProvider
inline constexpr StorageProvider KOss = kOss;
// NotifyTagType
inline constexpr NotifyTagType KAnd = kAnd;
inline constexpr NotifyTagType KOr = kOr;
inline constexpr NotifyTagType KNot = kNot;
// OsPushSendCondition
inline constexpr OsPushSendCondition KWhenDefault = kWhenDefault;
inline constexpr OsPushSendCondition KWhenOfflineOrNoAck = kWhenOfflineOrNoAck;
inline constexpr OsPushSendCondition KWhenOfflineOrBackground = kWhenOfflineOrBackground;
inline constexpr OsPushSendCondition KWhenAlways = kWhenAlways;
// Action
inline constexpr Action KLogin = kLogin;
inline constexpr Action KLogout = kLogout;
inline constexpr Action KPingOverTime = kPingOverTime;
inline constexpr Action KPullMsg = kPullMsg;
inline constexpr Action KReversePullMsg = kReversePullMsg;
inline constexpr Action KMsgNotify = kMsgNotify;
inline constexpr Action KP2Pchat = kP2PChat;
inline constexpr Action KGroupChat = kGroupChat;
inline constexpr Action KFanoutAppSessionChat = kFanoutAppSessionChat;
inline constexpr Action KRevokeAppSessionChat = kRevokeAppSessionChat;
inline constexpr Action KMultiCastAppSessionChat = kMultiCastAppSessionChat;
inline constexpr Action KModifyAppSessionChat = kModifyAppSessionChat;
inline constexpr Action KChatMessageModified = kChatMessageModified;
inline constexpr Action KBatchP2Pchat = kBatchP2PChat;
inline constexpr Action KMultiCastP2Pchat = kMultiCastP2PChat;
inline constexpr Action KBatchAppSessionChat = kBatchAppSessionChat;
inline constexpr Action KBroadCastAppSessionChat = kBroadCastAppSessionChat;
inline constexpr Action KBroadCastP2Pchat = kBroadCastP2PChat;
inline constexpr Action KInsertChatHistory = kInsertChatHistory;
inline constexpr Action KAppSessionChat = kAppSessionChat;
inline constexpr Action KModifyP2Pchat = kModifyP2PChat;
inline constexpr Action KRevokeP2Pchat = kRevokeP2PChat;
inline constexpr Action KModifyGroupChat = kModifyGroupChat;
inline constexpr Action KRevokeGroupChat = kRevokeGroupChat;
inline constexpr Action KListBuddy = kListBuddy;
inline constexpr Action KAddBuddy = kAddBuddy;
inline constexpr Action KAcceptAddBuddy = kAcceptAddBuddy;
inline constexpr Action KRejectAddBuddy = kRejectAddBuddy;
inline constexpr Action KDelBuddy = kDelBuddy;
inline constexpr Action KNotifyAddBuddy = kNotifyAddBuddy;
inline constexpr Action KNotifyAcceptAddBuddy = kNotifyAcceptAddBuddy;
inline constexpr Action KNotifyRejectAddBuddy = kNotifyRejectAddBuddy;
inline constexpr Action KNotifyBuddyAdded = kNotifyBuddyAdded;
inline constexpr Action KNotifyBuddyDeleted = kNotifyBuddyDeleted;
inline constexpr Action KNotifyBlacklistAddedRequest = kNotifyBlacklistAddedRequest;
inline constexpr Action KNotifyBlacklistRemovedRequest = kNotifyBlacklistRemovedRequest;
inline constexpr Action KCreateGroup = kCreateGroup;
inline constexpr Action KDismissGroup = kDismissGroup;
inline constexpr Action KJoinGroup = kJoinGroup;
inline constexpr Action KProcessJoinGroup = kProcessJoinGroup;
inline constexpr Action KInviteToGroup = kInviteToGroup;
inline constexpr Action KProcessInviteToGroup = kProcessInviteToGroup;
inline constexpr Action KPullInGroup = kPullInGroup;
inline constexpr Action KQuitGroup = kQuitGroup;
inline constexpr Action KKickOutOfGroup = kKickOutOfGroup;
inline constexpr Action KSetGroupProperties = kSetGroupProperties;
inline constexpr Action KDelGroupProperties = kDelGroupProperties;
inline constexpr Action KSetGroupMemberProperties = kSetGroupMemberProperties;
inline constexpr Action KDelGroupMemberProperties = kDelGroupMemberProperties;
inline constexpr Action KQueryGroupList = kQueryGroupList;
inline constexpr Action KGetGroupList = kGetGroupList;
inline constexpr Action KQueryGroupMembers = kQueryGroupMembers;
inline constexpr Action KGetGroupMembers = kGetGroupMembers;
inline constexpr Action KNotifyGroupCreated = kNotifyGroupCreated;
inline constexpr Action KNotifyGroupDismissed = kNotifyGroupDismissed;
inline constexpr Action KNotifyJoinGroupRequest = kNotifyJoinGroupRequest;
inline constexpr Action KNotifyJoinGroupResult = kNotifyJoinGroupResult;
inline constexpr Action KNotifyInviteToGroupRequest = kNotifyInviteToGroupRequest;
inline constexpr Action KNotifyInviteToGroupResult = kNotifyInviteToGroupResult;
inline constexpr Action KNotifyAddGroupMembersResult = kNotifyAddGroupMembersResult;
inline constexpr Action KNotifyQuitedGroup = kNotifyQuitedGroup;
inline constexpr Action KNotifyRemoveGroupMembersResult = kNotifyRemoveGroupMembersResult;
inline constexpr Action KNotifyGroupPropertiesUpdated = kNotifyGroupPropertiesUpdated;
inline constexpr Action KNotifyGroupPropertiesDeleted = kNotifyGroupPropertiesDeleted;
inline constexpr Action KNotifyGroupMemberPropertiesUpdated = kNotifyGroupMemberPropertiesUpdated;
inline constexpr Action KNotifyGroupMemberPropertiesDeleted = kNotifyGroupMemberPropertiesDeleted;
inline constexpr Action KP2Pnotify = kP2Pnotify;
inline constexpr Action KBatchNotify = kBatchNotify;
inline constexpr Action KGroupNotify = kGroupNotify;
inline constexpr Action KNotifyNewChatAdded = kNotifyNewChatAdded;
inline constexpr Action KNotifyChatAttrChanged = kNotifyChatAttrChanged;
inline constexpr Action KNotifyChatDeleted = kNotifyChatDeleted;
inline constexpr Action KNotifySignalMessage = kNotifySignalMessage;
// Code
inline constexpr Code KOk = kOk;
inline constexpr Code KInvalidVersion = kInvalidVersion;
inline constexpr Code KUninitializedException = kUninitializedException;
inline constexpr Code KInvalidParameterException = kInvalidParameterException;
inline constexpr Code KIoerror = kIOError;
inline constexpr Code KNetworkNotFound = kNetworkNotFound;
inline constexpr Code KOperationTimeout = kOperationTimeout;
inline constexpr Code KConnectionTimeout = kConnectionTimeout;
inline constexpr Code KConnectionException = kConnectionException;
inline constexpr Code KThrottlingException = kThrottlingException;
inline constexpr Code KUnauthorizedException = kUnauthorizedException;
inline constexpr Code KInvalidProtocol = kInvalidProtocol;
inline constexpr Code KValidationException = kValidationException;
inline constexpr Code KInvalidTokenException = kInvalidTokenException;
inline constexpr Code KExpiredTokenException = kExpiredTokenException;
inline constexpr Code KResourceNotFoundException = kResourceNotFoundException;
inline constexpr Code KResourceAlreadyExist = kResourceAlreadyExist;
inline constexpr Code KResourceLimitExceededException = kResourceLimitExceededException;
inline constexpr Code KSizeLimitExceededException = kSizeLimitExceededException;
inline constexpr Code KCors = kCORS;
inline constexpr Code KEntityNotExistException = kEntityNotExistException;
inline constexpr Code KUserRelationAlreadyExist = kUserRelationAlreadyExist;
inline constexpr Code KUserRelationNotExistException = kUserRelationNotExistException;
inline constexpr Code KUserEntityRelationAlreadyExist = kUserEntityRelationAlreadyExist;
inline constexpr Code KUserEntityRelationNotExistException = kUserEntityRelationNotExistException;
inline constexpr Code KEntityMemberLimitExceededException = kEntityMemberLimitExceededException;
inline constexpr Code KOperatorUserRelationLimitExceededException = kOperatorUserRelationLimitExceededException;
inline constexpr Code KTargetUserRelationLimitExceededException = kTargetUserRelationLimitExceededException;
inline constexpr Code KUserEntityRelationLimitException = kUserEntityRelationLimitException;
inline constexpr Code KAccessDeniedException = kAccessDeniedException;
inline constexpr Code KInBlacklistException = kInBlacklistException;
inline constexpr Code KTemporarilyDeniedException = kTemporarilyDeniedException;
inline constexpr Code KForbiddenException = kForbiddenException;
inline constexpr Code KUserForbiddenException = kUserForbiddenException;
inline constexpr Code KBannedException = kBannedException;
inline constexpr Code KChallengeException = kChallengeException;
inline constexpr Code KInspectionFailedException = kInspectionFailedException;
inline constexpr Code KInternalServerError = kInternalServerError;
inline constexpr Code KServiceUnavailable = kServiceUnavailable;
inline constexpr Code KBusinessServerError = kBusinessServerError;
inline constexpr Code KServiceThrottling = kServiceThrottling;
inline constexpr Code KCustomErrorStart = kCustomErrorStart;
// MsgType
inline constexpr MsgType KText = kText;
inline constexpr MsgType KImage = kImage;
inline constexpr MsgType KURL = kUrl;
inline constexpr MsgType KAudio = kAudio;
inline constexpr MsgType KVideo = kVideo;
inline constexpr MsgType KCustomStart = kCustomStart;
// ZPushUriType
inline constexpr ZPushUriType UriTypeImpushMsgRequest = URI_TYPE_IMPushMsgRequest;
inline constexpr ZPushUriType UriTypeImpushGroupSysMsgRequest = URI_TYPE_IMPushGroupSysMsgRequest;
// NotifyUinfoChange_OpType
inline constexpr NotifyUinfoChange_OpType NotifyUinfoChange_OpType_KOpAdd = NotifyUinfoChange_OpType_kOpAdd;
inline constexpr NotifyUinfoChange_OpType NotifyUinfoChange_OpType_KOpDel = NotifyUinfoChange_OpType_kOpDel;
inline constexpr NotifyUinfoChange_OpType NotifyUinfoChange_OpType_KOpUpdate = NotifyUinfoChange_OpType_kOpUpdate;
// ChannelAction
inline constexpr ChannelAction KUnknown = kUnknown;
inline constexpr ChannelAction KNotifyUserOnlineStatusChange = kNotifyUserOnlineStatusChange;
}  // namespace cim::proto
