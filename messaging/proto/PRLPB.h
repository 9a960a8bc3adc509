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
inline bool PRLPBNotifyUinfoChange_OpType_IsValidValue(std::int32_t v) { return cim::proto::NotifyUinfoChange_OpType_IsValid(v); }
inline std::int32_t PRLPBNotifyUinfoChange_OpType_RawValue(const PRLPBNotifyUinfoChange& m) { return m.op_type(); }
inline void SetPRLPBNotifyUinfoChange_OpType_RawValue(PRLPBNotifyUinfoChange& m, std::int32_t v) {
    m.set_op_type(static_cast<cim::proto::NotifyUinfoChange_OpType>(v));
}
