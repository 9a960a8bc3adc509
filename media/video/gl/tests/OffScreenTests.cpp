#include <gtest/gtest.h>
#include <libyuv.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "media/video/gl/VideoPreProcessFilter.h"
#include "media/video/gl/tests/RedImage.h"
#include "media/video/gl/tests/StageSamples.h"
#include "media/video/gl/ZQoffScreenProcessor.h"
#include "media/video/pipeline/LogCapture.h"
#include "media/video/pipeline/VideoConfigKeys.h"

using namespace platform;

namespace {

// NV12 with a horizontal luma ramp and a bright top band, so orientation and
// mirroring both show.
CVPixelBufferRef rampPicture(int w, int h) {
    CVPixelBufferRef pb;
    EXPECT_EQ(CVPixelBuffer::create(w, h, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &pb), noErr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pb->baseAddressOfPlane(0)[y * pb->bytesPerRowOfPlane(0) + x] =
                y < h / 8 ? 235 : std::uint8_t(16 + (x * 200) / w);
    std::memset(pb->baseAddressOfPlane(1), 128, pb->bytesPerRowOfPlane(1) * std::size_t(h / 2));
    pb->setYCbCrMatrix(kCVImageBufferYCbCrMatrix_ITU_R_601_4);
    return pb;
}

// Luma of a BGRA pixel (grey pictures: any channel will do; use green).
int greenAt(const CVPixelBufferRef& bgra, int x, int y) {
    return bgra->baseAddressOfPlane(0)[std::size_t(y) * bgra->bytesPerRowOfPlane(0) + std::size_t(x) * 4 + 1];
}

}  // namespace

TEST(ZQoffScreenProcessor, RendersTheEncodePictureUprightIntoItsBgraTarget) {
    BaseRender base;
    ASSERT_TRUE(base.valid());
    ZQoffScreenProcessor proc(base.getSharedInfo());
    const auto pb = rampPicture(128, 64);
    base.setPixelBuffer(pb);
    proc.setPixelBufferInfo({128, 64}, {128, 64}, pb->yCbCrMatrix());
    const auto out = proc.getOffSceenRenderBuffer();
    ASSERT_TRUE(out);
    EXPECT_EQ(out->pixelFormatType(), kCVPixelFormatType_32BGRA);
    EXPECT_EQ(out->width(), 128);
    EXPECT_EQ(out->height(), 64);
    EXPECT_EQ(out->yCbCrMatrix(), kCVImageBufferYCbCrMatrix_ITU_R_601_4);

    // Same size as the picture: every pixel close to libyuv's conversion
    // ("ARGB" in libyuv is B, G, R, A in memory, like the target).
    std::vector<std::uint8_t> ref(128 * 64 * 4);
    libyuv::NV12ToARGB(pb->baseAddressOfPlane(0), int(pb->bytesPerRowOfPlane(0)), pb->baseAddressOfPlane(1),
                       int(pb->bytesPerRowOfPlane(1)), ref.data(), 128 * 4, 128, 64);
    int worst = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x)
            for (int c = 0; c < 3; ++c)
                worst = std::max(
                    worst,
                    std::abs(int(ref[std::size_t(y * 128 + x) * 4 + c]) -
                             int(out->baseAddressOfPlane(0)[y * out->bytesPerRowOfPlane(0) + std::size_t(x) * 4 + c])));
    EXPECT_LE(worst, 4);
    EXPECT_GT(greenAt(out, 64, 2), 240);  // the bright band stays on top
    EXPECT_LT(greenAt(out, 4, 40), greenAt(out, 120, 40));

    // Mirroring swaps left and right.
    proc.enableMirror(true);
    const auto mirrored = proc.getOffSceenRenderBuffer();
    EXPECT_GT(greenAt(mirrored, 4, 40), greenAt(mirrored, 120, 40));
    EXPECT_GT(greenAt(mirrored, 64, 2), 240);
}

TEST(ZQoffScreenProcessor, TargetFollowsTheEncodeSizeOnly) {
    BaseRender base;
    ZQoffScreenProcessor proc(base.getSharedInfo());
    proc.setPixelBufferInfo({128, 64}, {64, 32}, "");
    const auto first = proc.getOffSceenRenderBuffer();
    ASSERT_TRUE(first);
    EXPECT_EQ(proc.getOffSceenRenderBuffer(), first);
    proc.setPixelBufferInfo({256, 128}, {64, 32}, "");  // captured size only
    EXPECT_EQ(proc.getOffSceenRenderBuffer(), first);
    proc.setPixelBufferInfo({256, 128}, {96, 48}, "");
    const auto second = proc.getOffSceenRenderBuffer();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->width(), 96);
    EXPECT_EQ(second->height(), 48);
    EXPECT_EQ(first->width(), 64);  // a holder of the old buffer keeps a whole picture
}

TEST(ZQoffScreenProcessor, WatermarkIsDrawnUnmirroredAndEmptyRectanglesOrPathsTurnItOff) {
    const auto ppm = writeRedImage("video3-wm");
    BaseRender base;
    ZQoffScreenProcessor proc(base.getSharedInfo());
    CVPixelBufferRef black;
    ASSERT_EQ(CVPixelBuffer::create(64, 64, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &black), noErr);
    std::memset(black->baseAddressOfPlane(0), 16, black->bytesPerRowOfPlane(0) * 64);
    std::memset(black->baseAddressOfPlane(1), 128, black->bytesPerRowOfPlane(1) * 32);
    base.setPixelBuffer(black);
    auto redAt = [](const CVPixelBufferRef& o, int x, int y) {
        const std::uint8_t* p =
            o->baseAddressOfPlane(0) + std::size_t(y) * o->bytesPerRowOfPlane(0) + std::size_t(x) * 4;
        return p[2] > 200 && p[1] < 60 && p[0] < 60;  // B, G, R
    };
    // Rectangle x 8..24, y 8..24 of the encode picture, top-left origin.
    proc.setWaterMark({{8, 8}, {16, 16}}, ppm.string());
    proc.enableMirror(true);
    EXPECT_TRUE(proc.needAddWaterMark());
    proc.setPixelBufferInfo({64, 64}, {64, 64}, "");
    auto out = proc.getOffSceenRenderBuffer();
    EXPECT_TRUE(redAt(out, 16, 16));
    EXPECT_TRUE(redAt(out, 10, 22));
    EXPECT_FALSE(redAt(out, 48, 16));  // not mirrored to the right
    EXPECT_FALSE(redAt(out, 16, 48));  // nor flipped to the bottom

    struct Case {
        const char* name;
        CGRect rect;
        std::string path;
    };
    for (const Case& c :
         {Case{"empty rectangle", {{8, 8}, {0, 16}}, ppm.string()}, Case{"no path", {{8, 8}, {16, 16}}, ""}}) {
        SCOPED_TRACE(c.name);
        proc.setWaterMark({{8, 8}, {16, 16}}, ppm.string());
        proc.setWaterMark(c.rect, c.path);
        EXPECT_FALSE(proc.needAddWaterMark());
        out = proc.getOffSceenRenderBuffer();
        EXPECT_FALSE(redAt(out, 16, 16));
    }
    std::filesystem::remove_all(ppm.parent_path());
}

TEST(VideoPreProcessFilter, RendersEveryFrameButHandsOnlyFramesWithUnchangedSizes) {
    auto log = LogCapture::install();
    auto filter = std::make_shared<VideoPreProcessFilter>(nullptr);
    auto sink = std::make_shared<StageCollector>();
    filter->setDownstream(sink);
    const auto pb = rampPicture(128, 64);

    // Before the renderers exist nothing is rendered or handed on.
    EXPECT_FALSE(filter->processMediaSample(stageSample(pb, 64, 32), nullptr));
    EXPECT_TRUE(sink->got.empty());

    filter->setVideoPreProcess();
    // The first frame with the sizes above counts as a change.
    EXPECT_TRUE(filter->processMediaSample(stageSample(pb, 64, 32), nullptr));
    EXPECT_TRUE(sink->got.empty());
    EXPECT_GE(log->count("should drop due to encode parameter changed"), 1u);
    ASSERT_TRUE(filter->offScreenRender());
    EXPECT_EQ(filter->offScreenRender()->currentEncodeOutputSize(), (CGSize{64, 32}));

    auto in = stageSample(pb, 64, 32, 0);
    (*in->filterParams())["marker"] = 7;
    EXPECT_TRUE(filter->processMediaSample(in, nullptr));
    ASSERT_EQ(sink->got.size(), 1u);
    const auto& out = sink->got[0];
    const auto img = out->sampleBuffer()->imageBuffer();
    EXPECT_EQ(img->pixelFormatType(), kCVPixelFormatType_32BGRA);
    EXPECT_EQ(img->width(), 64);
    EXPECT_EQ(img->height(), 32);
    EXPECT_EQ(out->filterParams(), in->filterParams());
    EXPECT_GT(greenAt(img, 32, 1), 240);

    // Mirror reaches the processor; an encode-size change drops one frame.
    filter->enableEncodeMirror(true);
    EXPECT_TRUE(filter->processMediaSample(stageSample(pb, 96, 48), nullptr));
    EXPECT_EQ(sink->got.size(), 1u);
    EXPECT_TRUE(filter->processMediaSample(stageSample(pb, 96, 48, 3), nullptr));
    ASSERT_EQ(sink->got.size(), 2u);
    EXPECT_EQ(sink->got[1]->channelId(), 3);
    const auto img2 = sink->got[1]->sampleBuffer()->imageBuffer();
    EXPECT_EQ(img2->width(), 96);
    EXPECT_GT(greenAt(img2, 4, 30), greenAt(img2, 90, 30));

    // Unavailable frames are refused with their reasons.
    struct Case {
        const char* name;
        int w, h;
        const char* line;
    };
    for (const Case& c : {Case{"no encode width", -1, 32, "EncodeWidth is 0 EncodeHeight is 32"},
                          Case{"zero encode height", 64, 0, "EncodeWidth is 64 EncodeHeight is 0"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(filter->processMediaSample(stageSample(pb, c.w, c.h), nullptr));
        EXPECT_EQ(log->count(c.line), 1u);
    }
    EXPECT_EQ(sink->got.size(), 2u);
}

TEST(GLPreprocCallbackFilter, HandsFramesToTheDelegateOfTheirChannelAndNothingDownstream) {
    struct Beauty : ZQVideoLiveBeautyDelegate {
        std::vector<std::pair<CVPixelBufferRef, std::int64_t>> calls;
        void onAfterBeautyPixelBuffer(const CVPixelBufferRef& pb, std::int64_t pts) override {
            calls.emplace_back(pb, pts);
        }
    };
    struct Decode : ZQVideoLiveDecodeDelegate {
        std::vector<std::pair<CVPixelBufferRef, std::int64_t>> calls;
        void onAfterDecodePixelBuffer(const CVPixelBufferRef& pb, std::int64_t pts) override {
            calls.emplace_back(pb, pts);
        }
    };
    auto filter = std::make_shared<GLPreprocCallbackFilter>();
    auto sink = std::make_shared<StageCollector>();
    filter->setDownstream(sink);
    const auto pb = rampPicture(16, 16);

    // No delegates: consumed silently.
    EXPECT_TRUE(filter->processMediaSample(stageSample(pb, 16, 16, 0), nullptr));

    auto beauty = std::make_shared<Beauty>();
    auto decode = std::make_shared<Decode>();
    filter->setBeautyDelegate(beauty);
    filter->setDecodeDelegate(decode);
    struct Case {
        std::int32_t channel;
        std::int64_t pts;
        bool toBeauty;
    };
    for (const Case& c : {Case{0, 100, true}, Case{1, 200, false}, Case{-2, 300, false}}) {
        auto s = stageSample(pb, 16, 16, c.channel);
        s->setPts(std::uint64_t(c.pts));
        EXPECT_TRUE(filter->processMediaSample(s, nullptr));
        const auto& calls = c.toBeauty ? beauty->calls : decode->calls;
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().first, pb);
        EXPECT_EQ(calls.back().second, c.pts);
    }
    EXPECT_EQ(beauty->calls.size(), 1u);
    EXPECT_EQ(decode->calls.size(), 2u);
    EXPECT_TRUE(sink->got.empty());

    // A delegate that went away is not called.
    beauty.reset();
    EXPECT_TRUE(filter->processMediaSample(stageSample(pb, 16, 16, 0), nullptr));
}
