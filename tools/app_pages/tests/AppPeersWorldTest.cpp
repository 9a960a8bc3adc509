// The runner's world as its peers are wired: the accounts a person signs in
// with are the profiles the meeting service has of them, so that an
// invitation naming him by his mobile number or his address finds him, and
// his profile shows the number he signs in with. And the avatars' storage
// gives back the picture an upload stored, at the address the upload has.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "service_middleware/proto/orvane_meeting.pb.h"
#include "service_middleware/proto/orvane_usergroup.pb.h"
#include "testing/LoopbackClient.h"
#include "tools/app_pages/AppPeers.h"
#include "testing/meeting_peer/MeetingPeer.h"
#include "testing/messaging_peer/MessagingPeer.h"

namespace {

namespace ovm = orvane::meeting;
using orvane::testing::AppPeers;

TEST(AppPeersWorld, AnAccountsNumberOrAddressIsHisProfilesAndAnInvitationByItFindsHim) {
    struct Case {
        const char* account;    // as the account service has it
        const char* invitedAs;  // as the organiser types it
        const char* mobile;
        const char* email;
    };
    for (const Case& c : {Case{"008613600001234", "13600001234", "13600001234", ""},
                          Case{"13900005678", "13900005678", "13900005678", ""},
                          Case{"someone@example.com", "someone@example.com", "", "someone@example.com"},
                          Case{"wx-demo", "13600001234", "", ""}}) {
        AppPeers peers("1032837259");
        ASSERT_TRUE(peers.start());
        const std::uint64_t organiser = peers.addUser(
            "0086"
            "13700000001",
            "pw", "组织者");
        const std::uint64_t uid = peers.addUser(c.account, "pw", "受邀者");
        ASSERT_NE(uid, 0u) << c.account;

        orvane::usergroup::GetBaseUserInfoReq ask;
        ask.set_uid(uid);
        orvane::usergroup::GetBaseUserInfoRes profile;
        ASSERT_TRUE(profile.ParseFromString(
            peers.meetings().handle("orvane_usergroup", "vmtgGrpmgrGetUserinfo", ask.SerializeAsString()).data));
        EXPECT_EQ(profile.uinfo().mobile(), c.mobile) << c.account;
        EXPECT_EQ(profile.uinfo().email(), c.email) << c.account;

        ovm::MeetingOrderReq order;
        order.set_uid(organiser);
        order.set_title("周会");
        order.set_duration(1800);
        order.add_memberlist(c.invitedAs);
        peers.meetings().handle("orvane_meeting", "vmtgMtgmgrMeetingOrder", order.SerializeAsString());
        ovm::QueryMeetingListReq q;
        q.set_uid(uid);
        q.set_rows(20);
        ovm::QueryMeetingListRes listed;
        ASSERT_TRUE(listed.ParseFromString(
            peers.meetings().handle("orvane_meeting", "vmtgMtgmgrQueryMeetingSchList", q.SerializeAsString()).data));
        const bool named = *c.mobile || *c.email;
        EXPECT_EQ(listed.meetingstatus_size(), named ? 1 : 0) << c.account << " invited as " << c.invitedAs;
        peers.stop();
    }
}

// A member of a running meeting whose client reaches the world by none of
// its links (no signalling link bound, no media on the proxy: here he never
// had a client) is let go from the meeting and from its chat room once that
// has lasted the time allowed, and not before.
TEST(AppPeersWorld, AMemberWhoseClientVanishedLeavesTheMeetingAndItsChatRoomAfterTheTimeAllowed) {
    for (const auto allowed : {std::chrono::seconds(3600), std::chrono::seconds(0)}) {
        const bool letGo = allowed.count() == 0;
        AppPeers peers("1032837259");
        ASSERT_TRUE(peers.start());
        const std::uint64_t host = peers.addUser(
            "0086"
            "13700000002",
            "pw", "主持人");
        ovm::MeetingJumpstartReq start;
        start.set_uid(host);
        ovm::MeetingJumpstartRes started;
        ASSERT_TRUE(started.ParseFromString(
            peers.meetings().handle("orvane_meeting", "vmtgMtgmgrMeetingJumpstart", start.SerializeAsString()).data));
        const auto room = std::uint32_t(started.roomid());
        peers.messaging().seedMembers(room, host, 1);
        ASSERT_EQ(peers.messaging().members(room).count(host), 1u);
        peers.setVanishedMemberTime(allowed);
        peers.letGoVanishedMembers();
        EXPECT_EQ(peers.meetings().meeting(started.meetingid())->members.count(host), letGo ? 0u : 1u)
            << allowed.count() << " s allowed";
        EXPECT_EQ(peers.messaging().members(room).count(host), letGo ? 0u : 1u) << allowed.count() << " s allowed";
        peers.stop();
    }
}

// One HTTP exchange with the storage on its port, the connection closed
// after it: the whole answer.
std::string httpExchange(std::uint16_t port, const std::string& request) {
    orvane::testing::TcpTestClient c;
    if (!c.connect(port) || !c.send(request)) return {};
    orvane::testing::Bytes answer;
    c.receiveUntilClosed(answer);
    return std::string(answer.begin(), answer.end());
}

TEST(AppPeersWorld, TheAvatarStorageGivesBackThePictureAnUploadStored) {
    AppPeers peers("1032837259");
    ASSERT_TRUE(peers.start());
    const std::string host = peers.environment().at("ORVANE_AVATAR_STORAGE_HOST");
    const auto port = std::uint16_t(std::stoi(host.substr(host.rfind(':') + 1)));
    const std::string picture("\x89PNG\r\n\x1a\n-a-picture-", 19);
    const std::string put =
        httpExchange(port, "PUT /AB12.png HTTP/1.1\r\nHost: orvane." + host +
                               "\r\nContent-Type: image/png\r\nContent-Length: " + std::to_string(picture.size()) +
                               "\r\nConnection: close\r\n\r\n" + picture);
    EXPECT_EQ(put.rfind("HTTP/1.1 200", 0), 0u) << put;
    const std::string got =
        httpExchange(port, "GET /AB12.png HTTP/1.1\r\nHost: orvane." + host + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(got.rfind("HTTP/1.1 200", 0), 0u) << got;
    EXPECT_NE(got.find("Content-Type: image/png"), std::string::npos) << got;
    ASSERT_GE(got.size(), picture.size());
    EXPECT_EQ(got.substr(got.size() - picture.size()), picture);
    // A picture nobody uploaded is not there.
    const std::string none =
        httpExchange(port, "GET /CD34.png HTTP/1.1\r\nHost: orvane." + host + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(none.rfind("HTTP/1.1 404", 0), 0u) << none;
    peers.stop();
}

}  // namespace
