#include <gtest/gtest.h>
#include <libyuv.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "media/video/gl/VideoPreProcessFilter.h"
#include "media/video/gl/tests/ConsoleCapture.h"
#include "media/video/gl/tests/RedImage.h"
#include "media/video/gl/tests/StageSamples.h"
#include "media/video/gl/ZQoffScreenProcessor.h"
#include "media/video/pipeline/LogCapture.h"
#include "media/video/pipeline/VideoConfigKeys.h"
#include "platform/syslog/SystemLog.h"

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

// A picture let go at once (the caller is done with it) leaves the target to
// be drawn into again; one still held is never drawn over.
// Each target creation says so in the media log; a framebuffer that cannot
// be completed is told on the process's console instead.
TEST(ZQoffScreenProcessor, TargetCreationIsLoggedAndAnIncompleteFramebufferGoesToTheConsole) {
    BaseRender base;
    ZQoffScreenProcessor proc(base.getSharedInfo());
    ConsoleCapture capture;
    ASSERT_TRUE(capture.ok());
    auto log = LogCapture::install();
    EXPECT_TRUE(proc.createFrameBufferObjectAndRenderTarget({64, 32}));
    EXPECT_TRUE(proc.deleteFrameBufferAndRenderTarget());
    EXPECT_FALSE(proc.createFrameBufferObjectAndRenderTarget({0, 0}));  // no storage: never complete
    ZQVideolibLoger::shareInstance().setDelegate(nullptr);
    const std::string console = capture.finish();
    EXPECT_EQ(log->count("supportsFastTextureUpload"), 2u);
    for (const auto& line : log->lines) {
        if (line.msg.find("supportsFastTextureUpload") != std::string::npos) {
            EXPECT_EQ(line.level, ZQVideolibLoger::kInfo);
        }
    }
    EXPECT_EQ(log->count("initWithContext failed to complete framebuffer object"), 0u);
    EXPECT_NE(console.find("initWithContext failed to complete framebuffer object 8cd"), std::string::npos) << console;
}

TEST(ZQoffScreenProcessor, TargetFollowsTheEncodeSizeOnly) {
    auto log = LogCapture::install();
    BaseRender base;
    ZQoffScreenProcessor proc(base.getSharedInfo());
    proc.setPixelBufferInfo({128, 64}, {64, 32}, "");
    const CVPixelBuffer* const unheld = proc.getOffSceenRenderBuffer().get();
    ASSERT_TRUE(unheld);
    EXPECT_EQ(proc.getOffSceenRenderBuffer().get(), unheld);
    proc.setPixelBufferInfo({256, 128}, {64, 32}, "");  // captured size only
    const auto first = proc.getOffSceenRenderBuffer();
    EXPECT_EQ(first.get(), unheld);
    const auto next = proc.getOffSceenRenderBuffer();
    ASSERT_TRUE(next);
    EXPECT_NE(next, first);
    EXPECT_EQ(next->width(), 64);
    EXPECT_EQ(next->height(), 32);
    proc.setPixelBufferInfo({256, 128}, {96, 48}, "");
    const auto second = proc.getOffSceenRenderBuffer();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->width(), 96);
    EXPECT_EQ(second->height(), 48);
    EXPECT_EQ(first->width(), 64);  // a holder of the old buffer keeps a whole picture
    // One framebuffer per encode size, each named in the media log.
    EXPECT_EQ(log->count("supportsFastTextureUpload"), 2u);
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

namespace {

// NV12 noise in luma and chroma: every texel differs from its neighbours, so
// a sample taken a texel off, or blended with other weights, shows.
CVPixelBufferRef noisePicture(int w, int h, const std::string& matrix, unsigned seed) {
    CVPixelBufferRef pb;
    EXPECT_EQ(CVPixelBuffer::create(w, h, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &pb), noErr);
    unsigned state = seed;
    const auto next = [&state](int low, int high) {
        state = state * 1664525u + 1013904223u;
        return std::uint8_t(low + int((state >> 8) % unsigned(high - low + 1)));
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pb->baseAddressOfPlane(0)[y * pb->bytesPerRowOfPlane(0) + x] = next(16, 235);
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w; ++x) pb->baseAddressOfPlane(1)[y * pb->bytesPerRowOfPlane(1) + x] = next(40, 216);
    pb->setYCbCrMatrix(matrix);
    return pb;
}

// The largest difference of any colour channel, and whether every alpha is
// opaque, between two BGRA pictures of one size.
int worstChannel(const CVPixelBufferRef& a, const CVPixelBufferRef& b) {
    EXPECT_EQ(a->width(), b->width());
    EXPECT_EQ(a->height(), b->height());
    int worst = 0;
    for (int y = 0; y < a->height(); ++y)
        for (int x = 0; x < a->width(); ++x)
            for (int c = 0; c < 4; ++c) {
                const int pa = a->baseAddressOfPlane(0)[y * a->bytesPerRowOfPlane(0) + std::size_t(x) * 4 + c];
                const int pb = b->baseAddressOfPlane(0)[y * b->bytesPerRowOfPlane(0) + std::size_t(x) * 4 + c];
                worst = std::max(worst, c == 3 ? (pa == 255 && pb == 255 ? 0 : 255) : std::abs(pa - pb));
            }
    return worst;
}

struct DrawingScope {
    explicit DrawingScope(ZQoffScreenProcessor::Drawing d) { ZQoffScreenProcessor::setDrawing(d); }
    ~DrawingScope() { ZQoffScreenProcessor::setDrawing(ZQoffScreenProcessor::Drawing::Automatic); }
};

}  // namespace

// On a software GL the encode picture is drawn on the processor from the
// picture itself: the same picture the GL draws from the capture textures,
// for every placing that covers the whole target.
TEST(ZQoffScreenProcessor, DrawsOnTheProcessorTheEncodePictureTheGlDraws) {
    struct Case {
        const char* name;
        CGSize input, output;
        long mode;
        bool mirror;
        const char* matrix;
    };
    const Case cases[] = {
        {"same size", {128, 64}, {128, 64}, 2, false, kCVImageBufferYCbCrMatrix_ITU_R_601_4},
        {"cropped a whole number of texels, as the filtered camera is sent",
         {214, 120},
         {200, 120},
         2,
         false,
         kCVImageBufferYCbCrMatrix_ITU_R_601_4},
        {"the same mirrored, no matrix named", {214, 120}, {200, 120}, 2, true, ""},
        {"cropped half a texel off", {215, 120}, {200, 120}, 2, false, kCVImageBufferYCbCrMatrix_ITU_R_601_4},
        {"cropped and scaled, as the camera is sent without the filter",
         {320, 180},
         {200, 120},
         2,
         false,
         kCVImageBufferYCbCrMatrix_ITU_R_709_2},
        {"stretched", {160, 90}, {100, 80}, 0, true, kCVImageBufferYCbCrMatrix_ITU_R_601_4},
        {"fitted to its own proportions", {128, 64}, {64, 32}, 1, false, kCVImageBufferYCbCrMatrix_ITU_R_709_2},
    };
    unsigned seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BaseRender base;
        ASSERT_TRUE(base.valid());
        ZQoffScreenProcessor proc(base.getSharedInfo());
        proc.setRenderMode(c.mode);
        proc.enableMirror(c.mirror);
        const auto picture = noisePicture(int(c.input.width), int(c.input.height), c.matrix, seed++);
        base.setPixelBuffer(picture);
        proc.setPixelBufferInfo(c.input, c.output, c.matrix);
        const auto drawnByGl = proc.getOffSceenRenderBuffer();
        ASSERT_TRUE(drawnByGl);
        CVPixelBufferRef onProcessor;
        {
            DrawingScope scope(ZQoffScreenProcessor::Drawing::Processor);
            onProcessor = proc.renderOnProcessor(picture);
        }
        ASSERT_TRUE(onProcessor);
        EXPECT_NE(onProcessor, drawnByGl);  // the GL's picture is still held here
        EXPECT_EQ(onProcessor->pixelFormatType(), kCVPixelFormatType_32BGRA);
        EXPECT_EQ(onProcessor->yCbCrMatrix(), c.matrix);
        // The software GL blends texels in 8-bit fixed point, the processor
        // in float: a level of chroma apart is up to two in a colour after
        // the matrix (Cb's 2.017), and the rounding adds one.
        EXPECT_LE(worstChannel(onProcessor, drawnByGl), 3);
    }
}

// What the processor does not draw is left to the GL: a watermark, bars
// around a fitted picture, a picture of another size than told, and every
// picture unless the processor is asked for (a software GL draws them too).
TEST(ZQoffScreenProcessor, LeavesToTheGlWhatTheProcessorDoesNotDraw) {
    BaseRender base;
    ZQoffScreenProcessor proc(base.getSharedInfo());
    const auto picture = noisePicture(128, 64, kCVImageBufferYCbCrMatrix_ITU_R_601_4, 7);
    proc.setPixelBufferInfo({128, 64}, {128, 64}, picture->yCbCrMatrix());
    {
        // This machine's GL is llvmpipe: software, and it still draws.
        DrawingScope scope(ZQoffScreenProcessor::Drawing::Automatic);
        EXPECT_FALSE(proc.drawsOnProcessor());
        EXPECT_FALSE(proc.renderOnProcessor(picture));
    }
    {
        DrawingScope scope(ZQoffScreenProcessor::Drawing::Gl);
        EXPECT_FALSE(proc.drawsOnProcessor());
        EXPECT_FALSE(proc.renderOnProcessor(picture));
    }
    DrawingScope scope(ZQoffScreenProcessor::Drawing::Processor);
    EXPECT_FALSE(proc.renderOnProcessor(noisePicture(64, 64, kCVImageBufferYCbCrMatrix_ITU_R_601_4, 8)));
    proc.setRenderMode(1);
    proc.setPixelBufferInfo({128, 64}, {64, 64}, picture->yCbCrMatrix());  // bars above and below
    EXPECT_FALSE(proc.renderOnProcessor(picture));
    proc.setRenderMode(2);
    EXPECT_TRUE(proc.renderOnProcessor(picture));
    const auto ppm = writeRedImage("video3-wm-cpu");
    proc.setWaterMark({{8, 8}, {16, 16}}, ppm.string());
    EXPECT_FALSE(proc.drawsOnProcessor());
    EXPECT_FALSE(proc.renderOnProcessor(picture));
    proc.setWaterMark({}, "");
    EXPECT_TRUE(proc.renderOnProcessor(picture));
    std::filesystem::remove_all(ppm.parent_path());
}

TEST(VideoPreProcessFilter, RendersEveryFrameButHandsOnlyFramesWithUnchangedSizes) {
    auto log = LogCapture::install();
    auto filter = std::make_shared<VideoPreProcessFilter>(nullptr);
    auto sink = std::make_shared<StageCollector>();
    filter->setDownstream(sink);
    const auto pb = rampPicture(128, 64);

    // Before the renderers exist nothing is rendered or handed on: a sample
    // without a picture would make the encoder downstream drop its running
    // session for one of no size.
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(filter->processMediaSample(stageSample(pb, 64, 32), nullptr));
        EXPECT_TRUE(sink->got.empty());
    }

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
