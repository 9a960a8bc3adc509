// The facade's video over the real media engine and the real video front:
// an engine created the usual way publishes the synthetic camera to the
// media peer, shares a screen of a private X server, applies the mirror
// modes at the front, and hands the decoded pictures of a remote user's
// stream to the observer registered for that user.
#include <gtest/gtest.h>
#include <libyuv.h>

#include "media/sdk/facade/tests/FacadeFixture.h"

#include <atomic>
#include <condition_variable>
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
#include "platform/dispatch/DispatchQueue.h"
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
    EXPECT_TRUE(engine->getPublishChannel()->isPublishingVideo());
    EXPECT_TRUE(waitUntil([&] { return ownVideo(video, me) >= 20; }, 60s)) << ownVideo(video, me) << " packets";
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
    void setWebSdkCompatibility(bool on) override {
        add(std::string("websdk:") + (on ? "1" : "0"));
        ZQVideoEngine::setWebSdkCompatibility(on);
    }
    uint32_t updatePublishVideoConfig(YPublishVideoConfig& config, bool lowLatency) override {
        add("videoconfig");
        return ZQVideoEngine::updatePublishVideoConfig(config, lowLatency);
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

    // A stream of frames of bob's size, coded as his publisher sends them.
    static void bobsStreamCoded(int width, int height, int frames, ts::EncodedStream& encoded,
                                std::vector<media_video_testsupport::CodedFrame>& coded) {
        ts::EncodeOptions o;
        o.width = width;
        o.height = height;
        o.frames = frames;
        encoded = ts::encodeStream(o);
        ASSERT_TRUE(encoded.error.empty()) << encoded.error;
        coded = media_video_testsupport::packStream(encoded, false);
    }
    // Bob's canvas, a view of that size; null when the engine refused it.
    std::shared_ptr<VoltaneView> bobsCanvas(int width, int height) {
        auto view = VoltaneView::create({0, 0, double(width), double(height)});
        if (engine->setRemoteVideoCanvas(std::make_shared<VoltaneVideoCanvas>(VoltaneVideoCanvas{view, 0, "bob"})) != 0)
            return nullptr;
        return view;
    }
    // Bob's video stream (uid 7, "v7").
    static constexpr uint64_t kBobsVideo = (uint64_t(7) << 32) | 3;
    // The subscription makes bob's rendering view, placed in his canvas's
    // view; then his stream's video arrives as the transport reports it, on
    // its own thread, and the engine's decoder feeds the rendering view.
    void bobsVideoArrives(VoltaneView& view, std::shared_ptr<ZQVideolibView>& rendering) {
        ASSERT_TRUE(platform::drainMainQueueUntil(
            [&] {
                rendering = front().imp().viewForStreamKey("15_v7");
                return rendering && view.hostView().contains(rendering);
            },
            10s));
        YStreamInfo bob;
        bob.appId = 15;
        bob.streamName = "v7";
        bob.uid = 7;
        bob.bVideo = true;
        std::thread([&] { front().onVideoStreamArrive(bob, kBobsVideo); }).join();
        ASSERT_TRUE(platform::drainMainQueueUntil([&] { return rendering->getStreamid() == kBobsVideo; }, 10s));
        std::thread([&] { ZQVideoLibLiveMediator::create(2000, kBobsVideo, 0, false); }).join();
        ASSERT_TRUE(platform::drainMainQueueUntil([&] { return rendering->renderLayerAdded(); }, 10s));
    }
};

// The camera the room's preview starts is turned as the publish records
// are (landscape until the application turns it) and faces the front: the
// front sizes the preview by it, and a camera left at portrait previewed a
// picture turned against the one published.
TEST_F(FacadeFront, ThePreviewCameraIsTurnedAsThePublication) {
    ASSERT_EQ(engine->startVideoPreview(), 0);
    auto camera = front().imp().defaultCapture();
    ASSERT_NE(camera, nullptr);
    auto info = engine->getPublishChannel()->getCurrentPublishInfo();
    EXPECT_EQ(info->publishOrientation(), 1);
    EXPECT_EQ(camera->getPublishVideoOrientation(), info->publishOrientation());
    EXPECT_EQ(camera->getCapturePosition(), info->cameraPosition());
    EXPECT_EQ(camera->getCapturePosition(), 2);
    EXPECT_EQ(engine->stopVideoPreview(), 0);
}

// The channel's web-SDK switch reaches the video engine, and the video
// configuration is applied again with it at once.
TEST_F(FacadeFront, TheChannelsWebSdkSwitchReachesTheVideoEngineAndReappliesTheConfig) {
    auto& channel = *engine->getPublishChannel();
    front().take();
    EXPECT_EQ(channel.enableWebSdkCompatibility(true), 0);
    EXPECT_TRUE(front().imp().isWebSdkCompatibilityEnabled());
    EXPECT_EQ(front().take(), (std::vector<std::string>{"websdk:1", "videoconfig"}));
    EXPECT_EQ(channel.enableWebSdkCompatibility(false), 0);
    EXPECT_FALSE(front().imp().isWebSdkCompatibilityEnabled());
    EXPECT_EQ(front().take(), (std::vector<std::string>{"websdk:0", "videoconfig"}));
}

// The camera's zoom is the engine's: set through the default camera, it
// reaches the publish session's camera and is read back from there.
TEST_F(FacadeFront, TheDefaultCamerasZoomIsTheEnginesCamera) {
    ASSERT_EQ(engine->startVideoPreview(), 0);
    auto camera = front().imp().defaultCapture();
    auto session = front().imp().videoLiveSession();
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(session, nullptr);
    camera->liveSetVideoZoomFactor(2.5f);
    EXPECT_FLOAT_EQ(session->videoZoomFactor(), 2.5f);
    EXPECT_FLOAT_EQ(camera->liveGetVideoZoomFactor(), 2.5f);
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
    VoltanePublisher& p = *engine->getPublisher();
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
    ts::EncodedStream encoded;
    std::vector<media_video_testsupport::CodedFrame> coded;
    ASSERT_NO_FATAL_FAILURE(bobsStreamCoded(320, 240, 24, encoded, coded));
    auto view = bobsCanvas(320, 240);
    ASSERT_TRUE(view);
    auto observer = std::make_shared<FrameObserver>();
    EXPECT_EQ(engine->registerVideoDecodeFrameObserver(observer, ""), -1);  // a user is needed
    ASSERT_EQ(engine->registerVideoDecodeFrameObserver(observer, "bob"), 0);

    std::shared_ptr<ZQVideolibView> rendering;
    const uint64_t sid = kBobsVideo;
    ASSERT_NO_FATAL_FAILURE(bobsVideoArrives(*view, rendering));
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

// Where a slow observer's picture stands, shared with whoever lets it go:
// the observer holds the first picture it is given until the latch opens.
struct PictureLatch {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false, holding = false, openedByWatchdog = false;
    int calls = 0;

    void letGo(bool byWatchdog = false) {
        std::lock_guard<std::mutex> g(lock);
        if (!open) openedByWatchdog = byWatchdog;
        open = true;
        changed.notify_all();
    }
    bool isHolding() {
        std::lock_guard<std::mutex> g(lock);
        return holding;
    }
    // Lets the picture go after `bound` unless the test has by then, so
    // that calls waiting for it fail the test instead of hanging it.
    static std::thread watchdog(const std::shared_ptr<PictureLatch>& latch, std::chrono::seconds bound) {
        return std::thread([latch, bound] {
            std::unique_lock<std::mutex> l(latch->lock);
            if (!latch->changed.wait_for(l, bound, [&] { return latch->open; })) {
                l.unlock();
                latch->letGo(true);
            }
        });
    }
};

// An observer that takes its time with a picture, as one converting every
// picture or waiting on locks of its own does.
class SlowObserver : public VoltaneVideoDecodeFrameObserver {
public:
    explicit SlowObserver(std::shared_ptr<PictureLatch> latch) : m_latch(std::move(latch)) {}
    void onVideoDecodeFrame(const platform::CVPixelBufferRef&, uint64_t, const std::string&) override {
        std::unique_lock<std::mutex> l(m_latch->lock);
        ++m_latch->calls;
        m_latch->holding = true;
        m_latch->changed.notify_all();
        m_latch->changed.wait(l, [&] { return m_latch->open; });
        m_latch->holding = false;
    }

private:
    std::shared_ptr<PictureLatch> m_latch;
};

// Bob's observer holds his first picture on the decode thread. Clearing
// his registration, which takes the lock the observers are called under,
// waits until the picture is given back, and so does another member's
// registration made meanwhile. After that no later picture reaches bob's
// observer, and the view draws the rest of the stream itself. (A watchdog
// lets the picture go after a bound, should nothing let it go.)
TEST_F(FacadeFront, ClearingADecodeObserverWaitsForThePictureItHoldsAndNoLaterPictureReachesIt) {
    ts::EncodedStream encoded;
    std::vector<media_video_testsupport::CodedFrame> coded;
    ASSERT_NO_FATAL_FAILURE(bobsStreamCoded(160, 120, 12, encoded, coded));
    auto view = bobsCanvas(160, 120);
    ASSERT_TRUE(view);
    auto latch = std::make_shared<PictureLatch>();
    auto slow = std::make_shared<SlowObserver>(latch);
    const std::weak_ptr<SlowObserver> slowAlive = slow;
    ASSERT_EQ(engine->registerVideoDecodeFrameObserver(slow, "bob"), 0);
    std::shared_ptr<ZQVideolibView> rendering;
    const uint64_t sid = kBobsVideo;
    ASSERT_NO_FATAL_FAILURE(bobsVideoArrives(*view, rendering));

    std::thread watchdog = PictureLatch::watchdog(latch, 20s);
    std::thread feeder([&] {
        for (const auto& c : coded)
            ZQVideoLibLiveMediator::decode(c.bytes.data(), uint32_t(c.bytes.size()), c.frameType, c.pts, c.dts, sid);
    });
    std::thread others;
    struct LetGo {
        std::shared_ptr<PictureLatch> latch;
        std::thread &watchdog, &feeder, &others;
        ~LetGo() {
            latch->letGo();
            if (others.joinable()) others.join();
            feeder.join();
            watchdog.join();
        }
    } letGo{latch, watchdog, feeder, others};
    ASSERT_TRUE(waitUntil([&] { return latch->isHolding(); }, 30s)) << "no picture reached bob's observer";

    auto carol = std::make_shared<FrameObserver>();
    std::atomic<bool> cleared{false};
    std::atomic<bool> heldWhenCleared{true};
    std::atomic<int> callsWhenCleared{0};
    others = std::thread([&] {
        EXPECT_EQ(engine->registerVideoDecodeFrameObserver(carol, "carol"), 0);
        EXPECT_EQ(engine->registerVideoDecodeFrameObserver(nullptr, "bob"), 0);
        {
            std::lock_guard<std::mutex> g(latch->lock);
            heldWhenCleared = latch->holding;
            callsWhenCleared = latch->calls;
        }
        cleared = true;
    });
    // Given a while, the registrations still wait for bob's picture.
    EXPECT_FALSE(waitUntil([&] { return cleared.load(); }, 1s)) << "clearing did not wait for bob's picture";
    slow.reset();
    latch->letGo();
    ASSERT_TRUE(waitUntil([&] { return cleared.load(); }, 30s)) << "clearing waits after the picture was given back";
    others.join();
    EXPECT_FALSE(heldWhenCleared.load()) << "bob's observer still held a picture when clearing returned";
    ASSERT_TRUE(waitUntil([&] { return slowAlive.expired(); }, 30s)) << "the cleared observer is still held";
    // The rest of the stream is drawn by the view itself now, and reached
    // no observer.
    const size_t drawsBefore = rendering->shaderView()->drawCount();
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return rendering->shaderView()->drawCount() > drawsBefore; }, 30s));
    // Pictures that took the lock before the clearing still reached it; none
    // after.
    std::lock_guard<std::mutex> g(latch->lock);
    EXPECT_GE(callsWhenCleared.load(), 1);
    EXPECT_EQ(latch->calls, callsWhenCleared.load());
    EXPECT_FALSE(latch->openedByWatchdog);
}

// A capture observer that takes its time with a camera frame, as a beauty
// filter on a loaded machine does: it holds the first frame it is given
// until the latch opens.
class SlowCaptureObserver : public VoltaneVideoCaptureFrameObserver {
public:
    explicit SlowCaptureObserver(std::shared_ptr<PictureLatch> latch) : m_latch(std::move(latch)) {}
    platform::CVPixelBufferRef onVideoCaptureFrame(const std::shared_ptr<platform::GLContext>&,
                                                   const platform::CVPixelBufferRef& frame) override {
        std::unique_lock<std::mutex> l(m_latch->lock);
        ++m_latch->calls;
        m_latch->holding = true;
        m_latch->changed.notify_all();
        m_latch->changed.wait(l, [&] { return m_latch->open; });
        m_latch->holding = false;
        return frame;
    }

private:
    std::shared_ptr<PictureLatch> m_latch;
};

// The capture observer holds the camera's first frame on the capture
// thread. Clearing it, which takes the lock the observer is called under,
// waits until the frame is given back; a member's decode observer
// registered meanwhile waits too. After that no frame reaches the cleared
// observer, and the camera's frames reach the one registered next. (A
// watchdog lets the frame go after a bound, should nothing let it go.)
TEST_F(FacadeFront, ClearingTheCaptureObserverWaitsForTheFrameItHoldsAndNoLaterFrameReachesIt) {
    registerCamera(160, 120);
    struct Cameras {
        ~Cameras() { platform::CaptureDevice::unregisterAll(); }
    } cameras;
    auto canvas = std::make_shared<VoltaneVideoCanvas>();
    canvas->view = VoltaneView::create({0, 0, 160, 120});
    canvas->uid = "42";
    ASSERT_EQ(engine->setLocalVideoCanvas(canvas), 0);
    auto latch = std::make_shared<PictureLatch>();
    auto slow = std::make_shared<SlowCaptureObserver>(latch);
    const std::weak_ptr<SlowCaptureObserver> slowAlive = slow;
    ASSERT_EQ(engine->registerVideoCaptureFrameObserver(slow), 0);

    std::thread watchdog = PictureLatch::watchdog(latch, 20s);
    std::thread others;
    struct LetGo {
        std::shared_ptr<PictureLatch> latch;
        std::thread &watchdog, &others;
        ~LetGo() {
            latch->letGo();
            watchdog.join();
            if (others.joinable()) others.join();
        }
    } letGo{latch, watchdog, others};
    ASSERT_EQ(engine->startVideoPreview(), 0);
    ASSERT_TRUE(waitUntil([&] { return latch->isHolding(); }, 30s)) << "no camera frame reached the capture observer";

    auto carol = std::make_shared<FrameObserver>();
    std::atomic<bool> cleared{false};
    std::atomic<bool> heldWhenCleared{true};
    std::atomic<int> callsWhenCleared{0};
    others = std::thread([&] {
        EXPECT_EQ(engine->registerVideoDecodeFrameObserver(carol, "carol"), 0);
        EXPECT_EQ(engine->registerVideoCaptureFrameObserver(nullptr), 0);
        {
            std::lock_guard<std::mutex> g(latch->lock);
            heldWhenCleared = latch->holding;
            callsWhenCleared = latch->calls;
        }
        cleared = true;
    });
    // Given a while, the clearing is still waiting for the held frame.
    EXPECT_FALSE(waitUntil([&] { return cleared.load(); }, 1s)) << "clearing did not wait for the observer's frame";
    slow.reset();
    latch->letGo();
    ASSERT_TRUE(waitUntil([&] { return cleared.load(); }, 30s)) << "clearing waits after the frame was given back";
    others.join();
    EXPECT_FALSE(heldWhenCleared.load()) << "the cleared observer still held a frame when clearing returned";
    ASSERT_TRUE(waitUntil([&] { return slowAlive.expired(); }, 30s)) << "the cleared observer is still held";
    // The camera goes on, and its frames reach the observer registered next
    // and not the cleared one.
    struct Counting : VoltaneVideoCaptureFrameObserver {
        std::atomic<int> frames{0};
        platform::CVPixelBufferRef onVideoCaptureFrame(const std::shared_ptr<platform::GLContext>&,
                                                       const platform::CVPixelBufferRef& frame) override {
            ++frames;
            return frame;
        }
    };
    auto next = std::make_shared<Counting>();
    ASSERT_EQ(engine->registerVideoCaptureFrameObserver(next), 0);
    EXPECT_TRUE(waitUntil([&] { return next->frames >= 3; }, 30s)) << "the camera stopped after the held frame";
    EXPECT_EQ(engine->registerVideoCaptureFrameObserver(nullptr), 0);
    EXPECT_EQ(engine->stopVideoPreview(), 0);
    std::lock_guard<std::mutex> g(latch->lock);
    // Frames that took the lock before the clearing still reached it; none
    // after.
    EXPECT_GE(callsWhenCleared.load(), 1);
    EXPECT_EQ(latch->calls, callsWhenCleared.load());
    EXPECT_FALSE(latch->openedByWatchdog);
}

}  // namespace
