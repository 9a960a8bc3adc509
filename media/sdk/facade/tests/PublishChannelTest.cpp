// The publish channel over the real engine and transport, joined in the
// loopback room: publishing alone sends the layout that shows only this
// user, sized by the remote ladder for the play type and mode; live and
// audio interactions send their layouts to the live gateway; mode changes
// keep to the ladder; the records start from their built-in values and
// take the audio profile from the stored settings or the play type.
#include "media/sdk/facade/tests/FacadeFixture.h"

#include <array>
#include <cmath>
#include <functional>
#include <tuple>

#include "media/engine/audio/tests/AudioTestSupport.h"
#include "media/engine/base/tests/LogCapture.h"
#include "media/transport/info/UserInfo.h"
#include "testing/media_peer/UplinkLiveVgPeer.h"

using namespace facade_test;
using orvane::testing::waitUntil;
namespace peer = orvane::testing::media;

namespace {

constexpr uint32_t kChannelId = 1, kOwner = 2, kUniq = 3, kMicNo = 4, kLayoutH = 5, kLayoutW = 6, kLayoutX = 7,
                   kLayoutY = 8, kGlobalH = 9, kGlobalW = 10;

std::set<uint64_t> uids(std::initializer_list<uint64_t> list) { return list; }

// Lines handed out so far that hold the fragment.
size_t count(LogCapture& log, const std::string& fragment) {
    EXPECT_TRUE(log.flush());
    size_t n = 0;
    for (const auto& l : log.lines()) n += l.text.find(fragment) != std::string::npos;
    return n;
}

class PublishChannelTest : public FacadeTest {
protected:
    void SetUp() override {
        FacadeTest::SetUp();
        ASSERT_TRUE(waitUntil([&] { return ap.logins() >= 1; }, kLong));
        engine->setRoomConfig(1, 1);
    }
    // Joins room 500; the channel knows the room and the own uid.
    void join() {
        ASSERT_EQ(engine->joinRoom("media-token", "500", "alice"), 0);
        ASSERT_TRUE(platform::drainMainQueueUntil([&] { return engine->myUid() != 0; }, kLong));
        ASSERT_TRUE(waitUntil([] { return UserInfo::instance()->isMediaJoined(); }, kLong));
        room.listStreams("500", 4242, {{"15_bob_a", 7, 2, "bob"}});
        ASSERT_TRUE(platform::drainMainQueueUntil([&] { return channel().uid() != 0; }, kLong));
        me = channel().uid();
    }
    VoltanePublishChannel& channel() { return *engine->getPublishChannel(); }
    // The n-th start request the gateway received for the channel.
    std::optional<peer::LiveVgRequest> start(const std::string& channelId, size_t n) {
        std::optional<peer::LiveVgRequest> found;
        waitUntil(
            [&] {
                size_t seen = 0;
                for (const auto& r : gateway.starts())
                    if (r.channelId == channelId && seen++ == n) return found = r, true;
                return false;
            },
            kLong);
        return found;
    }
    size_t starts(const std::string& channelId) {
        size_t n = 0;
        for (const auto& r : gateway.starts()) n += r.channelId == channelId;
        return n;
    }

    peer::UplinkLiveVgPeer gateway{ap};
    uint64_t me = 0;
};

TEST_F(PublishChannelTest, PublishingAloneSendsTheLayoutOfTheUserAlone) {
    // Before any publish the records hold their built-in values.
    auto info = channel().getCurrentPublishInfo();
    EXPECT_EQ(info->frameRate(), 24u);
    EXPECT_EQ(info->bitrate(), 1000u);
    EXPECT_EQ(sz(info->encodeSize()), "960x544");
    EXPECT_EQ(info->encodeType(), 1);
    EXPECT_FALSE(info->hardwareEncoder());
    EXPECT_EQ(info->playType(), -1);
    EXPECT_EQ(info->publishMode(), -1);
    EXPECT_EQ(info->publishOrientation(), 1);
    EXPECT_EQ(info->cameraPosition(), 2);
    EXPECT_EQ(channel().videoConfig().encodeMaxBitrate, 1000u);
    EXPECT_EQ(channel().videoConfig().encodeMinBitrate, 0u);
    EXPECT_EQ(channel().audioConfig().mode, 0);

    // Without the own uid and room nothing is published.
    EXPECT_EQ(channel().startSinglePublish(0, 2), -1);
    EXPECT_FALSE(channel().isPublishing());
    EXPECT_EQ(channel().stopSinglePublish(), 0);

    join();
    LogCapture log(LOG_DEBUG);
    ASSERT_EQ(channel().startSinglePublish(0, 2), 0);
    EXPECT_TRUE(channel().isPublishing());
    EXPECT_TRUE(channel().isOwner());
    // Mode 2 of the single publisher's ladder: 640x480 at 15 fps, 400 kbit/s.
    info = channel().getCurrentPublishInfo();
    EXPECT_EQ(sz(info->encodeSize()), "640x480");
    EXPECT_EQ(info->frameRate(), 15u);
    EXPECT_EQ(info->bitrate(), 400u);
    EXPECT_EQ(info->playType(), 0);
    EXPECT_EQ(info->publishMode(), 2);
    EXPECT_EQ(count(log, "startPublish channelId=500, layout={YPublishLayoutConfig:channelId=500, onwer=1, uniq=0"),
              1u);

    auto r = start("500", 0);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->seat[kChannelId], "500");
    EXPECT_EQ(r->seat[kOwner], "1");
    EXPECT_EQ(r->seat[kUniq], "0");
    EXPECT_EQ(r->seat[kLayoutW], "640");
    EXPECT_EQ(r->seat[kLayoutH], "480");
    EXPECT_EQ(r->seat[kLayoutX], "0");
    EXPECT_EQ(r->seat[kGlobalW], "0");
    EXPECT_EQ(r->speakers, uids({me}));
    ASSERT_EQ(r->streams.size(), 1u);  // video only: no audio was switched on
    EXPECT_EQ(r->streams.begin()->rfind("v_", 0), 0u);

    EXPECT_EQ(channel().stopSinglePublish(), 0);
    EXPECT_FALSE(channel().isPublishing());
    EXPECT_FALSE(channel().isOwner());
    ASSERT_TRUE(waitUntil([&] { return !gateway.stops().empty(); }, kLong));
    EXPECT_EQ(gateway.stops().back().channelId, "500");
}

// A mode outside the ladder changes nothing; a listed one resizes the
// publication and sends the new layout; leaving the room stops the publish.
TEST_F(PublishChannelTest, ModeChangesKeepToTheLadderAndLeavingStopsThePublish) {
    // Not publishing: the mode is only stored.
    EXPECT_EQ(channel().updatePublishMode(3), 0);
    EXPECT_EQ(channel().mMode(), 3);
    EXPECT_EQ(channel().updatePublishMode(3), 0);  // the same again: ignored

    join();
    ASSERT_EQ(channel().startSinglePublish(0, 2), 0);
    ASSERT_TRUE(start("500", 0));
    const auto modes = channel().getPublishMode(0);
    EXPECT_EQ(modes.size(), 3u);
    EXPECT_EQ(modes.count(9), 0u);
    EXPECT_EQ(channel().getPublishMode(2).size(), 5u);  // play type 2 is the screen ladder
    EXPECT_EQ(channel().getDefaultPublishMode(2), 3);

    EXPECT_EQ(channel().updatePublishMode(9), 0);
    EXPECT_EQ(channel().mMode(), 2);
    EXPECT_EQ(sz(channel().getCurrentPublishInfo()->encodeSize()), "640x480");

    EXPECT_EQ(channel().updatePublishMode(3), 0);
    EXPECT_EQ(channel().mMode(), 3);
    EXPECT_EQ(sz(channel().getCurrentPublishInfo()->encodeSize()), "800x480");
    auto r = start("500", 1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->seat[kLayoutW], "800");
    EXPECT_EQ(r->seat[kOwner], "1");

    const size_t stops = gateway.stops().size();
    EXPECT_EQ(engine->leaveRoom(), 0);
    EXPECT_FALSE(channel().isPublishing());
    ASSERT_TRUE(waitUntil([&] { return gateway.stops().size() > stops; }, kLong));
    EXPECT_EQ(gateway.stops().back().channelId, "500");
}

TEST_F(PublishChannelTest, ClearingTheRoomStopsThePublishFirst) {
    join();
    ASSERT_EQ(channel().startSinglePublish(0, 2), 0);
    ASSERT_TRUE(start("500", 0));
    const size_t stops = gateway.stops().size();
    LogCapture log(LOG_DEBUG);
    channel().setChannel("");
    EXPECT_FALSE(channel().isPublishing());
    EXPECT_EQ(channel().mChannelId(), "");
    EXPECT_EQ(count(log, "inner stopPublish before leaveChannel"), 1u);
    ASSERT_TRUE(waitUntil([&] { return gateway.stops().size() > stops; }, kLong));
    EXPECT_EQ(gateway.stops().back().channelId, "500");
    // Nothing published: the room is only forgotten.
    channel().setChannel("");
    EXPECT_EQ(count(log, "inner stopPublish before leaveChannel"), 1u);
}

// Leaving the room forgets the room and the own uid before the media engine
// leaves it, so the publication is stopped while the engine is still in the
// room the stop names.
TEST_F(PublishChannelTest, LeavingForgetsTheRoomBeforeTheEngineLeavesIt) {
    join();
    ASSERT_EQ(channel().startSinglePublish(0, 2), 0);
    ASSERT_TRUE(start("500", 0));
    LogCapture log(LOG_DEBUG);
    EXPECT_EQ(engine->leaveRoom(), 0);
    EXPECT_FALSE(channel().isPublishing());
    EXPECT_EQ(channel().mChannelId(), "");
    EXPECT_EQ(channel().uid(), 0u);
    ASSERT_TRUE(log.flush());
    // The media lines of the leave in the order they were written: the
    // bridge's leave, the channel's stop, the engine's leave.
    const std::vector<std::string> steps = {"leaveChannels", "stopPublish channelId=500", "leaveChannel"};
    std::string seen;
    size_t step = 0;
    for (const auto& l : log.lines()) {
        if (l.module != LOG_MODULE_SDK) continue;
        seen += l.text + "\n";
        const std::string& want = step < steps.size() ? steps[step] : std::string();
        if (!want.empty() && l.text.size() >= want.size() &&
            l.text.compare(l.text.size() - want.size(), want.size(), want) == 0)
            ++step;
    }
    EXPECT_EQ(step, steps.size()) << seen;
}

TEST_F(PublishChannelTest, LiveInteractionSendsEachEntrysLayout) {
    auto entry = [](const std::string& id, bool owner, uint32_t layer, VoltaneRect rect) {
        return VoltaneChannelLayout::initWithChannelId(id, owner, layer, rect);
    };
    // Refused layouts.
    EXPECT_EQ(channel().startLiveInteract(nullptr), -1);
    EXPECT_EQ(channel().startLiveInteract(VoltaneLayout::initWithSize({1280, 720}, {}, {7})), -1);
    EXPECT_EQ(channel().startLiveInteract(
                  VoltaneLayout::initWithSize({1280, 720}, {entry("500", true, 0, {0, 0, 640, 480})}, {})),
              -1);
    EXPECT_FALSE(channel().isPublishing());

    join();
    // One entry not yet publishing: a publish of its own, unique.
    ASSERT_EQ(channel().startLiveInteract(VoltaneLayout::initWithSize(
                  {1280.9, 720.5}, {entry("500", true, 2, {10.7, 20.2, 640.9, 480.1})}, {me, 7})),
              0);
    EXPECT_TRUE(channel().isPublishing());
    EXPECT_TRUE(channel().isOwner());
    EXPECT_EQ(channel().mPlayType(), 1);
    auto r = start("500", 0);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->seat[kUniq], "1");
    EXPECT_EQ(r->seat[kMicNo], "2");
    EXPECT_EQ(r->seat[kLayoutX], "10");
    EXPECT_EQ(r->seat[kLayoutY], "20");
    EXPECT_EQ(r->seat[kLayoutW], "640");
    EXPECT_EQ(r->seat[kLayoutH], "480");
    EXPECT_EQ(r->seat[kGlobalW], "1280");
    EXPECT_EQ(r->seat[kGlobalH], "720");
    EXPECT_EQ(r->speakers, uids({me, 7}));

    // Two entries: one update for each, in order, and no new publish.
    LogCapture log(LOG_DEBUG);
    ASSERT_EQ(channel().startLiveInteract(VoltaneLayout::initWithSize(
                  {1280, 720}, {entry("500", true, 0, {0, 0, 640, 720}), entry("600", false, 1, {640, 0, 640, 720})},
                  {me, 8})),
              0);
    EXPECT_TRUE(channel().isOwner());
    EXPECT_EQ(count(log, "startLiveInteract layout="), 2u);
    EXPECT_EQ(count(log, "startPublish channelId="), 0u);
    r = start("500", 1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->seat[kUniq], "0");
    EXPECT_EQ(r->seat[kLayoutW], "640");
    EXPECT_EQ(r->seat[kLayoutH], "720");
    auto other = start("600", 0);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->seat[kOwner], "0");
    EXPECT_EQ(other->seat[kMicNo], "1");
    EXPECT_EQ(other->seat[kLayoutX], "640");
    EXPECT_EQ(other->speakers, uids({me, 8}));

    // Leaving the interaction as its owner: alone again in the own room.
    ASSERT_EQ(channel().stopLiveInteract(), 0);
    EXPECT_EQ(channel().mPlayType(), 0);
    r = start("500", 2);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->seat[kOwner], "1");
    EXPECT_EQ(r->speakers, uids({me}));
}

TEST_F(PublishChannelTest, AudioInteractionPublishesTheSpeakersWithoutVideoRefresh) {
    join();
    ASSERT_EQ(channel().startSinglePublish(0, 2), 0);
    ASSERT_TRUE(start("500", 0));

    ASSERT_EQ(channel().startAudioInteract(std::vector<uint64_t>{7, 8}), 0);
    EXPECT_TRUE(channel().isAudioOnly());
    EXPECT_TRUE(channel().isOwner());  // already publishing
    // While audio-only every play type is 0 and the video record stays.
    EXPECT_EQ(channel().convertPlayType(2), 0u);
    EXPECT_EQ(sz(channel().getCurrentPublishInfo()->encodeSize()), "640x480");
    auto r = start("500", 1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->seat[kUniq], "1");
    EXPECT_EQ(r->speakers, uids({7, 8}));

    ASSERT_EQ(channel().stopAudioInteract(), 0);
    EXPECT_FALSE(channel().isAudioOnly());
    EXPECT_EQ(channel().convertPlayType(2), 5u);
    r = start("500", 2);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->seat[kUniq], "0");
    EXPECT_EQ(r->speakers, uids({me}));
}

// Without a room the interaction stops are refused; a guest in another
// channel's layout leaves it by stopping the publish.
TEST_F(PublishChannelTest, AGuestLeavingTheInteractionStopsPublishing) {
    EXPECT_EQ(channel().stopAudioInteract(), -1);
    EXPECT_EQ(channel().stopLiveInteract(), 0);  // not the owner of anything: nothing to stop

    join();
    ASSERT_EQ(
        channel().startLiveInteract(VoltaneLayout::initWithSize(
            {1280, 720}, {VoltaneChannelLayout::initWithChannelId("700", false, 1, {640, 0, 640, 720})}, {9, me})),
        0);
    EXPECT_FALSE(channel().isOwner());
    auto r = start("700", 0);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->seat[kOwner], "0");
    EXPECT_EQ(r->seat.count(kGlobalW), 0u);  // only the owner sends the picture's size
    // The engine stops the guest's video stream, published under the
    // other channel's name.
    LogCapture log(LOG_DEBUG);
    ASSERT_EQ(channel().stopLiveInteract(), 0);
    EXPECT_FALSE(channel().isPublishing());
    EXPECT_EQ(count(log, "stopPublish channelId=500"), 1u);
    EXPECT_EQ(count(log, "stop publish to stream mgr audio: , video: v_"), 1u);
    for (const auto& l : log.lines()) {
        if (l.text.find("stop publish to stream mgr") != std::string::npos) {
            EXPECT_NE(l.text.find("_700_0_0"), std::string::npos) << l.text;
        }
    }
}

// What one request of the gateway published, as "a" and "v" for the own
// room's audio and video streams ("?" for any other name).
std::string kinds(const peer::LiveVgRequest& r) {
    std::string out;
    for (const auto& name : r.streams) {
        const bool own = name.size() > 10 && name.compare(name.size() - 8, 8, "_500_0_0") == 0;
        out += own && (name[0] == 'a' || name[0] == 'v') && name[1] == '_' ? name.substr(0, 1) : "?";
    }
    return out;
}

// The audio and video switches keep one room publication carrying what is
// switched on: each step is a start or update request of its own with the
// streams it carries, and the last switch off stops it.
TEST_F(PublishChannelTest, TheSwitchesStartUpdateAndStopTheRoomPublication) {
    auto device = enginetest::defaultVirtualDevice("Publish channel device");
    // Without the own uid a switch changes nothing.
    channel().setAudioEnable(true);
    EXPECT_FALSE(channel().audioEnabled());
    EXPECT_FALSE(channel().isPublishing());

    join();
    ASSERT_EQ(channel().updatePlayTypeAndPublishMode(0, 2), 0);
    struct Step {
        const char* what;
        bool audio;  // which switch
        bool on;
        const char* streams;  // of the request the step sends; "" for a stop
        bool audioOnly;
        bool publishing;
    } steps[] = {
        {"audio on alone", true, true, "a", true, true},
        {"video on beside audio", false, true, "av", false, true},
        {"video off, audio stays", false, false, "a", true, true},
        {"video on again", false, true, "av", false, true},
        {"audio off, video stays", true, false, "v", false, true},
        {"video off, the last", false, false, "", false, false},
        {"video on alone", false, true, "v", false, true},
        {"audio on beside video", true, true, "av", false, true},
        {"audio off", true, false, "v", false, true},
        {"video off", false, false, "", false, false},
    };
    size_t startsSeen = 0, stopsSeen = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.audio) {
            channel().setAudioEnable(step.on);
        } else {
            channel().setVideoEnable(step.on);
        }
        EXPECT_EQ(channel().isAudioOnly(), step.audioOnly);
        EXPECT_EQ(channel().isPublishing(), step.publishing);
        if (*step.streams == '\0') {
            ASSERT_TRUE(waitUntil([&] { return gateway.stops().size() > stopsSeen; }, kLong));
            EXPECT_EQ(gateway.stops().back().channelId, "500");
            stopsSeen = gateway.stops().size();
            continue;
        }
        auto r = start("500", startsSeen++);
        ASSERT_TRUE(r);
        EXPECT_EQ(kinds(*r), step.streams);
        EXPECT_EQ(r->seat[kOwner], "1");
        EXPECT_EQ(r->speakers, uids({me}));
        if (std::string(step.streams).find('v') != std::string::npos) {
            EXPECT_EQ(r->seat[kLayoutW], "640");
        }
    }
    // A switch set to the value it has sends nothing.
    channel().setVideoEnable(false);
    channel().setAudioEnable(true);
    channel().setAudioEnable(true);
    auto r = start("500", startsSeen++);
    ASSERT_TRUE(r);
    EXPECT_EQ(kinds(*r), "a");
    EXPECT_EQ(channel().audioConfig().mode, 4);
    channel().setAudioEnable(false);
    ASSERT_TRUE(waitUntil([&] { return gateway.stops().size() > stopsSeen; }, kLong));
    EXPECT_EQ(starts("500"), startsSeen);
}

// A play type and mode the ladder lists (or mode 0, the ladder's choice)
// are taken and update a video publication; others are refused.
TEST_F(PublishChannelTest, PlayTypeAndModeChangesKeepToTheLadder) {
    auto device = enginetest::defaultVirtualDevice("Publish channel device");
    join();
    LogCapture log(LOG_DEBUG);
    ASSERT_EQ(channel().updatePlayTypeAndPublishMode(0, 2), 0);
    EXPECT_EQ(channel().mMode(), 2);
    EXPECT_EQ(channel().updatePlayTypeAndPublishMode(0, 2), 0);
    EXPECT_EQ(count(log, "updatePlayTypeAndPublishMode ignore same"), 1u);
    channel().setVideoEnable(true);
    auto r = start("500", 0);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->seat[kLayoutW], "640");

    const struct {
        int32_t playType, mode, result;
        int32_t storedType, storedMode;
        const char* width;  // of the update it sends, "" for none
    } cases[] = {
        {0, 0, 0, 0, 0, "800"},   // the ladder's choice (its default, 3), although not listed
        {0, 9, -1, 0, 0, ""},     // not listed
        {7, 0, -1, 0, 0, ""},     // no ladder for the play type
        {0, 2, 0, 0, 2, "640"},   // listed
        {2, 5, 0, 2, 5, "1920"},  // the screen ladder
    };
    size_t n = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.playType) + "/" + std::to_string(c.mode));
        EXPECT_EQ(channel().updatePlayTypeAndPublishMode(c.playType, c.mode), c.result);
        EXPECT_EQ(channel().mPlayType(), c.storedType);
        EXPECT_EQ(channel().mMode(), c.storedMode);
        if (*c.width == '\0') continue;
        r = start("500", n++);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->seat[kLayoutW], c.width);
        EXPECT_EQ(kinds(*r), "v");
    }
    EXPECT_EQ(count(log, "updatePlayTypeAndPublishMode empty"), 1u);
    EXPECT_EQ(count(log, "updatePlayTypeAndPublishMode playType 0 publishMode 9 isValid 0"), 1u);
    channel().setVideoEnable(false);
    ASSERT_TRUE(waitUntil([&] { return !gateway.stops().empty(); }, kLong));
    EXPECT_EQ(starts("500"), n);
}

TEST_F(PublishChannelTest, PlayTypesAndAudioProfilesOfTheRecords) {
    VoltanePublishChannel c;
    for (const auto& [in, out] :
         std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}, {1, 1}, {2, 5}, {3, 3}, {7, 7}, {0xFFFFFFFFu, 0xFFFFFFFFu}})
        EXPECT_EQ(c.convertPlayType(in), out) << in;

    // No stored profile: chosen by the application's play type; one the
    // rule does not name keeps what the record holds. The order matters.
    join();
    for (const auto& [playType, profile, commut, scenario] :
         std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t>>{
             {0, 3, 2, 2}, {1, 3, 1, 1}, {4, 3, 1, 1}, {2, 3, 2, 2}, {7, 3, 2, 2}}) {
        ASSERT_EQ(channel().startSinglePublish(playType, 1), 0);
        EXPECT_TRUE(channel().audioConfig().bUseAudioProfile);
        EXPECT_EQ(channel().audioConfig().audioProfile, profile) << playType;
        EXPECT_EQ(channel().audioConfig().commutMode, commut) << playType;
        EXPECT_EQ(channel().audioConfig().scenarioMode, scenario) << playType;
        EXPECT_EQ(channel().stopSinglePublish(), 0);
    }
    // Stored settings win over the play type.
    channel().updateProfile(6, 0, 0, 9);
    channel().convertRemoteMediaConfig();
    EXPECT_EQ(channel().audioConfig().channelProfile, 6);
    EXPECT_EQ(channel().audioConfig().audioProfile, 0);
    EXPECT_EQ(channel().audioConfig().scenarioMode, 9);
    // They are only stored: the record takes them at its next refresh, and
    // zero settings under a play type the rule does not name (7, stored by
    // the last start) keep what it holds.
    channel().updateProfile(6, 5, 4, 3);
    EXPECT_EQ(channel().audioConfig().scenarioMode, 9);
    channel().convertRemoteMediaConfig();
    EXPECT_EQ(channel().audioConfig().audioProfile, 5);
    channel().updateProfile(6, 0, 0, 0);
    channel().convertRemoteMediaConfig();
    EXPECT_EQ(channel().audioConfig().audioProfile, 5);
    EXPECT_EQ(channel().audioConfig().commutMode, 4);
    EXPECT_EQ(channel().audioConfig().scenarioMode, 3);

    // A play type without a ladder keeps the built-in values; the
    // orientation is the channel's own.
    LogCapture log(LOG_DEBUG);
    channel().setPublishOrientation(false);
    ASSERT_EQ(channel().startSinglePublish(7, 9), 0);
    EXPECT_EQ(count(log, "getRemotePublishvideoConfig error"), 2u);  // the records, then the layout
    EXPECT_EQ(channel().videoConfig().encodeResolutionWidth, 960u);
    EXPECT_EQ(channel().videoConfig().encodeFrameRate, 24u);
    EXPECT_EQ(channel().videoConfig().publishMode, 9u);
    EXPECT_EQ(channel().videoConfig().screenOrientation, 0u);
    EXPECT_EQ(channel().stopSinglePublish(), 0);
    // Play type 2 is looked up as the screen ladder (landscape).
    channel().setPublishOrientation(true);
    ASSERT_EQ(channel().updatePlayTypeAndPublishMode(2, 5), 0);
    EXPECT_EQ(channel().mPlayType(), 2);
    EXPECT_EQ(channel().videoConfig().playType, 5u);
    EXPECT_EQ(channel().videoConfig().encodeResolutionWidth, 1920u);
    EXPECT_EQ(channel().videoConfig().encodeFrameRate, 10u);
}

// An entry's rectangle and the output size become the record's pixel
// fields truncated toward zero; a value such a field cannot hold (negative,
// too large or not a number) is clamped to its range instead of converted
// without a defined result.
TEST(PublishChannelLayout, AnEntrysRectangleIsTruncatedAndClampedToTheRecordsFields) {
    struct Case {
        const char* name;
        VoltaneRect rect;
        VoltaneSize output;
        std::array<uint32_t, 6> want;  // x, y, w, h, global w, global h
    };
    const double nan = std::nan("");
    const std::vector<Case> cases = {
        {"in range", {10.9, 20.2, 640.99, 360.5}, {1280.7, 720.2}, {10, 20, 640, 360, 1280, 720}},
        {"below zero", {-10.7, -0.5, -1, -4e9}, {-1280, -0.25}, {0, 0, 0, 0, 0, 0}},
        {"too large",
         {5e9, 4294967295.9, 1e300, 4294967296.0},
         {1e10, 4294967294.5},
         {4294967295u, 4294967295u, 4294967295u, 4294967295u, 4294967295u, 4294967294u}},
        {"not a number", {nan, 5, nan, 7}, {nan, 9}, {0, 5, 0, 7, 0, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto layout = VoltaneLayout::initWithSize(
            c.output, {VoltaneChannelLayout::initWithChannelId("600", true, 3, c.rect)}, {7, 9});
        YPublishLayoutConfig record;
        VoltanePublishChannel::convertLayout(*layout, 0, record);
        EXPECT_EQ(record.channelId, "600");
        EXPECT_EQ(record.micNo, 3u);
        EXPECT_EQ((std::array<uint32_t, 6>{record.layoutx, record.layouty, record.layoutw, record.layouth,
                                           record.globalw, record.globalh}),
                  c.want);
        EXPECT_EQ(record.speakers, (std::set<uint32_t>{7, 9}));
    }
}

// The preview, source and watermark calls the facade makes through the
// channel each leave their line in the log.
TEST_F(PublishChannelTest, PreviewSourceAndWatermarkCallsAreLogged) {
    const std::vector<std::pair<std::function<void()>, std::string>> calls{
        {[&] { channel().stopPreview(); }, "stopPreview"},
        {[&] { channel().setPreviewRenderMode(2); }, "setPreviewRenderMode 2"},
        {[&] { channel().attachVideoCapture(nullptr); }, "attachVideoCapture external capture"},
        {[&] {
             channel().setWatermark({10, 20, 30, 40}, "mark.png");
         },
         "setWatermark position={{10, 20}, {30, 40}}, image=mark.png"},
    };
    for (const auto& [call, line] : calls) {
        LogCapture log(LOG_DEBUG);
        call();
        EXPECT_EQ(count(log, line), 1u) << line;
    }
}

// The own uid is only stored: the channel writes no line for it (the role
// is not used).
TEST_F(PublishChannelTest, TheOwnUidIsStoredWithoutALine) {
    LogCapture log(LOG_DEBUG);
    channel().asyncUserInfo(987654321, 3);
    EXPECT_EQ(channel().uid(), 987654321u);
    EXPECT_EQ(count(log, "987654321"), 0u);
}

// The camera position the channel is given is the one its preview camera
// takes and its publish snapshot reports; volumes go to the engine, logged.
TEST_F(PublishChannelTest, CameraPositionAndVolumesAreTheChannelsToo) {
    LogCapture log(LOG_DEBUG);
    channel().setCameraPosition(1);
    EXPECT_EQ(channel().getCurrentPublishInfo()->cameraPosition(), 1);
    EXPECT_EQ(channel().defaultCamera()->getCapturePosition(), 1);
    channel().startPreview(nullptr, 0, 1);
    EXPECT_EQ(channel().defaultCamera()->getCapturePosition(), 1) << "the preview keeps the position";
    channel().stopPreview();
    EXPECT_EQ(channel().setCaptureVolumeInterval(300, 20, 10, 3), 0);
    channel().setMicVolume(70);
    EXPECT_EQ(count(log, "setCameraPosition position=1"), 1u);
    EXPECT_EQ(count(log, "setCaptureVolumeInterval interval=300 more=20 less=10 smooth=3"), 1u);
    EXPECT_EQ(count(log, "setMicVolume volume=70"), 1u);
    EXPECT_EQ(channel().getDefaultMic(), engine->getPublisher()->getDefaultMic());
}

}  // namespace
