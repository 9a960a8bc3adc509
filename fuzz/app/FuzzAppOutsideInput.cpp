// What reaches the application from outside: navigation addresses of the QR
// page, binding page addresses from the account service, script message
// bodies of the binding page, the preset texts of the meeting service and
// the update service's answers.
// The first byte picks the reader; the rest is the input.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "shared/OVSettings.h"
#include "client/common/OVStringUtils.h"
#include "client/common/OVUpdateInfo.h"
#include "client/models/OVModels.h"
#include "app/web/OVQrLogin.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string in(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 5) {
        case 0: {
            (void)ovqr::wechatCodeFromNavigation(in, "https://web.orvane.invalid/WxQrLoginCallback.html");
            (void)ov::paramtersWithURLString(in);
            break;
        }
        case 1: {
            OVSettings s;
            s.webBaseUrl = "https://web.orvane.invalid";
            (void)s.isTrustedWebUrl(in);
            (void)OVUrlParts::parse(in);
            break;
        }
        case 2: {
            auto body = nlohmann::json::parse(in, nullptr, false);
            if (body.is_discarded()) break;
            (void)ovqr::bindSuccessFromMessage("lgnBindMobileSuccess", body);
            (void)ovqr::setUserNickRequest(body, 1);
            break;
        }
        case 4: {
            // The update service's answer.
            const auto answer = OVUpdateInfo::readAnswer(in);
            if (answer.info) (void)OVUpdateInfo::initWithDictionary(answer.info->toDictionary());
            break;
        }
        default: {
            (void)ovmodel::OVPresetDoc::fromPresetJson(in);
            auto d = nlohmann::json::parse(in, nullptr, false);
            if (!d.is_discarded()) (void)SYRoomList::fromDictionary(d);
            (void)ov::charNumber(in);
            (void)ov::limitString(in, 8, "...");
            break;
        }
    }
    return 0;
}
