#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/capture/V4l2Camera.h"
#include "testing/WaitUntil.h"

using namespace platform;

namespace {

std::vector<std::uint8_t> plane(const CVPixelBufferRef& b, std::size_t p) {
    std::vector<std::uint8_t> out;
    const int rowBytes = b->width();  // NV12 chroma rows (Cb Cr pairs) are as wide as luma rows
    for (int y = 0; y < b->heightOfPlane(p); ++y) {
        const std::uint8_t* row = b->baseAddressOfPlane(p) + std::size_t(y) * b->bytesPerRowOfPlane(p);
        out.insert(out.end(), row, row + rowBytes);
    }
    return out;
}

// A private directory removed with its files at the end of the test.
struct TempDir {
    std::string path;
    TempDir() {
        char name[] = "/tmp/v4l2-test-XXXXXX";
        path = mkdtemp(name) ? name : "";
    }
    ~TempDir() {
        unlink((path + "/video0").c_str());
        rmdir(path.c_str());
    }
};

}  // namespace

TEST(V4l2Conversion, PackedYuyvBecomesNv12WithRowPairChromaAveraged) {
    // 4 x 2 pixels in rows padded to 12 bytes: Y0 Cb Y1 Cr per pixel pair.
    const std::vector<std::uint8_t> yuyv = {
        10, 100, 20, 200, 30, 50, 40, 60, 0xee, 0xee, 0xee, 0xee,  //
        11, 102, 21, 201, 31, 51, 41, 61, 0xee, 0xee, 0xee, 0xee,
    };
    auto nv12 = nv12FromYuyv(yuyv.data(), 12, 4, 2);
    ASSERT_TRUE(nv12);
    EXPECT_EQ(nv12->pixelFormatType(), kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
    EXPECT_EQ(plane(nv12, 0), (std::vector<std::uint8_t>{10, 20, 30, 40, 11, 21, 31, 41}));
    // Each chroma sample is the rounded mean of the two rows' samples.
    EXPECT_EQ(plane(nv12, 1), (std::vector<std::uint8_t>{101, 201, 51, 61}));
}

TEST(V4l2Conversion, PlanarI420BecomesInterleavedNv12) {
    const std::vector<std::uint8_t> y = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<std::uint8_t> cb = {110, 120}, cr = {210, 220};
    auto nv12 = nv12FromI420(y.data(), 4, cb.data(), 2, cr.data(), 2, 4, 2);
    ASSERT_TRUE(nv12);
    EXPECT_EQ(plane(nv12, 0), y);
    EXPECT_EQ(plane(nv12, 1), (std::vector<std::uint8_t>{110, 210, 120, 220}));
}

TEST(V4l2Conversion, SizesRoundDownToEvenAndEmptyPicturesAreRefused) {
    const std::vector<std::uint8_t> yuyv(64 * 8, 0x80);
    struct Case {
        int width, height;
        int expectWidth, expectHeight;  // 0: refused
    } cases[] = {{4, 2, 4, 2}, {5, 3, 4, 2}, {1, 2, 0, 0}, {0, 4, 0, 0}, {4, -2, 0, 0}};
    for (const auto& c : cases) {
        auto nv12 = nv12FromYuyv(yuyv.data(), 64, c.width, c.height);
        if (c.expectWidth == 0) {
            EXPECT_FALSE(nv12) << c.width << "x" << c.height;
            continue;
        }
        ASSERT_TRUE(nv12) << c.width << "x" << c.height;
        EXPECT_EQ(nv12->width(), c.expectWidth);
        EXPECT_EQ(nv12->height(), c.expectHeight);
    }
    EXPECT_FALSE(nv12FromYuyv(nullptr, 8, 4, 2));
}

TEST(V4l2Cameras, NoCaptureNodesGiveAnEmptyList) {
    EXPECT_TRUE(listV4l2Cameras("/nonexistent-camera-dir").empty());
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    EXPECT_TRUE(listV4l2Cameras(dir.path).empty());
    // A plain file that only looks like a node is no camera either.
    FILE* f = std::fopen((dir.path + "/video0").c_str(), "w");
    ASSERT_TRUE(f);
    std::fclose(f);
    EXPECT_TRUE(listV4l2Cameras(dir.path).empty());
}

TEST(V4l2Cameras, OpeningWhatIsNoCameraFailsWithAClearError) {
    struct Case {
        const char* path;
        const char* message;
    } cases[] = {
        {"/dev/video-does-not-exist", "cannot open /dev/video-does-not-exist: No such file or directory"},
        {"/dev/null", "/dev/null is not a video device"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(V4l2Camera::open(c.path, 0, &error)) << c.path;
        EXPECT_EQ(error, c.message);
    }
}

TEST(V4l2Cameras, WithoutCamerasTheSyntheticOneIsTheDefault) {
    CaptureDevice::unregisterAll();
    TempDir dir;
    EXPECT_EQ(registerSystemCameras(dir.path), 0);
    auto device = CaptureDevice::defaultDevice();
    ASSERT_TRUE(device);
    EXPECT_TRUE(std::dynamic_pointer_cast<SyntheticCamera>(device));
    EXPECT_EQ(device->position(), 2);
    EXPECT_EQ(device->localizedName(), SyntheticCamera::kLocalizedName);
    // A second look at the same directory adds nothing.
    EXPECT_EQ(registerSystemCameras(dir.path), 0);
    EXPECT_EQ(CaptureDevice::devices().size(), 1u);
    CaptureDevice::unregisterAll();
}

TEST(V4l2Cameras, ARealCameraStreamsNv12AtItsActiveFormat) {
    const auto cameras = listV4l2Cameras();
    if (cameras.empty()) GTEST_SKIP() << "no V4L2 capture device on this machine";
    std::string error;
    auto camera = V4l2Camera::open(cameras.front().path, 0, &error);
    ASSERT_TRUE(camera) << error;
    const auto format = camera->activeFormat();
    std::mutex mutex;
    std::vector<CVPixelBufferRef> frames;
    camera->start([&](const CVPixelBufferRef& frame) {
        std::lock_guard<std::mutex> lock(mutex);
        frames.push_back(frame);
    });
    const bool got = orvane::testing::waitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return frames.size() >= 3;
    });
    camera->stop();
    ASSERT_TRUE(got) << camera->lastError();
    EXPECT_EQ(frames[0]->pixelFormatType(), kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
    EXPECT_EQ(frames[0]->width(), format.width & ~1);
}
