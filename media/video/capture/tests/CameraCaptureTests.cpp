#include <gtest/gtest.h>

#include <mutex>

#include "media/video/capture/MacCameraCaptureFilter.h"
#include "media/video/pipeline/LogCapture.h"
#include "media/video/pipeline/PipelineUtils.h"
#include "media/video/pipeline/VideoConfigKeys.h"
#include "testing/WaitUntil.h"

namespace {

using platform::CaptureDeviceFormat;

struct NumberSink : ZQMediaFilter {
    std::mutex mutex;
    std::vector<std::uint32_t> numbers;
    std::vector<nlohmann::json> metas;
    bool processMediaSample(const ZQMediaSample::Ref& s, ZQMediaFilter*) override {
        auto image = s->sampleBuffer()->imageBuffer();
        std::lock_guard<std::mutex> lock(mutex);
        numbers.push_back(platform::SyntheticCamera::frameNumberOf(image->baseAddressOfPlane(0),
                                                                   image->bytesPerRowOfPlane(0), image->width()));
        metas.push_back(s->metaDatas());
        return true;
    }
    std::size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return numbers.size();
    }
};

std::vector<CaptureDeviceFormat> smallFormats() {
    return {{640, 480, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, {{1, 200}}},
            {352, 288, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, {{1, 30}}}};
}

class CameraCapture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::CaptureDevice::unregisterAll();
        back = std::make_shared<platform::SyntheticCamera>("back", 1, smallFormats());
        front = std::make_shared<platform::SyntheticCamera>("front", 2, smallFormats());
        platform::CaptureDevice::registerDevice(back);
        platform::CaptureDevice::registerDevice(front);
        capture = std::make_shared<MacCameraCaptureFilter>();
        sink = std::make_shared<NumberSink>();
        capture->setDownstream(sink);
    }
    void TearDown() override {
        capture.reset();
        platform::CaptureDevice::unregisterAll();
        ZQVideolibLoger::shareInstance().setDelegate(nullptr);
    }
    nlohmann::json config(int position, const char* preset, int fps, int orientation = 3) {
        return {{kVLVideo_CameraPosition, position},
                {kVLVideo_CapturePreset, preset},
                {kVLVideo_CaptureFrameRate, fps},
                {kVLVideo_CaptureOrientation, orientation}};
    }
    std::shared_ptr<platform::SyntheticCamera> back, front;
    std::shared_ptr<MacCameraCaptureFilter> capture;
    std::shared_ptr<NumberSink> sink;
};

}  // namespace

TEST_F(CameraCapture, PresetTableAndPortraitDimensions) {
    struct Case {
        const char* preset;
        int orientation;
        int w, h;
    };
    const Case cases[] = {{AVCaptureSessionPreset640x480, 3, 640, 480},
                          {"SomethingElse", 3, 352, 288},
                          {"SomethingElse", 1, 288, 352},
                          {AVCaptureSessionPreset1280x720, 2, 720, 1280}};
    for (const auto& c : cases) {
        MacCameraCaptureFilter filter;
        filter.configure(config(2, c.preset, 30, c.orientation));
        EXPECT_EQ(filter.width(), c.w) << c.preset;
        EXPECT_EQ(filter.height(), c.h) << c.preset;
    }
    EXPECT_TRUE(MacCameraCaptureFilter::isConfigsContainCaptureParam({{kVLVideo_CaptureFrameRate, 1}}));
    EXPECT_FALSE(MacCameraCaptureFilter::isConfigsContainCaptureParam({{kVLVideo_EncodeBitrate, 1}}));
}

TEST_F(CameraCapture, UnsupportedRatesFallBackOrAreRefused) {
    auto log = LogCapture::install();
    capture->configure(config(2, AVCaptureSessionPreset352x288, 60));  // that format tops out at 30
    EXPECT_EQ(capture->frameRate(), 30);
    EXPECT_EQ(log->count("capture device doesn't support frame rate 60, then set actual frame rate as 30"), 1u);
    capture->start();
    capture->configure(config(2, AVCaptureSessionPreset352x288, 90));
    EXPECT_EQ(log->count("CameraCaptureFilter not support framerate 90"), 1u);
    EXPECT_EQ(capture->frameRate(), 30);
    capture->stop();
}

// Opening a camera sets its orientation through the one orientation step, and
// each configuration step names itself on entry, so the media log shows how a
// camera came to its format and rate.
TEST_F(CameraCapture, OpeningACameraLogsItsStepsAndItsOrientation) {
    auto log = LogCapture::install();
    capture->configure(config(2, AVCaptureSessionPreset640x480, 30, 1));
    EXPECT_EQ(capture->captureOrientation(), 1);
    EXPECT_EQ(log->count("videocapture rotateorientation:1"), 1u);
    for (const char* step : {"MacCameraCaptureFilter::configure", "MacCameraCaptureFilter::openAndConfigureDevice",
                             "MacCameraCaptureFilter::doApplyPreset", "MacCameraCaptureFilter::supportsVideoFrameRate"})
        EXPECT_GE(log->count(step), 1u) << step;
    capture->start();
    capture->configure(config(2, AVCaptureSessionPreset640x480, 25, 1));
    EXPECT_GE(log->count("MacCameraCaptureFilter::doSetFrameRate"), 1u);
    capture->stop();
}

// The rate asked for picks a range of the format; the camera is granted that
// whole range and runs at its top, or a little faster than asked where no
// range holds the rate. The filter reports the rate asked for.
TEST_F(CameraCapture, FrameRateRangeSetsTheCameraRate) {
    // A rate change while running keeps the camera at the top of its range.
    capture->configure(config(2, AVCaptureSessionPreset352x288, 30));
    capture->start();
    capture->configure(config(2, AVCaptureSessionPreset352x288, 12));
    EXPECT_EQ(capture->frameRate(), 12);
    EXPECT_EQ(front->frameRate(), 30);
    capture->stop();

    using Ranges = std::vector<platform::CaptureFrameRateRange>;
    struct Case {
        Ranges ranges;
        int asked;
        int cameraRate, reported;
    };
    const Case cases[] = {
        {{{1, 30}}, 24, 30, 24},
        {{{15, 15}, {10, 60}}, 24, 60, 24},
        {{{15, 15}, {10, 60}}, 15, 15, 15},
        {{{29.97, 29.97}}, 29, 30, 29},
        // No range at all: the rate falls to 0 and the camera gets 1/(0+1) s.
        {{}, 24, 1, 0},
    };
    for (const auto& c : cases) {
        platform::CaptureDevice::unregisterAll();
        auto camera = std::make_shared<platform::SyntheticCamera>(
            "only", 2,
            std::vector<CaptureDeviceFormat>{
                {352, 288, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, c.ranges}});
        platform::CaptureDevice::registerDevice(camera);
        MacCameraCaptureFilter filter;
        filter.configure(config(2, AVCaptureSessionPreset352x288, c.asked));
        EXPECT_EQ(camera->frameRate(), c.cameraRate) << "asked " << c.asked;
        EXPECT_EQ(filter.frameRate(), c.reported) << "asked " << c.asked;
    }
}

TEST_F(CameraCapture, CameraSwitchDropsFourFramesAndStartDropsNone) {
    capture->configure(config(1, AVCaptureSessionPreset640x480, 200));
    EXPECT_EQ(capture->device(), back);
    capture->start();
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return sink->count() >= 3; }));
    {
        std::lock_guard<std::mutex> lock(sink->mutex);
        EXPECT_EQ(sink->numbers[0], 0u);  // the first frame after start is delivered
    }
    const std::uint32_t frontBefore = front->framesDelivered();
    EXPECT_EQ(frontBefore, 0u);
    auto log = LogCapture::install();
    capture->configure(config(2, AVCaptureSessionPreset640x480, 200));
    EXPECT_EQ(capture->device(), front);
    EXPECT_EQ(capture->cameraPosition(), 2);
    // A change of position while running goes through the camera switch.
    EXPECT_EQ(log->count("doSetCameraPosition"), 1u);
    const std::size_t before = sink->count();
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return sink->count() >= before + 3; }));
    capture->stop();
    std::lock_guard<std::mutex> lock(sink->mutex);
    // The front camera's frames 0 to 3 were thrown away; 4 is the first one kept.
    std::size_t firstFront = before;
    while (firstFront < sink->numbers.size() && sink->numbers[firstFront] != 4) ++firstFront;
    ASSERT_LT(firstFront, sink->numbers.size());
    EXPECT_EQ(sink->numbers[firstFront + 1], 5u);
}

TEST_F(CameraCapture, PositionZeroDeliversNothingAndMetadataGoesOnce) {
    capture->configure(config(0, AVCaptureSessionPreset640x480, 200));
    capture->start();
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return back->framesDelivered() >= 3; }));
    EXPECT_EQ(sink->count(), 0u);
    capture->configure(config(2, AVCaptureSessionPreset640x480, 200));
    capture->setMetaArray(nlohmann::json::array({"face"}));
    std::atomic<int> blockCalls{0};
    capture->setGetCMSampleBufferRefBlock([&](const platform::CVPixelBufferRef&) { ++blockCalls; });
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return sink->count() >= 3; }));
    capture->stop();
    EXPECT_EQ(blockCalls.load(), 1);
    std::lock_guard<std::mutex> lock(sink->mutex);
    EXPECT_EQ(sink->metas[0], nlohmann::json::array({"face"}));
    EXPECT_EQ(sink->metas[1], nlohmann::json::array());
}

TEST_F(CameraCapture, StoreOnlySettersLeaveTheRunningCameraAlone) {
    EXPECT_EQ(capture->torchMode(), 0);
    EXPECT_EQ(capture->videoZoomFactor(), 0.0f);
    EXPECT_FALSE(capture->lowLatency());
    EXPECT_FALSE(capture->isFrontFacingCameraPresent());
    EXPECT_FALSE(capture->colorBarSampleBuffer());
    EXPECT_FALSE(capture->dropDownstream());

    capture->configure(config(1, AVCaptureSessionPreset640x480, 200));
    capture->start();
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return sink->count() >= 1; }));
    const auto format = back->activeFormat();
    const int deviceRate = back->frameRate();

    capture->setFrameRate(7);
    capture->setPreset(AVCaptureSessionPreset352x288);
    capture->setCameraPosition(2);
    capture->setCaptureOrientation(1);
    capture->setTorchMode(1);
    capture->setVideoZoomFactor(2.5f);
    capture->setLowLatency(true);
    capture->setDropDownstream(sink);
    capture->setMetaArray(nlohmann::json::array({"pending"}));
    EXPECT_EQ(capture->metaArray(), nlohmann::json::array({"pending"}));
    auto meter = std::make_shared<ZQVPtsCostCalculator>("replaced");
    capture->setPtsTimeCost(meter);
    capture->setPtsTimeCost(nullptr);  // refused: the meter in place stays

    EXPECT_EQ(capture->frameRate(), 7);
    EXPECT_EQ(capture->preset(), AVCaptureSessionPreset352x288);
    EXPECT_EQ(capture->cameraPosition(), 2);
    EXPECT_EQ(capture->captureOrientation(), 1);
    EXPECT_EQ(capture->torchMode(), 1);
    EXPECT_EQ(capture->videoZoomFactor(), 2.5f);
    EXPECT_TRUE(capture->lowLatency());
    EXPECT_EQ(capture->dropDownstream(), sink);
    EXPECT_EQ(&capture->ptsTimeCost(), meter.get());
    // The camera in use, its format and its rate are untouched; only the
    // width and height of the last applied preset are reported.
    EXPECT_EQ(capture->device(), back);
    EXPECT_EQ(back->activeFormat().description(), format.description());
    EXPECT_EQ(back->frameRate(), deviceRate);
    EXPECT_EQ(capture->width(), 640);
    EXPECT_EQ(capture->height(), 480);
    capture->stop();
}

// A source that falls behind hands over frames back to back; made within one
// millisecond they still get distinct, increasing presentation stamps (the
// encoder and the receiver order pictures by them).
TEST(CaptureSample, BackToBackFramesGetIncreasingStamps) {
    platform::CVPixelBufferRef buffer;
    ASSERT_EQ(
        platform::CVPixelBuffer::create(64, 48, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &buffer),
        platform::noErr);
    std::vector<std::uint64_t> stamps;
    for (int i = 0; i < 50; ++i) {
        auto sample = zqMakeCaptureSample(buffer, 0);
        ASSERT_TRUE(sample);
        stamps.push_back(sample->pts());
    }
    for (std::size_t i = 1; i < stamps.size(); ++i) EXPECT_GT(stamps[i], stamps[i - 1]) << "frame " << i;
    // Stamps stay the clock's where frames are spaced: the last is at most
    // the batch's length past the tick it was made at.
    EXPECT_LE(stamps.back(), std::uint64_t(TimerUtils::getTickCount()) + stamps.size());
}
