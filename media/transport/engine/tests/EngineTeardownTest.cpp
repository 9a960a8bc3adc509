// The transport engine with its real modules (links, downlink with video,
// uplink, statistics) stopped while a video stream plays and the statistics
// run: whatever still asks a module must have ended before that module goes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "media/transport/bridge/TransRequestEvents.h"
#include "media/transport/downlink/PlayModuleImp.h"
#include "media/transport/downlink/video/VideoPlayModule.h"
#include "media/transport/engine/TransEngine.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/links/module/ApLinkModule.h"
#include "media/transport/links/module/LinkModuleImp.h"
#include "media/transport/playout/tests/TestVideoDecoder.h"
#include "media/transport/statistics/StatModuleImp.h"
#include "media/transport/uplink/PublishModuleImp.h"
#include "testing/WaitUntil.h"
#include "testing/media_engine/TestMediaEngine.h"
#include "testing/media_peer/DownlinkPeer.h"
#include "testing/media_peer/DownlinkVideoPublisher.h"
#include "testing/media_room/MediaRoom.h"

using namespace std::chrono_literals;
using orvane::testing::waitUntil;

namespace {

constexpr uint32_t kUid = 7474;
constexpr uint32_t kPublisher = 9393;
constexpr uint64_t kVideoStream = uint64_t{kPublisher} << 32 | 7;

TEST(EngineTeardown, TheEngineStopsWhileAStreamPlaysAndTheStatisticsRun) {
    // The transport alone: its access-point link pointed at the room, the
    // host names and ping period left as they are.
    orvane::testing::media::MediaRoom room;
    ASSERT_TRUE(room.start({.loopbackHosts = false, .tickMs = 100, .pingMs = 0}));
    orvane::testing::media::MediaAccessPoint& ap = room.ap;
    orvane::testing::media::DownlinkPeer peer{room.proxy};
    orvane::testing::media::DownlinkVideoPublisher publisher{room.proxy};
    TransEngine::setTickPeriodForTesting(100);  // ten engine seconds per second
    LinkModuleImp::install();
    PlayModuleImp::install();
    PublishModuleImp::install();
    StatModuleImp::install();
    VideoPlayModule::install();
    ITransEngine::createTransEngine();
    TransEngine* engine = TransEngine::instance();
    orvane::testing::TestMediaEngine media;
    media.setTransport(engine);
    AccountInitData account;
    account.uid = kUid;
    account.sid = 41;
    account.smartDns = &media;
    engine->startTransEngine(false, account, &media);
    ASSERT_TRUE(waitUntil([&] { return ap.logins() >= 1; }));
    const uint32_t appId = AppIdInfo::instance()->getAppId();
    auto* video = dynamic_cast<VideoPlayModule*>(static_cast<PlayModuleImp*>(engine->playDelegate())->videoPlay());
    ASSERT_NE(video, nullptr);
    std::atomic<TestVideoDecoder*> decoder{nullptr};
    video->setDecoderFactory(
        [&](uint64_t id) {
            auto* d = new TestVideoDecoder(renderThrough(video, id));
            decoder.store(d);
            return d;
        },
        [&](IVideoDecoder* d) {
            decoder.store(nullptr);
            delete d;
        });
    const std::string videoKey = std::to_string(appId) + "_cam";
    peer.setVideoStream(videoKey, kVideoStream, kPublisher);

    QZQSdkCallTransNofiyJoinMeidaStatus join;
    join.joined = true;
    engine->call(&join);
    ASSERT_TRUE(waitUntil([] { return UserInfo::instance()->isMediaJoined(); }));
    QZQSdkCallTransLiveSetSubscribeInfo sub;
    sub.audienceStreams[appId].insert(QTransLiveStreamInfo{"", "cam", {{2, kPublisher}, {3, 1}}});
    engine->call(&sub);
    ASSERT_TRUE(waitUntil([&] { return peer.subscribedKeys().count(videoKey) == 1; }));
    ASSERT_TRUE(waitUntil([&] { return static_cast<bool>(video->getStreamManager(kVideoStream)); }));
    ASSERT_TRUE(waitUntil([&] { return publisher.hasClientSession(); }));
    orvane::testing::media::VideoPublishOptions o;
    o.uid = kPublisher;
    o.appId = appId;
    o.streamId = kVideoStream;
    o.frames = 2000;
    o.frameIntervalMs = 20;
    o.keyInterval = 25;
    o.packetsPerFrame = 3;
    ASSERT_TRUE(publisher.startVideo(o));
    ASSERT_TRUE(waitUntil(
        [&] {
            TestVideoDecoder* d = decoder.load();
            return d != nullptr && d->decoded().size() >= 20;
        },
        20s));

    // Stopped in the middle of the stream, a few engine seconds into the
    // statistics' reports.
    media.setTransport(nullptr);
    ITransEngine::releaseTransEngine();
    EXPECT_EQ(TransEngine::instance(), nullptr);
    publisher.stop();
    LinkModule::setFactory(nullptr);
    PlayModule::setFactory(nullptr);
    PublishModule::setFactory(nullptr);
    StatModule::setFactory(nullptr);
    PlayModuleImp::setVideoDownlinkFactory(nullptr);
    TransEngine::setTickPeriodForTesting(TransEngine::kTickPeriod);
    room.stop();
}

}  // namespace
