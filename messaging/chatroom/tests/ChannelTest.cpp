// Channels: the packed records of the channel calls, topics and group ids,
// and the channel service end to end against the messaging peer (join with
// the offline window from the answer, member, property and signal events
// through the channel's queue, member lists, leaving after a long drop).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <regex>

#include "messaging/chatroom/PRLChannelRPCs.h"
#include "messaging/chatroom/PRLChannelService.h"
#include "messaging/chatroom/PRLZQPRPC.h"
#include "messaging/core/PRLLog.h"
#include "messaging/core/PRLUtil.h"
#include "messaging/core/Parlen.h"
#include "platform/dispatch/MainLoop.h"
#include "testing/messaging_peer/MessagingTestBed.h"
#include "testing/messaging_peer/SdkLines.h"

using namespace orvane::testing;

namespace {

PRLBytes packed(const ParlenSox::Marshallable& r) {
    return dataFromCommonProtocolWhitNotHeader(r).value_or(PRLBytes{});
}

struct ChannelEvents : PRLChannelServiceObserver {
    std::vector<std::string> events;
    void channelDidJoinUsers(const PRLNamedChannelPtr& c, const std::vector<PRLUserPtr>& u) override {
        add("join", c, u);
    }
    void channelDidLeaveUsers(const PRLNamedChannelPtr& c, const std::vector<PRLUserPtr>& u) override {
        add("leave", c, u);
    }
    void channelDidSetInfo(const PRLNamedChannelPtr& c, const PRLStringProps& infos, const PRLUserPtr& u) override {
        std::string text;
        for (auto& [k, v] : infos) text += k + "=" + v + ";";
        events.push_back("set " + c->name() + " " + std::to_string(u->ID()) + " " + text);
    }
    void channelDidRemoveInfoByKeys(const PRLNamedChannelPtr& c, const std::set<std::string>& keys,
                                    const PRLUserPtr& u) override {
        std::string text;
        for (auto& k : keys) text += k + ";";
        events.push_back("remove " + c->name() + " " + std::to_string(u->ID()) + " " + text);
    }
    void channelDidReceiveMessage(const PRLNamedChannelPtr& c, const PRLSSMessagePtr& m, const PRLUserPtr& u) override {
        events.push_back("signal " + c->name() + " " + std::to_string(u->ID()) + " " + m->type() + " " +
                         std::to_string(m->data().size()));
    }
    void add(const char* what, const PRLNamedChannelPtr& c, const std::vector<PRLUserPtr>& users) {
        for (auto& u : users) events.push_back(std::string(what) + " " + c->name() + " " + std::to_string(u->ID()));
    }
    bool has(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
};

class Channels : public MessagingTestBed {
protected:
    void SetUp() override {
        MessagingTestBed::SetUp();
        service().addObserver(events);
    }
    void TearDown() override {
        PRLSetMonotonicClockForTesting(nullptr);
        PRLSetWallClockForTesting(nullptr);
        // The service is one for the process: what a test joined is left
        // here, while the link is up, so that the next test starts with no
        // channel. The close's own leaves are not waited for, and one that
        // has not come back when the link stops keeps its name.
        for (const auto& name : service().joinedChannelNames()) {
            bool done = false;
            service().leaveChannel(PRLNamedChannel::channelWithName(name), [&](const PRLError&) { done = true; });
            EXPECT_TRUE(MessagingClientStack::until([&] { return done; })) << "leaving " << name;
        }
        service().removeObserver(events);
        MessagingTestBed::TearDown();
    }
    static PRLChannelService& service() { return PRLChannelService::instance(); }
    std::vector<std::uint64_t> members(const PRLNamedChannelPtr& c,
                                       std::optional<std::pair<std::string, std::string>> match = {}) {
        bool done = false;
        std::vector<std::uint64_t> ids;
        auto take = [&](const std::optional<std::vector<PRLUserPtr>>& u, const PRLError& e) {
            EXPECT_FALSE(e);
            if (u)
                for (auto& x : *u) ids.push_back(x->ID());
            done = true;
        };
        if (match)
            service().fetchMembersInChannelMatchesKey(c, match->first, match->second, take);
        else
            service().fetchMembersInChannel(c, take);
        EXPECT_TRUE(MessagingClientStack::until([&] { return done; }));
        return ids;
    }
    std::shared_ptr<ChannelEvents> events = std::make_shared<ChannelEvents>();
};

}  // namespace

TEST(ChannelRecords, WireFormsNamesAndHashes) {
    PCS_ChannelServiceJoinReq join;
    join.appId = 7;
    join.uid = 9;
    join.channelName = "c";
    EXPECT_EQ(packed(join), (PRLBytes{7, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 1, 0, 'c', 0, 0, 0, 0}));

    PCS_ChannelServiceSendBroadcastReq b;
    b.channelName = "c";
    b.type = "t";
    b.data = std::string("a\0b", 3);
    b.reliable = 0;
    auto bytes = packed(b);
    ASSERT_EQ(bytes.size(), 4u + 8 + 3 + 3 + 4 + 3 + 1);
    EXPECT_EQ(bytes[18], 3);  // the length counts the zero byte
    EXPECT_EQ(bytes.back(), 0);

    PCS_ChannelServiceUserListReq q;
    q.appId = 7;
    q.channelName = "c";
    EXPECT_EQ(packed(q), (PRLBytes{7, 0, 0, 0, 1, 0, 'c'}));

    // A join answer that ends after its text has no properties; one with a
    // map carries them.
    PCS_ChannelServiceRes res;
    res.withProps = true;
    PRLBytes shortAnswer{7, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 1, 0, 'c', 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(commonProtocolFromDataWhithNotHeader(shortAnswer, res));
    EXPECT_TRUE(res.props.empty());

    EXPECT_EQ(PRLChannelService::topicForChannel("room1"), "SignalService/room1");
    EXPECT_EQ(PRLChannelService::channelNameOfTopic("SignalService/room1/x"), "room1");
    EXPECT_FALSE(PRLChannelService::channelNameOfTopic("room1"));
    EXPECT_EQ(DJBHash("a"), 177670u);
    EXPECT_EQ(DJBHash(""), 5381u);
    EXPECT_EQ(PRLChannelService::groupIdForTopic("SignalService/room1"),
              MessagingPeer::channelGroupId("SignalService/room1"));
    EXPECT_TRUE(PRLNamedChannel("c").isEqual(PRLNamedChannel("c")));
    EXPECT_EQ(PRLNamedChannel("c").hash(), PRLNamedChannel("c").hash());
}

// Every channel call goes to its fixed service and function with an empty
// proto type, and names itself by its class (the service channel's line of a
// discarded call prints that name).
TEST(ChannelRecords, EachCallIsNamedByItsClassAndGoesToItsFunction) {
    auto msg = PRLSSMessage::messageWithType("t", PRLBytes{1});
    const std::string auther = "svc_chn_channel_service_auther", query = "svc_chn_channel_service_query";
    const struct {
        std::shared_ptr<PRLRPC> rpc;
        const char* type;
        std::string service;
        const char* function;
    } cases[] = {
        {PRLJoinChannelRPC("c", {}, nullptr), "PRLJoinChannelRPC", auther, "JoinChannelService"},
        {PRLLeaveChannelRPC("c", nullptr), "PRLLeaveChannelRPC", auther, "LeaveChannelService"},
        {PRLChangeChannelUserInfoRPC("c", {}, nullptr), "PRLChangeChannelUserInfoRPC", auther, "SetUserInfo"},
        {PRLRemoveChannelUserInfoRPC("c", {}, nullptr), "PRLRemoveChannelUserInfoRPC", auther, "DeleteUserInfo"},
        {PRLSendBroadcastInChannelRPC(msg, std::nullopt, "c", nullptr), "PRLSendBroadcastInChannelRPC", auther,
         "SendBroadcast"},
        {PRLFetchChannelMembersRPC("c", nullptr), "PRLFetchChannelMembersRPC", query, "GetUserList"},
        {PRLFetchChannelMemberWithPropRPC("c", "k", "v", nullptr), "PRLFetchChannelMemberWithPropRPC", query,
         "GetSpecificUserList"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.rpc->typeName(), c.type);
        const auto names = c.rpc->names();
        EXPECT_EQ(names.service, c.service) << c.type;
        EXPECT_EQ(names.function, c.function) << c.type;
        EXPECT_EQ(names.protoType, "") << c.type;
    }
}

// An answer counts once it is read as far as its result code: one cut or
// empty before the code fails with 1010 instead of passing as a success
// with nothing in it; once the code is read it decides, and a success keeps
// what was read before the cut (a join answer that stops after its message
// has no properties). A refusal with no message says "Join group error.".
TEST(ChannelRecords, AnAnswerCountsOnceItsResultCodeIsRead) {
    PCS_ChannelServiceRes full;
    full.withProps = true;
    full.props = {{"a", "1"}, {"k", "v"}};
    PCS_ChannelServiceRes bare;  // ends after its message
    PCS_ChannelServiceRes refused;
    refused.resCode = 5;
    const auto fullBytes = *dataFromCommonProtocolWhitNotHeader(full, nullptr);
    const auto bareBytes = *dataFromCommonProtocolWhitNotHeader(bare, nullptr);
    auto cut = [](const PRLBytes& b, std::size_t n) { return PRLBytes(b.begin(), b.end() - std::ptrdiff_t(n)); };
    const std::string unreadable = "The server's answer can not be read.";
    struct Case {
        const char* what;
        PRLBytes answer;
        std::int64_t code;  // 0: success
        std::string text;
        PRLStringProps props;
    };
    const std::vector<Case> cases = {
        {"whole", fullBytes, 0, "", {{"a", "1"}, {"k", "v"}}},
        {"ends after its message", bareBytes, 0, "", {}},
        {"refused", *dataFromCommonProtocolWhitNotHeader(refused, nullptr), 5, "Join group error.", {}},
        {"empty", {}, PRLParseServerDataErrorCode, unreadable, {}},
        {"cut inside its code", cut(bareBytes, 4), PRLParseServerDataErrorCode, unreadable, {}},
        {"cut inside its message", cut(bareBytes, 1), 0, "", {}},
        {"cut inside its second property", cut(fullBytes, 2), 0, "", {{"a", "1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PRLError err = prl_errorWithCode(1, "not called");
        PRLStringProps props;
        auto join = PRLJoinChannelRPC("c", {}, [&](const PRLStringProps& p, const PRLError& e) {
            props = p;
            err = e;
        });
        join->handleResponseData(c.answer, std::nullopt);
        if (c.code == 0) {
            EXPECT_FALSE(err);
            EXPECT_EQ(props, c.props);
        } else {
            EXPECT_TRUE(err);
            if (!err) continue;
            EXPECT_EQ(err->code, c.code);
            EXPECT_EQ(err->message, c.text);
        }
    }

    // A member list comes before its code: a list cut short tells nothing;
    // an answer cut after its code completes with the members.
    PCS_ChannelServiceUserListRes members;
    members.uids = {7, 3};
    const auto memberBytes = *dataFromCommonProtocolWhitNotHeader(members, nullptr);
    struct MemberCase {
        const char* what;
        PRLBytes answer;
        std::optional<std::vector<std::uint64_t>> ids;  // none: fails with 1010
    };
    for (const auto& c :
         std::vector<MemberCase>{{"whole", memberBytes, std::vector<std::uint64_t>{7, 3}},
                                 {"without its message", cut(memberBytes, 2), std::vector<std::uint64_t>{7, 3}},
                                 {"cut inside its list", cut(memberBytes, 2 + 4 + 4), std::nullopt}}) {
        SCOPED_TRACE(c.what);
        PRLError err = prl_errorWithCode(1, "not called");
        std::optional<std::vector<PRLUserPtr>> users;
        auto fetch =
            PRLFetchChannelMembersRPC("c", [&](const std::optional<std::vector<PRLUserPtr>>& u, const PRLError& e) {
                users = u;
                err = e;
            });
        fetch->handleResponseData(c.answer, std::nullopt);
        if (c.ids) {
            EXPECT_FALSE(err);
            EXPECT_TRUE(users);
            if (!users) continue;
            std::vector<std::uint64_t> ids;
            for (const auto& u : *users) ids.push_back(u->ID());
            EXPECT_EQ(ids, *c.ids);
        } else {
            EXPECT_TRUE(err);
            if (!err) continue;
            EXPECT_EQ(err->code, PRLParseServerDataErrorCode);
            EXPECT_FALSE(users);
        }
    }
}

// A failure of the service channel reaches the completion as it came, and
// its line carries the tag of the packed-record calls.
TEST(ChannelRecords, AChannelFailureReachesTheCompletionAsItCame) {
    SdkLines sdk;
    PRLError got;
    auto leave = PRLLeaveChannelRPC("c", [&](const PRLError& e) { got = e; });
    leave->handleResponseData(std::nullopt, prl_errorWithCode(PRLTimeoutErrorCode, "Request time out."));
    sdk.stop();
    const auto lines = sdk.lines();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->code, PRLTimeoutErrorCode);
    EXPECT_EQ(got->message, "Request time out.");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("PRLZQPRPC: Channel error: ", 0), 0u) << lines[0];
}

TEST_F(Channels, JoinEventsPropertiesSignalsAndLeave) {
    peer.setChannelJoinAnswerProps({{"props_offline_check_duration", "20"}});
    auto room = PRLNamedChannel::channelWithName("room1");
    const auto asked = peer.callCount("GetGrpSysMaxSeqId");
    SdkLines sdk;
    EXPECT_FALSE(wait([&](PRLCompletionHandler c) {
        service().joinChannel(room, PRLStringProps{{"nick", "alice"}}, c);
    }));
    EXPECT_EQ(service().offlineCheckDuration(), 15.0);
    {
        // The durations read with two decimals.
        const auto lines = sdk.lines();
        const std::regex line("PRLChannelService: Change offlie check duration from [0-9]+\\.[0-9]{2} to 15\\.00");
        EXPECT_TRUE(
            std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return std::regex_match(l, line); }));
    }
    EXPECT_EQ(service().joinedChannelNames(), (std::set<std::string>{"room1"}));
    EXPECT_EQ(peer.channelMembers("room1").at(kA).at("nick"), "alice");
    // The channel's queue is followed from its newest message on: our own
    // join, queued before, is not told again.
    ASSERT_TRUE(MessagingClientStack::until([&] { return peer.callCount("GetGrpSysMaxSeqId") > asked; }));
    PRLWorkQueue()->sync([] {});
    platform::drainMainQueue();

    // Another member joins and sets a property (as the server queues it).
    const auto topic = MessagingPeer::channelTopic("room1");
    const auto group = MessagingPeer::channelGroupId(topic);
    cim::proto::NotifyUserStatusChange b;
    b.set_group_id("room1");
    b.add_joinuids(kB);
    peer.enqueueShared(group, topic, 1000004, b.SerializeAsString());
    ASSERT_TRUE(MessagingClientStack::until([&] { return events->has("join room1 1002"); }));

    EXPECT_FALSE(wait([&](PRLCompletionHandler c) { service().setInfo({{"mood", "fine"}, {"seat", "3"}}, room, c); }));
    ASSERT_TRUE(MessagingClientStack::until([&] { return events->has("set room1 1001 mood=fine;seat=3;"); }));
    EXPECT_FALSE(wait([&](PRLCompletionHandler c) { service().removeInfoByKeys({"mood"}, room, c); }));
    // The removed properties are named by the values of the push's map.
    ASSERT_TRUE(MessagingClientStack::until([&] { return events->has("remove room1 1001 mood;"); }));
    PRLPBNotifyUinfoChange removal;
    removal.set_group_id("room1");
    removal.set_uid(std::int64_t(kB));
    removal.set_op_type(cim::proto::NotifyUinfoChange_OpType_KOpDel);
    (*removal.mutable_infos())["0"] = "hat";
    peer.enqueueShared(group, topic, 1000003, removal.SerializeAsString());
    ASSERT_TRUE(MessagingClientStack::until([&] { return events->has("remove room1 1002 hat;"); }));
    EXPECT_EQ(members(room), (std::vector<std::uint64_t>{kA}));
    EXPECT_EQ(members(room, std::make_pair(std::string("seat"), std::string("3"))), (std::vector<std::uint64_t>{kA}));
    EXPECT_TRUE(members(room, std::make_pair(std::string("seat"), std::string("4"))).empty());
    sdk.stop();
    {
        // The lines of a removal and a query by property name what was asked.
        for (const char* line :
             {"PRLChannelService: Remove user info finished, channelName: room1, keys: {mood}, error: (null), ",
              "PRLChannelService: Fetch channel(room1) with: {'seat' : '3'} member finished, memberCount: 1, "
              "error: (null)"})
            EXPECT_TRUE(sdk.has(line)) << line;
    }

    // Reliable signals come through the channel's queue, unreliable ones as
    // direct pushes to its followers.
    auto signal = PRLSSMessage::messageWithType("wave", PRLBytes{1, 0, 2});
    EXPECT_FALSE(wait([&](PRLCompletionHandler c) { service().sendMessage(signal, std::nullopt, room, c); }));
    ASSERT_TRUE(MessagingClientStack::until([&] { return events->has("signal room1 1001 wave 3"); }));
    auto quick = PRLSSMessage::messageWithType("nod", PRLBytes{9});
    EXPECT_FALSE(wait([&](PRLCompletionHandler c) { service().sendMessage(quick, PRLSSSendingOptions{}, room, c); }));
    ASSERT_TRUE(MessagingClientStack::until([&] { return events->has("signal room1 1001 nod 1"); }));

    // Events of a channel not joined are not told.
    cim::proto::NotifyUserStatusChange other;
    other.set_group_id("elsewhere");
    other.add_joinuids(kB);
    peer.enqueueShared(group, topic, 1000004, other.SerializeAsString());
    EXPECT_FALSE(wait([&](PRLCompletionHandler c) { service().leaveChannel(room, c); }));
    EXPECT_TRUE(service().joinedChannelNames().empty());
    EXPECT_TRUE(peer.channelMembers("room1").empty());
    platform::drainMainQueue();
    EXPECT_FALSE(events->has("join elsewhere 1002"));

    auto empty =
        wait([&](PRLCompletionHandler c) { service().joinChannel(PRLNamedChannel::channelWithName(""), {}, c); });
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->code, PRLInvalidParameterErrorCode);
}

// A channel push whose body cannot be read is logged at error level with
// "unreadable" where the runtime's error would stand (the decoder gives
// none), and changes nothing.
TEST_F(Channels, AnUnreadableChannelPushIsLoggedAndChangesNothing) {
    auto room = PRLNamedChannel::channelWithName("room4");
    const auto asked = peer.callCount("GetGrpSysMaxSeqId");
    EXPECT_FALSE(wait([&](PRLCompletionHandler c) { service().joinChannel(room, std::nullopt, c); }));
    // The channel's queue is followed from its newest message on.
    ASSERT_TRUE(MessagingClientStack::until([&] { return peer.callCount("GetGrpSysMaxSeqId") > asked; }));
    PRLWorkQueue()->sync([] {});
    platform::drainMainQueue();
    const std::size_t eventsBefore = events->events.size();
    SdkLines sdk;
    const auto topic = MessagingPeer::channelTopic("room4");
    const auto group = MessagingPeer::channelGroupId(topic);
    const struct {
        std::int32_t action;
        const char* line;  // the start of the logged line; a seqId follows where given
        bool withSeq;
    } cases[] = {
        {1000004, "PRLChannelService: Parse msg for kNotifyUserOnlineStatusChange error: unreadable, seqId: ", true},
        {1000003, "PRLChannelService: Parse msg for PRLPBAction_KNotifyUinfoChange error: unreadable, seqId: ", true},
        {1000000, "PRLChannelService: Parse msg for PRLPBAction_KNotifySignalMessage error: unreadable", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        const auto seq = peer.enqueueShared(group, topic, c.action, "\xff\xff");
        const std::string expected = std::string(c.line) + (c.withSeq ? std::to_string(seq) : "");
        const bool logged = MessagingClientStack::until([&] { return sdk.has(expected); });
        std::string seen;
        for (const auto& l : sdk.lines()) seen += l + "\n";
        EXPECT_TRUE(logged) << expected << "\nlogged:\n" << seen;
    }
    sdk.stop();
    platform::drainMainQueue();
    EXPECT_EQ(service().joinedChannelNames(), (std::set<std::string>{"room4"}));
    EXPECT_EQ(events->events.size(), eventsBefore);
}

// The system time set while the link is down (a day on, or back before
// 2000) does not count as time offline: a short drop leaves no channel, and
// a drop for the whole window still leaves them.
TEST_F(Channels, TheSystemTimeSetDuringADropIsNotTimeOffline) {
    // The clocks are read by the queues' pulls on their own threads too.
    std::atomic<double> mono{1000}, wall{1700000000};
    PRLSetMonotonicClockForTesting([&] { return mono.load(); });
    PRLSetWallClockForTesting([&] { return wall.load(); });
    auto room = PRLNamedChannel::channelWithName("room3");
    EXPECT_FALSE(wait([&](PRLCompletionHandler c) { service().joinChannel(room, std::nullopt, c); }));
    const double window = service().offlineCheckDuration();
    for (const double setTo : {1700000000.0 + 86400, 900000000.0}) {
        SCOPED_TRACE(setTo);
        service().channelReadyDidChange(true, false);
        mono += 5;
        wall = setTo;
        service().channelReadyDidChange(false, true);
        EXPECT_EQ(service().joinedChannelNames(), (std::set<std::string>{"room3"}));
        wall = 1700000000;
    }
    service().channelReadyDidChange(true, false);
    mono += window;
    wall -= 3600;  // set back an hour meanwhile
    service().channelReadyDidChange(false, true);
    EXPECT_TRUE(service().joinedChannelNames().empty());
}

// The link down for the whole window (on the monotonic clock) leaves every
// joined channel; a shorter drop does not.
TEST_F(Channels, ALongDropLeavesTheJoinedChannels) {
    double now = 1000;
    PRLSetMonotonicClockForTesting([&] { return now; });
    auto room = PRLNamedChannel::channelWithName("room2");
    EXPECT_FALSE(wait([&](PRLCompletionHandler c) { service().joinChannel(room, std::nullopt, c); }));
    const double window = service().offlineCheckDuration();

    service().channelReadyDidChange(true, false);
    now += window - 1;
    service().channelReadyDidChange(false, true);
    EXPECT_EQ(service().joinedChannelNames(), (std::set<std::string>{"room2"}));

    service().channelReadyDidChange(true, false);
    now += 1;
    service().channelReadyDidChange(false, false);  // a second drop keeps the first time
    now += window;
    EXPECT_TRUE(service().isOfflineCheckExpired());
    service().channelReadyDidChange(false, true);
    EXPECT_TRUE(service().joinedChannelNames().empty());
    EXPECT_FALSE(service().isOfflineCheckExpired());
    ASSERT_TRUE(MessagingClientStack::until([&] { return events->has("leave room2 1001"); }));
    ASSERT_TRUE(MessagingClientStack::until([&] { return peer.channelMembers("room2").empty(); }));

    // Background and back: the time in the background counts as a drop.
    EXPECT_FALSE(wait([&](PRLCompletionHandler c) { service().joinChannel(room, std::nullopt, c); }));
    service().didEnterBackground();
    now += window / 2;
    service().didBecomeActive();
    EXPECT_EQ(service().joinedChannelNames(), (std::set<std::string>{"room2"}));
    service().didEnterBackground();
    now += window;
    service().didBecomeActive();
    EXPECT_TRUE(service().joinedChannelNames().empty());
}

// The leave after a long drop is a leave of the application's: it asks the
// server only while the SDK is open for a signed-in user. Either way the
// channel is no longer followed, also when the server refuses the leave.
TEST_F(Channels, TheLeaveAfterALongDropIsTheApplicationsLeave) {
    double now = 1000;
    PRLSetMonotonicClockForTesting([&] { return now; });
    const struct {
        const char* name;
        bool refused;    // the server refuses the leave
        bool anonymous;  // the signed-in user is anonymous when the link is back
        std::size_t leaveCalls;
    } cases[] = {
        {"room6", true, false, 1},
        {"room7", false, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto room = PRLNamedChannel::channelWithName(c.name);
        EXPECT_FALSE(wait([&](PRLCompletionHandler done) { service().joinChannel(room, std::nullopt, done); }));
        const std::string topic = PRLChannelService::topicForChannel(c.name);
        auto followed = [&] {
            PRLWorkQueue()->sync([] {});
            for (auto& s : PRLMsgQueueService::instance().sources())
                if (s->mode() && s->mode()->isShared() && s->mode()->topic() == topic) return true;
            return false;
        };
        ASSERT_TRUE(followed());
        const auto leavesBefore = peer.callCount("LeaveChannelService");
        if (c.refused) peer.failNext("LeaveChannelService", 500);
        SdkLines sdk;
        service().channelReadyDidChange(true, false);
        now += service().offlineCheckDuration();
        if (c.anonymous) PRLUser::setMe(std::make_shared<PRLUser>(0));
        service().channelReadyDidChange(false, true);
        const std::string line = std::string("PRLChannelService: Leave channel(") + c.name + ") for offline";
        const bool ended = MessagingClientStack::until([&] { return sdk.has(line); });
        if (c.anonymous) PRLUser::setMe(std::make_shared<PRLUser>(kA));
        sdk.stop();
        ASSERT_TRUE(ended);
        EXPECT_TRUE(service().joinedChannelNames().empty());
        // The observers hear the user signed in at that time leave.
        EXPECT_TRUE(events->has(std::string("leave ") + c.name + (c.anonymous ? " 0" : " 1001")));
        EXPECT_EQ(peer.callCount("LeaveChannelService") - leavesBefore, c.leaveCalls);
        EXPECT_FALSE(followed());
    }
}
