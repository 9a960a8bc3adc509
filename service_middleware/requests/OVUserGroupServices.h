#pragma once
// Request classes of the user-group ("orvane_usergroup") and meeting-room
// ("orvane_meetingroom") services, and the developer example request that
// answers every hook of the request base itself.

#include <functional>
#include <optional>
#include <vector>

#include "service_middleware/middleware/CSIService.h"
#include "service_middleware/proto/orvane_meetingroom.pb.h"
#include "service_middleware/proto/orvane_usergroup.pb.h"

namespace ovug = orvane::usergroup;
namespace ovroom = orvane::meetingroom;

// Hands on the `uinfo` of a GetBaseUserInfoRes.
class OVUserInfoReformingService : public CSIService, public CSIMidServiceDataReformer {
public:
    std::string serviceName() const override { return "orvane_usergroup"; }
    const google::protobuf::Descriptor* extraConfiguration() const override {
        return ovug::GetBaseUserInfoRes::descriptor();
    }
    std::shared_ptr<CSIMidServiceDataReformer> defaultDataReformer() override;
    std::optional<std::any> reformData(CSIServiceProtocol& service, const CSIMessagePtr& data) override;
    using CSIService::reformData;
};

class OVGetUserInfoService : public OVUserInfoReformingService, public CSIServiceValidator {
public:
    std::string functionName() const override { return "vmtgGrpmgrGetUserinfo"; }
    std::shared_ptr<CSIServiceValidator> defaultValidator() override;
    std::optional<bool> isValidResponse(const CSIMessagePtr& response, CSIService& service) override;
    using Completion = std::function<void(std::shared_ptr<CSIService>, std::optional<Orvane::BaseUserInfo>,
                                          std::optional<platform::Error>)>;
    static void getBaseUserWithUid(std::int64_t uid, Completion completed);
};

class OVEditUserInfoService : public OVUserInfoReformingService {
public:
    std::string functionName() const override { return "vmtgGrpmgrSetNick"; }
};

class OVGetMatchMemberService : public CSIService {
public:
    std::string serviceName() const override { return "orvane_usergroup"; }
    std::string functionName() const override { return "vmtgGrpmgrMatchMember"; }
    const google::protobuf::Descriptor* extraConfiguration() const override {
        return ovug::MatchMemberRes::descriptor();
    }
    static void getMatchMemberWithKeyword(const std::string& keyword,
                                          std::function<void(const ovug::MatchMemberRes&)> completed);
};

class OVQueryGroupAllMemberService : public CSIService, public CSIMidServiceDataReformer {
public:
    std::string serviceName() const override { return "orvane_usergroup"; }
    std::string functionName() const override { return "vmtgGrpmgrQueryGroupAllMember"; }
    const google::protobuf::Descriptor* extraConfiguration() const override {
        return ovug::QueryGroupAllMemberRes::descriptor();
    }
    std::shared_ptr<CSIMidServiceDataReformer> defaultDataReformer() override;
    std::optional<std::any> reformData(CSIServiceProtocol& service, const CSIMessagePtr& data) override;
    using CSIService::reformData;
    using Completion = std::function<void(const std::vector<Orvane::GroupMember>&)>;
    static void getGroupAllMemberWithType(std::int32_t requestType, std::int64_t request, Completion completed);
    static void getMyGroupAllMemberCompleted(Completion completed);
};

// Hands on the `templateInfo` of the answer; error prompt only.
class OVRoomTemplateService : public CSIService, public CSIMidServiceDataReformer {
public:
    std::string serviceName() const override { return "orvane_meetingroom"; }
    std::shared_ptr<CSIMidServiceDataReformer> defaultDataReformer() override;
    std::shared_ptr<CSIServiceInterceptor> defaultInterceptor() override {
        return std::make_shared<CSICommonInterceptor>(2);
    }
    std::optional<std::any> reformData(CSIServiceProtocol& service, const CSIMessagePtr& data) override;
    using CSIService::reformData;
};

class OVQueryRoomTemplateInfoService : public OVRoomTemplateService {
public:
    std::string functionName() const override { return "vmtgRoommgrQueryRoomTemplateInfo"; }
    const google::protobuf::Descriptor* extraConfiguration() const override {
        return ovroom::QueryRoomTemplateInfoRes::descriptor();
    }
};

class OVSetRoomTemplateInfoService : public OVRoomTemplateService {
public:
    std::string functionName() const override { return "vmtgRoommgrSetRoomTemplateInfo"; }
    const google::protobuf::Descriptor* extraConfiguration() const override {
        return ovroom::SetRoomTemplateInfoRes::descriptor();
    }
};

// Answers every hook itself (the developer example screen).
class OVExampleGetUserInfoService : public CSIService,
                                    public CSIServiceValidator,
                                    public CSIServiceInterceptor,
                                    public CSIMidServiceDataReformer,
                                    public CSIMidServiceSerializer {
public:
    std::string serviceName() const override { return "orvane_usergroup"; }
    std::string functionName() const override { return "vmtgGrpmgrGetUserinfo"; }
    const google::protobuf::Descriptor* extraConfiguration() const override {
        return ovug::GetBaseUserInfoRes::descriptor();
    }
    std::shared_ptr<CallOption> defaultCallOption() override;
    std::shared_ptr<CSIServiceValidator> defaultValidator() override;
    std::shared_ptr<CSIMidServiceDataReformer> defaultDataReformer() override;
    std::shared_ptr<CSIMidServiceSerializer> requestSerializer() override;
    std::shared_ptr<CSIMidServiceSerializer> responseSerializer() override;
    std::shared_ptr<CSIServiceInterceptor> defaultInterceptor() override {
        return std::make_shared<CSICommonInterceptor>(2);
    }
    // Interceptor operations of its own (the common interceptor is the one in use).
    std::optional<bool> shouldRequestWithParams(CSIService&, const CSIMessagePtr&) override { return true; }
    std::optional<bool> shouldPerformSuccessWithResponse(CSIService&, const CSIMessagePtr&) override { return true; }
    std::optional<bool> shouldPerformFailureWithResult(CSIService&, const std::shared_ptr<CSIRequestResult>&) override {
        return true;
    }
    std::optional<bool> isValidParams(const CSIMessagePtr& params, CSIService& service) override;
    std::optional<bool> isValidResponse(const CSIMessagePtr& response, CSIService& service) override;
    std::optional<CSIBytes> requestDataForParams(CSIServiceProtocol& service, const CSIMessagePtr& params) override;
    std::optional<CSIDecodeResult> objcDataForResponseData(CSIServiceProtocol& service, const CSIBytes& data) override;
    bool didSetObjcData(CSIServiceProtocol& service, const CSIMessagePtr& message) override;
    std::optional<std::any> reformData(CSIServiceProtocol& service, const CSIMessagePtr& data) override;
    using CSIService::reformData;
};
