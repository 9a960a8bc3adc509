// What the later messaging services read from the server and the store: the
// channel calls' answers and the channel, relation, friend, blacklist,
// roaming and signal pushes of the queue, stored relation notifications,
// media content bodies and Base64 text. The first byte picks the reader.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/messaging/SdkOnFuzzerThread.h"
#include "messaging/chat/PRLMediaContent.h"
#include "messaging/chatroom/PRLChannelRPCs.h"
#include "messaging/chatroom/PRLChannelService.h"
#include "messaging/core/PRLFoundation.h"
#include "messaging/relation/PRLBlacklistService.h"
#include "messaging/relation/PRLFriendService.h"
#include "messaging/relation/PRLRelationService.h"
#include "messaging/relation/PRLSSSignalService.h"
#include "messaging/roaming/PRLRoamingService.h"

namespace {
const bool kSignedIn = [] {
    PRLUser::setMe(std::make_shared<PRLUser>(1001));
    return true;
}();

PRLPBMsg queued(std::int32_t action, const std::string& body) {
    PRLPBMsg m;
    m.set_action(action);
    m.set_seq_id(1);
    m.set_content(body);
    return m;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sdkfuzz::runOnFuzzerThread();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The friends, the blacklist and the relation notifications the pushes
    // of this input added.
    const sdkfuzz::SettleOnReturn settled([] {
        PRLFriendService::instance().closeService();
        PRLBlacklistService::instance().closeService();
        PRLRelationService::instance().closeService();
    });
    if (size < 1 || !kSignedIn) return 0;
    const std::vector<std::uint8_t> bytes(data + 1, data + size);
    const std::string body(bytes.begin(), bytes.end());
    const unsigned pick = data[0] % 24;
    auto none = [](const PRLError&) {};
    auto users = [](const std::optional<std::vector<PRLUserPtr>>&, const PRLError&) {};
    std::shared_ptr<PRLRPC> rpc;
    switch (pick) {
        case 0:
            rpc = PRLJoinChannelRPC("c", {}, [](const PRLStringProps&, const PRLError&) {});
            break;
        case 1:
            rpc = PRLLeaveChannelRPC("c", none);
            break;
        case 2:
            rpc = PRLFetchChannelMembersRPC("c", users);
            break;
        case 3:
            rpc = PRLFetchChannelMemberWithPropRPC("c", "k", "v", users);
            break;
        case 4:
            rpc = PRLChangeChannelUserInfoRPC("c", {}, none);
            break;
        case 5:
            rpc = PRLRemoveChannelUserInfoRPC("c", {}, none);
            break;
        case 6:
            rpc = PRLSendBroadcastInChannelRPC(nullptr, std::nullopt, "c", none);
            break;
        case 7:
        case 8:
        case 9:
            PRLChannelService::instance().parse(queued(pick == 7   ? 1000004
                                                       : pick == 8 ? 1000003
                                                                   : 1000000,
                                                       body),
                                                nullptr);
            PRLChannelService::instance().didReceiveNotification(
                "service_api_gateway", "cim.proto.PushService.UnreliableIMPushGroupSysMsg", bytes);
            return 0;
        case 10:
        case 11:
        case 12:
        case 13:
        case 14:
        case 15: {
            static const std::int32_t actions[] = {4001, 4002, 4003, 4100, 4101, 4102};
            PRLRelationService::instance().parse(queued(actions[pick - 10], body), nullptr);
            return 0;
        }
        case 16:
            PRLFriendService::instance().parse(queued(4103 + (size & 1), body), nullptr);
            PRLBlacklistService::instance().parse(queued(4200 + (size & 1), body), nullptr);
            return 0;
        case 17:
            PRLRoamingService::instance().parse(queued(7001, body), nullptr);
            PRLSSSignalService::instance().parse(queued(1000000, body), nullptr);
            PRLSSSignalService::instance().didReceiveNotification("service_api_gateway",
                                                                  "cim.proto.PushService.UnreliableIMPushMsg", bytes);
            return 0;
        case 18: {
            PRLEstablishmentNotification n(
                PRLRelation::relationWithOwner(std::make_shared<PRLUser>(1), std::make_shared<PRLUser>(2)));
            n.readContentText(body);
            n.description();
            PRLEstablishmentNotification::initWithDBDic(
                PRLDBRow{{"owner_cls_name", std::string(body.size() & 1 ? "PRLMe" : body)},
                         {"owner_id", std::int64_t(size)},
                         {"user_id", std::int64_t(7)},
                         {"notification_content", body},
                         {"update_time", double(size)}});
            return 0;
        }
        case 19:
            if (auto c = PRLImageContent::contentWithEncodeData(bytes)) c->encodeData();
            return 0;
        case 20:
            if (auto c = PRLAudioContent::contentWithEncodeData(bytes)) c->encodeData();
            return 0;
        case 21:
            if (auto c = PRLVideoContent::contentWithEncodeData(bytes)) c->encodeData();
            return 0;
        case 22: {
            auto decoded = PRLBase64Decode(body);
            if (PRLBase64Decode(PRLBase64Encode(decoded, 64)) != decoded) __builtin_trap();
            return 0;
        }
        default:
            PRLChannelService::channelNameOfTopic(body);
            return 0;
    }
    rpc->handleResponseData(bytes, std::nullopt);
    return 0;
}
