// The facade's configuration, validation, notification dispatch, link
// state, token answers, stream bookkeeping and switches, with the payloads
// posted by name as the bridge posts them and the real engine below.
#include "media/sdk/facade/tests/FacadeFixture.h"

#include <algorithm>
#include <filesystem>
#include <thread>

#include "media/engine/base/tests/LogCapture.h"
#include "media/sdk/bridge/UidMap.h"
#include "platform/dispatch/DispatchQueue.h"
#include "testing/HttpTestServer.h"
#include "testing/TempDir.h"

using namespace facade_test;
using orvane::testing::waitUntil;

namespace {

// A Brisca room joined with 32-bit uids; the first streams notification has
// come, so the join is reported.
class BriscaRoom : public FacadeTest {
protected:
    void SetUp() override {
        FacadeTest::SetUp();
        engine->setUse64bitUid(false);
        ASSERT_EQ(engine->joinRoom("tok-1", "room1", "42"), 0);
        streams("room1",
                {stream(7, "a7", false, "bob"), stream(7, "v7", true, "bob"), stream(8, "a8", false, "carol")});
        ASSERT_EQ(recorder->count("join:room1:42"), 1u);
    }
};

TEST_F(FacadeTest, ConfigurationTables) {
    LogCapture log(LOG_DEBUG);
    for (const auto& [area, result] : std::vector<std::pair<int64_t, int32_t>>{{0, 0}, {1, 0}, {2, 0}, {7, -1}})
        EXPECT_EQ(engine->setArea(area), result) << area;
    EXPECT_EQ(engine->setParameters(R"({"JoinWithSubscribeGroup":true,"PublishAudioToGroup":1})"), 0);
    EXPECT_TRUE(engine->groupParameters(false));
    EXPECT_TRUE(engine->groupParameters(true));
    EXPECT_EQ(engine->setParameters("{}"), 0);
    EXPECT_FALSE(engine->groupParameters(false));
    EXPECT_FALSE(engine->groupParameters(true));
    EXPECT_EQ(engine->setParameters("[1,2]"), 0);  // not an object: names nothing
    EXPECT_EQ(engine->setParameters("not json"), -1);
    EXPECT_TRUE(log.waitFor("setParameters error: "));
    EXPECT_EQ(engine->setRoomMode(4), 0);
    EXPECT_EQ(engine->channelProfile(), 4);
    EXPECT_EQ(engine->setMediaMode(2), 0);
    EXPECT_TRUE(engine->isVoltane());
    EXPECT_EQ(engine->setRoomConfig(1, 1), 0);
    EXPECT_FALSE(engine->isVoltane());
    EXPECT_EQ(engine->encoderConfiguration().publishMode, 3);
    EXPECT_EQ(VoltaneEngine::createEngine("15", 3, recorder), engine);  // one engine
    EXPECT_EQ(VoltaneEngine::allocWithZone(), engine);
    EXPECT_EQ(engine->copyWithZone(), engine);
    EXPECT_EQ(engine->mutableCopyWithZone(), engine);
    EXPECT_FALSE(VoltaneEngine::getVersion().empty());
}

// A group parameter given as text or number counts as the platform reads
// a truth value: a text is true when, after leading blanks, a sign and
// zeros, it starts with Y, T or a digit 1 to 9; a number when it is not 0.
TEST_F(FacadeTest, GroupParametersReadTextsAndNumbersAsTruthValues) {
    for (const auto& [value, truth] : std::vector<std::pair<std::string, bool>>{{"true", true},
                                                                                {"false", false},
                                                                                {"0.5", true},
                                                                                {"0", false},
                                                                                {"null", false},
                                                                                {R"("Yes")", true},
                                                                                {R"("yes")", true},
                                                                                {R"("True")", true},
                                                                                {R"("t")", true},
                                                                                {R"("2")", true},
                                                                                {R"("  -007")", true},
                                                                                {R"("0")", false},
                                                                                {R"("00")", false},
                                                                                {R"("no")", false},
                                                                                {R"("false")", false},
                                                                                {R"("")", false},
                                                                                {R"("x1")", false}}) {
        ASSERT_EQ(
            engine->setParameters(R"({"JoinWithSubscribeGroup":)" + value + R"(,"PublishAudioToGroup":)" + value + "}"),
            0)
            << value;
        EXPECT_EQ(engine->groupParameters(false), truth) << value;
        EXPECT_EQ(engine->groupParameters(true), truth) << value;
    }
}

// The facade's audio saver: an empty path is refused before the engine is
// asked; otherwise the engine's saver answers (its file opens at once).
TEST_F(FacadeTest, TheAudioSaverRefusesAnEmptyPathAndReportsTheEngines) {
    orvane::testing::TempDir dir;
    const std::string path = (dir.path() / "saved.audio").string();
    EXPECT_FALSE(engine->startAudioSaver("", 0, 1));
    EXPECT_FALSE(engine->startAudioSaver((dir.path() / "missing" / "saved.audio").string(), 0, 1));
    EXPECT_TRUE(engine->startAudioSaver(path, 0, 1));
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_TRUE(engine->stopAudioSaver());
}

TEST_F(FacadeTest, UidAndRoomValidation) {
    LogCapture log(LOG_DEBUG);
    const std::string r64(64, 'r');
    EXPECT_TRUE(engine->isValidChannelStream(r64));
    EXPECT_FALSE(engine->isValidChannelStream(r64 + "r"));
    EXPECT_FALSE(engine->isValidChannelStream(""));
    EXPECT_FALSE(engine->isValidChannelStream("a b"));
    EXPECT_TRUE(log.waitFor("isValidChannelStream found invalid char in channelName"));
    engine->setUse64bitUid(false);
    for (const auto& [uid, ok] : std::vector<std::pair<std::string, bool>>{{"4294967295", true},
                                                                           {"4294967296", false},
                                                                           {"00000000000042", true},
                                                                           {"0", true},
                                                                           {"12a", false},
                                                                           {"", false},
                                                                           {"99999999999", false}})
        EXPECT_EQ(engine->isValidUid(uid), ok) << uid;
    EXPECT_TRUE(log.waitFor("isValidUid, uid32 has invalid characters"));
    engine->setUse64bitUid(true);
    EXPECT_TRUE(engine->isValidUid("Alice_1-x"));
    EXPECT_FALSE(engine->isValidUid("alice.x"));
    EXPECT_FALSE(engine->isValidUid(std::string(65, 'u')));
    EXPECT_TRUE(log.waitFor("isValidUid found invalid character in uid"));
    EXPECT_TRUE(log.waitFor("isValidUid, uid more than 64 character"));
    EXPECT_EQ(engine->joinRoom("t", "bad room", "alice"), -1);
    EXPECT_EQ(engine->joinRoom("t", "room", "bad.uid"), -2);
    engine->setUse64bitUid(false);
    EXPECT_EQ(engine->joinRoom("t", "room", "4294967296"), -2);
    EXPECT_EQ(engine->leaveRoom(), -2);  // nothing joined
}

TEST_F(BriscaRoom, JoinIsReportedOnceAndTheRoomRefusesASecondJoin) {
    EXPECT_TRUE(engine->isBriscaJoin());
    EXPECT_EQ(engine->joinRoom("tok-2", "room2", "43"), -3);
    EXPECT_EQ(engine->channelName(), "room1");
    EXPECT_EQ(engine->setMediaMode(2), -1);
    EXPECT_FALSE(engine->isVoltane());
    EXPECT_EQ(engine->enableVoicePosition(true), -1);
    // Users appear as stream changes; every new stream is subscribed.
    EXPECT_EQ(recorder->count("audioStopped:0:bob"), 1u);
    EXPECT_EQ(recorder->count("videoStopped:0:bob"), 1u);
    EXPECT_EQ(recorder->count("audioStopped:0:carol"), 1u);
    EXPECT_EQ(engine->subscribeStreams().size(), 3u);
    EXPECT_EQ(UidMap::getIntUid("bob"), 7u);
    // The same list again changes nothing.
    recorder->clear();
    streams("room1", {stream(7, "a7", false, "bob"), stream(7, "v7", true, "bob"), stream(8, "a8", false, "carol")});
    EXPECT_TRUE(recorder->events().empty());
    // Carol leaves; the own stream and a stream of another room are dropped.
    streams("room1", {stream(7, "a7", false, "bob"), stream(7, "v7", true, "bob"), stream(42, "a42", false, "42")});
    streams("room9", {stream(9, "a9", false, "dave")});
    EXPECT_EQ(recorder->events(), (std::vector<std::string>{"audioStopped:1:carol"}));
    EXPECT_EQ(engine->anchorStreams().size(), 2u);
    EXPECT_FALSE(subscribed("a8"));
    EXPECT_FALSE(subscribed("a42"));
    EXPECT_EQ(engine->leaveRoom(), 0);
    EXPECT_EQ(recorder->count("leave"), 1u);
    EXPECT_TRUE(engine->subscribeStreams().empty());
    EXPECT_EQ(engine->encoderConfiguration().publishMode, 0);
    EXPECT_FALSE(engine->use32bitUid());  // a leave returns to string uids
    // Notifications after the leave are ignored until the next join.
    streams("room1", {stream(7, "a7", false, "bob")});
    EXPECT_TRUE(engine->anchorStreams().empty());
}

TEST_F(BriscaRoom, ADuplicatedOwnUidAbandonsTheNotification) {
    LogCapture log(LOG_DEBUG);
    recorder->clear();
    streams("room1", {stream(42, "x42", false, "impostor"), stream(9, "a9", false, "dave")});
    EXPECT_TRUE(log.waitFor("onNotifyAnchorStreamsInfo, duplicated uid = 42"));
    EXPECT_TRUE(recorder->events().empty());
    EXPECT_EQ(engine->anchorStreams().size(), 3u);  // the stored list stays
}

// Removing a user's subscription in a room stops that user's streams
// there; the other users' streams stay in the room's list, in the union
// and subscribed.
TEST_F(BriscaRoom, RemovingAUsersSubscriptionStopsOnlyTheirStreams) {
    EXPECT_EQ(engine->removeSubscribe("", "bob"), -1);
    EXPECT_EQ(engine->removeSubscribe("room1", ""), -1);
    EXPECT_EQ(engine->addSubscribe("room2", ""), -1);
    EXPECT_EQ(engine->addSubscribe("room2", "dave"), 0);  // another room's: room1's list is not touched
    EXPECT_EQ(engine->removeSubscribe("room1", "bob"), 0);
    EXPECT_FALSE(subscribed("a7"));
    EXPECT_FALSE(subscribed("v7"));
    EXPECT_TRUE(subscribed("a8"));
    const auto anchors = engine->anchorStreams();
    ASSERT_EQ(anchors.size(), 1u);
    EXPECT_EQ(anchors[0]->streamName, "a8");
    // Bob's streams count as new when the room announces them again.
    recorder->clear();
    streams("room1", {stream(7, "a7", false, "bob"), stream(8, "a8", false, "carol")});
    EXPECT_EQ(recorder->events(), std::vector<std::string>{"audioStopped:0:bob"});
    EXPECT_TRUE(subscribed("a7"));
}

// A user of another room whose subscription was removed is gone from the
// streams every later choice subscribes from: switching all remote audio
// off and on again does not bring his stream back, though his room still
// announces it.
TEST_F(BriscaRoom, ARemovedCrossRoomUserIsNotSubscribedAgainByALaterChoice) {
    ASSERT_EQ(engine->addSubscribe("room2", "dave"), 0);
    streams("room2", {stream(9, "a9", false, "dave")});
    ASSERT_TRUE(subscribed("a9"));
    EXPECT_EQ(engine->removeSubscribe("room2", "dave"), 0);
    EXPECT_FALSE(subscribed("a9"));
    streams("room2", {stream(9, "a9", false, "dave")});
    EXPECT_EQ(engine->stopAllRemoteAudioStreams(true), 0);
    EXPECT_EQ(engine->stopAllRemoteAudioStreams(false), 0);
    EXPECT_FALSE(subscribed("a9"));
    EXPECT_TRUE(subscribed("a8"));
}

// The user is recorded before the bridge is asked: a bridge that is not
// usable answers nothing (0), and the room's next notification still keeps
// and subscribes the user's streams.
TEST_F(BriscaRoom, ACrossRoomUserIsRecordedWhateverTheBridgeAnswers) {
    VoltaneAPI::setUsableState(false);
    const int32_t result = engine->addSubscribe("room2", "dave");
    VoltaneAPI::setUsableState(true);
    EXPECT_EQ(result, 0);
    streams("room2", {stream(9, "a9", false, "dave"), stream(10, "a10", false, "erin")});
    EXPECT_TRUE(subscribed("a9"));
    EXPECT_FALSE(subscribed("a10"));
    EXPECT_EQ(engine->anchorStreams().size(), 4u);
}

// A user whose audio was stopped before the room announced them is
// reported when they come, but their audio is not subscribed.
TEST_F(BriscaRoom, AnAudioStopBeforeTheUserIsKnownAppliesWhenTheyCome) {
    EXPECT_EQ(engine->stopRemoteAudioStream("dave", true), 0);
    recorder->clear();
    streams("room1", {stream(7, "a7", false, "bob"), stream(7, "v7", true, "bob"), stream(8, "a8", false, "carol"),
                      stream(9, "a9", false, "dave"), stream(9, "v9", true, "dave")});
    EXPECT_EQ(recorder->events(), (std::vector<std::string>{"audioStopped:0:dave", "videoStopped:0:dave"}));
    EXPECT_FALSE(subscribed("a9"));
    EXPECT_TRUE(subscribed("v9"));
}

TEST_F(BriscaRoom, PerUserAndAllMuteChoices) {
    // Bob's audio off: unsubscribed now, and not subscribed when it comes back.
    EXPECT_EQ(engine->stopRemoteAudioStream("bob", true), 0);
    EXPECT_FALSE(subscribed("a7"));
    EXPECT_TRUE(subscribed("v7"));
    // Switching all remote video keeps the users' audio choices.
    EXPECT_EQ(engine->stopAllRemoteVideoStreams(true), 0);
    EXPECT_FALSE(subscribed("v7"));
    EXPECT_EQ(engine->stopAllRemoteVideoStreams(false), 0);
    EXPECT_TRUE(subscribed("v7"));
    EXPECT_TRUE(engine->isMuteAidioStreamWithUid("bob"));
    streams("room1", {stream(8, "a8", false, "carol")});
    streams("room1", {stream(8, "a8", false, "carol"), stream(7, "a7", false, "bob")});
    EXPECT_FALSE(subscribed("a7"));
    EXPECT_GE(recorder->count("audioStopped:0:bob"), 2u);  // reported, not subscribed
    // Video of one user, then all audio: the per-user choices are forgotten.
    EXPECT_EQ(engine->stopRemoteVideoStream("carol", true), 0);
    EXPECT_TRUE(engine->isMuteVideoStreamWithUid("carol"));
    EXPECT_EQ(engine->stopAllRemoteAudioStreams(true), 0);
    EXPECT_FALSE(subscribed("a8"));
    EXPECT_EQ(engine->stopAllRemoteAudioStreams(false), 0);
    EXPECT_TRUE(subscribed("a8"));
    EXPECT_TRUE(subscribed("a7"));  // bob's earlier stop is forgotten
    // The audio engine off counts as everyone off.
    EXPECT_EQ(engine->disableAudioEngine(), 0);
    EXPECT_FALSE(subscribed("a8"));
    EXPECT_TRUE(engine->isMuteAidioStreamWithUid("carol"));
    EXPECT_EQ(engine->stopRemoteAudioStream("carol", false), -1);
    EXPECT_EQ(engine->stopRemoteAudioStream("", false), -1);
    EXPECT_EQ(engine->enableAudioEngine(), 0);
    EXPECT_TRUE(subscribed("a8"));
    EXPECT_TRUE(engine->isAudioPublishing());
}

// The own audio taken up again (resumed, or the audio engine switched on)
// restores the chosen audio source type through the facade's own setter,
// so the media log shows which source the resumed audio comes from.
TEST_F(BriscaRoom, ResumedOwnAudioSetsTheChosenSourceTypeAgain) {
    engine->setAudioSourceType(2);
    ASSERT_EQ(engine->stopLocalAudioStream(true), 0);
    {
        LogCapture log(LOG_DEBUG);
        ASSERT_EQ(engine->stopLocalAudioStream(false), 0);
        EXPECT_TRUE(log.waitFor("setAudioSourceType:mode(2)"));
    }
    ASSERT_EQ(engine->disableAudioEngine(), 0);  // ends with source type 0
    engine->setAudioSourceType(1);
    LogCapture log(LOG_DEBUG);
    ASSERT_EQ(engine->enableAudioEngine(), 0);
    EXPECT_TRUE(log.waitFor("setAudioSourceType:mode(1)"));
    EXPECT_TRUE(engine->isAudioPublishing());
}

TEST_F(BriscaRoom, RemoteCanvasesFollowTheirViews) {
    auto view = VoltaneView::create({0, 0, 320, 180});
    VoltaneNotificationResolutionChangeInfo res;
    res.stream = stream(7, "v7", true);
    res.resolution = {640, 360};
    post(kVoltaneAPINotification_ResolutionChangeInfo, res);
    EXPECT_EQ(recorder->count("sizeChanged:bob:640x360:0"), 1u);
    auto canvas = std::make_shared<VoltaneVideoCanvas>(VoltaneVideoCanvas{view, 1, "bob"});
    EXPECT_EQ(engine->setRemoteVideoCanvas(canvas), 0);
    EXPECT_EQ(recorder->count("videoPlay:bob:640x360"), 1u);  // subscribed and size known
    EXPECT_EQ(engine->setRemoteVideoCanvas(canvas), 0);
    EXPECT_EQ(recorder->count("videoPlay:bob:640x360"), 1u);  // same view: nothing
    for (const auto& s : engine->subscribeStreams()) {
        if (s->streamName == "v7") {
            EXPECT_EQ(s->toView.get(), view.get());
        }
    }
    EXPECT_EQ(engine->setRemoteCanvasScaleMode("bob", 2), 0);
    for (const auto& s : engine->subscribeStreams()) {
        if (s->streamName == "v7") {
            EXPECT_EQ(s->scaleMode, 2u);
        }
    }
    EXPECT_EQ(engine->setRemoteCanvasScaleMode("nobody", 2), 0);
    // First frame rendered: reported with the known size; an unknown user not.
    VoltaneNotificationPlayStatusInfo rendered;
    rendered.stream = stream(7, "v7", true);
    rendered.status = 4;
    post(kVoltaneAPINotification_PlayStatus, rendered);
    EXPECT_EQ(recorder->count("videoPlay:bob:640x360"), 2u);
    rendered.stream = stream(8, "v8", true);
    post(kVoltaneAPINotification_PlayStatus, rendered);
    EXPECT_EQ(recorder->countPrefix("videoPlay:carol"), 0u);
    // The same view for another user moves it.
    EXPECT_EQ(engine->setRemoteVideoCanvas(std::make_shared<VoltaneVideoCanvas>(VoltaneVideoCanvas{view, 0, "carol"})),
              0);
    EXPECT_EQ(engine->remoteVideoCanvases().count("bob"), 0u);
    for (const auto& s : engine->subscribeStreams()) {
        if (s->streamName == "v7") {
            EXPECT_EQ(s->toView, nullptr);
        }
    }
    // A stopped stream forgets its size.
    rendered.stream = stream(7, "v7", true);
    rendered.status = 5;
    post(kVoltaneAPINotification_PlayStatus, rendered);
    EXPECT_EQ(engine->setRemoteVideoCanvas(canvas), 0);
    EXPECT_EQ(recorder->count("videoPlay:bob:640x360"), 2u);
}

// A canvas set again for its own user counts as moved from him too: his
// video stream takes the view once more, and his other subscribed streams
// (bob's audio) are told they have no view.
TEST_F(BriscaRoom, ACanvasSetAgainTellsTheUsersOtherStreamsTheyHaveNoView) {
    auto view = VoltaneView::create({0, 0, 320, 180});
    auto canvas = std::make_shared<VoltaneVideoCanvas>(VoltaneVideoCanvas{view, 1, "bob"});
    EXPECT_EQ(engine->setRemoteVideoCanvas(canvas), 0);
    LogCapture log(LOG_DEBUG);
    EXPECT_EQ(engine->setRemoteVideoCanvas(canvas), 0);
    ASSERT_TRUE(log.flush());
    std::vector<std::string> updated;  // stream name and whether it had a view
    for (const auto& line : log.lines()) {
        if (line.text.find("updatePlarIvoduView toView=") == std::string::npos) continue;
        const auto name = line.text.find("name=");
        const auto comma = line.text.find(',', name);
        ASSERT_NE(name, std::string::npos) << line.text;
        const bool noView =
            line.text.find("toView=(nil)") != std::string::npos || line.text.find("toView=0x0") != std::string::npos;
        updated.push_back(line.text.substr(name + 5, comma - name - 5) + (noView ? ":none" : ":view"));
    }
    std::sort(updated.begin(), updated.end());
    EXPECT_EQ(updated, (std::vector<std::string>{"a7:none", "v7:view"}));
    EXPECT_EQ(engine->remoteVideoCanvases().count("bob"), 1u);
}

TEST_F(BriscaRoom, LocalCanvasPreviewAndPublishing) {
    auto view = VoltaneView::create({0, 0, 640, 360});
    EXPECT_EQ(engine->setLocalVideoCanvas(std::make_shared<VoltaneVideoCanvas>(VoltaneVideoCanvas{view, 0, "42"})), 0);
    EXPECT_EQ(engine->childView()->superview(), view);
    EXPECT_TRUE(engine->childView()->fillsSuperview());
    // Without preview, custom source or screen recording nothing publishes.
    EXPECT_EQ(engine->stopLocalVideoStream(false), 0);
    EXPECT_FALSE(engine->isVideoPublishing());
    // A refused screen recording (no display to record) still counts as a source.
    DisplayVariable display(":4321");
    EXPECT_EQ(engine->startScreenRecord({0, 0, 100, 100}), 1);
    EXPECT_TRUE(engine->isScreenRecordOpen());
    EXPECT_EQ(engine->pauseScreenRecord(), 0);
    EXPECT_TRUE(engine->isScreenRecordOpen());
    EXPECT_EQ(engine->stopLocalVideoStream(false), 0);
    EXPECT_TRUE(engine->isVideoPublishing());
    EXPECT_TRUE(engine->getPublishChannel()->isPublishingVideo());
    EXPECT_EQ(engine->stopScreenRecord(), 0);
    for (const auto& [mode, result] : std::vector<std::pair<int64_t, int32_t>>{{0, 0}, {3, 0}, {4, -1}})
        EXPECT_EQ(engine->setLocalVideoMirrorMode(mode), result) << mode;
    // Local capture forbidden: no preview, no publishing.
    EXPECT_EQ(engine->enableLocalVideoCapture(false), 0);
    EXPECT_FALSE(engine->isVideoPublishing());
    EXPECT_EQ(engine->startVideoPreview(), -1);
    EXPECT_EQ(engine->stopLocalVideoStream(false), -1);
    EXPECT_EQ(engine->enableLocalVideoCapture(true), 0);
    EXPECT_EQ(engine->disableVideoEngine(), 0);
    EXPECT_FALSE(engine->isVideoPublishing());
    EXPECT_FALSE(subscribed("v7"));
    EXPECT_EQ(engine->stopRemoteVideoStream("bob", true), -1);  // recorded, though
    EXPECT_EQ(engine->startVideoPreview(), -1);
    EXPECT_EQ(engine->enableVideoEngine(), 0);
    EXPECT_FALSE(subscribed("v7"));  // bob's choice applies
    EXPECT_EQ(engine->stopRemoteVideoStream("bob", false), 0);
    EXPECT_TRUE(subscribed("v7"));
}

TEST_F(FacadeTest, TheRoomGroupParameterSubscribesTheGroupWithTheJoinAndMutesThroughIt) {
    LogCapture log(LOG_DEBUG);
    ASSERT_EQ(engine->setParameters(R"({"JoinWithSubscribeGroup":true})"), 0);
    engine->setUse64bitUid(false);
    ASSERT_EQ(engine->joinRoom("tok", "room1", "42"), 0);
    streams("room1", {stream(7, "a7", false, "bob")});
    ASSERT_EQ(recorder->count("join:room1:42"), 1u);
    EXPECT_TRUE(log.waitFor("[brg] brGroupSubscribe"));
    // The room's audio comes as the group: a user is muted at the engine.
    EXPECT_EQ(engine->stopRemoteAudioStream("bob", true), 0);
    EXPECT_TRUE(log.waitFor("enableMute enable=1, stream={YStreamInfo: name=, appid=0, uid=7"));
    EXPECT_EQ(engine->leaveRoom(), 0);
    EXPECT_TRUE(log.waitFor("[brg] brStopGroupSubscribe"));
}

TEST_F(FacadeTest, VoltaneModeRefusesVideoAndReportsJoinOnTheGroup) {
    ASSERT_EQ(engine->setMediaMode(2), 0);
    engine->setUse64bitUid(false);
    ASSERT_EQ(engine->joinRoom("tok", "vroom", "55"), 0);
    EXPECT_EQ(engine->joinRoom("tok", "vroom", "55"), -3);
    auto canvas = std::make_shared<VoltaneVideoCanvas>();
    // The video set, also when the engine is held by that face alone.
    IVoltaneRtcVideoEngineKit& video = *engine;
    const std::vector<std::pair<const char*, int32_t>> refused = {
        {"enableVideoEngine", video.enableVideoEngine()},
        {"disableVideoEngine", video.disableVideoEngine()},
        {"startVideoPreview", video.startVideoPreview()},
        {"stopVideoPreview", video.stopVideoPreview()},
        {"setLocalVideoCanvas", video.setLocalVideoCanvas(canvas)},
        {"setRemoteVideoCanvas", video.setRemoteVideoCanvas(canvas)},
        {"stopRemoteVideoStream", video.stopRemoteVideoStream("1", true)},
        {"stopAllRemoteVideoStreams", video.stopAllRemoteVideoStreams(true)},
        {"setLocalVideoMirrorMode", video.setLocalVideoMirrorMode(0)},
        {"setCustomVideoSource", video.setCustomVideoSource(nullptr)},
        {"startScreenRecord", engine->startScreenRecord({})},
        {"stopScreenRecord", engine->stopScreenRecord()},
        {"updateScreenRecordRegion", engine->updateScreenRecordRegion({})},
    };
    for (const auto& [name, result] : refused) EXPECT_EQ(result, -4) << name;
    // The group's subscription is the join; users come and go by events.
    VoltaneNotificationPlayStatusInfo ok;
    ok.stream = std::make_shared<VoltaneStream>();
    ok.status = 0;
    post(kVoltaneAPINotification_PlayStatus, ok);
    EXPECT_EQ(recorder->count("join:vroom:55"), 1u);
    post(kVoltaneAPINotification_UserJoined, VoltaneNotificationUserJoined{"bob"});
    post(kVoltaneAPINotification_UserOffline, VoltaneNotificationUserOffline{"bob", 3});
    post(kVoltaneAPINotification_UserMuteAudio, VoltaneNotificationUserMuteAudio{"bob", 1});
    EXPECT_EQ(recorder->count("userJoined:bob"), 1u);
    EXPECT_EQ(recorder->count("userOffline:bob:3"), 1u);
    EXPECT_EQ(recorder->count("audioStopped:1:bob"), 1u);
    IVoltaneRtcAudioEngineKit& audio = *engine;
    EXPECT_EQ(audio.enableAudioEngine(), 0);
    EXPECT_EQ(audio.enableAudioEngine(), -2);
    // Stopping a user whose number is not known yet waits for the mapping.
    EXPECT_EQ(engine->stopRemoteAudioStream("zed", true), 0);
    LogCapture log(LOG_DEBUG);
    post(kVoltaneAPINotification_StringUid, VoltaneNotificationStringUidInfo{77, "zed", true});
    EXPECT_TRUE(log.waitFor("enableMute enable=1, stream={YStreamInfo: name=, appid=0, uid=77"));
    EXPECT_EQ(engine->leaveRoom(), 0);
    EXPECT_EQ(recorder->count("leave"), 1u);
    // The group's cancellation after the leave reports the leave again.
    ok.status = 2;
    post(kVoltaneAPINotification_PlayStatus, ok);
    EXPECT_EQ(recorder->count("leave"), 2u);
}

TEST_F(FacadeTest, UserEventsOfTheVoltaneModeAreNotReportedInBriscaMode) {
    post(kVoltaneAPINotification_UserJoined, VoltaneNotificationUserJoined{"bob"});
    post(kVoltaneAPINotification_UserOffline, VoltaneNotificationUserOffline{"bob", 3});
    post(kVoltaneAPINotification_UserMuteAudio, VoltaneNotificationUserMuteAudio{"bob", 1});
    EXPECT_TRUE(recorder->events().empty());
}

TEST_F(FacadeTest, TokenAndBanAnswers) {
    engine->updateToken("fresh-token");
    const std::vector<std::pair<int32_t, std::vector<std::string>>> rows = {
        {10005, {"sdkAuth:10005", "tokenRequest"}},
        {10007, {"sdkAuth:10007", "tokenWillExpire:fresh-token"}},
        {10006, {"sdkAuth:10006"}},
        {0, {"sdkAuth:0"}},  // not banned before: nothing more
        {10008, {"sdkAuth:10008", "banned:1"}},
        {0, {"sdkAuth:0", "banned:0"}},
        {0, {"sdkAuth:0"}},
    };
    for (const auto& [result, expected] : rows) {
        recorder->clear();
        post(kVoltaneAPINotification_SdkAuthRes, VoltaneNotificationSdkAuthResInfo{15, 42, result});
        EXPECT_EQ(recorder->events(), expected) << result;
    }
}

TEST_F(FacadeTest, NotificationsReachTheirDelegateMethods) {
    engine->setMediaExtraInfoDelegate(recorder);
    UidMap::addUid2String(7, "bob");
    auto volume = [](uint32_t v, std::vector<uint32_t> uids) {
        auto e = std::make_shared<VoltaneNotificationAudioVolumeInfo>();
        e->volume = v;
        e->pts = 9;
        e->actualSpeakerUidList = std::move(uids);
        return e;
    };
    RoomStats stats;
    stats.txBitrate = 300;
    stats.rxVideoBitrate = 900;
    VoltaneNotificationRoomStatsNotify roomStats;
    *roomStats.stats = stats;
    auto mixV = std::make_shared<VoltaneMixVideoInfo>();
    post(kVoltaneAPINotification_PublishStatus, VoltaneNotificationPublishStatusInfo{"a_42", false, 0});
    post(kVoltaneAPINotification_PublishStatus, VoltaneNotificationPublishStatusInfo{"v_42", true, 1});
    post(kVoltaneAPINotification_BizAuthRes,
         VoltaneNotificationBizAuthResInfo{std::make_shared<VoltaneStream>(), nullptr, true, 3});
    post(kVoltaneAPINotification_AudioCaptureVolume, VoltaneNotificationAudioVolumeInfo{{}, 60, 0, 11, 70});
    post(kVoltaneAPINotification_AudioPlayVolume, VoltaneAudioVolumeInfoArray{volume(20, {7, 99}), volume(50, {99})});
    post(kVoltaneAPINotification_AudioPlayVolume, VoltaneAudioVolumeInfoArray{volume(80, {99})});  // nobody mapped
    post(kVoltaneAPINotification_AudioPlayData,
         VoltaneNotificationAudioPlayDataInfo{7, 20, 1, 2, {1, 2, 3}});  // not asked for
    engine->enableAudioDataIndication(true);
    post(kVoltaneAPINotification_AudioPlayData, VoltaneNotificationAudioPlayDataInfo{7, 20, 1, 2, {1, 2, 3}});
    post(kVoltaneAPINotification_AudioPlaySpectrumData, VoltaneNotificationAudioPlaySpectrumDataInfo{{1, 2}});
    post(kVoltaneAPINotification_AudioCapturePcmData,
         VoltaneNotificationAudioCapturePcmDataInfo{16000, 1, {0, 0, 0, 0}});
    post(kVoltaneAPINotification_AudioRenderPcmData,
         VoltaneNotificationAudioRenderPcmDataInfo{48000, 10, 2, {'p', 'c', 'm'}});
    post(kVoltaneAPINotification_UserAppMsgData, VoltaneNotificationUserAppMsgDataInfo{{'h', 'i'}, "bob"});
    post(kVoltaneAPINotification_AppMsgDataFailedStatus, VoltaneNotificationAppMsgDataFailedStatusInfo{4});
    post(kVoltaneAPINotification_RoomStatsNotify, roomStats);
    post(kVoltaneAPINotification_RTMPStreamsStatusNotify,
         VoltaneNotificationRTMPStreamsStatusNotify{2, "rtmp://x/live", "task", "room", 42});
    post(kVoltaneAPINotification_NetworkQuality, VoltaneNotificationNetworkQuality{"bob", 1, 2});
    post(kVoltaneAPINotification_AudioExtraInfo, VoltaneNotificationAudioExtraInfo{7, {'e', 'x'}});
    post(kVoltaneAPINotification_VideoExtraInfo, VoltaneNotificationVideoExtraInfo{7, "", {'v'}});
    post(kVoltaneAPINotification_VideoExtraInfo, VoltaneNotificationVideoExtraInfo{7, "robert", {'w'}});
    post(kVoltaneAPINotification_SendAudioExtraInfoFailedStatus, VoltaneNotificationSendAudioExtraInfoFailedStatus{5});
    post(kVoltaneAPINotification_MixVideoExtraInfo, VoltaneNotificationMixVideoExtraInfo{7, {mixV, mixV}});
    post(kVoltaneAPINotification_MixAudioExtraInfo, VoltaneNotificationMixAudioExtraInfo{8, {}});
    post(kVoltaneAPINotification_PublishRunTimeInfo, VoltaneNotificationPublishRunTimeInfo{});  // observed, no event
    post(kVoltaneAPINotification_JoinChannelStatus, VoltaneNotificationJoinChannelStatus{});    // not observed
    EXPECT_EQ(recorder->events(), (std::vector<std::string>{
                                      "firstAudio",
                                      "firstVideo",
                                      "bizAuth:1:3",
                                      "captureVolume:60:11:70",
                                      "playVolume:50:bob=20@9",
                                      "playData:bob:20:3",
                                      "spectrum:2",
                                      "capturePcm:4:16000:1",
                                      "renderPcm:pcm:48000",
                                      "appMsg:bob:hi",
                                      "appMsgFailed:4",
                                      "roomStats:300:900",
                                      "cdn:rtmp://x/live:2",
                                      "quality:bob:1:2",
                                      "extra:bob:ex",
                                      "extra:bob:v",
                                      "extra:robert:w",
                                      "extraFailed:5",
                                      "mixVideo:bob:2",
                                      "mixAudio:8:0",
                                  }));
}

TEST_F(FacadeTest, NetworkTypesByTable) {
    recorder->ignoredPrefixes.clear();
    const std::vector<std::pair<uint32_t, std::string>> rows = {{0, "netType:3"}, {1, "netType:4"}, {2, "netType:1"},
                                                                {3, "netType:5"}, {4, "netType:6"}, {5, "netType:7"},
                                                                {9, "netType:0"}};
    for (const auto& [status, expected] : rows) {
        recorder->clear();
        post(kVoltaneAPINotification_NetworkStatusChangedNotify, VoltaneNotificationNetworkStateChangedNotify{status});
        EXPECT_EQ(recorder->events(), std::vector<std::string>{expected}) << status;
    }
}

TEST_F(FacadeTest, ALinkDownForTheDelayIsReportedLostAndAReconnectionCancelsIt) {
    VoltaneEngine::setConnectionLostDelayForTesting(std::chrono::milliseconds(200));
    auto trans = [&](int32_t s) {
        post(kVoltaneAPINotification_TransLinkStatus, VoltaneNotificationTransLinkStatus{s});
    };
    auto service = [&](int32_t s) {
        post(kVoltaneAPINotification_ServiceLinkStatus, VoltaneNotificationServiceLinkStatus{s});
    };
    service(1);
    trans(1);
    EXPECT_EQ(engine->voltaneLinkStatus(), 1);
    trans(0);  // Brisca mode with the service link up: no change
    EXPECT_EQ(engine->voltaneLinkStatus(), 1);
    // Down and back within the delay: no lost report, the check is gone.
    trans(2);
    EXPECT_TRUE(engine->hasPendingLinkCheck());
    trans(1);
    EXPECT_FALSE(engine->hasPendingLinkCheck());
    // Down for good: one lost report.
    trans(2);
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return recorder->count("lost") == 1; }, kLong));
    EXPECT_FALSE(engine->hasPendingLinkCheck());
    EXPECT_EQ(recorder->events(), (std::vector<std::string>{"connection:1", "connection:1", "connection:2",
                                                            "connection:1", "connection:2", "lost"}));
    service(0);
    EXPECT_EQ(engine->voltaneLinkStatus(), 0);
    EXPECT_EQ(VoltaneEngine::kConnectionLostDelay, std::chrono::seconds(10));
}

// The link drops outside a room: a check starts. A join while the link is
// down starts a new one in its place. Whether the link then stays down
// (one lost report, the new check's) or comes back (none), the replaced
// check must not report.
TEST_F(FacadeTest, AReplacedLinkCheckNeverFires) {
    VoltaneEngine::setConnectionLostDelayForTesting(std::chrono::milliseconds(400));
    engine->setUse64bitUid(false);
    // The room's own proxy link, which a join opens even with nothing to
    // watch, stays in its login for the length of the test: only the link
    // states posted here count.
    proxy.setAnswerLogin(false);
    auto trans = [&](int32_t s) {
        post(kVoltaneAPINotification_TransLinkStatus, VoltaneNotificationTransLinkStatus{s});
    };
    post(kVoltaneAPINotification_ServiceLinkStatus, VoltaneNotificationServiceLinkStatus{1});
    for (const auto& [reconnect, lost] : std::vector<std::pair<bool, size_t>>{{false, 1}, {true, 0}}) {
        recorder->clear();
        trans(1);
        trans(2);
        ASSERT_TRUE(engine->hasPendingLinkCheck());
        ASSERT_EQ(engine->joinRoom("tok", "room1", "42"), 0);
        EXPECT_TRUE(engine->hasPendingLinkCheck());
        if (reconnect) {
            trans(1);
            EXPECT_FALSE(engine->hasPendingLinkCheck());
        }
        // Deadlines reach the main queue in their order: once a mark set
        // just after the new check's deadline has run, the replaced check
        // would have run too.
        bool pastBoth = false;
        platform::DispatchQueue::main()->after(std::chrono::milliseconds(500), [&] { pastBoth = true; });
        ASSERT_TRUE(platform::drainMainQueueUntil([&] { return pastBoth; }, kLong));
        EXPECT_EQ(recorder->count("lost"), lost) << "reconnect " << reconnect;
        // No streams notification came: the leave ends the pending join.
        EXPECT_EQ(engine->leaveRoom(), 0);
        engine->setUse64bitUid(false);
    }
}

TEST_F(FacadeTest, FirstLocalFramesAreLoggedWithTheNotificationName) {
    LogCapture log(LOG_DEBUG);
    post(kVoltaneAPINotification_PublishStatus, VoltaneNotificationPublishStatusInfo{"v_42", true, 3});
    EXPECT_TRUE(log.waitFor("VoltaneAPINotification_PublishStatus, stream=v_42, status=3"));
    EXPECT_EQ(recorder->events(), std::vector<std::string>{"firstVideo"});
}

// A request the media engine asks for is made over HTTP by the facade's
// handler.
TEST_F(FacadeTest, TheEnginesHttpsRequestIsMade) {
    orvane::testing::HttpTestServer server;
    ASSERT_TRUE(server.start());
    server.respond("GET", "/config", orvane::testing::HttpResponse::text("{}"));
    post(kVoltaneAPINotification_InitiateHttpsRequest,
         VoltaneNotificationInitiateHttpsRequest{server.url("/config?app=15"), 4});
    ASSERT_TRUE(server.waitForRequests(1, kLong));
    const auto requests = server.requests();
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/config");
    EXPECT_EQ(requests[0].query, "app=15");
    EXPECT_TRUE(recorder->events().empty());
}

TEST_F(FacadeTest, ExtraInformationLimits) {
    engine->setMediaExtraInfoDelegate(recorder);
    EXPECT_EQ(engine->sendMediaExtraInfo(nullptr), -1);
    std::vector<uint8_t> data(200, 'x');
    EXPECT_EQ(engine->sendMediaExtraInfo(&data), 0);
    data.push_back('x');
    EXPECT_EQ(engine->sendMediaExtraInfo(&data), -1);
    EXPECT_EQ(recorder->events(), std::vector<std::string>{"extraFailed:2"});
}

// An application message goes to the media engine as it is, also an empty
// one: the engine's own check refuses it and says why in the log.
TEST_F(FacadeTest, AnEmptyApplicationMessageReachesTheEnginesCheck) {
    LogCapture log(LOG_DEBUG);
    EXPECT_EQ(engine->sendUserAppMsgData({}), 0);
    EXPECT_TRUE(log.waitFor("SendUserAppMsgData failed"));
}

// The bridge hands an application message to the media engine as it is
// (the engine's check then refuses an empty one); no message is no call.
TEST_F(FacadeTest, TheBridgeHandsAppMessagesOnAndIgnoresNone) {
    auto api = VoltaneAPI::sharedInstance();
    ASSERT_NE(api, nullptr);
    LogCapture log(LOG_DEBUG);
    api->sendUserAppMsgData(nullptr);
    const std::vector<uint8_t> empty;
    api->sendUserAppMsgData(&empty);
    ASSERT_TRUE(log.waitFor("SendUserAppMsgData failed"));
    ASSERT_TRUE(log.flush());
    size_t refusals = 0;
    for (const auto& l : log.lines()) refusals += l.text.find("SendUserAppMsgData failed") != std::string::npos;
    EXPECT_EQ(refusals, 1u);
}

TEST_F(FacadeTest, AudioRangeChecks) {
    UidMap::addUid2String(7, "bob");
    EXPECT_EQ(engine->setPlayVolume("", 10), -1);
    EXPECT_EQ(engine->setPlayVolume("bob", 101), -2);
    EXPECT_EQ(engine->setPlayVolume("bob", -1), -2);
    EXPECT_EQ(engine->setPlayVolume("nobody", 50), -3);
    EXPECT_EQ(engine->setRemoteUidVoicePosition("bob", 91, 0), -2);
    EXPECT_EQ(engine->setRemoteUidVoicePosition("bob", -90, 101), -2);
    // A negative gain would reach the player as a huge unsigned volume.
    EXPECT_EQ(engine->setRemoteUidVoicePosition("bob", 0, -1), -2);
    EXPECT_TRUE(engine->enableRenderPcmDataCallBack(true, 48000, 2));
    EXPECT_FALSE(engine->enableRenderPcmDataCallBack(true, 22050, 2));
    LogCapture log(LOG_DEBUG);
    EXPECT_EQ(engine->setLoudSpeakerVolume(150), 0);
    EXPECT_TRUE(log.waitFor("setLoudSpeakerVolume 100"));
    EXPECT_EQ(engine->setMicVolume(-5), 0);
    EXPECT_TRUE(log.waitFor("setMicVolume 0"));
    // The speaker is clamped at both ends; the microphone only below.
    EXPECT_EQ(engine->setLoudSpeakerVolume(-5), 0);
    EXPECT_TRUE(log.waitFor("setLoudSpeakerVolume 0"));
    EXPECT_EQ(engine->setMicVolume(150), 0);
    EXPECT_TRUE(log.waitFor("setMicVolume volume=150"));
}

// The media engine without its audio engine (the bridge taken down under
// the facade) takes no volume: the facade's volume setters say so with -1,
// the player and the publisher with false.
TEST_F(FacadeTest, VolumesAreRefusedWithoutTheAudioEngine) {
    auto api = VoltaneAPI::sharedInstance();
    ASSERT_TRUE(api);
    api->deInit();
    LogCapture log(LOG_DEBUG);
    EXPECT_EQ(engine->setLoudSpeakerVolume(40), -1);
    EXPECT_TRUE(log.waitFor("setSpeakerVolume volume=40"));
    EXPECT_EQ(engine->setMicVolume(30), -1);
    EXPECT_TRUE(log.waitFor("setMicVolume volume=30"));
    EXPECT_FALSE(engine->getPlayer()->setSpeakerVolume(20));
    EXPECT_FALSE(engine->getPublisher()->setMicVolume(10));
}

// Rendered PCM handed over by the engine's thread is the payload's own
// copy: the engine may reuse its buffer at once.
TEST_F(FacadeTest, RenderedPcmIsCopiedBeforeItCrossesThreads) {
    std::vector<uint8_t> buffer = {'o', 'k', '!'};
    std::thread engineThread([&] {
        ZQNotificationAudioRenderPcmData r;
        r.data = buffer.data();
        r.length = static_cast<uint32_t>(buffer.size());
        r.sampleRate = 16000;
        ZQNotificationCallBackHandler(&r);
        std::fill(buffer.begin(), buffer.end(), 'X');
    });
    engineThread.join();
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return recorder->countPrefix("renderPcm") == 1; }, kLong));
    EXPECT_EQ(recorder->events(), std::vector<std::string>{"renderPcm:ok!:16000"});
}

// Notifications still queued for the main thread when the engine goes away
// reach nobody; a new engine gets its own delegate's events.
TEST_F(FacadeTest, DestroyWithQueuedNotificationsThenRecreate) {
    std::thread engineThread([] {
        ZQNotificationStatus r(kZQNotifyAppMsgDataFailedStatus);
        r.status = 6;
        ZQNotificationCallBackHandler(&r);
    });
    engineThread.join();
    auto* old = engine.get();
    engine.reset();
    VoltaneEngine::destroyEngine();
    platform::drainMainQueue();
    EXPECT_TRUE(recorder->events().empty());
    auto second = std::make_shared<Recorder>();
    engine = VoltaneEngine::createEngine("15", 3, second);
    EXPECT_NE(engine.get(), nullptr);
    (void)old;
    post(kVoltaneAPINotification_AppMsgDataFailedStatus, VoltaneNotificationAppMsgDataFailedStatusInfo{7});
    EXPECT_EQ(second->events(), std::vector<std::string>{"appMsgFailed:7"});
    EXPECT_TRUE(recorder->events().empty());
    // A second creation with another delegate keeps the engine and moves
    // the events.
    auto third = std::make_shared<Recorder>();
    EXPECT_EQ(VoltaneEngine::createEngine("15", 3, third), engine);
    post(kVoltaneAPINotification_AppMsgDataFailedStatus, VoltaneNotificationAppMsgDataFailedStatusInfo{8});
    EXPECT_EQ(third->events(), std::vector<std::string>{"appMsgFailed:8"});
}

// A thread that still holds the old bridge (the log forwarder, a callback
// in flight) lets it go only after the engine was made again: the new
// engine keeps its media engine and the audio engine in it.
TEST_F(FacadeTest, AnOldBridgeReleasedLateLeavesTheNewEngineItsMediaEngine) {
    std::shared_ptr<VoltaneAPI> late = VoltaneAPI::sharedInstance();
    engine.reset();
    VoltaneEngine::destroyEngine();
    platform::drainMainQueue();
    engine = VoltaneEngine::createEngine("15", 3, recorder);
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(VoltaneAPI::sharedInstance(), late) << "the bridge was not made again";
    late.reset();
    auto player = engine->createAudioFilePlayer();
    EXPECT_NE(player->innerPlayer(), nullptr) << "the media engine lost its audio engine";
    EXPECT_TRUE(VoltaneAPI::sharedInstance()->isInited());
    engine->destroyAudioFilePlayer(player);
}

}  // namespace
