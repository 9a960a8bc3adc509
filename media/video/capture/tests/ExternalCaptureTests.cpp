// The application's own frames into the publish chain: immediate deliveries
// with their stamps and settings, the crop, the cached mode's repeated
// emission, the filter form and the frame-rate bookkeeping.
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <mutex>
#include <thread>

#include "media/video/capture/ExternalCaptureFilter.h"
#include "media/video/capture/MacCameraCaptureFilter.h"
#include "media/video/pipeline/VideoConfigKeys.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "testing/WaitUntil.h"

namespace {

using orvane::testing::waitUntil;
using platform::CVPixelBufferRef;

struct Sink : ZQMediaFilter {
    std::mutex mutex;
    std::vector<ZQMediaSample::Ref> samples;
    bool processMediaSample(const ZQMediaSample::Ref& s, ZQMediaFilter*) override {
        std::lock_guard<std::mutex> lock(mutex);
        samples.push_back(s);
        return true;
    }
    std::size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return samples.size();
    }
    ZQMediaSample::Ref at(std::size_t i) {
        std::lock_guard<std::mutex> lock(mutex);
        return samples.at(i);
    }
};

// A bi-planar picture whose luma byte at (x, y) is (x + 3y) mod 256 and
// whose chroma pair at column pair c, row r is (c mod 256, r mod 256).
CVPixelBufferRef pattern(int w, int h) {
    CVPixelBufferRef p;
    platform::CVPixelBuffer::create(w, h, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &p);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p->baseAddressOfPlane(0)[y * p->bytesPerRowOfPlane(0) + x] = std::uint8_t(x + 3 * y);
    for (int r = 0; r < h / 2; ++r)
        for (int c = 0; c < w / 2; ++c) {
            p->baseAddressOfPlane(1)[r * p->bytesPerRowOfPlane(1) + 2 * c] = std::uint8_t(c);
            p->baseAddressOfPlane(1)[r * p->bytesPerRowOfPlane(1) + 2 * c + 1] = std::uint8_t(r);
        }
    return p;
}

platform::CMSampleBufferRef sampleBufferOf(const CVPixelBufferRef& p) {
    platform::CMFormatDescriptionRef format;
    platform::CMFormatDescription::createForImageBuffer(*p, &format);
    platform::CMSampleBufferRef sb;
    platform::CMSampleBuffer::createReadyWithImageBuffer(
        p, format, {platform::CMTime::invalid(), platform::CMTime::invalid(), platform::CMTime::invalid()}, &sb);
    return sb;
}

CVPixelBufferRef pictureOf(const ZQMediaSample::Ref& s) { return s->sampleBuffer()->imageBuffer(); }

class ExternalCapture : public ::testing::Test {
protected:
    void SetUp() override {
        filter = std::make_shared<ExternalCaptureFilter>();
        sink = std::make_shared<Sink>();
        filter->setDownstream(sink);
    }
    void TearDown() override {
        filter->stop();
        filter.reset();
    }
    std::shared_ptr<ExternalCaptureFilter> filter;
    std::shared_ptr<Sink> sink;
};

TEST_F(ExternalCapture, ImmediateDeliveriesCarryTheirStampAndACopyOfTheSettings) {
    EXPECT_EQ(filter->intervalTime(), 33);
    filter->configure({{kVLVideo_EncodeFrameRate, 20}, {kVLVideo_EncodeWidth, 64}});
    EXPECT_EQ(filter->intervalTime(), 50);
    filter->externalCaptureOutPut(pattern(64, 48), 12345);
    filter->externalCaptureOutPut(pattern(64, 48), 12385);
    ASSERT_TRUE(waitUntil([&] { return sink->count() == 2; }));
    auto first = sink->at(0);
    EXPECT_EQ(first->pts(), 12345u);
    EXPECT_EQ(sink->at(1)->pts(), 12385u);
    EXPECT_EQ(first->bufferFlag(), 3);
    EXPECT_EQ(first->dts(), 0u);
    EXPECT_EQ((*first->filterParams())[kVLVideo_EncodeWidth], 64);
    (*first->filterParams())[kVLVideo_EncodeWidth] = 1;  // a later stage writes into its own copy
    EXPECT_EQ((*sink->at(1)->filterParams())[kVLVideo_EncodeWidth], 64);

    // The full-speed form runs on the caller's thread; a sample buffer is
    // stamped on arrival.
    filter->fullSpeedEnc(pattern(64, 48), 777);
    ASSERT_EQ(sink->count(), 3u);
    EXPECT_EQ(sink->at(2)->pts(), 777u);
    filter->externalCaptureOutPut(sampleBufferOf(pattern(64, 48)));
    ASSERT_TRUE(waitUntil([&] { return sink->count() == 4; }));
    EXPECT_GT(sink->at(3)->pts(), 1000000000000u);  // wall-clock milliseconds
    filter->externalCaptureOutPut(CVPixelBufferRef(), 5);
    filter->fullSpeedEnc(CVPixelBufferRef(), 1);
    EXPECT_EQ(sink->count(), 4u);
}

TEST_F(ExternalCapture, CroppingCopiesTheRectangleIntoAFullRangePicture) {
    const CVPixelBufferRef source = pattern(128, 96);
    struct Case {
        int x, y, w, h;
    } cases[] = {{16, 8, 64, 32}, {0, 0, 128, 96}, {17, 9, 40, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        const CVPixelBufferRef out = ExternalCaptureFilter::ImageCropping(source, c.x, c.y, c.w, c.h);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->width(), c.w);
        EXPECT_EQ(out->height(), c.h);
        EXPECT_EQ(out->pixelFormatType(), platform::kCVPixelFormatType_420YpCbCr8BiPlanarFullRange);
        EXPECT_EQ(out->yCbCrMatrix(), platform::kCVImageBufferYCbCrMatrix_ITU_R_601_4);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                ASSERT_EQ(out->baseAddressOfPlane(0)[y * out->bytesPerRowOfPlane(0) + x],
                          std::uint8_t(c.x + x + 3 * (c.y + y)));
        // Chroma pairs stay whole: the copy starts at the pair holding x.
        for (int r = 0; r < c.h / 2; ++r)
            for (int p = 0; p < c.w / 2; ++p) {
                ASSERT_EQ(out->baseAddressOfPlane(1)[r * out->bytesPerRowOfPlane(1) + 2 * p],
                          std::uint8_t(c.x / 2 + p));
                ASSERT_EQ(out->baseAddressOfPlane(1)[r * out->bytesPerRowOfPlane(1) + 2 * p + 1],
                          std::uint8_t(c.y / 2 + r));
            }
    }
    // A rectangle reaching outside the picture gives nothing.
    EXPECT_FALSE(ExternalCaptureFilter::ImageCropping(source, 100, 0, 64, 32));
    EXPECT_FALSE(ExternalCaptureFilter::ImageCropping(source, 0, 0, 0, 32));
    // Nor one whose far edge lies beyond what 32 bits can count.
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    EXPECT_FALSE(ExternalCaptureFilter::ImageCropping(source, kMax, 0, 1, 1));
    EXPECT_FALSE(ExternalCaptureFilter::ImageCropping(source, 0, kMax - 10, 64, 32));
}

TEST_F(ExternalCapture, CachedModeEmitsTheLatestFrameCroppedWhenTheRectangleFits) {
    filter->configure({{kVLVideo_EncodeFrameRate, 50}});
    filter->cacheEexternalCaptureOutPut(sampleBufferOf(pattern(320, 240)), 0, 0, 160, 120);
    ASSERT_TRUE(filter->start());
    EXPECT_FALSE(filter->start());
    filter->queue()->sync([] {});
    EXPECT_EQ(sink->count(), 0u);  // the frame left while stopped was refused
    filter->cacheEexternalCaptureOutPut(sampleBufferOf(pattern(320, 240)), 32, 16, 160, 120);
    ASSERT_TRUE(waitUntil([&] { return sink->count() >= 3; }));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(pictureOf(sink->at(i))->width(), 160);
        EXPECT_EQ(pictureOf(sink->at(i))->baseAddressOfPlane(0)[0], std::uint8_t(32 + 3 * 16));
    }
    EXPECT_GE(sink->at(2)->pts(), sink->at(1)->pts());
    // A rectangle that does not fit sends the whole picture.
    filter->cacheEexternalCaptureOutPut(sampleBufferOf(pattern(320, 240)), 300, 200, 100, 100);
    ASSERT_TRUE(waitUntil([&] {
        const std::size_t n = sink->count();
        return n > 0 && pictureOf(sink->at(n - 1))->width() == 320;
    }));
    // So does one whose far edge lies beyond what 32 bits can count.
    filter->cacheEexternalCaptureOutPut(sampleBufferOf(pattern(320, 240)), 0, 0, 16, 16);
    ASSERT_TRUE(waitUntil([&] {
        const std::size_t n = sink->count();
        return n > 0 && pictureOf(sink->at(n - 1))->width() == 16;
    }));
    filter->cacheEexternalCaptureOutPut(sampleBufferOf(pattern(320, 240)), std::numeric_limits<std::int32_t>::max(), 0,
                                        100, 100);
    ASSERT_TRUE(waitUntil([&] {
        const std::size_t n = sink->count();
        return n > 0 && pictureOf(sink->at(n - 1))->width() == 320;
    }));
    EXPECT_TRUE(filter->stop());
    const std::size_t afterStop = sink->count();
    filter->cacheEexternalCaptureOutPut(sampleBufferOf(pattern(320, 240)), 0, 0, 16, 16);
    filter->queue()->sync([] {});
    EXPECT_LE(sink->count(), afterStop + 1);  // at most an emission already under way
    EXPECT_GT(filter->captureInfo().iExpectFrameRate, 0);
}

// The rectangle of the cached mode is the application's: one starting
// before the picture passes the fit test on its far edges, and the crop must
// still read nothing outside the picture. The frame is dropped.
TEST_F(ExternalCapture, ACachedRectangleStartingBeforeThePictureIsDropped) {
    filter->configure({{kVLVideo_EncodeFrameRate, 100}});
    ASSERT_TRUE(filter->start());
    filter->cacheEexternalCaptureOutPut(sampleBufferOf(pattern(320, 240)), -(1 << 30), -(1 << 28), 160, 120);
    // Each emission counts a frame before it crops.
    ASSERT_TRUE(waitUntil([&] { return filter->captureInfo().iRealFrameNum >= 3; }));
    filter->stop();
    filter->queue()->sync([] {});
    EXPECT_EQ(sink->count(), 0u);
}

TEST_F(ExternalCapture, AsADownstreamItCropsPortraitFramesAndTakesTheirSettings) {
    auto in = ZQMediaSample::initWithSampleBuffer(sampleBufferOf(pattern(720, 1280)));
    *in->filterParams() = {{kVLVideo_EncodeFrameRate, 15}};
    EXPECT_TRUE(filter->processMediaSample(in, nullptr));
    ASSERT_EQ(sink->count(), 1u);  // the crop runs on the caller's thread
    EXPECT_EQ(pictureOf(sink->at(0))->width(), 480);
    EXPECT_EQ(pictureOf(sink->at(0))->height(), 640);
    auto small = ZQMediaSample::initWithSampleBuffer(sampleBufferOf(pattern(320, 240)));
    *small->filterParams() = {{kVLVideo_EncodeFrameRate, 10}};
    EXPECT_TRUE(filter->processMediaSample(small, nullptr));
    ASSERT_TRUE(waitUntil([&] { return sink->count() == 2; }));
    EXPECT_EQ(pictureOf(sink->at(1))->width(), 320);
    // The settings of the last sample become the filter's own.
    filter->fullSpeedEnc(pattern(64, 48), 1);
    ASSERT_EQ(sink->count(), 3u);
    EXPECT_EQ((*sink->at(2)->filterParams())[kVLVideo_EncodeFrameRate], 10);
    // A frame goes out with the settings held before it arrived.
    EXPECT_FALSE(sink->at(0)->filterParams()->contains(kVLVideo_EncodeFrameRate));
}

// What the filter exposes of its state: the sample buffer last made from a
// pixel buffer (the one the delivered sample carries), the cached frame with
// its rectangle, a size that stays 0 and the documents folder to write to.
TEST_F(ExternalCapture, ItExposesTheBuffersAndTheRectangleItHolds) {
    EXPECT_FALSE(filter->sampleBuffer());
    filter->fullSpeedEnc(pattern(64, 48), 9);
    ASSERT_EQ(sink->count(), 1u);
    EXPECT_EQ(filter->sampleBuffer(), sink->at(0)->sampleBuffer());
    EXPECT_EQ(filter->width(), 0);
    EXPECT_EQ(filter->height(), 0);

    ASSERT_TRUE(filter->start());
    const platform::CMSampleBufferRef cached = sampleBufferOf(pattern(320, 240));
    filter->cacheEexternalCaptureOutPut(cached, 8, 4, 64, 32);
    filter->queue()->sync([] {});
    EXPECT_EQ(filter->sampleBufferCopy(), cached);
    EXPECT_EQ(std::vector<std::int32_t>({filter->pointX(), filter->pointY(), filter->offsetX(), filter->offsetY()}),
              std::vector<std::int32_t>({8, 4, 64, 32}));
    filter->stop();
    // The rectangle set by hand is the one the cached mode crops.
    filter->setOffsetX(16);
    filter->setOffsetY(16);
    filter->queue()->sync([] {});
    const std::size_t before = sink->count();
    ASSERT_TRUE(filter->start());
    ASSERT_TRUE(waitUntil([&] { return sink->count() > before; }));
    EXPECT_EQ(pictureOf(sink->at(before))->width(), 16);
    EXPECT_EQ(ExternalCaptureFilter::getPathForWrite(), platform::Bundle::documentsDirectory().string());
}

TEST_F(ExternalCapture, RealFrameRateIsCountedPerPeriodOfASecond) {
    struct Step {
        std::int64_t now;
        std::int32_t num, rate;
    } steps[] = {{1000, 1, 0}, {1100, 2, 0}, {1500, 3, 0}, {2000, 0, 4}, {2040, 1, 4}, {2600, 2, 4}, {3100, 0, 3}};
    for (const Step& s : steps) {
        filter->UpdateRealFrameRate(s.now);
        EXPECT_EQ(filter->captureInfo().iRealFrameNum, s.num) << s.now;
        EXPECT_EQ(filter->captureInfo().iRealFrameRate, s.rate) << s.now;
    }
}

TEST(ExternalCaptureBuilder, ThreePlanesBecomeOneBiPlanarPicture) {
    const int w = 8, h = 4;
    std::vector<std::uint8_t> y(w * h), u(w / 2 * h / 2), v(w / 2 * h / 2);
    for (std::size_t i = 0; i < y.size(); ++i) y[i] = std::uint8_t(i);
    for (std::size_t i = 0; i < u.size(); ++i) u[i] = std::uint8_t(100 + i), v[i] = std::uint8_t(200 + i);
    const CVPixelBufferRef p = ExternalCaptureFilter::CreatePixelBufferWithYPlane(y.data(), u.data(), v.data(), w, h);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->baseAddressOfPlane(0)[p->bytesPerRowOfPlane(0) + 3], 11);
    const std::uint8_t* row1 = p->baseAddressOfPlane(1) + p->bytesPerRowOfPlane(1);
    EXPECT_EQ(row1[0], 104);
    EXPECT_EQ(row1[1], 204);
    EXPECT_EQ(row1[7], 207);
    EXPECT_FALSE(ExternalCaptureFilter::CreatePixelBufferWithYPlane(nullptr, u.data(), v.data(), w, h));
}

}  // namespace

// The current-picture notice gives the filter's stamp as it stands when the
// post runs: with the global queue's workers all busy, two frames' posts
// wait, and both then announce the later frame's stamp.
TEST_F(ExternalCapture, CurrentPictureNoticeGivesTheStampWhenThePostRuns) {
    std::mutex mutex;
    std::vector<std::uint32_t> announced;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        kVLNotificationCurrentPicPTS, [&](const platform::Notification& n) {
            std::lock_guard<std::mutex> lock(mutex);
            announced.push_back(n.userInfo.at("pts").get<std::uint32_t>());
        });
    // Occupy every worker the global queue may start, so the posts queue.
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto running = std::make_shared<std::atomic<int>>(0);
    constexpr int kWorkers = 128;
    for (int i = 0; i < kWorkers; ++i)
        platform::DispatchQueue::global()->async([release, running] {
            ++*running;
            while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
    ASSERT_TRUE(waitUntil([&] { return running->load() == kWorkers; }, std::chrono::seconds(20)));
    filter->fullSpeedEnc(pattern(64, 48), 100);
    filter->fullSpeedEnc(pattern(64, 48), 200);
    ASSERT_EQ(sink->count(), 2u);
    *release = true;
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return announced.size() == 2;
    }));
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(announced, (std::vector<std::uint32_t>{200, 200}));
    EXPECT_EQ(sink->at(0)->pts(), 100u);
}
