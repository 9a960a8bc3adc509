// What reaches the meeting session from the chat-room service: the room's
// application extra (a JSON text with the meeting link and rights) and user
// info dictionaries; and the extra info the bridge splits into the join's
// two records. The first byte picks the reader; the rest is the input.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "client/meeting/OVExtraInfo.h"
#include "client/meeting/OVParlenManager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string in(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0: {
            PRLChatRoomInfo info;
            info.appExtra = in;
            OVExtraInfo extra;
            extra.initializeExtraInfoProperty(info);
            (void)extra.meetingUrl();
            break;
        }
        case 1: {
            const auto dict = nlohmann::json::parse(in, nullptr, false);
            (void)OVParlenUserInfo::fromDictionary(dict).description();
            break;
        }
        default: {
            const auto dict = nlohmann::json::parse(in, nullptr, false);
            (void)OVParlenManager::extraPropsFromExtraInfo(dict);
            (void)OVParlenManager::userInfoFromExtraInfo(dict);
            break;
        }
    }
    return 0;
}
