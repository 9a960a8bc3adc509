// Packed chat-room records from the server: the first byte picks an answer
// reader or a push kind, the rest is the payload.

#include <cstdint>
#include <vector>

#include "fuzz/messaging/SdkOnFuzzerThread.h"
#include "messaging/chatroom/PRLChatRoomRPCs.h"
#include "messaging/chatroom/PRLChatRoomService.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sdkfuzz::runOnFuzzerThread();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const sdkfuzz::SettleOnReturn settled;
    if (size < 1) return 0;
    std::vector<std::uint8_t> body(data + 1, data + size);
    auto room = PRLChatRoom::chatRoomWithID(3);
    static const char* pushes[][2] = {
        {"chatroom_auther", "DismissChatRoomBc"},   {"chatroom_auther", "UpdateChatRoomInfoBc"},
        {"chatroom_auther", "UpdateRolerBc"},       {"chatroom_auther", "KickOffUserBc"},
        {"chatroom_auther", "DisableUserTextBc"},   {"chatroom_auther", "UserInfoChangeBc"},
        {"chatroom_online_count_d", "UserCountBc"}, {"chatroom_online_repair_d", "UserOnlineChangeBc"},
        {"chatroom_textchat", "TextChatBc"},        {"chatroom_auther", "SendUnicastUc"},
        {"chatroom_auther", "SendBroadcastBc"},
    };
    unsigned pick = data[0] % 20;
    if (pick < 11) {
        PRLChatRoomService::instance().didReceiveNotification(pushes[pick][0], pushes[pick][1], body);
        PRLChatRoomService::parseRoomMessage(pushes[pick][0], pushes[pick][1], body);
        return 0;
    }
    std::shared_ptr<PRLRPC> rpc;
    switch (pick) {
        case 11:
            rpc = std::make_shared<PRLJoinChatRoomRPC>(room, std::nullopt, nullptr);
            break;
        case 12:
            rpc = std::make_shared<PRLChatRoomOnlineUserPingRPC>(room, nullptr);
            break;
        case 13:
            rpc = std::make_shared<PRLFetchChatRoomMembersRPC>(room, 0, 100, nullptr);
            break;
        case 14:
            rpc = std::make_shared<PRLFetchOnlineRoleMembersRPC>(room, "all", nullptr);
            break;
        case 15:
            rpc = std::make_shared<PRLFetchRoleMembersRPC>(room, "all", nullptr);
            break;
        case 16:
            rpc = std::make_shared<PRLFetchMutedUserListRPC>(room, nullptr);
            break;
        case 17:
            rpc = std::make_shared<PRLFetchBasicInfoRPC>(room, nullptr);
            break;
        case 18:
            rpc = std::make_shared<PRLChatRoomFetchOnLineUserInfoListRPC>(room, nullptr);
            break;
        default:
            rpc = std::make_shared<PRLCreateChatRoomRPC>(PRLChatRoomInfo{}, nullptr);
            break;
    }
    rpc->handleResponseData(body, std::nullopt);
    return 0;
}
