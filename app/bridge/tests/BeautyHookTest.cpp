// The beauty preprocessor on the camera path as the video pipeline calls it:
// a noisy NV12 camera frame, skin on the left and blue on the right, goes
// through the camera stage's texture hook into the real effects engine and
// back into the frame. The skin comes out smoothed, and the skin stays
// reddish and the blue stays blue (the hook hands the engine red and blue
// exchanged and undoes it at read-back; the filter, which tells skin by its
// colour, must keep to that order).
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "app/bridge/OVBeautyComponent.h"
#include "app/bridge/tests/CameraPathSupport.h"
#include "media/video/gl/CameraPreviewFilter.h"
#include "media/video/gl/tests/StageSamples.h"
#include "platform/dispatch/DispatchQueue.h"

namespace {

constexpr int W = 128, H = 96;

// Video-range NV12 (BT.601): left half skin (R 222, G 172, B 146), right
// half blue, with luma noise.
platform::CVPixelBufferRef redBlueFrame() {
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, 10.0);
    return cameraFrame(
        W, H,
        [&](int x, int) {
            const double base = x < W / 2 ? 174 : 70;
            return uint8_t(std::clamp(base + noise(rng), 16.0, 235.0));
        },
        [](int x, int) {
            const bool left = x < W / 4;
            return std::pair(left ? 109 : 200, left ? 152 : 100);  // Cb, Cr
        });
}

double lumaSpread(const platform::CVPixelBufferRef& pb, int x0, int x1) {
    double sum = 0, sq = 0, n = 0;
    for (int y = 8; y < H - 8; ++y)
        for (int x = x0; x < x1; ++x) {
            const double v = pb->baseAddressOfPlane(0)[y * pb->bytesPerRowOfPlane(0) + x];
            sum += v, sq += v * v, ++n;
        }
    const double mean = sum / n;
    return std::sqrt(sq / n - mean * mean);
}

std::pair<int, int> chromaAt(const platform::CVPixelBufferRef& pb, int x, int y) {
    const uint8_t* uv = pb->baseAddressOfPlane(1) + (y / 2) * pb->bytesPerRowOfPlane(1) + (x / 2) * 2;
    return {uv[0], uv[1]};
}

TEST(BeautyHook, CameraFrameComesOutSmoothedWithItsColoursKept) {
    auto queue = platform::DispatchQueue::createSerial("bridge.beautyhook");
    auto stage = std::make_shared<CameraPreviewFilter>(CGRect{{0, 0}, {W, H}}, queue);
    auto sink = std::make_shared<StageCollector>();
    stage->setDownstream(sink);
    auto forwarding = std::make_shared<EngineForwarding>();
    auto pre = OVBeautyPreprocessor::preprocessorWithVideoCaptureFrameDataType(1);
    forwarding->observer = pre;
    stage->setVideoPreprocessor(forwarding);

    auto frame = redBlueFrame();
    const double leftBefore = lumaSpread(frame, 8, W / 2 - 8);
    std::vector<uint8_t> before(frame->baseAddressOfPlane(0),
                                frame->baseAddressOfPlane(0) + frame->bytesPerRowOfPlane(0) * H);
    auto second = redBlueFrame();
    queue->sync([&] {
        stage->processMediaSample(stageSample(frame, W, H), nullptr);
        stage->processMediaSample(stageSample(second, W, H), nullptr);
    });
    ASSERT_EQ(forwarding->calls, 2);
    ASSERT_TRUE(pre->beautyComponent().setContext());
    ASSERT_NE(pre->beautyComponent().beautyEffect(), 0u) << "the effects engine made no filter";

    // Changed, and the skin smoother.
    size_t changed = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            changed += before[size_t(y) * frame->bytesPerRowOfPlane(0) + size_t(x)] !=
                       frame->baseAddressOfPlane(0)[y * frame->bytesPerRowOfPlane(0) + x];
    EXPECT_GT(changed, size_t(W * H / 2));
    EXPECT_LT(lumaSpread(frame, 8, W / 2 - 8), leftBefore * 0.9);
    // Skin stays reddish (Cr above Cb), blue stays blue.
    const auto [cbLeft, crLeft] = chromaAt(frame, W / 4, H / 2);
    const auto [cbRight, crRight] = chromaAt(frame, 3 * W / 4, H / 2);
    EXPECT_GT(crLeft, cbLeft + 25) << "left Cb " << cbLeft << " Cr " << crLeft;
    EXPECT_GT(cbRight, crRight + 40) << "right Cb " << cbRight << " Cr " << crRight;
    // And so does the picture the stage hands on (B, G, R in memory).
    ASSERT_GE(sink->count(), 1u);
    const auto out = sink->last();
    const uint8_t* l = out->baseAddressOfPlane(0) + size_t(out->height() / 2) * out->bytesPerRowOfPlane(0) +
                       size_t(out->width() / 4) * 4;
    const uint8_t* r = out->baseAddressOfPlane(0) + size_t(out->height() / 2) * out->bytesPerRowOfPlane(0) +
                       size_t(3 * out->width() / 4) * 4;
    EXPECT_GT(l[2], l[0] + 40) << "left B " << int(l[0]) << " R " << int(l[2]);
    EXPECT_GT(r[0], r[2] + 40) << "right B " << int(r[0]) << " R " << int(r[2]);
    // The effects engine goes on the thread whose context it used.
    queue->sync([&] {
        stage.reset();
        forwarding.reset();
        pre.reset();
    });
}

// The manager lets the beauty preprocessor go on its own (main) thread when
// a meeting ends, while the camera stage, and the beauty context in which
// the effects engine made its shader programs, stay for the next meeting.
// The programs go with the preprocessor: none is left in that context (the
// stage's own processor makes none there).
TEST(BeautyHook, ThePreprocessorLetGoOnAnotherThreadLeavesNoProgramOfTheEngineInTheBeautyContext) {
    auto queue = platform::DispatchQueue::createSerial("bridge.beautyhook");
    auto stage = std::make_shared<CameraPreviewFilter>(CGRect{{0, 0}, {W, H}}, queue);
    auto sink = std::make_shared<StageCollector>();
    stage->setDownstream(sink);
    auto forwarding = std::make_shared<EngineForwarding>();
    auto pre = OVBeautyPreprocessor::preprocessorWithVideoCaptureFrameDataType(1);
    forwarding->observer = pre;
    stage->setVideoPreprocessor(forwarding);
    auto frame = redBlueFrame();
    queue->sync([&] { stage->processMediaSample(stageSample(frame, W, H), nullptr); });
    ASSERT_EQ(forwarding->calls, 1);
    ASSERT_NE(pre->beautyComponent().beautyEffect(), 0u) << "the effects engine made no filter";

    // The programs in the beauty context, counted on the stage's queue.
    const auto programsInTheBeautyContext = [&] {
        int n = 0;
        queue->sync([&] {
            platform::GLContextCurrent scope(*stage->customBeautyProcessor()->getOpenglContext());
            ASSERT_TRUE(scope.ok());
            for (GLuint name = 1; name <= 4096; ++name) n += glIsProgram(name) == GL_TRUE;
        });
        return n;
    };
    const int inUse = programsInTheBeautyContext();
    ASSERT_GT(inUse, 0) << "the effects engine drew with no program of its own";

    stage->setVideoPreprocessor({});
    forwarding.reset();
    pre.reset();
    EXPECT_EQ(programsInTheBeautyContext(), 0) << "of " << inUse;
    queue->sync([&] { stage.reset(); });
}

}  // namespace
