// The meeting peer on its own: bytes in, bytes out.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <regex>
#include <thread>

#include "service_middleware/proto/orvane_meeting.pb.h"
#include "service_middleware/proto/orvane_meeting_broadcast.pb.h"
#include "service_middleware/proto/orvane_meetingroom.pb.h"
#include "testing/WaitUntil.h"
#include "testing/meeting_peer/MeetingPeer.h"

using namespace orvane::testing;
namespace ovm = orvane::meeting;

namespace {
// The host starts a meeting at once; the peer's answer (empty if unreadable).
ovm::MeetingJumpstartRes startNow(MeetingPeer& peer, std::uint64_t host) {
    ovm::MeetingJumpstartReq start;
    start.set_uid(host);
    ovm::MeetingJumpstartRes started;
    EXPECT_TRUE(started.ParseFromString(
        peer.handle("orvane_meeting", "vmtgMtgmgrMeetingJumpstart", start.SerializeAsString()).data));
    return started;
}

// A member asks to come into a meeting; the peer's answer (empty if unreadable).
ovm::QueryMeetingMemberInfoRes joinAs(MeetingPeer& peer, std::uint64_t uid, std::uint64_t meetingId) {
    ovm::QueryMeetingMemberInfoReq join;
    join.set_uid(uid);
    join.set_meetingid(meetingId);
    ovm::QueryMeetingMemberInfoRes res;
    EXPECT_TRUE(res.ParseFromString(
        peer.handle("orvane_meeting", "vmtgMtgmgrQueryMeetingMemberInfo", join.SerializeAsString()).data));
    return res;
}
}  // namespace

TEST(MeetingPeer, UnknownFunctionsAndBadBytesAreServerErrors) {
    MeetingPeer peer;
    EXPECT_EQ(peer.handle("orvane_meeting", "vmtgMtgmgrNope", "").serverCode, 404u);
    EXPECT_EQ(peer.handle("elsewhere", "vmtgMtgmgrQueryMeeting", "").serverCode, 404u);
    EXPECT_EQ(peer.handle("orvane_meeting", "vmtgMtgmgrQueryMeeting", std::string("\xff\xff", 2)).serverCode, 400u);
}

// Functions are known by their service: one the peer answers, asked of
// another service it plays, is no such function there; a service it does
// not play is no such service. Either way nothing is read, nothing changes.
TEST(MeetingPeer, AFunctionIsAnsweredOnlyByItsOwnService) {
    struct Case {
        const char* server;
        const char* function;
        const char* resMsg;
    };
    const Case cases[] = {
        {"orvane_meeting", "vmtgMtgmgrNope", "no such function"},
        {"orvane_usergroup", "vmtgMtgmgrMeetingJumpstart", "no such function"},
        {"orvane_meetingroom", "vmtgGrpmgrGetUserinfo", "no such function"},
        {"orvane_meeting", "vmtgRoommgrQueryRoomTemplateInfo", "no such function"},
        {"elsewhere", "vmtgMtgmgrMeetingJumpstart", "no such service"},
        {"", "", "no such service"},
    };
    MeetingPeer peer;
    ovm::MeetingJumpstartReq start;
    start.set_uid(1);
    for (const auto& c : cases) {
        const auto a = peer.handle(c.server, c.function, start.SerializeAsString());
        EXPECT_EQ(a.serverCode, 404u) << c.server << " " << c.function;
        EXPECT_EQ(a.resMsg, c.resMsg) << c.server << " " << c.function;
        EXPECT_TRUE(a.data.empty()) << c.server << " " << c.function;
    }
    EXPECT_TRUE(peer.meetingIds().empty());
    EXPECT_FALSE(peer.lastHeader().has_value());
    // The same request of the service that owns the function starts a meeting.
    EXPECT_NE(startNow(peer, 1).meetingid(), 0u);
    EXPECT_EQ(peer.meetingIds().size(), 1u);
}

TEST(MeetingPeer, OnlyTheHostEndsAndMembersAreToldByUnicast) {
    MeetingPeer peer;
    std::vector<MeetingPush> pushes;
    peer.setPushSink([&](const MeetingPush& p) { pushes.push_back(p); });
    const ovm::MeetingJumpstartRes started = startNow(peer, 1);
    ASSERT_NE(started.meetingid(), 0u);
    ovm::QueryMeetingMemberInfoReq join;
    join.set_uid(2);
    join.set_meetingid(started.meetingid());
    peer.handle("orvane_meeting", "vmtgMtgmgrQueryMeetingMemberInfo", join.SerializeAsString());

    ovm::MeetingEndReq end;
    end.set_uid(2);
    end.set_meetingid(started.meetingid());
    ovm::MeetingEndRes res;
    ASSERT_TRUE(
        res.ParseFromString(peer.handle("orvane_meeting", "vmtgMtgmgrMeetingEnd", end.SerializeAsString()).data));
    EXPECT_EQ(res.rescode(), kRescodeForbidden);
    EXPECT_TRUE(pushes.empty());
    end.set_uid(1);
    ASSERT_TRUE(
        res.ParseFromString(peer.handle("orvane_meeting", "vmtgMtgmgrMeetingEnd", end.SerializeAsString()).data));
    EXPECT_EQ(res.rescode(), 0u);
    ASSERT_EQ(pushes.size(), 2u);
    std::set<std::uint64_t> told;
    for (auto& p : pushes) {
        EXPECT_TRUE(p.unicast);
        EXPECT_EQ(p.functionName, "VmtgMtgmgrMeetingEnd");
        broadcast::VmtgMtgmgrMeetingEnd m;
        ASSERT_TRUE(m.ParseFromString(p.data));
        EXPECT_EQ(m.meetingid(), started.meetingid());
        told.insert(p.uid);
    }
    EXPECT_EQ(told, (std::set<std::uint64_t>{1, 2}));
    EXPECT_EQ(peer.meeting(started.meetingid())->status.status(), 3u);
}

// The host's broadcasts reach the group the members subscribe, the
// meeting's room; moving the host to a voice seat leaves him host.
TEST(MeetingPeer, BroadcastsGoToTheRoomsGroupAndASeatKeepsTheHost) {
    MeetingPeer peer;
    std::vector<MeetingPush> pushes;
    peer.setPushSink([&](const MeetingPush& p) { pushes.push_back(p); });
    const ovm::MeetingJumpstartRes started = startNow(peer, 1);
    ASSERT_NE(started.meetingid(), 0u);
    ASSERT_NE(started.roomid(), started.meetingid());
    ovm::QueryMeetingMemberInfoReq join;
    join.set_uid(2);
    join.set_meetingid(started.meetingid());
    peer.handle("orvane_meeting", "vmtgMtgmgrQueryMeetingMemberInfo", join.SerializeAsString());

    ovm::MeetingLockReq lock;
    lock.set_uid(1);
    lock.set_meetingid(started.meetingid());
    lock.set_opertype(0);
    peer.handle("orvane_meeting", "vmtgMtgmgrMeetingLock", lock.SerializeAsString());
    ovm::UpdateAllMemberMediaReq all;
    all.set_uid(1);
    all.set_meetingid(started.meetingid());
    all.set_memberfauthority(2);
    peer.handle("orvane_meeting", "vmtgMtgmgrUpdateAllMemberMedia", all.SerializeAsString());
    for (std::uint64_t member : {2u, 1u}) {
        ovm::UpdateMeetingMemberRoletypeReq seat;
        seat.set_uid(1);
        seat.set_meetingid(started.meetingid());
        seat.set_member(member);
        seat.set_roletype(4);
        peer.handle("orvane_meeting", "vmtgMtgmgrUpdateRoletype", seat.SerializeAsString());
    }
    ASSERT_EQ(pushes.size(), 4u);
    for (const auto& p : pushes) {
        EXPECT_FALSE(p.unicast) << p.functionName;
        EXPECT_EQ(p.groupType, kMeetingGroupType);
        EXPECT_EQ(p.groupId, started.roomid()) << p.functionName;
    }
    const auto m = peer.meeting(started.meetingid());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->members.at(2).roletype(), 4u);
    EXPECT_EQ(m->members.at(1).roletype(), 5u);
    EXPECT_EQ(m->host, 1u);
}

// The members' list gives them in the order they entered, each with the
// time he entered (not by uid): the host who started
// the meeting and comes back into it stays first; one removed and let in
// again comes last.
TEST(MeetingPeer, MembersAreListedInTheOrderTheyEnteredWithTheirTimes) {
    MeetingPeer peer;
    const ovm::MeetingJumpstartRes started = startNow(peer, 30);
    ASSERT_NE(started.meetingid(), 0u);
    auto enter = [&](std::uint64_t uid) {
        ovm::QueryMeetingMemberInfoReq join;
        join.set_uid(uid);
        join.set_meetingid(started.meetingid());
        peer.handle("orvane_meeting", "vmtgMtgmgrQueryMeetingMemberInfo", join.SerializeAsString());
    };
    for (std::uint64_t uid : {20u, 10u, 30u}) enter(uid);
    ovm::MeetingKickoffReq kick;
    kick.set_uid(30);
    kick.set_meetingid(started.meetingid());
    kick.set_member(20);
    peer.handle("orvane_meeting", "vmtgMtgmgrMeetingKickoff", kick.SerializeAsString());
    enter(20);

    for (const char* function : {"vmtgMtgmgrQueryMeetingOnlineMemberList", "vmtgMtgmgrQueryMeetingMemberList"}) {
        ovm::QueryMeetingMemberListReq q;
        q.set_uid(30);
        q.set_meetingid(started.meetingid());
        q.set_rows(100);
        ovm::QueryMeetingMemberListRes r;
        ASSERT_TRUE(r.ParseFromString(peer.handle("orvane_meeting", function, q.SerializeAsString()).data));
        std::vector<std::uint64_t> order;
        for (const auto& m : r.memberstatus()) {
            order.push_back(m.member());
            EXPECT_TRUE(std::regex_match(m.jointime(), std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")))
                << function << ": " << m.member() << " entered at \"" << m.jointime() << "\"";
        }
        EXPECT_EQ(order, (std::vector<std::uint64_t>{30, 10, 20})) << function;
    }
}

TEST(MeetingPeer, ListsArePagedByRowsAndIndex) {
    MeetingPeer peer;
    for (int i = 0; i < 25; ++i) {
        ovm::MeetingOrderReq q;
        q.set_uid(1);
        q.set_title("m");
        q.set_duration(10);
        peer.handle("orvane_meeting", "vmtgMtgmgrMeetingOrder", q.SerializeAsString());
    }
    for (auto [index, expected] : std::vector<std::pair<std::uint32_t, int>>{{0, 20}, {1, 5}, {2, 0}}) {
        ovm::QueryMeetingListReq q;
        q.set_uid(1);
        q.set_rows(20);
        q.set_pageindex(index);
        ovm::QueryMeetingListRes r;
        ASSERT_TRUE(r.ParseFromString(
            peer.handle("orvane_meeting", "vmtgMtgmgrQueryMeetingSchList", q.SerializeAsString()).data));
        EXPECT_EQ(r.meetingstatus_size(), expected) << index;
        EXPECT_EQ(r.rowstotal(), 25u);
    }
}

// An invitee finds the meeting among his scheduled ones whichever way the
// organiser named him: by uid, mobile number, mail or nickname; a stranger
// does not.
TEST(MeetingPeer, AnInviteeNamedAnyWayFindsTheMeetingInHisList) {
    struct Case {
        const char* entry;
        std::uint64_t asker;
        bool listed;
    };
    for (const Case& c : {Case{"2", 2, true}, Case{"13900000002", 2, true}, Case{"two@example.invalid", 2, true},
                          Case{"二号", 2, true}, Case{"13900000002", 3, false}, Case{"13900009999", 2, false}}) {
        MeetingPeer peer;
        for (std::uint64_t uid : {2u, 3u}) {
            Orvane::BaseUserInfo u;
            u.set_uid(uid);
            u.set_mobile(uid == 2 ? "13900000002" : "13900000003");
            u.set_email(uid == 2 ? "two@example.invalid" : "three@example.invalid");
            u.set_nick(uid == 2 ? "二号" : "三号");
            peer.addUser(u);
        }
        ovm::MeetingOrderReq order;
        order.set_uid(1);
        order.set_title("周会");
        order.set_duration(1800);
        order.add_memberlist(c.entry);
        ovm::MeetingOrderRes ordered;
        ASSERT_TRUE(ordered.ParseFromString(
            peer.handle("orvane_meeting", "vmtgMtgmgrMeetingOrder", order.SerializeAsString()).data));
        ovm::QueryMeetingListReq q;
        q.set_uid(c.asker);
        q.set_rows(20);
        ovm::QueryMeetingListRes r;
        ASSERT_TRUE(r.ParseFromString(
            peer.handle("orvane_meeting", "vmtgMtgmgrQueryMeetingSchList", q.SerializeAsString()).data));
        EXPECT_EQ(r.meetingstatus_size(), c.listed ? 1 : 0) << c.entry << " asked by " << c.asker;
    }
}

// A listed meeting names its organiser when the service knows him, as the
// invitation made from the list shows it.
TEST(MeetingPeer, ListsNameTheOrganiser) {
    MeetingPeer peer;
    Orvane::BaseUserInfo u;
    u.set_uid(1);
    u.set_nick("组织者一号");
    peer.addUser(u);
    ovm::MeetingOrderReq order;
    order.set_uid(1);
    order.set_title("周会");
    order.set_duration(1800);
    ASSERT_TRUE(ovm::MeetingOrderRes().ParseFromString(
        peer.handle("orvane_meeting", "vmtgMtgmgrMeetingOrder", order.SerializeAsString()).data));
    const std::uint64_t started = startNow(peer, 1).meetingid();
    ovm::QueryMeetingReq one;
    one.set_uid(1);
    one.set_meetingid(started);
    ovm::QueryMeetingRes queried;
    ASSERT_TRUE(
        queried.ParseFromString(peer.handle("orvane_meeting", "vmtgMtgmgrQueryMeeting", one.SerializeAsString()).data));
    EXPECT_EQ(queried.meetingstatus().originatorname(), "组织者一号");
    for (const char* list : {"vmtgMtgmgrQueryMeetingSchList", "vmtgMtgmgrQueryMeetingJoinList"}) {
        ovm::QueryMeetingListReq q;
        q.set_uid(1);
        q.set_rows(20);
        ovm::QueryMeetingListRes r;
        ASSERT_TRUE(r.ParseFromString(peer.handle("orvane_meeting", list, q.SerializeAsString()).data));
        ASSERT_EQ(r.meetingstatus_size(), 1) << list;
        EXPECT_EQ(r.meetingstatus(0).originatorname(), "组织者一号") << list;
    }
}

// A meeting started at once lasts from now on, so its listed end lies after
// its beginning.
TEST(MeetingPeer, AnInstantMeetingHasALength) {
    MeetingPeer peer;
    const ovm::MeetingJumpstartRes started = startNow(peer, 1);
    ASSERT_NE(started.meetingid(), 0u);
    ovm::QueryMeetingListReq q;
    q.set_uid(1);
    q.set_rows(20);
    ovm::QueryMeetingListRes r;
    ASSERT_TRUE(
        r.ParseFromString(peer.handle("orvane_meeting", "vmtgMtgmgrQueryMeetingJoinList", q.SerializeAsString()).data));
    ASSERT_EQ(r.meetingstatus_size(), 1);
    EXPECT_EQ(r.meetingstatus(0).meetingid(), started.meetingid());
    EXPECT_FALSE(r.meetingstatus(0).begintime().empty());
    EXPECT_GE(r.meetingstatus(0).duration(), 60u);
}

// A meeting its members attended stays in their recent list once the host
// has ended it, marked ended, as the list shows such a meeting.
TEST(MeetingPeer, AnEndedMeetingStaysInItsMembersJoinListsAsEnded) {
    MeetingPeer peer;
    const ovm::MeetingJumpstartRes started = startNow(peer, 1);
    ASSERT_NE(started.meetingid(), 0u);
    ovm::QueryMeetingMemberInfoReq join;
    join.set_uid(2);
    join.set_meetingid(started.meetingid());
    peer.handle("orvane_meeting", "vmtgMtgmgrQueryMeetingMemberInfo", join.SerializeAsString());
    ovm::MeetingEndReq end;
    end.set_uid(1);
    end.set_meetingid(started.meetingid());
    peer.handle("orvane_meeting", "vmtgMtgmgrMeetingEnd", end.SerializeAsString());
    for (std::uint64_t uid : {1u, 2u}) {
        ovm::QueryMeetingListReq q;
        q.set_uid(uid);
        q.set_rows(20);
        ovm::QueryMeetingListRes r;
        ASSERT_TRUE(r.ParseFromString(
            peer.handle("orvane_meeting", "vmtgMtgmgrQueryMeetingJoinList", q.SerializeAsString()).data));
        ASSERT_EQ(r.meetingstatus_size(), 1) << "member " << uid;
        EXPECT_EQ(r.meetingstatus(0).meetingid(), started.meetingid());
        EXPECT_EQ(r.meetingstatus(0).status(), 3u) << "member " << uid;
    }
}

// The recent list gives the meetings a user was in newest first, each
// with a title: an instant meeting is named after its organiser.
TEST(MeetingPeer, TheRecentListComesNewestFirstAndNamesInstantMeetings) {
    MeetingPeer peer;
    Orvane::BaseUserInfo host;
    host.set_uid(1);
    host.set_nick("演示用户");
    peer.addUser(host);
    std::vector<std::uint64_t> started;
    for (int i = 0; i < 3; ++i) started.push_back(startNow(peer, 1).meetingid());
    ovm::QueryMeetingListReq q;
    q.set_uid(1);
    q.set_rows(20);
    ovm::QueryMeetingListRes r;
    ASSERT_TRUE(
        r.ParseFromString(peer.handle("orvane_meeting", "vmtgMtgmgrQueryMeetingJoinList", q.SerializeAsString()).data));
    ASSERT_EQ(r.meetingstatus_size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.meetingstatus(i).meetingid(), started[2 - i]) << "row " << i;
        EXPECT_EQ(r.meetingstatus(i).title(), "演示用户的快速会议") << "row " << i;
    }
}

// A meeting nobody is in any more ends once it has been empty for its
// lifetime, as the service dissolves it; while anyone stays it runs on, and
// someone entering it in time keeps it.
TEST(MeetingPeer, AMeetingEveryoneLeftEndsAfterItsLifetime) {
    struct Case {
        const char* what;
        bool memberJoins;
        std::vector<std::uint64_t> leave;
        std::chrono::seconds lifetime;
        std::uint32_t status;
    };
    for (const Case& c : {Case{"the host alone leaves", false, {1}, std::chrono::seconds(0), 3u},
                          Case{"the host leaves, the member stays", true, {1}, std::chrono::seconds(0), 1u},
                          Case{"both leave", true, {1, 2}, std::chrono::seconds(0), 3u},
                          Case{"both leave, within the lifetime", true, {1, 2}, std::chrono::seconds(300), 1u}}) {
        MeetingPeer peer;
        peer.setEmptyMeetingLifetime(c.lifetime);
        const ovm::MeetingJumpstartRes started = startNow(peer, 1);
        if (c.memberJoins) {
            ovm::QueryMeetingMemberInfoReq join;
            join.set_uid(2);
            join.set_meetingid(started.meetingid());
            peer.handle("orvane_meeting", "vmtgMtgmgrQueryMeetingMemberInfo", join.SerializeAsString());
        }
        for (std::uint64_t uid : c.leave) peer.memberLeftRoom(std::uint32_t(started.roomid()), uid);
        ovm::QueryMeetingListReq q;
        q.set_uid(1);
        q.set_rows(20);
        ovm::QueryMeetingListRes r;
        ASSERT_TRUE(r.ParseFromString(
            peer.handle("orvane_meeting", "vmtgMtgmgrQueryMeetingJoinList", q.SerializeAsString()).data));
        ASSERT_EQ(r.meetingstatus_size(), 1) << c.what;
        EXPECT_EQ(r.meetingstatus(0).status(), c.status) << c.what;
    }
}

// A member who entered a running meeting and never came into its chat room
// (a start his client gave up on) is let go after the member time-out, as the
// service lets go of a member whose client never reports; a meeting nobody
// ever came into ends with its last member so, one that was held runs on
// (its empty lifetime decides), and one whose members came in is kept.
TEST(MeetingPeer, AMemberWhoNeverCameIntoTheChatRoomIsLetGoAfterHisTimeOut) {
    struct Case {
        const char* what;
        std::set<std::uint64_t> inRoom;  // who the chat room has
        bool memberJoins;                // member 2 enters too
        std::chrono::seconds timeout;
        std::uint32_t status;
        std::size_t members;
    };
    for (const Case& c :
         {Case{"the host never came in", {}, false, std::chrono::seconds(0), 3u, 0},
          Case{"the host never came in, within his time-out", {}, false, std::chrono::seconds(60), 1u, 1},
          Case{"the host came in", {1}, false, std::chrono::seconds(0), 1u, 1},
          Case{"the host came in, the member never did", {1}, true, std::chrono::seconds(0), 1u, 1},
          Case{"neither came in", {}, true, std::chrono::seconds(0), 3u, 0}}) {
        MeetingPeer peer;
        peer.setMemberTimeout(c.timeout);
        std::set<std::uint64_t> room;
        peer.setRoomMembersSource([&room](std::uint32_t) { return room; });
        const ovm::MeetingJumpstartRes started = startNow(peer, 1);
        room = c.inRoom;
        if (c.memberJoins) {
            ovm::QueryMeetingMemberInfoReq join;
            join.set_uid(2);
            join.set_meetingid(started.meetingid());
            peer.handle("orvane_meeting", "vmtgMtgmgrQueryMeetingMemberInfo", join.SerializeAsString());
        }
        ovm::QueryMeetingListReq q;
        q.set_uid(1);
        q.set_rows(20);
        ovm::QueryMeetingListRes r;
        ASSERT_TRUE(r.ParseFromString(
            peer.handle("orvane_meeting", "vmtgMtgmgrQueryMeetingJoinList", q.SerializeAsString()).data));
        ASSERT_EQ(r.meetingstatus_size(), 1) << c.what;
        EXPECT_EQ(r.meetingstatus(0).status(), c.status) << c.what;
        EXPECT_EQ(peer.meeting(started.meetingid())->members.size(), c.members) << c.what;
    }
}

// A locked meeting keeps newcomers out, but not its host nor its organiser
// who left it: else nobody could enter it again or end it.
TEST(MeetingPeer, ALockedMeetingLetsItsHostAndOrganiserBackIn) {
    struct Case {
        const char* who;
        std::uint64_t uid;
        bool handOver;  // the organiser made member 2 the host before leaving
        bool enters;
    };
    for (const Case& c :
         {Case{"the host who left", 1, false, true}, Case{"a stranger", 3, false, false},
          Case{"the organiser, no longer host", 1, true, true}, Case{"the new host who left", 2, true, true}}) {
        MeetingPeer peer;
        const ovm::MeetingJumpstartRes started = startNow(peer, 1);
        ASSERT_NE(started.meetingid(), 0u);
        auto memberInfo = [&](std::uint64_t uid) {
            ovm::QueryMeetingMemberInfoReq join;
            join.set_uid(uid);
            join.set_meetingid(started.meetingid());
            ovm::QueryMeetingMemberInfoRes res;
            EXPECT_TRUE(res.ParseFromString(
                peer.handle("orvane_meeting", "vmtgMtgmgrQueryMeetingMemberInfo", join.SerializeAsString()).data));
            return res;
        };
        ASSERT_EQ(memberInfo(2).rescode(), 0u);
        std::uint64_t host = 1;
        if (c.handOver) {
            ovm::UpdateMeetingHostReq move;
            move.set_uid(1);
            move.set_meetingid(started.meetingid());
            move.set_member(2);
            peer.handle("orvane_meeting", "vmtgMtgmgrUpdateMeetingHost", move.SerializeAsString());
            host = 2;
        }
        ovm::MeetingLockReq lock;
        lock.set_uid(host);
        lock.set_meetingid(started.meetingid());
        lock.set_opertype(0);
        peer.handle("orvane_meeting", "vmtgMtgmgrMeetingLock", lock.SerializeAsString());
        ASSERT_TRUE(peer.meeting(started.meetingid())->locked) << c.who;
        // Whoever comes back has left first; someone else stays in the room.
        if (c.uid != 3) peer.memberLeftRoom(std::uint32_t(started.roomid()), c.uid);
        const auto res = memberInfo(c.uid);
        EXPECT_EQ(res.rescode() == 0, c.enters) << c.who << ": " << res.rescode();
        if (c.enters) {
            EXPECT_EQ(res.roomid(), started.roomid()) << c.who;
        }
        EXPECT_EQ(peer.meeting(started.meetingid())->members.count(c.uid) != 0, c.enters) << c.who;
    }
}

// Who comes back into a locked meeting (its host) missed the lock's
// broadcast: once he asks for its members, as a client does once it hears
// the meeting's pushes, he alone is told that it is locked, once. So is one
// who enters it again without having been let go (his client joined
// anew). Who was in it when it was locked heard the broadcast and is not
// told again; after an unlock and a lock nobody is told apart.
TEST(MeetingPeer, WhoComesBackIntoALockedMeetingIsToldItIsLocked) {
    MeetingPeer peer;
    std::vector<MeetingPush> pushes;
    peer.setPushSink([&](const MeetingPush& p) { pushes.push_back(p); });
    const ovm::MeetingJumpstartRes started = startNow(peer, 1);
    ASSERT_NE(started.meetingid(), 0u);
    ASSERT_EQ(joinAs(peer, 2, started.meetingid()).rescode(), 0u);
    auto lock = [&](bool on) {
        ovm::MeetingLockReq q;
        q.set_uid(1);
        q.set_meetingid(started.meetingid());
        q.set_opertype(on ? 0 : 1);
        peer.handle("orvane_meeting", "vmtgMtgmgrMeetingLock", q.SerializeAsString());
    };
    auto listAs = [&](std::uint64_t uid) {
        ovm::QueryMeetingMemberListReq q;
        q.set_uid(uid);
        q.set_meetingid(started.meetingid());
        q.set_rows(100);
        peer.handle("orvane_meeting", "vmtgMtgmgrQueryMeetingOnlineMemberList", q.SerializeAsString());
    };
    // The lock broadcasts told to one member each, as "uid:opertype" (the
    // session reads the lock from the meeting's broadcast alone).
    auto toldApart = [&] {
        std::vector<std::string> told;
        for (const auto& p : pushes) {
            if (p.functionName != "VmtgMtgmgrMeetingLock" || (!p.unicast && p.onlyTo == 0)) continue;
            EXPECT_FALSE(p.unicast) << "a unicast the session does not read";
            EXPECT_EQ(p.groupId, started.roomid());
            broadcast::VmtgMtgmgrMeetingLock m;
            EXPECT_TRUE(m.ParseFromString(p.data));
            EXPECT_EQ(m.meetingid(), started.meetingid());
            told.push_back(std::to_string(p.onlyTo) + ":" + std::to_string(m.opertype()));
        }
        return told;
    };
    lock(true);
    listAs(1);
    listAs(2);
    EXPECT_TRUE(toldApart().empty()) << "a member who heard the broadcast is told again";

    peer.memberLeftRoom(std::uint32_t(started.roomid()), 1);
    ASSERT_EQ(joinAs(peer, 1, started.meetingid()).rescode(), 0u);
    listAs(1);
    listAs(1);
    listAs(2);
    EXPECT_EQ(toldApart(), (std::vector<std::string>{"1:0"}));
    ASSERT_EQ(joinAs(peer, 1, started.meetingid()).rescode(), 0u);
    listAs(1);
    EXPECT_EQ(toldApart(), (std::vector<std::string>{"1:0", "1:0"}));

    lock(false);
    lock(true);
    listAs(1);
    listAs(2);
    EXPECT_EQ(toldApart(), (std::vector<std::string>{"1:0", "1:0"}));
}

// A new meeting lets its members use microphone and camera; the host keeps
// his own rights whatever the meeting-wide setting withholds from joiners.
TEST(MeetingPeer, MediaRightsOfTheHostAndOfJoiners) {
    auto rightsOnJoin = [](MeetingPeer& peer, std::uint64_t uid, std::uint64_t meetingId) {
        ovm::QueryMeetingMemberInfoReq join;
        join.set_uid(uid);
        join.set_meetingid(meetingId);
        ovm::QueryMeetingMemberInfoRes r;
        EXPECT_TRUE(r.ParseFromString(
            peer.handle("orvane_meeting", "vmtgMtgmgrQueryMeetingMemberInfo", join.SerializeAsString()).data));
        EXPECT_EQ(r.rescode(), 0u);
        return r.memberstatus().memberfauthority();
    };
    auto setAll = [](MeetingPeer& peer, std::uint64_t meetingId, std::uint32_t rights) {
        ovm::UpdateAllMemberMediaReq q;
        q.set_uid(1);
        q.set_meetingid(meetingId);
        q.set_memberfauthority(rights);
        peer.handle("orvane_meeting", "vmtgMtgmgrUpdateAllMemberMedia", q.SerializeAsString());
    };

    // Started at once: the host is told his rights in the start's answer.
    {
        MeetingPeer peer;
        const ovm::MeetingJumpstartRes started = startNow(peer, 1);
        ASSERT_NE(started.meetingid(), 0u);
        // Microphone, camera and (his alone) sharing.
        EXPECT_EQ(started.memberstatus().memberfauthority(), 11u);
        EXPECT_EQ(peer.meeting(started.meetingid())->allMedia, 3u);
        EXPECT_EQ(rightsOnJoin(peer, 1, started.meetingid()), 11u);
        EXPECT_EQ(rightsOnJoin(peer, 2, started.meetingid()), 3u);
        for (std::uint32_t all : {0u, 1u, 2u}) {
            setAll(peer, started.meetingid(), all);
            EXPECT_EQ(rightsOnJoin(peer, 3, started.meetingid()), all);
            EXPECT_EQ(rightsOnJoin(peer, 1, started.meetingid()), 11u) << all;
            EXPECT_EQ(peer.meeting(started.meetingid())->members.at(1).memberfauthority(), 11u);
        }
    }
    // Scheduled: the host is first seen when he joins, after the
    // meeting-wide rights were withdrawn.
    {
        MeetingPeer peer;
        ovm::MeetingOrderReq order;
        order.set_uid(1);
        order.set_title("m");
        order.set_duration(600);
        ovm::MeetingOrderRes ordered;
        ASSERT_TRUE(ordered.ParseFromString(
            peer.handle("orvane_meeting", "vmtgMtgmgrMeetingOrder", order.SerializeAsString()).data));
        setAll(peer, ordered.meetingid(), 0);
        EXPECT_EQ(rightsOnJoin(peer, 2, ordered.meetingid()), 0u);
        EXPECT_EQ(rightsOnJoin(peer, 1, ordered.meetingid()), 11u);
    }
}

// A held call answers only once released, and only the next call is held; a
// call still held when the peer goes is let go unanswered.
TEST(MeetingPeer, AHeldCallAnswersWhenReleased) {
    auto peer = std::make_unique<MeetingPeer>();
    ovm::MeetingJumpstartReq start;
    start.set_uid(1);
    const std::string request = start.SerializeAsString();
    peer->holdNext("vmtgMtgmgrMeetingJumpstart");
    EXPECT_FALSE(peer->holding("vmtgMtgmgrMeetingJumpstart"));
    std::atomic<bool> answered{false};
    MeetingPeerAnswer held;
    std::thread caller([&] {
        held = peer->handle("orvane_meeting", "vmtgMtgmgrMeetingJumpstart", request);
        answered = true;
    });
    ASSERT_TRUE(waitUntil([&] { return peer->holding("vmtgMtgmgrMeetingJumpstart"); }));
    EXPECT_FALSE(answered);
    peer->release("vmtgMtgmgrMeetingJumpstart");
    caller.join();
    ovm::MeetingJumpstartRes started;
    ASSERT_TRUE(started.ParseFromString(held.data));
    EXPECT_NE(started.meetingid(), 0u);
    EXPECT_FALSE(peer->holding("vmtgMtgmgrMeetingJumpstart"));
    // Released: the next call goes straight through.
    EXPECT_EQ(peer->handle("orvane_meeting", "vmtgMtgmgrMeetingJumpstart", request).serverCode, 200u);

    peer->holdNext("vmtgMtgmgrMeetingJumpstart");
    MeetingPeerAnswer left;
    std::thread leftCaller([&] { left = peer->handle("orvane_meeting", "vmtgMtgmgrMeetingJumpstart", request); });
    ASSERT_TRUE(waitUntil([&] { return peer->holding("vmtgMtgmgrMeetingJumpstart"); }));
    peer.reset();
    leftCaller.join();
    EXPECT_EQ(left.serverCode, 503u);
}

// A quick start opens the meeting as the host's room template says: his
// microphone and camera start on where its host bits are set (wanted bits 1
// and 2 of his status), off where they are clear; the members' bits do not
// touch the host.
TEST(MeetingPeer, AQuickStartFollowsTheHostsRoomTemplate) {
    const struct {
        std::uint32_t templateStatus, wanted;
    } cases[] = {
        {48, 0},                          // the host starts muted with his camera off
        {48 | 2, 1},                      // his microphone on
        {48 | 4, 2},                      // his camera on
        {48 | 2 | 4, 1 | 2},              // both
        {63 & ~std::uint32_t(2 | 4), 0},  // only the members' start on
    };
    for (const auto& c : cases) {
        MeetingPeer peer;
        orvane::meetingroom::SetRoomTemplateInfoReq set;
        set.set_request(1);
        set.set_requesttype(Orvane::UID);
        set.mutable_templateinfo()->set_roomtemplatestatus(c.templateStatus);
        ASSERT_EQ(
            peer.handle("orvane_meetingroom", "vmtgRoommgrSetRoomTemplateInfo", set.SerializeAsString()).serverCode,
            200u);
        EXPECT_EQ(startNow(peer, 1).memberstatus().memberfstatus(), c.wanted) << "template " << c.templateStatus;
    }
    // Without a template of his own he starts with both off, as before.
    MeetingPeer fresh;
    EXPECT_EQ(startNow(fresh, 1).memberstatus().memberfstatus(), 0u);
}

// A scheduled meeting opens as the template it was ordered with says: the
// host comes in with his microphone and camera on where its host bits are
// set, a member where its member bits are.
TEST(MeetingPeer, AScheduledMeetingFollowsItsOwnTemplate) {
    const struct {
        std::uint32_t templateStatus, hostWants, memberWants;
    } cases[] = {
        {48, 0, 0},              // everyone starts muted with his camera off
        {48 | 2 | 4, 1 | 2, 0},  // the host's boxes unticked
        {48 | 1 | 8, 0, 1 | 2},  // the members' boxes unticked
        {48 | 2 | 8, 1, 2},      // the host's microphone, the members' cameras
        {63, 1 | 2, 1 | 2},      // nobody starts muted
    };
    for (const auto& c : cases) {
        MeetingPeer peer;
        ovm::MeetingOrderReq order;
        order.set_uid(1);
        order.set_title("周会");
        order.set_duration(1800);
        order.mutable_templateinfo()->set_roomtemplatestatus(c.templateStatus);
        ovm::MeetingOrderRes ordered;
        ASSERT_TRUE(ordered.ParseFromString(
            peer.handle("orvane_meeting", "vmtgMtgmgrMeetingOrder", order.SerializeAsString()).data));
        const auto wants = [&](std::uint64_t uid) {
            return joinAs(peer, uid, ordered.meetingid()).memberstatus().memberfstatus();
        };
        EXPECT_EQ(wants(1), c.hostWants) << "template " << c.templateStatus;
        EXPECT_EQ(wants(2), c.memberWants) << "template " << c.templateStatus;
    }
}

// A share that ended leaves no share in the member list that a later joiner
// reads; one that runs is listed with its own bit, beside the member's others.
TEST(MeetingPeer, AnEndedShareIsNotListedAsAShare) {
    MeetingPeer peer;
    const ovm::MeetingJumpstartRes started = startNow(peer, 1);
    ASSERT_NE(started.meetingid(), 0u);
    const std::uint32_t atStart = started.memberstatus().memberfstatus();
    auto share = [&](std::uint32_t operType, std::uint32_t status) {
        ovm::UpdateMeetingShareStatusReq q;
        q.set_uid(1);
        q.set_meetingid(started.meetingid());
        q.set_opertype(operType);
        q.set_memberfstatus(status);
        peer.handle("orvane_meeting", "vmtgMtgmgrUpdateMeetingShareStatus", q.SerializeAsString());
    };
    auto hostStatusSeenByJoiner = [&] {
        ovm::QueryMeetingMemberListReq q;
        q.set_uid(2);
        q.set_meetingid(started.meetingid());
        q.set_rows(100);
        ovm::QueryMeetingMemberListRes r;
        EXPECT_TRUE(r.ParseFromString(
            peer.handle("orvane_meeting", "vmtgMtgmgrQueryMeetingMemberList", q.SerializeAsString()).data));
        for (const auto& m : r.memberstatus())
            if (m.member() == 1) return m.memberfstatus();
        ADD_FAILURE() << "the host is not listed";
        return 0u;
    };
    const struct {
        std::uint32_t operType, status, listed;
    } steps[] = {
        {0, 0x04, atStart | 0x04},  // the screen
        {1, 0x54, atStart},         // cancelled: every share bit named
        {0, 0x10, atStart | 0x10},  // a whiteboard
        {0, 0x04, atStart | 0x04},  // the screen instead
        {1, 0x54, atStart},
    };
    for (const auto& s : steps) {
        share(s.operType, s.status);
        EXPECT_EQ(hostStatusSeenByJoiner(), s.listed) << "after opertype " << s.operType << " status " << s.status;
    }
}

// A member whose client reaches the services by none of its links (no
// signalling link of his, no media at the proxy) is let go once that has
// lasted the time allowed, with the room his chat room is to let him go from;
// a member still reached stays, and so does one within the time.
TEST(MeetingPeer, AMemberWhoseClientReachesNothingIsLetGoAfterTheTimeAllowed) {
    struct Case {
        const char* what;
        bool memberReached;
        std::chrono::seconds allowed;
        std::size_t members;
    };
    for (const Case& c : {Case{"reached", true, std::chrono::seconds(0), 2},
                          Case{"gone, within the time", false, std::chrono::seconds(3600), 2},
                          Case{"gone past the time", false, std::chrono::seconds(0), 1}}) {
        MeetingPeer peer;
        const ovm::MeetingJumpstartRes started = startNow(peer, 1);
        ovm::QueryMeetingMemberInfoReq join;
        join.set_uid(2);
        join.set_meetingid(started.meetingid());
        peer.handle("orvane_meeting", "vmtgMtgmgrQueryMeetingMemberInfo", join.SerializeAsString());
        ASSERT_EQ(peer.meeting(started.meetingid())->members.size(), 2u) << c.what;
        peer.setReachSource([&](std::uint64_t uid) { return uid == 1 || c.memberReached; }, c.allowed);
        const auto gone = peer.letGoUnreachable();
        const auto m = peer.meeting(started.meetingid());
        EXPECT_EQ(m->members.size(), c.members) << c.what;
        EXPECT_EQ(m->members.count(1), 1u) << c.what;
        if (c.members == 1) {
            ASSERT_EQ(gone.size(), 1u) << c.what;
            EXPECT_EQ(gone[0], std::make_pair(std::uint32_t(m->status.roomid()), std::uint64_t{2})) << c.what;
            EXPECT_EQ(m->status.membercnt(), 1u) << c.what;
        } else {
            EXPECT_TRUE(gone.empty()) << c.what;
        }
    }
}
