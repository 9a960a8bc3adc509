// Camera video of the engine over the real transport and back: real H.264
// from the encoder is published through the media peer, whose relay sends
// it to the viewer session subscribed to the publisher (here the same
// engine, the engine being one per process); the engine subscribes the
// stream as the application would, the playout's decoder (the engine's)
// feeds the video library, and the remote view bound to the stream draws
// the pictures off screen, compared with the source.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>

#include "media/engine/engine/LiveEngine.h"
#include "media/engine/engine/tests/LiveEngineTransportFixture.h"
#include "media/engine/engine/tests/RemoteViewSupport.h"
#include "media/transport/downlink/PlayModuleImp.h"
#include "media/transport/downlink/video/VideoPlayModule.h"
#include "media/transport/engine/TransEngine.h"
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
#include "testing/media_room/RoomVideo.h"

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
// `laterKeyType` is the type the key frames after the first are given.
// The viewer comes in after the first picture has gone by; an encoder
// answers the viewer's key-frame request with an IDR picture, so the first
// key frame after `viewerIn` is set is sent as type 4 whatever
// `laterKeyType` says, and its stamp goes to `restartPts`.
struct CameraCues {
    std::atomic<bool> stop{false};
    std::atomic<bool> viewerIn{false};
    std::atomic<int64_t> restartPts{-1};
};

void publish(LiveEngine& live, const ts::EncodedStream& s, CameraCues& cues, uint32_t laterKeyType = 4) {
    bool first = true;
    bool restarted = false;
    auto next = std::chrono::steady_clock::now();
    for (const ts::EncodedUnit& unit : s.units) {
        if (cues.stop) return;
        uint32_t type = 1;
        if (unit.key) {
            type = first ? 4 : laterKeyType;
            if (!first && !restarted && cues.viewerIn) {
                type = 4;
                restarted = true;
                cues.restartPts = 1000 + int64_t(unit.pts);
            }
            first = false;
        }
        orvane::testing::media::handPicture(live, unit, 1000, type);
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
    // Publishes the stream (the key frames after the first given
    // `laterKeyType`), subscribes it as the application would, binds a
    // remote view to it and runs `whileRunning` while the camera plays.
    struct Call {
        std::shared_ptr<ZQVideolibView> view;
        std::shared_ptr<enginetest::ViewToEngine> shown;
        uint64_t streamId = 0;
    };
    void runCall(const ts::EncodedStream& stream, uint32_t laterKeyType,
                 const std::function<void(Call&)>& whileRunning) {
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
        std::thread camera([&] { publish(*live, stream, cues, laterKeyType); });
        struct Join {  // the camera stops however the call ends
            std::atomic<bool>& stop;
            std::thread& thread;
            void now() {
                stop = true;
                if (thread.joinable()) thread.join();
            }
            ~Join() { now(); }
        } join{cues.stop, camera};
        ASSERT_TRUE(waitUntil([&] { return !video.video().empty(); }, enginetest::kLong));
        const uint64_t streamId = video.video().front().streamId;

        // The view the application binds to the stream, and the subscription.
        Call call;
        call.streamId = streamId;
        call.view = ZQVideolibView::initWithFrame({{0, 0}, {320, 240}});
        call.shown = std::make_shared<enginetest::ViewToEngine>();
        call.shown->engine = live;
        call.view->setRenderDelegate(call.shown);
        call.view->setScaleMode(0);
        call.view->connectToVideoInfo(streamId, 0);
        orvane::testing::media::playVideoOf(*engine, down, kUid, streamId);
        cues.viewerIn = true;

        whileRunning(call);

        join.now();
        call.view->disconnectFromVideoStream();
        engine->stopPublishVideo();
        engine->leaveChannel();
        proxy.stop();
    }

    CameraCues cues;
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

    runCall(stream, 4, [&](Call& call) {
        auto* live = static_cast<LiveEngine*>(engine);
        bool drawn = platform::drainMainQueueUntil(
            [&] { return call.shown->shown().size() >= 10 && call.view->shaderView()->drawCount() > 0; }, 60s);
        EXPECT_TRUE(drawn) << call.shown->shown().size() << " pictures shown, " << live->videoStreamProcessorCount()
                           << " decoders, subscribed " << down.subscribedKeys().size() << ", forwarded "
                           << relay.forwarded() << ", index notices " << down.streamIndexNotices();
        if (drawn) {
            // The view uploads a picture, arms its draw and only then reports
            // it. A draw armed by one picture can wait for the GL context
            // while the next is uploaded and draw that one, and the read after
            // it holds the context while the next picture waits to be armed
            // and reported: the drawable then holds a picture not reported
            // yet (it did under the thread sanitizer). Drawing is paused to
            // hold the drawable still: until then each picture was uploaded
            // before it was reported, from then on none is uploaded, so once
            // the reports outnumber the uploads every upload has been
            // reported, and the last draw shows the last picture uploaded.
            call.view->pauseRender();
            ASSERT_TRUE(platform::drainMainQueueUntil(
                [&] {
                    const size_t reported = call.shown->shown().size();  // read first: uploads lead the reports
                    return reported > call.view->uploads();
                },
                10s));
            ASSERT_TRUE(platform::drainMainQueueUntil([&] { return !call.view->shaderView()->drawPending(); }, 10s));
            int w = 0, h = 0;
            const std::vector<uint8_t> rgba = call.view->shaderView()->readDrawable(&w, &h);
            const uint64_t pts = call.shown->shown().at(size_t(call.view->uploads() - 1));
            EXPECT_GT(enginetest::rgbPsnr(stream.sources.at(size_t((pts - 1000) / 40)), rgba), 28.0) << "pts " << pts;
        }
        // The view's render reports travel through the engine and the
        // transport to the stream's decode thread, which plays their frames.
        auto* play = static_cast<PlayModuleImp*>(TransEngine::instance()->playDelegate());
        auto* downlink = dynamic_cast<VideoPlayModule*>(play->videoPlay());
        ASSERT_NE(downlink, nullptr);
        comptr<VideoPlayHandler> viewed = downlink->getStreamManager(call.streamId);
        ASSERT_TRUE(viewed);
        EXPECT_TRUE(waitUntil([&] { return viewed->getVideoStreamHolder()->playedCount() >= 10; }, 10s))
            << viewed->getVideoStreamHolder()->playedCount() << " frames played";
    });
}

// A type-0 frame (an I picture that is not an IDR) leaves the uplink as a P
// frame, so the viewer must get it as one: the bare tag, no sequence header
// in front. Its picture is then decoded and drawn like any other.
TEST_F(EngineVideoLoopback, TypeZeroFramesTravelAsPlainFramesAndAreDrawn) {
    ts::EncodeOptions o;
    o.width = 320;
    o.height = 240;
    o.frames = 250;
    o.gop = 25;
    o.fps = 25;
    const ts::EncodedStream stream = ts::encodeStream(o);
    ASSERT_TRUE(stream.error.empty()) << stream.error;
    std::set<uint64_t> typeZeroPts;
    for (size_t i = 1; i < stream.units.size(); ++i)
        if (stream.units[i].key) typeZeroPts.insert(1000 + uint64_t(stream.units[i].pts));
    ASSERT_GE(typeZeroPts.size(), 5u);

    runCall(stream, 0, [&](Call& call) {
        // The key frame sent as an IDR for the viewer to start from is no
        // type-0 frame.
        auto typeZeroShown = [&] {
            size_t n = 0;
            for (uint64_t pts : call.shown->shown())
                n += typeZeroPts.count(pts) && int64_t(pts) != cues.restartPts.load();
            return n;
        };
        // The view may skip a picture under load, not every one of them.
        EXPECT_TRUE(platform::drainMainQueueUntil([&] { return typeZeroShown() >= 2; }, 60s))
            << typeZeroShown() << " of " << typeZeroPts.size() << " type-0 pictures among "
            << call.shown->shown().size() << " shown";
    });
}

}  // namespace
