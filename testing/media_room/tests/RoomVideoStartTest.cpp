// A video stream's start through the room's relay, with a real engine: the
// engine publishes real H.264 and views it again (the engine is one per
// process), the relay forwarding the stream to the engine's viewer session.
// The stream's first packets are lost on the viewer's hop: the viewer has
// no earlier packet to see the gap from, so only what the relay tells it of
// the stream's start (the range it pulls) brings the first key frame back;
// without it the stream shows nothing until the next key frame, two
// seconds on.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "media/engine/engine/LiveEngine.h"
#include "media/engine/engine/tests/RemoteViewSupport.h"
#include "media/transport/info/UserInfo.h"
#include "media/video/decode/ZQVideoLibTransMediator.h"
#include "media/video/decode/ZQVideolibView.h"
#include "platform/coremedia/testsupport/TestVideoEncoder.h"
#include "platform/dispatch/MainLoop.h"
#include "testing/WaitUntil.h"
#include "testing/media_peer/DownlinkPeer.h"
#include "testing/media_peer/RelayPeer.h"
#include "testing/media_peer/UplinkPeer.h"
#include "testing/media_peer/UplinkVideoPeer.h"
#include "testing/media_room/MediaRoom.h"
#include "testing/media_room/RoomVideo.h"

namespace {

namespace ts = platform::testsupport;
namespace media = orvane::testing::media;
using namespace std::chrono_literals;
using orvane::testing::waitUntil;

constexpr uint32_t kUid = 8181;
constexpr uint32_t kBase = 1000;  // the first picture's stamp
constexpr uint32_t kStartPublish = media::MediaProxy::avp(30009);

const ts::EncodedStream& stream() {
    static const ts::EncodedStream s = [] {
        ts::EncodeOptions o;
        o.width = 320;
        o.height = 240;
        o.frames = 100;  // four seconds
        o.gop = 50;      // a key frame every two seconds
        o.fps = 25;
        return ts::encodeStream(o);
    }();
    return s;
}

// The pictures the viewer showed, in the order shown, of a call whose first
// `lostToViewer` video packets are lost on the viewer's hop; empty when the
// call did not start.
std::vector<uint64_t> picturesShown(unsigned lostToViewer) {
    std::vector<uint64_t> shownPts;
    media::MediaRoom room;
    if (!room.start()) return shownPts;
    ZQVideoLibTransMediator::shareInstance().resetForTesting();
    {
        media::RelayPeer relay{room.proxy};
        media::UplinkPeer uplink{room.proxy, &relay};
        media::UplinkVideoPeer video{room.proxy, &relay};
        media::DownlinkPeer down{room.proxy};
        down.setVideoRelay(&relay);
        relay.loseVideoToViewers(lostToViewer);

        ILiveEngine* engine = ILiveEngine::instance();
        ZQDeviceInfo info;
        info.osVersion = "12.6.3";
        info.deviceName = "test box";
        info.machine = "box1,1";
        info.appVersion = "Orvane-1.0.7";
        engine->initSDK(15, 3, info);
        engine->joinChannel("500", std::to_string(kUid), true, 1);
        auto* live = static_cast<LiveEngine*>(engine);
        std::atomic<bool> stop{false};
        std::thread camera;
        std::shared_ptr<ZQVideolibView> view;
        auto shown = std::make_shared<enginetest::ViewToEngine>();
        bool ok = waitUntil([] { return UserInfo::instance()->isMediaJoined(); }, 30s);
        if (ok) {
            std::string name = "cam";
            std::set<std::string> groups{"room"};
            YPublishVideoConfig config;
            config.encodeResolutionWidth = 320;
            config.encodeResolutionHeight = 240;
            config.encodeFrameRate = 25;
            config.encodeBitrate = 600;
            config.encodeMaxBitrate = 800;
            // The camera starts once the transport has taken the publish in
            // (its start request reached the proxy): the uplink drops a
            // picture handed before, and then all until the next key frame.
            ok = engine->startPublishVideo(name, groups, config) == 0 &&
                 waitUntil([&] { return relay.knows(kUid); }, 30s) &&
                 waitUntil([&] { return !uplink.publishes(kStartPublish).empty(); }, 30s);
        }
        if (ok) {
            // The relay passes the stream on from its first packet.
            relay.subscribe(kUid, kUid);
            camera = std::thread([&] {
                auto next = std::chrono::steady_clock::now();
                for (const ts::EncodedUnit& unit : stream().units) {
                    if (stop) return;
                    media::handPicture(*live, unit, kBase, unit.key ? 4 : 1);
                    next += 40ms;
                    std::this_thread::sleep_until(next);
                }
            });
            ok = waitUntil([&] { return !video.video().empty(); }, 30s);
        }
        if (ok) {
            const uint64_t streamId = video.video().front().streamId;
            view = ZQVideolibView::initWithFrame({{0, 0}, {320, 240}});
            shown->engine = live;
            view->setRenderDelegate(shown);
            view->setScaleMode(0);
            view->connectToVideoInfo(streamId, 0);
            media::playVideoOf(*engine, down, kUid, streamId);
            // Until a picture of the second key frame's is shown (or the
            // stream ends): by then the stream's start was shown or never
            // will be.
            const uint64_t secondKey = kBase + 50 * 40;
            platform::drainMainQueueUntil(
                [&] {
                    const auto pts = shown->shown();
                    return std::any_of(pts.begin(), pts.end(), [&](uint64_t p) { return p >= secondKey; });
                },
                60s);
            shownPts = shown->shown();
        }
        stop = true;
        if (camera.joinable()) camera.join();
        if (view) view->disconnectFromVideoStream();
        engine->stopPublishVideo();
        engine->leaveChannel();
        ILiveEngine::releaseLiveEngine();
        room.stop();
    }
    ZQVideoLibTransMediator::shareInstance().resetForTesting();
    return shownPts;
}

TEST(RoomVideoStart, TheFirstPictureIsShownWhenTheStreamsFirstPacketsAreLostOnTheViewersHop) {
    ASSERT_TRUE(stream().error.empty()) << stream().error;
    // None lost, and the key frame's first two packets lost: the viewer
    // pulls them from the relay either way.
    for (unsigned lost : {0u, 2u}) {
        SCOPED_TRACE("lost on the viewer's hop: " + std::to_string(lost));
        const std::vector<uint64_t> pts = picturesShown(lost);
        ASSERT_FALSE(pts.empty()) << "nothing shown";
        EXPECT_EQ(pts.front(), kBase) << "the first picture shown was not the stream's first";
    }
}

}  // namespace
