#include <gtest/gtest.h>
#include <libyuv.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <unistd.h>
#include <cstdio>
#include <filesystem>

#include "media/video/gl/BaseRender.h"
#include "media/video/gl/CaptureRender.h"
#include "media/video/gl/WaterMarkRender.h"
#include "media/video/gl/ZQOpenGLView.h"
#include "media/video/gl/tests/ConsoleCapture.h"
#include "media/video/gl/tests/RedImage.h"
#include "media/video/pipeline/LogCapture.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/syslog/SystemLog.h"

using namespace platform;

namespace {

// An NV12 picture with padded rows: a horizontal luma ramp, chroma varying down.
CVPixelBufferRef testPicture(int w, int h) {
    CVPixelBufferRef pb;
    EXPECT_EQ(CVPixelBuffer::create(w, h, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &pb, 128), noErr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pb->baseAddressOfPlane(0)[y * pb->bytesPerRowOfPlane(0) + x] = std::uint8_t(16 + (x * 219) / w);
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            pb->baseAddressOfPlane(1)[y * pb->bytesPerRowOfPlane(1) + 2 * x] = std::uint8_t(64 + y * 2);
            pb->baseAddressOfPlane(1)[y * pb->bytesPerRowOfPlane(1) + 2 * x + 1] = std::uint8_t(192 - x);
        }
    pb->setYCbCrMatrix(kCVImageBufferYCbCrMatrix_ITU_R_601_4);
    return pb;
}

// PSNR of RGBA read back against libyuv's BT.601 conversion of the picture.
double rgbPsnr(const CVPixelBufferRef& pb, const std::vector<std::uint8_t>& rgba) {
    const int w = pb->width(), h = pb->height();
    std::vector<std::uint8_t> ref(std::size_t(w) * h * 4);
    // libyuv "ABGR" is R,G,B,A in memory.
    libyuv::NV12ToABGR(pb->baseAddressOfPlane(0), int(pb->bytesPerRowOfPlane(0)), pb->baseAddressOfPlane(1),
                       int(pb->bytesPerRowOfPlane(1)), ref.data(), w * 4, w, h);
    double se = 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < ref.size(); i += 4)
        for (int c = 0; c < 3; ++c) {
            const double d = double(ref[i + c]) - double(rgba[i + c]);
            se += d * d;
            ++n;
        }
    const double mse = se / double(n);
    return mse == 0 ? 100 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace

TEST(CaptureRender, GeometryByModeMirrorAndOrientation) {
    BaseRender base;
    ASSERT_TRUE(base.valid());
    GLContextCurrent scope(*base.getOpenGLContext());
    CaptureRender r(base.getOpenGLContext());
    r.SetupCaptureRender(base.getCaptureTexture());
    struct Case {
        long mode;
        CGSize input, output, drawable;
        bool mirror, offScreen;
        // BL corner x, y, s, t and TR corner s, t
        float x, y, s0, t1, s1, t0;
    };
    const Case cases[] = {
        {2, {1280, 720}, {640, 480}, {640, 480}, false, false, -1, -1, 0.125f, 1, 0.875f, 0},
        {1, {1280, 720}, {1280, 720}, {800, 800}, false, false, -1, -0.5625f, 0, 1, 1, 0},
        {0, {1280, 720}, {1280, 720}, {800, 800}, false, false, -1, -1, 0, 1, 1, 0},
        {0, {640, 480}, {640, 480}, {640, 480}, true, false, -1, -1, 1, 1, 0, 0},
        {0, {640, 480}, {640, 480}, {640, 480}, true, true, -1, -1, 1, 0, 0, 1},
    };
    for (const auto& c : cases) {
        r.setRenderMode(c.mode);
        r.enableMirror(c.mirror);
        r.setOffScreen(c.offScreen);
        r.updateRenderInfo(c.input, c.output, c.drawable, "");
        ASSERT_TRUE(r.updateVertexBuffer());
        const auto& v = r.vertices();
        EXPECT_FLOAT_EQ(v[0], c.x) << c.mode;
        EXPECT_FLOAT_EQ(v[1], c.y) << c.mode;
        EXPECT_FLOAT_EQ(v[3], c.s0) << c.mode;
        EXPECT_FLOAT_EQ(v[4], c.t1) << c.mode;
        EXPECT_FLOAT_EQ(v[18], c.s1) << c.mode;
        EXPECT_FLOAT_EQ(v[19], c.t0) << c.mode;
    }
    r.updateRenderInfo({0, 720}, {1, 1}, {1, 1}, "");
    EXPECT_FALSE(r.updateVertexBuffer());
}

TEST(CaptureRender, ColourMatrixFollowsTheAttachment) {
    BaseRender base;
    GLContextCurrent scope(*base.getOpenGLContext());
    CaptureRender r(base.getOpenGLContext());
    EXPECT_EQ(r.colorMatrix(), kColorConversion601FullRange);
    r.updateRenderInfo({2, 2}, {2, 2}, {2, 2}, kCVImageBufferYCbCrMatrix_ITU_R_709_2);
    EXPECT_EQ(r.colorMatrix(), kColorConversion709);
    r.updateRenderInfo({2, 2}, {2, 2}, {2, 2}, "SMPTE_240M_1995");
    EXPECT_EQ(r.colorMatrix(), kColorConversion709);
    r.updateRenderInfo({2, 2}, {2, 2}, {2, 2}, kCVImageBufferYCbCrMatrix_ITU_R_601_4);
    EXPECT_EQ(r.colorMatrix(), kColorConversion601);
    r.updateRenderInfo({2, 2}, {2, 2}, {2, 2}, "");
    EXPECT_EQ(r.colorMatrix(), kColorConversion601FullRange);
}

// Padded rows upload without shear, and the picture comes out as libyuv
// converts it.
TEST(CaptureRender, RendersPaddedNv12LikeTheReferenceConversion) {
    BaseRender base;
    auto pb = testPicture(200, 120);
    ASSERT_GT(pb->bytesPerRowOfPlane(0), 200u);
    base.setPixelBuffer(pb);
    GLContextCurrent scope(*base.getOpenGLContext());
    CaptureRender r(base.getOpenGLContext());
    r.SetupCaptureRender(base.getCaptureTexture());
    r.setRenderMode(0);
    r.setOffScreen(true);  // first image row at the bottom of the framebuffer: read-back top-down = image order
    r.updateRenderInfo({200, 120}, {200, 120}, {200, 120}, pb->yCbCrMatrix());
    GLFramebuffer fbo(200, 120);
    glClear(GL_COLOR_BUFFER_BIT);
    r.render();
    auto rgba = fbo.readPixels();
    // Read back bottom-up: the off-screen flip puts image row 0 at GL row 0.
    std::vector<std::uint8_t> imageOrder(rgba.size());
    for (int y = 0; y < 120; ++y)
        std::memcpy(&imageOrder[std::size_t(y) * 800], &rgba[std::size_t(119 - y) * 800], 800);
    EXPECT_GT(rgbPsnr(pb, imageOrder), 35.0);
}

TEST(WaterMarkRender, MatricesAndImageLoading) {
    auto log = LogCapture::install();
    BaseRender base;
    GLContextCurrent scope(*base.getOpenGLContext());
    WaterMarkRender w(base.getOpenGLContext());
    w.setWatermark({{40, 40}, {200, 100}}, "/nonexistent/watermark.png");
    w.SetupWaterMarkRender();
    EXPECT_FALSE(w.hasImage());
    EXPECT_EQ(log->count("Load waterMark Image Error!"), 1u);
    w.updateRenderSize({1280, 720}, {1280, 720}, {1280, 720});
    const auto& m = w.onScreenMatrix();
    EXPECT_FLOAT_EQ(m[0], 0.15625f);
    EXPECT_NEAR(m[5], 0.13888889f, 1e-6);
    EXPECT_FLOAT_EQ(m[12], -0.78125f);
    EXPECT_FLOAT_EQ(m[13], 0.75f);
    EXPECT_FLOAT_EQ(w.offScreenMatrix()[13], -0.75f);
    // Quad spans x -0.9375..-0.625 and y 0.6111..0.8889.
    EXPECT_FLOAT_EQ(-m[0] + m[12], -0.9375f);
    EXPECT_FLOAT_EQ(m[0] + m[12], -0.625f);
    EXPECT_NEAR(-m[5] + m[13], 0.6111f, 1e-4);

    const auto dir = std::filesystem::temp_directory_path() / ("orvane_wm_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto notImage = dir / "text.png";
    std::FILE* f = std::fopen(notImage.c_str(), "wb");
    std::fputs("not an image", f);
    std::fclose(f);
    EXPECT_EQ(imgLoadImage(notImage.c_str(), 0), nullptr);
    const auto ppm = dir / "red.ppm";
    f = std::fopen(ppm.c_str(), "wb");
    std::fputs("P6\n2 2\n255\n", f);
    const unsigned char px[12] = {255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255};
    std::fwrite(px, 1, sizeof px, f);
    std::fclose(f);
    demoImageRec* img = imgLoadImage(ppm.c_str(), 1);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->width, 2u);
    EXPECT_EQ(img->data[2], 255);  // flipped: the blue row first
    EXPECT_EQ(img->data[3], 255);
    imgDestroyImage(img);
    std::filesystem::remove_all(dir);

    ImageConverter conv;
    std::vector<std::uint8_t> white(4 * 4 * 4, 255);
    ASSERT_TRUE(conv.RGBA32to3PlanarYpCbCr(white.data(), 4, 4, 16, kCVPixelFormatType_420YpCbCr8Planar));
    EXPECT_NEAR(conv.planes()[0].data[0], 235, 1);
    ASSERT_TRUE(conv.RGBA32to3PlanarYpCbCr(white.data(), 4, 4, 16, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange));
    EXPECT_NEAR(conv.planes()[0].data[0], 255, 1);
    EXPECT_EQ(conv.planes()[1].width, 2);
}

TEST(WaterMarkRender, LoadedImageIsPremultipliedForTheBlend) {
    // The watermark is blended as colour + (1 - alpha) * picture, so a
    // transparent pixel must carry no colour of its own: a logo whose clear
    // parts hold white would otherwise paint a white box over the picture.
    const auto dir = std::filesystem::temp_directory_path() / ("orvane_wm_alpha_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto tga = dir / "logo.tga";
    // Uncompressed true-colour TGA, 3x1, 32 bits, top-left origin; pixels in
    // B, G, R, A order: opaque red, clear white, half-covered white.
    const unsigned char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 1, 0, 32, 0x28};
    const unsigned char pixels[12] = {0, 0, 255, 255, 255, 255, 255, 0, 255, 255, 255, 128};
    std::FILE* f = std::fopen(tga.c_str(), "wb");
    std::fwrite(header, 1, sizeof header, f);
    std::fwrite(pixels, 1, sizeof pixels, f);
    std::fclose(f);
    demoImageRec* img = imgLoadImage(tga.c_str(), 0);
    ASSERT_NE(img, nullptr);
    ASSERT_EQ(img->data.size(), 12u);
    const std::vector<std::uint8_t> expected = {255, 0, 0, 255, 0, 0, 0, 0, 128, 128, 128, 128};
    EXPECT_EQ(img->data, expected);
    imgDestroyImage(img);
    std::filesystem::remove_all(dir);
}

TEST(ZQOpenGLView, DrawsOncePerArmedFrameOnlyAfterFirstShown) {
    BaseRender base;
    auto made = LogCapture::install();
    auto view = ZQOpenGLView::initWithFrame({{0, 0}, {100, 60}}, base.getSharedInfo());
    // The bounds and the viewport (zero until the view is first shown) as
    // rectangles; no window yet, so no backing scale.
    EXPECT_EQ(made->count("scaleFactor: 0\n"), 1u);
    EXPECT_EQ(made->count("windowBound:{{0, 0}, {100, 60}}\n"), 1u);
    EXPECT_EQ(made->count("renderPixelSize:{{0, 0}, {0, 0}}\n"), 1u);
    ZQVideolibLoger::shareInstance().setDelegate(nullptr);
    view->setRenderMode(0);
    auto pb = testPicture(200, 120);
    base.setPixelBuffer(pb);
    view->setPixelBufferInfo({200, 120}, {200, 120}, pb->yCbCrMatrix());  // before the first show: ignored
    view->drawRect();
    EXPECT_FALSE(drainMainQueueUntil([&] { return view->drawCount() > 0; }, std::chrono::milliseconds(150)));
    view->setBackingScaleFactor(2.0);
    view->setPixelBufferInfo({200, 120}, {200, 120}, pb->yCbCrMatrix());
    ASSERT_TRUE(drainMainQueueUntil([&] { return view->drawCount() == 1; }, std::chrono::seconds(5)));
    // A picture handed to the view itself is refused, on the process's
    // console rather than in the media log, and arms no draw.
    {
        ConsoleCapture capture;
        ASSERT_TRUE(capture.ok());
        auto log = LogCapture::install();
        view->setPixelBuffer(pb);
        ZQVideolibLoger::shareInstance().setDelegate(nullptr);
        const std::string console = capture.finish();
        EXPECT_EQ(log->count("setPixelBuffer:This Function is not usable !"), 0u);
        EXPECT_NE(console.find("setPixelBuffer:This Function is not usable !"), std::string::npos) << console;
    }
    // No new frame: the render clock goes on ticking and draws nothing, one
    // draw a frame.
    {
        const auto t = view->timerTicks();
        ASSERT_TRUE(drainMainQueueUntil([&] { return view->timerTicks() >= t + 3; }, std::chrono::seconds(5)))
            << "the render clock stopped with nothing to draw";
    }
    EXPECT_EQ(view->drawCount(), 1u);
    // The next frame arms one draw, which the next tick makes.
    base.setPixelBuffer(pb);
    view->setPixelBufferInfo({200, 120}, {200, 120}, pb->yCbCrMatrix());
    ASSERT_TRUE(drainMainQueueUntil([&] { return view->drawCount() == 2; }, std::chrono::seconds(5)));
    int w = 0, h = 0;
    auto rgba = view->readDrawable(&w, &h);
    EXPECT_EQ(w, 200);  // 100 points at scale 2
    EXPECT_EQ(h, 120);
    // On-screen orientation: image row 0 at the top of the drawable, read back first.
    EXPECT_GT(rgbPsnr(pb, rgba), 35.0);
    view->stopRender();
    view->setPixelBufferInfo({200, 120}, {200, 120}, pb->yCbCrMatrix());
    drainMainQueueUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(view->drawCount(), 2u);
}

// A view of no size draws each armed frame as an empty viewport: the frame
// counts as drawn, and a later resize alone does not draw it again.
TEST(ZQOpenGLView, AViewOfNoSizeTakesItsFrameAsDrawn) {
    BaseRender base;
    auto view = ZQOpenGLView::initWithFrame({{0, 0}, {0, 0}}, base.getSharedInfo());
    view->setRenderMode(0);
    auto pb = testPicture(200, 120);
    base.setPixelBuffer(pb);
    view->drawRect();
    view->setPixelBufferInfo({200, 120}, {200, 120}, pb->yCbCrMatrix());
    ASSERT_TRUE(drainMainQueueUntil([&] { return view->drawCount() == 1; }, std::chrono::seconds(5)));
    int w = -1, h = -1;
    EXPECT_TRUE(view->readDrawable(&w, &h).empty());
    view->setFrame({{0, 0}, {100, 60}});
    const auto t = view->timerTicks();
    ASSERT_TRUE(drainMainQueueUntil([&] { return view->timerTicks() >= t + 3; }, std::chrono::seconds(5)));
    EXPECT_EQ(view->drawCount(), 1u);
    // The next frame is drawn at the new size.
    view->setPixelBufferInfo({200, 120}, {200, 120}, pb->yCbCrMatrix());
    ASSERT_TRUE(drainMainQueueUntil([&] { return view->drawCount() == 2; }, std::chrono::seconds(5)));
    EXPECT_FALSE(view->readDrawable(&w, &h).empty());
    EXPECT_EQ(w, 100);
    view->stopRender();
}

// A red watermark at (40, 40, 200, 100) of a 1280x720 encode frame, drawn by
// the view in fit mode into a square drawable: it lands on the same spot of
// the letterboxed picture.
TEST(ZQOpenGLView, WatermarkFollowsTheLetterboxedPicture) {
    const auto ppm = writeRedImage("orvane_wmv");
    const auto dir = ppm.parent_path();

    BaseRender base;
    auto view = ZQOpenGLView::initWithFrame({{0, 0}, {256, 256}}, base.getSharedInfo());
    view->setRenderMode(1);
    view->setWaterMark({{40, 40}, {200, 100}}, ppm.string());
    CVPixelBufferRef pb;
    ASSERT_EQ(CVPixelBuffer::create(1280, 720, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &pb), noErr);
    std::memset(pb->baseAddressOfPlane(0), 16, pb->bytesPerRowOfPlane(0) * 720);  // black
    std::memset(pb->baseAddressOfPlane(1), 128, pb->bytesPerRowOfPlane(1) * 360);
    pb->setYCbCrMatrix(kCVImageBufferYCbCrMatrix_ITU_R_601_4);
    base.setPixelBuffer(pb);
    view->drawRect();
    view->setPixelBufferInfo({1280, 720}, {1280, 720}, pb->yCbCrMatrix());
    ASSERT_TRUE(drainMainQueueUntil([&] { return view->drawCount() == 1; }, std::chrono::seconds(5)));
    int w = 0, h = 0;
    auto rgba = view->readDrawable(&w, &h);
    ASSERT_EQ(w, 256);
    // The picture fills 256x144 centred (rows 56..199); the watermark covers
    // x 8..48 and y 8..28 of it, i.e. drawable x 8..48, rows 64..84.
    auto red = [&](int x, int y) {
        const std::uint8_t* p = &rgba[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
        return p[0] > 200 && p[1] < 60 && p[2] < 60;
    };
    EXPECT_TRUE(red(28, 74));
    EXPECT_TRUE(red(10, 66));
    EXPECT_TRUE(red(46, 82));
    EXPECT_FALSE(red(28, 60));  // above the watermark, inside the picture
    EXPECT_FALSE(red(60, 74));  // right of it
    EXPECT_FALSE(red(28, 40));  // the letterbox bar
    std::filesystem::remove_all(dir);
}

// Every upload specifies the capture textures from the frame itself: the
// texture names are shared with the other renderers of the context, and a
// frame of the same size as the last one still gets storage of its own size
// when someone else gave the texture other storage in between.
TEST(BaseRender, EveryUploadSpecifiesTheTexturesFromTheFrame) {
    BaseRender base;
    ASSERT_TRUE(base.valid());
    auto pb = testPicture(64, 48);
    base.setPixelBuffer(pb);
    GLContextCurrent scope(*base.getOpenGLContext());
    const GLuint* textures = base.getCaptureTexture();
    const std::uint8_t small[8 * 8 * 2] = {};
    glBindTexture(GL_TEXTURE_2D, textures[0]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, 8, 8, 0, GL_RED, GL_UNSIGNED_BYTE, small);
    glBindTexture(GL_TEXTURE_2D, textures[1]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RG8, 4, 4, 0, GL_RG, GL_UNSIGNED_BYTE, small);
    base.setPixelBuffer(pb);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const struct {
        GLuint texture;
        GLint width, height;
    } expected[] = {{textures[0], 64, 48}, {textures[1], 32, 24}};
    for (const auto& e : expected) {
        glBindTexture(GL_TEXTURE_2D, e.texture);
        GLint w = 0, h = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        EXPECT_EQ(w, e.width) << "texture " << e.texture;
        EXPECT_EQ(h, e.height) << "texture " << e.texture;
    }
}
