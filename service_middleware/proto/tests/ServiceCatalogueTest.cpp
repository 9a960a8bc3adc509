// The catalogue of the meeting, user-group, meeting-room and whiteboard
// services against a transcription of their message tables: every message
// and enumeration with its field numbers, names and types.

#include <gtest/gtest.h>

#include "testing/proto/CatalogueCheck.h"
#include "service_middleware/proto/orvane_common.pb.h"
#include "service_middleware/proto/orvane_meeting.pb.h"
#include "service_middleware/proto/orvane_meeting_broadcast.pb.h"
#include "service_middleware/proto/orvane_meetingroom.pb.h"
#include "service_middleware/proto/orvane_usergroup.pb.h"
#include "service_middleware/proto/orvane_whiteboard.pb.h"
#include "service_middleware/proto/orvane_whiteboard_broadcast.pb.h"

namespace {

// Field tables of the services, as the servers define them.
constexpr std::string_view kCatalogueTable = R"(
Orvane.Header: 1 appType uint32; 2 appid string; 3 deviceType string; 4 appVer string;
    5 sdkVer string; 6 deviceId string; 7 clientIp string; 8 clientPort uint32; 9 region string;
    10 imei string; 11 mac string; 12 sysVer string; 13 lcid string; 14 reserve string
Orvane.BaseUserInfo: 1 uid uint64; 2 surname string; 3 name string; 4 mobile string;
    5 email string; 6 company string; 7 companySize uint32; 8 address string; 9 city string;
    10 postalCode string; 11 nick string; 12 images string; 13 industry string
Orvane.GroupMember: 1 member uint64; 2 roleType uint32; 3 name string; 4 mobile string;
    5 email string; 6 groupname string; 7 groupid uint64; 8 nick string
Orvane.GroupInfo: 1 groupid uint64; 2 groupName string; 3 fatherGroupid uint64;
    4 rootGroupid uint64; 5 ownerUid uint64; 6 childGroupList repeated GroupInfo;
    7 groupDescription string; 8 memeberNum uint32; 9 modifyTime string
Orvane.RoomGlobalInfo: 1 roomid uint64; 2 ownerUid uint64; 3 totalMaxMember uint32;
    4 totalMaxRoomnum uint32; 5 totalMaxMemory uint32; 6 mtgMaxMember uint32;
    7 mtgMaxDuration uint32; 8 fJoinFlag uint32; 9 fFuncFlag uint32; 10 fCallinUser uint32;
    11 fCallinDevice uint32; 12 fNotifyFlag uint32; 13 roomname string
Orvane.RoomTemplateInfo: 1 roomid uint64; 2 rootRoomid uint64; 3 maxmember uint32;
    4 joinpasswd string; 5 hostpasswd string; 6 roomTemplateAuthority uint32; 7 fCallin uint32;
    8 roomname string; 9 roomTemplateStatus uint32
Orvane.MeetingStatus: 1 meetingid uint64; 2 roomid uint64; 3 originatorUid uint64;
    4 title string; 5 fCall uint32; 6 beginTime string; 7 duration uint32; 8 model uint32;
    9 status uint32; 10 membercnt uint32; 11 originatorName string; 12 timezone string;
    13 ordercnt uint32; 14 ext map<string,string>
Orvane.MtgMemberStatus: 1 member uint64; 2 roleType uint32; 3 MemberFStatus uint32;
    4 MemberFAuthority uint32; 5 deviceType string; 6 name string; 7 joinTime string;
    8 leaveTime string
Orvane.MtgMemberAction: 1 member uint64; 2 roleType uint32; 3 joinTime string;
    4 leaveTime string
orvane.meeting.MeetingJumpstartReq: 1 context string; 2 hdr Header; 3 uid uint64;
    4 ext map<string,string>
orvane.meeting.MeetingJumpstartRes: 1 context string; 2 rescode uint32; 3 description string;
    4 meetingid uint64; 5 meetingUrl string; 6 roomid uint64; 7 memberStatus MtgMemberStatus;
    8 ext map<string,string>
orvane.meeting.MeetingOrderReq: 1 context string; 2 hdr Header; 3 uid uint64; 4 title string;
    5 fCall uint32; 6 beginTime string; 7 duration uint32; 8 isTempRoom uint32;
    9 memberList repeated string; 10 templateInfo RoomTemplateInfo; 11 timeZone string;
    12 ext map<string,string>
orvane.meeting.MeetingOrderRes: 1 context string; 2 rescode uint32; 3 description string;
    4 meetingid uint64; 5 meetingUrl string; 6 ext map<string,string>
orvane.meeting.MeetingModifyReq: 1 context string; 2 hdr Header; 3 uid uint64;
    4 meetingid uint64; 5 title string; 6 fCall uint32; 7 beginTime string; 8 duration uint32;
    9 memberList repeated string; 10 templateInfo RoomTemplateInfo; 11 timeZone string;
    12 ext map<string,string>
orvane.meeting.MeetingModifyRes: 1 context string; 2 rescode uint32; 3 description string;
    4 meetingid uint64; 5 meetingUrl string; 6 ext map<string,string>
orvane.meeting.MeetingSponsorReq: 1 context string; 2 hdr Header; 3 uid uint64;
    4 meetingid uint64; 5 endLast uint32; 6 ext map<string,string>
orvane.meeting.MeetingSponsorRes: 1 context string; 2 rescode uint32; 3 description string;
    4 roomid uint64; 5 memberStatus MtgMemberStatus; 6 ext map<string,string>
orvane.meeting.QueryMeetingMemberInfoReq: 1 context string; 2 hdr Header; 3 uid uint64;
    4 meetingid uint64; 5 ext map<string,string>
orvane.meeting.QueryMeetingMemberInfoRes: 1 context string; 2 rescode uint32;
    3 description string; 4 roomid uint64; 5 needPasswd uint32; 6 memberStatus MtgMemberStatus;
    7 ext map<string,string>
orvane.meeting.QueryMeetingMemberListReq: 1 context string; 2 hdr Header; 3 uid uint64;
    4 meetingid uint64; 5 rows uint32; 6 pageIndex uint32; 7 memberlist repeated uint64;
    8 ext map<string,string>
orvane.meeting.QueryMeetingMemberListRes: 1 context string; 2 rescode uint32;
    3 description string; 4 rowsTotal uint32; 5 pagesTotal uint32; 6 rows uint32;
    7 pageIndex uint32; 8 memberStatus repeated MtgMemberStatus; 9 ext map<string,string>
orvane.meeting.UpdateMeetingMemberMediaReq: 1 context string; 2 hdr Header; 3 uid uint64;
    4 meetingid uint64; 5 MemberFAuthority uint32; 6 member uint64; 7 ext map<string,string>
orvane.meeting.UpdateMeetingMemberMediaRes: 1 context string; 2 rescode uint32;
    3 description string; 4 ext map<string,string>
orvane.meeting.UpdateAllMemberMediaReq: 1 context string; 2 hdr Header; 3 uid uint64;
    4 meetingid uint64; 5 MemberFAuthority uint32; 6 ext map<string,string>
orvane.meeting.UpdateAllMemberMediaRes: 1 context string; 2 rescode uint32;
    3 description string; 4 ext map<string,string>
orvane.meeting.UpdateMeetingMemberSharedReq: 1 context string; 2 hdr Header; 3 uid uint64;
    4 meetingid uint64; 5 MemberFAuthority uint32; 6 member uint64; 7 ext map<string,string>
orvane.meeting.UpdateMeetingMemberSharedRes: 1 context string; 2 rescode uint32;
    3 description string; 4 ext map<string,string>
orvane.meeting.MeetingKickoffReq: 1 context string; 2 hdr Header; 3 uid uint64;
    4 meetingid uint64; 5 member uint64; 6 ext map<string,string>
orvane.meeting.MeetingKickoffRes: 1 context string; 2 rescode uint32; 3 description string;
    4 ext map<string,string>
orvane.meeting.UpdateMeetingHostReq: 1 context string; 2 hdr Header; 3 uid uint64;
    4 meetingid uint64; 5 member uint64; 6 ext map<string,string>
orvane.meeting.UpdateMeetingHostRes: 1 context string; 2 rescode uint32; 3 description string;
    4 ext map<string,string>
orvane.meeting.MeetingLockReq: 1 context string; 2 hdr Header; 3 uid uint64; 4 meetingid uint64;
    5 opertype uint32; 6 ext map<string,string>
orvane.meeting.MeetingLockRes: 1 context string; 2 rescode uint32; 3 description string;
    4 ext map<string,string>
orvane.meeting.UpdateMeetingModelReq: 1 context string; 2 hdr Header; 3 uid uint64;
    4 meetingid uint64; 5 model uint32; 6 ext map<string,string>
orvane.meeting.UpdateMeetingModelRes: 1 context string; 2 rescode uint32; 3 description string;
    4 ext map<string,string>
orvane.meeting.UpdateMeetingShareStatusReq: 1 context string; 2 hdr Header; 3 uid uint64;
    4 meetingid uint64; 5 operType uint32; 6 MemberFStatus uint32; 7 ext map<string,string>
orvane.meeting.UpdateMeetingShareStatusRes: 1 context string; 2 rescode uint32;
    3 description string; 4 ext map<string,string>
orvane.meeting.MeetingEndReq: 1 context string; 2 hdr Header; 3 uid uint64; 4 meetingid uint64;
    5 ext map<string,string>
orvane.meeting.MeetingEndRes: 1 context string; 2 rescode uint32; 3 description string;
    4 ext map<string,string>
orvane.meeting.QueryMeetingReq: 1 context string; 2 hdr Header; 3 uid uint64;
    4 meetingid uint64; 5 ext map<string,string>
orvane.meeting.QueryMeetingRes: 1 context string; 2 rescode uint32; 3 description string;
    4 meetingStatus MeetingStatus; 5 ext map<string,string>
orvane.meeting.QueryMeetingListReq: 1 context string; 2 hdr Header; 3 uid uint64;
    4 beginTime string; 5 endTime string; 6 rows uint32; 7 pageIndex uint32;
    8 meetingstatus uint32; 9 conds map<string,string>
orvane.meeting.QueryMeetingListRes: 1 context string; 2 rescode uint32; 3 description string;
    4 rowsTotal uint32; 5 pagesTotal uint32; 6 rows uint32; 7 pageIndex uint32;
    8 meetingStatus repeated MeetingStatus; 9 ext map<string,string>
orvane.meeting.MeetingJoinReq: 1 context string; 2 hdr Header; 3 uid uint64; 4 meetingid uint64;
    5 meetingPasswd string; 6 roomid uint64; 7 ext map<string,string>
orvane.meeting.MeetingJoinRes: 1 context string; 2 rescode uint32; 3 description string;
    4 ext map<string,string>
orvane.meeting.MeetingHostReq: 1 context string; 2 hdr Header; 3 uid uint64; 4 meetingid uint64;
    5 meetingPasswd string; 6 ext map<string,string>
orvane.meeting.MeetingHostRes: 1 context string; 2 rescode uint32; 3 description string;
    4 ext map<string,string>
orvane.meeting.MeetingLeaveReq: 1 context string; 2 hdr Header; 3 uid uint64;
    4 meetingid uint64; 5 roomid uint64; 6 ext map<string,string>
orvane.meeting.MeetingLeaveRes: 1 context string; 2 rescode uint32; 3 description string;
    4 ext map<string,string>
orvane.meeting.MeetingMediaAuthReq: 1 context string; 2 hdr Header; 3 uid uint64;
    4 roomid uint64; 5 token string; 6 mediaType uint64; 7 ext map<string,string>
orvane.meeting.MeetingMediaAuthRes: 1 context string; 2 rescode uint32; 3 description string;
    4 ext map<string,string>
orvane.meeting.MeetingCancleReq: 1 context string; 2 hdr Header; 3 uid uint64;
    4 meetingid uint64; 5 ext map<string,string>
orvane.meeting.MeetingCancleRes: 1 context string; 2 rescode uint32; 3 description string;
    4 ext map<string,string>
orvane.meeting.UserMeetingStatReq: 1 context string; 2 hdr Header; 3 uid uint64;
    4 beginTime string; 5 endTime string; 6 ext map<string,string>
orvane.meeting.UserMeetingStat: 1 day string; 2 Meetingcnt uint32; 3 duration uint32;
    4 maxmember uint32
orvane.meeting.UserMeetingStatRes: 1 context string; 2 rescode uint32; 3 description string;
    4 meetingstat repeated UserMeetingStat; 5 ext map<string,string>
orvane.meeting.QueryOnlineUserReq: 1 context string; 2 hdr Header; 3 uid uint64;
    4 ext map<string,string>
orvane.meeting.QueryOnlineUserRes: 1 context string; 2 rescode uint32; 3 description string;
    4 onlinemember uint32; 5 onlinedevice uint32; 6 maxmember uint32; 7 ext map<string,string>
orvane.meeting.MeetingShareAuthReq: 1 context string; 2 hdr Header; 3 uid uint64;
    4 roomid uint64; 5 MemberFAuthority uint32; 6 ext map<string,string>
orvane.meeting.MeetingShareAuthRes: 1 context string; 2 rescode uint32; 3 description string;
    4 ext map<string,string>
orvane.meeting.QueryMeetingMemberActionReq: 1 context string; 2 hdr Header; 3 uid uint64;
    4 meetingid uint64; 5 ext map<string,string>
orvane.meeting.QueryMeetingMemberActionRes: 1 context string; 2 rescode uint32;
    3 description string; 4 memberAction repeated MtgMemberAction; 5 ext map<string,string>
orvane.meeting.UpdateMeetingMemberRoletypeReq: 1 context string; 2 hdr Header; 3 uid uint64;
    4 meetingid uint64; 5 Roletype uint32; 6 member uint64; 7 ext map<string,string>
orvane.meeting.UpdateMeetingMemberRoletypeRes: 1 context string; 2 rescode uint32;
    3 description string; 4 ext map<string,string>
orvane.meeting.GetPresetDocReq: 1 context string; 2 hdr Header; 3 uid uint64; 4 key string;
    5 ext map<string,string>
orvane.meeting.GetPresetDocRes: 1 context string; 2 rescode uint32; 3 description string;
    4 PresetDoc string; 5 ext map<string,string>
orvane.meeting.MeetingInviteReq: 1 context string; 2 hdr Header; 3 uid uint64;
    4 meetingid uint64; 5 memberList repeated string; 6 ext map<string,string>
orvane.meeting.MeetingInviteRes: 1 context string; 2 rescode uint32; 3 description string;
    4 meetingid uint64; 5 ext map<string,string>
broadcast.VmtgMtgmgrUpdatemeetingMemberMedia: 1 meetingid uint64; 2 member uint64;
    3 memberFAuthority uint32
broadcast.VmtgMtgmgrUpdateAllMemberMedia: 1 meetingid uint64; 2 memberFAuthority uint32
broadcast.VmtgMtgmgrUpdatemeetingMemberShared: 1 meetingid uint64; 2 member uint64;
    3 memberFAuthority uint32
broadcast.VmtgMtgmgrUpdateMeetingHost: 1 meetingid uint64; 2 member uint64;
    3 memberFAuthority uint32
broadcast.VmtgMtgmgrUpdateRoletype: 1 meetingid uint64; 2 member uint64; 3 Roletype uint32;
    4 memberFAuthority uint32
broadcast.VmtgMtgmgrMeetingHostExist: 1 meetingid uint64; 2 hostmember uint64;
    3 description string
broadcast.VmtgMtgmgrUpdateMeetingModel: 1 meetingid uint64; 2 model uint32
broadcast.VmtgMtgmgrUpdateMeetingShareStatus: 1 uid uint64; 2 meetingid uint64;
    3 operType uint32; 4 memberFStatus uint32
broadcast.VmtgMtgmgrMeetingEnd: 1 meetingid uint64
broadcast.VmtgMtgmgrMeetingLock: 1 meetingid uint64; 2 opertype uint32
broadcast.VmtgMtgmgrMeetingCancle: 1 meetingid uint64
broadcast.VmtgMtgmgrMeetingOrder: 1 meetingid uint64
orvane.usergroup.GetBaseUserInfoReq: 1 context string; 2 hdr Header; 3 uid uint64;
    4 ext map<string,string>
orvane.usergroup.GetBaseUserInfoRes: 1 context string; 2 rescode uint32; 3 description string;
    4 uinfo BaseUserInfo; 5 ext map<string,string>
orvane.usergroup.SetBaseUserInfoReq: 1 context string; 2 hdr Header; 3 uinfo BaseUserInfo;
    4 ext map<string,string>
orvane.usergroup.SetUserNickReq: 1 context string; 2 hdr Header; 3 uid uint64; 4 nick string;
    5 images string; 6 ext map<string,string>
orvane.usergroup.CreateGroupReq: 1 context string; 2 hdr Header; 3 uid uint64;
    4 groupName string; 5 fatherGroupid uint64; 6 groupDescription string;
    7 ext map<string,string>
orvane.usergroup.CreateGroupRes: 1 context string; 2 rescode uint32; 3 description string;
    4 groupid uint64; 5 ext map<string,string>
orvane.usergroup.QueryGroupInfoReq: 1 context string; 2 hdr Header; 3 request uint64;
    4 requestType RequestType; 5 conds map<string,string>
orvane.usergroup.QueryGroupInfoRes: 1 context string; 2 rescode uint32; 3 description string;
    4 groupInfo GroupInfo; 5 ext map<string,string>
orvane.usergroup.AddGrpMmemberReq: 1 context string; 2 hdr Header; 3 uid uint64;
    4 groupid uint64; 5 memberList repeated GroupMember; 6 ext map<string,string>
orvane.usergroup.AddGrpMmemberRes: 1 context string; 2 rescode uint32; 3 description string;
    4 groupInfo GroupInfo; 5 ext map<string,string>
orvane.usergroup.DelGrpMmemberReq: 1 context string; 2 hdr Header; 3 uid uint64;
    4 groupid uint64; 5 memberList repeated GroupMember; 6 ext map<string,string>
orvane.usergroup.DelGrpMmemberRes: 1 context string; 2 rescode uint32; 3 description string;
    4 groupInfo GroupInfo; 5 ext map<string,string>
orvane.usergroup.UpdateMmemberReq: 1 context string; 2 hdr Header; 3 uid uint64;
    4 groupid uint64; 5 memberList repeated GroupMember; 6 ext map<string,string>
orvane.usergroup.UpdateMmemberRes: 1 context string; 2 rescode uint32; 3 description string;
    4 ext map<string,string>
orvane.usergroup.UpdateUserAdminReq: 1 context string; 2 hdr Header; 3 uid uint64;
    4 adminUid uint64; 5 admin uint32; 6 ext map<string,string>
orvane.usergroup.UpdateUserAdminRes: 1 context string; 2 rescode uint32; 3 description string;
    4 ext map<string,string>
orvane.usergroup.QueryUserAdminReq: 1 context string; 2 hdr Header; 3 uid uint64;
    4 ext map<string,string>
orvane.usergroup.QueryUserAdminRes: 1 context string; 2 rescode uint32; 3 description string;
    4 admin uint32; 5 ext map<string,string>
orvane.usergroup.SortGroupReq: 1 context string; 2 hdr Header; 3 uid uint64;
    4 fatherGroupid uint64; 5 GroupidList repeated uint64; 6 ext map<string,string>
orvane.usergroup.SortGroupRes: 1 context string; 2 rescode uint32; 3 description string;
    4 ext map<string,string>
orvane.usergroup.QueryGroupAllMemberReq: 1 context string; 2 hdr Header; 3 request uint64;
    4 requestType RequestType; 5 rows uint32; 6 pageIndex uint32; 7 conds map<string,string>
orvane.usergroup.QueryGroupAllMemberRes: 1 context string; 2 rescode uint32;
    3 description string; 4 rowsTotal uint32; 5 pagesTotal uint32; 6 rows uint32;
    7 pageIndex uint32; 8 groupMemberList repeated GroupMember; 9 ext map<string,string>
orvane.usergroup.GetUserNickReq: 1 context string; 2 hdr Header; 3 uid repeated uint64;
    4 ext map<string,string>
orvane.usergroup.UserNickName: 1 uid uint64; 2 nick string; 3 images string
orvane.usergroup.GetUserNickRes: 1 context string; 2 rescode uint32; 3 description string;
    4 userNickName repeated UserNickName; 5 ext map<string,string>
orvane.usergroup.GetRegDiviceCntReq: 1 context string; 2 hdr Header; 3 uid uint64;
    4 ext map<string,string>
orvane.usergroup.GetRegDiviceCntRes: 1 context string; 2 rescode uint32; 3 description string;
    4 regDiviceCnt uint32; 5 ext map<string,string>
orvane.usergroup.UpdateGroupReq: 1 context string; 2 hdr Header; 3 uid uint64; 4 groupid uint64;
    5 groupName string; 6 fatherGroupid uint64; 7 groupDescription string;
    8 ext map<string,string>
orvane.usergroup.UpdateGroupRes: 1 context string; 2 rescode uint32; 3 description string;
    4 ext map<string,string>
orvane.usergroup.DelGroupReq: 1 context string; 2 hdr Header; 3 uid uint64; 4 groupid uint64;
    5 ext map<string,string>
orvane.usergroup.DelGroupRes: 1 context string; 2 rescode uint32; 3 description string;
    4 ext map<string,string>
orvane.usergroup.MatchMemberReq: 1 context string; 2 hdr Header; 3 uid uint64; 4 member string;
    5 ext map<string,string>
orvane.usergroup.MatchMemberRes: 1 context string; 2 rescode uint32; 3 description string;
    4 nick string; 5 uid uint64; 6 ext map<string,string>
orvane.usergroup.CreateUserRoomReq: 1 context string; 2 uid uint64; 3 ext map<string,string>
orvane.usergroup.CreateUserRoomRes: 1 context string; 2 rescode uint32; 3 description string;
    4 globalInfo RoomGlobalInfo; 5 templateInfo RoomTemplateInfo; 6 ext map<string,string>
orvane.usergroup.CreateBx4TokenReq: 1 context string; 2 uid uint64; 3 bucket string;
    4 filename string; 5 ext map<string,string>
orvane.usergroup.CreateBx4TokenRes: 1 context string; 2 rescode uint32; 3 description string;
    4 token string; 5 ext map<string,string>
orvane.meetingroom.QueryRoomAllInfoReq: 1 context string; 2 hdr Header; 3 request uint64;
    4 requestType RequestType; 5 ext map<string,string>
orvane.meetingroom.QueryRoomAllInfoRes: 1 context string; 2 rescode uint32;
    3 description string; 4 globalInfo RoomGlobalInfo; 5 templateInfo RoomTemplateInfo;
    6 ext map<string,string>
orvane.meetingroom.QueryRoomGlobalInfoReq: 1 context string; 2 hdr Header; 3 request uint64;
    4 requestType RequestType; 5 ext map<string,string>
orvane.meetingroom.QueryRoomGlobalInfoRes: 1 context string; 2 rescode uint32;
    3 description string; 4 globalInfo RoomGlobalInfo; 5 ext map<string,string>
orvane.meetingroom.QueryRoomTemplateInfoReq: 1 context string; 2 hdr Header; 3 request uint64;
    4 requestType RequestType; 5 ext map<string,string>
orvane.meetingroom.QueryRoomTemplateInfoRes: 1 context string; 2 rescode uint32;
    3 description string; 4 templateInfo RoomTemplateInfo; 5 ext map<string,string>
orvane.meetingroom.SetRoomGlobalInfoReq: 1 context string; 2 hdr Header; 3 request uint64;
    4 requestType RequestType; 5 globalInfo RoomGlobalInfo; 6 ext map<string,string>
orvane.meetingroom.SetRoomGlobalInfoRes: 1 context string; 2 rescode uint32;
    3 description string; 4 globalInfo RoomGlobalInfo; 5 ext map<string,string>
orvane.meetingroom.SetRoomTemplateInfoReq: 1 context string; 2 hdr Header; 3 request uint64;
    4 requestType RequestType; 5 templateInfo RoomTemplateInfo; 6 ext map<string,string>
orvane.meetingroom.SetRoomTemplateInfoRes: 1 context string; 2 rescode uint32;
    3 description string; 4 templateInfo RoomTemplateInfo; 5 ext map<string,string>
orvane.meetingroom.QueryRoomIdcReq: 1 context string; 2 roomid uint64; 3 ext map<string,string>
orvane.meetingroom.QueryRoomIdcRes: 1 context string; 2 rescode uint32; 3 description string;
    4 idc string; 5 ext map<string,string>
orvane.whiteboard.WhiteBoardCreateSessionReq: 1 context string; 2 appId int64; 3 uid int64;
    4 roomId int64; 5 msgSec int64; 6 topic string; 7 termType TerminalType; 8 appName string;
    9 extData map<string,string>
orvane.whiteboard.WhiteBoardCreateSessionRsp: 1 context string; 2 rescode ResCode;
    3 errMsg string; 4 sessionId int64; 5 compereHeartBeatInterval int64; 6 audienceCount int64;
    7 authorCount int64; 8 maxAudienceLimit int64; 9 maxAuthorLimit int64;
    10 maxPageLimit int64; 11 maxPaintLimit int64; 12 extData map<string,string>
orvane.whiteboard.WhiteBoardEndSessionReq: 1 context string; 2 appId int64; 3 uid int64;
    4 roomId int64; 5 msgSec int64; 6 sessionId int64; 7 reason string;
    8 extData map<string,string>
orvane.whiteboard.WhiteBoardEndSessionRsp: 1 context string; 2 rescode ResCode; 3 errMsg string;
    4 sessionId int64; 5 extData map<string,string>
orvane.whiteboard.WhiteBoardLoginReq: 1 context string; 2 appId int64; 3 uid int64;
    4 roomId int64; 5 msgSec int64; 6 termType TerminalType; 7 appName string;
    8 extData map<string,string>
orvane.whiteboard.WhiteBoardLoginRsp: 1 context string; 2 rescode ResCode; 3 errMsg string;
    4 sessionId int64; 5 heartBeatInterval int64; 6 audienceCount int64; 7 authorCount int64;
    8 maxAudienceLimit int64; 9 maxAuthorLimit int64; 10 maxPageLimit int64;
    11 maxPaintLimit int64; 12 extData map<string,string>
orvane.whiteboard.WhiteBoardLoginOutReq: 1 context string; 2 appId int64; 3 uid int64;
    4 roomId int64; 5 msgSec int64; 6 sessionId int64; 7 extData map<string,string>
orvane.whiteboard.WhiteBoardLoginOutRsp: 1 context string; 2 rescode ResCode; 3 errMsg string;
    4 extData map<string,string>
orvane.whiteboard.WhiteBoardAuthReq: 1 context string; 2 appId int64; 3 uid int64;
    4 roomId int64; 5 msgSec int64; 6 sessionId int64; 7 authUid int64; 8 authFlag int32;
    9 extData map<string,string>
orvane.whiteboard.WhiteBoardAuthRsp: 1 context string; 2 rescode ResCode; 3 errMsg string;
    4 extData map<string,string>
orvane.whiteboard.WhiteBoardAddPageReq: 1 context string; 2 appId int64; 3 uid int64;
    4 roomId int64; 5 msgSec int64; 6 sessionId int64; 7 pageId int64; 8 pageDesc string;
    9 extData map<string,string>
orvane.whiteboard.WhiteBoardAddPageRsp: 1 context string; 2 rescode ResCode; 3 errMsg string;
    4 extData map<string,string>
orvane.whiteboard.WhiteBoardGoPageReq: 1 context string; 2 appId int64; 3 uid int64;
    4 roomId int64; 5 sessionId int64; 6 pageId int64; 7 msgSec int64;
    8 extData map<string,string>
orvane.whiteboard.WhiteBoardGoPageRsp: 1 context string; 2 rescode ResCode; 3 errMsg string;
    4 extData map<string,string>
orvane.whiteboard.WhiteBoardDeletePageReq: 1 context string; 2 appId int64; 3 uid int64;
    4 roomId int64; 5 sessionId int64; 6 pageId int64; 7 msgSec int64;
    8 extData map<string,string>
orvane.whiteboard.WhiteBoardDeletePageRsp: 1 context string; 2 rescode ResCode; 3 errMsg string;
    4 extData map<string,string>
orvane.whiteboard.PaintItem: 1 paintId int64; 2 paintStream bytes; 3 timeStamp int64
orvane.whiteboard.PaintCollection: 1 datas repeated PaintItem
orvane.whiteboard.PageInfo: 1 pageId int64; 2 pageDesc string;
    3 undoList map<int64,PaintCollection>; 4 paintList map<int64,PaintCollection>
orvane.whiteboard.WhiteBoardPaintReq: 1 context string; 2 appId int64; 3 uid int64;
    4 roomId int64; 5 sessionId int64; 6 pageId int64; 7 msgSec int64; 8 data PaintItem;
    9 extData map<string,string>
orvane.whiteboard.WhiteBoardPaintRsp: 1 context string; 2 rescode ResCode; 3 errMsg string;
    4 sessionId int64; 5 pageId int64; 6 extData map<string,string>
orvane.whiteboard.WhiteBoardClearPaintReq: 1 context string; 2 appId int64; 3 uid int64;
    4 roomId int64; 5 sessionId int64; 6 pageId int64; 7 msgSec int64;
    8 extData map<string,string>
orvane.whiteboard.WhiteBoardClearPaintRsp: 1 context string; 2 rescode ResCode; 3 errMsg string;
    4 sessionId int64; 5 pageId int64; 6 extData map<string,string>
orvane.whiteboard.WhiteBoardRemovePaintReq: 1 context string; 2 appId int64; 3 uid int64;
    4 roomId int64; 5 sessionId int64; 6 pageId int64; 7 msgSec int64; 8 paintId int64;
    9 extData map<string,string>
orvane.whiteboard.WhiteBoardRemovePaintRsp: 1 context string; 2 rescode ResCode;
    3 errMsg string; 4 sessionId int64; 5 pageId int64; 6 extData map<string,string>
orvane.whiteboard.WhiteBoardUndoPaintReq: 1 context string; 2 appId int64; 3 uid int64;
    4 roomId int64; 5 sessionId int64; 6 pageId int64; 7 msgSec int64; 8 paintId int64;
    9 extData map<string,string>
orvane.whiteboard.WhiteBoardUndoPaintRsp: 1 context string; 2 rescode ResCode; 3 errMsg string;
    4 sessionId int64; 5 pageId int64; 6 extData map<string,string>
orvane.whiteboard.WhiteBoardRedoPaintReq: 1 context string; 2 appId int64; 3 uid int64;
    4 roomId int64; 5 sessionId int64; 6 pageId int64; 7 msgSec int64; 8 paintId int64;
    9 extData map<string,string>
orvane.whiteboard.WhiteBoardRedoPaintRsp: 1 context string; 2 rescode ResCode; 3 errMsg string;
    4 sessionId int64; 5 pageId int64; 6 extData map<string,string>
orvane.whiteboard.WhiteBoardGetSessionReq: 1 context string; 2 appId int64; 3 uid int64;
    4 roomId int64; 5 sessionId int64; 6 msgSec int64; 7 extData map<string,string>
orvane.whiteboard.WhiteBoardGetSessionRsp: 1 context string; 2 rescode ResCode; 3 errMsg string;
    4 sessionId int64; 5 topic string; 6 startTime int64; 7 compereUid int64;
    8 actviePageId int64; 9 sequence int64; 10 pageList map<int64,string>;
    11 authList map<int64,int64>; 12 extData map<string,string>
orvane.whiteboard.WhiteBoardGetPageInfoReq: 1 context string; 2 appId int64; 3 uid int64;
    4 roomId int64; 5 sessionId int64; 6 pageId int64; 7 msgSec int64;
    8 extData map<string,string>
orvane.whiteboard.WhiteBoardGetPageInfoRsp: 1 context string; 2 rescode ResCode;
    3 errMsg string; 4 sessionId int64; 5 page PageInfo; 6 msgSec int64; 7 sequence int64;
    8 extData map<string,string>
orvane.whiteboard.WhiteBoardRestoreSessionReq: 1 context string; 2 appId int64; 3 uid int64;
    4 roomId int64; 5 msgSec int64; 6 sessionId int64; 7 extData map<string,string>
orvane.whiteboard.WhiteBoardRestoreSessionRsp: 1 context string; 2 rescode ResCode;
    3 errMsg string; 4 sessionId int64; 5 compereHeartBeatInterval int64;
    6 extData map<string,string>
orvane.whiteboard.WhiteBoardRebuildSessionPageReq: 1 context string; 2 appId int64; 3 uid int64;
    4 roomId int64; 5 sessionId int64; 6 page PageInfo; 7 msgSec int64;
    8 extData map<string,string>
orvane.whiteboard.WhiteBoardRebuildSessionPageRsp: 1 context string; 2 rescode ResCode;
    3 errMsg string; 4 sessionId int64; 5 extData map<string,string>
orvane.whiteboard.WhiteBoardHeartbeatReq: 1 context string; 2 appId int64; 3 uid int64;
    4 roomId int64; 5 sessionId int64; 6 pageId int64; 7 msgSec int64; 8 termType TerminalType;
    9 appName string; 10 extData map<string,string>
orvane.whiteboard.WhiteBoardHeartbeatRsp: 1 context string; 2 rescode ResCode; 3 errMsg string;
    4 sessionId int64; 5 pageId int64; 6 sequence int64; 7 extData map<string,string>
orvane.whiteboard.WhiteBoardGetIntervalNotifyReq: 1 context string; 2 appId int64; 3 uid int64;
    4 roomId int64; 5 sessionId int64; 6 beginSeq int64; 7 endSeq int64;
    8 extData map<string,string>
orvane.whiteboard.Notify: 1 sequence int64; 2 notifyName string; 3 notifyData bytes
orvane.whiteboard.WhiteBoardGetIntervalNotifyRsp: 1 context string; 2 rescode ResCode;
    3 errMsg string; 4 notifyList repeated Notify; 5 lastSequence int64;
    6 extData map<string,string>
broadcast.WhiteBoardCreateSessionNotify: 1 uid int64; 2 roomId int64; 3 sessionId int64;
    4 msgSec int64; 5 sequence int64; 6 extData map<string,string>
broadcast.WhiteBoardEndSessionNotify: 1 uid int64; 2 roomId int64; 3 sessionId int64;
    4 msgSec int64; 5 sequence int64; 6 extData map<string,string>
broadcast.WhiteBoardLoginNotify: 1 uid int64; 2 roomId int64; 3 sessionId int64; 4 msgSec int64;
    5 sequence int64; 6 extData map<string,string>
broadcast.WhiteBoardLoginOutNotify: 1 uid int64; 2 roomId int64; 3 sessionId int64;
    4 msgSec int64; 5 sequence int64; 6 extData map<string,string>
broadcast.WhiteBoardAuthNotify: 1 uid int64; 2 roomId int64; 3 sessionId int64; 4 msgSec int64;
    5 sequence int64; 6 authUid int64; 7 authFlag int32; 8 extData map<string,string>
broadcast.WhiteBoardAddPageNotify: 1 uid int64; 2 roomId int64; 3 sessionId int64;
    4 msgSec int64; 5 sequence int64; 6 pageId int64; 7 pageDesc string;
    8 extData map<string,string>
broadcast.WhiteBoardGoPageNotify: 1 uid int64; 2 roomId int64; 3 sessionId int64;
    4 msgSec int64; 5 sequence int64; 6 pageId int64; 7 extData map<string,string>
broadcast.WhiteBoardDeletePageNotify: 1 uid int64; 2 roomId int64; 3 sessionId int64;
    4 msgSec int64; 5 sequence int64; 6 pageId int64; 7 extData map<string,string>
broadcast.WhiteBoardPaintNotify: 1 uid int64; 2 roomId int64; 3 sessionId int64; 4 msgSec int64;
    5 sequence int64; 6 pageId int64; 7 paintId int64; 8 paintStream bytes; 9 timeStamp int64;
    10 extData map<string,string>
broadcast.WhiteBoardClearPaintNotify: 1 uid int64; 2 roomId int64; 3 sessionId int64;
    4 msgSec int64; 5 sequence int64; 6 pageId int64; 7 extData map<string,string>
broadcast.WhiteBoardRemovePaintNotify: 1 uid int64; 2 roomId int64; 3 sessionId int64;
    4 msgSec int64; 5 sequence int64; 6 pageId int64; 7 paintId int64;
    8 extData map<string,string>
broadcast.WhiteBoardUndoPaintNotify: 1 uid int64; 2 roomId int64; 3 sessionId int64;
    4 msgSec int64; 5 sequence int64; 6 pageId int64; 7 paintId int64;
    8 extData map<string,string>
broadcast.WhiteBoardRedoPaintNotify: 1 uid int64; 2 roomId int64; 3 sessionId int64;
    4 msgSec int64; 5 sequence int64; 6 pageId int64; 7 paintId int64;
    8 extData map<string,string>
broadcast.WhiteBoardRebuildPageNotify: 1 uid int64; 2 roomId int64; 3 sessionId int64;
    4 msgSec int64; 5 sequence int64; 6 pageId int64; 7 extData map<string,string>
enum Orvane.RequestType: 0 UID; 1 GroupID; 2 RoomID; 3 MeetingID
enum Orvane.RoomGlobalJoinFlag: 0 GJNone; 1 GFHostVideo; 2 GFMemberVideo; 4 GFHDVideo;
    8 GFHostAudio; 16 GFMemberAudio; 32 GFSEAudio; 64 GFMemberPwd; 128 GFHostPwd;
    256 GFNoPwdInList; 512 GFNoPwdInDevice; 1024 GFNoPwdInPhone; 2048 GFOrderByTmpRoom;
    4096 GFJumpstartByPriRoom; 8192 GAllowPrejoin; 16384 GAllowRejoin; 32768 GFJoinWaitConfirm;
    65536 GFJoinWaitTemp
enum Orvane.RoomGlobalFuncFlag: 0 GFNone; 1 GFMediaEnc; 2 GFTextEnc; 4 GFPublicchat;
    8 GFPrivatechat; 16 GFShareScreen; 32 GFShareWin; 64 GFShareFile; 128 GFShareMedia;
    256 GFTransfile; 512 GFWhiteboard; 1024 GFNotes; 2048 GFLocalrecord; 4096 GFRemoterecord;
    8192 GFRemoteControl; 16384 GFRemoteSupport; 32768 GFGroupDisc; 65536 GFMtgLive;
    131072 GFRemoteVideoCtrl; 262144 GFSubtitles; 524288 GFVirtualBG; 1048576 GFWaterMarking;
    2097152 GFQuestionnaire
enum Orvane.RoomGlobalNotifyFlag: 0 GNNone; 1 GFRemindMtgSoon; 2 GFRemindLeaveMusic;
    4 GFRemindJoinOutofGroup; 8 GFNotifyPrejoin; 16 GFNotifyMtgCancle; 32 GFNotifyMtgOrder;
    64 GFNotifyMtgOtherSpon
enum Orvane.RoomTemplateInfoFlag: 0 TNone; 1 TFMemberaudio; 2 THostaudio; 4 TFHostvideo;
    8 TFMembervideo; 16 TFAllowPrejoin; 32 TFAllowRejoin
enum Orvane.CallInFlag: 0 CallInAll; 1 CallInRealName; 2 CallInGroup; 3 CallInMember
enum Orvane.MemberStatusFlag: 0 MNone; 1 MFAudio; 2 MFVideo; 4 MFShareScreen; 8 MFShareFile;
    16 MFWhiteboard; 32 MFShareWin; 64 MFShareMedia; 128 MFNotes
enum Orvane.MemberRoleFlag: 0 RNone; 1 RFHost; 2 RFShare; 4 RFAudioOnly
enum Orvane.Rescode: 0 SUCCESS; 3600001 ParamErr; 3600099 SysErr;
    3630001 Meeting_CreateChatRoom; 3630002 Meeting_Authen; 3630003 Meeting_MemberNotExist;
    3630004 Meeting_KickOff; 3630005 Meeting_Status; 3630006 Meeting_ListEnd;
    3630007 Meeting_OutOfScope; 3630008 Meeting_RoomBusy; 3630009 Meeting_RoomNotExist;
    3630010 Meeting_MeetingNotExist; 3630011 Meeting_MeetingNotSponsor;
    3630012 Meeting_MeetingEnd; 3630013 Meeting_MeetingLock; 3630014 Meeting_RoomNotMatch;
    3630015 Meeting_MeetingMemberFull; 3630016 Meeting_MeetingPasswd;
    3630017 Meeting_MeetingRejoin; 3630018 Meeting_OtpAuth; 3630019 Meeting_OutOfBegin;
    3630020 Meeting_CallIn; 3630021 Meeting_MediaMemberFull; 3640001 User_NotExist;
    3640002 User_No_Login; 3640003 Mobile_Invalid; 3640004 Email_Invalid;
    3640005 NoUser_Updated; 3640006 Group_NotExist; 3640007 Father_Group_NotExist;
    3640008 Group_Authen; 3640009 Group_Not_Allowed_Del
enum orvane.whiteboard.ResCode: 0 Success; 3660001 PermissionDenied; 3660002 ParamError;
    3660003 DBError; 3660010 SessionExist; 3660011 SessionNotFound;
    3660020 BeyondMaxAuthorLimit; 3660021 BeyondMaxAudience; 3660022 BeyondMaxPageLimit;
    3660023 BeyondMaxPaintLimit; 3660030 PageExist; 3660031 PageNotFound; 3660032 PaintNotFound;
    3660100 ServerError; 3660101 ServerMaintain
enum orvane.whiteboard.TerminalType: 0 WIN; 1 MAC; 2 WEB; 3 IOS; 4 ANDROID
)";

// Generated files reach the descriptor pool only when linked in; name one
// message of each file so that all of them are.
void linkAllFiles() {
    (void)Orvane::Header::descriptor();
    (void)orvane::meeting::MeetingEndReq::descriptor();
    (void)broadcast::VmtgMtgmgrMeetingEnd::descriptor();
    (void)orvane::usergroup::GetBaseUserInfoReq::descriptor();
    (void)orvane::meetingroom::QueryRoomIdcReq::descriptor();
    (void)orvane::whiteboard::PaintItem::descriptor();
    (void)broadcast::WhiteBoardPaintNotify::descriptor();
}

TEST(CatalogueTables, DescriptorsMatchTheServiceTables) {
    linkAllFiles();
    // 185 messages and 11 enumerations are transcribed; a short table would
    // hide a missing message from the comparison.
    EXPECT_EQ(catalogue_check::countEntries(kCatalogueTable), 196u);
    const auto mismatches = catalogue_check::compareWithPool(kCatalogueTable);
    for (const auto& m : mismatches) ADD_FAILURE() << m;
    EXPECT_TRUE(mismatches.empty());
}

}  // namespace
