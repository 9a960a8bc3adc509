// The facade's video over the real media engine and the real video front:
// an engine created the usual way publishes the synthetic camera to the
// media peer, shares a screen of a private X server, applies the mirror
// modes at the front, and hands the decoded pictures of a remote user's
// stream to the observer registered for that user.
#include <gtest/gtest.h>
#include <libyuv.h>

#include "media/sdk/facade/tests/FacadeFixture.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "media/engine/base/tests/LogCapture.h"
#include "media/sdk/bridge/UidMap.h"
#include "media/sdk/facade/ZQVideoEngine.h"
#include "media/sdk/facade/ZQVideoEngineImp.h"
#include "media/transport/info/UserInfo.h"
#include "media/video/decode/ZQVideoLibTransMediator.h"
#include "media/video/decode/ZQVideolibView.h"
#include "media/video/pipeline/ZQVideoLiveSession.h"
#include "media/video/testsupport/CodedFrameWriter.h"
#include "platform/capture/CaptureDevice.h"
#include "platform/capture/tests/XvfbServer.h"
#include "platform/coremedia/testsupport/TestVideoEncoder.h"
#include "testing/media_peer/RelayPeer.h"
#include "testing/media_peer/UplinkPeer.h"
#include "testing/media_peer/UplinkVideoPeer.h"

using namespace facade_test;
using orvane::testing::waitUntil;
using namespace std::chrono_literals;
namespace peer = orvane::testing::media;
namespace ts = platform::testsupport;

namespace {

void registerCamera(int w, int h) {
    platform::CaptureDevice::unregisterAll();
    platform::CaptureDevice::registerDevice(std::make_shared<platform::SyntheticCamera>(
        "cam", 2,
        std::vector<platform::CaptureDeviceFormat>{
            {w, h, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, {{1, 30}}}}));
}

// The facade as the application creates it: no video engine installed by
// hand. Joins a Brisca room through the access point.
class FacadeCamera : public FacadeTest {
protected:
    void SetUp() override {
        ZQVideoEngine::installFactory(nullptr);
        registerCamera(640, 360);
        ZQVideoLibTransMediator::shareInstance().resetForTesting();
        FacadeTest::SetUp();
        ASSERT_TRUE(waitUntil([&] { return ap.logins() >= 1; }, kLong));
        engine->setRoomConfig(1, 1);
    }
    void TearDown() override {
        FacadeTest::TearDown();
        platform::CaptureDevice::unregisterAll();
        ZQVideoLibTransMediator::shareInstance().resetForTesting();
    }
    void joinBrisca() {
        ASSERT_EQ(engine->joinRoom("media-token", "500", "alice"), 0);
        ASSERT_TRUE(platform::drainMainQueueUntil([&] { return engine->myUid() != 0; }, kLong));
        ASSERT_TRUE(waitUntil([] { return UserInfo::instance()->isMediaJoined(); }, kLong));
        room.listStreams("500", 4242, {{"15_bob_a", 7, 2, "bob"}});
        ASSERT_TRUE(platform::drainMainQueueUntil([&] { return recorder->count("join:500:alice") == 1; }, kLong));
    }
    // The video data packets of the own uid that reached the media peer.
    static size_t ownVideo(const peer::UplinkVideoPeer& video, uint32_t uid) {
        size_t n = 0;
        for (const auto& p : video.video()) n += p.uid == uid && p.payloadSize > 0;
        return n;
    }
};

TEST_F(FacadeCamera, AnEngineCreatedTheUsualWayPublishesTheCamera) {
    peer::RelayPeer relay{proxy};
    peer::UplinkPeer uplink{proxy, &relay};
    peer::UplinkVideoPeer video{proxy, &relay};
    joinBrisca();
    const uint32_t me = engine->myUid();
    ASSERT_EQ(engine->startVideoPreview(), 0);
    ASSERT_EQ(engine->stopLocalVideoStream(false), 0);
    EXPECT_TRUE(engine->isVideoPublishing());
    EXPECT_TRUE(engine->getPublishChannel().isPublishingVideo());
    EXPECT_TRUE(waitUntil([&] { return ownVideo(video, me) >= 20; }, 60s)) << ownVideo(video, me) << " packets";
    EXPECT_EQ(engine->stopLocalVideoStream(true), 0);
    EXPECT_EQ(engine->stopVideoPreview(), 0);
    video.stop();
}

// What the proxy was told about the publisher's RTMP push, in order.
class RtmpNotices {
public:
    struct Notice {
        uint32_t uid = 0, appId = 0, status = 0;
        std::map<std::string, std::string> cdn;
    };
    static constexpr uint32_t kUri = 20738562;  // the RTMP state of a publisher
    explicit RtmpNotices(peer::MediaProxy& proxy) : m_proxy(proxy) {
        m_hook = proxy.addPacketHook([this](const peer::Frame& f, bool, int, const auto*) {
            if (f.uri != kUri) return;
            mediaSox::Unpack up(f.body.data(), f.body.size());
            Notice n;
            uint32_t sid = 0, subSid = 0;
            up >> n.uid >> n.appId >> sid >> subSid >> n.status >> n.cdn;
            if (up.hasError()) return;
            std::lock_guard<std::mutex> g(m_lock);
            m_notices.push_back(std::move(n));
        });
    }
    ~RtmpNotices() { m_proxy.removePacketHook(m_hook); }
    std::vector<Notice> notices() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_notices;
    }

private:
    peer::MediaProxy& m_proxy;
    peer::MediaProxy::HookId m_hook = 0;
    std::mutex m_lock;
    std::vector<Notice> m_notices;
};

// The publisher's RTMP push settings go down through the engine and the
// transport: while the camera is published the proxy is told the push is
// on with its address and play path, and then that it is off again.
TEST_F(FacadeCamera, TheRtmpPushSettingsReachTheProxy) {
    peer::RelayPeer relay{proxy};
    peer::UplinkPeer uplink{proxy, &relay};
    peer::UplinkVideoPeer video{proxy, &relay};
    RtmpNotices rtmp{proxy};
    joinBrisca();
    const uint32_t me = engine->myUid();
    ASSERT_EQ(engine->startVideoPreview(), 0);
    ASSERT_EQ(engine->stopLocalVideoStream(false), 0);
    ASSERT_TRUE(waitUntil([&] { return ownVideo(video, me) >= 1; }, 60s)) << "nothing published";

    VoltanePublisher& p = engine->getPublisher();
    p.setLivePublishRtmpParam(true, "rtmp://cdn.test/live", "room500/alice");
    ASSERT_TRUE(waitUntil([&] { return !rtmp.notices().empty(); }, kLong)) << "no RTMP state reached the proxy";
    RtmpNotices::Notice on = rtmp.notices().back();
    EXPECT_EQ(on.uid, me);
    EXPECT_EQ(on.appId, 15u);
    EXPECT_NE(on.status, 0u);
    EXPECT_EQ(on.cdn,
              (std::map<std::string, std::string>{{"url", "rtmp://cdn.test/live"}, {"playPath", "room500/alice"}}));

    const size_t before = rtmp.notices().size();
    p.setLivePublishRtmpParam(false, "", "");
    ASSERT_TRUE(waitUntil([&] { return rtmp.notices().size() > before; }, kLong)) << "the push was not switched off";
    EXPECT_EQ(rtmp.notices().back().status, 0u);

    EXPECT_EQ(engine->stopLocalVideoStream(true), 0);
    EXPECT_EQ(engine->stopVideoPreview(), 0);
    video.stop();
}

// The capture helper's road: the screen of a private X server is recorded
// and published, its windows are listed, and the recording pauses, moves
// and stops through the facade.
TEST_F(FacadeCamera, TheScreenIsRecordedAndPublished) {
    XvfbServer server("320x240x24");
    if (!server.valid()) GTEST_SKIP() << "Xvfb is not available";
    ASSERT_TRUE(fillRootRectangles(server.display(), {{{0, 0, 320, 240}, 0x000000}, {{100, 60, 40, 20}, 0xffffff}}));
    DisplayVariable display(server.display());
    peer::RelayPeer relay{proxy};
    peer::UplinkPeer uplink{proxy, &relay};
    peer::UplinkVideoPeer video{proxy, &relay};
    joinBrisca();
    const uint32_t me = engine->myUid();

    ASSERT_EQ(engine->startScreenRecord({0, 0, 160, 120}), 0);
    EXPECT_TRUE(engine->isScreenRecordOpen());
    nlohmann::json windows = {{"stale", true}};
    ASSERT_EQ(engine->getActiveWindows(windows), 0);
    ASSERT_TRUE(windows.is_array());
    ASSERT_FALSE(windows.empty());
    for (const auto& w : windows) {
        ASSERT_TRUE(w.at("name").is_string()) << w.dump();
        ASSERT_TRUE(w.at("isFullScreen").is_boolean()) << w.dump();
        double x = -1, y = -1, width = 0, height = 0;
        ASSERT_EQ(
            std::sscanf(w.at("region").get<std::string>().c_str(), "{{%lf, %lf}, {%lf, %lf}}", &x, &y, &width, &height),
            4)
            << w.dump();
        EXPECT_GT(width, 0) << w.dump();
        EXPECT_GT(height, 0) << w.dump();
    }

    ASSERT_EQ(engine->stopLocalVideoStream(false), 0);  // the recording is the source
    EXPECT_TRUE(engine->isVideoPublishing());
    ASSERT_TRUE(waitUntil([&] { return ownVideo(video, me) >= 10; }, 60s)) << ownVideo(video, me) << " packets";
    EXPECT_EQ(engine->pauseScreenRecord(), 0);
    EXPECT_TRUE(engine->isScreenRecordOpen());
    EXPECT_EQ(engine->resumeScreenRecord(), 0);
    EXPECT_EQ(engine->updateScreenRecordRegion({0, 0, 320, 240}), 0);
    const size_t before = ownVideo(video, me);
    EXPECT_TRUE(waitUntil([&] { return ownVideo(video, me) >= before + 10; }, 60s)) << "after resuming";
    EXPECT_EQ(engine->stopScreenRecord(), 0);
    EXPECT_FALSE(engine->isScreenRecordOpen());
    EXPECT_EQ(engine->stopLocalVideoStream(true), 0);
    video.stop();
}

// A display that cannot be reached: the engine refuses, the facade says 1
// and still counts the recording as a local source.
TEST_F(FacadeCamera, ARefusedScreenRecordingStillCountsAsASource) {
    DisplayVariable display(":4321");
    joinBrisca();
    EXPECT_EQ(engine->startScreenRecord({0, 0, 100, 100}), 1);
    EXPECT_TRUE(engine->isScreenRecordOpen());
    nlohmann::json windows;
    EXPECT_EQ(engine->getActiveWindows(windows), 0);
    EXPECT_TRUE(windows.is_array());
    EXPECT_EQ(engine->stopLocalVideoStream(false), 0);
    EXPECT_TRUE(engine->isVideoPublishing());
    EXPECT_EQ(engine->stopScreenRecord(), 0);
    EXPECT_EQ(engine->stopLocalVideoStream(true), 0);
}

// The engine's video front as the engine makes it, keeping the mirror
// switches it is given; the test reaches the front the engine owns.
class RecordingFront : public ZQVideoEngine {
public:
    RecordingFront() : ZQVideoEngine(std::make_unique<ZQVideoEngineImp>()) {}
    int32_t enablePreviewMirror(bool on) override {
        add(std::string("preview:") + (on ? "1" : "0"));
        return ZQVideoEngine::enablePreviewMirror(on);
    }
    int32_t enableEncodeMirror(bool on) override {
        add(std::string("encode:") + (on ? "1" : "0"));
        return ZQVideoEngine::enableEncodeMirror(on);
    }
    void setCaptureTorchMode(int64_t mode) override {
        add("torch:" + std::to_string(mode));
        ZQVideoEngine::setCaptureTorchMode(mode);
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> g(m_lock);
        return std::exchange(m_calls, {});
    }

private:
    void add(std::string c) {
        std::lock_guard<std::mutex> g(m_lock);
        m_calls.push_back(std::move(c));
    }
    std::mutex m_lock;
    std::vector<std::string> m_calls;
};

std::atomic<RecordingFront*> g_front{nullptr};

class FacadeFront : public FacadeTest {
protected:
    void SetUp() override {
        ZQVideoLibTransMediator::shareInstance().resetForTesting();
        ZQVideoEngine::installFrontFactory([] {
            auto* f = new RecordingFront;
            g_front = f;
            return f;
        });
        FacadeTest::SetUp();
        ASSERT_NE(g_front.load(), nullptr);
        engine->setUse64bitUid(false);
        ASSERT_EQ(engine->joinRoom("tok-1", "room1", "42"), 0);
        streams("room1", {stream(7, "a7", false, "bob"), stream(7, "v7", true, "bob")});
        ASSERT_EQ(recorder->count("join:room1:42"), 1u);
    }
    void TearDown() override {
        FacadeTest::TearDown();
        ZQVideoEngine::installFactory(nullptr);
        g_front = nullptr;
        ZQVideoLibTransMediator::shareInstance().resetForTesting();
    }
    RecordingFront& front() { return *g_front.load(); }
};

// The camera the room's preview starts is turned as the publish records
// are (landscape until the application turns it) and faces the front: the
// front sizes the preview by it, and a camera left at portrait previewed a
// picture turned against the one published.
TEST_F(FacadeFront, ThePreviewCameraIsTurnedAsThePublication) {
    ASSERT_EQ(engine->startVideoPreview(), 0);
    auto camera = front().imp().defaultCapture();
    ASSERT_NE(camera, nullptr);
    auto info = engine->getPublishChannel().getCurrentPublishInfo();
    EXPECT_EQ(info->publishOrientation(), 1);
    EXPECT_EQ(camera->getPublishVideoOrientation(), info->publishOrientation());
    EXPECT_EQ(camera->getCapturePosition(), info->cameraPosition());
    EXPECT_EQ(camera->getCapturePosition(), 2);
    EXPECT_EQ(engine->stopVideoPreview(), 0);
}

// The engine's torch mode reaches the camera as one of the three modes the
// camera knows (auto, on, off): any other value is off.
TEST_F(FacadeFront, TheEnginesTorchModeReachesTheCameraAsAKnownMode) {
    ASSERT_EQ(engine->startVideoPreview(), 0);
    auto session = front().imp().videoLiveSession();
    ASSERT_NE(session, nullptr);
    ILiveEngineVideoEngine& videoEngine = front();
    for (auto [given, expected] : std::vector<std::pair<int64_t, int64_t>>{{2, 2}, {1, 1}, {0, 0}, {5, 0}, {-1, 0}}) {
        videoEngine.setCaptureTorchMode(given);
        EXPECT_EQ(session->torchMode(), expected) << given;
    }
    EXPECT_EQ(engine->stopVideoPreview(), 0);
}

TEST_F(FacadeFront, MirrorModesReachTheVideoFront) {
    ASSERT_EQ(engine->startVideoPreview(), 0);  // the front has its session now
    struct Case {
        int64_t mode;
        int32_t result;
        std::vector<std::string> calls;
    };
    const std::vector<Case> table = {
        {0, 0, {"preview:1", "encode:0"}},
        {1, 0, {"preview:1", "encode:1"}},
        {2, 0, {"preview:0", "encode:0"}},
        {3, 0, {"preview:0", "encode:1"}},
        {4, -1, {}},
        {-1, -1, {}},
    };
    front().take();
    for (const Case& c : table) {
        LogCapture log(LOG_DEBUG);
        EXPECT_EQ(engine->setLocalVideoMirrorMode(c.mode), c.result) << c.mode;
        EXPECT_EQ(front().take(), c.calls) << c.mode;
        if (c.result != 0) {
            EXPECT_TRUE(log.waitFor("invalid mirror mode")) << c.mode;
        }
    }
    EXPECT_EQ(engine->stopVideoPreview(), 0);
}

// An application source that counts its starts and stops.
class CountingSource : public VoltaneVideoCaptureProtocol {
public:
    void startCapture(const std::shared_ptr<VoltaneVideoPublisherProtocol>&) override { ++starts; }
    void stopCapture() override { ++stops; }
    std::atomic<int> starts{0}, stops{0};
};

// The publisher's video sources: the default camera carries the position
// and orientation given to the publisher, the preview attaches it when no
// source is attached (a released source counts as none), an application
// source takes over at the front and none brings the camera back; torch
// modes reach the front as the three modes it knows.
TEST_F(FacadeFront, PublisherVideoSourcesAndTorchReachTheFront) {
    registerCamera(640, 360);
    VoltanePublisher& p = engine->getPublisher();
    auto camera = p.getDefaultCamera();
    ASSERT_EQ(p.getDefaultCamera(), camera);
    EXPECT_EQ(camera->getCapturePosition(), 2);
    EXPECT_EQ(camera->getPublishVideoOrientation(), 0);
    p.setCameraPosition(1);
    p.setPublishOrientation(1);
    EXPECT_EQ(camera->getCapturePosition(), 1);
    EXPECT_EQ(camera->getPublishVideoOrientation(), 1);

    {
        auto released = std::make_shared<CountingSource>();
        p.attachVideoCapture(released);
        EXPECT_EQ(p.videoCapture(), released);
        EXPECT_FALSE(front().imp().isUsingDefaultCamera());
        EXPECT_EQ(released->starts.load(), 1);
    }
    EXPECT_EQ(p.videoCapture(), nullptr);
    ZQVideoHostView host({{0, 0}, {320, 180}});
    ASSERT_EQ(p.startPreviewWithView(&host, 0, 0), 0);
    EXPECT_EQ(p.videoCapture(), camera);
    EXPECT_TRUE(front().imp().isUsingDefaultCamera());

    auto source = std::make_shared<CountingSource>();
    p.attachVideoCapture(source);
    EXPECT_FALSE(front().imp().isUsingDefaultCamera());
    EXPECT_EQ(source->starts.load(), 1);
    p.attachVideoCapture(nullptr);  // none: the default camera again
    EXPECT_EQ(p.videoCapture(), camera);
    EXPECT_TRUE(front().imp().isUsingDefaultCamera());

    front().take();
    for (const auto& [given, reached] : std::vector<std::pair<int32_t, const char*>>{
             {2, "torch:2"}, {1, "torch:1"}, {0, "torch:0"}, {7, "torch:0"}, {-1, "torch:0"}}) {
        p.SetCaptureTorchMode(given);
        EXPECT_EQ(front().take(), std::vector<std::string>{reached}) << given;
    }
    EXPECT_EQ(p.stopPreview(), 0);
    platform::CaptureDevice::unregisterAll();
}

// The application's observer of one user's decoded frames.
class FrameObserver : public VoltaneVideoDecodeFrameObserver {
public:
    struct Frame {
        platform::CVPixelBufferRef picture;
        uint64_t pts;
        std::string uid;
    };
    void onVideoDecodeFrame(const platform::CVPixelBufferRef& picture, uint64_t pts, const std::string& uid) override {
        std::lock_guard<std::mutex> g(m_lock);
        m_frames.push_back({picture, pts, uid});
    }
    std::vector<Frame> frames() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_frames;
    }

private:
    std::mutex m_lock;
    std::vector<Frame> m_frames;
};

double lumaPsnr(const ts::I420Picture& source, const platform::CVPixelBufferRef& picture) {
    return libyuv::CalcFramePsnr(source.y.data(), source.width, picture->baseAddressOfPlane(0),
                                 int(picture->bytesPerRowOfPlane(0)), source.width, source.height);
}

// Bob's video is subscribed into his canvas; the observer registered for
// him receives each decoded picture of his stream, with his uid; frames of
// another user's stream do not reach it, and a cleared registration ends
// the deliveries.
TEST_F(FacadeFront, TheDecodeObserverOfAUserReceivesTheDecodedPicturesOfHisStream) {
    ts::EncodeOptions o;
    o.width = 320;
    o.height = 240;
    o.frames = 24;
    const ts::EncodedStream encoded = ts::encodeStream(o);
    ASSERT_TRUE(encoded.error.empty()) << encoded.error;
    const auto coded = media_video_testsupport::packStream(encoded, false);

    auto view = VoltaneView::create({0, 0, 320, 240});
    ASSERT_EQ(engine->setRemoteVideoCanvas(std::make_shared<VoltaneVideoCanvas>(VoltaneVideoCanvas{view, 0, "bob"})),
              0);
    auto observer = std::make_shared<FrameObserver>();
    EXPECT_EQ(engine->registerVideoDecodeFrameObserver(observer, ""), -1);  // a user is needed
    ASSERT_EQ(engine->registerVideoDecodeFrameObserver(observer, "bob"), 0);

    // The subscription made bob's rendering view, placed in his canvas.
    std::shared_ptr<ZQVideolibView> rendering;
    ASSERT_TRUE(platform::drainMainQueueUntil(
        [&] {
            rendering = front().imp().viewForStreamKey("15_v7");
            return rendering && view->hostView().contains(rendering);
        },
        10s));

    // The stream's video arrives as the transport reports it, on its own
    // thread; the engine's decoder feeds the view.
    const uint64_t sid = (uint64_t(7) << 32) | 3;
    YStreamInfo bob;
    bob.appId = 15;
    bob.streamName = "v7";
    bob.uid = 7;
    bob.bVideo = true;
    std::thread([&] { front().onVideoStreamArrive(bob, sid); }).join();
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return rendering->getStreamid() == sid; }, 10s));
    std::thread([&] { ZQVideoLibLiveMediator::create(2000, sid, 0, false); }).join();
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return rendering->renderLayerAdded(); }, 10s));
    std::thread([&] {
        for (const auto& c : coded)
            ZQVideoLibLiveMediator::decode(c.bytes.data(), uint32_t(c.bytes.size()), c.frameType, c.pts, c.dts, sid);
    }).join();
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return observer->frames().size() >= coded.size() - 2; }, 30s))
        << observer->frames().size() << " frames";
    for (const auto& f : observer->frames()) {
        EXPECT_EQ(f.uid, "bob");
        ASSERT_EQ(f.picture->width(), 320);
        ASSERT_EQ(f.picture->height(), 240);
        EXPECT_GT(lumaPsnr(encoded.sources.at(size_t(f.pts / 40)), f.picture), 28.0) << "pts " << f.pts;
    }

    // Cleared: the next pictures reach nobody.
    ASSERT_EQ(engine->registerVideoDecodeFrameObserver(nullptr, "bob"), 0);
    const size_t delivered = observer->frames().size();
    std::thread([&] {
        for (const auto& c : coded)
            ZQVideoLibLiveMediator::decode(c.bytes.data(), uint32_t(c.bytes.size()), c.frameType, c.pts + 2000,
                                           c.dts + 2000, sid);
    }).join();
    const size_t drawsBefore = rendering->shaderView()->drawCount();
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return rendering->shaderView()->drawCount() > drawsBefore; }, 30s));
    EXPECT_EQ(observer->frames().size(), delivered);
}

}  // namespace
