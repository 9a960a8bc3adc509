#include "service_middleware/requests/OVMeetingServices.h"

#include <ctime>
#include <mutex>

#include "service_middleware/component/OVServiceShell.h"
#include "service_middleware/requests/OVCatalogueLog.h"

namespace {

template <class T>
std::shared_ptr<T> selfAs(CSIServiceProtocol& s) {
    return std::dynamic_pointer_cast<T>(s.shared_from_this());
}

std::vector<Orvane::MeetingStatus> loadedMeetings(const std::any& loaded) {
    if (auto* v = std::any_cast<std::vector<Orvane::MeetingStatus>>(&loaded)) return *v;
    return {};
}

struct ListTexts {
    const char* lastPage;
    const char* morePages;
    const char* badData;
    const char* failure;
};

template <class Service>
void runList(const std::any& loaded, std::int64_t fromOffset, bool ended, const ListTexts& texts,
             OVMeetingListCompletion completed, OVMeetingListFailure failed) {
    const auto meetings = loadedMeetings(loaded);
    auto q = std::make_shared<ovm::QueryMeetingListReq>();
    const std::uint64_t uid = OVServiceShell::uid();
    q->set_uid(uid);
    q->set_pageindex(static_cast<std::uint32_t>(meetings.size() / OVMeetingListService::kPageSize));
    q->set_rows(OVMeetingListService::kPageSize);
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    q->set_begintime(OVFormatLocalTime(now + fromOffset));
    q->set_endtime(OVFormatLocalTime(now + 30 * 86400));
    if (ended) (*q->mutable_conds())["member"] = std::to_string(uid);
    CSIService::requestWithParams<Service>(
        q,
        [completed, failed, ended, texts](std::shared_ptr<CSIService>, const std::any& value) {
            auto* list = std::any_cast<std::vector<Orvane::MeetingStatus>>(&value);
            if (!list) {
                OVCatalogueLog("Meeting", texts.badData);
                if (failed)
                    failed();
                else if (completed)
                    completed({}, true);
                return;
            }
            std::vector<Orvane::MeetingStatus> out = *list;
            if (ended)
                for (auto& m : out)
                    if (m.status() != 3 && m.status() != 4) m.set_status(3);
            const bool last = out.size() < OVMeetingListService::kPageSize;
            OVCatalogueLog("Meeting", last ? texts.lastPage : texts.morePages);
            if (completed) completed(out, last);
        },
        [completed, failed, texts](std::shared_ptr<CSIService> s, const std::optional<platform::Error>&) {
            // The request's own message (the service's text, none when the
            // call never got an answer), not the prompt shown to the user.
            char buf[512];
            std::snprintf(buf, sizeof buf, texts.failure, s->message().value_or("(null)").c_str());
            OVCatalogueLog("Meeting", buf);
            if (failed)
                failed();
            else if (completed)
                completed({}, true);
        });
}

std::mutex gPresetMu;
std::shared_ptr<OVPresetDoc> gPresetDoc;

}  // namespace

std::string OVFormatLocalTime(std::int64_t epochSeconds) {
    std::time_t t = static_cast<std::time_t>(epochSeconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

std::shared_ptr<CSIServiceValidator> OVUpdateMeetingMemberRoleTypeService::defaultValidator() {
    return selfAs<CSIServiceValidator>(*this);
}

std::shared_ptr<CSIMidServiceDataReformer> OVMeetingListService::defaultDataReformer() {
    return selfAs<CSIMidServiceDataReformer>(*this);
}

std::optional<std::any> OVMeetingListService::reformData(CSIServiceProtocol&, const CSIMessagePtr& data) {
    auto* res = dynamic_cast<ovm::QueryMeetingListRes*>(data.get());
    if (!res) return std::any();
    return std::any(std::vector<Orvane::MeetingStatus>(res->meetingstatus().begin(), res->meetingstatus().end()));
}

void OVGetArrangeMeetingListService::getArrangeMeetingList(const std::any& loaded, OVMeetingListCompletion completed,
                                                           OVMeetingListFailure failed) {
    runList<OVGetArrangeMeetingListService>(
        loaded, -86400, false,
        {"getArrangMeetingList success, 所有页数请求完毕", "getArrangMeetingList success, 递归请求下一条数据",
         "getArrangMeetingList error 数据格式不对", "getArrangMeetingList error: %s"},
        std::move(completed), std::move(failed));
}

void OVGetMeetingJoinListService::getMeetingJoinList(const std::any& loaded, OVMeetingListCompletion completed,
                                                     OVMeetingListFailure failed) {
    runList<OVGetMeetingJoinListService>(
        loaded, -30 * 86400, false,
        {"getMeetingJoinList success, 所有页数请求完毕", "getMeetingJoinList success, 递归请求下一条数据",
         "getMeetingJoinList error 数据格式不对", "getMeetingJoinList error: %s"},
        std::move(completed), std::move(failed));
}

void OVGetMeetingEndListService::getMeetingEndList(const std::any& loaded, OVMeetingListCompletion completed,
                                                   OVMeetingListFailure failed) {
    runList<OVGetMeetingEndListService>(
        loaded, -30 * 86400, true,
        {"getMeetingEndList success, 所有页数请求完毕", "getMeetingEndList success, 递归请求下一条数据",
         "getMeetingEndList error 数据格式不对", "getMeetingEndList error: %s"},
        std::move(completed), std::move(failed));
}

std::shared_ptr<CSIMidServiceDataReformer> OVQueryMeetingMemberListService::defaultDataReformer() {
    return selfAs<CSIMidServiceDataReformer>(*this);
}

std::optional<std::any> OVQueryMeetingMemberListService::reformData(CSIServiceProtocol&, const CSIMessagePtr& data) {
    auto* res = dynamic_cast<ovm::QueryMeetingMemberListRes*>(data.get());
    if (!res) return std::any();
    return std::any(std::vector<Orvane::MtgMemberStatus>(res->memberstatus().begin(), res->memberstatus().end()));
}

void OVQueryMeetingMemberListService::getMeetingMemberList(
    std::uint64_t meetingId, std::function<void(const std::vector<Orvane::MtgMemberStatus>&)> completed) {
    auto q = std::make_shared<ovm::QueryMeetingMemberListReq>();
    q->set_uid(OVServiceShell::uid());
    q->set_meetingid(meetingId);
    q->set_rows(100);
    q->set_pageindex(0);
    CSIService::requestWithParams<OVQueryMeetingMemberListService>(
        q,
        [completed](std::shared_ptr<CSIService>, const std::any& value) {
            if (auto* list = std::any_cast<std::vector<Orvane::MtgMemberStatus>>(&value))
                if (completed) completed(*list);
        },
        [completed](std::shared_ptr<CSIService>, const std::optional<platform::Error>&) {
            if (completed) completed({});
        });
}

void OVMeetingInviteService::meetingInvite(std::uint64_t meetingId, const std::vector<std::string>& memberList,
                                           std::function<void(bool)> completed) {
    auto q = std::make_shared<ovm::MeetingInviteReq>();
    q->set_uid(OVServiceShell::uid());
    q->set_meetingid(meetingId);
    for (auto& m : memberList) q->add_memberlist(m);
    OVCatalogueLog("InviteMember", "邀请成员 " + q->ShortDebugString());
    CSIService::requestWithParams<OVMeetingInviteService>(
        q,
        [completed](std::shared_ptr<CSIService>, const std::any&) {
            if (completed) completed(true);
        },
        [completed](std::shared_ptr<CSIService> s, const std::optional<platform::Error>& error) {
            if (completed) completed(false);
            OVCatalogueLog("InviteMember", "邀请成员 " + s->message().value_or("(null)") +
                                               ", error: " + (error ? error->description() : std::string("(null)")));
        });
}

void OVGetPresetDocService::getPresetDoc(std::function<void(std::shared_ptr<OVPresetDoc>)> completed) {
    auto q = std::make_shared<ovm::GetPresetDocReq>();
    q->set_uid(OVServiceShell::uid());
    CSIService::requestWithParams<OVGetPresetDocService>(
        q,
        [completed](std::shared_ptr<CSIService>, const std::any& value) {
            auto* msg = std::any_cast<CSIMessagePtr>(&value);
            auto* res = msg ? dynamic_cast<ovm::GetPresetDocRes*>(msg->get()) : nullptr;
            if (!res) return;
            auto document = nlohmann::json::parse(res->presetdoc(), nullptr, false);
            if (!document.is_object()) {
                // Nothing usable came: the caller gets no document, and the
                // one stored from an earlier answer stays in place.
                if (completed) completed(nullptr);
                return;
            }
            auto doc = std::make_shared<OVPresetDoc>();
            doc->document = std::move(document);
            setPresetDoc(doc);
            if (completed) completed(doc);
        },
        nullptr);
}

std::shared_ptr<OVPresetDoc> OVGetPresetDocService::presetDoc() {
    std::lock_guard<std::mutex> l(gPresetMu);
    return gPresetDoc;
}

void OVGetPresetDocService::setPresetDoc(std::shared_ptr<OVPresetDoc> doc) {
    std::lock_guard<std::mutex> l(gPresetMu);
    gPresetDoc = std::move(doc);
}
