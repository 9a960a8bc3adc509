#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/capture/CaptureDevice.h"
#include "testing/WaitUntil.h"

using namespace platform;

TEST(SyntheticCamera, NumberedFramesAtTheActiveFormat) {
    SyntheticCamera camera("synthetic-front", 2);
    ASSERT_TRUE(camera.lockForConfiguration());
    camera.setActiveFormat(camera.formats().back());  // 352 x 288
    camera.setFrameRate(200);
    camera.unlockForConfiguration();
    std::mutex mutex;
    std::vector<std::uint32_t> numbers;
    camera.start([&](const CVPixelBufferRef& frame) {
        EXPECT_EQ(frame->width(), 352);
        EXPECT_EQ(frame->pixelFormatType(), kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
        std::lock_guard<std::mutex> lock(mutex);
        numbers.push_back(
            SyntheticCamera::frameNumberOf(frame->baseAddressOfPlane(0), frame->bytesPerRowOfPlane(0), frame->width()));
    });
    ASSERT_TRUE(orvane::testing::waitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return numbers.size() >= 5;
    }));
    camera.stop();
    EXPECT_FALSE(camera.isRunning());
    std::lock_guard<std::mutex> lock(mutex);
    for (std::size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], i);
    // Stopped: nothing more arrives.
    EXPECT_EQ(camera.framesDelivered(), numbers.size());
}

TEST(SyntheticCamera, FrameNumberSurvivesLargeValues) {
    CVPixelBufferRef buffer;
    ASSERT_EQ(CVPixelBuffer::create(640, 480, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &buffer), noErr);
    for (std::uint32_t n : {0u, 1u, 0x80000001u, 123456789u}) {
        SyntheticCamera::paint(*buffer, n);
        EXPECT_EQ(SyntheticCamera::frameNumberOf(buffer->baseAddressOfPlane(0), buffer->bytesPerRowOfPlane(0), 640), n);
    }
}

// The pattern the camera paints, pixel by pixel as it is defined: luma a
// triangle ramp of 3 col + 2 row moving two pixels a frame under the number's
// bars, chroma a Cb ramp along the row and a Cr ramp down the picture. Odd
// sizes, padded rows and frame numbers past 2^32 / 6 are among the cases.
TEST(SyntheticCamera, PaintsItsPatternExactly) {
    struct Case {
        int w, h;
        int rowAlignment;
        std::uint32_t number;
    };
    for (const Case c : {Case{1280, 720, 64, 0}, Case{352, 288, 16, 7}, Case{333, 201, 64, 0x80000001u},
                         Case{640, 480, 4, 123456789u}, Case{64, 130, 128, 0xffffffffu}}) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + ", frame " + std::to_string(c.number));
        CVPixelBufferRef buffer;
        ASSERT_EQ(
            CVPixelBuffer::create(c.w, c.h, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &buffer, c.rowAlignment),
            noErr);
        SyntheticCamera::paint(*buffer, c.number);
        int wrong = 0;
        const int bit = c.w / 32;
        for (int row = 0; row < c.h; ++row)
            for (int col = 0; col < c.w; ++col) {
                const unsigned v = ((unsigned(col) + c.number * 2u) * 3u + unsigned(row) * 2u) & 0xffu;
                int expected = 16 + int(v < 128 ? v : 255 - v) * 219 / 128;
                if (row < 16 && col < 32 * bit)  // the rows holding the number
                    expected = (c.number >> (31 - col / bit)) & 1 ? 235 : 16;
                wrong +=
                    buffer->baseAddressOfPlane(0)[std::size_t(row) * buffer->bytesPerRowOfPlane(0) + col] != expected;
            }
        for (int row = 0; row < (c.h + 1) / 2; ++row)
            for (int col = 0; col < (c.w + 1) / 2; ++col) {
                const std::uint8_t* p =
                    buffer->baseAddressOfPlane(1) + std::size_t(row) * buffer->bytesPerRowOfPlane(1) + 2 * col;
                wrong += p[0] != 128 + int((unsigned(col) + c.number) % 64u) - 32;
                wrong += p[1] != 128 + row % 64 - 32;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(CaptureDevice, RegistryByOrderAndLockRefusal) {
    CaptureDevice::unregisterAll();
    EXPECT_EQ(CaptureDevice::defaultDevice(), nullptr);
    auto back = std::make_shared<SyntheticCamera>("back", 1);
    auto front = std::make_shared<SyntheticCamera>("front", 2);
    CaptureDevice::registerDevice(back);
    CaptureDevice::registerDevice(front);
    EXPECT_EQ(CaptureDevice::defaultDevice(), back);
    EXPECT_EQ(CaptureDevice::devices().size(), 2u);
    front->setLockable(false);
    EXPECT_FALSE(front->lockForConfiguration());
    CaptureDevice::unregisterAll();
}

// A camera that goes away while it streams says so: delivery ends and the
// process's error handler hears which camera and why.
TEST(SyntheticCamera, FailingEndsDeliveryAndTellsTheErrorHandler) {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> reports;
    CaptureDevice::setErrorHandler([&](const CaptureDevice& device, const std::string& message) {
        std::lock_guard<std::mutex> lock(mutex);
        reports.emplace_back(device.uniqueID(), message);
    });
    SyntheticCamera camera("pulled-out", 2);
    EXPECT_EQ(camera.localizedName(), SyntheticCamera::kLocalizedName);
    camera.setFrameRate(200);
    camera.start([](const CVPixelBufferRef&) {});
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return camera.framesDelivered() >= 2; }));
    camera.fail("unplugged");
    EXPECT_FALSE(camera.isRunning());
    const auto delivered = camera.framesDelivered();
    camera.fail("unplugged again");  // not streaming: nothing more to tell
    camera.stop();
    EXPECT_LE(camera.framesDelivered(), delivered + 1);  // at most the frame being painted
    CaptureDevice::setErrorHandler(nullptr);
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, "pulled-out");
    EXPECT_EQ(reports[0].second, "unplugged");
}
