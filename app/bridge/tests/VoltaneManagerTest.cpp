// The media bridge on the real media engine, logged in at the media access
// point and proxy on loopback: first-launch defaults, joining the meeting's
// room as the meeting's flags say (members' audio and video reported, the
// microphone published from the virtual device, its level reported), the
// publish mode following the room's video streams and a member's share,
// leaving, the beauty filter installed while the camera is in use, and the
// audio tests in their private room.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

#include "app/bridge/OVBeautyComponent.h"
#include "app/bridge/OVVoltaneAudioTestHelper.h"
#include "app/bridge/OVVoltaneManager.h"
#include "media/engine/audio/tests/AudioTestSupport.h"
#include "media/sdk/facade/tests/FacadeFixture.h"
#include "media/transport/info/UserInfo.h"
#include "platform/foundation/UserDefaults.h"
#include "testing/TempDir.h"
#include "testing/media_peer/RelayPeer.h"
#include "testing/media_peer/UplinkPeer.h"
#include "testing/media_room/MediaRoom.h"

using facade_test::kLong;
using orvane::testing::waitUntil;
namespace peer = orvane::testing::media;

namespace {

constexpr uint64_t kSubUidBit = 0x800000000ull;

using PeerStream = peer::RoomStream;

struct Delegate : OVVoltaneDelegate {
    std::vector<std::string> events;
    std::vector<unsigned> localVolumes;
    void voltaneDidJoinRoomSuccess(OVVoltaneManager&) override { events.push_back("joined"); }
    void voltaneDidLeaveRoom(OVVoltaneManager&) override { events.push_back("left"); }
    void voltaneRemoteUserDidChangeAudioLiveStatus(OVVoltaneManager&, const std::string& uid, bool live) override {
        events.push_back("audio:" + uid + ":" + std::to_string(live));
    }
    void voltaneRemoteUserDidChangeVideoLiveStatus(OVVoltaneManager&, const std::string& uid, bool live) override {
        events.push_back("video:" + uid + ":" + std::to_string(live));
    }
    void voltaneDidReceiveLocalVolumeIndication(OVVoltaneManager&, unsigned v) override { localVolumes.push_back(v); }
    void voltaneDidReceiveNetworkQualityIndicationForUser(OVVoltaneManager&, const std::string& uid, unsigned up,
                                                          unsigned down) override {
        events.push_back("quality:" + uid + ":" + std::to_string(up) + ":" + std::to_string(down));
    }
    size_t count(const std::string& e) const { return size_t(std::count(events.begin(), events.end(), e)); }
    bool any(const std::string& prefix) const {
        for (const auto& e : events)
            if (e.rfind(prefix, 0) == 0) return true;
        return false;
    }
};

class VoltaneManager : public ::testing::Test {
protected:
    void SetUp() override {
        platform::UserDefaults::setRootDirectory(dir.path() / "defaults");
        platform::UserDefaults::resetSharedInstances();
        ASSERT_TRUE(mediaRoom.start());
        LiveServiceChannel::setEnabledForTesting(false);
        OVVoltaneManager::setIdentity({[] { return std::string("alice"); }, [] { return std::string("media-token"); },
                                       [] { return uint64_t(4242) | kSubUidBit; }});
        OVVoltaneManager::setAppId("15");
        device = enginetest::defaultVirtualDevice("Bridge test device");
        device->setCaptureSource(coreaudio::sineSource(440, 0.3, 48000));
        OVVoltaneManager::resetSharedManager();
        bridge = OVVoltaneManager::sharedManager();
        bridge->setDelegate(delegate);
    }
    void TearDown() override {
        OVVoltaneManager::resetSharedManager();
        bridge.reset();
        platform::drainMainQueue();
        EXPECT_TRUE(facade_test::theBridgeIsGone()) << VoltaneAPI::aliveCount() << " media bridges left";
        OVVoltaneManager::setIdentity({});
        OVVoltaneManager::setAppId("1032837259");
        mediaRoom.stop();
        LiveServiceChannel::setEnabledForTesting(true);
        platform::UserDefaults::setRootDirectory({});
        platform::UserDefaults::resetSharedInstances();
    }
    void startEngine() {
        bridge->setupVoltane();
        ASSERT_TRUE(bridge->voltane());
        ASSERT_TRUE(waitUntil([&] { return ap.logins() >= 1; }, kLong));
    }
    void pushStreams(const std::string& room, const std::vector<PeerStream>& list) {
        mediaRoom.listStreams(room, 4242, list);
    }
    bool drainUntil(const std::function<bool()>& f) { return platform::drainMainQueueUntil(f, kLong); }

    orvane::testing::TempDir dir;
    peer::MediaRoom mediaRoom;
    peer::MediaAccessPoint& ap = mediaRoom.ap;
    peer::MediaProxy& proxy = mediaRoom.proxy;
    std::shared_ptr<coreaudio::VirtualAudioDevice> device;
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
    std::shared_ptr<OVVoltaneManager> bridge;
};

TEST(VoltaneManagerModes, PublishModeFollowsTheNumberOfVideoStreams) {
    const std::vector<std::pair<unsigned, int>> rows = {{0, 3}, {1, 3}, {2, 3},  {3, 2}, {5, 2},
                                                        {6, 1}, {9, 1}, {10, 3}, {16, 3}};
    for (const auto& [count, mode] : rows) EXPECT_EQ(OVVoltaneManager::publishModeForStreamCount(count), mode) << count;
}

// First launch writes the four defaults when the engine is set up at the
// end of the launch (the bridge alone writes nothing); a later launch
// applies what is stored without writing it again.
TEST_F(VoltaneManager, FirstLaunchStoresTheDefaultsAndLaterLaunchesKeepTheStoredChoices) {
    auto d = platform::UserDefaults::standardUserDefaults();
    for (const char* key : {kOVUserDefaultsKeyLoudSpeakerVolume, kOVUserDefaultsKeyMicVolume,
                            kOVUserDefaultsKeyBeautyEnabled, kOVUserDefaultsKeyMirrorEnabled})
        EXPECT_FALSE(d->hasKey(key)) << key;
    bridge->setupVoltane();
    EXPECT_EQ(d->integerForKey(kOVUserDefaultsKeyLoudSpeakerVolume), 50);
    EXPECT_EQ(d->integerForKey(kOVUserDefaultsKeyMicVolume), 50);
    EXPECT_TRUE(d->boolForKey(kOVUserDefaultsKeyBeautyEnabled));
    EXPECT_TRUE(d->boolForKey(kOVUserDefaultsKeyMirrorEnabled));
    bridge->setSpeakerVolume(70);
    bridge->setBeautyEnabled(false);
    bridge->setLocalPreviewMirrorEnabled(false);
    OVVoltaneManager::resetSharedManager();
    auto again = OVVoltaneManager::sharedManager();
    again->setupVoltane();
    EXPECT_EQ(again->speakerVolume(), 70u);
    EXPECT_EQ(again->micVolume(), 50u);
    EXPECT_FALSE(again->beautyEnabled());
    EXPECT_FALSE(again->localPreviewMirrorEnabled());
    // Beauty on outside a room and a preview only stores the choice.
    again->setBeautyEnabled(true);
    EXPECT_FALSE(again->beautyPreprocessor());
    EXPECT_TRUE(d->boolForKey(kOVUserDefaultsKeyBeautyEnabled));
}

// The defaults file is the person's to edit: a stored volume outside 0 to
// 100 is taken as the nearest end of that range (a volume of -1 read as an
// unsigned number would scale the microphone some forty million times), and
// the file is left as it is.
TEST_F(VoltaneManager, AStoredVolumeOutsideTheRangeIsTakenAtTheNearestEnd) {
    struct Row {
        std::int64_t stored;
        unsigned applied;
    };
    for (const Row& row : {Row{-1, 0}, Row{0, 0}, Row{37, 37}, Row{100, 100}, Row{5000, 100}}) {
        SCOPED_TRACE(row.stored);
        auto d = platform::UserDefaults::standardUserDefaults();
        d->setInteger(row.stored, kOVUserDefaultsKeyMicVolume);
        d->setInteger(row.stored, kOVUserDefaultsKeyLoudSpeakerVolume);
        OVVoltaneManager::resetSharedManager();
        bridge = OVVoltaneManager::sharedManager();
        bridge->setupVoltane();
        EXPECT_EQ(bridge->micVolume(), row.applied);
        EXPECT_EQ(bridge->speakerVolume(), row.applied);
        EXPECT_EQ(d->integerForKey(kOVUserDefaultsKeyMicVolume), row.stored);
    }
}

// Join -> the room's streams -> the join report, the members' media, the
// beauty filter on; the microphone published and its level reported;
// leaving clears the room.
TEST_F(VoltaneManager, JoiningReportsTheMembersAndPublishesTheMicrophone) {
    startEngine();
    peer::RelayPeer relay{proxy};
    peer::UplinkPeer uplink{proxy, &relay};
    bridge->joinRoom("500");
    EXPECT_EQ(bridge->currentRoomId(), "500");
    EXPECT_EQ(bridge->streamCount(), 1u);
    ASSERT_TRUE(drainUntil([&] { return bridge->voltane()->myUid() != 0; }));
    ASSERT_TRUE(waitUntil([] { return UserInfo::instance()->isMediaJoined(); }, kLong));
    EXPECT_FALSE(bridge->hasJoinRoom());  // not before the room's streams
    pushStreams("500", {{"15_bob_a", 7, 2, "bob"}, {"15_bob_v", 7, 1, "bob"}});
    ASSERT_TRUE(drainUntil([&] { return delegate->count("joined") == 1; }));
    EXPECT_TRUE(bridge->hasJoinRoom());
    EXPECT_TRUE(bridge->needBeautyPrprocess());
    EXPECT_TRUE(bridge->beautyPreprocessor());
    EXPECT_EQ(delegate->count("audio:bob:1"), 1u);
    EXPECT_EQ(delegate->count("video:bob:1"), 1u);
    EXPECT_EQ(bridge->streamCount(), 2u);
    EXPECT_EQ(bridge->publishMode(), 3);

    bridge->enableLocalAudio(true);
    EXPECT_TRUE(bridge->hasEnabledLocalAudio());
    EXPECT_TRUE(bridge->voltane()->isAudioPublishing());
    ASSERT_TRUE(waitUntil([&] { return uplink.audio().size() >= 10; }, kLong));
    // The sine reaches the capture meter: a level above silence.
    ASSERT_TRUE(drainUntil([&] {
        return std::any_of(delegate->localVolumes.begin(), delegate->localVolumes.end(),
                           [](unsigned v) { return v > 0; });
    }));
    // A quality report for "0" is the local user's.
    bridge->onNetworkQuality("0", 1, 2);
    EXPECT_EQ(delegate->count("quality:alice:1:2"), 1u);

    bridge->leaveRoom();
    EXPECT_FALSE(bridge->hasJoinRoom());
    EXPECT_FALSE(bridge->hasEnabledLocalAudio());
    EXPECT_FALSE(bridge->needBeautyPrprocess());
    EXPECT_FALSE(bridge->beautyPreprocessor());
    EXPECT_EQ(bridge->currentRoomId(), "");
    EXPECT_FALSE(bridge->voltane()->isAudioPublishing());
    EXPECT_TRUE(waitUntil([] { return !UserInfo::instance()->isMediaJoined(); }, kLong));
}

// The process's resident memory, in bytes.
std::size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * std::size_t(sysconf(_SC_PAGESIZE));
}

// Whether the resident memory falls more than `by` bytes below `held`
// within the long wait.
::testing::AssertionResult residentFallsBelow(std::size_t held, std::size_t by, const char* heldWhen) {
    std::size_t now = held;
    if (waitUntil(
            [&] {
                now = residentBytes();
                return now + by < held;
            },
            kLong))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "resident " << held / 1024 << " KiB " << heldWhen << ", " << now / 1024
                                         << " KiB after";
}

// `count` blocks of `size` bytes, written, and one more above them all kept
// in use (the pin), so that once freed they cannot join the top of a heap,
// which the free itself would give back to the system.
std::pair<std::vector<void*>, void*> blocksUnderAPin(std::size_t size, std::size_t count) {
    std::vector<void*> blocks;
    for (std::size_t i = 0; i <= count; ++i) {
        blocks.push_back(std::malloc(size));
        std::memset(blocks.back(), 1, size);
    }
    const auto highest = std::max_element(blocks.begin(), blocks.end(), std::less<void*>());
    void* pin = *highest;
    blocks.erase(highest);
    return {blocks, pin};
}

// A meeting's buffers are freed into the allocator, which keeps them; the
// leave gives back what is free. Here 64 MB of blocks too small to be mapped
// on their own are freed under a block still in use, so that nothing but a
// trim of the heap can give their pages back. That block is the highest of
// them in the heap: a small one would come from a hole that earlier tests of
// the program left lower down, the freed blocks above it would join the top
// of the heap, and the free itself would give that back.
TEST_F(VoltaneManager, LeavingGivesTheMemoryFreedInTheMeetingBackToTheSystem) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer's allocator holds freed blocks in a quarantine of its own
    // and gives nothing back on a trim of the C library's heap.
    GTEST_SKIP() << "the sanitizer's allocator keeps its own freed memory";
#endif
    startEngine();
    peer::RelayPeer relay{proxy};
    peer::UplinkPeer uplink{proxy, &relay};
    bridge->joinRoom("500");
    ASSERT_TRUE(waitUntil([] { return UserInfo::instance()->isMediaJoined(); }, kLong));

    constexpr std::size_t kBlock = 100 * 1024, kBlocks = 640;
    auto [blocks, pin] = blocksUnderAPin(kBlock, kBlocks);
    for (void* b : blocks) std::free(b);
    const std::size_t held = residentBytes();

    bridge->leaveRoom();
    EXPECT_TRUE(residentFallsBelow(held, kBlock * kBlocks * 3 / 4, "before the leave"));
    std::free(pin);
}

// What the meeting's windows, views and threads free only as they go after
// the end is given back too: here 64 MB of blocks freed under a block still
// in use once the leave's own give-back has run (its drain of the spare
// picture blocks is the sign), which a trim at the leave alone never sees.
TEST_F(VoltaneManager, MemoryFreedJustAfterTheLeaveIsGivenBackToo) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own freed memory";
#endif
    startEngine();
    peer::RelayPeer relay{proxy};
    peer::UplinkPeer uplink{proxy, &relay};
    bridge->joinRoom("500");
    ASSERT_TRUE(waitUntil([] { return UserInfo::instance()->isMediaJoined(); }, kLong));
    auto spare = [] {
        platform::CVPixelBufferRef pb;
        ASSERT_EQ(platform::CVPixelBuffer::create(640, 360, platform::kCVPixelFormatType_32BGRA, &pb), platform::noErr);
    };
    spare();

    bridge->leaveRoom();
    ASSERT_TRUE(drainUntil([&] { return delegate->count("left") == 1; }));
    ASSERT_TRUE(waitUntil([] { return platform::CVPixelBuffer::spareStorageBlocks() == 0; }, kLong));
    // The engine's leave gives back once more: a spare again, drained by that
    // pass if it is still to come; either way it has run once this is over.
    spare();
    waitUntil([] { return platform::CVPixelBuffer::spareStorageBlocks() == 0; }, std::chrono::milliseconds(500));

    constexpr std::size_t kBlock = 100 * 1024, kBlocks = 640;
    auto [blocks, pin] = blocksUnderAPin(kBlock, kBlocks);
    const std::size_t held = residentBytes();
    for (void* b : blocks) std::free(b);
    EXPECT_TRUE(residentFallsBelow(held, kBlock * kBlocks * 3 / 4, "with the blocks"));
    std::free(pin);
}

// Pictures' buffers of a megabyte, as a meeting's threads make and free them,
// go back to the system as soon as they are freed, with no leave and no trim:
// even after a block of that size has been freed before (which taught the
// allocator to serve such blocks from its heap) and with a block still in
// use above them.
TEST_F(VoltaneManager, BigBuffersGoBackToTheSystemWhenTheyAreFreed) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own freed memory";
#endif
    constexpr std::size_t kBlock = 1024 * 1024, kBlocks = 48;
    void* volatile first = std::malloc(kBlock);
    std::memset(first, 1, kBlock);
    std::free(first);
    auto [blocks, pin] = blocksUnderAPin(kBlock, kBlocks);
    const std::size_t held = residentBytes();
    for (void* b : blocks) std::free(b);
    const std::size_t now = residentBytes();
    EXPECT_LT(now + kBlock * kBlocks * 3 / 4, held)
        << "resident " << held / 1024 << " KiB with the buffers, " << now / 1024 << " KiB after they were freed";
    std::free(pin);
}

// A member's screen share (his sub-uid's video) drops the camera to the
// lowest tier while it lasts; the user's own share does too, but is neither
// counted nor reported.
TEST_F(VoltaneManager, SharesSetTheLowestModeAndOnlyOthersSharesAreCounted) {
    startEngine();
    bridge->joinRoom("500");
    const std::string carolShare = std::to_string(uint64_t(8) | kSubUidBit);
    const std::string ownShare = std::to_string(uint64_t(4242) | kSubUidBit);
    std::vector<PeerStream> room = {{"15_b_v", 7, 1, "7"}, {"15_c_v", 8, 1, "8"}, {"15_d_v", 9, 1, "9"}};
    pushStreams("500", room);
    ASSERT_TRUE(drainUntil([&] { return delegate->count("joined") == 1 && bridge->streamCount() == 4; }));
    EXPECT_EQ(bridge->publishMode(), 2);
    room.push_back({"15_cs_v", 10, 1, carolShare});
    pushStreams("500", room);
    ASSERT_TRUE(drainUntil([&] { return bridge->currentSharingUid() == carolShare; }));
    EXPECT_EQ(bridge->publishMode(), 1);
    EXPECT_EQ(bridge->streamCount(), 5u);
    EXPECT_EQ(delegate->count("video:" + carolShare + ":1"), 1u);
    EXPECT_EQ(bridge->voltane()->encoderConfiguration().publishMode, 1);
    room.pop_back();
    pushStreams("500", room);
    ASSERT_TRUE(drainUntil([&] { return bridge->currentSharingUid().empty(); }));
    EXPECT_EQ(bridge->streamCount(), 4u);
    EXPECT_EQ(bridge->publishMode(), 2);
    EXPECT_EQ(bridge->voltane()->encoderConfiguration().publishMode, 2);

    room.push_back({"15_own_v", 11, 1, ownShare});
    pushStreams("500", room);
    ASSERT_TRUE(drainUntil([&] { return bridge->currentSharingUid() == ownShare; }));
    EXPECT_EQ(bridge->publishMode(), 1);
    EXPECT_EQ(bridge->streamCount(), 4u);
    EXPECT_FALSE(delegate->any("video:" + ownShare));
}

// Leaving ends a share received in the room: the next room's camera
// follows that room's streams, not the share of the last one.
TEST_F(VoltaneManager, AShareReceivedEndsWithTheRoom) {
    startEngine();
    bridge->joinRoom("500");
    const std::string carolShare = std::to_string(uint64_t(8) | kSubUidBit);
    pushStreams("500", {{"15_b_v", 7, 1, "7"}, {"15_cs_v", 10, 1, carolShare}});
    ASSERT_TRUE(
        drainUntil([&] { return delegate->count("joined") == 1 && bridge->currentSharingUid() == carolShare; }));
    EXPECT_EQ(bridge->publishMode(), 1);
    bridge->leaveRoom();
    EXPECT_EQ(bridge->currentSharingUid(), "");

    bridge->joinRoom("501");
    pushStreams("501", {{"15_b_v", 7, 1, "7"}, {"15_c_v", 8, 1, "8"}, {"15_d_v", 9, 1, "9"}});
    ASSERT_TRUE(drainUntil([&] { return delegate->count("joined") == 2 && bridge->streamCount() == 4; }));
    EXPECT_EQ(bridge->currentSharingUid(), "");
    EXPECT_EQ(bridge->publishMode(), 2);
    EXPECT_EQ(bridge->voltane()->encoderConfiguration().publishMode, 2);
}

// Every remote canvas is given to the engine with render mode 2, also one
// made without a view of the window's: the engine then holds the member's
// canvas on a view of its own.
TEST_F(VoltaneManager, ARemoteCanvasReachesTheEngineAlsoWithoutAView) {
    startEngine();
    auto canvas = bridge->createRemoteVideoCanvasWithUid("7", nullptr);
    ASSERT_TRUE(canvas);
    EXPECT_EQ(canvas->uid, "7");
    EXPECT_EQ(canvas->renderMode, 2);
    const auto held = bridge->voltane()->remoteVideoCanvases();
    ASSERT_EQ(held.count("7"), 1u);
    EXPECT_EQ(held.at("7"), canvas);
    ASSERT_TRUE(held.at("7")->view);
    EXPECT_EQ(held.at("7")->view->native(), nullptr);
}

// Outside a meeting: the microphone test joins the private room as the
// twenty-digit uid (a string uid), switches monitoring on only when that
// room's join arrives, reports the microphone level; the join and the leave
// of that room never reach the meeting.
TEST_F(VoltaneManager, MicrophoneTestRunsInItsOwnRoomOutsideAMeeting) {
    startEngine();
    std::vector<unsigned> levels;
    bridge->monitorTestMicVolumeWithIndicationBlock([&](unsigned v) { levels.push_back(v); });
    ASSERT_TRUE(bridge->testMic());
    auto& helper = *bridge->audioTestHelper();
    EXPECT_TRUE(helper.hasJoinTestRoom());
    EXPECT_EQ(bridge->voltane()->channelName(), OVVoltaneAudioTestRoomID);
    EXPECT_EQ(bridge->voltane()->myStrUid(), OVVoltaneAudioTestUid);
    ASSERT_TRUE(waitUntil([] { return UserInfo::instance()->isMediaJoined(); }, kLong));
    pushStreams(OVVoltaneAudioTestRoomID, {{"15_bob_a", 7, 2, "bob"}});
    ASSERT_TRUE(drainUntil([&] { return bridge->voltane()->isAudioPublishing(); }));
    ASSERT_TRUE(
        drainUntil([&] { return std::any_of(levels.begin(), levels.end(), [](unsigned v) { return v > 0; }); }));
    EXPECT_FALSE(bridge->hasJoinRoom());
    EXPECT_EQ(delegate->count("joined"), 0u);
    // A second test does not join again.
    bridge->testSpeaker();
    EXPECT_TRUE(helper.hasJoinTestRoom());
    bridge->disableAudioTest();
    EXPECT_EQ(levels.back(), 0u);
    EXPECT_FALSE(helper.hasJoinTestRoom());  // the engine reports the leave at once
    EXPECT_FALSE(bridge->isMicTesting());
    EXPECT_EQ(delegate->count("left"), 0u);
    EXPECT_EQ(bridge->voltane()->audioFilePlayerCount(), 0u);
}

// In a meeting with the microphone off the test refuses; the speaker test
// plays the clip without joining the test room: started, playing (its
// levels reported), stopped by the button and played again.
TEST_F(VoltaneManager, SpeakerTestPlaysTheClipInAMeetingAndMicTestRefusesWhileMuted) {
    // A one-second 440 Hz tone as the clip.
    const auto clip = dir.path() / "speaker_test.wav";
    {
        std::ofstream f(clip, std::ios::binary);
        const uint32_t rate = 48000, n = rate * 2;
        auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
        f.write("RIFF", 4), u32(36 + n * 2), f.write("WAVEfmt ", 8), u32(16), u16(1), u16(1), u32(rate), u32(rate * 2),
            u16(2), u16(16), f.write("data", 4), u32(n * 2);
        for (uint32_t i = 0; i < n; ++i) u16(uint16_t(int16_t(12000 * std::sin(2 * M_PI * 440 * i / rate))));
    }
    OVVoltaneAudioTestHelper::setSpeakerTestClipPath(clip.string());
    startEngine();
    bridge->joinRoom("500");
    pushStreams("500", {{"15_bob_a", 7, 2, "bob"}});
    ASSERT_TRUE(drainUntil([&] { return bridge->hasJoinRoom(); }));
    EXPECT_FALSE(bridge->testMic());  // microphone off in the meeting
    EXPECT_FALSE(bridge->audioTestHelper()->hasJoinTestRoom());

    std::vector<unsigned> levels;
    bridge->monitorTestSpeakerVolumeWithIndicationBlock([&](unsigned v) { levels.push_back(v); });
    bridge->testSpeaker();
    auto& helper = *bridge->audioTestHelper();
    EXPECT_FALSE(helper.hasJoinTestRoom());
    EXPECT_EQ(helper.speakerTestStatus(), 1u);
    ASSERT_TRUE(drainUntil([&] { return helper.speakerTestStatus() == 2u; }));
    ASSERT_TRUE(
        drainUntil([&] { return std::any_of(levels.begin(), levels.end(), [](unsigned v) { return v > 0; }); }));
    bridge->testSpeaker();
    EXPECT_EQ(helper.speakerTestStatus(), 3u);
    bridge->testSpeaker();
    EXPECT_EQ(helper.speakerTestStatus(), 2u);
    bridge->disableAudioTest();
    EXPECT_EQ(helper.speakerTestStatus(), 0u);
    EXPECT_FALSE(helper.audioPlayer());
    EXPECT_EQ(bridge->voltane()->audioFilePlayerCount(), 0u);
    EXPECT_TRUE(bridge->hasJoinRoom());  // the meeting's room stays
    OVVoltaneAudioTestHelper::setSpeakerTestClipPath("");
}

// The engine asks the live service for the room's streams at the join and
// joins with its answer: no list pushed to it while it joins is needed (a
// push that meets its access-point link reconnecting for the join is lost).
TEST_F(VoltaneManager, TheJoinCompletesWithTheAnswerToItsOwnChannelQuery) {
    pushStreams("502", {{"15_bob_a", 7, 2, "bob"}});  // nobody connected: the push reaches no one
    startEngine();
    bridge->joinRoom("502");
    ASSERT_TRUE(drainUntil([&] { return bridge->hasJoinRoom(); }));
    EXPECT_EQ(delegate->count("joined"), 1u);
    EXPECT_FALSE(ap.routesOf(peer::kLiveVgService, 1019u << 8 | 80).empty()) << "the room's streams were asked for";
}

// A microphone test run in a meeting lets the user hear himself. When the
// host takes his microphone away while it runs, the test still ends, by its
// button or by the pane closing: once the microphone is back, his own voice
// does not come out of his speakers for the rest of the meeting.
TEST_F(VoltaneManager, MicrophoneTestInAMeetingEndsAlsoAfterTheMicrophoneWasTakenAway) {
    const struct {
        const char* ending;
        const char* room;
        std::function<void(OVVoltaneManager&)> end;
    } endings[] = {
        {"the test button", "500", [](OVVoltaneManager& b) { EXPECT_TRUE(b.testMic()); }},
        {"the pane closing", "501", [](OVVoltaneManager& b) { b.disableAudioTest(); }},
    };
    // The level of what the speakers played in the last tenth of a second.
    const auto playedLevel = [&] {
        const auto tail = device->played(9600);
        double sum = 0;
        for (float x : tail) sum += double(x) * x;
        return tail.empty() ? 0.0 : std::sqrt(sum / double(tail.size()));
    };
    startEngine();
    for (const auto& e : endings) {
        SCOPED_TRACE(e.ending);
        bridge->joinRoom(e.room);
        pushStreams(e.room, {{"15_bob_a", 7, 2, "bob"}});
        ASSERT_TRUE(drainUntil([&] { return bridge->hasJoinRoom(); }));
        bridge->enableLocalAudio(true);
        ASSERT_TRUE(drainUntil([&] { return bridge->voltane()->isAudioPublishing(); }));
        device->clearPlayed();
        ASSERT_TRUE(drainUntil([&] { return device->played().size() >= 48000; }));
        EXPECT_LT(playedLevel(), 0.0002) << "nothing comes back before the test";
        std::vector<unsigned> levels;
        bridge->monitorTestMicVolumeWithIndicationBlock([&](unsigned v) { levels.push_back(v); });
        ASSERT_TRUE(bridge->testMic());
        EXPECT_FALSE(bridge->audioTestHelper()->hasJoinTestRoom());
        ASSERT_TRUE(drainUntil([&] { return playedLevel() > 0.001; })) << "the user hears himself";

        bridge->enableLocalAudio(false);  // the host's doing
        e.end(*bridge);
        EXPECT_FALSE(bridge->isMicTesting());
        EXPECT_TRUE(!levels.empty() && levels.back() == 0u) << "the level shown drops to 0";

        bridge->enableLocalAudio(true);
        ASSERT_TRUE(drainUntil([&] { return bridge->voltane()->isAudioPublishing(); }));
        device->clearPlayed();
        ASSERT_TRUE(drainUntil([&] { return device->played().size() >= 48000 * 2; }));  // a second
        EXPECT_LT(playedLevel(), 0.0002) << "his own voice comes back to him";
        bridge->leaveRoom();
        ASSERT_TRUE(drainUntil([&] { return !UserInfo::instance()->isMediaJoined(); }));
    }
}

}  // namespace
