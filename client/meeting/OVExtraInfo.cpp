#include "client/meeting/OVExtraInfo.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "client/common/OVStringUtils.h"

void OVExtraInfo::initializeExtraInfoProperty(const PRLChatRoomInfo& info) {
    if (!info.appExtra || info.appExtra->empty()) return;
    const nlohmann::json dict = nlohmann::json::parse(*info.appExtra, nullptr, false);
    if (!dict.is_object()) {
        meetingUrl_.reset();
        return;
    }
    auto url = dict.find("MeetingUrl");
    if (url != dict.end() && (url->is_string() || url->is_number()))
        meetingUrl_ = OVSafeString(*url);
    else
        meetingUrl_.reset();
    auto auth = dict.find("FAuthority");
    if (auth == dict.end()) return;
    if (auth->is_number_unsigned() || auth->is_number_integer()) {
        meetingAuthorization_ = auth->get<std::uint64_t>();
    } else if (auth->is_number_float()) {
        // A writer may give the bits as 3.0: the integer part counts. Outside
        // the unsigned range (where the conversion is undefined) it stands
        // at the nearest end.
        const double d = auth->get<double>();
        meetingAuthorization_ = !(d > 0)        ? 0
                                : !(d < 0x1p64) ? std::numeric_limits<std::uint64_t>::max()
                                                : static_cast<std::uint64_t>(d);
    } else if (auth->is_string() && ov::isNumber(auth->get<std::string>()) && auth->get<std::string>().size() < 20) {
        meetingAuthorization_ = std::stoull(auth->get<std::string>());
    } else {
        meetingAuthorization_ = 0;  // present but not a number: its integer value is 0
    }
}
