// The runner's bots, each the real bot program on the world's real peers,
// follow the demo user's meetings: one joins once he is in the meeting's
// chat room, leaves when the meeting ends, and once the host removed it
// stays out of that meeting while it joins his next one.
#include <gtest/gtest.h>

#include <unistd.h>

#include "service_middleware/proto/orvane_meeting.pb.h"
#include "testing/TempDir.h"
#include "testing/app_pages/AppPeers.h"
#include "testing/app_pages/BotCrew.h"
#include "testing/meeting_peer/MeetingPeer.h"
#include "testing/messaging_peer/MessagingPeer.h"

namespace {

namespace ovm = orvane::meeting;
using orvane::testing::AppPeers;
using orvane::testing::BotCrew;

class Crew : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peers.start());
        host = peers.addUser("0086" "13600001234", "pw", "演示用户");
        BotCrew::Options o;
        o.program = ORVANE_MEETING_BOT_PATH;
        o.count = 1;
        o.lookupPorts = peers.lookupPorts();
        o.signallingPort = peers.accessPointPort();
        o.mediaAccessPointPort = peers.mediaAccessPointPort();
        o.dataRoot = dir.path();
        crew = std::make_unique<BotCrew>(o, peers.meetings(), peers.messaging(),
                                         [this](const std::string& s) { said.push_back(s); });
        peers.addMeetingUser(crew->uidOf(0), BotCrew::nicknameOf(0));
        std::string error;
        ASSERT_TRUE(crew->start(error)) << error;
    }
    void TearDown() override {
        crew.reset();
        peers.stop();
    }

    // A meeting the host starts; its chat room.
    std::pair<std::uint64_t, std::uint32_t> start() {
        ovm::MeetingJumpstartReq q;
        q.set_uid(host);
        ovm::MeetingJumpstartRes r;
        EXPECT_TRUE(r.ParseFromString(
            peers.meetings().handle("orvane_meeting", "vmtgMtgmgrMeetingJumpstart", q.SerializeAsString()).data));
        return {r.meetingid(), std::uint32_t(r.roomid())};
    }
    template <class Req>
    void asHost(const char* function, std::uint64_t meeting, std::uint64_t member = 0) {
        Req q;
        q.set_uid(host);
        q.set_meetingid(meeting);
        if constexpr (std::is_same_v<Req, ovm::MeetingKickoffReq>) q.set_member(member);
        peers.meetings().handle("orvane_meeting", function, q.SerializeAsString());
    }
    bool botInRoom(std::uint32_t room) { return peers.messaging().members(room).count(crew->uidOf(0)) != 0; }

    orvane::testing::TempDir dir{"bot-crew"};
    AppPeers peers{"1032837259"};
    std::uint64_t host = 0;
    std::unique_ptr<BotCrew> crew;
    std::vector<std::string> said;
};

TEST_F(Crew, ABotFollowsTheHostsMeetingsInAndOut) {
    auto [first, firstRoom] = start();
    // Started, but the host is not in it yet: the bot waits.
    crew->follow(host);
    EXPECT_EQ(crew->meetingOf(0), 0u);

    peers.messaging().seedMembers(firstRoom, host, 1);
    crew->follow(host);
    ASSERT_EQ(crew->meetingOf(0), first) << (said.empty() ? "" : said.back());
    EXPECT_TRUE(botInRoom(firstRoom));
    EXPECT_TRUE(peers.meetings().meeting(first)->members.count(crew->uidOf(0)));

    // The host ends it: the bot leaves its chat room.
    asHost<ovm::MeetingEndReq>("vmtgMtgmgrMeetingEnd", first);
    crew->follow(host);
    EXPECT_EQ(crew->meetingOf(0), 0u);
    EXPECT_FALSE(botInRoom(firstRoom));

    // The next meeting: in, removed by the host, out, and not back.
    auto [second, secondRoom] = start();
    peers.messaging().seedMembers(secondRoom, host, 1);
    crew->follow(host);
    ASSERT_EQ(crew->meetingOf(0), second);
    asHost<ovm::MeetingKickoffReq>("vmtgMtgmgrMeetingKickoff", second, crew->uidOf(0));
    crew->follow(host);
    EXPECT_EQ(crew->meetingOf(0), 0u);
    EXPECT_FALSE(botInRoom(secondRoom));
    crew->follow(host);
    EXPECT_EQ(crew->meetingOf(0), 0u);
    EXPECT_FALSE(peers.meetings().meeting(second)->members.count(crew->uidOf(0)));
}

}  // namespace
