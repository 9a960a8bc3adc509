// Stored forms read back from the local database: the first byte picks the
// reader (a message's JSON form, a row given as JSON, a chat row, a state,
// a push content), the rest is the stored bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "messaging/core/PRLLog.h"
#include "messaging/store/PRLChatDAO.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool quiet = [] {
        PRLLoggerContainer::instance().setLogger([](unsigned, const std::string&) {});
        return true;
    }();
    (void)quiet;
    if (size < 1) return 0;
    PRLData body(data + 1, data + size);
    std::string text(body.begin(), body.end());
    switch (data[0] % 6) {
        case 0:
            if (auto m = PRLMessage::initWithEncodeData(body)) (void)m->dbDic();
            break;
        case 1: {
            auto j = nlohmann::json::parse(text, nullptr, false);
            if (auto m = PRLMessage::initWithDictionary(j)) (void)m->encodeData();
            break;
        }
        case 2: {
            PRLDBRow row{{"target_id", std::int64_t(7)},
                         {"target_cls_name", std::string("PRLUser")},
                         {"latest_msg", body},
                         {"tags", text},
                         {"extra", text}};
            if (auto c = PRLChat::initWithDBDic(row)) (void)c->mappingValues();
            break;
        }
        case 3:
            (void)PRLMessageState::stateWithClassName("PRLMessageStateFailed", body);
            break;
        case 4:
            (void)PRLPushContent::initWithEncodeData(body);
            break;
        default: {
            PRLDBRow row{{"receiverId", std::int64_t(7)},
                         {"receiverCls", std::string("PRLUser")},
                         {"contentStr", text},
                         {"msgType", std::int64_t(body.empty() ? 0 : body[0])},
                         {"state", text},
                         {"kv_extra", text},
                         {"pushContentStr", text}};
            (void)PRLChatDAO::messageFromDic(row);
            break;
        }
    }
    return 0;
}
