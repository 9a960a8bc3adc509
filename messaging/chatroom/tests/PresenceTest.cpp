// Chat-room presence end to end: two clients (this process and a second
// process) on the real signalling peer with the messaging peer behind it.

#include <gtest/gtest.h>

#include <mutex>

#include "messaging/chat/PRLChatService.h"
#include "messaging/chatroom/PRLChatRoomService.h"
#include "messaging/core/PRLLog.h"
#include "messaging/core/PRLServiceChannel.h"
#include "messaging/core/Parlen.h"
#include "platform/dispatch/MainLoop.h"
#include "testing/TempDir.h"
#include "testing/messaging_peer/MessagingChildClient.h"
#include "testing/messaging_peer/MessagingClientStack.h"
#include "testing/Stall.h"
#include "testing/messaging_peer/MessagingPeer.h"
#include "testing/messaging_peer/SdkLines.h"

using namespace std::chrono_literals;
using namespace orvane::testing;

namespace {

constexpr std::uint64_t kA = 1001, kB = 1002;
constexpr std::uint32_t kRoom = 5001;

class Members : public PRLChatRoomMemberObserver {
public:
    std::vector<std::string> events;
    void chatRoomDidJoinMembers(const PRLChatRoomPtr&, const PRLUserList& u) override { add("join", u); }
    void chatRoomDidLeaveMembersReason(const PRLChatRoomPtr&, const PRLUserList& u, const std::string& reason,
                                       std::int64_t type) override {
        add("leave " + reason + " " + std::to_string(type), u);
    }
    void chatRoomDidUserInfoSet(const PRLChatRoomPtr&, const PRLUserPtr& u, const PCSProps& infos) override {
        events.push_back("info " + std::to_string(u->ID()) + " " + (infos.count("nick") ? infos.at("nick") : ""));
    }
    void chatRoomDidKickMembers(const PRLChatRoomPtr&, const PRLUserList& u, const PRLUserPtr&, const std::string&,
                                std::int64_t) override {
        add("kick", u);
    }
    bool has(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }

private:
    void add(const std::string& what, const PRLUserList& u) {
        for (auto& x : u) events.push_back(what + " " + std::to_string(x->ID()));
    }
};

class Presence : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(signalling.start());
        peer.install(service, signalling);
        peer.setJoinAnswerProps({{"props_offline_check_duration", "30"},
                                 {"props_need_ping", "1"},
                                 {"props_cross_region_heartbeat_duration", "6"}});
        MessagingClientStack::Options o;
        o.lookupPorts = signalling.lookupPorts();
        o.accessPointPort = signalling.accessPointPorts().at(0);
        o.uid = kA;
        o.dataRoot = dir.path() / "a";
        ASSERT_TRUE(stack.start(o));
        PRLChatRoomService::instance().resetForTesting();
        ASSERT_FALSE(stack.open(kA));
        PRLChatRoomService::instance().addMemberObserver(members);
    }
    void TearDown() override {
        PRLSetMonotonicClockForTesting(nullptr);
        PRLChatRoomService::instance().removeMemberObserver(members);
        stack.close();
        PRLChatRoomService::instance().resetForTesting();
        stack.stop();
        signalling.stop();
    }
    PRLError join(std::uint64_t room, PCSProps props = {}) {
        bool done = false;
        PRLError err;
        PRLChatRoomService::instance().joinChatRoom(PRLChatRoom::chatRoomWithID(room), props, [&](const PRLError& e) {
            err = e;
            done = true;
        });
        // Generous: a join the service holds ends by the channel's time-out.
        EXPECT_TRUE(MessagingClientStack::until([&] { return done; }, std::chrono::seconds(90)));
        return err;
    }
    std::unique_ptr<ChildClient> clientB() {
        auto b = std::make_unique<ChildClient>(MESSAGING_TEST_CLIENT, signalling.accessPointPorts().at(0),
                                               signalling.lookupPorts().at(0), kB, dir.path() / "b");
        EXPECT_EQ(b->waitFor("ready"), "ready");
        return b;
    }

    TempDir dir{"prl-presence"};
    SignallingPeer signalling{SignallingPeer::Options{1, 0, 1, 0}};
    ServicePeer service{signalling};
    MessagingPeer peer;
    MessagingClientStack stack;
    std::shared_ptr<Members> members = std::make_shared<Members>();
};

}  // namespace

// A server's heartbeat duration near the 64-bit limit asks, in effect,
// for no ping after the first: the client goes on pinging at most daily
// and does not flood the channel.
TEST_F(Presence, AHeartbeatDurationAtTheLimitPingsOnceAndNoMore) {
    peer.setJoinAnswerProps(
        {{"props_need_ping", "1"}, {"props_cross_region_heartbeat_duration", "9223372036854775807"}});
    auto& rooms = PRLChatRoomService::instance();
    ASSERT_FALSE(join(kRoom));
    EXPECT_TRUE(rooms.isHeartbeatRunning());
    EXPECT_TRUE(MessagingClientStack::until([&] { return peer.heartbeats(kRoom, kA) >= 1; }));
    // Any second ping would come well inside this wait.
    EXPECT_FALSE(
        MessagingClientStack::until([&] { return peer.heartbeats(kRoom, kA) >= 2; }, std::chrono::milliseconds(1500)));
}

TEST_F(Presence, TwoClientsMeetInARoom) {
    auto& rooms = PRLChatRoomService::instance();
    ASSERT_FALSE(join(kRoom, {{"MeetingID", "77"}, {"nick", "alice"}}));
    ASSERT_TRUE(rooms.currentChatRoom());
    EXPECT_EQ(rooms.currentChatRoom()->ID(), kRoom);
    EXPECT_EQ(peer.member(kRoom, kA)->joinProps.at("MeetingID"), "77");
    EXPECT_TRUE(service.groups().count({0x80000002ull, kRoom}));
    // The answer asked for pings every 6 / 3 s; the first goes out at once.
    EXPECT_TRUE(rooms.isHeartbeatRunning());
    EXPECT_TRUE(MessagingClientStack::until([&] { return peer.heartbeats(kRoom, kA) >= 1; }));
    EXPECT_EQ(PRLChatRoomService::leaveConditionGap(), 6.0);

    auto b = clientB();
    b->send("join " + std::to_string(kRoom) + " nick=bob");
    EXPECT_EQ(b->waitFor("join "), "join 0");
    EXPECT_TRUE(MessagingClientStack::until([&] { return members->has("join 1002"); }));

    b->send("setinfo " + std::to_string(kRoom) + " nick=Bob photo=p.png");
    EXPECT_EQ(b->waitFor("setinfo "), "setinfo 0");
    EXPECT_TRUE(MessagingClientStack::until([&] { return members->has("info 1002 Bob"); }));
    std::optional<PRLUserInfoList> infos;
    rooms.fetchOnlineUserInfoList(PRLChatRoom::chatRoomWithID(kRoom),
                                  [&](std::optional<PRLUserInfoList> l, const PRLError&) { infos = l; });
    ASSERT_TRUE(MessagingClientStack::until([&] { return infos.has_value(); }));
    ASSERT_EQ(infos->size(), 2u);
    EXPECT_EQ((*infos)[1].first->ID(), kB);
    EXPECT_EQ((*infos)[1].second.at("nick"), "Bob");
    std::optional<PRLUserList> list;
    rooms.fetchMembers(PRLChatRoom::chatRoomWithID(kRoom), 0, 100,
                       [&](std::optional<PRLUserList> l, const PRLError&) { list = l; });
    ASSERT_TRUE(MessagingClientStack::until([&] { return list.has_value(); }));
    EXPECT_EQ(list->size(), 2u);

    // A text message from B reaches A's observers of the room as a chat message.
    struct Chat : PRLMessageObserver {
        std::vector<PRLMessagePtr> got;
        void didReceiveMessage(const PRLMessagePtr& m) override { got.push_back(m); }
    };
    auto chat = std::make_shared<Chat>();
    PRLChatService::instance().addMessageObserver(chat, PRLChatRoom::chatRoomWithID(kRoom));
    b->send("say " + std::to_string(kRoom) + " hello room");
    EXPECT_EQ(b->waitFor("say "), "say 0");
    ASSERT_TRUE(MessagingClientStack::until([&] { return !chat->got.empty(); }));
    auto text = std::dynamic_pointer_cast<PRLTextContent>(chat->got[0]->content());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), "hello room");
    EXPECT_EQ(chat->got[0]->sender()->ID(), kB);
    EXPECT_EQ(chat->got[0]->extra(), "from-b");
    EXPECT_TRUE(chat->got[0]->uuid().has_value());
    PRLChatService::instance().removeMessageObserver(chat, PRLChatRoom::chatRoomWithID(kRoom));

    PRLError kicked = prl_errorWithCode(1);
    rooms.kickMember(std::make_shared<PRLUser>(kB), PRLChatRoom::chatRoomWithID(kRoom), {{"reason", "bye"}},
                     [&](const PRLError& e) { kicked = e; });
    EXPECT_EQ(b->waitFor("kicked"), "kicked " + std::to_string(kRoom));
    EXPECT_TRUE(MessagingClientStack::until([&] { return !kicked; }));
    b->send("current");
    EXPECT_EQ(b->waitFor("current"), "current 0");
    EXPECT_TRUE(members->has("kick 1002"));
    // A stays in the room: the kick named somebody else.
    EXPECT_EQ(rooms.currentChatRoom()->ID(), kRoom);

    // A kick naming A ends A's room state even when it names another room
    // than the current one: the push's room is not looked at.
    PCS_KickOffUserBc other;
    other.roomId = kRoom + 1;
    other.uids = {kA};
    auto body = *dataFromCommonProtocolWhitNotHeader(other);
    body.insert(body.begin(), 10, 0);
    rooms.didReceiveNotification("chatroom_auther", "KickOffUserBc", body);
    EXPECT_FALSE(rooms.currentChatRoom());
    EXPECT_FALSE(rooms.isHeartbeatRunning());
    EXPECT_TRUE(members->has("kick 1001"));
}

// A kick that names this user while no room is current yet (a join whose
// answer started the heartbeat but that has not finished) still ends the
// room's pushes and the heartbeat: nothing is left running for a room he
// was put out of.
TEST_F(Presence, AKickNamingMeWithNoRoomCurrentStopsTheHeartbeatAndThePushes) {
    auto& rooms = PRLChatRoomService::instance();
    const std::pair<std::uint64_t, std::uint64_t> group{0x80000000ull, kRoom};
    bool subscribed = false;
    rooms.subscribeBroadcast(
        PRLChatRoom::chatRoomWithID(kRoom), [&] { subscribed = true; }, nullptr);
    ASSERT_TRUE(MessagingClientStack::until([&] { return subscribed; }));
    ASSERT_TRUE(service.groups().count(group));
    rooms.startChatRoomHeartbeatTaskWithInterval(60);
    ASSERT_FALSE(rooms.currentChatRoom());

    PCS_KickOffUserBc kick;
    kick.roomId = kRoom;
    kick.uid = kB;
    kick.uids = {kA, kB};
    auto body = *dataFromCommonProtocolWhitNotHeader(kick);
    body.insert(body.begin(), 10, 0);
    rooms.didReceiveNotification("chatroom_auther", "KickOffUserBc", body);
    EXPECT_FALSE(rooms.isHeartbeatRunning());
    EXPECT_TRUE(MessagingClientStack::until([&] { return !service.groups().count(group); }));
    EXPECT_TRUE(MessagingClientStack::until([&] { return members->has("kick 1001"); }));
}

// A chat-room service that is there but misbehaves: every join ends, as an
// error and never as a room joined, within the channel's own time-out; once
// the service behaves, the same join takes the user into the room.
TEST_F(Presence, AStallingChatRoomServiceEndsEveryJoinAsAnErrorAndTheJoinWorksOnceItBehaves) {
    using orvane::testing::Stall;
    auto& rooms = PRLChatRoomService::instance();
    struct Row {
        Stall mode;
        std::int64_t code;  // the error's code; 0: any error
    };
    const Row rows[] = {
        {Stall::Hold, 1005},        {Stall::HeadThenHold, 1005}, {Stall::CloseMidBody, 0},
        {Stall::WrongStatus, 4000}, {Stall::GarbageBody, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(orvane::testing::stallName(row.mode));
        for (const auto& server : peer.serverNames()) service.setStall(server, row.mode);
        const PRLError failed = join(kRoom, {{"MeetingID", "77"}, {"nick", "alice"}});
        ASSERT_TRUE(failed.has_value()) << "joined a room the service never let him into";
        if (row.code != 0) {
            EXPECT_EQ(failed->code, row.code) << failed->message;
        }
        EXPECT_FALSE(rooms.currentChatRoom());
        for (const auto& server : peer.serverNames()) service.setStall(server, Stall::Off);
        // (A session the server left stuck halfway is given up by the
        // keep-alive first: a minute without data.)
        PRLError joined = prl_errorWithCode(1);
        for (int attempt = 0; attempt < 12 && joined; ++attempt) joined = join(kRoom, {{"nick", "alice"}});
        ASSERT_FALSE(joined) << joined->message;
        ASSERT_TRUE(rooms.currentChatRoom());
        bool left = false;
        rooms.leaveChatRoom(PRLChatRoom::chatRoomWithID(kRoom), [&](const PRLError&) { left = true; });
        ASSERT_TRUE(MessagingClientStack::until([&] { return left; }));
    }
}

TEST_F(Presence, LinkDownLongerThanTheGapLeavesTheRoom) {
    // The device clock jumps past the gap the moment the link drops, so the
    // reconnection always finds the drop old enough.
    struct Jump : PRLChannelReadyObserver {
        std::atomic<double> offset{0};
        void channelReadyDidChange(bool, bool ready) override {
            if (!ready) offset = offset + PRLChatRoomService::leaveConditionGap() + 1;
        }
    };
    auto jump = std::make_shared<Jump>();
    PRLSetMonotonicClockForTesting([jump] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count() +
               jump->offset;
    });
    auto& rooms = PRLChatRoomService::instance();
    ASSERT_FALSE(join(kRoom));
    auto channel = PRLContext::sharedContext().channel();
    ASSERT_TRUE(MessagingClientStack::until([&] { return channel->isChannelReady(); }));
    channel->addReadyObserver(jump);
    for (auto& s : signalling.sessions()) s->close();
    ASSERT_TRUE(MessagingClientStack::until([&] { return !rooms.currentChatRoom(); }, 30s));
    channel->removeReadyObserver(jump);
    EXPECT_GT(jump->offset.load(), 0);
    EXPECT_TRUE(members->has("leave 断开连接 1 1001"));
    EXPECT_TRUE(MessagingClientStack::until([&] { return !peer.members(kRoom).count(kA); }));
    EXPECT_FALSE(rooms.isHeartbeatRunning());
}

TEST_F(Presence, ShortDropKeepsTheRoom) {
    auto& rooms = PRLChatRoomService::instance();
    ASSERT_FALSE(join(kRoom));
    auto channel = PRLContext::sharedContext().channel();
    ASSERT_TRUE(MessagingClientStack::until([&] { return channel->isChannelReady(); }));
    bool dropped = false;
    struct Seen : PRLChannelReadyObserver {
        bool* dropped;
        bool back = false;
        void channelReadyDidChange(bool, bool ready) override { ready ? (back = *dropped) : (*dropped = true); }
    };
    auto seen = std::make_shared<Seen>();
    seen->dropped = &dropped;
    channel->addReadyObserver(seen);
    for (auto& s : signalling.sessions()) s->close();
    ASSERT_TRUE(MessagingClientStack::until([&] { return seen->back; }, 30s));
    channel->removeReadyObserver(seen);
    ASSERT_TRUE(rooms.currentChatRoom());
    EXPECT_EQ(peer.callCount("LeaveChatRoom"), 0u);
}

// The drop is timed on this device: a server whose clock runs two minutes
// behind the device's makes the last pong look two minutes old the moment
// the link drops, yet a short drop still keeps the room.
TEST_F(Presence, AServerClockBehindTheDeviceDoesNotTurnAShortDropIntoALeave) {
    signalling.setServerClockOffsetMs(-120000);
    auto& rooms = PRLChatRoomService::instance();
    ASSERT_FALSE(join(kRoom));
    auto channel = PRLContext::sharedContext().channel();
    ASSERT_TRUE(MessagingClientStack::until([&] { return channel->isChannelReady(); }));
    struct Seen : PRLChannelReadyObserver {
        std::atomic<int> drops{0}, backs{0};
        void channelReadyDidChange(bool, bool ready) override { ready ? ++backs : ++drops; }
    };
    auto seen = std::make_shared<Seen>();
    channel->addReadyObserver(seen);
    // The pongs of the new link carry the server's clock.
    for (auto& s : signalling.sessions()) s->close();
    ASSERT_TRUE(MessagingClientStack::until([&] { return seen->backs.load() == 1; }, 30s));
    auto link = PRLServiceChannel::signallingChannel();
    ASSERT_TRUE(link);
    ASSERT_TRUE(MessagingClientStack::until(
        [&] {
            const auto ts = link->getLastSyncServerTS();
            return ts != 0 && double(ts) < PRLCurrentTimestamp() * 1000.0 - 60000;
        },
        30s));
    ASSERT_TRUE(rooms.currentChatRoom());
    for (auto& s : signalling.sessions()) s->close();
    ASSERT_TRUE(MessagingClientStack::until([&] { return seen->backs.load() == 2; }, 30s));
    channel->removeReadyObserver(seen);
    EXPECT_TRUE(rooms.currentChatRoom());
    EXPECT_EQ(peer.callCount("LeaveChatRoom"), 0u);
    EXPECT_FALSE(members->has("leave 断开连接 1 1001"));
}

// The chat-room service keys its rooms by 32-bit ids: a wider room id
// joins, and leaves, the room of its low 32 bits.
TEST_F(Presence, ARoomIdBeyond32BitsJoinsAndLeavesTheRoomOfItsLow32Bits) {
    auto& rooms = PRLChatRoomService::instance();
    const std::uint64_t wide = (1ull << 32) + kRoom;
    ASSERT_FALSE(join(wide));
    ASSERT_TRUE(rooms.currentChatRoom());
    EXPECT_EQ(rooms.currentChatRoom()->ID(), wide);
    EXPECT_TRUE(MessagingClientStack::until([&] { return peer.members(kRoom).count(kA) == 1; }));
    PRLError left = prl_errorWithCode(1);
    bool done = false;
    rooms.leaveChatRoom(PRLChatRoom::chatRoomWithID(wide), [&](const PRLError& e) {
        left = e;
        done = true;
    });
    ASSERT_TRUE(MessagingClientStack::until([&] { return done; }));
    EXPECT_FALSE(left);
    EXPECT_TRUE(MessagingClientStack::until([&] { return !peer.members(kRoom).count(kA); }));
    EXPECT_FALSE(rooms.currentChatRoom());
}

TEST_F(Presence, HalfDoneJoinsAreUndone) {
    auto& rooms = PRLChatRoomService::instance();
    peer.failNext("JoinChatRoom", 17, "no entry");
    auto e = join(kRoom);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 17);
    EXPECT_EQ(e->domain, PRLServerErrorDomain);
    EXPECT_FALSE(rooms.currentChatRoom());
    EXPECT_TRUE(MessagingClientStack::until([&] { return !service.groups().count({0x80000000ull, kRoom}); }));

    service.setSubscribeResult(500);
    e = join(kRoom);
    ASSERT_TRUE(e);
    EXPECT_FALSE(rooms.currentChatRoom());
    EXPECT_TRUE(MessagingClientStack::until([&] { return peer.callCount("LeaveChatRoom") == 1; }));
    EXPECT_FALSE(rooms.isHeartbeatRunning());
    service.setSubscribeResult(200);

    peer.failNext("JoinChatRoom", 3006);
    e = join(kRoom);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, PRLChallengeErrorCode);
    EXPECT_EQ(e->message, "Unsupport feature, please update sdk version.");
}

// A join whose server call fails while its subscription is still on its
// way ends once the subscription has ended too: then with the call's error,
// and with the groups it subscribed meanwhile given up again.
TEST_F(Presence, AFailedJoinCallEndsOnlyOnceItsSubscriptionHasEnded) {
    auto& rooms = PRLChatRoomService::instance();
    SdkLines lines;
    peer.failNext("JoinChatRoom", 17, "no entry");
    service.setSubscribeDelay(1500);
    bool done = false, subscriptionEnded = false;
    PRLError err;
    rooms.joinChatRoom(PRLChatRoom::chatRoomWithID(kRoom), {}, [&](const PRLError& e) {
        subscriptionEnded = lines.mentions("Subscribe costs");
        err = e;
        done = true;
    });
    ASSERT_TRUE(MessagingClientStack::until([&] { return done; }));
    service.setSubscribeDelay(0);
    EXPECT_TRUE(subscriptionEnded) << "the join ended before its subscription";
    ASSERT_TRUE(err);
    EXPECT_EQ(err->code, 17);
    EXPECT_FALSE(rooms.currentChatRoom());
    EXPECT_TRUE(MessagingClientStack::until([&] { return !service.groups().count({0x80000000ull, kRoom}); }));
}

// A join given no room goes to the server as room 0, as every request of
// the service names a missing room: the call and the subscription are sent.
TEST_F(Presence, AJoinGivenNoRoomAsksTheServerForRoomZero) {
    auto& rooms = PRLChatRoomService::instance();
    const std::size_t calls = peer.callCount("JoinChatRoom");
    bool done = false;
    rooms.joinChatRoom(nullptr, {}, [&](const PRLError&) { done = true; });
    ASSERT_TRUE(MessagingClientStack::until([&] { return done; }));
    EXPECT_EQ(peer.callCount("JoinChatRoom"), calls + 1);
    EXPECT_TRUE(peer.members(0).count(kA));
    EXPECT_TRUE(service.groups().count({0x80000000ull, 0}));
}

TEST_F(Presence, RolesMutingAndRoomInformation) {
    auto& rooms = PRLChatRoomService::instance();
    PRLChatRoomPtr created;
    rooms.createChatRoom(PRLChatRoomInfo{std::string("standup"), std::nullopt, std::nullopt, std::string("{}")},
                         [&](PRLChatRoomPtr r, const PRLError&) { created = r; });
    ASSERT_TRUE(MessagingClientStack::until([&] { return created != nullptr; }));
    ASSERT_FALSE(join(created->ID()));
    struct Rooms : PRLChatRoomObserver {
        std::map<unsigned, std::string> changed;
        void chatRoomDidChangeBasicInfo(const PRLChatRoomPtr&, const std::map<unsigned, std::string>& c,
                                        const PRLUserPtr&) override {
            changed = c;
        }
    };
    auto roomObs = std::make_shared<Rooms>();
    rooms.addChatRoomObserver(roomObs);
    auto me = std::make_shared<PRLUser>(kA);
    int done = 0;
    auto count = [&](const PRLError& e) { done += e ? 100 : 1; };
    rooms.addRole("host", me, created, count);
    rooms.muteMember(me, created, "quiet", count);
    rooms.changeBasicInfo({{1, "daily"}, {9, "dropped"}}, created, count);
    ASSERT_TRUE(MessagingClientStack::until([&] { return done == 3; }));
    std::optional<PRLRoleMembers> roles;
    rooms.fetchRoleMembers(created, true, [&](std::optional<PRLRoleMembers> r, const PRLError&) { roles = r; });
    bool muted = false, answered = false;
    rooms.isUserMuted(me, created, [&](bool m, const PRLError&) { muted = m, answered = true; });
    std::optional<PRLChatRoomInfo> info;
    rooms.fetchBasicInfo(created, [&](std::optional<PRLChatRoomInfo> i, const PRLError&) { info = i; });
    ASSERT_TRUE(MessagingClientStack::until([&] { return roles && answered && info; }));
    ASSERT_EQ(roles->count("host"), 1u);
    EXPECT_EQ(roles->at("host").at(0)->ID(), kA);
    EXPECT_TRUE(muted);
    EXPECT_EQ(info->name, "standup");
    EXPECT_EQ(info->desc, "daily");
    EXPECT_TRUE(MessagingClientStack::until([&] { return roomObs->changed.size() == 1; }));
    EXPECT_EQ(roomObs->changed.at(1), "daily");
    rooms.removeChatRoomObserver(roomObs);
}

// The operations' lines tell what was asked and how it ended, with the room,
// the member (and the information) in their text forms.
TEST_F(Presence, OperationsLogWhatTheyAskAndHowItEnded) {
    auto& rooms = PRLChatRoomService::instance();
    PRLChatRoomPtr created;
    rooms.createChatRoom(PRLChatRoomInfo{std::string("retro"), std::nullopt, std::nullopt, std::nullopt},
                         [&](PRLChatRoomPtr r, const PRLError&) { created = r; });
    ASSERT_TRUE(MessagingClientStack::until([&] { return created != nullptr; }));
    ASSERT_FALSE(join(created->ID()));
    SdkLines lines;
    auto me = std::make_shared<PRLUser>(kA);
    int done = 0;
    rooms.muteMember(me, created, "quiet", [&](const PRLError&) { ++done; });
    rooms.changeBasicInfo({{1, "weekly"}}, created, [&](const PRLError&) { ++done; });
    ASSERT_TRUE(MessagingClientStack::until([&] { return done == 2; }));
    rooms.fetchRoleMembers(created, false, [&](std::optional<PRLRoleMembers>, const PRLError&) { ++done; });
    rooms.isUserMuted(me, created, [&](bool, const PRLError&) { ++done; });
    rooms.fetchBasicInfo(created, [&](std::optional<PRLChatRoomInfo>, const PRLError&) { ++done; });
    ASSERT_TRUE(MessagingClientStack::until([&] { return done == 5; }));
    auto other = std::make_shared<PRLUser>(kB);
    rooms.addRole("host", me, created, [&](const PRLError&) { ++done; });
    rooms.removeRole("host", me, created, [&](const PRLError&) { ++done; });
    rooms.kickMember(other, created, {}, [&](const PRLError&) { ++done; });
    ASSERT_TRUE(MessagingClientStack::until([&] { return done == 8; }));
    peer.failNext("UpdateRoler", 17, "no role");
    PRLError refused;
    rooms.addRole("host", me, created, [&](const PRLError& e) {
        refused = e;
        ++done;
    });
    ASSERT_TRUE(MessagingClientStack::until([&] { return done == 9; }));
    ASSERT_TRUE(refused);
    rooms.setUserInfo({{"nick", "alice"}, {"seat", "4"}}, created, [&](const PRLError&) { ++done; });
    rooms.fetchOnlineUserInfoList(created, [&](std::optional<PRLUserInfoList>, const PRLError&) { ++done; });
    rooms.fetchMutedUsers(created, [&](std::optional<PRLUserList>, const PRLError&) { ++done; });
    ASSERT_TRUE(MessagingClientStack::until([&] { return done == 12; }));
    lines.stop();
    const std::string room = created->description();
    const std::string info =
        PRLChatRoomInfo{std::string("retro"), std::string("weekly"), std::nullopt, std::nullopt}.description();
    const std::string expected[] = {
        "PRLChatRoomService: mute: YES, member: " + me->description() + ", in chatroom: " + room,
        "PRLChatRoomService: Success! change basic info from:" + room,
        "PRLChatRoomService: Success! Fetch members from: " + room,
        "PRLChatRoomService: will fetch muted users for `isUserMuted` from chatRoom: " + room,
        "PRLChatRoomService: Success! fetch basic info:" + info + " from:" + room,
        "PRLChatRoomService: will add role:host member:" + me->description() + " from chatRoom:" + room,
        "PRLChatRoomService: Success! add role: host member: " + me->description() + " from chatRoom: " + room,
        "PRLChatRoomService: will remove role:host member:" + me->description() + " from chatRoom:" + room,
        "PRLChatRoomService: Success! remove role:host member: " + me->description() + " from chatRoom: " + room,
        "PRLChatRoomService: Failure!add role: host member: " + me->description() + " from chatRoom: " + room +
            ", error: " + refused->description(),
        "PRLChatRoomService: will kick member:" + other->description() + " from chatRoom:" + room,
        "PRLChatRoomService: setUserInfo: {nick: alice, seat: 4}, in chatroom: " + room,
        "PRLChatRoomService: fetchOnlineUserInfoList in chatroom: " + room,
        "PRLChatRoomService: will fetch muted users from chatRoom: " + room,
    };
    for (const auto& e : expected) EXPECT_TRUE(lines.has(e)) << e;
}

// The join properties are logged as they came; the gap and the ping interval
// that they set read with two decimals in the service's lines; a gap set once
// holds for the next join.
TEST(ChatRoomJoinProps, GapAndPingLinesReadWithTwoDecimals) {
    auto& rooms = PRLChatRoomService::instance();
    rooms.resetForTesting();
    SdkLines lines;
    const struct {
        const char* duration;
        double gap;
        const char* line;
    } cases[] = {
        {"30", 25, "PRLChatRoomService: Change offlie check duration from 60.00 to 25.00"},
        {"3", 5, "PRLChatRoomService: Change offlie check duration from 25.00 to 5.00"},
        {"100.5", 95.5, "PRLChatRoomService: Change offlie check duration from 5.00 to 95.50"},
        {"soon", 5, "PRLChatRoomService: Change offlie check duration from 95.50 to 5.00"},
    };
    for (const auto& c : cases) {
        rooms.handleJoinProps({{"props_offline_check_duration", c.duration}});
        EXPECT_EQ(PRLChatRoomService::leaveConditionGap(), c.gap) << c.duration;
        EXPECT_TRUE(lines.has(c.line)) << c.line;
    }
    rooms.handleJoinProps({{"props_need_ping", "1"}, {"props_cross_region_heartbeat_duration", "6"}});
    rooms.resetForTesting();  // stops the heartbeat again
    lines.stop();
    for (const char* line :
         {"PRLChatRoomService: handleJoinProps: {props_cross_region_heartbeat_duration: 6, props_need_ping: 1}",
          "PRLChatRoomService: Need ping and set ping interval: 2.00",
          "PRLChatRoomService: ChatRoom Heartbeat Start: 2.000000"})
        EXPECT_TRUE(lines.has(line)) << line;
}

// The heartbeat keeps the period the server's duration asks for, a period
// longer than a day included; only a duration the monotonic clock cannot
// hold a deadline for is held at the longest period it can.
TEST(ChatRoomJoinProps, TheHeartbeatKeepsTheAskedPeriodHoweverLong) {
    using std::chrono::milliseconds;
    auto& rooms = PRLChatRoomService::instance();
    rooms.resetForTesting();
    const milliseconds century{100LL * 365 * 24 * 3600 * 1000};
    const struct {
        const char* duration;
        milliseconds least, most;
    } cases[] = {
        {"6", milliseconds(2000), milliseconds(2000)},
        {"360000", milliseconds(120000000), milliseconds(120000000)},
        {"9223372036854775807", century, milliseconds::max()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.duration);
        rooms.handleJoinProps({{"props_need_ping", "1"}, {"props_cross_region_heartbeat_duration", c.duration}});
        ASSERT_TRUE(rooms.isHeartbeatRunning());
        EXPECT_GE(rooms.heartbeatPeriod(), c.least);
        EXPECT_LE(rooms.heartbeatPeriod(), c.most);
    }
    rooms.resetForTesting();
}
