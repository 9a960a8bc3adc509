// The messaging bridge and the records, against the same loopback peers.
#include <algorithm>
#include <limits>
#include "client/meeting/tests/MeetingBed.h"

#include "client/meeting/OVExtraInfo.h"
#include "framework/logging/ATHLogger.h"
#include "framework/logging/tests/LogTestSupport.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

using namespace orvane::testing;

namespace {

class ChannelEvents : public OVParlenDelegate {
public:
    std::vector<std::string> events;
    void parlenDidChangeChannelStatus(OVParlenManager&, std::int64_t s) override {
        events.push_back("status:" + std::to_string(s));
    }
    void parlenDidDisconnectNetwork(OVParlenManager&) override { events.push_back("disconnect"); }
};

class UserInfoEvents : public OVParlenDelegate {
public:
    std::vector<OVParlenUserInfo> set;
    void parlenDidSetUserInfo(OVParlenManager&, const OVParlenUserInfo& info) override { set.push_back(info); }
};

}  // namespace

class ParlenBridge : public MeetingBed {
protected:
    // Signs the bridge in and joins it to the room, both done.
    static void signInAndJoin(const std::shared_ptr<OVParlenManager>& bridge, std::uint64_t roomId) {
        bool ready = false;
        bridge->loginWithCompletionHandler([&](const PRLError&) {
            bridge->joinChatRoom(roomId, {}, [&](const PRLChatRoomPtr&, const PRLError&) { ready = true; });
        });
        ASSERT_TRUE(waitFor([&] { return ready; }));
    }
    // The room's members as the bridge fetches them.
    static void fetchMembers(OVParlenManager& bridge, std::optional<OVParlenUserInfoMap>& users) {
        bool done = false;
        bridge.fetchMembersWithCompletionHandler([&](const std::optional<OVParlenUserInfoMap>& u, const PRLError&) {
            users = u;
            done = true;
        });
        ASSERT_TRUE(waitFor([&] { return done; }));
    }
};

TEST_F(ParlenBridge, TheJoinRecordsHoldExactlyTheirKeysAsText) {
    struct Case {
        nlohmann::json extra;
        PCSProps props, user;
    } cases[] = {
        {{{"MeetingID", "880001"}, {"JoinPasswd", "pw"}, {"nick", "a"}, {"photo", "p"}, {"other", "x"}},
         {{"MeetingID", "880001"}, {"JoinPasswd", "pw"}, {"HostPasswd", ""}},
         {{"nick", "a"}, {"photo", "p"}}},
        {{{"MeetingID", 880001}, {"HostPasswd", nullptr}, {"nick", 5}},
         {{"MeetingID", ""}, {"JoinPasswd", ""}, {"HostPasswd", ""}},
         {{"nick", ""}, {"photo", ""}}},
        {nlohmann::json::array(),
         {{"MeetingID", ""}, {"JoinPasswd", ""}, {"HostPasswd", ""}},
         {{"nick", ""}, {"photo", ""}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OVParlenManager::extraPropsFromExtraInfo(c.extra), c.props) << c.extra.dump();
        EXPECT_EQ(OVParlenManager::userInfoFromExtraInfo(c.extra), c.user) << c.extra.dump();
    }
}

TEST_F(ParlenBridge, SigningInWhileAlreadyOpenIsSuccess) {
    auto bridge = OVParlenManager::sharedManager();
    for (int i = 0; i < 2; ++i) {
        bool done = false;
        PRLError err = prl_errorWithCode(1);
        bridge->loginWithCompletionHandler([&](const PRLError& e) {
            err = e;
            done = true;
        });
        ASSERT_TRUE(waitFor([&] { return done; }));
        EXPECT_FALSE(err) << i;
        EXPECT_TRUE(bridge->isLoggedIn());
    }
}

TEST_F(ParlenBridge, AFailedUserInfoAfterAJoinIsTriedOnceMore) {
    auto [meetingId, roomId] = startMeetingAs(kB);
    (void)meetingId;
    OVParlenManager::setUserInfoRetryDelay(std::chrono::milliseconds(200));
    auto bridge = OVParlenManager::sharedManager();
    bool in = false;
    bridge->loginWithCompletionHandler([&](const PRLError&) { in = true; });
    ASSERT_TRUE(waitFor([&] { return in; }));

    const auto before = messaging->callCount("SetUserInfo");
    messaging->failNext("SetUserInfo", 500);
    bool joined = false;
    bridge->joinChatRoom(roomId, {{"nick", "n"}, {"photo", "p"}}, [&](const PRLChatRoomPtr& room, const PRLError& e) {
        EXPECT_FALSE(e);
        EXPECT_EQ(room->ID(), roomId);
        joined = true;
    });
    ASSERT_TRUE(waitFor([&] { return joined; }));
    EXPECT_TRUE(bridge->isJoinedRoom());
    ASSERT_TRUE(waitFor([&] { return messaging->callCount("SetUserInfo") == before + 2; }));
    EXPECT_EQ(messaging->member(std::uint32_t(roomId), kHost)->infos,
              (std::map<std::string, std::string>{{"nick", "n"}, {"photo", "p"}}));

    // Two failures: the second try is the last.
    bool left = false;
    bridge->leaveChatRoomWithCompletionHandler([&](const PRLError&) { left = true; });
    ASSERT_TRUE(waitFor([&] { return left; }));
    const auto second = messaging->callCount("SetUserInfo");
    messaging->failNext("SetUserInfo", 500);
    joined = false;
    bridge->joinChatRoom(roomId, {}, [&](const PRLChatRoomPtr&, const PRLError&) { joined = true; });
    ASSERT_TRUE(waitFor([&] { return joined && messaging->callCount("SetUserInfo") == second + 1; }));
    messaging->failNext("SetUserInfo", 500);
    ASSERT_TRUE(waitFor([&] { return messaging->callCount("SetUserInfo") == second + 2; }));
    platform::drainMainQueueUntil([] { return false; }, std::chrono::milliseconds(800));
    EXPECT_EQ(messaging->callCount("SetUserInfo"), second + 2);
    OVParlenManager::setUserInfoRetryDelay(std::chrono::seconds(5));
}

TEST_F(ParlenBridge, MembersWithoutOnlineInfoAreListedWithTheirUidOnly) {
    auto [meetingId, roomId] = startMeetingAs(kB);
    (void)meetingId;
    roomCallAs(kB, roomId, "JoinChatRoom");
    roomCallAs(kC, roomId, "JoinChatRoom");
    roomCallAs(kC, roomId, "SetUserInfo", {{"nick", "cee"}});
    auto bridge = OVParlenManager::sharedManager();
    ASSERT_NO_FATAL_FAILURE(signInAndJoin(bridge, roomId));
    std::optional<OVParlenUserInfoMap> users;
    ASSERT_NO_FATAL_FAILURE(fetchMembers(*bridge, users));
    ASSERT_TRUE(users);
    ASSERT_EQ(users->size(), 3u);
    const auto& b = users->at(std::to_string(kB));
    EXPECT_EQ(b.uid, std::to_string(kB));
    EXPECT_FALSE(b.nickName);
    EXPECT_FALSE(b.headImageUrl);
    EXPECT_EQ(users->at(std::to_string(kC)).nickName, "cee");
}

// A room of more than one page of members lists every one of them: one query
// of 100 would leave the later joiners out of the member window.
TEST_F(ParlenBridge, ARoomOfMoreThanAHundredMembersListsThemAll) {
    auto [meetingId, roomId] = startMeetingAs(kB);
    (void)meetingId;
    roomCallAs(kB, roomId, "JoinChatRoom");
    constexpr std::uint64_t kFirstGuest = 7001, kGuests = 149;
    for (std::uint64_t uid = kFirstGuest; uid < kFirstGuest + kGuests; ++uid) roomCallAs(uid, roomId, "JoinChatRoom");
    auto bridge = OVParlenManager::sharedManager();
    ASSERT_NO_FATAL_FAILURE(signInAndJoin(bridge, roomId));
    std::optional<OVParlenUserInfoMap> users;
    ASSERT_NO_FATAL_FAILURE(fetchMembers(*bridge, users));
    ASSERT_TRUE(users);
    EXPECT_EQ(users->size(), kGuests + 2);  // the guests, kB and the user himself
    for (std::uint64_t uid : {kB, kFirstGuest, kFirstGuest + kGuests - 1, kHost})
        EXPECT_EQ(users->count(std::to_string(uid)), 1u) << uid;
}

// The log says what the room's online list held and what the bridge made of
// it, member by member, not only how many entries there were.
TEST_F(ParlenBridge, TheMemberFetchLogsTheOnlineInfosAndTheListItMade) {
    auto [meetingId, roomId] = startMeetingAs(kB);
    (void)meetingId;
    roomCallAs(kC, roomId, "JoinChatRoom");
    roomCallAs(kC, roomId, "SetUserInfo", {{"nick", "cee"}, {"photo", "http://c/p.png"}});
    auto bridge = OVParlenManager::sharedManager();
    ASSERT_NO_FATAL_FAILURE(signInAndJoin(bridge, roomId));
    auto recorder = std::make_shared<TextAppender>();
    ATHLogger::sharedInstance()->addAppender(recorder);
    std::optional<OVParlenUserInfoMap> users;
    ASSERT_NO_FATAL_FAILURE(fetchMembers(*bridge, users));
    ATHLogger::sharedInstance()->flushLog();
    ATHLogger::sharedInstance()->removeAppender(recorder);
    ASSERT_TRUE(users);

    const std::string c = std::to_string(kC);
    std::string online, made, members;
    for (const auto& line : recorder->lines()) {
        // The member query's line names the operation that asked for it.
        if (line.find("fetchMembersWithCompletionHandler fetchMembers success, roomId: " + std::to_string(roomId) +
                      ", members count = ") != std::string::npos)
            members = line;
        if (line.find("fetchOnlineUserInfoList success, roomId: " + std::to_string(roomId) + ", userInfos = ") !=
            std::string::npos)
            online = line;
        if (line.find("roomId: " + std::to_string(roomId) + ", userInfoList = ") != std::string::npos) made = line;
    }
    for (const std::string& want : {c, std::string("cee"), std::string("http://c/p.png")}) {
        EXPECT_NE(online.find(want), std::string::npos) << want << " not in: " << online;
        EXPECT_NE(made.find(want), std::string::npos) << want << " not in: " << made;
    }
    EXPECT_NE(made.find(std::to_string(kHost)), std::string::npos) << "the user himself is not in: " << made;
    EXPECT_NE(members.find(c), std::string::npos) << "no member query line with " << c;
}

// A member's info is read as the SDK reads a text map: an entry that is not
// UTF-8 text is left out, the others stay, both when the list is fetched and
// when the room says a member set his info.
TEST_F(ParlenBridge, MemberInfoThatIsNotTextIsLeftOut) {
    auto [meetingId, roomId] = startMeetingAs(kB);
    (void)meetingId;
    roomCallAs(kC, roomId, "JoinChatRoom");
    auto bridge = OVParlenManager::sharedManager();
    auto events = std::make_shared<UserInfoEvents>();
    bridge->setDelegate(events);
    ASSERT_NO_FATAL_FAILURE(signInAndJoin(bridge, roomId));
    roomCallAs(kC, roomId, "SetUserInfo", {{"nick", "c\xFF"}, {"photo", "p"}});
    ASSERT_TRUE(waitFor([&] {
        return std::any_of(events->set.begin(), events->set.end(),
                           [](const OVParlenUserInfo& i) { return i.uid == std::to_string(kC); });
    }));
    for (const auto& i : events->set)
        if (i.uid == std::to_string(kC)) {
            EXPECT_FALSE(i.nickName) << *i.nickName;
            EXPECT_EQ(i.headImageUrl, "p");
        }

    std::optional<OVParlenUserInfoMap> users;
    ASSERT_NO_FATAL_FAILURE(fetchMembers(*bridge, users));
    ASSERT_TRUE(users);
    const auto& c = users->at(std::to_string(kC));
    EXPECT_FALSE(c.nickName) << *c.nickName;
    EXPECT_EQ(c.headImageUrl, "p");
    bridge->setDelegate({});
}

TEST_F(ParlenBridge, ChannelStatusIsForwardedAndDisconnectFollowsIt) {
    auto events = std::make_shared<ChannelEvents>();
    auto bridge = OVParlenManager::sharedManager();
    bridge->setDelegate(events);
    for (int status : {3, 4})
        platform::NotificationCenter::defaultCenter().post(OVMidServiceDidChangeChannelStatusNotification,
                                                           {{"status", status}, {"desc", "x"}});
    // The bed's own signalling link may report a status of its own meanwhile,
    // so the three are looked for in order among whatever else arrives.
    const std::vector<std::string> expected{"status:3", "status:4", "disconnect"};
    auto inOrder = [&] {
        auto at = events->events.begin();
        for (const auto& e : expected) {
            at = std::find(at, events->events.end(), e);
            if (at == events->events.end()) return false;
            ++at;
        }
        return true;
    };
    ASSERT_TRUE(waitFor(inOrder));
    bridge->setDelegate(nullptr);
}

TEST_F(ParlenBridge, KickOffLeavesTheRoomAndSignsOut) {
    auto [meetingId, roomId] = startMeetingAs(kB);
    (void)meetingId;
    auto bridge = OVParlenManager::sharedManager();
    ASSERT_NO_FATAL_FAILURE(signInAndJoin(bridge, roomId));
    ASSERT_TRUE(messaging->members(std::uint32_t(roomId)).count(kHost));
    platform::NotificationCenter::defaultCenter().post(OVMidServiceDidkickOffAccountNotification,
                                                       {{"uid", std::to_string(kHost)}, {"code", 1}, {"reason", "x"}});
    ASSERT_TRUE(waitFor([&] { return !bridge->isJoinedRoom() && !bridge->isLoggedIn(); }));
    EXPECT_EQ(messaging->members(std::uint32_t(roomId)).count(kHost), 0u);
}

// A leave the server never took (its request failed, as one made while the
// link is down does; the user is logged out of the SDK right after, as the
// meeting's leave does) keeps him in the room at the server; when the
// channel is bound again the bridge sends it once more, and he is out. A
// room joined again meanwhile is his again: nothing is sent.
TEST_F(ParlenBridge, AFailedLeaveIsSentAgainOnceTheChannelIsBoundAgain) {
    for (const bool joinedAgain : {false, true}) {
        SCOPED_TRACE(joinedAgain ? "the room joined again meanwhile" : "the room left");
        auto [meetingId, roomId] = startMeetingAs(kB);
        (void)meetingId;
        auto bridge = OVParlenManager::sharedManager();
        ASSERT_NO_FATAL_FAILURE(signInAndJoin(bridge, roomId));
        const auto room = std::uint32_t(roomId);
        ASSERT_TRUE(messaging->members(room).count(kHost));
        const auto leaves = messaging->callCount("LeaveChatRoom");
        // The link is down (as the channel says) and the leave fails.
        platform::NotificationCenter::defaultCenter().post(OVMidServiceDidChangeChannelStatusNotification,
                                                           {{"status", 4}, {"desc", "x"}});
        messaging->failNext("LeaveChatRoom", 500);
        bool done = false;
        PRLError failed;
        bridge->leaveChatRoomWithCompletionHandler([&](const PRLError& e) {
            failed = e;
            done = true;
        });
        ASSERT_TRUE(waitFor([&] { return done; }));
        ASSERT_TRUE(failed);
        bool out = false;
        bridge->logoutWithCompletionHandler([&](const PRLError&) { out = true; });
        ASSERT_TRUE(waitFor([&] { return out && !bridge->isLoggedIn(); }));
        EXPECT_TRUE(messaging->members(room).count(kHost));
        if (joinedAgain) {
            ASSERT_NO_FATAL_FAILURE(signInAndJoin(bridge, roomId));
            EXPECT_FALSE(bridge->owedLeave());
        }

        platform::NotificationCenter::defaultCenter().post(OVMidServiceDidChangeChannelStatusNotification,
                                                           {{"status", 6}, {"desc", "x"}});
        if (joinedAgain) {
            platform::drainMainQueueUntil([] { return false; }, std::chrono::milliseconds(500));
            EXPECT_EQ(messaging->callCount("LeaveChatRoom"), leaves + 1);
            EXPECT_TRUE(messaging->members(room).count(kHost));
            EXPECT_TRUE(bridge->isJoinedRoom());
        } else {
            EXPECT_TRUE(waitFor([&] { return messaging->members(room).count(kHost) == 0; }))
                << "the leave was not sent again";
            EXPECT_EQ(messaging->callCount("LeaveChatRoom"), leaves + 2);
            EXPECT_FALSE(bridge->owedLeave());
            // Bound once more: nothing is owed, nothing more is sent.
            platform::NotificationCenter::defaultCenter().post(OVMidServiceDidChangeChannelStatusNotification,
                                                               {{"status", 6}, {"desc", "x"}});
            platform::drainMainQueueUntil([] { return false; }, std::chrono::milliseconds(300));
            EXPECT_EQ(messaging->callCount("LeaveChatRoom"), leaves + 2);
        }
    }
}

// The link comes back and the channel is bound again before the failed
// leave's answer is handed over (its time-out ends as the link returns):
// no later binding would send what is owed, so the failure sends it at once.
TEST_F(ParlenBridge, ALeaveThatFailsAfterTheChannelIsBoundAgainIsSentAgainAtOnce) {
    auto [meetingId, roomId] = startMeetingAs(kB);
    (void)meetingId;
    auto bridge = OVParlenManager::sharedManager();
    ASSERT_NO_FATAL_FAILURE(signInAndJoin(bridge, roomId));
    const auto room = std::uint32_t(roomId);
    ASSERT_TRUE(messaging->members(room).count(kHost));
    const auto leaves = messaging->callCount("LeaveChatRoom");
    messaging->failNext("LeaveChatRoom", 500);
    bool done = false;
    PRLError failed;
    bridge->leaveChatRoomWithCompletionHandler([&](const PRLError& e) {
        failed = e;
        done = true;
    });
    platform::NotificationCenter::defaultCenter().post(OVMidServiceDidChangeChannelStatusNotification,
                                                       {{"status", 6}, {"desc", "x"}});
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_TRUE(failed);
    EXPECT_TRUE(waitFor([&] { return messaging->members(room).count(kHost) == 0; })) << "the leave was not sent again";
    EXPECT_EQ(messaging->callCount("LeaveChatRoom"), leaves + 2);
    EXPECT_FALSE(bridge->owedLeave());
}

// ---- records ----

// A member's user info is read by the request layer's mapper with the
// record's key map: a number becomes its decimal text, null and the
// mapper's texts of no value ("null", "(null)", "<null>", "Nil", …) leave
// the field unset.
TEST(MeetingRecords, UserInfoIsReadByTheMapper) {
    struct Case {
        nlohmann::json dict;
        std::optional<std::string> uid, nickName, headImageUrl;
    } cases[] = {
        {{{"uid", "7"}, {"nick", "ann"}, {"photo", "http://p"}}, "7", "ann", "http://p"},
        {{{"uid", 7}, {"nick", nullptr}}, "7", std::nullopt, std::nullopt},
        {{{"uid", "8"}, {"nick", "null"}, {"photo", "(null)"}}, "8", std::nullopt, std::nullopt},
        {{{"uid", "<null>"}, {"nick", "Nil"}, {"photo", "NULL"}}, std::nullopt, std::nullopt, std::nullopt},
        {{{"nick", "nullable"}}, std::nullopt, "nullable", std::nullopt},
    };
    for (const Case& c : cases) {
        const OVParlenUserInfo info = OVParlenUserInfo::fromDictionary(c.dict);
        EXPECT_EQ(info.uid, c.uid) << c.dict.dump();
        EXPECT_EQ(info.nickName, c.nickName) << c.dict.dump();
        EXPECT_EQ(info.headImageUrl, c.headImageUrl) << c.dict.dump();
    }
}

TEST(MeetingRecords, TheRoomExtraIsReadAsAJsonObject) {
    struct Case {
        std::optional<std::string> extra;
        std::optional<std::string> url;
        std::uint64_t auth;
    } cases[] = {
        {std::nullopt, std::nullopt, 3},
        {"", std::nullopt, 3},
        {"not json", std::nullopt, 3},
        {"[1,2]", std::nullopt, 3},
        {R"({"MeetingUrl":"https://m.invalid/1","FAuthority":"1"})", "https://m.invalid/1", 1},
        {R"({"FAuthority":2})", std::nullopt, 2},
        {R"({"FAuthority":3.0})", std::nullopt, 3},
        {R"({"FAuthority":1.9})", std::nullopt, 1},
        {R"({"FAuthority":-2.5})", std::nullopt, 0},
        {R"({"FAuthority":1e300})", std::nullopt, std::numeric_limits<std::uint64_t>::max()},
        {R"({"MeetingUrl":"u"})", "u", 3},
        // A long extra (other keys the server adds) is read like a short one.
        {R"({"MeetingUrl":"long","FAuthority":1,"note":")" + std::string(70000, 'x') + R"("})", "long", 1},
    };
    for (const auto& c : cases) {
        PRLChatRoomInfo info;
        info.appExtra = c.extra;
        OVExtraInfo extra;
        extra.initializeExtraInfoProperty(info);
        EXPECT_EQ(extra.meetingUrl(), c.url) << c.extra.value_or("(none)");
        EXPECT_EQ(extra.meetingAuthorization(), c.auth) << c.extra.value_or("(none)");
    }
}

TEST_F(ParlenBridge, MemberRecordsFromMemberStatuses) {
    struct Case {
        std::uint64_t uid;
        std::uint32_t role, fstatus, fauth;
        bool host, auditor, audio, video, share;
        std::uint64_t sharing;
    } cases[] = {
        {kB, 1, 0x40 | 0x04, 0x0B, true, false, true, true, true, OVShareVideo},
        {kB, 5, 0x04, 0x01, true, true, true, false, false, OVShareScreen},
        {kB, 4, 0x10, 0x04, false, true, false, false, false, OVShareWhiteboard},
        {kB, 0, 0x03, 0x02, false, false, false, true, false, OVShareNone},
    };
    OVMeeting meeting;
    for (const auto& c : cases) {
        Orvane::MtgMemberStatus st;
        st.set_member(c.uid);
        st.set_roletype(c.role);
        st.set_memberfstatus(c.fstatus);
        st.set_memberfauthority(c.fauth);
        st.set_name("server name");
        st.set_jointime("2026-12-18 08:00:00");
        auto m = meeting.makeMemberInfoFromMtgMemberStatus(st);
        EXPECT_EQ(m->uid, std::to_string(c.uid));
        EXPECT_EQ(m->name, "server name");
        EXPECT_EQ(m->isHost, c.host) << c.role;
        EXPECT_EQ(m->isAuditor, c.auditor) << c.role;
        EXPECT_EQ(m->allowAudio, c.audio) << c.fauth;
        EXPECT_EQ(m->allowVideo, c.video) << c.fauth;
        EXPECT_EQ(m->allowShare, c.share) << c.fauth;
        EXPECT_EQ(m->sharing, c.sharing) << c.fstatus;
        EXPECT_EQ(m->enterTime, *OVParseMeetingTime("2026-12-18 08:00:00"));
        EXPECT_FALSE(m->isMe());
    }
    Orvane::MtgMemberStatus mine;
    mine.set_member(kHost);
    EXPECT_TRUE(meeting.makeMemberInfoFromMtgMemberStatus(mine)->isMe());
    EXPECT_EQ(meeting.makeMemberInfoFromMtgMemberStatus(mine)->photo, "https://img.invalid/host.png");
}

TEST(MeetingRecords, MeetingTimesAreReadOnlyInTheirOneForm) {
    EXPECT_TRUE(OVParseMeetingTime("2026-01-02 03:04:05"));
    for (const char* bad : {"", "2026-01-02", "2026-01-02 03:04:05x", "02.01.2026 03:04:05"})
        EXPECT_FALSE(OVParseMeetingTime(bad)) << bad;
}

TEST_F(ParlenBridge, GridModeIsOffUntilSaved) {
    platform::UserDefaults::standardUserDefaults()->removeObjectForKey(OVMeetingConfigUtil::kGridViewModeKey);
    EXPECT_FALSE(OVMeetingConfigUtil::isGridViewMode());
    OVMeetingConfigUtil::saveGridViewMode(true);
    EXPECT_TRUE(OVMeetingConfigUtil::isGridViewMode());
    OVMeetingConfigUtil::saveGridViewMode(false);
    EXPECT_FALSE(OVMeetingConfigUtil::isGridViewMode());
}

TEST_F(ParlenBridge, RecentMeetingIdsKeepTheTenLatestMostRecentFirst) {
    auto defaults = platform::UserDefaults::standardUserDefaults();
    defaults->removeObjectForKey(OVMeeting::kMeetingIdListKey);
    for (int i = 1; i <= 10; ++i) OVMeeting::rememberMeetingId(std::to_string(i));
    OVMeeting::rememberMeetingId("4");  // known: moves to the front
    auto ids = defaults->objectForKey(OVMeeting::kMeetingIdListKey);
    ASSERT_EQ(ids.size(), 10u);
    EXPECT_EQ(ids.front(), "4");
    EXPECT_EQ(ids.back(), "1");
    OVMeeting::rememberMeetingId("11");  // new with ten kept: the oldest goes
    ids = defaults->objectForKey(OVMeeting::kMeetingIdListKey);
    ASSERT_EQ(ids.size(), 10u);
    EXPECT_EQ(ids.front(), "11");
    EXPECT_EQ(ids.back(), "2");
}
