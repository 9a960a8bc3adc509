#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "media/video/capture/ScreenRecorderFilter.h"
#include "media/video/gl/ScreenProcessFilter.h"
#include "media/video/gl/tests/RedImage.h"
#include "media/video/gl/tests/StageSamples.h"
#include "media/video/pipeline/LogCapture.h"
#include "platform/capture/tests/XvfbServer.h"
#include "testing/WaitUntil.h"

namespace {
// A screen-processing stage that hands its pictures to a collector.
struct Stage {
    std::shared_ptr<ScreenProcessFilter> process = std::make_shared<ScreenProcessFilter>(nullptr);
    std::shared_ptr<StageCollector> sink = std::make_shared<StageCollector>();
    Stage() { process->setDownstream(sink); }
};
platform::CVPixelBufferRef Nv12Buffer(int w, int h) {
    platform::CVPixelBufferRef pb;
    platform::CVPixelBuffer::create(w, h, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &pb);
    return pb;
}
}  // namespace

// Screen region with known rectangles → screen source → screen processing:
// the encode picture shows the rectangles where they were drawn.
TEST(ScreenProcessFilter, RendersTheRecordedRegionIntoTheEncodePicture) {
    XvfbServer server("320x240x24");
    if (!server.valid()) GTEST_SKIP() << "Xvfb is not available";
    ASSERT_TRUE(fillRootRectangles(
        server.display(), {{{0, 0, 320, 240}, 0x000000}, {{100, 60, 40, 20}, 0xffffff}, {{20, 20, 16, 16}, 0xff0000}}));
    Stage stage;
    auto& process = stage.process;
    auto& sink = stage.sink;

    // Before setUp nothing is rendered nor handed on.
    process->processMediaSample(stageSample(Nv12Buffer(16, 16), 16, 16), nullptr);
    EXPECT_EQ(sink->count(), 0u);

    process->enableEncodeMirror(false);
    process->setUp();
    process->setOffScreenRenderMode(1);
    ScreenRecorderFilter recorder(server.display());
    recorder.setDownstream(process);
    recorder.configure({{kVLVideo_EncodeWidth, 160}, {kVLVideo_EncodeHeight, 120}, {kVLVideo_CaptureFrameRate, 60}});
    ASSERT_TRUE(recorder.start({0, 0, 160, 120}));
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return sink->count() >= 2; }, std::chrono::seconds(10)));
    recorder.stop();

    const auto out = sink->last();
    ASSERT_EQ(out->pixelFormatType(), platform::kCVPixelFormatType_32BGRA);
    ASSERT_EQ(out->width(), 160);
    ASSERT_EQ(out->height(), 120);
    auto bgr = [&](int x, int y) {
        const std::uint8_t* p =
            out->baseAddressOfPlane(0) + std::size_t(y) * out->bytesPerRowOfPlane(0) + std::size_t(x) * 4;
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    struct Probe {
        int x, y;
        std::array<int, 3> want;  // B, G, R
    };
    for (const Probe& p :
         {Probe{120, 70, {255, 255, 255}}, Probe{101, 61, {255, 255, 255}}, Probe{138, 78, {255, 255, 255}},
          Probe{98, 70, {0, 0, 0}}, Probe{120, 82, {0, 0, 0}}, Probe{28, 28, {0, 0, 255}}, Probe{60, 100, {0, 0, 0}}}) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        const auto got = bgr(p.x, p.y);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], p.want[c], 24);
    }
}

// Its release is in the media log with the preview stage's text after its
// own method name; its time-cost meter carries the preview stage's tag.
TEST(ScreenProcessFilter, ReleaseIsLogged) {
    auto log = LogCapture::install();
    auto process = std::make_shared<ScreenProcessFilter>(nullptr);
    EXPECT_EQ(process->timeCost()->tag(), "CameraPreviewFilter");
    EXPECT_EQ(log->count("CameraPreviewFilter dealloc"), 0u);
    process.reset();
    EXPECT_EQ(log->count("ScreenProcessFilter::~ScreenProcessFilterCameraPreviewFilter dealloc"), 1u);
}

// Before its first set-up the stage has no GL objects to render with. The
// sizes of a frame are taken all the same (that frame ends there, as any
// frame of new sizes does); a frame of known sizes is refused, since nothing
// is rendered to hand on. After set-up a frame of those sizes goes on at once.
TEST(ScreenProcessFilter, AFrameBeforeSetUpOnlyTellsTheSizes) {
    Stage stage;
    auto& process = stage.process;
    const platform::CVPixelBufferRef pb = Nv12Buffer(64, 48);
    EXPECT_TRUE(process->processMediaSample(stageSample(pb, 80, 60), nullptr));  // sizes seen first
    EXPECT_FALSE(process->processMediaSample(stageSample(pb, 80, 60), nullptr));
    EXPECT_TRUE(stage.sink->got.empty());
    process->setUp();
    EXPECT_TRUE(process->processMediaSample(stageSample(pb, 80, 60), nullptr));
    EXPECT_EQ(stage.sink->got.size(), 1u);
    EXPECT_TRUE(process->processMediaSample(stageSample(pb, 96, 60), nullptr));  // new encode size: not handed on
    EXPECT_EQ(stage.sink->got.size(), 1u);
}

// A share restarted while frames still come through the GL hop: the session
// rebuilds and re-sets the GL objects on its own thread while the GL queue
// renders with them. Every frame is rendered with a whole set of objects, and
// pictures keep reaching the encoder.
TEST(ScreenProcessFilter, RestartingWhileFramesFlowKeepsRenderingWithWholeObjects) {
    const auto ppm = writeRedImage("video3-screen-restart");
    Stage stage;
    auto& process = stage.process;
    auto& sink = stage.sink;
    process->setUp();

    std::atomic<bool> stop{false};
    std::atomic<int> rendered{0};
    std::thread glQueue([&] {
        int i = 0;
        while (!stop.load()) {
            // Two picture sizes in turn, so frames are forwarded and dropped.
            const int w = (i++ / 4) % 2 ? 96 : 64;
            if (process->processMediaSample(stageSample(Nv12Buffer(w, 48), 80, 60), nullptr)) rendered.fetch_add(1);
        }
    });
    for (int round = 0; round < 40; ++round) {
        process->setUp();
        process->setOffScreenRenderMode(round % 3);
        process->enableEncodeMirror(round % 2 == 0);
        process->setWatermark(round % 2 ? CGRect{4, 4, 8, 8} : CGRect{}, ppm.string());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return rendered.load() >= 20; }, std::chrono::seconds(20)));
    stop = true;
    glQueue.join();
    EXPECT_GT(sink->count(), 0u);
    std::filesystem::remove_all(ppm.parent_path());
}
