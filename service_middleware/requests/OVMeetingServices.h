#pragma once
// Request classes of the meeting service ("orvane_meeting"): one class per
// server function, with the message type of its answer, the prompt
// interceptor where the user waits on the result, and the convenience
// operations that build their request message themselves.

#include <functional>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "service_middleware/middleware/CSIService.h"
#include "service_middleware/proto/orvane_meeting.pb.h"

#define OV_SERVICE_CLASS(Name, Service, Function, Response)            \
    class Name : public CSIService {                                   \
    public:                                                            \
        std::string serviceName() const override { return Service; }   \
        std::string functionName() const override { return Function; } \
        const google::protobuf::Descriptor* extraConfiguration() const override { return Response::descriptor(); }

#define OV_PROMPTING(type)                                                 \
    std::shared_ptr<CSIServiceInterceptor> defaultInterceptor() override { \
        return std::make_shared<CSICommonInterceptor>(type);               \
    }

namespace ovm = orvane::meeting;

OV_SERVICE_CLASS(OVMeetingJumpStartService, "orvane_meeting", "vmtgMtgmgrMeetingJumpstart", ovm::MeetingJumpstartRes)
}
;
OV_SERVICE_CLASS(OVArrangeMeetingService, "orvane_meeting", "vmtgMtgmgrMeetingOrder", ovm::MeetingOrderRes)
OV_PROMPTING(0)
}
;
OV_SERVICE_CLASS(OVEditMeetingService, "orvane_meeting", "vmtgMtgmgrMeetingModify", ovm::MeetingModifyRes)
OV_PROMPTING(0)
}
;
OV_SERVICE_CLASS(OVCancelMeetingService, "orvane_meeting", "vmtgMtgmgrMeetingCancle", ovm::MeetingCancleRes)
OV_PROMPTING(0)
}
;
OV_SERVICE_CLASS(OVJoinMeetingService, "orvane_meeting", "vmtgMtgmgrQueryMeetingMemberInfo",
                 ovm::QueryMeetingMemberInfoRes)
}
;
OV_SERVICE_CLASS(OVQueryMeetingInfo, "orvane_meeting", "vmtgMtgmgrQueryMeeting", ovm::QueryMeetingRes)
}
;
OV_SERVICE_CLASS(OVMeetingEndService, "orvane_meeting", "vmtgMtgmgrMeetingEnd", ovm::MeetingEndRes)
}
;
OV_SERVICE_CLASS(OVMeetingKickoffService, "orvane_meeting", "vmtgMtgmgrMeetingKickoff", ovm::MeetingKickoffRes)
}
;
OV_SERVICE_CLASS(OVUpdateMeetingHostService, "orvane_meeting", "vmtgMtgmgrUpdateMeetingHost", ovm::UpdateMeetingHostRes)
}
;
OV_SERVICE_CLASS(OVUpdateAllMembersMediaRight, "orvane_meeting", "vmtgMtgmgrUpdateAllMemberMedia",
                 ovm::UpdateAllMemberMediaRes)
}
;
OV_SERVICE_CLASS(OVUpdateMeetingMemberMediaService, "orvane_meeting", "vmtgMtgmgrUpdateMeetingMemberMedia",
                 ovm::UpdateMeetingMemberMediaRes)
}
;
OV_SERVICE_CLASS(OVUpdateMeetingMemberSharedService, "orvane_meeting", "vmtgMtgmgrUpdateMeetingMemberShared",
                 ovm::UpdateMeetingMemberSharedRes)
}
;
OV_SERVICE_CLASS(OVMeetingLockService, "orvane_meeting", "vmtgMtgmgrMeetingLock", ovm::MeetingLockRes)
}
;
OV_SERVICE_CLASS(OVUpdateMeetingShareStatusService, "orvane_meeting", "vmtgMtgmgrUpdateMeetingShareStatus",
                 ovm::UpdateMeetingShareStatusRes)
}
;
OV_SERVICE_CLASS(OVQueryMeetingMemberList, "orvane_meeting", "vmtgMtgmgrQueryMeetingOnlineMemberList",
                 ovm::QueryMeetingMemberListRes)
}
;

// Its own validator: every parameter set is accepted.
class OVUpdateMeetingMemberRoleTypeService : public CSIService, public CSIServiceValidator {
public:
    std::string serviceName() const override { return "orvane_meeting"; }
    std::string functionName() const override { return "vmtgMtgmgrUpdateRoletype"; }
    const google::protobuf::Descriptor* extraConfiguration() const override {
        return ovm::UpdateMeetingMemberRoletypeRes::descriptor();
    }
    std::shared_ptr<CSIServiceValidator> defaultValidator() override;
    std::optional<bool> isValidParams(const CSIMessagePtr&, CSIService&) override { return true; }
};

// The three meeting lists, paged 20 at a time from the number of meetings
// the caller has loaded.
using OVMeetingListCompletion = std::function<void(const std::vector<Orvane::MeetingStatus>& page, bool lastPage)>;
// Given, a failed or malformed answer comes here instead of as an empty last
// page: a list on screen must not be taken for empty because the service
// could not be reached.
using OVMeetingListFailure = std::function<void()>;

class OVMeetingListService : public CSIService, public CSIMidServiceDataReformer {
public:
    const google::protobuf::Descriptor* extraConfiguration() const override {
        return ovm::QueryMeetingListRes::descriptor();
    }
    std::shared_ptr<CSIMidServiceDataReformer> defaultDataReformer() override;
    std::optional<std::any> reformData(CSIServiceProtocol& service, const CSIMessagePtr& data) override;
    using CSIService::reformData;
    static constexpr std::uint32_t kPageSize = 20;
};

class OVGetArrangeMeetingListService : public OVMeetingListService {
public:
    std::string serviceName() const override { return "orvane_meeting"; }
    std::string functionName() const override { return "vmtgMtgmgrQueryMeetingSchList"; }
    static void getArrangeMeetingList(const std::any& loaded, OVMeetingListCompletion completed,
                                      OVMeetingListFailure failed = {});
};

class OVGetMeetingJoinListService : public OVMeetingListService {
public:
    std::string serviceName() const override { return "orvane_meeting"; }
    std::string functionName() const override { return "vmtgMtgmgrQueryMeetingJoinList"; }
    static void getMeetingJoinList(const std::any& loaded, OVMeetingListCompletion completed,
                                   OVMeetingListFailure failed = {});
};

class OVGetMeetingEndListService : public OVMeetingListService {
public:
    std::string serviceName() const override { return "orvane_meeting"; }
    std::string functionName() const override { return "vmtgMtgmgrQueryMeetingEndList"; }
    static void getMeetingEndList(const std::any& loaded, OVMeetingListCompletion completed,
                                  OVMeetingListFailure failed = {});
};

class OVQueryMeetingMemberListService : public CSIService, public CSIMidServiceDataReformer {
public:
    std::string serviceName() const override { return "orvane_meeting"; }
    std::string functionName() const override { return "vmtgMtgmgrQueryMeetingMemberList"; }
    const google::protobuf::Descriptor* extraConfiguration() const override {
        return ovm::QueryMeetingMemberListRes::descriptor();
    }
    std::shared_ptr<CSIMidServiceDataReformer> defaultDataReformer() override;
    std::optional<std::any> reformData(CSIServiceProtocol& service, const CSIMessagePtr& data) override;
    using CSIService::reformData;
    static void getMeetingMemberList(std::uint64_t meetingId,
                                     std::function<void(const std::vector<Orvane::MtgMemberStatus>&)> completed);
};

class OVMeetingInviteService : public CSIService {
public:
    std::string serviceName() const override { return "orvane_meeting"; }
    std::string functionName() const override { return "vmtgMtgmgrMeetingInvite"; }
    const google::protobuf::Descriptor* extraConfiguration() const override {
        return ovm::MeetingInviteRes::descriptor();
    }
    static void meetingInvite(std::uint64_t meetingId, const std::vector<std::string>& memberList,
                              std::function<void(bool)> completed);
};

// The preset document: invitation texts and a contact account, as the
// server's JSON document.
struct OVPresetDoc {
    nlohmann::json document;
};

class OVGetPresetDocService : public CSIService {
public:
    std::string serviceName() const override { return "orvane_meeting"; }
    std::string functionName() const override { return "vmtgMtgmgrGetPresetDoc"; }
    const google::protobuf::Descriptor* extraConfiguration() const override {
        return ovm::GetPresetDocRes::descriptor();
    }
    static void getPresetDoc(std::function<void(std::shared_ptr<OVPresetDoc>)> completed);
    // The last document fetched (the global configuration's copy); none before.
    static std::shared_ptr<OVPresetDoc> presetDoc();
    static void setPresetDoc(std::shared_ptr<OVPresetDoc> doc);
};

// "yyyy-MM-dd HH:mm:ss" in the local time zone.
std::string OVFormatLocalTime(std::int64_t epochSeconds);
