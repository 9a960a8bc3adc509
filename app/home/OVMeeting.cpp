#include "app/home/OVMeeting.h"

#include "app/common/OVLoggerSetup.h"
#include "platform/foundation/UserDefaults.h"
#include "service_middleware/component/OVServiceShell.h"
#include "service_middleware/requests/OVMeetingServices.h"

void OVMeeting::rememberMeetingId(const std::string& meetingId) {
    auto defaults = platform::UserDefaults::standardUserDefaults();
    nlohmann::json old = defaults->objectForKey(kMeetingIdListKey);
    nlohmann::json ids = nlohmann::json::array({meetingId});
    if (old.is_array())
        for (const auto& id : old)
            if (ids.size() < 10 && id.is_string() && id.get<std::string>() != meetingId) ids.push_back(id);
    defaults->setObject(ids, kMeetingIdListKey);
    defaults->synchronize();
}

void OVMeeting::logoutParlen() { OVLogInfo("MeetingRoom", "logoutParlen"); }

void OVMeeting::joinMeeting(const std::string& meetingId, const std::string& nickname,
                            PasswordProvider passwordProvider, Completion completion) {
    meetingId_ = meetingId;
    nickname_ = nickname;
    auto self = shared_from_this();
    auto q = std::make_shared<ovm::QueryMeetingMemberInfoReq>();
    q->set_uid(OVServiceShell::uid());
    q->set_meetingid(std::strtoull(meetingId.c_str(), nullptr, 10));
    auto finish = [self, completion](std::int64_t code, const std::string& message) {
        if (code == 0) rememberMeetingId(self->meetingId_);
        if (completion) completion(code, message);
    };
    CSIService::requestWithParams<OVJoinMeetingService>(
        q,
        [self, passwordProvider, finish](std::shared_ptr<CSIService>, const std::any& value) {
            const auto* res = std::any_cast<CSIMessagePtr>(&value);
            const auto* info = res ? dynamic_cast<const ovm::QueryMeetingMemberInfoRes*>(res->get()) : nullptr;
            if (!info || info->needpasswd() == 0 || !passwordProvider) {
                finish(0, "");
                return;
            }
            passwordProvider([self, finish](const std::string& password) {
                if (password.empty()) {
                    finish(-1, "密码为空直接返回");
                    return;
                }
                self->password_ = password;
                finish(0, "");
            });
        },
        [finish](std::shared_ptr<CSIService> s, const std::optional<platform::Error>& e) {
            finish(e ? e->code : -2, s->promptMessage().value_or(e ? e->message : std::string()));
        });
}
