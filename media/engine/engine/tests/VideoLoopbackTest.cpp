// Camera video of the engine over the real transport and back: real H.264
// from the encoder is published through the media peer, whose relay sends
// it to the viewer session subscribed to the publisher (here the same
// engine, the engine being one per process); the engine subscribes the
// stream as the application would, the playout's decoder (the engine's)
// feeds the video library, and the remote view bound to the stream draws
// the pictures off screen, compared with the source.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "media/engine/engine/LiveEngine.h"
#include "media/engine/engine/tests/LiveEngineTransportFixture.h"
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

using orvane::testing::waitUntil;
using namespace std::chrono_literals;
namespace ts = platform::testsupport;

namespace {

constexpr uint32_t kUid = 8181;

// Publishes the units as the video engine's encoder output reaches the
// media engine: parameter sets apart (types 5 and 6), then each picture's
// NAL units length-prefixed, at the stream's frame rate. The encoder's key
// frames are IDR pictures, type 4 as the video engine names them: the
// media engine puts the sequence header in front of them and the transport
// sends them as the key frames a viewer starts from (type 0, a non-IDR I
// frame, travels as a P frame and is no place to start).
void publish(LiveEngine& live, const ts::EncodedStream& s, const std::atomic<bool>& stop) {
    auto next = std::chrono::steady_clock::now();
    for (const ts::EncodedUnit& unit : s.units) {
        if (stop) return;
        std::vector<uint8_t> payload;
        for (auto nal : ts::splitAnnexB(unit.annexB)) {
            const int type = nal.data[0] & 0x1F;
            if (type == 7 || type == 8) {
                live.onVideoEncodedFrame(nal.data, uint32_t(nal.size), 2000, 0, 0, 0, 0, type == 7 ? 5 : 6);
                continue;
            }
            if (type == 9) continue;
            for (int sh = 24; sh >= 0; sh -= 8) payload.push_back(uint8_t(nal.size >> sh));
            payload.insert(payload.end(), nal.data, nal.data + nal.size);
        }
        const uint32_t base = 1000;
        live.onVideoEncodedFrame(payload.data(), uint32_t(payload.size()), 2000, base + uint32_t(unit.dts < 0 ? 0 : unit.dts),
                                 base + uint32_t(unit.pts), 0, 0, unit.key ? 4 : 1);
        // The camera's pace: one picture per 40 ms.
        next += 40ms;
        std::this_thread::sleep_until(next);
    }
}

class EngineVideoLoopback : public enginetest::LiveEngineTransport {
protected:
    void SetUp() override {
        LiveEngineTransport::SetUp();
        ZQVideoLibTransMediator::shareInstance().resetForTesting();
    }
    void TearDown() override {
        LiveEngineTransport::TearDown();
        ZQVideoLibTransMediator::shareInstance().resetForTesting();
    }
    orvane::testing::media::RelayPeer relay{proxy};
    orvane::testing::media::UplinkPeer uplink{proxy, &relay};
    orvane::testing::media::UplinkVideoPeer video{proxy, &relay};
    orvane::testing::media::DownlinkPeer down{proxy};
};

TEST_F(EngineVideoLoopback, PublishedCameraVideoIsDrawnByTheSubscribersRemoteView) {
    ts::EncodeOptions o;
    o.width = 320;
    o.height = 240;
    o.frames = 250;  // ten seconds: far longer than the wait for the first pictures
    o.gop = 25;
    o.fps = 25;
    const ts::EncodedStream stream = ts::encodeStream(o);
    ASSERT_TRUE(stream.error.empty()) << stream.error;

    engine->initSDK(15, 3, info);
    engine->joinChannel("500", std::to_string(kUid), true, 1);
    ASSERT_TRUE(waitUntil([&] { return UserInfo::instance()->isMediaJoined(); }, enginetest::kLong));
    auto* live = static_cast<LiveEngine*>(engine);
    std::string name = "cam";
    std::set<std::string> groups{"room"};
    YPublishVideoConfig config;
    config.encodeResolutionWidth = 320;
    config.encodeResolutionHeight = 240;
    config.encodeFrameRate = 25;
    config.encodeBitrate = 600;
    config.encodeMaxBitrate = 800;
    ASSERT_EQ(engine->startPublishVideo(name, groups, config), 0u);

    // The relay passes the stream on from its first picture.
    ASSERT_TRUE(waitUntil([&] { return relay.knows(kUid); }, enginetest::kLong));
    relay.subscribe(kUid, kUid);
    std::atomic<bool> stop{false};
    std::thread camera([&] { publish(*live, stream, stop); });
    ASSERT_TRUE(waitUntil([&] { return !video.video().empty(); }, enginetest::kLong));
    const uint64_t streamId = video.video().front().streamId;

    // The view the application binds to the stream, and the subscription.
    auto view = ZQVideolibView::initWithFrame({{0, 0}, {320, 240}});
    auto relayToEngine = std::make_shared<enginetest::ViewToEngine>();
    relayToEngine->engine = live;
    view->setRenderDelegate(relayToEngine);
    view->setScaleMode(0);
    view->connectToVideoInfo(streamId, 0);
    down.setVideoStream("15_cam", streamId, kUid);
    YStreamInfo s;
    s.appId = 15;
    s.streamName = "cam";
    s.uid = kUid;
    s.bVideo = true;
    std::set<YStreamInfo> streams{s};
    std::set<YGroupInfo> none;
    engine->startPlayStreams(streams, none);

    bool drawn = platform::drainMainQueueUntil(
        [&] { return relayToEngine->shown().size() >= 10 && view->shaderView()->drawCount() > 0; }, 60s);
    EXPECT_TRUE(drawn) << relayToEngine->shown().size() << " pictures shown, " << live->videoStreamProcessorCount()
                       << " decoders, subscribed " << down.subscribedKeys().size() << " (" << (down.subscribedKeys().empty() ? std::string() : *down.subscribedKeys().begin()) << "), forwarded " << relay.forwarded() << ", index notices " << down.streamIndexNotices();
    if (drawn) {
        ASSERT_TRUE(platform::drainMainQueueUntil([&] { return !view->shaderView()->drawPending(); }, 10s));
        int w = 0, h = 0;
        const std::vector<uint8_t> rgba = view->shaderView()->readDrawable(&w, &h);
        const uint64_t pts = relayToEngine->shown().back();
        EXPECT_GT(enginetest::rgbPsnr(stream.sources.at(size_t((pts - 1000) / 40)), rgba), 28.0) << "pts " << pts;
    }
    stop = true;
    camera.join();
    view->disconnectFromVideoStream();
    engine->stopPublishVideo();
    engine->leaveChannel();
    proxy.stop();
}

}  // namespace
