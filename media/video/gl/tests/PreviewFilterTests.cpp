#include <gtest/gtest.h>
#include <libyuv.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <filesystem>
#include <thread>

#include "media/video/gl/CameraPreviewFilter.h"
#include "media/video/gl/tests/RedImage.h"
#include "media/video/gl/tests/StageSamples.h"
#include "media/video/pipeline/LogCapture.h"
#include "media/video/pipeline/VideoConfigKeys.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/Clock.h"

using namespace platform;

namespace {

CVPixelBufferRef flatPicture(int w, int h, std::uint8_t y, std::uint8_t u = 128, std::uint8_t v = 128,
                             int rowAlignment = 64) {
    CVPixelBufferRef pb;
    EXPECT_EQ(CVPixelBuffer::create(w, h, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &pb, rowAlignment), noErr);
    std::memset(pb->baseAddressOfPlane(0), y, pb->bytesPerRowOfPlane(0) * std::size_t(h));
    for (int r = 0; r < h / 2; ++r)
        for (int x = 0; x < w / 2; ++x) {
            pb->baseAddressOfPlane(1)[r * pb->bytesPerRowOfPlane(1) + 2 * x] = u;
            pb->baseAddressOfPlane(1)[r * pb->bytesPerRowOfPlane(1) + 2 * x + 1] = v;
        }
    pb->setYCbCrMatrix(kCVImageBufferYCbCrMatrix_ITU_R_601_4);
    return pb;
}

// Diagonal luma ramp with padded rows: shear would show as a mismatch.
CVPixelBufferRef diagonalPicture(int w, int h) {
    auto pb = flatPicture(w, h, 0, 128, 128, 128);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pb->baseAddressOfPlane(0)[y * pb->bytesPerRowOfPlane(0) + x] = std::uint8_t(16 + (x + y) % 200);
    return pb;
}

// B, G, R of a BGRA picture.
std::array<int, 3> bgrAt(const CVPixelBufferRef& p, int x, int y) {
    const std::uint8_t* q = p->baseAddressOfPlane(0) + std::size_t(y) * p->bytesPerRowOfPlane(0) + std::size_t(x) * 4;
    return {q[0], q[1], q[2]};
}

// A pre-processor whose form and behaviour the test switches per frame.
struct TestPreprocessor : ZQVideoPreprocessor {
    enum class Texture { Copy, ClearRed, Nothing };
    long form = 0;
    CVPixelBufferRef replacement;  // pixel-buffer form result
    Texture texture = Texture::Copy;
    int pixelCalls = 0, textureCalls = 0;
    int lastWidth = 0, lastHeight = 0;
    std::shared_ptr<GLContext> lastContext;
    long needVideoPreprocessDataCallbackType() override { return form; }
    CVPixelBufferRef process(const std::shared_ptr<GLContext>& ctx, const CVPixelBufferRef&) override {
        ++pixelCalls;
        lastContext = ctx;
        return replacement;
    }
    bool process(const std::shared_ptr<GLContext>& ctx, const CVPixelBufferRef& pb, GLuint src, GLuint dst, int format,
                 int target, int w, int h) override {
        ++textureCalls;
        lastContext = ctx;
        lastWidth = w, lastHeight = h;
        EXPECT_EQ(pb, nullptr);
        EXPECT_EQ(format, GL_BGRA);
        EXPECT_EQ(target, GL_TEXTURE_2D);
        EXPECT_TRUE(ctx->isCurrent());
        if (texture == Texture::Nothing) return true;
        GLuint fbos[2];
        glGenFramebuffers(2, fbos);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbos[1]);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, dst, 0);
        if (texture == Texture::ClearRed) {
            glClearColor(1, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
        } else {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, fbos[0]);
            glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, src, 0);
            glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(2, fbos);
        return true;
    }
};

}  // namespace

TEST(CameraPreviewFilter, HandsOnFramesOnlyWhileCapturedEncodeAndPreviewSizesHold) {
    auto log = LogCapture::install();
    auto queue = DispatchQueue::createSerial("video3.glpreproc");
    auto filter = std::make_shared<CameraPreviewFilter>(CGRect{{0, 0}, {160, 90}}, queue);
    auto sink = std::make_shared<StageCollector>();
    filter->setDownstream(sink);
    ASSERT_TRUE(filter->openglPreview());
    const auto grey = flatPicture(64, 32, 180);

    struct Step {
        const char* what;
        std::function<void()> before;
        int w, h;
        bool handedOn;
    };
    const std::vector<Step> steps = {
        {"first frame", [] {}, 64, 32, false},
        {"steady", [] {}, 64, 32, true},
        {"encode size change", [] {}, 32, 16, false},
        {"steady again", [] {}, 32, 16, true},
        {"preview removed", [&] { filter->setLocalPreview(std::nullopt); }, 32, 16, false},
        {"without preview", [] {}, 32, 16, true},
    };
    std::size_t expected = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.before();
        EXPECT_TRUE(filter->processMediaSample(stageSample(grey, s.w, s.h), nullptr));
        if (s.handedOn) ++expected;
        ASSERT_EQ(sink->got.size(), expected);
        if (s.handedOn) {
            EXPECT_EQ(sink->last()->width(), s.w);
            EXPECT_EQ(sink->last()->pixelFormatType(), kCVPixelFormatType_32BGRA);
            EXPECT_NEAR(bgrAt(sink->last(), s.w / 2, s.h / 2)[1], 190, 6);  // Y 180 → about 190 full range
        }
    }
    EXPECT_FALSE(filter->openglPreview());
    // A captured-size change also drops one frame.
    EXPECT_TRUE(filter->processMediaSample(stageSample(flatPicture(48, 32, 180), 32, 16), nullptr));
    EXPECT_EQ(sink->got.size(), expected);
    // Unavailable: no encode size.
    auto bad = stageSample(grey, 0, 16);
    EXPECT_FALSE(filter->processMediaSample(bad, nullptr));
    EXPECT_EQ(log->count("sample params isn't available."), 1u);
}

TEST(CameraPreviewFilter, StoredWatermarkReachesTheNewRenderersAfterThePreviewIsRebuilt) {
    const auto ppm = writeRedImage("video3-pwm");
    auto queue = DispatchQueue::createSerial("video3.glpreproc");
    auto filter = std::make_shared<CameraPreviewFilter>(CGRect{{0, 0}, {160, 90}}, queue);
    auto sink = std::make_shared<StageCollector>();
    filter->setDownstream(sink);
    filter->setOffScreenRenderMode(3);  // stretch
    filter->setWatermark({{8, 8}, {16, 16}}, ppm.string());
    const auto black = flatPicture(64, 64, 16);
    auto run = [&] {
        filter->processMediaSample(stageSample(black, 64, 64), nullptr);
        filter->processMediaSample(stageSample(black, 64, 64), nullptr);
        return sink->last();
    };
    auto redAt = [](const CVPixelBufferRef& p, int x, int y) {
        const auto c = bgrAt(p, x, y);
        return c[2] > 200 && c[1] < 60 && c[0] < 60;
    };
    auto out = run();
    EXPECT_TRUE(redAt(out, 16, 16));
    EXPECT_FALSE(redAt(out, 40, 40));

    filter->setLocalPreview(std::nullopt);
    filter->setLocalPreview(CGRect{{0, 0}, {200, 100}});
    out = run();
    EXPECT_TRUE(redAt(out, 16, 16));
    EXPECT_EQ(filter->openglPreview()->myBounds().size, (CGSize{200, 100}));
    std::filesystem::remove_all(ppm.parent_path());
}

// Renderers built for a preview start without a watermark, so a stored one
// goes to them whichever came first: a watermark asked for before the
// preview is shown, or one in use when the preview moves to another host.
TEST(CameraPreviewFilter, ANewPreviewDrawsTheWatermarkAskedForBeforeIt) {
    const auto ppm = writeRedImage("video3-pwm-before");
    const CGRect host{{0, 0}, {160, 90}};
    struct Case {
        const char* what;
        std::function<void(CameraPreviewFilter&)> before;  // then the watermark, then `after`
        std::function<void(CameraPreviewFilter&)> after;
    };
    const Case cases[] = {
        {"watermark before the first preview", [](CameraPreviewFilter&) {},
         [&](CameraPreviewFilter& f) { f.setLocalPreview(host); }},
        {"preview moved to another host", [&](CameraPreviewFilter& f) { f.setLocalPreview(host); },
         [](CameraPreviewFilter& f) {
             f.setLocalPreview(CGRect{{0, 0}, {200, 100}});
         }},
    };
    const auto black = flatPicture(64, 64, 16);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto filter =
            std::make_shared<CameraPreviewFilter>(std::nullopt, DispatchQueue::createSerial("video3.glpreproc"));
        auto sink = std::make_shared<StageCollector>();
        filter->setDownstream(sink);
        filter->setOffScreenRenderMode(3);  // stretch
        c.before(*filter);
        filter->setWatermark({{8, 8}, {16, 16}}, ppm.string());
        c.after(*filter);
        filter->processMediaSample(stageSample(black, 64, 64), nullptr);  // sizes first seen
        filter->processMediaSample(stageSample(black, 64, 64), nullptr);
        ASSERT_EQ(sink->count(), 1u);
        const auto inside = bgrAt(sink->last(), 16, 16), outside = bgrAt(sink->last(), 40, 40);
        EXPECT_GT(inside[2], 200);
        EXPECT_LT(inside[1], 60);
        EXPECT_LT(outside[2], 60);
    }
    std::filesystem::remove_all(ppm.parent_path());
}

// Every meeting hides the preview and shows it again. Each showing builds
// its renderers afresh and draws the pre-processor's picture, and the
// context the pre-processor is handed holds no more GL objects than the
// first showing's did: the replaced renderers leave nothing behind.
TEST(CameraPreviewFilter, ShowingThePreviewAgainDrawsItAndLeavesNoGlObjectsBehind) {
    auto queue = DispatchQueue::createSerial("video3.glpreproc");
    auto filter = std::make_shared<CameraPreviewFilter>(CGRect{{0, 0}, {160, 90}}, queue);
    auto sink = std::make_shared<StageCollector>();
    filter->setDownstream(sink);
    filter->setRenderMode(3);  // stretch: the whole drawable is the picture
    auto pre = std::make_shared<TestPreprocessor>();
    pre->form = 0;
    pre->replacement = flatPicture(64, 32, 180);
    filter->setVideoPreprocessor(pre);
    // GL objects alive in a context: names are handed out from 1 up and
    // freed names are given again.
    const auto objectsIn = [](GLContext& context) {
        GLContextCurrent scope(context);
        int n = 0;
        for (GLuint name = 1; name < 512; ++name)
            n += glIsTexture(name) + glIsBuffer(name) + glIsFramebuffer(name) + glIsProgram(name) +
                 glIsVertexArray(name) + glIsShader(name) + glIsRenderbuffer(name);
        return n;
    };
    std::vector<int> objects;
    for (int showing = 0; showing < 4; ++showing) {
        SCOPED_TRACE(showing);
        filter->setLocalPreview(std::nullopt);
        filter->setLocalPreview(CGRect{{0, 0}, {120, 60}});
        const auto view = filter->openglPreview();
        ASSERT_TRUE(view);
        view->drawRect();
        const auto drawn = view->drawCount();
        for (int frame = 0; frame < 3; ++frame)
            filter->processMediaSample(stageSample(flatPicture(64, 32, 16), 64, 32), nullptr);
        ASSERT_TRUE(drainMainQueueUntil([&] { return view->drawCount() > drawn; }, std::chrono::seconds(5)));
        int w = 0, h = 0;
        const auto rgba = view->readDrawable(&w, &h);
        ASSERT_EQ(w, 120);
        const std::uint8_t* middle = &rgba[(std::size_t(h / 2) * std::size_t(w) + std::size_t(w / 2)) * 4];
        EXPECT_NEAR(middle[1], 190, 6);  // the pre-processor's Y 180, not the camera's 16
        ASSERT_TRUE(pre->lastContext);
        objects.push_back(objectsIn(*pre->lastContext));
    }
    EXPECT_EQ(objects, std::vector<int>(objects.size(), objects.front()));
}

TEST(CameraPreviewFilter, PreprocessorFormsSwitchPerFrameAndTheBeautyProcessorIsReused) {
    auto queue = DispatchQueue::createSerial("video3.glpreproc");
    auto filter = std::make_shared<CameraPreviewFilter>(CGRect{{0, 0}, {64, 64}}, queue);
    auto sink = std::make_shared<StageCollector>();
    filter->setDownstream(sink);
    auto pre = std::make_shared<TestPreprocessor>();
    filter->setVideoPreprocessor(pre);
    const auto greyY = [&] { return bgrAt(sink->last(), 32, 16)[1]; };

    // Pixel-buffer form: the returned picture is what gets encoded.
    pre->form = 0;
    pre->replacement = flatPicture(64, 32, 235);
    filter->processMediaSample(stageSample(flatPicture(64, 32, 16), 64, 32), nullptr);
    filter->processMediaSample(stageSample(flatPicture(64, 32, 16), 64, 32), nullptr);
    ASSERT_EQ(sink->got.size(), 1u);
    EXPECT_GT(greyY(), 245);
    EXPECT_TRUE(pre->lastContext);
    // A null result uploads nothing: the previous picture stays.
    pre->replacement = nullptr;
    filter->processMediaSample(stageSample(flatPicture(64, 32, 16), 64, 32), nullptr);
    EXPECT_GT(greyY(), 245);

    // Texture form, copying: the captured frame comes back through the beauty
    // context unchanged (padded rows, no shear).
    pre->form = 1;
    pre->texture = TestPreprocessor::Texture::Copy;
    const auto diag = diagonalPicture(64, 32);
    auto reference = diagonalPicture(64, 32);
    filter->processMediaSample(stageSample(diag, 64, 32), nullptr);
    ASSERT_TRUE(filter->customBeautyProcessor());
    auto* beauty = filter->customBeautyProcessor();
    EXPECT_NE(pre->lastContext, nullptr);
    EXPECT_FALSE(pre->lastContext->isCurrent());  // released after the frame
    int worst = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            worst = std::max(worst,
                             std::abs(int(diag->baseAddressOfPlane(0)[y * diag->bytesPerRowOfPlane(0) + x]) -
                                      int(reference->baseAddressOfPlane(0)[y * reference->bytesPerRowOfPlane(0) + x])));
    EXPECT_LE(worst, 3);

    // Drawing red into the exchanged channel order gives a blue frame.
    pre->texture = TestPreprocessor::Texture::ClearRed;
    const auto blueFrame = flatPicture(64, 32, 100);
    filter->processMediaSample(stageSample(blueFrame, 64, 32), nullptr);
    EXPECT_GT(blueFrame->baseAddressOfPlane(1)[0], 200);  // Cb high
    EXPECT_GT(bgrAt(sink->last(), 32, 16)[0], 200);
    EXPECT_LT(bgrAt(sink->last(), 32, 16)[2], 60);

    // Back to pixel-buffer form and again texture form at a new size: the same
    // processor rebuilds its textures and processes the frame at once. Drawing
    // nothing leaves the new (black) output texture.
    pre->form = 0;
    pre->replacement = flatPicture(64, 32, 60);
    filter->processMediaSample(stageSample(flatPicture(64, 32, 16), 64, 32), nullptr);
    pre->form = 1;
    pre->texture = TestPreprocessor::Texture::Nothing;
    const auto bigger = flatPicture(96, 48, 200);
    filter->processMediaSample(stageSample(bigger, 64, 32), nullptr);
    EXPECT_EQ(filter->customBeautyProcessor(), beauty);
    EXPECT_EQ(beauty->getTextureWidth(), 96);
    EXPECT_LT(bigger->baseAddressOfPlane(0)[20 * bigger->bytesPerRowOfPlane(0) + 50], 20);
    EXPECT_EQ(pre->textureCalls, 3);

    // Any other form uploads nothing.
    pre->form = 7;
    filter->processMediaSample(stageSample(flatPicture(96, 48, 235), 64, 32), nullptr);
    filter->processMediaSample(stageSample(flatPicture(96, 48, 235), 64, 32), nullptr);
    EXPECT_LT(greyY(), 30);
}

// A texture-form frame for which no beauty processor can be made goes on as
// the camera gave it, instead of leaving the previous (here black) picture;
// the next texture-form frame tries to make the processor again.
TEST(CameraPreviewFilter, ATextureFormFrameWithoutABeautyProcessorGoesOnUnchanged) {
    auto queue = DispatchQueue::createSerial("video3.glpreproc");
    auto filter = std::make_shared<CameraPreviewFilter>(CGRect{{0, 0}, {64, 64}}, queue);
    auto sink = std::make_shared<StageCollector>();
    filter->setDownstream(sink);
    auto pre = std::make_shared<TestPreprocessor>();
    pre->form = 1;
    filter->setVideoPreprocessor(pre);
    CustomBeautyProcessor::setCreationFailsForTesting(true);
    filter->processMediaSample(stageSample(flatPicture(64, 32, 235), 64, 32), nullptr);
    filter->processMediaSample(stageSample(flatPicture(64, 32, 235), 64, 32), nullptr);
    CustomBeautyProcessor::setCreationFailsForTesting(false);
    ASSERT_EQ(sink->got.size(), 1u);
    EXPECT_GT(bgrAt(sink->last(), 32, 16)[1], 245);
    EXPECT_EQ(filter->customBeautyProcessor(), nullptr);
    EXPECT_EQ(pre->textureCalls, 0);

    filter->processMediaSample(stageSample(flatPicture(64, 32, 235), 64, 32), nullptr);
    EXPECT_TRUE(filter->customBeautyProcessor());
    EXPECT_EQ(pre->textureCalls, 1);
}

// The camera runs faster than the encoder. Every frame goes through the
// pre-processor and is drawn into the encode picture, the first one (sizes
// first seen) and those the rate rule drops too; nothing is handed on for
// them, and the picture handed on last, which the encoder may still be
// reading, is left as it was. Both ways the encode picture is drawn.
TEST(CameraPreviewFilter, AFrameDroppedForTheEncodeRateIsDrawnAndLeavesThePictureHandedOnAsItWas) {
    for (const auto way : {ZQoffScreenProcessor::Drawing::Gl, ZQoffScreenProcessor::Drawing::Processor}) {
        SCOPED_TRACE(way == ZQoffScreenProcessor::Drawing::Gl ? "drawn on GL" : "drawn on the processor");
        ZQoffScreenProcessor::setDrawing(way);
        auto clock = std::make_shared<FakeClock>();
        ScopedClock scoped(clock);
        FrameRateController::resetDecisionState();  // each way starts as a fresh process
        auto queue = DispatchQueue::createSerial("video3.glpreproc");
        auto filter = std::make_shared<CameraPreviewFilter>(std::nullopt, queue);  // no preview, as in a meeting
        auto sink = std::make_shared<StageCollector>();
        filter->setDownstream(sink);
        auto pre = std::make_shared<TestPreprocessor>();
        pre->form = 1;
        pre->texture = TestPreprocessor::Texture::Copy;
        filter->setVideoPreprocessor(pre);
        const auto at30For15 = [](const CVPixelBufferRef& pb) {
            auto s = stageSample(pb, 64, 32);
            (*s->filterParams())[kVLVideo_CaptureFrameRate] = 30;
            (*s->filterParams())[kVLVideo_EncodeFrameRate] = 15;
            return s;
        };
        const auto dark = flatPicture(64, 32, 60), bright = flatPicture(64, 32, 235);
        const auto greenAt = [](const CVPixelBufferRef& p) { return bgrAt(p, 32, 16)[1]; };
        // Read and let go at once: a picture kept would send the next one
        // into a buffer of its own.
        const auto drawnGreen = [&] {
            const auto drawn = filter->offScreenRender()->lastRendered();
            return drawn ? greenAt(drawn) : -1;
        };

        // Frames come as a 30 fps camera gives them, 33 or 34 ms apart.
        filter->processMediaSample(at30For15(bright), nullptr);  // sizes first seen: dropped
        EXPECT_EQ(sink->got.size(), 0u);
        EXPECT_GT(drawnGreen(), 245);
        clock->advance(33);
        EXPECT_TRUE(filter->processMediaSample(at30For15(dark), nullptr));
        clock->advance(33);
        EXPECT_TRUE(filter->processMediaSample(at30For15(dark), nullptr));
        ASSERT_EQ(sink->got.size(), 2u);
        const auto handedOn = sink->last();
        const int darkGreen = greenAt(handedOn);
        EXPECT_LT(darkGreen, 70);

        clock->advance(34);  // past the 1/15 s the 15 extra frames a second are apart
        EXPECT_FALSE(filter->processMediaSample(at30For15(bright), nullptr));
        EXPECT_EQ(sink->got.size(), 2u);
        // Filtered and read back into the camera's buffer like the others.
        EXPECT_EQ(pre->textureCalls, 4);
        EXPECT_GT(bright->baseAddressOfPlane(0)[16 * bright->bytesPerRowOfPlane(0) + 32], 230);
        EXPECT_GT(drawnGreen(), 245);
        EXPECT_EQ(greenAt(handedOn), darkGreen);

        clock->advance(33);
        EXPECT_TRUE(filter->processMediaSample(at30For15(bright), nullptr));
        ASSERT_EQ(sink->got.size(), 3u);
        EXPECT_GT(greenAt(sink->last()), 245);
        EXPECT_EQ(greenAt(handedOn), darkGreen);
    }
    ZQoffScreenProcessor::setDrawing(ZQoffScreenProcessor::Drawing::Automatic);
}

// The stage takes 82 ms a frame while a 30 fps camera runs for an encoder of
// 15: the frames in between never reach it, and those that do go on, not
// one picture in the whole run.
TEST(CameraPreviewFilter, AStageSlowerThanTheCameraHandsOnTheFramesItTakes) {
    auto clock = std::make_shared<FakeClock>();
    ScopedClock scoped(clock);
    FrameRateController::resetDecisionState();
    auto queue = DispatchQueue::createSerial("video3.glpreproc");
    auto filter = std::make_shared<CameraPreviewFilter>(std::nullopt, queue);
    auto sink = std::make_shared<StageCollector>();
    filter->setDownstream(sink);
    const auto picture = flatPicture(64, 32, 128);
    for (int i = 0; i < 20; ++i) {
        auto s = stageSample(picture, 64, 32);
        (*s->filterParams())[kVLVideo_CaptureFrameRate] = 30;
        (*s->filterParams())[kVLVideo_EncodeFrameRate] = 15;
        filter->processMediaSample(s, nullptr);
        clock->advance(82);
    }
    // The first (sizes first seen) and the one the drop interval had fallen
    // due for when the slowness was not yet seen are not handed on.
    EXPECT_EQ(sink->count(), 18u);
}

// Each frame goes into the capture textures as it comes, before the
// geometry of the frame reaches the preview, also while the host has not
// shown the preview yet and whichever way the encode picture is drawn; the
// first frame after the preview shows is the picture it draws.
TEST(CameraPreviewFilter, EveryFrameGoesIntoTheCaptureTexturesAndThePreviewDrawsTheFirstAfterItShows) {
    for (const auto way : {ZQoffScreenProcessor::Drawing::Automatic, ZQoffScreenProcessor::Drawing::Processor}) {
        SCOPED_TRACE(way == ZQoffScreenProcessor::Drawing::Automatic ? "drawn on GL" : "drawn on the processor");
        ZQoffScreenProcessor::setDrawing(way);
        struct Restore {
            ~Restore() { ZQoffScreenProcessor::setDrawing(ZQoffScreenProcessor::Drawing::Automatic); }
        } restore;
        auto queue = DispatchQueue::createSerial("video3.glpreproc");
        auto filter = std::make_shared<CameraPreviewFilter>(CGRect{{0, 0}, {120, 60}}, queue);
        auto sink = std::make_shared<StageCollector>();
        filter->setDownstream(sink);
        const auto view = filter->openglPreview();
        ASSERT_TRUE(view);
        const auto base = filter->baseRender();
        ASSERT_TRUE(base);
        // The luma texture's middle sample (-1: the texture holds no 64 x 32 picture).
        const auto lumaInTheTextures = [&] {
            GLContextCurrent scope(*base->getOpenGLContext());
            glBindTexture(GL_TEXTURE_2D, base->getCaptureTexture()[0]);
            GLint width = -1, height = -1;
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
            if (width != 64 || height != 32) return -1;
            std::vector<std::uint8_t> luma(64 * 32);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, luma.data());
            return int(luma[16 * 64 + 32]);
        };

        for (const std::uint8_t y : {60, 60, 90}) {
            EXPECT_TRUE(filter->processMediaSample(stageSample(flatPicture(64, 32, y), 64, 32), nullptr));
            EXPECT_EQ(lumaInTheTextures(), int(y));
        }
        EXPECT_EQ(sink->got.size(), 2u);  // the first frame (sizes first seen) is dropped
        EXPECT_NEAR(bgrAt(sink->last(), 32, 16)[1], 86, 6);
        EXPECT_EQ(view->drawCount(), 0u);

        view->drawRect();
        EXPECT_TRUE(filter->processMediaSample(stageSample(flatPicture(64, 32, 235), 64, 32), nullptr));
        EXPECT_EQ(lumaInTheTextures(), 235);
        ASSERT_TRUE(drainMainQueueUntil([&] { return view->drawCount() > 0; }, std::chrono::seconds(5)));
        int w = 0, h = 0;
        const auto rgba = view->readDrawable(&w, &h);
        ASSERT_EQ(w, 120);
        EXPECT_GT(rgba[(std::size_t(h / 2) * std::size_t(w) + std::size_t(w / 2)) * 4 + 1], 245);
        EXPECT_EQ(sink->got.size(), 3u);
        EXPECT_GT(bgrAt(sink->last(), 32, 16)[1], 245);
    }
}

// A stage made without a GL queue has no renderers and hands nothing on,
// but the application's pre-processor still takes every frame in the form
// it asks for: the pixel form with no shared context, the texture form in
// the beauty context, its picture read back into the camera's buffer.
TEST(CameraPreviewFilter, WithoutRenderersThePreprocessorStillTakesEachFrame) {
    auto filter = std::make_shared<CameraPreviewFilter>(std::nullopt, nullptr);
    auto sink = std::make_shared<StageCollector>();
    filter->setDownstream(sink);
    auto pre = std::make_shared<TestPreprocessor>();
    pre->replacement = flatPicture(64, 32, 200);
    pre->texture = TestPreprocessor::Texture::ClearRed;
    filter->setVideoPreprocessor(pre);

    pre->form = 0;
    pre->lastContext = GLContext::create(GLProfile::Core32);  // replaced by what the call is given
    ASSERT_TRUE(pre->lastContext);
    EXPECT_TRUE(filter->processMediaSample(stageSample(flatPicture(64, 32, 100), 64, 32), nullptr));
    EXPECT_EQ(pre->pixelCalls, 1);
    EXPECT_EQ(pre->lastContext, nullptr);

    pre->form = 1;
    const auto camera = flatPicture(64, 32, 100);
    EXPECT_TRUE(filter->processMediaSample(stageSample(camera, 64, 32), nullptr));
    EXPECT_EQ(pre->textureCalls, 1);
    EXPECT_GT(camera->baseAddressOfPlane(1)[8 * camera->bytesPerRowOfPlane(1) + 32], 200);  // Cb high: blue
    EXPECT_EQ(filter->baseRender(), nullptr);
    EXPECT_EQ(sink->got.size(), 0u);
}

// An encode picture the off-screen renderer cannot give (here no pixel
// buffer can be that wide) goes on as it is: the next stage gets the sample
// without a picture, with the frame's parameters and channel, and reports
// its own failure.
TEST(CameraPreviewFilter, AFrameWithoutAnEncodePictureGoesOnWithoutOne) {
    auto filter = std::make_shared<CameraPreviewFilter>(std::nullopt, DispatchQueue::createSerial("video3.glpreproc"));
    auto sink = std::make_shared<StageCollector>();
    filter->setDownstream(sink);
    const auto frame = flatPicture(64, 32, 100);
    filter->processMediaSample(stageSample(frame, 20000, 16, 7), nullptr);  // sizes first seen
    EXPECT_TRUE(filter->processMediaSample(stageSample(frame, 20000, 16, 7), nullptr));
    ASSERT_EQ(sink->got.size(), 1u);
    EXPECT_EQ(sink->got[0]->sampleBuffer(), nullptr);
    EXPECT_EQ(sink->got[0]->channelId(), 7);
    EXPECT_EQ((*sink->got[0]->filterParams())[kVLVideo_EncodeWidth], 20000);
}

// The engine makes this stage at launch, long before a camera runs: without
// a preview it sets no GL up until the first frame comes, then draws that
// frame's encode picture as one built earlier would have.
TEST(CameraPreviewFilter, WithoutAPreviewItsRenderersWaitForTheFirstFrame) {
    auto queue = DispatchQueue::createSerial("video3.glpreproc");
    auto filter = std::make_shared<CameraPreviewFilter>(std::nullopt, queue);
    auto sink = std::make_shared<StageCollector>();
    filter->setDownstream(sink);
    EXPECT_EQ(filter->offScreenRender(), nullptr);

    filter->processMediaSample(stageSample(flatPicture(64, 32, 235), 64, 32), nullptr);  // sizes first seen
    ASSERT_NE(filter->offScreenRender(), nullptr);
    EXPECT_FALSE(filter->openglPreview());
    EXPECT_TRUE(filter->processMediaSample(stageSample(flatPicture(64, 32, 235), 64, 32), nullptr));
    ASSERT_EQ(sink->count(), 1u);
    EXPECT_GT(bgrAt(sink->last(), 32, 16)[1], 245);
}

// The encoder works on its own queue and may still be reading a picture when
// the camera's next frame is drawn: every picture handed on keeps the frame
// it was drawn from for as long as anyone holds it.
TEST(CameraPreviewFilter, APictureHandedOnKeepsItsFrameWhileTheNextFramesAreDrawn) {
    auto queue = DispatchQueue::createSerial("video3.glpreproc");
    auto filter = std::make_shared<CameraPreviewFilter>(std::nullopt, queue);
    auto sink = std::make_shared<StageCollector>();  // holds every picture, none encoded yet
    filter->setDownstream(sink);
    const auto greenAt = [](const CVPixelBufferRef& p) { return bgrAt(p, 32, 16)[1]; };
    struct Frame {
        std::uint8_t luma;
        int low, high;  // green of the BGRA picture
    };
    const Frame frames[] = {{40, 20, 55}, {235, 245, 256}, {128, 110, 150}, {40, 20, 55}};

    filter->processMediaSample(stageSample(flatPicture(64, 32, frames[0].luma), 64, 32), nullptr);  // sizes first seen
    ASSERT_EQ(sink->count(), 0u);
    for (const auto& f : frames)
        EXPECT_TRUE(filter->processMediaSample(stageSample(flatPicture(64, 32, f.luma), 64, 32), nullptr));
    ASSERT_EQ(sink->count(), std::size(frames));
    for (std::size_t i = 0; i < std::size(frames); ++i) {
        SCOPED_TRACE(i);
        const auto picture = sink->got[i]->sampleBuffer()->imageBuffer();
        EXPECT_GE(greenAt(picture), frames[i].low);
        EXPECT_LT(greenAt(picture), frames[i].high);
        if (i > 0) {
            EXPECT_NE(picture.get(), sink->got[i - 1]->sampleBuffer()->imageBuffer().get());
        }
    }
}

// An encoder one picture behind: it holds the last picture while the next is
// drawn and lets it go when the next arrives. The stage then works with two
// blocks of storage, each new picture in the block the one before last left,
// however many frames go by.
TEST(CameraPreviewFilter, PicturesLetGoGiveTheirStorageToTheNextPictures) {
    struct OneBehind : ZQMediaFilter {
        ZQMediaSample::Ref held;
        bool processMediaSample(const ZQMediaSample::Ref& s, ZQMediaFilter*) override {
            held = s;
            return true;
        }
        CVPixelBufferRef picture() const { return held->sampleBuffer()->imageBuffer(); }
    };
    auto queue = DispatchQueue::createSerial("video3.glpreproc");
    auto filter = std::make_shared<CameraPreviewFilter>(std::nullopt, queue);
    auto sink = std::make_shared<OneBehind>();
    filter->setDownstream(sink);
    const auto dark = flatPicture(64, 32, 40), bright = flatPicture(64, 32, 235);
    CVPixelBuffer::drainSpareStorage();

    filter->processMediaSample(stageSample(dark, 64, 32), nullptr);  // sizes first seen
    std::vector<const std::uint8_t*> blocks;
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const auto& frame = i % 2 ? bright : dark;
        ASSERT_TRUE(filter->processMediaSample(stageSample(frame, 64, 32), nullptr));
        ASSERT_TRUE(sink->held);
        EXPECT_EQ(bgrAt(sink->picture(), 32, 16)[1] > 128, i % 2 == 1);
        blocks.push_back(sink->picture()->baseAddressOfPlane(0));
        if (i >= 2) {
            EXPECT_EQ(blocks[i], blocks[i - 2]);
        }
        EXPECT_LE(CVPixelBuffer::spareStorageBlocks(), 1u);
    }
}

// The texture form filters the frame at the camera's size, whatever the
// encode picture and the preview take of it, and reads the filtered picture
// back into the camera's buffer itself.
TEST(CameraPreviewFilter, TheTextureFormRunsAtTheCapturedSize) {
    auto queue = DispatchQueue::createSerial("video3.glpreproc");
    auto filter = std::make_shared<CameraPreviewFilter>(CGRect{{0, 0}, {160, 90}}, queue);
    auto sink = std::make_shared<StageCollector>();
    filter->setDownstream(sink);
    auto pre = std::make_shared<TestPreprocessor>();
    pre->form = 1;
    pre->texture = TestPreprocessor::Texture::ClearRed;
    filter->setVideoPreprocessor(pre);
    const auto camera = flatPicture(320, 180, 100);
    filter->processMediaSample(stageSample(camera, 160, 96), nullptr);
    filter->processMediaSample(stageSample(camera, 160, 96), nullptr);
    EXPECT_EQ(pre->textureCalls, 2);
    EXPECT_EQ(pre->lastWidth, 320);
    EXPECT_EQ(pre->lastHeight, 180);
    EXPECT_EQ(filter->customBeautyProcessor()->getTextureWidth(), 320);
    // The camera's buffer holds what the pre-processor drew (red in the
    // exchanged order: blue) over the whole of it.
    for (const auto& [x, y] : {std::pair(0, 0), std::pair(80, 45), std::pair(159, 89)}) {
        SCOPED_TRACE(x);
        EXPECT_GT(camera->baseAddressOfPlane(1)[y * camera->bytesPerRowOfPlane(1) + 2 * x], 200);  // Cb high
    }
    // And the encode picture is the processed one, whole.
    ASSERT_EQ(sink->got.size(), 1u);
    EXPECT_EQ(sink->last()->width(), 160);
    for (const auto& [x, y] : {std::pair(4, 4), std::pair(80, 48), std::pair(155, 91)}) {
        SCOPED_TRACE(x);
        EXPECT_GT(bgrAt(sink->last(), x, y)[0], 200);
        EXPECT_LT(bgrAt(sink->last(), x, y)[2], 60);
    }
}

// A pixel-form pre-processor may hand back a picture of other proportions
// than the camera's (here a square from a 2:1 camera). The renderers take
// the proportions of the picture they draw: told the camera's, they would
// crop the square as if it were 2:1 and stretch its middle half over the
// whole encode picture (its outer stripes lost, the inner ones twice as
// wide).
TEST(CameraPreviewFilter, APictureOfOtherProportionsThanTheCamerasIsDrawnWhole) {
    auto queue = DispatchQueue::createSerial("video3.glpreproc");
    auto filter = std::make_shared<CameraPreviewFilter>(CGRect{{0, 0}, {64, 64}}, queue);
    auto sink = std::make_shared<StageCollector>();
    filter->setDownstream(sink);
    auto pre = std::make_shared<TestPreprocessor>();
    pre->form = 0;
    // Four upright stripes of luma 40, 100, 160, 220, each 8 wide.
    pre->replacement = flatPicture(32, 32, 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            pre->replacement->baseAddressOfPlane(0)[y * pre->replacement->bytesPerRowOfPlane(0) + x] =
                std::uint8_t(40 + 60 * (x / 8));
    filter->setVideoPreprocessor(pre);
    const auto camera = flatPicture(64, 32, 16);
    filter->processMediaSample(stageSample(camera, 32, 32), nullptr);  // sizes first seen
    filter->processMediaSample(stageSample(camera, 32, 32), nullptr);
    ASSERT_EQ(sink->got.size(), 1u);
    // Green of each stripe's middle: Y 40, 100, 160, 220 in full range.
    const int expected[] = {28, 98, 168, 237};
    for (int stripe = 0; stripe < 4; ++stripe) {
        SCOPED_TRACE(stripe);
        EXPECT_NEAR(bgrAt(sink->last(), 8 * stripe + 4, 16)[1], expected[stripe], 8);
    }
}

// The application's filter may hand back a picture that is not a two-plane
// frame (here a BGRA one of other proportions). It cannot go into the
// capture textures, which keep the frame before it: the renderers go on
// drawing that frame at its own proportions, drawn on the GL or on the
// processor alike, and what is handed on is the picture of that frame.
TEST(CameraPreviewFilter, APictureThatIsNotNv12LeavesThePreviousFrameDrawnAsItWas) {
    for (const auto drawing : {ZQoffScreenProcessor::Drawing::Gl, ZQoffScreenProcessor::Drawing::Processor}) {
        SCOPED_TRACE(drawing == ZQoffScreenProcessor::Drawing::Gl ? "gl" : "processor");
        ZQoffScreenProcessor::setDrawing(drawing);
        auto queue = DispatchQueue::createSerial("video3.glpreproc");
        auto filter = std::make_shared<CameraPreviewFilter>(std::nullopt, queue);
        auto sink = std::make_shared<StageCollector>();
        filter->setDownstream(sink);
        auto pre = std::make_shared<TestPreprocessor>();
        pre->form = 0;
        const auto stripes = flatPicture(32, 32, 0);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                stripes->baseAddressOfPlane(0)[y * stripes->bytesPerRowOfPlane(0) + x] =
                    std::uint8_t(40 + 60 * (x / 8));
        CVPixelBufferRef bgra;
        ASSERT_EQ(CVPixelBuffer::create(64, 16, kCVPixelFormatType_32BGRA, &bgra), noErr);
        std::memset(bgra->baseAddressOfPlane(0), 255, bgra->bytesPerRowOfPlane(0) * 16);
        filter->setVideoPreprocessor(pre);
        const auto camera = flatPicture(32, 32, 16);
        pre->replacement = stripes;
        filter->processMediaSample(stageSample(camera, 32, 32), nullptr);  // sizes first seen
        filter->processMediaSample(stageSample(camera, 32, 32), nullptr);
        ASSERT_EQ(sink->got.size(), 1u);
        std::vector<std::array<int, 3>> before;
        for (int stripe = 0; stripe < 4; ++stripe) before.push_back(bgrAt(sink->last(), 8 * stripe + 4, 16));
        pre->replacement = bgra;
        EXPECT_TRUE(filter->processMediaSample(stageSample(camera, 32, 32), nullptr));
        ASSERT_EQ(sink->got.size(), 2u);
        ASSERT_NE(sink->last(), nullptr);
        for (int stripe = 0; stripe < 4; ++stripe) {
            SCOPED_TRACE(stripe);
            EXPECT_EQ(bgrAt(sink->last(), 8 * stripe + 4, 16), before[std::size_t(stripe)]);
        }
    }
    ZQoffScreenProcessor::setDrawing(ZQoffScreenProcessor::Drawing::Automatic);
}

// With the beauty filter on a software GL the stage draws the encode picture
// on the processor from the filtered frame: what it hands on is the picture
// the GL draws, frame after frame, for the camera's frames cropped to the
// encode picture and for frames taken whole.
TEST(CameraPreviewFilter, TheEncodePictureDrawnOnTheProcessorIsTheOneTheGlDraws) {
    struct Row {
        const char* what;
        int cameraW, cameraH, encodeW, encodeH;
        long form;
    };
    const Row rows[] = {
        {"filtered at 320 x 180, sent at 200 x 120", 320, 180, 200, 120, 1},
        {"taken whole, sent at its own size", 160, 96, 160, 96, 0},
        {"taken whole and scaled", 320, 180, 200, 120, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The texture form filters the camera's buffers in place: each way
        // gets the same frames afresh.
        const auto cameraFrames = [&r] {
            std::vector<CVPixelBufferRef> frames;
            for (int i = 0; i < 3; ++i) {
                auto f = flatPicture(r.cameraW, r.cameraH, 0, 128, 128);
                for (int y = 0; y < r.cameraH; ++y)
                    for (int x = 0; x < r.cameraW; ++x)
                        f->baseAddressOfPlane(0)[y * f->bytesPerRowOfPlane(0) + x] =
                            std::uint8_t(16 + (x * 37 + y * 11 + i * 50) % 219);
                for (int y = 0; y < r.cameraH / 2; ++y)
                    for (int x = 0; x < r.cameraW; ++x)
                        f->baseAddressOfPlane(1)[y * f->bytesPerRowOfPlane(1) + x] =
                            std::uint8_t(40 + (x * 13 + y * 29 + i * 7) % 176);
                frames.push_back(f);
            }
            return frames;
        };
        std::vector<CVPixelBufferRef> handedOn[2];
        for (int way = 0; way < 2; ++way) {
            const auto frames = cameraFrames();
            ZQoffScreenProcessor::setDrawing(way == 0 ? ZQoffScreenProcessor::Drawing::Gl
                                                      : ZQoffScreenProcessor::Drawing::Processor);
            auto queue = DispatchQueue::createSerial("video3.glpreproc");
            auto filter = std::make_shared<CameraPreviewFilter>(std::nullopt, queue);
            auto sink = std::make_shared<StageCollector>();
            filter->setDownstream(sink);
            auto pre = std::make_shared<TestPreprocessor>();
            pre->form = r.form;
            pre->texture = TestPreprocessor::Texture::Copy;
            filter->setVideoPreprocessor(pre);
            filter->processMediaSample(stageSample(frames[0], r.encodeW, r.encodeH), nullptr);  // sizes first seen
            for (const auto& f : frames) {
                // The pixel form hands the frame back as it came.
                pre->replacement = f;
                EXPECT_TRUE(filter->processMediaSample(stageSample(f, r.encodeW, r.encodeH), nullptr));
            }
            ASSERT_EQ(sink->got.size(), frames.size());
            for (const auto& s : sink->got) handedOn[way].push_back(s->sampleBuffer()->imageBuffer());
        }
        ZQoffScreenProcessor::setDrawing(ZQoffScreenProcessor::Drawing::Automatic);
        for (std::size_t i = 0; i < handedOn[0].size(); ++i) {
            SCOPED_TRACE(i);
            const auto& gl = handedOn[0][i];
            const auto& cpu = handedOn[1][i];
            ASSERT_EQ(cpu->width(), r.encodeW);
            ASSERT_EQ(cpu->height(), r.encodeH);
            int worst = 0;
            for (int y = 0; y < r.encodeH; ++y)
                for (int x = 0; x < r.encodeW; ++x) {
                    const auto a = bgrAt(gl, x, y), b = bgrAt(cpu, x, y);
                    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(a[c] - b[c]));
                }
            // The software GL blends texels in 8-bit fixed point, the
            // processor in float: a level of chroma apart is up to two in
            // blue (Cb's 2.017), a level of luma one more where both fall
            // together (a frame filtered whole and then scaled has such
            // pixels), and the rounding one.
            EXPECT_LE(worst, 4);
            if (i > 0) {
                EXPECT_NE(bgrAt(cpu, 10, 10), bgrAt(handedOn[1][i - 1], 10, 10));  // each frame its own
            }
        }
    }
}

// The processor takes each frame at its own size: a frame of another size
// than the last rebuilds the scratch buffer and the textures and is
// converted at once, its padded rows without shear both ways (here copied
// from the input texture to the output one and read back).
TEST(CustomBeautyProcessor, AFrameOfAnotherSizeIsTakenAtItsOwnSizeAtOnce) {
    auto processor = CustomBeautyProcessor::create(64, 48);
    ASSERT_TRUE(processor);
    for (const auto& [w, h] : {std::pair(96, 40), std::pair(64, 48), std::pair(30, 70)}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const auto frame = diagonalPicture(w, h);
        GLuint source = 0, destination = 0;
        ASSERT_TRUE(processor->generateSourceTexture(&source, &destination, *stageSample(frame, w, h)));
        EXPECT_EQ(processor->getTextureWidth(), w);
        EXPECT_EQ(processor->getTextureHeight(), h);
        GLuint fbos[2];
        glGenFramebuffers(2, fbos);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbos[0]);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, source, 0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbos[1]);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, destination, 0);
        glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(2, fbos);
        const auto back = flatPicture(w, h, 0, 128, 128, 128);
        ASSERT_EQ(processor->CopyTextureToMemory(processor->getTextureFormat(), back), 0);
        int worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                worst =
                    std::max(worst, std::abs(int(back->baseAddressOfPlane(0)[y * back->bytesPerRowOfPlane(0) + x]) -
                                             int(frame->baseAddressOfPlane(0)[y * frame->bytesPerRowOfPlane(0) + x])));
        EXPECT_LE(worst, 2);
    }
    processor->changeToOldContext();
}

// The read-back fills the result buffer at its own size from the corner of
// the output texture.
TEST(CustomBeautyProcessor, ReadBackTakesTheResultsSizeFromTheTexturesCorner) {
    auto processor = CustomBeautyProcessor::create(64, 48);
    ASSERT_TRUE(processor);
    auto sample = stageSample(flatPicture(64, 48, 120), 64, 48);
    GLuint source = 0, destination = 0;
    ASSERT_TRUE(processor->generateSourceTexture(&source, &destination, *sample));
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, destination, 0);
    glClearColor(1, 0, 0, 1);  // drawn red in the texture's exchanged order: blue in the picture
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    for (const auto& [w, h] : {std::pair(64, 48), std::pair(32, 24)}) {
        SCOPED_TRACE(w);
        CVPixelBufferRef result;
        ASSERT_EQ(CVPixelBuffer::create(w, h, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &result, 64), noErr);
        EXPECT_EQ(processor->CopyTextureToMemory(processor->getTextureFormat(), result), 0);
        // Pure blue in BT.601 video range: luma 41, Cb 240, Cr 110.
        for (int y = 0; y < h; y += h - 1)
            for (int x = 0; x < w; x += w - 1)
                EXPECT_NEAR(result->baseAddressOfPlane(0)[y * result->bytesPerRowOfPlane(0) + x], 41, 2)
                    << x << "," << y;
        EXPECT_NEAR(result->baseAddressOfPlane(1)[0], 240, 2);
        EXPECT_NEAR(result->baseAddressOfPlane(1)[1], 110, 2);
    }
    processor->changeToOldContext();
}

// An EGL context is current on one thread at a time: going back with no
// previous context releases the beauty context, so that the next frame on
// another thread of the queue can take it.
TEST(CustomBeautyProcessor, GoingBackWithNoPreviousContextLetsAnotherThreadTakeIt) {
    std::unique_ptr<CustomBeautyProcessor> processor;
    std::mutex m;
    std::condition_variable cv;
    bool made = false, done = false;
    // The first thread stays alive (as a queue's thread does) while the
    // second takes the context.
    std::thread first([&] {
        processor = CustomBeautyProcessor::create(64, 48);
        if (processor) processor->changeToOldContext();
        std::unique_lock<std::mutex> lock(m);
        made = true;
        cv.notify_all();
        cv.wait(lock, [&] { return done; });
    });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return made; });
    }
    bool taken = false;
    if (processor) {
        std::thread([&] {
            taken = processor->changeToBeautyContext();
            processor->changeToOldContext();
        }).join();
    }
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_all();
    first.join();
    ASSERT_TRUE(processor);
    EXPECT_TRUE(taken);
}

// A frame that is not bi-planar has no chroma plane to convert: it is not
// taken (the textures would show the previous frame as this one's).
TEST(CustomBeautyProcessor, AFrameThatIsNotNv12IsNotTaken) {
    auto processor = CustomBeautyProcessor::create(64, 48);
    ASSERT_TRUE(processor);
    CVPixelBufferRef bgra;
    ASSERT_EQ(CVPixelBuffer::create(64, 48, kCVPixelFormatType_32BGRA, &bgra), noErr);
    GLuint source = 0, destination = 0;
    EXPECT_FALSE(processor->generateSourceTexture(&source, &destination, *stageSample(bgra, 64, 48)));
    EXPECT_EQ(source, 0u);
    EXPECT_TRUE(processor->generateSourceTexture(&source, &destination, *stageSample(flatPicture(64, 48, 90), 64, 48)));
    processor->changeToOldContext();
}
