// The queue's server data: pull and sequence-id answers, the queue pushes,
// and queued chat content by action. The first byte picks the reader.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/messaging/SdkOnFuzzerThread.h"
#include "messaging/chat/PRLChatService.h"
#include "messaging/chat/PRLMessageParser.h"
#include "messaging/queue/PRLMsgQueue.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sdkfuzz::runOnFuzzerThread();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const sdkfuzz::SettleOnReturn settled;
    if (size < 1) return 0;
    std::vector<std::uint8_t> body(data + 1, data + size);
    static const std::int32_t actions[] = {3000, 3001, 3002, 3003, 3004, 3005, 3006, 3007,
                                           3008, 3009, 3010, 3012, 3015, 6001, 6002, 7001};
    unsigned pick = data[0] % 28;
    if (pick < 16) {
        PRLMessageParser::parseContent(std::string(body.begin(), body.end()), 1.5, actions[pick]);
        return 0;
    }
    switch (pick) {
        case 16:
            std::make_shared<PRLPullPrivateMessagesRPC>(0, "", 200, false, nullptr)
                ->handleResponseData(body, std::nullopt);
            break;
        case 17:
            std::make_shared<PRLPullSharedMessagesRPC>(1, "", 0, 200, false, nullptr)
                ->handleResponseData(body, std::nullopt);
            break;
        case 18:
        case 19:
        case 20:
        case 21:
            std::make_shared<PRLFetchSeqIdRPC>(PRLSeqIdCall(pick - 18), 1, "", nullptr)
                ->handleResponseData(body, std::nullopt);
            break;
        case 22:
            std::make_shared<PRLReportSeqIdRPC>(1, std::nullopt, "", nullptr)->handleResponseData(body, std::nullopt);
            break;
        case 23:
            std::make_shared<PRLSendP2PMessageRPC>(
                PRLMessage::messageWithContent(PRLTextContent::contentWithText("x"), std::make_shared<PRLUser>(2)),
                nullptr)
                ->handleResponseData(body, std::nullopt);
            break;
        default: {
            // Sources of this input only: one kept across inputs would carry
            // what earlier inputs left in it, and a saved input would not
            // reproduce on its own.
            auto priv = PRLMsgQueueSourceMode::privateModeWithTopic("");
            auto shared = PRLMsgQueueSourceMode::sharedModeWithGroupId(1, "");
            priv->startWithSourceChangeHandler([](std::uint64_t, const std::optional<PRLPBMsg>&, std::uint64_t) {});
            shared->startWithSourceChangeHandler([](std::uint64_t, const std::optional<PRLPBMsg>&, std::uint64_t) {});
            priv->didReceiveNotification("service_api_gateway", "cim.proto.PushService.IMPushMsg", body);
            shared->didReceiveNotification("service_api_gateway", "cim.proto.PushService.IMPushGroupSysMsg", body);
            priv->stop();
            shared->stop();
            PRLChatService::instance().didReceiveNotification("service_api_gateway", "x", body);
        }
    }
    return 0;
}
