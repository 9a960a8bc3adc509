// Chat-room pushes handed straight to the service, as the channel hands them
// over: what the member observers hear and what the service's lines say.

#include <gtest/gtest.h>

#include <mutex>

#include "messaging/chatroom/PRLChatRoomService.h"
#include "messaging/core/PRLLog.h"
#include "platform/dispatch/MainLoop.h"
#include "testing/messaging_peer/SdkLines.h"

namespace {

// A push's payload: the 10-byte packet header the client skips, then the record.
PRLBytes push(const ParlenSox::Marshallable& record) {
    auto body = *dataFromCommonProtocolWhitNotHeader(record);
    body.insert(body.begin(), 10, 0);
    return body;
}

std::string described(const PRLUserList& users) {
    std::string s;
    for (auto& u : users) s += (s.empty() ? "" : ", ") + u->description();
    return s;
}

struct Heard : PRLChatRoomMemberObserver {
    PRLUserList joined, left, kicked;
    void chatRoomDidJoinMembers(const PRLChatRoomPtr&, const PRLUserList& u) override { joined = u; }
    void chatRoomDidLeaveMembers(const PRLChatRoomPtr&, const PRLUserList& u) override { left = u; }
    void chatRoomDidKickMembers(const PRLChatRoomPtr&, const PRLUserList& u, const PRLUserPtr&, const std::string&,
                                std::int64_t) override {
        kicked = u;
    }
};

}  // namespace

// The lines before the observers hear of joins, leaves and kicks name the
// users in their text forms, the same users the observers are given.
TEST(ChatRoomPushes, MemberLinesNameTheUsersTheObserversHear) {
    auto& rooms = PRLChatRoomService::instance();
    auto heard = std::make_shared<Heard>();
    rooms.addMemberObserver(heard);
    orvane::testing::SdkLines lines;
    PCS_ChatRoomUserBc members;
    members.roomId = 41;
    members.joinUids = {7, 8};
    members.leaveUids = {9};
    rooms.didReceiveNotification("chatroom_online_repair_d", "UserOnlineChangeBc", push(members));
    PCS_KickOffUserBc kick;
    kick.roomId = 41;
    kick.uid = 3;
    kick.uids = {7, 9};
    kick.reason = "noise";
    rooms.didReceiveNotification("chatroom_auther", "KickOffUserBc", push(kick));
    platform::drainMainQueueUntil([&] { return !heard->kicked.empty(); }, std::chrono::seconds(5));
    lines.stop();
    rooms.removeMemberObserver(heard);

    ASSERT_EQ(heard->joined.size(), 2u);
    ASSERT_EQ(heard->left.size(), 1u);
    ASSERT_EQ(heard->kicked.size(), 2u);
    const std::string room = PRLChatRoom::chatRoomWithID(41)->description();
    const std::string expected[] = {
        "PRLChatRoomService: Will notify did join members, chatRoom: " + room +
            ", members: " + described(heard->joined),
        "PRLChatRoomService: Will notify did leave members, chatRoom: " + room + ", members: " + described(heard->left),
        "PRLChatRoomService: Will notify did leave members, chatRoom: " + room + ", user: " + described(heard->kicked),
    };
    for (const auto& e : expected) EXPECT_TRUE(lines.has(e)) << e;
}
