#include "service_middleware/requests/OVUserGroupServices.h"

#include "service_middleware/component/OVProtobufUnifiedSerializer.h"
#include "service_middleware/component/OVServiceShell.h"
#include "service_middleware/middleware/CSIMidServiceImpl.h"
#include "service_middleware/requests/OVCatalogueLog.h"

namespace {
template <class T>
std::shared_ptr<T> selfAs(CSIServiceProtocol& s) {
    return std::dynamic_pointer_cast<T>(s.shared_from_this());
}

std::any uinfoOf(const CSIMessagePtr& data) {
    auto* res = dynamic_cast<ovug::GetBaseUserInfoRes*>(data.get());
    if (!res || !res->has_uinfo()) return std::any();
    return std::any(res->uinfo());
}
}  // namespace

std::shared_ptr<CSIMidServiceDataReformer> OVUserInfoReformingService::defaultDataReformer() {
    return selfAs<CSIMidServiceDataReformer>(*this);
}

std::optional<std::any> OVUserInfoReformingService::reformData(CSIServiceProtocol&, const CSIMessagePtr& data) {
    return uinfoOf(data);
}

std::shared_ptr<CSIServiceValidator> OVGetUserInfoService::defaultValidator() {
    return selfAs<CSIServiceValidator>(*this);
}

std::optional<bool> OVGetUserInfoService::isValidResponse(const CSIMessagePtr& response, CSIService&) {
    auto* res = dynamic_cast<ovug::GetBaseUserInfoRes*>(response.get());
    return res && res->rescode() == 0 && res->has_uinfo();
}

void OVGetUserInfoService::getBaseUserWithUid(std::int64_t uid, Completion completed) {
    auto q = std::make_shared<ovug::GetBaseUserInfoReq>();
    q->set_uid(static_cast<std::uint64_t>(uid));
    CSIService::requestWithParams<OVGetUserInfoService>(
        q,
        [completed](std::shared_ptr<CSIService> s, const std::any& value) {
            std::optional<Orvane::BaseUserInfo> info;
            if (auto* u = std::any_cast<Orvane::BaseUserInfo>(&value)) info = *u;
            if (completed) completed(s, info, std::nullopt);
        },
        [completed](std::shared_ptr<CSIService> s, const std::optional<platform::Error>& error) {
            if (completed) completed(s, std::nullopt, error);
        });
}

void OVGetMatchMemberService::getMatchMemberWithKeyword(const std::string& keyword,
                                                        std::function<void(const ovug::MatchMemberRes&)> completed) {
    auto q = std::make_shared<ovug::MatchMemberReq>();
    q->set_uid(OVServiceShell::uid());
    q->set_member(keyword);
    auto fallback = [keyword] {
        ovug::MatchMemberRes r;
        r.set_nick(keyword);
        r.set_uid(0);
        return r;
    };
    CSIService::requestWithParams<OVGetMatchMemberService>(
        q,
        [completed, fallback](std::shared_ptr<CSIService>, const std::any& value) {
            auto* msg = std::any_cast<CSIMessagePtr>(&value);
            auto* res = msg ? dynamic_cast<ovug::MatchMemberRes*>(msg->get()) : nullptr;
            if (completed) completed(res ? *res : fallback());
        },
        [completed, fallback](std::shared_ptr<CSIService> s, const std::optional<platform::Error>&) {
            OVCatalogueLog("Meeting", "搜索匹配 Error " + s->promptMessage().value_or("(null)"));
            if (completed) completed(fallback());
        });
}

std::shared_ptr<CSIMidServiceDataReformer> OVQueryGroupAllMemberService::defaultDataReformer() {
    return selfAs<CSIMidServiceDataReformer>(*this);
}

std::optional<std::any> OVQueryGroupAllMemberService::reformData(CSIServiceProtocol&, const CSIMessagePtr& data) {
    auto* res = dynamic_cast<ovug::QueryGroupAllMemberRes*>(data.get());
    if (!res) return std::any();
    return std::any(std::vector<Orvane::GroupMember>(res->groupmemberlist().begin(), res->groupmemberlist().end()));
}

void OVQueryGroupAllMemberService::getGroupAllMemberWithType(std::int32_t requestType, std::int64_t request,
                                                             Completion completed) {
    auto q = std::make_shared<ovug::QueryGroupAllMemberReq>();
    q->set_requesttype(static_cast<Orvane::RequestType>(requestType));
    q->set_request(static_cast<std::uint64_t>(request));
    q->set_rows(100);
    q->set_pageindex(1);
    CSIService::requestWithParams<OVQueryGroupAllMemberService>(
        q,
        [completed](std::shared_ptr<CSIService>, const std::any& value) {
            auto* list = std::any_cast<std::vector<Orvane::GroupMember>>(&value);
            if (completed) completed(list ? *list : std::vector<Orvane::GroupMember>{});
        },
        [completed](std::shared_ptr<CSIService>, const std::optional<platform::Error>&) {
            if (completed) completed({});
        });
}

void OVQueryGroupAllMemberService::getMyGroupAllMemberCompleted(Completion completed) {
    getGroupAllMemberWithType(Orvane::UID, static_cast<std::int64_t>(OVServiceShell::uid()), std::move(completed));
}

std::shared_ptr<CSIMidServiceDataReformer> OVRoomTemplateService::defaultDataReformer() {
    return selfAs<CSIMidServiceDataReformer>(*this);
}

std::optional<std::any> OVRoomTemplateService::reformData(CSIServiceProtocol&, const CSIMessagePtr& data) {
    if (!data) return std::any();
    const auto* f = data->GetDescriptor()->FindFieldByName("templateInfo");
    if (!f || f->message_type() != Orvane::RoomTemplateInfo::descriptor()) return std::any();
    if (!data->GetReflection()->HasField(*data, f)) return std::any();
    Orvane::RoomTemplateInfo t;
    t.CopyFrom(data->GetReflection()->GetMessage(*data, f));
    return std::any(t);
}

// ---- the example request ----

std::shared_ptr<CallOption> OVExampleGetUserInfoService::defaultCallOption() {
    auto m = CSIMidServiceImpl::registered();
    if (!m) return nullptr;
    return m->callOptionWithConfiguration({{"neverbind", false}, {"retrystrategy", {10000, 3000, 2000}}});
}

std::shared_ptr<CSIServiceValidator> OVExampleGetUserInfoService::defaultValidator() {
    return selfAs<CSIServiceValidator>(*this);
}

std::shared_ptr<CSIMidServiceDataReformer> OVExampleGetUserInfoService::defaultDataReformer() {
    return selfAs<CSIMidServiceDataReformer>(*this);
}

std::shared_ptr<CSIMidServiceSerializer> OVExampleGetUserInfoService::requestSerializer() {
    return selfAs<CSIMidServiceSerializer>(*this);
}

std::shared_ptr<CSIMidServiceSerializer> OVExampleGetUserInfoService::responseSerializer() {
    return selfAs<CSIMidServiceSerializer>(*this);
}

std::optional<bool> OVExampleGetUserInfoService::isValidParams(const CSIMessagePtr& params, CSIService& service) {
    auto* q = dynamic_cast<ovug::GetBaseUserInfoReq*>(params.get());
    if (q && q->uid() != 0) return true;
    service.setCustomPromptMessage(std::string("请确认Uid是否正确"));
    return false;
}

std::optional<bool> OVExampleGetUserInfoService::isValidResponse(const CSIMessagePtr& response, CSIService&) {
    auto* res = dynamic_cast<ovug::GetBaseUserInfoRes*>(response.get());
    return res && res->rescode() == 0 && res->has_uinfo();
}

std::optional<CSIBytes> OVExampleGetUserInfoService::requestDataForParams(CSIServiceProtocol&,
                                                                          const CSIMessagePtr& params) {
    auto* q = dynamic_cast<ovug::GetBaseUserInfoReq*>(params.get());
    if (!q) return CSIBytes{};
    *q->mutable_hdr() = OVProtobufUnifiedSerializer::commonHeader();
    const std::string s = q->SerializeAsString();
    return CSIBytes(s.begin(), s.end());
}

std::optional<CSIDecodeResult> OVExampleGetUserInfoService::objcDataForResponseData(CSIServiceProtocol&,
                                                                                    const CSIBytes& data) {
    auto m = std::make_shared<ovug::GetBaseUserInfoRes>();
    CSIDecodeResult r;
    if (!m->ParseFromArray(data.data(), static_cast<int>(data.size())))
        r.error = platform::Error("com.google.protobuf", 100, "failed to parse orvane.usergroup.GetBaseUserInfoRes");
    else
        r.message = m;
    return r;
}

bool OVExampleGetUserInfoService::didSetObjcData(CSIServiceProtocol& service, const CSIMessagePtr& message) {
    if (auto* res = dynamic_cast<ovug::GetBaseUserInfoRes*>(message.get()))
        service.setCode(res->rescode(), res->description());
    return true;
}

std::optional<std::any> OVExampleGetUserInfoService::reformData(CSIServiceProtocol&, const CSIMessagePtr& data) {
    return uinfoOf(data);
}
