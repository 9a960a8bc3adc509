// The runner's world as its peers are wired: the accounts a person signs in
// with are the profiles the meeting service has of them, so that an
// invitation naming him by his mobile number or his address finds him, and
// his profile shows the number he signs in with.
#include <gtest/gtest.h>

#include <string>

#include "service_middleware/proto/orvane_meeting.pb.h"
#include "service_middleware/proto/orvane_usergroup.pb.h"
#include "testing/app_pages/AppPeers.h"
#include "testing/meeting_peer/MeetingPeer.h"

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

}  // namespace
