// The runner's bots, each the real bot program on the world's real peers,
// follow the demo user's meetings: one joins once he is in the meeting's
// chat room, leaves when the meeting ends, and once the host removed it
// stays out of that meeting while it joins his next one. A bot whose
// process is killed leaves, and the others stay.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include <nlohmann/json.hpp>

#include "service_middleware/proto/orvane_meeting.pb.h"
#include "testing/HttpTestServer.h"
#include "testing/TempDir.h"
#include "testing/WaitUntil.h"
#include "tools/app_pages/AppPeers.h"
#include "tools/app_pages/BotCrew.h"
#include "tools/meeting_bot/BotPattern.h"
#include "tools/meeting_bot/MeetingBotProcess.h"
#include "testing/media_room/MediaRoad.h"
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
        host = peers.addUser(
            "0086"
            "13600001234",
            "pw", "演示用户");
        BotCrew::Options o;
        o.program = ORVANE_MEETING_BOT_PATH;
        o.count = bots;
        o.addUser = [this](const std::string& account, const std::string& password, const std::string& nick,
                           std::uint64_t uid) { return peers.addUser(account, password, nick, uid); };
        o.dataRoot = dir.path();
        o.mediaRoad = &peers.mediaRoad();
        o.settings = peers.environment();
        o.userToneHz = userToneHz;
        crew = std::make_unique<BotCrew>(o, peers.meetings(), peers.messaging(),
                                         [this](const std::string& s) { said.push_back(s); });
        std::string error;
        ASSERT_TRUE(crew->start(error)) << error;
    }
    void TearDown() override {
        if (HasFailure() && crew) {
            for (const auto& line : said) std::fprintf(stderr, "crew: %s\n", line.c_str());
            for (int i = 0; i < bots; ++i) {
                const auto log = dir.path() / ("bot-" + std::to_string(crew->uidOf(i))) / "bot.log";
                std::ifstream in(log);
                const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
                std::fprintf(stderr, "--- log of %s:\n%s\n", BotCrew::nicknameOf(i).c_str(),
                             text.substr(text.size() > 8000 ? text.size() - 8000 : 0).c_str());
            }
        }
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
    bool botInRoom(std::uint32_t room, int index = 0) {
        return peers.messaging().members(room).count(crew->uidOf(index)) != 0;
    }
    bool saidLine(const std::string& line) { return std::find(said.begin(), said.end(), line) != said.end(); }

    int bots = 1;
    double userToneHz = 0;  // the crew is not told the user's tone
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
    // It runs with the world's settings, as the program does: its engine asks
    // the world's remote configuration for its media session.
    EXPECT_TRUE(orvane::testing::waitUntil([&] {
        for (const auto& r : peers.remoteConfig().requests()) {
            const auto body = nlohmann::json::parse(r.body, nullptr, false);
            if (body.is_object() && body.contains("profiles") &&
                body["profiles"].value("uid", std::string()) == std::to_string(crew->uidOf(0)))
                return true;
        }
        return false;
    })) << peers.remoteConfig().requests().size()
        << " remote configuration queries";
    const auto& media = peers.mediaRoad();
    const std::string firstMedia = crew->mediaRoomOf(0);
    const std::uint32_t mediaUid = crew->mediaUidOf(0);
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return media.members(firstMedia).count(mediaUid) != 0; }));

    // The host ends it: the bot's own session is told (the runner says he
    // was put out) and the bot leaves its chat room.
    asHost<ovm::MeetingEndReq>("vmtgMtgmgrMeetingEnd", first);
    EXPECT_TRUE(orvane::testing::waitUntil([&] {
        crew->follow(host);
        return crew->meetingOf(0) == 0;
    }));
    EXPECT_TRUE(saidLine("测试机器人 was put out of meeting " + std::to_string(first) + " (会议已结束)"))
        << (said.empty() ? "" : said.back());
    EXPECT_FALSE(botInRoom(firstRoom));

    // The next meeting: in, removed by the host, out, and not back.
    auto [second, secondRoom] = start();
    peers.messaging().seedMembers(secondRoom, host, 1);
    crew->follow(host);
    ASSERT_EQ(crew->meetingOf(0), second);
    // He publishes in the second meeting's media room, and the first one's
    // lists him no more.
    const std::string secondMedia = crew->mediaRoomOf(0);
    EXPECT_NE(secondMedia, firstMedia);
    EXPECT_TRUE(orvane::testing::waitUntil(
        [&] { return media.members(secondMedia).count(mediaUid) != 0 && media.listed(secondMedia).size() >= 2; }));
    EXPECT_EQ(media.members(firstMedia).count(mediaUid), 0u);
    asHost<ovm::MeetingKickoffReq>("vmtgMtgmgrMeetingKickoff", second, crew->uidOf(0));
    crew->follow(host);
    EXPECT_EQ(crew->meetingOf(0), 0u);
    EXPECT_FALSE(botInRoom(secondRoom));
    crew->follow(host);
    EXPECT_EQ(crew->meetingOf(0), 0u);
    EXPECT_FALSE(peers.meetings().meeting(second)->members.count(crew->uidOf(0)));
}

class CrewOfThree : public Crew {
protected:
    CrewOfThree() { bots = 3; }
};

TEST_F(CrewOfThree, ABotWhoseProcessEndsLeavesTheRoomAndTheOthersStay) {
    auto [meeting, room] = start();
    peers.messaging().seedMembers(room, host, 1);
    // Each bot joins on the crew's looks (one that could not may try again).
    ASSERT_TRUE(orvane::testing::waitUntil(
        [&] {
            crew->follow(host);
            return crew->meetingOf(0) == meeting && crew->meetingOf(1) == meeting && crew->meetingOf(2) == meeting;
        },
        std::chrono::seconds(60)))
        << (said.empty() ? "" : said.back());
    // The media road has him among the members of the room he publishes in.
    const auto& media = peers.mediaRoad();
    const std::string mediaRoom = crew->mediaRoomOf(1);
    const std::uint32_t mediaUid = crew->mediaUidOf(1);
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return media.members(mediaRoom).count(mediaUid) != 0; },
                                           std::chrono::seconds(60)));
    ASSERT_GT(crew->pidOf(1), 0);
    ASSERT_EQ(::kill(crew->pidOf(1), SIGKILL), 0);
    // The crew's next looks find him gone (and write to nobody's pipe), and
    // say how his process ended.
    ASSERT_TRUE(orvane::testing::waitUntil(
        [&] {
            crew->follow(host);
            return saidLine("测试机器人 2 left (its process ended): killed by signal 9 (Killed)");
        },
        std::chrono::seconds(60)))
        << (said.empty() ? "" : said.back());
    EXPECT_EQ(crew->pidOf(1), 0);
    EXPECT_FALSE(botInRoom(room, 1));
    // Nor is he among the meeting's members any more: whoever joins later is
    // not shown him (a nameless member in the room, before).
    EXPECT_FALSE(peers.meetings().meeting(meeting)->members.count(crew->uidOf(1)));
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return media.members(mediaRoom).count(mediaUid) == 0; }));
    EXPECT_TRUE(media.members(mediaRoom).count(crew->mediaUidOf(0)));
    EXPECT_TRUE(peers.messaging().members(room).count(host));
    for (int i : {0, 2}) {
        EXPECT_EQ(crew->meetingOf(i), meeting) << i;
        EXPECT_TRUE(botInRoom(room, i)) << i;
    }
    // The others still follow the host: he ends the meeting, they leave.
    asHost<ovm::MeetingEndReq>("vmtgMtgmgrMeetingEnd", meeting);
    EXPECT_TRUE(orvane::testing::waitUntil([&] {
        crew->follow(host);
        return crew->meetingOf(0) == 0 && crew->meetingOf(2) == 0;
    }));
    for (int i : {0, 2}) {
        EXPECT_EQ(crew->meetingOf(i), 0u) << i;
        EXPECT_FALSE(botInRoom(room, i)) << i;
    }
    EXPECT_EQ(std::count_if(said.begin(), said.end(),
                            [](const std::string& l) { return l.find("(its process ended)") != std::string::npos; }),
              1);
}

class CrewOfTwo : public Crew {
protected:
    CrewOfTwo() { bots = 2; }
};

// The pattern as a bot publishes it: the mode's 800 x 480 and the quadrants'
// colours (the band with its moving bar and the time code's strip left out).
bool looksLikeThePattern(const orvane::testing::bot::PictureGrid& grid) {
    using namespace orvane::testing::bot;
    if (grid.width != 800 || grid.height != 480) return false;
    for (int row : {0, 1, 2, 5, 6})
        for (int col = 0; col < grid.cols; ++col)
            if (colourDistance(grid.at(col, row), patternColourAt(grid.centreX(col), grid.centreY(row), 0)) > 40)
                return false;
    return true;
}

// A member who leaves and comes back while the host stays: the other bot is
// given his picture again and hears tone bursts of his that began after he
// came back.
TEST_F(CrewOfTwo, ABotThatLeavesAndComesBackIsSeenAndHeardAgain) {
    using orvane::testing::waitUntil;
    auto [meeting, room] = start();
    peers.messaging().seedMembers(room, host, 1);
    ASSERT_TRUE(waitUntil(
        [&] {
            crew->follow(host);
            return crew->meetingOf(0) == meeting && crew->meetingOf(1) == meeting;
        },
        std::chrono::seconds(60)))
        << (said.empty() ? "" : said.back());
    const auto seenAndHeardSince = [&](orvane::testing::engine::Clock::time_point since) {
        return waitUntil(
            [&] {
                const auto grid = crew->pictureSeenBy(1, 0);
                if (!grid || !looksLikeThePattern(*grid)) return false;
                const auto onsets = crew->heardOnsetsOf(1);
                return std::any_of(onsets.begin(), onsets.end(), [&](auto t) { return t > since; });
            },
            std::chrono::seconds(60));
    };
    ASSERT_TRUE(seenAndHeardSince(orvane::testing::engine::Clock::now())) << "before he leaves";

    ASSERT_TRUE(crew->rejoin(0)) << (said.empty() ? "" : said.back());
    const auto back = orvane::testing::engine::Clock::now();
    EXPECT_EQ(crew->meetingOf(0), meeting);
    EXPECT_TRUE(botInRoom(room, 0));
    EXPECT_TRUE(seenAndHeardSince(back)) << "after he came back";
    // The crew's next look leaves both where they are.
    crew->follow(host);
    EXPECT_EQ(crew->meetingOf(0), meeting);
    EXPECT_EQ(crew->meetingOf(1), meeting);
}

// A locked meeting keeps the bot out until it gives up; once the host
// unlocks it, the signal that makes a bot come back lets it try again.
TEST_F(Crew, ABotKeptOutOfALockedMeetingTriesAgainWhenAskedToComeBack) {
    using orvane::testing::waitUntil;
    auto [meeting, room] = start();
    peers.messaging().seedMembers(room, host, 1);
    ovm::MeetingLockReq lock;
    lock.set_uid(host);
    lock.set_meetingid(meeting);
    lock.set_opertype(0);
    peers.meetings().handle("orvane_meeting", "vmtgMtgmgrMeetingLock", lock.SerializeAsString());
    const std::string refused = BotCrew::nicknameOf(0) + " could not join meeting " + std::to_string(meeting) +
                                ": meeting join: 3600002 会议已锁定";
    ASSERT_TRUE(waitUntil(
        [&] {
            crew->follow(host);
            return std::count(said.begin(), said.end(), refused) >= 3;
        },
        std::chrono::seconds(60)))
        << (said.empty() ? "" : said.back());
    crew->follow(host);
    EXPECT_EQ(std::count(said.begin(), said.end(), refused), 3) << "it gave up";

    lock.set_opertype(1);
    peers.meetings().handle("orvane_meeting", "vmtgMtgmgrMeetingLock", lock.SerializeAsString());
    crew->follow(host);
    EXPECT_EQ(crew->meetingOf(0), 0u) << "it does not try again by itself";
    EXPECT_TRUE(crew->rejoin(0));
    ASSERT_TRUE(waitUntil(
        [&] {
            crew->follow(host);
            return crew->meetingOf(0) == meeting;
        },
        std::chrono::seconds(60)))
        << (said.empty() ? "" : said.back());
    EXPECT_TRUE(botInRoom(room));
}

// The last line the crew said of what bot `index` hears (after "hears "),
// empty when none.
std::string lastHears(const std::vector<std::string>& said, int index) {
    const std::string head = BotCrew::nicknameOf(index) + " hears ";
    for (auto it = said.rbegin(); it != said.rend(); ++it)
        if (it->rfind(head, 0) == 0) return it->substr(head.size());
    return {};
}

// What a bot hears, as the runner says it: each line says whether the
// user's own sound came, apart from the bots' tones and at its own level;
// a line is said when that changes, not with each pause between bursts;
// and a bot that is gone is no longer heard. The user is a bot's program
// signed in as the host, speaking a tone that is none of the crew's (the
// crew is not told it), softer than the bots.
TEST_F(CrewOfThree, WhatABotHearsIsSaidWhenItChangesWithTheUsersOwnSoundAndNotOfOneGone) {
    using orvane::testing::waitUntil;
    // The host is the user, signed in by the bot's program.
    host = peers.addUser("the-user", "pw", "演示用户");
    auto [meeting, room] = start();
    orvane::testing::bot::MeetingBotOptions o;
    o.uid = host;
    o.account = "the-user";
    o.password = "pw";
    o.nickname = "演示用户";
    // Softer than a bot, as a voice under the bots' tones may be.
    o.toneHz = 1500;
    o.speakingAmplitude = 0.1;
    o.dataRoot = dir.path() / "user";
    o.logFile = o.dataRoot / "user.log";
    o.settings = peers.environment();
    std::filesystem::create_directories(o.dataRoot);
    orvane::testing::bot::MeetingBotProcess user(ORVANE_MEETING_BOT_PATH, o);
    ASSERT_TRUE(user.started()) << user.lastError();
    ASSERT_EQ(user.join(std::to_string(meeting)), 0) << user.lastError();
    ASSERT_TRUE(user.speak(true));
    const std::string first = BotCrew::nicknameOf(0), second = BotCrew::nicknameOf(1);
    auto hearsAll = [&](int index, const std::string& other, double otherHz) {
        const std::string line = lastHears(said, index);
        return line.rfind("the user's sound (level ", 0) == 0 &&
               line.find(other + " (" + std::to_string(std::lround(otherHz)) + " Hz, level ") != std::string::npos;
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            crew->follow(host);
            return hearsAll(0, second, BotCrew::toneOf(1)) && hearsAll(1, first, BotCrew::toneOf(0));
        },
        std::chrono::seconds(120)))
        << first << " hears " << lastHears(said, 0) << "; " << second << " hears " << lastHears(said, 1);
    // His sound at its own level, not the loudest of the mix: his tone is
    // as loud as a bot's, and heard as such.
    {
        const std::string line = lastHears(said, 0);
        const double own = std::stod(line.substr(std::string("the user's sound (level ").size()));
        EXPECT_GT(own, 0.01) << line;
    }

    // While nothing changes, nothing more is said (a line a second, before),
    // once the sound has settled after the joins.
    auto followFor = [&](std::chrono::seconds span) {
        const auto until = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < until) {
            crew->follow(host);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    };
    followFor(std::chrono::seconds(10));
    const std::size_t steady = said.size();
    followFor(std::chrono::seconds(20));
    const auto hearsLines = std::count_if(said.begin() + std::ptrdiff_t(steady), said.end(),
                                          [](const std::string& l) { return l.find(" hears ") != std::string::npos; });
    // A line a second was 60. The user's tone has nothing below 750 Hz,
    // which a bot's noise suppressor takes down by 24-30 dB while an echo
    // estimate stands beside it, so what a bot hears of him may change a
    // few times more on a loaded machine (five lines once).
    EXPECT_LE(hearsLines, 6) << "of three bots in 20 s with nothing changed";

    // The second bot gone: the first says at its next listen that it hears
    // the user and the third alone (it heard him for three listens more,
    // before), and not one line of it names him after he left.
    const std::string third = BotCrew::nicknameOf(2);
    ASSERT_EQ(::kill(crew->pidOf(1), SIGKILL), 0);
    const auto leftLine = [&] {
        return std::find_if(said.begin(), said.end(), [&](const std::string& l) {
            return l.rfind(second + " left (its process ended)", 0) == 0;
        });
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            crew->follow(host);
            return leftLine() != said.end();
        },
        std::chrono::seconds(60)));
    for (int look = 0; look < 10; ++look) {  // two listens
        crew->follow(host);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    {
        const std::string line = lastHears(said, 0);
        EXPECT_EQ(line.find(second), std::string::npos) << first << " hears " << line;
        EXPECT_NE(line.find(third + " ("), std::string::npos) << first << " hears " << line;
    }
    for (auto it = leftLine(); it != said.end(); ++it)
        if (it->rfind(first + " hears ", 0) == 0) {
            EXPECT_EQ(it->find(second), std::string::npos) << *it;
        }
    // Him silent too, the first bot says it hears the third and none of his.
    ASSERT_TRUE(user.speak(false));
    EXPECT_TRUE(waitUntil(
        [&] {
            crew->follow(host);
            const std::string line = lastHears(said, 0);
            return line.rfind(third + " (", 0) == 0 && line.find(second) == std::string::npos && line.size() > 24 &&
                   line.substr(line.size() - 24) == "; no sound of the user's";
        },
        std::chrono::seconds(60)))
        << first << " hears " << lastHears(said, 0);
    user.leave();
}

// The log service's ask of a user signed in before his first meeting: his
// program's log upload has not started (it starts with his messaging
// sign-in, which the meeting makes), so he is asked once he is in one, and
// his program acknowledges the task; in the meeting or after it he is
// asked at once. The user is the crew's bot, signed in from its start.
TEST_F(Crew, AnAskForLogsBeforeTheFirstMeetingIsMadeOnceTheProgramHearsIt) {
    using orvane::testing::waitUntil;
    const std::uint64_t uid = crew->uidOf(0);
    ASSERT_TRUE(waitUntil([&] { return peers.signedIn().count(uid) != 0; })) << "the bot is not signed in";
    EXPECT_FALSE(peers.logServiceReaches(uid));
    EXPECT_EQ(peers.askForLogsWhenReached(uid), 0u) << "asked though his program cannot hear it";
    EXPECT_TRUE(peers.followLogAsks().empty());

    auto [meeting, room] = start();
    peers.messaging().seedMembers(room, host, 1);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> asked;
    ASSERT_TRUE(waitUntil(
        [&] {
            crew->follow(host);
            for (const auto& a : peers.followLogAsks()) asked.push_back(a);
            return !asked.empty();
        },
        std::chrono::seconds(60)))
        << (said.empty() ? "" : said.back());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, uid);
    const std::uint64_t task = asked[0].second;
    ASSERT_NE(task, 0u);
    EXPECT_TRUE(waitUntil([&] {
        const auto acks = peers.logTasksAcknowledged();
        return std::find(acks.begin(), acks.end(), task) != acks.end();
    })) << "his program did not take the task";

    // After the meeting he is reached at once.
    asHost<ovm::MeetingEndReq>("vmtgMtgmgrMeetingEnd", meeting);
    ASSERT_TRUE(waitUntil([&] {
        crew->follow(host);
        return crew->meetingOf(0) == 0;
    }));
    EXPECT_TRUE(peers.logServiceReaches(uid));
    EXPECT_NE(peers.askForLogsWhenReached(uid), 0u);

    // His program ended, he is signed in no more.
    ASSERT_EQ(::kill(crew->pidOf(0), SIGKILL), 0);
    EXPECT_TRUE(waitUntil([&] { return peers.signedIn().count(uid) == 0; }));
}

}  // namespace
