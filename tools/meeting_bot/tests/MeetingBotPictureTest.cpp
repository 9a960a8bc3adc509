// Two bots in one meeting on the media road of a whole loopback world, each
// in a program of its own: each is given the other's video, decodes it and
// tells its last picture as a grid of colours, which is the other's pattern;
// a member without video has no picture. A bot that leaves is no longer
// given, and one that comes back is given his pattern again as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/dispatch/MainLoop.h"
#include "service_middleware/proto/orvane_meeting.pb.h"
#include "testing/TempDir.h"
#include "tools/app_pages/AppPeers.h"
#include "testing/media_room/MediaRoad.h"
#include "tools/meeting_bot/BotPattern.h"
#include "tools/meeting_bot/MeetingBotProcess.h"
#include "testing/meeting_peer/MeetingPeer.h"

namespace orvane::testing::bot {
namespace {

using namespace std::chrono_literals;

// The runner's world with a host and two bots who each have an account; the
// bots' programs run with the world's settings as the runner hands them.
class BotPictures : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peers.start());
        host = peers.addUser("host", "host-password", "host");
        firstUid = peers.addUser("first", "first-password", "member first");
        secondUid = peers.addUser("second", "second-password", "member second");
    }
    void TearDown() override {
        for (auto* bot : {first.get(), second.get()})
            if (bot && HasFailure())
                std::fprintf(stderr, "--- log of bot %llu:\n%s\n", static_cast<unsigned long long>(bot->uid()),
                             bot->logTail().c_str());
        first.reset();
        second.reset();
        peers.stop();
        platform::drainMainQueue();
    }

    std::unique_ptr<MeetingBotProcess> startBot(std::uint64_t uid) {
        MeetingBotOptions o;
        o.uid = uid;
        o.account = uid == firstUid ? "first" : "second";
        o.password = o.account + "-password";
        o.nickname = "bot " + std::to_string(uid);
        o.dataRoot = dir.path() / std::to_string(uid);
        o.logFile = dir.path() / (std::to_string(uid) + ".log");
        o.settings = peers.environment();
        o.bound = 60s;
        auto bot = std::make_unique<MeetingBotProcess>(ORVANE_MEETING_BOT_PATH, o);
        EXPECT_TRUE(bot->started()) << bot->lastError();
        return bot;
    }
    std::uint64_t meetingOfHost() {
        orvane::meeting::MeetingJumpstartReq q;
        q.set_uid(host);
        auto a = peers.meetings().handle("orvane_meeting", "vmtgMtgmgrMeetingJumpstart", q.SerializeAsString());
        orvane::meeting::MeetingJumpstartRes r;
        EXPECT_TRUE(r.ParseFromString(a.data));
        return r.meetingid();
    }
    // Polls the bot until it has a picture of `uid` (the bot answers each
    // question at once; the wait is for the room and the decoder).
    static std::optional<PictureGrid> pictureOf(MeetingBotProcess& bot, const std::string& uid) {
        std::optional<PictureGrid> grid;
        platform::drainMainQueueUntil([&] { return (grid = bot.picture(uid)).has_value(); }, 60s);
        return grid;
    }

    TempDir dir{"bot-pictures"};
    AppPeers peers{"1032837259"};
    std::uint64_t host = 0, firstUid = 0, secondUid = 0;
    std::unique_ptr<MeetingBotProcess> first, second;
};

TEST_F(BotPictures, EachBotTellsThePatternItDecodedOfTheOthersVideo) {
    const std::string meeting = std::to_string(meetingOfHost());
    first = startBot(firstUid);
    second = startBot(secondUid);
    ASSERT_TRUE(first->started() && second->started());
    ASSERT_EQ(first->join(meeting), 0) << first->lastError();
    ASSERT_EQ(second->join(meeting), 0) << second->lastError();

    for (auto [bot, other] : {std::pair{second.get(), firstUid}, std::pair{first.get(), secondUid}}) {
        SCOPED_TRACE("the picture of " + std::to_string(other));
        const auto grid = pictureOf(*bot, std::to_string(other));
        ASSERT_TRUE(grid) << "videos given: " << bot->remoteVideos().size();
        // The size its publishing mode codes (not its camera's 640 x 360).
        EXPECT_EQ(grid->width, 800);
        EXPECT_EQ(grid->height, 480);
        ASSERT_EQ(grid->cols, 8);
        ASSERT_EQ(grid->rows, 8);
        // The quadrants' rows (the band with its moving bar and the time
        // code's strip change from picture to picture).
        for (int row : {0, 1, 2, 5, 6})
            for (int col = 0; col < grid->cols; ++col) {
                const Rgb want = patternColourAt(grid->centreX(col), grid->centreY(row), 0);
                const Rgb got = grid->at(col, row);
                EXPECT_LE(colourDistance(got, want), 40)
                    << "cell " << col << "," << row << ": " << got.r << "," << got.g << "," << got.b << " for "
                    << want.r << "," << want.g << "," << want.b;
            }
    }
    // Nobody of that uid is in the room: no picture.
    EXPECT_FALSE(second->picture("7099"));
}

// The pattern the way the first join published it: the mode's 800 x 480
// and the quadrants' colours.
void expectThePattern(const PictureGrid& grid) {
    EXPECT_EQ(grid.width, 800);
    EXPECT_EQ(grid.height, 480);
    for (int row : {0, 1, 2, 5, 6})
        for (int col = 0; col < grid.cols; ++col)
            EXPECT_LE(colourDistance(grid.at(col, row), patternColourAt(grid.centreX(col), grid.centreY(row), 0)), 40)
                << "cell " << col << "," << row;
}

TEST_F(BotPictures, ABotThatLeavesAndComesBackIsSeenAsBefore) {
    const std::string meeting = std::to_string(meetingOfHost());
    first = startBot(firstUid);
    second = startBot(secondUid);
    ASSERT_TRUE(first->started() && second->started());
    ASSERT_EQ(first->join(meeting), 0) << first->lastError();
    ASSERT_EQ(second->join(meeting), 0) << second->lastError();
    auto grid = pictureOf(*second, std::to_string(firstUid));
    ASSERT_TRUE(grid);
    expectThePattern(*grid);

    // He leaves: the room no longer gives his video.
    ASSERT_TRUE(first->leave()) << first->lastError();
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return !second->picture(std::to_string(firstUid)); }, 60s))
        << "his video is still given after he left";

    // He comes back: his pattern again, as the first time.
    ASSERT_EQ(first->join(meeting), 0) << first->lastError();
    grid = pictureOf(*second, std::to_string(firstUid));
    ASSERT_TRUE(grid) << "videos given: " << second->remoteVideos().size();
    expectThePattern(*grid);
}

// A member who joins once the others publish gets in: the room's list of
// their streams is told to those in the room, not to a client that has
// only connected (whose engine would take it for its own join and refuse
// the join it then makes).
TEST_F(BotPictures, ABotThatJoinsAfterTheOtherPublishesGetsIn) {
    const std::string meeting = std::to_string(meetingOfHost());
    first = startBot(firstUid);
    second = startBot(secondUid);
    ASSERT_TRUE(first->started() && second->started());
    ASSERT_EQ(first->join(meeting), 0) << first->lastError();
    // The road has wired his publication (and told the room's list) before
    // the other joins.
    ASSERT_TRUE(platform::drainMainQueueUntil(
        [&] { return peers.mediaRoad().members(first->mediaRoom()).count(first->mediaUid()) != 0; }, 60s));
    ASSERT_EQ(second->join(meeting), 0) << second->lastError();
    const auto grid = pictureOf(*second, std::to_string(firstUid));
    ASSERT_TRUE(grid) << "videos given: " << second->remoteVideos().size();
    expectThePattern(*grid);
}

}  // namespace
}  // namespace orvane::testing::bot
