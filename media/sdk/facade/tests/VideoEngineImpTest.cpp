// The video engine implementation over the real video library: the
// synthetic camera published through the real session with the remote
// ladders, an application source encoded without the screen recorder, a
// remote view bound to a stream key drawing decoded pictures off screen, and
// the conversions between the remote records, the session's configuration
// and the publish record.
#include <gtest/gtest.h>
#include <libyuv.h>

#include "media/sdk/facade/tests/FacadeFixture.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <tuple>
#include <thread>

#include "media/engine/base/LiveEngineLogger.h"
#include "media/engine/engine/tests/RemoteViewSupport.h"
#include "media/engine/nimbo/INimboServiceManager.h"
#include "media/sdk/facade/ZQVideoEngine.h"
#include "media/sdk/facade/ZQVideoEngineImp.h"
#include "media/video/capture/MacCameraCaptureFilter.h"
#include "media/video/capture/ScreenRecorderFilter.h"
#include "media/video/decode/ZQVideoLibTransMediator.h"
#include "media/video/decode/ZQVideolibView.h"
#include "media/video/encode/EncoderWrapperFilter.h"
#include "media/video/pipeline/VideoConfigKeys.h"
#include "media/video/pipeline/ZQVideoLiveSession.h"
#include "media/video/testsupport/CodedFrameWriter.h"
#include "media/video/testsupport/DeliveryDecoder.h"
#include "platform/capture/CaptureDevice.h"
#include "platform/capture/tests/XvfbServer.h"
#include "platform/coremedia/testsupport/TestVideoEncoder.h"
#include "platform/dispatch/MainLoop.h"
#include "testing/WaitUntil.h"

namespace ts = platform::testsupport;
namespace mvt = media_video_testsupport;
using orvane::testing::waitUntil;
using namespace std::chrono_literals;

namespace {

// The media engine's side: every encoded frame and render notice.
struct EngineSide : ILiveEngineVideoEngineCallBack {
    struct Frame {
        std::vector<uint8_t> bytes;
        uint32_t codec, frameType, pts, dts;
        uint32_t svcSid = 0, svcTid = 0;
    };
    std::mutex mutex;
    std::vector<Frame> frames;
    std::vector<VideoRenderNotify> rendered;
    void onVideoEncodedFrame(const uint8_t* data, uint32_t length, uint32_t codec, uint32_t dts, uint32_t pts,
                             uint32_t svcSid, uint32_t svcTid, uint32_t frameType) override {
        std::lock_guard<std::mutex> g(mutex);
        frames.push_back({std::vector<uint8_t>(data, data + length), codec, frameType, pts, dts, svcSid, svcTid});
    }
    void onVideoRenderedFrames(std::vector<VideoRenderNotify>& notices) override {
        std::lock_guard<std::mutex> g(mutex);
        rendered.insert(rendered.end(), notices.begin(), notices.end());
    }
    size_t pictures() {
        std::lock_guard<std::mutex> g(mutex);
        return size_t(std::count_if(frames.begin(), frames.end(), [](const Frame& f) {
            return f.frameType != 5 && f.frameType != 6 && f.frameType != 9;
        }));
    }
    size_t renderedCount() {
        std::lock_guard<std::mutex> g(mutex);
        return rendered.size();
    }
    // What the engine was given, back in the library's numbering, for the
    // library's own decoding of it.
    std::vector<videotest::Delivery> asLibraryDeliveries() {
        std::lock_guard<std::mutex> g(mutex);
        std::vector<videotest::Delivery> out;
        for (const Frame& f : frames) {
            EXPECT_EQ(f.codec, 2000u);
            static const std::map<uint32_t, int64_t> h264 = {
                {5, 10007}, {6, 10008}, {4, 10005}, {1, 10041}, {2, 10001}};
            auto it = h264.find(f.frameType);
            if (it == h264.end()) {
                ADD_FAILURE() << "unexpected engine frame type " << f.frameType;
                continue;
            }
            out.push_back({f.bytes, it->second, int64_t(f.pts), int64_t(f.dts)});
        }
        return out;
    }
};

// The camera's picture `number` as the encoder sees it: the GL preview reads
// the pattern with the full-range matrix, compressing its luma into video
// range once more.
double cameraPsnr(const platform::CVPixelBufferRef& image, bool throughGl) {
    const int w = image->width(), h = image->height();
    const uint32_t number =
        platform::SyntheticCamera::frameNumberOf(image->baseAddressOfPlane(0), image->bytesPerRowOfPlane(0), w);
    platform::CVPixelBufferRef reference;
    platform::CVPixelBuffer::create(w, h, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &reference);
    platform::SyntheticCamera::paint(*reference, number);
    if (throughGl) {
        for (int y = 0; y < h; ++y) {
            uint8_t* row = reference->baseAddressOfPlane(0) + size_t(y) * reference->bytesPerRowOfPlane(0);
            for (int x = 0; x < w; ++x) row[x] = uint8_t(16 + (std::max(int(row[x]) - 16, 0) * 219 + 127) / 255);
        }
    }
    return libyuv::CalcFramePsnr(reference->baseAddressOfPlane(0), int(reference->bytesPerRowOfPlane(0)),
                                 image->baseAddressOfPlane(0), int(image->bytesPerRowOfPlane(0)), w, h);
}

void registerCamera(int w, int h) {
    platform::CaptureDevice::unregisterAll();
    platform::CaptureDevice::registerDevice(std::make_shared<platform::SyntheticCamera>(
        "cam", 2,
        std::vector<platform::CaptureDeviceFormat>{
            {w, h, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, {{1, 30}}}}));
}

// An application source: the camera pattern at its own pace, pushed with
// a rotation, until stopped.
class PatternSource : public VoltaneVideoCaptureProtocol {
public:
    PatternSource(int w, int h) : m_w(w), m_h(h) {}
    ~PatternSource() override { stopCapture(); }
    void startCapture(const std::shared_ptr<VoltaneVideoPublisherProtocol>& publisher) override {
        stopCapture();
        ++starts;
        m_run = true;
        m_thread = std::thread([this, publisher] {
            auto next = std::chrono::steady_clock::now();
            for (uint32_t n = 1; m_run; ++n) {
                platform::CVPixelBufferRef pb;
                platform::CVPixelBuffer::create(m_w, m_h, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange,
                                                &pb);
                platform::SyntheticCamera::paint(*pb, n);
                publisher->pushVideoDataRotation(pb, int64_t(n) * 40, 0);
                next += 40ms;  // the source's frame rate, not a wait for a condition
                std::this_thread::sleep_until(next);
            }
        });
    }
    void stopCapture() override {
        m_run = false;
        if (m_thread.joinable()) m_thread.join();
    }
    std::atomic<int> starts{0};

private:
    const int m_w, m_h;
    std::atomic<bool> m_run{false};
    std::thread m_thread;
};

class VideoEngineImp : public ::testing::Test {
protected:
    void SetUp() override {
        INimboServiceManager::create();  // the built-in ladders until a remote answer arrives
        ZQVideoLibTransMediator::shareInstance().resetForTesting();
    }
    void TearDown() override {
        platform::CaptureDevice::unregisterAll();
        ZQVideoLibTransMediator::shareInstance().resetForTesting();
    }
};

}  // namespace

// Camera -> session configured from the screen ladder's 720p rung -> encoder
// -> the engine callback; what the engine got decodes back to the camera's
// pictures.
TEST_F(VideoEngineImp, FrontPublishesTheCameraAndTheEngineGetsDecodableFrames) {
#if defined(__SANITIZE_ADDRESS__)
    // The leak checker's tracer crashes at exit on a worker thread's dynamic
    // TLS that this 720p publish leaves behind (its range reads as garbage),
    // after the test itself has passed; it runs in the plain build and under
    // the thread sanitizer.
    GTEST_SKIP() << "the leak checker cannot scan a worker thread this publish leaves";
#endif
    registerCamera(1280, 720);
    EngineSide engine;
    ZQVideoEngine front(std::make_unique<ZQVideoEngineImp>());
    front.setVideoEngineCallBack(&engine);
    auto camera = VoltaneDefaultCamera::initWithOrientation(1, 2);  // landscape publishing
    front.attachCapture(camera);
    EXPECT_TRUE(front.imp().isUsingDefaultCamera());
    ZQVideoHostView host({{0, 0}, {320, 180}});
    ASSERT_EQ(front.startPreview(&host, 5, 3), 0);
    const auto& session = front.imp().videoLiveSession();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->getVideoConfig(kVLVideo_EncodeWidth), 1280);
    EXPECT_EQ(session->getVideoConfig(kVLVideo_EncodeHeight), 720);
    EXPECT_EQ(session->getVideoConfig(kVLVideo_CaptureOrientation), 3);
    EXPECT_EQ(session->getVideoConfig(kVLVideo_CapturePreset), AVCaptureSessionPreset1280x720);
    EXPECT_EQ(session->getVideoConfig(kVLVideo_CameraPosition), 2);

    YPublishVideoConfig config;
    config.playType = 5;
    config.publishMode = 3;
    config.screenOrientation = 1;
    front.startEncodeVideo(config, false);
    // The record now says what the session encodes.
    EXPECT_EQ(config.encodeResolutionWidth, 1280u);
    EXPECT_EQ(config.encodeResolutionHeight, 720u);
    EXPECT_EQ(config.encodeFrameRate, 10u);
    EXPECT_EQ(config.encodeBitrate, 1500u);
    EXPECT_EQ(config.encodeType, 1);
    EXPECT_TRUE(config.bHardwareEncoder);
    EXPECT_EQ(config.screenOrientation, 1u);

    ASSERT_TRUE(waitUntil([&] { return engine.pictures() >= 10; }, 90s)) << engine.pictures() << " pictures";
    ZQNotificationPublishRunTimeInfo runtime;
    ASSERT_TRUE(front.getPublishRuntimeInfo(runtime, 1000));
    EXPECT_EQ(runtime.info.width, 1280);
    EXPECT_EQ(runtime.info.height, 720u);
    front.stopEncodeVideo();
    front.stopPreview();
    session->encodeFilter()->encodeCallbackQueue()->sync([] {});

    auto deliveries = engine.asLibraryDeliveries();
    ASSERT_GE(deliveries.size(), 3u);
    EXPECT_EQ(deliveries[0].type, 10007);  // SPS, PPS, then the key picture
    EXPECT_EQ(deliveries[1].type, 10008);
    EXPECT_EQ(deliveries[2].type, 10005);
    auto decoded = videotest::decodeDeliveries(deliveries, false);
    ASSERT_GE(decoded.size(), 8u);
    for (const auto& d : decoded) {
        ASSERT_EQ(d.image->width(), 1280);
        ASSERT_EQ(d.image->height(), 720);
        EXPECT_GT(cameraPsnr(d.image, true), 30.0) << "pts " << d.pts;
    }
}

namespace {
std::mutex g_engineLinesMu;
std::vector<std::tuple<int, int, std::string>> g_engineLines;  // level, module, text
void keepEngineLine(LogLevel level, LogModule module, const char* text) {
    std::lock_guard<std::mutex> l(g_engineLinesMu);
    g_engineLines.emplace_back(int(level), int(module), text);
}
}  // namespace

// Camera access here is the device node's own permission, checked when the
// camera opens: the preview start finds access granted, says so on the
// engine log (level 4, the SDK's module) and starts the preview proper.
TEST_F(VideoEngineImp, ThePreviewStartFindsCameraAccessGrantedAndStartsThePreview) {
    registerCamera(1280, 720);
    LiveEngineLogger* logger = LiveEngineLogger::instance();
    ASSERT_TRUE(waitUntil([] { return LiveEngineLogger::s_bReady.load(); }, 10s));
    g_engineLines.clear();
    logger->setLogInfo(true, LOG_DEBUG, "", &keepEngineLine);
    ZQVideoEngine front(std::make_unique<ZQVideoEngineImp>());
    auto camera = VoltaneDefaultCamera::initWithOrientation(1, 2);
    front.attachCapture(camera);
    ZQVideoHostView host({{0, 0}, {320, 180}});
    ASSERT_EQ(front.startPreview(&host, 5, 3), 0);
    const auto& session = front.imp().videoLiveSession();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->getVideoConfig(kVLVideo_EncodeWidth), 1280);  // the rung is applied
    EXPECT_EQ(session->getVideoConfig(kVLVideo_CaptureOrientation), 3);
    front.stopPreview();
    const auto said = [] {
        std::lock_guard<std::mutex> l(g_engineLinesMu);
        for (const auto& [level, module, text] : g_engineLines)
            if (text.find("startPreviewWithView, Authorization is ok") != std::string::npos)
                return level == LOG_ERROR && module == LOG_MODULE_SDK;
        return false;
    };
    EXPECT_TRUE(waitUntil(
        [&] {
            logger->wakeUp();
            return said();
        },
        10s));
    logger->setLogInfo(false, LOG_DEBUG, "", nullptr);
}

// An application source takes the encoder: its pictures, and nothing of the
// screen, are what the engine gets; the screen is never recorded.
TEST_F(VideoEngineImp, ExternalSourceIsEncodedWithoutRecordingTheScreen) {
    XvfbServer server("320x240x24");
    if (!server.valid()) GTEST_SKIP() << "Xvfb is not available";
    ASSERT_TRUE(fillRootRectangles(server.display(), {{{0, 0, 320, 240}, 0xffffff}}));
    const char* oldDisplay = std::getenv("DISPLAY");
    const std::string saved = oldDisplay ? oldDisplay : "";
    setenv("DISPLAY", server.display().c_str(), 1);

    EngineSide engine;
    {
        ZQVideoEngineImp imp;
        imp.setVideoEngineCallBack(&engine);
        const auto& session = imp.videoLiveSession();
        ASSERT_TRUE(session->screenRecorderFilter()) << "the session records no screen in this build";
        auto source = std::make_shared<PatternSource>(640, 480);
        imp.attachVideoCapture(source);
        EXPECT_FALSE(imp.isUsingDefaultCamera());
        EXPECT_EQ(imp.externalCapture(), source);
        EXPECT_FALSE(session->screenRecorderFilter()->isRunning());

        YPublishVideoConfig config;
        config.playType = 0;
        config.publishMode = 2;  // 640 x 480 on the camera ladder
        config.screenOrientation = 1;
        imp.startEncodeVideoWithConfig(config, false);
        EXPECT_EQ(config.encodeResolutionWidth, 640u);
        EXPECT_EQ(config.encodeResolutionHeight, 480u);
        EXPECT_EQ(source->starts.load(), 2);  // attached, then started again for encoding
        EXPECT_FALSE(session->screenRecorderFilter()->isRunning());
        ASSERT_TRUE(waitUntil([&] { return engine.pictures() >= 10; }, 60s)) << engine.pictures() << " pictures";
        EXPECT_FALSE(session->screenRecorderFilter()->isRunning());
        imp.stopEncodeVideo();
        session->encodeFilter()->encodeCallbackQueue()->sync([] {});

        auto decoded = videotest::decodeDeliveries(engine.asLibraryDeliveries(), false);
        ASSERT_GE(decoded.size(), 8u);
        for (const auto& d : decoded) {
            ASSERT_EQ(d.image->width(), 640);
            EXPECT_GT(cameraPsnr(d.image, false), 30.0) << "pts " << d.pts;
        }
        // Back to the default camera: the source's route ends.
        imp.attachVideoCapture(nullptr);
        EXPECT_FALSE(imp.externalCapture());
    }
    if (oldDisplay)
        setenv("DISPLAY", saved.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

// A view made for a stream key, connected when the stream arrives, draws
// the stream's decoded pictures off screen; its render notices reach the
// engine, its statistics answer for the key, and stopping takes it away.
TEST_F(VideoEngineImp, RemoteViewOfAStreamKeyDrawsTheDecodedStream) {
    ts::EncodeOptions o;
    o.width = 320;
    o.height = 240;
    o.frames = 24;
    const ts::EncodedStream encoded = ts::encodeStream(o);
    ASSERT_TRUE(encoded.error.empty()) << encoded.error;
    const std::vector<mvt::CodedFrame> frames = mvt::packStream(encoded, false);

    EngineSide engine;
    ZQVideoEngineImp imp;
    imp.setVideoEngineCallBack(&engine);
    ZQVideoHostView host({{0, 0}, {320.7, 240.2}});
    const std::string key = "15_cam";
    const uint64_t sid = (uint64_t(4242) << 32) | 7;
    EXPECT_EQ(imp.startPlarIvoduStreamWithStreamKey(key, &host, 0), 0);
    EXPECT_EQ(imp.viewCount(), 0u) << "the view is made on the main queue";
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return host.subviews().size() == 1; }, 10s));
    auto view = imp.viewForStreamKey(key);
    ASSERT_TRUE(view);
    EXPECT_EQ(host.subviews()[0], view);
    EXPECT_EQ(imp.getPlayRuntimeInfo("1_other", 0), 0u);

    imp.onVideoStreamArrive(key, sid);
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return view->getStreamid() == sid; }, 10s));
    std::thread([&] { ZQVideoLibLiveMediator::create(2000, sid, 0, false); }).join();
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return view->renderLayerAdded(); }, 10s));
    std::thread([&] {
        for (const mvt::CodedFrame& c : frames)
            ZQVideoLibLiveMediator::decode(c.bytes.data(), uint32_t(c.bytes.size()), c.frameType, c.pts, c.dts, sid);
    }).join();
    ASSERT_TRUE(platform::drainMainQueueUntil(
        [&] {
            return engine.renderedCount() >= frames.size() - 2 && view->shaderView()->drawCount() > 0 &&
                   !view->shaderView()->drawPending();
        },
        30s))
        << engine.renderedCount() << " notices";
    int w = 0, h = 0;
    const std::vector<uint8_t> rgba = view->shaderView()->readDrawable(&w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    uint32_t lastPts = 0;
    {
        std::lock_guard<std::mutex> g(engine.mutex);
        for (const auto& n : engine.rendered) {
            EXPECT_EQ(n.streamId, sid);
            if (!n.discard) lastPts = n.pts;  // the last picture shown
        }
    }
    EXPECT_GT(enginetest::rgbPsnr(encoded.sources.at(size_t(lastPts / 40)), rgba), 28.0) << "pts " << lastPts;

    EXPECT_EQ(imp.getPlayRuntimeInfo(key, 2), (320u << 16) | 240u);
    EXPECT_EQ(imp.getPlayRuntimeInfo(key, 1), 0u);
    char text[4096];
    const uint32_t length = imp.getAudienceStatvoStatInfo(text, sizeof text, key);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(std::strlen(text), length);
    EXPECT_EQ(imp.getAudienceStatvoStatInfo(text, length, key), 0u) << "no room for the terminator";

    imp.stopPlarIvoduStreamWithStreamKey(key);
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return imp.viewCount() == 0 && host.subviews().empty(); }, 10s));
    EXPECT_EQ(imp.getPlayRuntimeInfo(key, 2), 0u);
}

// Remote resolution record -> session configuration -> publish record.
// A view's render report reaches the engine as one notice, shown or
// dropped, with the decode stamp beside the render stamp; the view's 64-bit
// pts, render stamp and user group reach the engine whole.
TEST_F(VideoEngineImp, RenderReportsBecomeNoticesShownOrDiscarded) {
    EngineSide engine;
    ZQVideoEngineImp imp;
    imp.videoViewDidRender(1, 40, 0, 1000, 990, false);  // no engine yet: dropped
    imp.setVideoEngineCallBack(&engine);
    const uint64_t sid = (uint64_t(4242) << 32) | 7;
    struct Case {
        uint64_t pts, userGroupid, renderStamp, decodedStamp;
        bool discarded;
    } cases[] = {{80, 3, 2000, 1985, false},
                 {120, 3, 2040, 2030, true},
                 {(uint64_t(1) << 40) + 160, (uint64_t(9) << 32) | 3, (uint64_t(5) << 32) + 2080, 2070, false}};
    for (const Case& c : cases)
        imp.videoViewDidRender(sid, c.pts, c.userGroupid, c.renderStamp, c.decodedStamp, c.discarded);
    std::lock_guard<std::mutex> g(engine.mutex);
    ASSERT_EQ(engine.rendered.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const VideoRenderNotify& n = engine.rendered[i];
        EXPECT_EQ(n.streamId, sid);
        EXPECT_EQ(n.userGroupid, cases[i].userGroupid);
        EXPECT_EQ(n.pts, cases[i].pts);
        EXPECT_EQ(n.renderStamp, cases[i].renderStamp);
        EXPECT_EQ(n.decodedStamp, cases[i].decodedStamp);
        EXPECT_EQ(n.discard, cases[i].discarded);
    }
}

TEST_F(VideoEngineImp, RemoteRecordsBecomeSessionConfigurationAndPublishRecords) {
    ZQVideoEngineImp imp;
    struct Case {
        int32_t encodeId;
        bool webSdk;
        int32_t encoderId;
        bool hardware;
        int32_t encodeType;
    };
    const Case cases[] = {
        {200, false, 0, true, 1}, {201, false, 1, false, 1}, {221, false, 2, false, 2},
        {220, true, 3, true, 2},  {7, false, 0, true, 1},
    };
    for (const Case& c : cases) {
        imp.enableWebSdkCompatibility(c.webSdk);
        LiveResolutionConfigInfo info;
        info.width = 368;
        info.height = 640;
        info.frameRate = 15;
        info.bframeNum = 2;
        info.encode_id = c.encodeId;
        info.encode_param = c.encodeId == 7 ? "" : "keyint=30";
        info.previewWidth = 720;
        info.previewHeight = 1280;
        info.previewFrameRate = 20;
        info.currate = 600;
        info.maxrate = 800;
        info.minrate = 300;
        const nlohmann::json d = imp.transformLiveResolutionConfigInfoToDictonary(info);
        ASSERT_TRUE(d.is_object()) << c.encodeId;
        EXPECT_EQ(d[kVLVideo_EncoderId], c.encoderId) << c.encodeId;
        EXPECT_EQ(d[kVLVideo_MaxBFrames], c.webSdk ? 0 : 2) << c.encodeId;
        EXPECT_EQ(d.contains(kVLVideo_EncodeParams), c.encodeId != 7) << c.encodeId;
        EXPECT_EQ(d[kVLVideo_CapturePreset], AVCaptureSessionPreset1280x720);
        EXPECT_EQ(d[kVLVideo_CaptureFrameRate], 20);
        YPublishVideoConfig record;
        ZQVideoEngineImp::updateYPublishVideoConfigStruct(record, d);
        EXPECT_EQ(record.bHardwareEncoder, c.hardware) << c.encodeId;
        EXPECT_EQ(record.encodeType, c.encodeType) << c.encodeId;
        EXPECT_EQ(record.encodeBitrate, 600u);
        EXPECT_EQ(record.encodeMaxBitrate, 800u);
        EXPECT_EQ(record.encodeMinBitrate, 300u);
        EXPECT_EQ(record.encodeFrameRate, 15u);
    }
    imp.enableWebSdkCompatibility(false);
    LiveResolutionConfigInfo none;
    EXPECT_TRUE(imp.transformLiveResolutionConfigInfoToDictonary(none).is_null());

    // Presets, either order; sizes the camera has no preset for take 720p.
    // The camera stage opens the device at its preset's size, and knows no
    // 1080p preset (an unknown one opens it at 352 x 288): a 1080p preview
    // rung captures 720p rather than the smallest size.
    struct Preset {
        int w, h;
        std::string preset;
        int captureWidth, captureHeight;
    };
    const Preset presets[] = {
        {1280, 720, AVCaptureSessionPreset1280x720, 1280, 720},
        {720, 1280, AVCaptureSessionPreset1280x720, 1280, 720},
        {1080, 1920, AVCaptureSessionPreset1280x720, 1280, 720},
        {1920, 1080, AVCaptureSessionPreset1280x720, 1280, 720},
        {480, 640, AVCaptureSessionPreset640x480, 640, 480},
        {352, 288, AVCaptureSessionPreset352x288, 352, 288},
        {800, 600, AVCaptureSessionPreset1280x720, 1280, 720},
    };
    for (const Preset& p : presets) {
        const std::string preset = ZQVideoEngineImp::findPreiviewPreset(p.w, p.h);
        EXPECT_EQ(preset, p.preset) << p.w << "x" << p.h;
        EXPECT_EQ(MacCameraCaptureFilter::getDimensionsFromPreset(preset),
                  std::make_pair(p.captureWidth, p.captureHeight))
            << p.w << "x" << p.h;
    }

    // The orientation rule; the capture orientation decides the record's.
    struct Turn {
        bool landscape;
        int width, height, orientation;
        uint32_t screenOrientation;
    };
    for (const Turn& t : {Turn{true, 640, 368, 3, 1}, Turn{false, 368, 640, 1, 0}}) {
        nlohmann::json d = {{kVLVideo_EncodeWidth, 368}, {kVLVideo_EncodeHeight, 640}};
        ZQVideoEngineImp::applyOrientation(d, t.landscape, true);
        EXPECT_EQ(d[kVLVideo_EncodeWidth], t.width);
        EXPECT_EQ(d[kVLVideo_EncodeHeight], t.height);
        EXPECT_EQ(d[kVLVideo_CaptureOrientation], t.orientation);
        YPublishVideoConfig record;
        ZQVideoEngineImp::updateYPublishVideoConfigStruct(record, d);
        EXPECT_EQ(record.screenOrientation, t.screenOrientation);
    }
    YPublishVideoConfig untouched;
    untouched.encodeType = 2;
    untouched.bHardwareEncoder = false;
    ZQVideoEngineImp::updateYPublishVideoConfigStruct(untouched,
                                                      {{kVLVideo_EncoderId, 7}, {kVLVideo_CaptureOrientation, 4}});
    EXPECT_EQ(untouched.encodeType, 2);
    EXPECT_FALSE(untouched.bHardwareEncoder);
    EXPECT_EQ(untouched.screenOrientation, 1u);
    EXPECT_EQ(untouched.encodeResolutionWidth, 0u) << "a missing key reads 0";
}

// A publish record goes through the update more than once (a channel with
// several layouts updates each with the same record): a landscape record
// keeps its orientation, so the second update encodes landscape as well.
TEST_F(VideoEngineImp, ALandscapeRecordStaysLandscapeThroughRepeatedUpdates) {
    ZQVideoEngineImp imp;
    YPublishVideoConfig config;
    config.playType = 5;
    config.publishMode = 3;  // 1280 x 720 on the screen ladder
    config.screenOrientation = 1;
    const auto& session = imp.videoLiveSession();
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(imp.updatePublishVideoConfig(config, false));
        EXPECT_EQ(session->getVideoConfig(kVLVideo_EncodeWidth), 1280) << "update " << round;
        EXPECT_EQ(session->getVideoConfig(kVLVideo_EncodeHeight), 720) << "update " << round;
        EXPECT_EQ(config.encodeResolutionWidth, 1280u) << "update " << round;
        EXPECT_EQ(config.screenOrientation, 1u) << "update " << round;
    }
}

// The library hands its layer ids over as 32-bit values and the media engine
// takes them as such: they reach it whole, whatever their size.
TEST_F(VideoEngineImp, EncodedFramesReachTheEngineWithTheirLayerIdsWhole) {
    EngineSide engine;
    ZQVideoEngineImp imp;
    imp.setVideoEngineCallBack(&engine);
    const std::vector<uint8_t> unit = {0, 0, 0, 1, 0x41, 0x9a};
    struct Ids {
        int32_t sid, tid;
    };
    for (const Ids& ids : {Ids{0, 0}, Ids{1, 3}, Ids{300, 257}, Ids{2, 256}})
        imp.onEncodedFrame(unit, 10041, 5000, 4960, ids.sid, ids.tid);
    imp.setVideoEngineCallBack(nullptr);
    ASSERT_EQ(engine.frames.size(), 4u);
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{0, 0}, {1, 3}, {300, 257}, {2, 256}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(engine.frames[i].svcSid, expected[i].first) << i;
        EXPECT_EQ(engine.frames[i].svcTid, expected[i].second) << i;
        EXPECT_EQ(engine.frames[i].pts, 5000u);
        EXPECT_EQ(engine.frames[i].dts, 4960u);
    }
}

// The library's frame-type codes in the engine's terms; its other HEVC units
// (no picture of their own) stay HEVC with the engine's unnamed type 0.
TEST(VideoEngineImpFrames, LibraryFrameTypesMapToEngineCodecAndType) {
    const std::vector<std::tuple<int64_t, uint32_t, uint32_t>> table = {
        {10041, 2000, 1}, {10001, 2000, 2}, {10005, 2000, 4}, {10007, 2000, 5}, {10008, 2000, 6},
        {20000, 2002, 0}, {20033, 2002, 0}, {20034, 2002, 0}, {20001, 2002, 1}, {20005, 2002, 1},
        {20019, 2002, 4}, {20020, 2002, 4}, {20032, 2002, 9}, {12345, 2000, 0},
    };
    for (const auto& [library, codec, type] : table) {
        uint32_t c = 7, t = 7;
        ZQVideoEngineImp::engineFrameTypeOf(library, c, t);
        EXPECT_EQ(c, codec) << library;
        EXPECT_EQ(t, type) << library;
    }
    EXPECT_EQ(ZQVideoEngineImp::engineLogLevelOf(3), LOG_ERROR);
    EXPECT_EQ(ZQVideoEngineImp::engineLogLevelOf(2), LOG_INFO);
    EXPECT_EQ(ZQVideoEngineImp::engineLogLevelOf(5), LOG_DEBUG);
}

// The engine's capture, view and screen operations reach the video engine
// the engine made with the front installed; with no video engine they answer
// what an engine without video answers.
class FacadeWithVideo : public facade_test::FacadeTest {
protected:
    void SetUp() override {
        ZQVideoEngine::installDefaultFactory();
        FacadeTest::SetUp();
    }
    void TearDown() override {
        FacadeTest::TearDown();
        ZQVideoEngine::installFactory(nullptr);
    }
};

namespace {
struct NoPictures : VoltaneVideoDecodeFrameObserver {
    void onVideoDecodeFrame(const platform::CVPixelBufferRef&, uint64_t, const std::string&) override {}
};
struct VideoOp {
    const char* name;
    std::function<int64_t(ILiveEngine&)> call;
    int64_t withVideo, without;
};
std::vector<VideoOp> videoOps() {
    return {
        {"enablePreviewMirror", [](ILiveEngine& e) { return e.enablePreviewMirror(true); }, 0, -1},
        {"enableEncodeMirror", [](ILiveEngine& e) { return e.enableEncodeMirror(false); }, 0, -1},
        {"setCameraPosition", [](ILiveEngine& e) { return e.setCameraPosition(1); }, 0, -1},
        {"setVideoPreProcessCallback", [](ILiveEngine& e) { return e.setVideoPreProcessCallback(nullptr); }, 0, -1},
        {"setDecodeFrameCallback", [](ILiveEngine& e) { return e.setDecodeFrameCallback(nullptr, "bob"); }, 0, -1},
        {"setDecodeFrameCallback of an observer",
         [](ILiveEngine& e) { return e.setDecodeFrameCallback(std::make_shared<NoPictures>(), "bob"); }, 0, -1},
        {"updatePlarIvoduView",
         [](ILiveEngine& e) {
             YStreamInfo stream;
             stream.appId = 15;
             stream.streamName = "cam";
             return e.updatePlarIvoduView(nullptr, 1, stream);
         },
         1, 0},
        {"setWebSdkCompatibility", [](ILiveEngine& e) { return int64_t(e.setWebSdkCompatibility(true)); }, 1, 1},
        {"enableAnimation", [](ILiveEngine& e) { return int64_t(e.enableAnimation(true, 0.5f)); }, 1, 0},
        {"setOrientation", [](ILiveEngine& e) { return int64_t(e.setOrientation(1)); }, 0, 0},
    };
}
}  // namespace

TEST_F(FacadeWithVideo, EngineVideoOperationsReachTheVideoEngine) {
    ILiveEngine* live = ILiveEngine::instance();
    ASSERT_NE(live, nullptr);
    for (const VideoOp& op : videoOps()) EXPECT_EQ(op.call(*live), op.withVideo) << op.name;
    platform::drainMainQueue();
}

// The player's view update is the front's answer: taken with a front, and
// refused without one (nothing there could show the stream).
TEST_F(FacadeWithVideo, ThePlayersViewUpdateIsTakenByTheFront) {
    VoltaneStream stream;
    stream.appId = 15;
    stream.streamName = "cam";
    EXPECT_TRUE(engine->getPlayer()->updatePlarIvoduView(nullptr, 1, stream));
    platform::drainMainQueue();
}

using FacadeWithoutVideo = facade_test::FacadeWithoutVideo;

TEST_F(FacadeWithoutVideo, ThePlayersViewUpdateIsRefusedWithoutAFront) {
    VoltaneStream stream;
    stream.appId = 15;
    stream.streamName = "cam";
    EXPECT_FALSE(engine->getPlayer()->updatePlarIvoduView(nullptr, 1, stream));
}

// The kit's registration of a decode-frame observer goes with its type
// through the bridge and the media engine to the front the engine holds;
// once the engine has gone, the bridge has no engine to give one to.
TEST_F(FacadeWithVideo, DecodeObserversGoFromTheKitThroughTheBridgeToTheFront) {
    auto observer = std::make_shared<NoPictures>();
    EXPECT_EQ(engine->registerVideoDecodeFrameObserver(observer, "carol"), 0);
    EXPECT_EQ(engine->registerVideoDecodeFrameObserver(nullptr, "carol"), 0);
    EXPECT_EQ(engine->registerVideoDecodeFrameObserver(observer, ""), -1) << "a registration needs a uid";
    auto api = VoltaneAPI::sharedInstance();
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(api->setDecodeFrameCallback(observer, "bob"), 0);
    engine.reset();
    VoltaneEngine::destroyEngine();
    platform::drainMainQueue();
    EXPECT_EQ(VoltaneAPI::sharedInstance(), nullptr);
    EXPECT_EQ(api->setDecodeFrameCallback(observer, "bob"), -1);
}

TEST(EngineWithoutVideo, VideoOperationsAnswerWithoutAVideoEngine) {
    LiveEngine bare;  // never initialised: no video engine
    for (const VideoOp& op : videoOps()) EXPECT_EQ(op.call(bare), op.without) << op.name;
}

// Placing views: without a host the view is still made and kept (2 x 2);
// an update puts it into a host with the host's size, and an update without
// host takes it out again while it stays registered. A stream for a key
// without view changes nothing.
TEST_F(VideoEngineImp, ViewsArePlacedMovedAndTakenOutOfTheirHosts) {
    ZQVideoEngineImp imp;
    imp.startPlarIvoduStreamWithStreamKey("1_a", nullptr, 1);
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return imp.viewCount() == 1; }, 10s));
    auto view = imp.viewForStreamKey("1_a");
    ASSERT_TRUE(view);
    EXPECT_EQ(view->shaderView()->bounds().size, (CGSize{2, 2}));

    ZQVideoHostView first({{0, 0}, {160, 90}}), second({{0, 0}, {64, 48}});
    imp.updatePlarIvoduViewWithStreamKey("1_a", &first, 0);
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return first.contains(view); }, 10s));
    EXPECT_EQ(view->shaderView()->bounds().size, (CGSize{160, 90}));
    imp.updatePlarIvoduViewWithStreamKey("1_a", &second, 0);
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return second.contains(view); }, 10s));
    EXPECT_FALSE(first.contains(view));
    EXPECT_EQ(view->shaderView()->bounds().size, (CGSize{64, 48}));
    second.setBounds({{0, 0}, {128, 96}});  // the view follows its host
    EXPECT_EQ(view->shaderView()->bounds().size, (CGSize{128, 96}));
    imp.updatePlarIvoduViewWithStreamKey("1_a", nullptr, 0);
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return second.subviews().empty(); }, 10s));
    EXPECT_EQ(imp.viewForStreamKey("1_a"), view);

    imp.onVideoStreamArrive("1_none", 99);
    imp.updatePlarIvoduViewWithStreamKey("1_none", &first, 0);
    imp.onVideoStreamArrive("1_a", 5);
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return view->getStreamid() == 5; }, 10s));
    EXPECT_EQ(imp.viewCount(), 1u);
    EXPECT_TRUE(first.subviews().empty());

    // A host that goes away first leaves its view to the stream.
    {
        ZQVideoHostView shortLived({{0, 0}, {32, 32}});
        imp.updatePlarIvoduViewWithStreamKey("1_a", &shortLived, 0);
        ASSERT_TRUE(platform::drainMainQueueUntil([&] { return shortLived.contains(view); }, 10s));
    }
    // A host let go while its placements still wait on the main queue (a
    // leave right after a stream started): the play starts placed nowhere,
    // the move leaves the view where it was, and nothing reaches the host's
    // memory; a view given again places it.
    {
        auto gone = std::make_unique<ZQVideoHostView>(CGRect{{0, 0}, {32, 32}});
        imp.startPlarIvoduStreamWithStreamKey("1_b", gone.get(), 0);
        imp.updatePlarIvoduViewWithStreamKey("1_a", gone.get(), 0);
        gone.reset();
    }
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return imp.viewCount() == 2; }, 10s));
    ZQVideoHostView again({{0, 0}, {48, 48}});
    imp.updatePlarIvoduViewWithStreamKey("1_b", &again, 0);
    ASSERT_TRUE(platform::drainMainQueueUntil(
        [&] { return imp.viewForStreamKey("1_b") && again.contains(imp.viewForStreamKey("1_b")); }, 10s));
    EXPECT_EQ(imp.viewForStreamKey("1_b")->shaderView()->bounds().size, (CGSize{48, 48}));
    imp.stopPlarIvoduStreamWithStreamKey("1_a");
    imp.stopPlarIvoduStreamWithStreamKey("1_b");
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return imp.viewCount() == 0; }, 10s));
    EXPECT_TRUE(again.subviews().empty());
}

// A stream started again under its key takes a new view; the one it had is
// disconnected and taken out of its host, so the host does not show a stale
// view of the stream beside the new one.
TEST_F(VideoEngineImp, AStreamStartedAgainLeavesOneViewInItsHost) {
    ZQVideoEngineImp imp;
    ZQVideoHostView host({{0, 0}, {64, 48}});
    imp.startPlarIvoduStreamWithStreamKey("1_a", &host, 0);
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return imp.viewCount() == 1; }, 10s));
    auto first = imp.viewForStreamKey("1_a");
    imp.onVideoStreamArrive("1_a", 5);
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return first->getStreamid() == 5; }, 10s));
    imp.startPlarIvoduStreamWithStreamKey("1_a", &host, 0);
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return imp.viewForStreamKey("1_a") != first; }, 10s));
    EXPECT_EQ(host.subviews().size(), 1u);
    EXPECT_TRUE(host.contains(imp.viewForStreamKey("1_a")));
    EXPECT_FALSE(host.contains(first));
    imp.stopPlarIvoduStreamWithStreamKey("1_a");
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return imp.viewCount() == 0; }, 10s));
}

// Switching capture sources: the application's source takes over, a second
// engine camera attached meanwhile is only remembered, and detaching the
// source goes back to that camera.
TEST_F(VideoEngineImp, CaptureSourcesSwitchBetweenTheCameraAndTheApplicationsSource) {
    ZQVideoEngineImp imp;
    auto camera = VoltaneDefaultCamera::initWithOrientation(1, 2);
    imp.attachVideoCapture(camera);
    ASSERT_TRUE(imp.externalCapturePublisher());
    EXPECT_EQ(imp.externalCapturePublisher()->capture(), camera);
    EXPECT_TRUE(imp.isUsingDefaultCamera());

    auto source = std::make_shared<PatternSource>(64, 48);
    imp.attachVideoCapture(source);
    EXPECT_FALSE(imp.isUsingDefaultCamera());
    EXPECT_EQ(imp.externalCapturePublisher()->capture(), source);
    EXPECT_EQ(source->starts.load(), 1);
    source->stopCapture();

    auto second = VoltaneDefaultCamera::initWithOrientation(0, 1);
    imp.attachVideoCapture(second);
    EXPECT_FALSE(imp.isUsingDefaultCamera()) << "the application's source stays in use";
    EXPECT_EQ(imp.defaultCapture(), second);
    EXPECT_EQ(imp.externalCapturePublisher()->capture(), source);

    // A subclass of the engine's camera is an application source.
    struct OwnCamera : VoltaneDefaultCamera {};
    auto own = std::make_shared<OwnCamera>();
    imp.attachVideoCapture(own);
    EXPECT_EQ(imp.externalCapture(), own);
    EXPECT_EQ(imp.defaultCapture(), second);

    imp.attachVideoCapture(nullptr);
    EXPECT_TRUE(imp.isUsingDefaultCamera());
    EXPECT_FALSE(imp.externalCapture());
    EXPECT_EQ(imp.externalCapturePublisher()->capture(), second);

    // The publisher forgets its owner at tear-down; later pushes go nowhere.
    auto publisher = imp.externalCapturePublisher();
    imp.tearDown();
    EXPECT_FALSE(imp.externalCapturePublisher());
    EXPECT_EQ(publisher->owner(), nullptr);
    platform::CVPixelBufferRef pb;
    platform::CVPixelBuffer::create(64, 48, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &pb);
    publisher->pushVideoData(pb, 1);
    publisher->pushRawData(std::vector<uint8_t>(64 * 48 * 3 / 2), 1, 0, {64, 48}, 0);
}

// No captured frame reaches a pre-processing observer once a registration
// has replaced it: a replacement made while the observer still has a frame
// waits until it has given it back.
TEST_F(VideoEngineImp, NoCaptureFrameReachesAnObserverOnceItIsReplaced) {
    struct Holding : VoltaneVideoCaptureFrameObserver {
        std::atomic<bool> inside{false}, release{false};
        std::atomic<int> frames{0};
        platform::CVPixelBufferRef onVideoCaptureFrame(const std::shared_ptr<platform::GLContext>&,
                                                       const platform::CVPixelBufferRef& pixelBuffer) override {
            ++frames;
            inside = true;
            while (!release) std::this_thread::sleep_for(1ms);
            inside = false;
            return pixelBuffer;
        }
    };
    ZQVideoEngineImp imp;
    auto first = std::make_shared<Holding>();
    auto second = std::make_shared<Holding>();
    second->release = true;
    ASSERT_EQ(imp.setVideoPreProcessCallback(first), 0);
    platform::CVPixelBufferRef pb;
    platform::CVPixelBuffer::create(64, 48, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &pb);
    std::thread frame([&] { imp.process(nullptr, pb); });
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return first->inside.load(); }, 10s));
    std::atomic<bool> replaced{false}, firstInsideAfter{true};
    std::thread replace([&] {
        imp.setVideoPreProcessCallback(second);
        firstInsideAfter = first->inside.load();
        replaced = true;
    });
    // The replacement may wait for the frame; it is let go after a while.
    orvane::testing::waitUntil([&] { return replaced.load(); }, 1s);
    first->release = true;
    replace.join();
    frame.join();
    EXPECT_FALSE(firstInsideAfter.load()) << "the replaced observer still had a frame when the replacement returned";
    imp.process(nullptr, pb);
    EXPECT_EQ(first->frames.load(), 1);
    EXPECT_EQ(second->frames.load(), 1);
    imp.setVideoPreProcessCallback(nullptr);
}

// The kind of frame data the observer wants is read without the observers'
// lock: the question is answered while the observer still holds a frame.
TEST_F(VideoEngineImp, TheObserversFrameKindIsAnsweredWhileItHoldsAFrame) {
    struct Holding : VoltaneVideoCaptureFrameObserver {
        std::atomic<bool> inside{false}, release{false};
        int64_t needVoltaneVideoCaptureFrameDataType() override { return 1; }
        platform::CVPixelBufferRef onVideoCaptureFrame(const std::shared_ptr<platform::GLContext>&,
                                                       const platform::CVPixelBufferRef& pixelBuffer) override {
            inside = true;
            while (!release) std::this_thread::sleep_for(1ms);
            return pixelBuffer;
        }
    };
    ZQVideoEngineImp imp;
    auto observer = std::make_shared<Holding>();
    ASSERT_EQ(imp.setVideoPreProcessCallback(observer), 0);
    platform::CVPixelBufferRef pb;
    platform::CVPixelBuffer::create(64, 48, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &pb);
    std::thread frame([&] { imp.process(nullptr, pb); });
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return observer->inside.load(); }, 10s));
    std::atomic<long> kind{-1};
    std::thread ask([&] { kind = imp.needVideoPreprocessDataCallbackType(); });
    const bool answered = orvane::testing::waitUntil([&] { return kind.load() != -1; }, 10s);
    observer->release = true;
    ask.join();
    frame.join();
    EXPECT_TRUE(answered) << "the question waited for the frame";
    EXPECT_EQ(kind.load(), 1);
    imp.setVideoPreProcessCallback(nullptr);
    EXPECT_EQ(imp.needVideoPreprocessDataCallbackType(), 0);
}
