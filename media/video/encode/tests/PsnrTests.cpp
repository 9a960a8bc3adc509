// The encode-quality meter: the encoder's own output decoded and compared
// with the raw pictures the encoder kept, and the runs the encode callback
// stage opens on key frames after its pause.
#include <gtest/gtest.h>
#include <libyuv/compare.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>

#include "media/video/decode/VTDecodeFilter.h"
#include "media/video/encode/EncodeCallbackFilter.h"
#include "media/video/encode/PsnrProcessFilter.h"
#include "media/video/encode/VTEncodeFilter.h"
#include "media/video/encode/tests/EncodeTestUtil.h"
#include "platform/foundation/Clock.h"
#include "testing/WaitUntil.h"

using namespace enctest;
using platform::testsupport::I420Picture;
using platform::testsupport::syntheticPicture;

namespace {

constexpr int kW = 192, kH = 128;

nlohmann::json h264Params() {
    nlohmann::json j = ZQVideoDefaultConfigs();
    j[kVLVideo_EncoderId] = 0;
    j[kVLVideo_EncodeBitrate] = 300;
    j[kVLVideo_EncodeFrameRate] = 25;
    j[kVLVideo_EncodeWidth] = kW;
    j[kVLVideo_EncodeHeight] = kH;
    j[kVLVideo_MaxBFrames] = 0;  // a conversation stream: no reordering delay
    return j;
}

struct NoDelegate : ZQVideoLiveEncodeDelegate {
    void onEncodedFrame(const std::vector<std::uint8_t>&, std::int64_t, std::int64_t, std::int64_t, std::int32_t,
                        std::int32_t) override {}
};

// Keeps every encoded sample and hands it on.
struct Tee : EncodedSink {
    std::shared_ptr<ZQMediaFilter> next;
    bool processMediaSample(const ZQMediaSample::Ref& s, ZQMediaFilter* from) override {
        if (next) next->processMediaSample(s, from);
        return EncodedSink::processMediaSample(s, from);
    }
};

double meanOf(const std::vector<Decoded>& decoded, std::initializer_list<std::int64_t> pts) {
    double sum = 0;
    for (std::int64_t p : pts)
        for (const auto& d : decoded)
            if (d.pts == p) sum += d.psnr;
    return sum / double(pts.size());
}

TEST(PsnrProcessFilter, MeasuresDecodedOutputAgainstTheKeptPicturesInGroupsOfThree) {
    auto encoder = std::make_shared<VT264EncodeFilter>();
    auto sink = std::make_shared<EncodedSink>();
    encoder->setDownstream(sink);
    encoder->enableEncode(true);
    encoder->saveEncYuvData(true);
    std::vector<I420Picture> sources;
    for (int i = 0; i < 5; ++i) {
        sources.push_back(syntheticPicture(kW, kH, i));
        encoder->processMediaSample(rawSample(nv12Buffer(sources.back()), std::uint64_t(i) * 40, h264Params()),
                                    nullptr);
    }
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return sink->count() == 5; }));
    const auto samples = sink->take();
    const auto expected = decodeAll(samples, sources);

    PsnrProcessFilter psnr;
    psnr.setEncodeFilter(encoder);
    psnr.setDecoderType(0);
    const auto decoder = psnr.currentDecoder();
    psnr.setDecoderType(0);  // the same type keeps its decoder
    EXPECT_EQ(psnr.currentDecoder(), decoder);
    psnr.saveDecYuvData(true);
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(psnr.processMediaSample(samples[i], nullptr)) << i;
    EXPECT_EQ(psnr.getPsnrVaule(), 0.f);  // no group complete yet
    EXPECT_TRUE(psnr.processMediaSample(samples[2], nullptr));
    const double first = meanOf(expected, {0, 40, 80});
    EXPECT_GT(first, 25.0);
    EXPECT_NEAR(psnr.getPsnrVaule(), first, 0.01);
    // A fourth value opens the next group and leaves the average.
    EXPECT_TRUE(psnr.processMediaSample(samples[3], nullptr));
    EXPECT_NEAR(psnr.getPsnrVaule(), first, 0.01);
    // Only four pictures are kept, and measured ones are dropped.
    EXPECT_FALSE(psnr.processMediaSample(samples[4], nullptr));
    EXPECT_EQ(encoder->getYuvDataWithPts(0), nullptr);
    psnr.destroyDecoder();
    EXPECT_EQ(psnr.currentDecoder(), nullptr);
    EXPECT_FALSE(psnr.processMediaSample(samples[0], nullptr));
}

// Each type makes a decoder of its class the current one, unless the
// current one is of that class already; the other class's decoder stays
// until the decoders are destroyed. Any other type changes nothing.
TEST(PsnrProcessFilter, EachTypeMakesItsDecoderCurrentUntilTheDecodersAreDestroyed) {
    PsnrProcessFilter psnr;
    EXPECT_NE(psnr.imageConverter(), nullptr);  // made with the filter
    psnr.setDecoderType(0);
    const std::shared_ptr<ZQVideoDecoder> h264 = psnr.vt264DecoderFilter();
    ASSERT_NE(h264, nullptr);
    EXPECT_EQ(psnr.currentDecoder(), h264);
    EXPECT_EQ(psnr.vt265DecoderFilter(), nullptr);
    psnr.setDecoderType(2);
    const std::shared_ptr<ZQVideoDecoder> hevc = psnr.vt265DecoderFilter();
    ASSERT_NE(hevc, nullptr);
    EXPECT_EQ(psnr.currentDecoder(), hevc);
    psnr.setDecoderType(2);  // the HEVC decoder is current: it stays
    EXPECT_EQ(psnr.currentDecoder(), hevc);
    EXPECT_EQ(psnr.vt264DecoderFilter(), h264);
    psnr.setDecoderType(1);
    EXPECT_EQ(psnr.currentDecoder(), hevc);
    psnr.setDecoderType(0);  // a new H.264 decoder, not the first one again
    EXPECT_NE(psnr.currentDecoder(), h264);
    EXPECT_EQ(psnr.currentDecoder(), psnr.vt264DecoderFilter());
    psnr.destroyDecoder();
    EXPECT_EQ(psnr.currentDecoder(), nullptr);
    EXPECT_EQ(psnr.vt264DecoderFilter(), nullptr);
    EXPECT_EQ(psnr.vt265DecoderFilter(), nullptr);
}

// A sample measured without a decoder finds no decoded picture: no value,
// and the encoder's kept picture for its time stamp is dropped all the same.
TEST(PsnrProcessFilter, ASampleWithoutADecoderDropsTheKeptPicture) {
    auto encoder = std::make_shared<VT264EncodeFilter>();
    auto sink = std::make_shared<EncodedSink>();
    encoder->setDownstream(sink);
    encoder->enableEncode(true);
    encoder->saveEncYuvData(true);
    encoder->processMediaSample(rawSample(nv12Buffer(syntheticPicture(kW, kH, 0)), 0, h264Params()), nullptr);
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return sink->count() == 1; }));
    const auto samples = sink->take();
    ASSERT_NE(encoder->getYuvDataWithPts(0), nullptr);
    PsnrProcessFilter psnr;
    psnr.setEncodeFilter(encoder);
    EXPECT_FALSE(psnr.processMediaSample(samples[0], nullptr));
    EXPECT_EQ(encoder->getYuvDataWithPts(0), nullptr);
    EXPECT_EQ(psnr.getPsnrVaule(), 0.f);
}

// A decoder of ours that keeps, for each sample, the next of the pictures
// it was given, in whatever format they have: the decoders of the tree all
// deliver bi-planar pictures, so only this one can hand the meter a format
// it cannot convert.
struct KeptPictureDecoder : ZQVideoDecoder {
    std::vector<platform::CVPixelBufferRef> pictures;
    platform::CVPixelBufferRef kept;
    bool saving = false;
    bool processMediaSample(const ZQMediaSample::Ref&, ZQMediaFilter*) override {
        if (saving && !pictures.empty()) {
            kept = pictures.front();
            pictures.erase(pictures.begin());
        }
        return true;
    }
    void saveDecYuvData(bool save) override { saving = save; }
    platform::CVPixelBufferRef getDecYuvData() override { return kept; }
    void removeDecYuvData() override { kept = platform::CVPixelBufferRef(); }
    void setStreamid(std::uint64_t) override {}
};

// A planar 4:2:0 ('y420') copy of the picture: the very picture the encoder
// kept, but in a format the meter does not convert.
platform::CVPixelBufferRef planarBuffer(const I420Picture& p) {
    platform::CVPixelBufferRef b;
    platform::CVPixelBuffer::create(p.width, p.height, platform::kCVPixelFormatType_420YpCbCr8Planar, &b);
    const std::vector<std::uint8_t>* planes[] = {&p.y, &p.u, &p.v};
    for (int i = 0; i < 3; ++i) {
        const int w = i == 0 ? p.width : p.width / 2, h = i == 0 ? p.height : p.height / 2;
        for (int row = 0; row < h; ++row)
            std::copy_n(
                planes[i]->data() + std::size_t(row) * w, w,
                b->baseAddressOfPlane(std::size_t(i)) + std::size_t(row) * b->bytesPerRowOfPlane(std::size_t(i)));
    }
    return b;
}

// The meter measures every decoded picture it finds against the scratch it
// converted that picture into; a format the converter does not know leaves
// the scratch as allocated (zeros), and that comparison is what is counted.
TEST(PsnrProcessFilter, EveryFoundPictureIsMeasuredAgainstItsConvertedScratch) {
    auto encoder = std::make_shared<VT264EncodeFilter>();
    auto sink = std::make_shared<EncodedSink>();
    encoder->setDownstream(sink);
    encoder->enableEncode(true);
    encoder->saveEncYuvData(true);
    auto decoder = std::make_shared<KeptPictureDecoder>();
    std::vector<I420Picture> sources;
    for (int i = 0; i < 3; ++i) {
        sources.push_back(syntheticPicture(kW, kH, i));
        decoder->pictures.push_back(planarBuffer(sources.back()));
        encoder->processMediaSample(rawSample(nv12Buffer(sources.back()), std::uint64_t(i) * 40, h264Params()),
                                    nullptr);
    }
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return sink->count() == 3; }));
    const auto samples = sink->take();
    PsnrProcessFilter psnr;
    psnr.setEncodeFilter(encoder);
    psnr.setCurrentDecoder(decoder);
    psnr.saveDecYuvData(true);
    const std::vector<std::uint8_t> zeros(std::size_t(kW) * kH, 0);
    double sum = 0;
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(encoder->getYuvDataWithPts(std::uint64_t(i) * 40), nullptr) << i;
        sum += libyuv::CalcFramePsnr(sources[std::size_t(i)].y.data(), kW, zeros.data(), kW, kW, kH);
        EXPECT_TRUE(psnr.processMediaSample(samples[std::size_t(i)], nullptr)) << i;
        EXPECT_EQ(decoder->getDecYuvData(), nullptr) << i;
        EXPECT_EQ(encoder->getYuvDataWithPts(std::uint64_t(i) * 40), nullptr) << i;
    }
    EXPECT_FLOAT_EQ(psnr.getPsnrVaule(), float(sum / 3));
}

// An encoder of ours that keeps one luma picture of any size for pts 0,
// without encoding anything.
struct KeptPictureEncoder : ZQVideoEncoder {
    int width = 0, height = 0;
    std::vector<std::uint8_t> luma;
    bool processMediaSample(const ZQMediaSample::Ref&, ZQMediaFilter*) override { return true; }
    void enableEncode(bool) override {}
    void requestKeyFrame() override {}
    void destroyEncoderForChange() override {}
    void saveEncYuvData(bool) override {}
    void removeYuvDataWithPts(std::uint64_t pts) override {
        if (pts == 0) luma.clear();
    }
    const std::uint8_t* getYuvDataWithPts(std::uint64_t pts) override {
        return pts == 0 && !luma.empty() ? luma.data() : nullptr;
    }
    std::pair<double, double> getYuvWidthAndHeight() override { return {double(width), double(height)}; }
    void setEncodeCallbackQueue(std::shared_ptr<platform::DispatchQueue>) override {}
};

// Limits the process's address space to what it uses now and a little more:
// a large allocation after this fails.
void leaveLittleAddressSpace() {
    long pages = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fscanf(f, "%ld", &pages), 1);
    std::fclose(f);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (4u << 20);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
}

// One sample measured with the pictures of a 4096 x 2304 stream (a 14 MB
// scratch) once the address space is nearly used up; 0 when the meter
// answered NO and dropped both kept pictures.
int measureWithoutRoomForTheScratch() {
    constexpr int kBigW = 4096;
    constexpr int kBigH = 2304;
    auto encoder = std::make_shared<KeptPictureEncoder>();
    encoder->width = kBigW;
    encoder->height = kBigH;
    encoder->luma.assign(std::size_t(kBigW) * kBigH, 0x80);
    auto decoder = std::make_shared<KeptPictureDecoder>();
    platform::CVPixelBufferRef big;
    platform::CVPixelBuffer::create(kBigW, kBigH, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &big);
    decoder->pictures.push_back(big);
    PsnrProcessFilter psnr;
    psnr.setEncodeFilter(encoder);
    psnr.setCurrentDecoder(decoder);
    psnr.saveDecYuvData(true);
    const auto sample = rawSample(nv12Buffer(syntheticPicture(kW, kH, 0)), 0, h264Params());
    leaveLittleAddressSpace();
    const bool measured = psnr.processMediaSample(sample, nullptr);
    const bool dropped = encoder->getYuvDataWithPts(0) == nullptr && decoder->getDecYuvData() == nullptr;
    return !measured && dropped ? 0 : 1;
}

// The scratch for a large picture cannot be had: the meter says so, answers
// NO and still drops both kept pictures, rather than letting the failure
// out of the encode callback stage.
TEST(PsnrProcessFilterDeathTest, AScratchThatCannotBeAllocatedIsReportedAndTheSampleSkipped) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator serves the program and its address space";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(measureWithoutRoomForTheScratch()), ::testing::ExitedWithCode(0),
                "malloc _decYuvData error!");
}

TEST(PsnrProcessFilter, PlaneComparisons) {
    std::vector<std::uint8_t> a(16 * 16), b(16 * 16);
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = b[i] = std::uint8_t(i * 7);
    EXPECT_EQ(ssd_plane(a.data(), b.data(), std::int32_t(a.size())), 0u);
    EXPECT_FLOAT_EQ(ssim_plane(a.data(), 16, b.data(), 16, 16, 16, nullptr), 1.0f);
    b[0] += 3;
    b[1] -= 4;
    EXPECT_EQ(ssd_plane(a.data(), b.data(), std::int32_t(a.size())), 25u);
    EXPECT_LT(ssim_plane(a.data(), 16, b.data(), 16, 16, 16, nullptr), 1.0f);
    // An 8x8 plane is one window: a constant offset keeps the structure but
    // not the mean.
    std::vector<std::uint8_t> c(64, 100), d(64, 120);
    const float s = ssim_plane(c.data(), 8, d.data(), 8, 8, 8, nullptr);
    const double c1 = 416, s1 = 6400, s2 = 7680;
    EXPECT_NEAR(s, (2 * s1 * s2 + c1) / (s1 * s1 + s2 * s2 + c1), 1e-5);
}

// A plane needs 8 x 8 pixels for one window; with none the mean over no
// window is not a number (not 0, which would call two identical planes
// wholly unlike).
TEST(PsnrProcessFilter, SsimOfPlanesWithoutAWholeWindowIsNotANumber) {
    struct Row {
        int width, height;
        bool window;
    };
    for (const Row& r :
         {Row{4, 4, false}, Row{8, 4, false}, Row{4, 8, false}, Row{7, 7, false}, Row{8, 8, true}, Row{11, 9, true}}) {
        const std::vector<std::uint8_t> plane(std::size_t(r.width) * r.height, 90);
        const float s = ssim_plane(plane.data(), r.width, plane.data(), r.width, r.width, r.height, nullptr);
        if (r.window)
            EXPECT_FLOAT_EQ(s, 1.0f) << r.width << "x" << r.height;
        else
            EXPECT_TRUE(std::isnan(s)) << r.width << "x" << r.height << ": " << s;
    }
}

// Every encoded sample reaches the meter from the encode callback, which
// drops an absent one before: the meter reads the time stamp of what it is
// given without a test, so an absent sample is no answer but a fault.
TEST(PsnrProcessFilterDeathTest, AnAbsentSampleIsNotLookedFor) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto encoder = std::make_shared<KeptPictureEncoder>();
    encoder->width = kW;
    encoder->height = kH;
    PsnrProcessFilter psnr;
    psnr.setEncodeFilter(encoder);
    EXPECT_DEATH(psnr.processMediaSample(ZQMediaSample::Ref(), nullptr), "");
}

TEST(PsnrProcessFilter, OnlyBiPlanarAndBgraPicturesConvert) {
    PsnrProcessFilter psnr;
    std::vector<std::uint8_t> out(kW * kH * 3 / 2);
    const I420Picture p = syntheticPicture(kW, kH, 3);
    EXPECT_TRUE(psnr.retrieveDataFromPixelBuffer(out.data(), nv12Buffer(p)));
    EXPECT_TRUE(std::equal(p.y.begin(), p.y.end(), out.begin()));
    EXPECT_TRUE(std::equal(p.u.begin(), p.u.end(), out.begin() + kW * kH));
    platform::CVPixelBufferRef bgra, planar;
    platform::CVPixelBuffer::create(kW, kH, platform::kCVPixelFormatType_32BGRA, &bgra);
    EXPECT_TRUE(psnr.retrieveDataFromPixelBuffer(out.data(), bgra));
    platform::CVPixelBuffer::create(kW, kH, platform::kCVPixelFormatType_420YpCbCr8Planar, &planar);
    EXPECT_FALSE(psnr.retrieveDataFromPixelBuffer(out.data(), planar));
}

// With a 5 s pause: no run on a key frame inside the pause, a run on the
// first key frame after it, closed after three measurements, then a new pause.
TEST(EncodeCallbackFilter, PsnrRunsOpenOnKeyFramesAfterThePause) {
    auto clock = std::make_shared<platform::FakeClock>();
    platform::ScopedClock scoped(clock);
    auto delegate = std::make_shared<NoDelegate>();
    auto callback = std::make_shared<EncodeCallbackFilter>(delegate);
    auto encoder = std::make_shared<VT264EncodeFilter>();
    auto tee = std::make_shared<Tee>();
    tee->next = callback;
    encoder->setDownstream(tee);
    encoder->enableEncode(true);
    callback->psnrProcessFilter()->setEncodeFilter(encoder);
    callback->setBEnablePsnr(true);
    callback->setCalcFramePsnrInterVal(5);

    std::vector<I420Picture> sources;
    auto encode = [&](int i, bool key) {
        if (key) encoder->requestKeyFrame();
        sources.push_back(syntheticPicture(kW, kH, i));
        encoder->processMediaSample(rawSample(nv12Buffer(sources.back()), std::uint64_t(i) * 40, h264Params()),
                                    nullptr);
        // One frame at a time through the callback stage, as a real-time
        // encoder delivers them.
        ASSERT_TRUE(orvane::testing::waitUntil([&] { return tee->count() == std::size_t(i + 1); }));
    };
    // The clock moves 1 s a frame: gaps over 3 s would restart the encoder.
    encode(0, false);
    EXPECT_FALSE(callback->psnrRunInProgress());
    for (int i = 1; i < 6; ++i) {
        clock->advance(1000);
        encode(i, i == 3);  // a key frame inside the pause opens nothing
        EXPECT_FALSE(callback->psnrRunInProgress()) << i;
    }
    clock->advance(1000);
    encode(6, false);
    EXPECT_FALSE(callback->psnrRunInProgress());  // past the pause, but not a key frame
    encode(7, true);
    EXPECT_TRUE(callback->psnrRunInProgress());
    for (int i = 8; i < 11; ++i) encode(i, false);
    EXPECT_FALSE(callback->psnrRunInProgress());  // three measurements close it
    EXPECT_EQ(callback->psnrProcessFilter()->currentDecoder(), nullptr);
    const auto expected = decodeAll(tee->take(), sources);
    EXPECT_NEAR(callback->psnrProcessFilter()->getPsnrVaule(), meanOf(expected, {320, 360, 400}), 0.01);

    for (int i = 11; i < 13; ++i) {
        clock->advance(2500);
        encode(i, false);
    }
    clock->advance(1000);
    encode(13, true);
    EXPECT_TRUE(callback->psnrRunInProgress());
    encoder->destroyEncoderForChange();
}

}  // namespace
