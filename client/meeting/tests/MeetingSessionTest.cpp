// The meeting session against the loopback meeting, signalling and messaging
// peers: joining, the member list, host commands, chat-room events, the
// channel's status and the meeting casts.
#include "client/meeting/tests/MeetingBed.h"

#include <functional>

#include "framework/logging/ATHLogger.h"
#include "framework/logging/tests/LogTestSupport.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "service_middleware/requests/OVServiceCasts.h"

using namespace orvane::testing;

namespace {

std::string roomExtra(const std::string& json) { return json; }

}  // namespace

class MeetingSession : public MeetingBed {
protected:
    // Between the cases of a table: out of the chat room the last case may
    // have joined, and signed out of messaging.
    static void leaveChatRoomAndMessaging() {
        if (OVParlenManager::sharedManager()->isJoinedRoom()) {
            bool left = false;
            OVParlenManager::sharedManager()->leaveChatRoomWithCompletionHandler([&](const PRLError&) { left = true; });
            waitFor([&] { return left; });
        }
        OVMeeting::logoutParlen();
        waitFor([] { return !OVParlenManager::sharedManager()->isLoggedIn(); }, 5000);
    }
};

TEST_F(MeetingSession, QuickStartJoinsTheRoomAndReadsTheMembers) {
    bool done = false;
    std::int64_t code = -99;
    session->joinType = 3;
    session->quickStartMeeting("小明", [&](std::int64_t c, const std::string&) {
        code = c;
        done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(waitFor([&] { return delegate->count("ready:join") == 1; }));

    const auto& info = session->info();
    const std::uint64_t meetingId = std::stoull(info.meetingId);
    const auto peerMeeting = meetings->meeting(meetingId);
    ASSERT_TRUE(peerMeeting);
    EXPECT_EQ(info.roomId, std::to_string(peerMeeting->status.roomid()));
    EXPECT_EQ(info.owner, std::to_string(kHost));
    EXPECT_EQ(info.topic, "主持人的快速会议");  // the service names an instant meeting after its organiser
    EXPECT_EQ(info.password, "");

    // Present in the chat room with the meeting's extra properties and the
    // nickname the user joined with.
    const auto roomId = std::uint32_t(peerMeeting->status.roomid());
    ASSERT_TRUE(
        waitFor([&] { return messaging->member(roomId, kHost) && !messaging->member(roomId, kHost)->infos.empty(); }));
    const auto member = *messaging->member(roomId, kHost);
    EXPECT_EQ(member.joinProps, (std::map<std::string, std::string>{
                                    {"MeetingID", info.meetingId}, {"JoinPasswd", ""}, {"HostPasswd", ""}}));
    EXPECT_EQ(member.infos,
              (std::map<std::string, std::string>{{"nick", "小明"}, {"photo", "https://img.invalid/host.png"}}));
    // Subscribed to the meeting's broadcast group.
    EXPECT_TRUE(waitFor([&] {
        return service->groups().count({kMeetingGroupType, peerMeeting->status.roomid()}) == 1;
    }));

    ASSERT_EQ(session->members().size(), 1u);
    auto me = session->me();
    ASSERT_TRUE(me);
    EXPECT_EQ(me->uid, std::to_string(kHost));
    EXPECT_TRUE(me->isHost);
    EXPECT_EQ(me->name, "小明");  // the meeting nickname wins over the server's name
    EXPECT_EQ(me->photo, "https://img.invalid/host.png");
    EXPECT_EQ(session->videoMembers().size(), 1u);
    EXPECT_TRUE(session->audioMembers().empty());
    EXPECT_GT(session->enterTime(), 0);
    const auto joined = lastReport("101");
    ASSERT_TRUE(joined.is_object());
    EXPECT_EQ(joined.value("isHost", ""), "1");
    EXPECT_EQ(joined.value("status", ""), "1");
    EXPECT_EQ(joined.value("entSource", ""), "3");
    auto ids = platform::UserDefaults::standardUserDefaults()->objectForKey(OVMeeting::kMeetingIdListKey);
    ASSERT_TRUE(ids.is_array());
    EXPECT_EQ(ids.at(0), info.meetingId);
}

TEST_F(MeetingSession, PasswordIsAskedAndAnEmptyAnswerEndsTheJoinBeforeAnyMessagingCall) {
    auto [meetingId, roomId] = orderMeetingAs(kB, "周会", "4321");
    const auto joinsBefore = messaging->callCount("JoinChatRoom");
    int asked = 0;
    EXPECT_EQ(join(session, meetingId, "主持人",
                   [&] {
                       ++asked;
                       return std::string();
                   }),
              -1);
    EXPECT_EQ(message, "密码为空直接返回");
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(join(session, meetingId, "主持人", nullptr), -1);  // a needed password and no provider
    EXPECT_EQ(messaging->callCount("JoinChatRoom"), joinsBefore);

    auto second = std::make_shared<OVMeeting>();
    second->addDelegate(delegate);
    EXPECT_EQ(join(second, meetingId, "主持人", [] { return std::string("4321"); }), 0);
    EXPECT_EQ(messaging->member(std::uint32_t(roomId), kHost)->joinProps.at("JoinPasswd"), "4321");
    EXPECT_EQ(second->info().topic, "周会");
    EXPECT_EQ(second->info().password, "4321");
    EXPECT_EQ(second->info().duration, 3600);
    EXPECT_EQ(second->info().startTime, *OVParseMeetingTime("2026-12-18 09:30:00"));
    EXPECT_FALSE(second->me()->isHost);
    second->leaveMeeting();
}

// The messaging service checks the password at the chat room's door: a
// wrong one (or one of another meeting) is refused there with its
// access-denied code and its own words, and leaves the user outside the room
// and signed out of messaging; the right one lets him in.
// The organiser is never asked and enters his own meeting without one.
TEST_F(MeetingSession, TheChatRoomRefusesAWrongPasswordAndAdmitsTheRightOne) {
    auto [meetingId, roomId] = orderMeetingAs(kB, "周会", "246810");
    struct Case {
        const char* typed;
        std::int64_t code;
        const char* message;
    };
    for (const Case& c :
         {Case{"111111", PRLAccessDeniedErrorCode, MessagingPeer::kWrongPasswordText},
          Case{"2468100", PRLAccessDeniedErrorCode, MessagingPeer::kWrongPasswordText}, Case{"246810", 0, ""}}) {
        SCOPED_TRACE(c.typed);
        auto attempt = std::make_shared<OVMeeting>();
        attempt->addDelegate(delegate);
        EXPECT_EQ(join(attempt, meetingId, "主持人", [&] { return std::string(c.typed); }), c.code);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(messaging->member(std::uint32_t(roomId), kHost).has_value(), c.code == 0);
        if (c.code == 0) {
            EXPECT_EQ(attempt->info().topic, "周会");
            bool left = false;
            OVParlenManager::sharedManager()->leaveChatRoomWithCompletionHandler([&](const PRLError&) { left = true; });
            EXPECT_TRUE(waitFor([&] { return left; }));
        }
        attempt->leaveMeeting();
    }

    // His own password meeting: no question, and the room lets him in.
    auto [own, ownRoom] = orderMeetingAs(kHost, "自己的会", "135790");
    int asked = 0;
    EXPECT_EQ(join(session, own, "主持人",
                   [&] {
                       ++asked;
                       return std::string("000000");
                   }),
              0);
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(messaging->member(std::uint32_t(ownRoom), kHost).has_value());
}

// A window that cannot block answers through a reply; an empty answer ends
// the join, a later second answer is ignored.
TEST_F(MeetingSession, APasswordAnsweredLaterThroughAReply) {
    auto [meetingId, roomId] = orderMeetingAs(kB, "评审", "9876");
    std::function<void(const std::string&)> pending;
    std::int64_t code = -99;
    bool done = false;
    session->joinMeetingAskingPassword(
        std::to_string(meetingId), "主持人", [&](std::function<void(const std::string&)> reply) { pending = reply; },
        [&](std::int64_t c, const std::string&) {
            code = c;
            done = true;
        });
    ASSERT_TRUE(waitFor([&] { return bool(pending); }));
    EXPECT_FALSE(done);
    pending("9876");
    pending("");
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(messaging->member(std::uint32_t(roomId), kHost)->joinProps.at("JoinPasswd"), "9876");
}

TEST_F(MeetingSession, AnUnknownMeetingFailsWithTheServiceCodeAndText) {
    EXPECT_EQ(join(session, 424242), std::int64_t(kRescodeNotFound));
    EXPECT_EQ(message, "会议不存在");
}

// Whichever step of a join fails, its code and message are the service's
// or the messaging error's own, as it gave them; a request that fails
// without an answer of the service (the server's road refused it) ends with
// -1 and no words, which the join window keeps silent about.
TEST_F(MeetingSession, AFailedJoinPassesOnTheCodeAndWordsOfTheStepThatFailed) {
    // The signalling service answers this function itself, with this code.
    const auto answerWith = [](const char* server, const char* function, std::uint32_t code, const char* message) {
        service->setRpcHandler(server, function, [code, message](const RpcCall&) {
            RpcAnswer a;
            a.resCode = code;
            a.resMsg = message;
            return a;
        });
    };
    struct Case {
        const char* what;
        std::function<void()> fault;
        std::int64_t code;
        std::string expected;
    };
    const Case cases[] = {
        {"the meeting service refuses the member",
         [] { meetings->failNext("vmtgMtgmgrQueryMeetingMemberInfo", kRescodeForbidden, "会议已锁定"); },
         kRescodeForbidden, "会议已锁定"},
        {"the signalling server knows no meeting service",
         [&] { answerWith("orvane_meeting", "vmtgMtgmgrQueryMeetingMemberInfo", 404, "not found"); }, -1, ""},
        {"the chat room is not served", [] { messaging->failNext("JoinChatRoom", 404, "聊天室不存在"); }, 404,
         "聊天室不存在"},
        // A messaging error always has its localized description, its words
        // or its domain and code, which is passed on as it stands.
        {"the chat room refuses without words", [] { messaging->failNext("JoinChatRoom", 404, ""); }, 404,
         std::string(PRLServerErrorDomain) + " error 404"},
        {"the meeting's record is refused",
         [] { meetings->failNext("vmtgMtgmgrQueryMeeting", kRescodeNotFound, "会议不存在"); }, kRescodeNotFound,
         "会议不存在"},
        {"the chat room's information is not served",
         [&] { answerWith("svc_chn_chatroom_sinfo", "GetChatRoomInfo", 500, "internal"); }, PRLInternalServerErrorCode,
         "内部服务错误(500)"},
    };
    for (const auto& c : cases) {
        auto [meetingId, roomId] = startMeetingAs(kB);
        c.fault();
        auto attempt = std::make_shared<OVMeeting>();
        EXPECT_EQ(join(attempt, meetingId), c.code) << c.what;
        EXPECT_EQ(message, c.expected) << c.what;
        // The next case starts from served functions and no chat room.
        meetings->install(*service);
        service->setRpcHandler("svc_chn_chatroom_sinfo", "GetChatRoomInfo",
                               [](const RpcCall& call) { return messaging->handle(call); });
        leaveChatRoomAndMessaging();
    }
}

// An answer the session cannot read fails the join or the start as a
// request that brought no answer: -1 and no words.
TEST_F(MeetingSession, AnAnswerThatCannotBeReadFailsWithMinusOneAndNoWords) {
    const std::string garbage("\xff\xff\xff\xff", 4);  // no message parses from it
    const struct {
        const char* what;
        const char* function;
        bool quickStart;
    } cases[] = {
        {"the member status", "vmtgMtgmgrQueryMeetingMemberInfo", false},
        {"the meeting's record", "vmtgMtgmgrQueryMeeting", false},
        {"the quick start", "vmtgMtgmgrMeetingJumpstart", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto [meetingId, roomId] = startMeetingAs(kB);
        meetings->answerRawNext(c.function, garbage);
        auto attempt = std::make_shared<OVMeeting>();
        std::int64_t code = -99;
        if (c.quickStart) {
            bool done = false;
            attempt->quickStartMeeting("主持人", [&](std::int64_t got, const std::string& msg) {
                code = got;
                message = msg;
                done = true;
            });
            ASSERT_TRUE(waitFor([&] { return done; }));
        } else {
            code = join(attempt, meetingId);
        }
        EXPECT_EQ(code, -1);
        EXPECT_EQ(message, "");
        leaveChatRoomAndMessaging();
    }
}

TEST_F(MeetingSession, TheRoomExtraGivesTheLinkAndTheMeetingWideRights) {
    auto [meetingId, roomId] = startMeetingAs(kB);
    roomCallAs(kB, roomId, "UpdateChatRoomInfo",
               {{"AppExtra", roomExtra(R"({"MeetingUrl":"https://meet.invalid/m","FAuthority":"1"})")}});
    ASSERT_EQ(join(session, meetingId), 0);
    EXPECT_EQ(session->info().url, "https://meet.invalid/m");
    EXPECT_TRUE(session->isAllAudioEnabled());
    EXPECT_FALSE(session->isAllVideoEnabled());
}

TEST_F(MeetingSession, EveryPageOfAMeetingBeyondOneHundredMembersIsRead) {
    auto [meetingId, roomId] = startMeetingAs(kB);
    constexpr std::uint64_t first = 700000;
    constexpr std::size_t others = 250;
    messaging->seedMembers(std::uint32_t(roomId), first, others);
    for (std::size_t i = 0; i < others; ++i) enterMeetingAs(first + i, meetingId);
    ASSERT_EQ(join(session, meetingId), 0);
    // Everybody: the host, the seeded members and the local user.
    EXPECT_EQ(session->members().size(), others + 2);
    EXPECT_EQ(session->parlenUserInfoCache().size(), others + 1);
    EXPECT_EQ(session->members().at(std::to_string(first + others - 1))->name,
              "member " + std::to_string(first + others - 1));
}

TEST_F(MeetingSession, ChatRoomMembersJoiningLeavingKickedAndRenamed) {
    auto [meetingId, roomId] = startMeetingAs(kB);
    roomCallAs(kB, roomId, "JoinChatRoom");
    roomCallAs(kB, roomId, "SetUserInfo", {{"nick", "蜜蜂"}, {"photo", ""}});
    ASSERT_EQ(join(session, meetingId), 0);
    ASSERT_EQ(session->members().size(), 2u);
    EXPECT_EQ(session->members().at(std::to_string(kB))->name, "蜜蜂");
    EXPECT_TRUE(session->members().at(std::to_string(kB))->isHost);

    // A user info that arrives before its member is kept for his record.
    OVParlenUserInfo early;
    early.uid = std::to_string(kC);
    early.nickName = "海";
    early.headImageUrl = "https://img.invalid/c.png";
    session->parlenDidSetUserInfo(*OVParlenManager::sharedManager(), early);
    EXPECT_EQ(session->parlenUserInfoCache().count(std::to_string(kC)), 1u);
    enterMeetingAs(kC, meetingId);
    roomCallAs(kC, roomId, "JoinChatRoom");
    ASSERT_TRUE(waitFor([&] { return delegate->count("add:" + std::to_string(kC)) == 1; }));
    auto c = session->members().at(std::to_string(kC));
    EXPECT_EQ(c->name, "海");
    EXPECT_EQ(c->photo, "https://img.invalid/c.png");
    EXPECT_EQ(session->videoMembers().back(), c);

    roomCallAs(kC, roomId, "SetUserInfo", {{"nick", "大海"}});
    ASSERT_TRUE(waitFor([&] { return delegate->count("update:" + std::to_string(kC)) == 1; }));
    EXPECT_EQ(c->name, "大海");
    EXPECT_EQ(c->photo, "");  // taken over as it came

    roomCallAs(kC, roomId, "LeaveChatRoom");
    ASSERT_TRUE(waitFor([&] { return delegate->count("remove:" + std::to_string(kC)) == 1; }));
    EXPECT_EQ(session->members().count(std::to_string(kC)), 0u);
    EXPECT_EQ(session->videoMembers().size(), 2u);

    // A kick whose reason does not say the meeting ended.
    messaging->kick(std::uint32_t(roomId), kB, kHost, "请离开");
    ASSERT_TRUE(waitFor([&] { return delegate->count("exit:请离开") == 1; }));
    EXPECT_FALSE(session->isHostLeave());
    EXPECT_EQ(session->members().count(std::to_string(kHost)), 1u);  // the local record stays
}

// A kick whose reason contains "结束" (ended) is taken as the host ending the
// meeting, whoever was kicked: the exit is then reported as ended by the host.
TEST_F(MeetingSession, AKickReasonSayingEndedMarksTheHostLeaving) {
    auto [meetingId, roomId] = startMeetingAs(kB);
    roomCallAs(kB, roomId, "JoinChatRoom");
    enterMeetingAs(kC, meetingId);
    roomCallAs(kC, roomId, "JoinChatRoom");
    ASSERT_EQ(join(session, meetingId), 0);
    ASSERT_EQ(session->members().size(), 3u);
    messaging->kick(std::uint32_t(roomId), kB, kB, "");
    ASSERT_TRUE(waitFor([&] { return delegate->count("remove:" + std::to_string(kB)) == 1; }));
    EXPECT_FALSE(session->isHostLeave());
    messaging->kick(std::uint32_t(roomId), kB, kC, "会议已结束");
    ASSERT_TRUE(waitFor([&] { return delegate->count("remove:" + std::to_string(kC)) == 1; }));
    EXPECT_TRUE(session->isHostLeave());
    EXPECT_EQ(delegate->count("exit:会议已结束"), 0u);  // somebody else was kicked
    session->leaveMeeting();
    const auto left = lastReport("102");
    ASSERT_TRUE(left.is_object());
    EXPECT_EQ(left.value("endType", ""), "2");  // reported as ended by the host
}

TEST_F(MeetingSession, HostCommandsChangeTheTablesOnlyWhenTheCastArrives) {
    auto [meetingId, roomId] = startMeetingAs(kHost);
    enterMeetingAs(kB, meetingId);
    roomCallAs(kB, roomId, "JoinChatRoom");
    ASSERT_EQ(join(session, meetingId), 0);
    const std::string b = std::to_string(kB), a = std::to_string(kHost);
    ASSERT_EQ(session->members().size(), 2u);
    auto bee = session->members().at(b);

    session->lockMeeting(true);
    EXPECT_FALSE(session->locked());
    ASSERT_TRUE(waitFor([&] { return session->locked(); }));
    EXPECT_EQ(toasts().back(), "会议已锁定，其他成员将无法加入会议@3");
    const auto toastCount = toasts().size();
    session->lockMeeting(false);
    ASSERT_TRUE(waitFor([&] { return !session->locked(); }));
    EXPECT_EQ(toasts().size(), toastCount);

    session->setAllMemberAudioRight(false, true);
    ASSERT_TRUE(waitFor([&] { return !session->isAllAudioEnabled(); }));
    EXPECT_FALSE(bee->allowAudio);
    EXPECT_TRUE(bee->allowVideo);

    session->setMediaRightForMember(b, true, false);
    ASSERT_TRUE(waitFor([&] { return bee->allowAudio && !bee->allowVideo; }));

    // The share right travels as 0x7C and is read from bit 2 of this cast;
    // the service keeps the member's microphone right (bit 0) beside it.
    auto peerAuthority = [&] { return meetings->meeting(meetingId)->members.at(kB).memberfauthority(); };
    session->setShareRightForMember(b, true);
    ASSERT_TRUE(waitFor([&] { return bee->allowShare && peerAuthority() == 0x7Du; }));
    session->setShareRightForMember(b, false);
    ASSERT_TRUE(waitFor([&] { return !bee->allowShare && peerAuthority() == 1u; }));
    session->setShareRightForMember(b, true);
    ASSERT_TRUE(waitFor([&] { return bee->allowShare; }));

    // The seat change carries the rights the service holds for him: the
    // share grant and its withdrawal cost him neither the microphone right
    // nor the share right given back.
    session->assignRole(1, b);
    ASSERT_TRUE(waitFor([&] { return bee->isAuditor; }));
    EXPECT_TRUE(bee->allowAudio);
    EXPECT_FALSE(bee->allowVideo);
    EXPECT_TRUE(bee->allowShare);
    // And a media change leaves the share right in place.
    session->setMediaRightForMember(b, true, true);
    ASSERT_TRUE(waitFor([&] { return bee->allowVideo && peerAuthority() == 0x7Fu; }));
    // So does a meeting-wide one (microphones stay off for everyone).
    session->setAllMemberAudioRight(false, true);
    ASSERT_TRUE(waitFor([&] { return !bee->allowAudio && peerAuthority() == 0x7Eu; }));
    EXPECT_EQ(session->audioMembers(), std::vector<OVMemberInfoPtr>{bee});
    EXPECT_EQ(session->videoMembers().size(), 1u);

    meetings->failNext("vmtgMtgmgrUpdateRoletype", 3630021, "视频席位已满");
    session->assignRole(0, b);
    ASSERT_TRUE(waitFor([&] { return delegate->count("roleFailed:视频席位已满") == 1; }));
    EXPECT_TRUE(bee->isAuditor);

    session->startShare(OVShareScreen);
    ASSERT_TRUE(waitFor([&] { return session->sharing() != nullptr; }));
    EXPECT_EQ(session->sharing()->uid, a);
    EXPECT_EQ(session->sharing()->sharing, std::uint64_t(OVShareScreen));
    session->stopShare();
    ASSERT_TRUE(waitFor([&] { return session->sharing() == nullptr; }));
    // The service's record of the host no longer names a share.
    EXPECT_EQ(meetings->meeting(meetingId)->members.at(kHost).memberfstatus() & 0x7Cu, 0u);

    session->assignHost(b);
    ASSERT_TRUE(waitFor([&] { return bee->isHost; }));
    EXPECT_FALSE(session->members().at(a)->isHost);
    EXPECT_FALSE(session->members().at(a)->allowAudio);  // meeting-wide microphones are off

    // Ending is only asked for by the host; here B is the host now.
    session->endMeeting();
    platform::drainMainQueueUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(delegate->count("exit:会议已结束"), 0u);
}

// A command that got no answer has no server text: its failure line says
// so ("(null)"), as every other line naming an absent text does.
TEST_F(MeetingSession, ACommandWithoutAnAnswerLogsNoServerText) {
    auto [meetingId, roomId] = startMeetingAs(kHost);
    enterMeetingAs(kB, meetingId);
    roomCallAs(kB, roomId, "JoinChatRoom");
    ASSERT_EQ(join(session, meetingId), 0);
    auto recorder = std::make_shared<TextAppender>();
    ATHLogger::sharedInstance()->addAppender(recorder);
    meetings->setDown("vmtgMtgmgrMeetingKickoff", true);
    session->kickMember(std::to_string(kB));
    std::string failure;
    const bool logged = waitFor([&] {
        ATHLogger::sharedInstance()->flushLog();
        for (const auto& line : recorder->lines())
            if (line.find("kickMember failed with error=") != std::string::npos) failure = line;
        return !failure.empty();
    });
    meetings->setDown("vmtgMtgmgrMeetingKickoff", false);
    ATHLogger::sharedInstance()->removeAppender(recorder);
    ASSERT_TRUE(logged);
    const std::string tail = " message=(null)";
    ASSERT_GE(failure.size(), tail.size()) << failure;
    EXPECT_EQ(failure.substr(failure.size() - tail.size()), tail) << failure;
}

TEST_F(MeetingSession, TheEndOfTheMeetingArrivesAsAUnicast) {
    auto [meetingId, roomId] = startMeetingAs(kHost);
    ASSERT_EQ(join(session, meetingId), 0);
    session->endMeeting();
    ASSERT_TRUE(waitFor([&] { return delegate->count("exit:会议已结束") == 1; }));
}

TEST_F(MeetingSession, CastsOfAnotherMeetingAreDropped) {
    auto [mine, roomId] = startMeetingAs(kHost);
    ASSERT_EQ(join(session, mine), 0);
    auto [other, otherRoom] = startMeetingAs(kB);
    (void)roomId;
    (void)otherRoom;
    // B's meeting pushes to its own group only; our session never hears it,
    // and a cast handed to it directly is still checked for its meeting.
    auto lock = std::make_shared<broadcast::VmtgMtgmgrMeetingLock>();
    lock->set_meetingid(other);
    lock->set_opertype(0);
    OVMeetingLockBroadcast cast;
    session->broadcastDidReceiveData(cast, std::any(CSIMessagePtr(lock)));
    platform::drainMainQueue();
    EXPECT_FALSE(session->locked());
    EXPECT_EQ(delegate->count("updateMeeting"), 0u);
}

// The service reads a share status from two bit sets; a start marks the sharer
// and clears everybody else, a start naming an unknown member changes nothing.
TEST_F(MeetingSession, ShareStatusCastsDecodeBothBitSets) {
    auto [meetingId, roomId] = startMeetingAs(kB);
    roomCallAs(kB, roomId, "JoinChatRoom");
    ASSERT_EQ(join(session, meetingId), 0);
    struct Case {
        std::uint64_t uid;
        std::uint32_t operType, status;
        std::uint64_t hostSharing, meSharing;
    } cases[] = {
        {kB, 0, 0x20, OVShareScreen, OVShareNone},     {kB, 0, 0x04, OVShareScreen, OVShareNone},
        {kHost, 0, 0x08, OVShareNone, OVShareVideo},   {kHost, 0, 0x40, OVShareNone, OVShareVideo},
        {kB, 0, 0x10, OVShareWhiteboard, OVShareNone}, {kB, 0, 0x01, OVShareNone, OVShareNone},
        {kHost, 0, 0x04, OVShareNone, OVShareScreen},  {9999, 0, 0x40, OVShareNone, OVShareScreen},
        {kHost, 1, 0x54, OVShareNone, OVShareNone},
    };
    for (const auto& c : cases) {
        auto p = std::make_shared<broadcast::VmtgMtgmgrUpdateMeetingShareStatus>();
        p->set_meetingid(meetingId);
        p->set_uid(c.uid);
        p->set_opertype(c.operType);
        p->set_memberfstatus(c.status);
        OVUpdateMeetingShareStatusBroadcast cast;
        session->broadcastDidReceiveData(cast, std::any(CSIMessagePtr(p)));
        EXPECT_EQ(session->members().at(std::to_string(kB))->sharing, c.hostSharing) << c.uid << " " << c.status;
        EXPECT_EQ(session->members().at(std::to_string(kHost))->sharing, c.meSharing) << c.uid << " " << c.status;
    }
}

TEST_F(MeetingSession, SeatChangeOfTheHostKeepsHimHostFirstOnTheAudioSeats) {
    auto [meetingId, roomId] = startMeetingAs(kB);
    roomCallAs(kB, roomId, "JoinChatRoom");
    ASSERT_EQ(join(session, meetingId), 0);
    for (auto uid : {kHost, kB}) {
        auto p = std::make_shared<broadcast::VmtgMtgmgrUpdateRoletype>();
        p->set_meetingid(meetingId);
        p->set_member(uid);
        p->set_roletype(4);
        p->set_memberfauthority(1 | 8);
        OVUpdateMeetintRoleTypeBroadcast cast;
        session->broadcastDidReceiveData(cast, std::any(CSIMessagePtr(p)));
    }
    ASSERT_EQ(session->audioMembers().size(), 2u);
    EXPECT_EQ(session->audioMembers().front()->uid, std::to_string(kB));
    EXPECT_TRUE(session->audioMembers().front()->isHost);
    EXPECT_TRUE(session->videoMembers().empty());
    auto me = session->me();
    EXPECT_TRUE(me->allowAudio);
    EXPECT_FALSE(me->allowVideo);
    EXPECT_TRUE(me->allowShare);  // bit 3 in this cast
    ASSERT_TRUE(waitFor([&] { return delegate->count("selfRole:audio") == 1; }));
}

TEST_F(MeetingSession, ChannelDownForTheWholeTimeoutEndsTheMeetingOnce) {
    EXPECT_EQ(OVMeeting::channelDownTimeout(), std::chrono::seconds(20));
    auto [meetingId, roomId] = startMeetingAs(kHost);
    ASSERT_EQ(join(session, meetingId), 0);
    OVMeeting::setChannelDownTimeout(std::chrono::milliseconds(400));
    auto post = [](int status) {
        platform::NotificationCenter::defaultCenter().post(OVMidServiceDidChangeChannelStatusNotification,
                                                           {{"status", status}, {"desc", ""}});
    };
    // Down, down again, back within the time: one timer, stopped, one refresh.
    post(4);
    ASSERT_TRUE(waitFor([&] { return session->isChannelDownTimerRunning(); }));
    post(4);
    post(6);
    ASSERT_TRUE(waitFor([&] { return delegate->count("ready:refresh") == 1; }));
    EXPECT_FALSE(session->isChannelDownTimerRunning());
    platform::drainMainQueueUntil([] { return false; }, std::chrono::milliseconds(800));
    EXPECT_EQ(delegate->count("timeOut"), 0u);

    // Down and silent: the meeting ends for the user, once.
    post(4);
    post(5);  // closed does not restart or stop the count
    ASSERT_TRUE(waitFor([&] { return delegate->count("timeOut") == 1; }));
    platform::drainMainQueueUntil([] { return false; }, std::chrono::milliseconds(800));
    EXPECT_EQ(delegate->count("timeOut"), 1u);
    OVMeeting::setChannelDownTimeout(std::chrono::seconds(20));
}

TEST_F(MeetingSession, StreamFlagsAreCachedForMembersNotYetKnown) {
    auto [meetingId, roomId] = startMeetingAs(kB);
    roomCallAs(kB, roomId, "JoinChatRoom");
    session->setAudioStreamNotificationForMember(std::to_string(kC), true);
    session->setVideoStreamNotificationForMember(std::to_string(kC), true);
    ASSERT_EQ(join(session, meetingId), 0);

    enterMeetingAs(kC, meetingId);
    roomCallAs(kC, roomId, "JoinChatRoom");
    ASSERT_TRUE(waitFor([&] { return session->members().count(std::to_string(kC)) == 1; }));
    auto c = session->members().at(std::to_string(kC));
    EXPECT_TRUE(c->isAudioNotificationAvailable);
    EXPECT_TRUE(c->isVideoNotificationAvailable);
    session->setAudioSubscribeForMember(std::to_string(kC), false);
    EXPECT_FALSE(c->shouldAutoSubscribeAudio);

    // He leaves and comes back: his new record starts from the cached values.
    session->setVideoStreamNotificationForMember(std::to_string(kC), false);
    roomCallAs(kC, roomId, "LeaveChatRoom");
    ASSERT_TRUE(waitFor([&] { return session->members().count(std::to_string(kC)) == 0; }));
    roomCallAs(kC, roomId, "JoinChatRoom");
    ASSERT_TRUE(waitFor([&] { return session->members().count(std::to_string(kC)) == 1; }));
    EXPECT_TRUE(session->members().at(std::to_string(kC))->isAudioNotificationAvailable);
    EXPECT_FALSE(session->members().at(std::to_string(kC))->isVideoNotificationAvailable);
}

TEST_F(MeetingSession, LeavingUnsubscribesSignsOutAndHearsNoMoreCasts) {
    auto [meetingId, roomId] = startMeetingAs(kHost);
    ASSERT_EQ(join(session, meetingId), 0);
    ASSERT_TRUE(waitFor([&] { return service->groups().count({kMeetingGroupType, roomId}) == 1; }));
    bool left = false;
    OVParlenManager::sharedManager()->leaveChatRoomWithCompletionHandler([&](const PRLError& e) { left = !e; });
    ASSERT_TRUE(waitFor([&] { return left; }));
    EXPECT_FALSE(OVParlenManager::sharedManager()->isJoinedRoom());
    auto recorder = std::make_shared<TextAppender>();
    ATHLogger::sharedInstance()->addAppender(recorder);
    session->leaveMeeting();
    EXPECT_TRUE(waitFor([&] { return service->groups().count({kMeetingGroupType, roomId}) == 0; }));
    EXPECT_TRUE(waitFor([] { return !OVParlenManager::sharedManager()->isLoggedIn(); }));
    platform::drainMainQueue();
    ATHLogger::sharedInstance()->flushLog();
    ATHLogger::sharedInstance()->removeAppender(recorder);
    // The sign-out's own line, word for word.
    const auto lines = recorder->lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "success: ParlenSDK is logout"), 1);
    session->lockMeeting(true);
    ASSERT_TRUE(waitFor([&] { return meetings->meeting(meetingId)->locked; }));
    platform::drainMainQueueUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_FALSE(session->locked());
}

TEST_F(MeetingSession, BeforeTheMemberListTheLocalFlagsLiveInTheJoinRecord) {
    auto [meetingId, roomId] = startMeetingAs(kB);
    (void)roomId;
    session->shouldMuteWhenJoin = true;
    bool done = false;
    session->joinMeeting(std::to_string(meetingId), "主持人", nullptr, [&](std::int64_t c, const std::string&) {
        EXPECT_EQ(c, 0);
        // The list is asked for right after this completion.
        meetings->failNext("vmtgMtgmgrQueryMeetingOnlineMemberList", kRescodeBadRequest, "稍后再试");
        done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_TRUE(
        waitFor([&] { return meetings->calledFunctions().back() == "vmtgMtgmgrQueryMeetingOnlineMemberList"; }));
    platform::drainMainQueueUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(delegate->count("ready:join"), 0u);  // a failed list changes nothing
    ASSERT_TRUE(session->members().empty());
    ASSERT_EQ(session->me(), session->initialMe());
    EXPECT_FALSE(session->me()->isAudioNotificationAvailable);  // joined muted
    session->setAudioStreamNotificationForMember(std::to_string(kHost), true);
    EXPECT_TRUE(session->me()->isAudioNotificationAvailable);
}

// A host change naming the current host only re-sorts; a real change takes
// the old host's rights away only where the meeting-wide rights are off.
TEST_F(MeetingSession, HostChangeCastsKeepOrDropTheOldHostsRights) {
    auto [meetingId, roomId] = startMeetingAs(kB);
    roomCallAs(kB, roomId, "JoinChatRoom");
    ASSERT_EQ(join(session, meetingId), 0);
    auto bee = session->members().at(std::to_string(kB));
    auto me = session->me();
    bee->allowAudio = bee->allowVideo = true;
    auto hostCast = [&](std::uint64_t host, std::uint32_t authority) {
        auto p = std::make_shared<broadcast::VmtgMtgmgrUpdateMeetingHost>();
        p->set_meetingid(meetingId);
        p->set_member(host);
        p->set_memberfauthority(authority);
        OVUpdateMeetingHostBroadcast cast;
        session->broadcastDidReceiveData(cast, std::any(CSIMessagePtr(p)));
        platform::drainMainQueue();
    };
    const auto before = delegate->events.size();
    hostCast(kB, 0);
    EXPECT_EQ(delegate->events.size(), before);
    EXPECT_TRUE(bee->isHost);
    EXPECT_TRUE(bee->allowAudio);

    // Meeting-wide rights on (the room carries none): B keeps his rights.
    hostCast(kHost, 0x0B);
    EXPECT_FALSE(bee->isHost);
    EXPECT_TRUE(bee->allowAudio);
    EXPECT_TRUE(me->isHost);
    EXPECT_TRUE(me->allowShare);
    EXPECT_EQ(session->videoMembers().front(), me);
    EXPECT_EQ(delegate->count("update:" + std::to_string(kB)), 1u);
    EXPECT_EQ(delegate->count("update:" + std::to_string(kHost)), 1u);

    // Meeting-wide microphones off: the host handing over loses his microphone.
    auto media = std::make_shared<broadcast::VmtgMtgmgrUpdateAllMemberMedia>();
    media->set_meetingid(meetingId);
    media->set_memberfauthority(2);
    OVUpdateAllMemberMediaBroadcast mediaCast;
    session->broadcastDidReceiveData(mediaCast, std::any(CSIMessagePtr(media)));
    EXPECT_TRUE(me->allowAudio);  // a host is not touched by meeting-wide rights
    hostCast(kB, 0x03);
    EXPECT_FALSE(me->isHost);
    EXPECT_FALSE(me->allowAudio);
    EXPECT_TRUE(me->allowVideo);
}

namespace {

// A client's media as the session switches it: the room it was asked to
// join, each device switch in order, and the system's permission answer.
struct RecordedMedia : OVMeetingMedia {
    void joinRoom(const std::string& roomId) override { room = roomId; }
    bool hasJoinRoom() const override { return joined; }
    std::string localUid() const override { return uid; }
    void enableLocalAudio(bool on) override {
        switches.push_back(on ? "mic:on" : "mic:off");
        mic = on;
    }
    void enableLocalVideo(bool on) override {
        switches.push_back(on ? "camera:on" : "camera:off");
        camera = on;
    }
    bool hasEnabledLocalVideo() const override { return camera; }
    void authorMicphone(std::function<void(bool)> answer) override {
        asked.push_back("mic");
        answer(granted);
    }
    void authorCamera(std::function<void(bool)> answer) override {
        asked.push_back("camera");
        answer(granted);
    }
    void permissionRefused(bool cam) override { refused.push_back(cam ? "camera" : "mic"); }

    std::string uid, room;
    bool joined = false, granted = true, mic = false, camera = false;
    std::vector<std::string> switches, asked, refused;
};

}  // namespace

// The media join as every client makes it: the meeting's media room; at
// the first member list (which comes before the room's join report) the
// join's decisions recorded for the local member and the microphone
// switched to its decision; once the room is joined, the microphone and the
// camera as the member status wanted them within the member's rights and
// the user's join choices, each asked for first (a refused permission leaves
// the device as it was and is told).
TEST_F(MeetingSession, TheMediaRoomIsJoinedAndItsDevicesFollowTheJoinsChoicesAndRights) {
    struct Case {
        const char* name;
        std::uint32_t wanted, rights;  // bit 0 microphone, bit 1 camera
        bool muted, cameraOff, granted;
        bool mic, camera;  // the decisions
        std::vector<std::string> switches, asked, refused;
    };
    const Case cases[] = {
        {"both wanted and allowed",
         3,
         3,
         false,
         false,
         true,
         true,
         true,
         {"mic:on", "mic:on", "camera:on"},
         {"mic", "camera"},
         {}},
        {"nothing wanted (the peer's default)",
         0,
         3,
         false,
         false,
         true,
         false,
         false,
         {"mic:off", "mic:off", "camera:off"},
         {},
         {}},
        {"only the camera wanted",
         2,
         3,
         false,
         false,
         true,
         false,
         true,
         {"mic:off", "mic:off", "camera:on"},
         {"camera"},
         {}},
        {"no right to the microphone",
         3,
         2,
         false,
         false,
         true,
         false,
         true,
         {"mic:off", "mic:off", "camera:on"},
         {"camera"},
         {}},
        {"no right to the camera",
         3,
         1,
         false,
         false,
         true,
         true,
         false,
         {"mic:on", "mic:on", "camera:off"},
         {"mic"},
         {}},
        {"joined muted", 3, 3, true, false, true, false, true, {"mic:off", "mic:off", "camera:on"}, {"camera"}, {}},
        {"joined with the camera off",
         3,
         3,
         false,
         true,
         true,
         true,
         false,
         {"mic:on", "mic:on", "camera:off"},
         {"mic"},
         {}},
        {"both permissions refused",
         3,
         3,
         false,
         false,
         false,
         true,
         true,
         {"mic:on"},
         {"mic", "camera"},
         {"mic", "camera"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [meetingId, roomId] = startMeetingAs(kB);
        // The member status the service will answer the join with.
        enterMeetingAs(kHost, meetingId);
        orvane::meeting::UpdateMeetingShareStatusReq status;
        status.set_uid(kHost);
        status.set_meetingid(meetingId);
        status.set_memberfstatus(c.wanted);
        meetings->handle("orvane_meeting", "vmtgMtgmgrUpdateMeetingShareStatus", status.SerializeAsString());
        orvane::meeting::UpdateAllMemberMediaReq rights;
        rights.set_uid(kB);
        rights.set_meetingid(meetingId);
        rights.set_memberfauthority(c.rights);
        meetings->handle("orvane_meeting", "vmtgMtgmgrUpdateAllMemberMedia", rights.SerializeAsString());

        auto meeting = std::make_shared<OVMeeting>();
        delegate = std::make_shared<RecordingMeetingDelegate>();
        meeting->addDelegate(delegate);
        meeting->shouldMuteWhenJoin = c.muted;
        meeting->shouldCloseCameraWhenJoin = c.cameraOff;
        ASSERT_EQ(join(meeting, meetingId), 0);
        // The join's record holds the member's rights and the user's join
        // choices only; what the member status wants is applied with the
        // first member list.
        ASSERT_TRUE(meeting->initialMe());
        EXPECT_EQ(meeting->initialMe()->isAudioNotificationAvailable, (c.rights & 1) != 0 && !c.muted);
        EXPECT_EQ(meeting->initialMe()->isVideoNotificationAvailable, (c.rights & 2) != 0 && !c.cameraOff);
        auto media = std::make_shared<RecordedMedia>();
        media->uid = std::to_string(kHost);
        media->granted = c.granted;
        meeting->startMediaJoin(media, std::chrono::seconds(30));
        EXPECT_EQ(media->room, std::to_string(roomId));

        // The first list, whether it came before the media or after.
        ASSERT_TRUE(waitFor([&] { return delegate->count("ready:join") == 1; }));
        platform::drainMainQueue();
        ASSERT_TRUE(meeting->me());
        EXPECT_EQ(meeting->me()->isAudioNotificationAvailable, c.mic);
        EXPECT_EQ(meeting->me()->isVideoNotificationAvailable, c.camera);
        EXPECT_TRUE(media->asked.empty());  // recording asks nothing
        EXPECT_EQ(delegate->count("mediaJoined"), 0u);

        media->joined = true;
        meeting->mediaRoomDidJoin();
        platform::drainMainQueue();
        EXPECT_EQ(delegate->count("mediaJoined"), 1u);
        EXPECT_EQ(media->switches, c.switches);
        EXPECT_EQ(media->asked, c.asked);
        EXPECT_EQ(media->refused, c.refused);
        EXPECT_EQ(media->mic, c.mic);
        EXPECT_EQ(media->camera, c.camera && c.granted);
        meeting->leaveMeeting();
        platform::drainMainQueue();
    }
}

// The media join started as soon as the meeting's join is done, so that its
// first member list comes after the media: the list still switches the
// devices first. The engine's report within the bound opens them and stops
// the bound; without one the join is given up once, its listeners told, and
// a report that comes later opens nothing.
TEST_F(MeetingSession, TheMediaJoinKeepsItsOrderAndGivesUpWithoutTheEnginesReportInItsBound) {
    for (const bool reported : {true, false}) {
        SCOPED_TRACE(reported ? "reported in time" : "no report");
        auto [meetingId, roomId] = startMeetingAs(kB);
        enterMeetingAs(kHost, meetingId);
        auto meeting = std::make_shared<OVMeeting>();
        delegate = std::make_shared<RecordingMeetingDelegate>();
        meeting->addDelegate(delegate);
        auto media = std::make_shared<RecordedMedia>();
        media->uid = std::to_string(kHost);
        bool done = false;
        meeting->joinMeeting(std::to_string(meetingId), "主持人", nullptr, [&](std::int64_t code, const std::string&) {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(delegate->count("ready:join"), 0u);
            meeting->startMediaJoin(media, std::chrono::milliseconds(300));
            done = true;
        });
        ASSERT_TRUE(waitFor([&] { return done; }));
        EXPECT_EQ(media->room, std::to_string(roomId));
        ASSERT_TRUE(waitFor([&] { return delegate->count("ready:join") == 1; }));
        // The peer's member status wants neither device: the list switched
        // the microphone off (the camera stays as it is outside a joined room).
        EXPECT_EQ(media->switches, std::vector<std::string>{"mic:off"});
        EXPECT_TRUE(meeting->isMediaJoinUnderWay());

        if (reported) {
            media->joined = true;
            meeting->mediaRoomDidJoin();
        }
        // Twice the bound: the report stopped it, or it gave the join up.
        waitFor([&] { return delegate->count("mediaTimeOut") > 0; }, 600);
        platform::drainMainQueue();
        EXPECT_EQ(delegate->count("mediaTimeOut"), reported ? 0u : 1u);
        EXPECT_EQ(delegate->count("mediaJoined"), reported ? 1u : 0u);
        EXPECT_EQ(meeting->isMediaJoinUnderWay(), reported);
        if (reported) {
            EXPECT_EQ(media->switches, (std::vector<std::string>{"mic:off", "mic:off", "camera:off"}));
        } else {
            media->joined = true;
            meeting->mediaRoomDidJoin();
            platform::drainMainQueue();
            EXPECT_EQ(delegate->count("mediaJoined"), 0u);
            EXPECT_EQ(media->switches, std::vector<std::string>{"mic:off"});
        }
        meeting->leaveMeeting();
        waitFor([] { return !OVParlenManager::sharedManager()->isLoggedIn(); }, 5000);
        platform::drainMainQueue();
    }
}
