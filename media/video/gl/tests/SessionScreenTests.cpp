// The publish session shares the screen through the same encoder as the
// camera: drawn rectangles come back from the HEVC decoder where they were
// drawn, and starting the camera again brings the camera's pictures back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "media/video/encode/EncodeCallbackFilter.h"
#include "media/video/capture/MacCameraCaptureFilter.h"
#include "media/video/capture/ScreenRecorderFilter.h"
#include "media/video/encode/EncoderWrapperFilter.h"
#include "media/video/pipeline/VideoConfigKeys.h"
#include "media/video/pipeline/ZQVideoLiveSession.h"
#include "media/video/testsupport/DeliveryDecoder.h"
#include "platform/capture/CaptureDevice.h"
#include "platform/capture/tests/XvfbServer.h"
#include "testing/WaitUntil.h"

namespace {

using Recorder = videotest::DeliveryRecorder;

// Restores DISPLAY when the test ends.
struct DisplayVariable {
    explicit DisplayVariable(const std::string& value) {
        if (const char* old = std::getenv("DISPLAY")) previous = old, hadOne = true;
        setenv("DISPLAY", value.c_str(), 1);
    }
    ~DisplayVariable() {
        if (hadOne)
            setenv("DISPLAY", previous.c_str(), 1);
        else
            unsetenv("DISPLAY");
    }
    std::string previous;
    bool hadOne = false;
};

int lumaAt(const platform::CVPixelBufferRef& p, int x, int y) {
    return p->baseAddressOfPlane(0)[std::size_t(y) * p->bytesPerRowOfPlane(0) + std::size_t(x)];
}

}  // namespace

TEST(ZQVideoLiveSessionScreen, ScreenIsEncodedThenTheCameraTakesOver) {
    XvfbServer server("320x240x24");
    if (!server.valid()) GTEST_SKIP() << "Xvfb is not available";
    ASSERT_TRUE(fillRootRectangles(server.display(), {{{0, 0, 320, 240}, 0x000000}, {{100, 60, 40, 20}, 0xffffff}}));
    DisplayVariable display(server.display());
    platform::CaptureDevice::unregisterAll();
    platform::CaptureDevice::registerDevice(std::make_shared<platform::SyntheticCamera>(
        "cam", 2,
        std::vector<platform::CaptureDeviceFormat>{
            {352, 288, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, {{1, 60}}}}));

    auto recorder = std::make_shared<Recorder>();
    auto session = ZQVideoLiveSession::initWithPreview(recorder);
    ASSERT_TRUE(session);
    session->setVideoConfigs({{kVLVideo_EncodeWidth, 160},
                              {kVLVideo_EncodeHeight, 120},
                              {kVLVideo_EncodeFrameRate, 15},
                              {kVLVideo_EncodeBitrate, 600},
                              {kVLVideo_CaptureFrameRate, 30},
                              {kVLVideo_EncoderId, 2},
                              {kVLVideo_CapturePreset, AVCaptureSessionPreset352x288}});
    session->startEncode();
    ASSERT_TRUE(session->startScreenRecord({{0, 0}, {160, 120}}));
    EXPECT_FALSE(session->getActiveWindowsInfo().empty());
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return recorder->frames() >= 4; }, std::chrono::seconds(30)));
    session->stopScreenRecord();
    session->stopEncode();
    session->encodeFilter()->encodeCallbackQueue()->sync([] {});
    const auto screen = videotest::decodeDeliveries(recorder->take(), true);
    ASSERT_FALSE(screen.empty());
    const auto& picture = screen.back().image;
    ASSERT_EQ(picture->width(), 160);
    EXPECT_GT(lumaAt(picture, 120, 70), 180);  // inside the white rectangle
    EXPECT_LT(lumaAt(picture, 60, 100), 60);   // the black background
    EXPECT_LT(lumaAt(picture, 96, 70), 60);

    // The camera again, through the GL preview.
    session->startCapture();
    session->startEncode();
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return recorder->frames() >= 4; }, std::chrono::seconds(30)));
    session->stopCapture();
    session->stopEncode();
    session->encodeFilter()->encodeCallbackQueue()->sync([] {});
    const auto camera = videotest::decodeDeliveries(recorder->take(), true);
    ASSERT_FALSE(camera.empty());
    // Moving camera pictures, not the still screen.
    ASSERT_GE(camera.size(), 2u);
    auto meanDifference = [](const platform::CVPixelBufferRef& a, const platform::CVPixelBufferRef& b) {
        double sum = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x) sum += std::abs(lumaAt(a, x, y) - lumaAt(b, x, y));
        return sum / (160 * 120);
    };
    EXPECT_GT(meanDifference(picture, camera.back().image), 20.0);
    EXPECT_GT(meanDifference(camera.front().image, camera.back().image), 3.0);
    platform::CaptureDevice::unregisterAll();
}

// An external video source takes the screen route into the encoder without
// the screen being recorded: only the application's pictures are encoded,
// never the pixels of the (white) screen.
TEST(ZQVideoLiveSessionScreen, ExternalFramesTakeTheScreenRouteWithoutRecordingTheScreen) {
    XvfbServer server("320x240x24");
    if (!server.valid()) GTEST_SKIP() << "Xvfb is not available";
    ASSERT_TRUE(fillRootRectangles(server.display(), {{{0, 0, 320, 240}, 0xffffff}}));
    DisplayVariable display(server.display());
    auto recorder = std::make_shared<Recorder>();
    auto session = ZQVideoLiveSession::initWithPreview(recorder);
    ASSERT_TRUE(session);
    session->setVideoConfigs({{kVLVideo_EncodeWidth, 160},
                              {kVLVideo_EncodeHeight, 120},
                              {kVLVideo_EncodeFrameRate, 15},
                              {kVLVideo_EncodeBitrate, 600},
                              {kVLVideo_EncoderId, 2}});
    session->startEncode();
    session->startExternalCapture();
    session->routeThroughScreenProcessing();
    ASSERT_TRUE(session->screenRecorderFilter());
    EXPECT_FALSE(session->screenRecorderFilter()->isRunning());

    platform::CVPixelBufferRef frame;
    platform::CVPixelBuffer::create(160, 120, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &frame);
    std::memset(frame->baseAddressOfPlane(0), 100, frame->bytesPerRowOfPlane(0) * 120);
    std::memset(frame->baseAddressOfPlane(1), 128, frame->bytesPerRowOfPlane(1) * 60);
    std::int64_t pts = 0;
    ASSERT_TRUE(orvane::testing::waitUntil(
        [&] {
            session->pushExternalCaptureBuffer(frame, pts += 66);
            return recorder->frames() >= 6;
        },
        std::chrono::seconds(30)));
    session->stopExternalCapture();
    session->stopEncode();
    session->encodeFilter()->encodeCallbackQueue()->sync([] {});
    EXPECT_FALSE(session->screenRecorderFilter()->isRunning());
    const auto pictures = videotest::decodeDeliveries(recorder->take(), true);
    ASSERT_GE(pictures.size(), 4u);
    for (const auto& p : pictures) {
        ASSERT_EQ(p.image->width(), 160);
        for (const auto& [x, y] : {std::pair{0, 0}, {80, 60}, {159, 119}, {20, 100}})
            EXPECT_NEAR(lumaAt(p.image, x, y), 100, 8) << "(" << x << ", " << y << ")";
    }
}
