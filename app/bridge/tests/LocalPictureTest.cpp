// The pictures of a tile on a real X server (Xvfb, Mesa), read from the
// window's pixels: a render view places its picture by its canvas's render
// mode (fitted whole, cropped to fill, stretched) and mirrors it when told,
// and shows itself only while it holds a picture. The camera's frames reach
// the user's own view through the capture-frame tap, as the camera's GL
// stage calls it: unchanged in the pixel form, and after the beauty filter,
// colours in their order, in the texture form; none once the view is taken
// from the tap. The view's placing and its showing again on the screen are
// checked with it drawing through GL and with the raster engine.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <thread>

#include "app/bridge/OVBeautyComponent.h"
#include "app/bridge/OVLocalVideoTap.h"
#include "app/bridge/OVVideoRenderView.h"
#include "app/bridge/tests/CameraPathSupport.h"
#include "app/bridge/tests/Drawings.h"
#include "app/bridge/tests/KeepGlDriverLoaded.h"
#include "media/sdk/bridge/VoltaneValues.h"
#include "media/video/gl/CameraPreviewFilter.h"
#include "media/video/gl/tests/StageSamples.h"
#include "platform/dispatch/DispatchQueue.h"
#include "testing/QtOnXvfb.h"

namespace {

class LocalPicture : public orvane::testing::QtOnXvfbTest {
protected:
    static void SetUpTestSuite() { orvane::testing::QtOnXvfb::start("640x480x24", "local-picture"); }
    static bool waitFor(const std::function<bool()>& p) { return QTest::qWaitFor(p, 30000); }
};

// Four upright bands, 80 wide each, across a 320 x 90 BGRA picture.
const QColor kBands[4] = {QColor(220, 30, 30), QColor(30, 200, 40), QColor(30, 40, 220), QColor(230, 220, 30)};

platform::CVPixelBufferRef bandedPicture() {
    platform::CVPixelBufferRef p;
    EXPECT_EQ(platform::CVPixelBuffer::create(320, 90, platform::kCVPixelFormatType_32BGRA, &p), platform::noErr);
    p->lockBaseAddress();
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 320; ++x) {
            std::uint8_t* px = p->baseAddressOfPlane(0) + y * p->bytesPerRowOfPlane(0) + x * 4;
            const QColor& c = kBands[x / 80];
            px[0] = std::uint8_t(c.blue()), px[1] = std::uint8_t(c.green()), px[2] = std::uint8_t(c.red()), px[3] = 255;
        }
    p->unlockBaseAddress();
    return p;
}

bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 &&
           std::abs(a.blue() - b.blue()) < 24;
}

std::string text(const QColor& c) {
    return std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue());
}

struct Placement {
    const char* name;
    std::int64_t mode;
    bool mirrored;
    // The colour the 160 x 90 view shows at x = 20, 60, 100, 140 (mid
    // height), as band indices; and whether its top rows are black bars.
    int bands[4];
    bool barsAbove;
};

// Named in test lists by its case alone.
void PrintTo(const Placement& p, std::ostream* os) { *os << p.name; }

using Drawing = OVVideoRenderView::Drawing;

class PicturePlacement : public LocalPicture, public ::testing::WithParamInterface<std::tuple<Placement, Drawing>> {
    orvane::testing::ScopedDrawing drawing_{std::get<1>(GetParam())};
};

TEST_P(PicturePlacement, TheViewShowsThePictureWhereItsModeAndMirrorPutIt) {
    const Placement& c = std::get<0>(GetParam());
    QWidget window;
    window.setFixedSize(160, 90);
    auto* view = new OVVideoRenderView(&window);
    view->setGeometry(window.rect());
    // The mode comes from the canvas, which its owner may change later.
    auto canvas = std::make_shared<VoltaneVideoCanvas>();
    canvas->renderMode = c.mode == 2 ? 1 : c.mode;
    view->setCanvas(canvas);
    canvas->renderMode = c.mode;
    view->setMirrored(c.mirrored);
    window.show();
    ASSERT_TRUE(waitFor([&] { return window.isVisible(); }));
    // No picture yet: the view stays hidden over whatever lies beneath.
    EXPECT_TRUE(view->isHidden());

    const auto picture = bandedPicture();
    std::thread([&] { view->pushFrame(picture); }).join();
    ASSERT_TRUE(waitFor([&] { return view->isVisible() && view->framesPainted() >= 1; }));
    keepGlDriverLoaded();
    const QImage shown = window.grab().toImage();
    for (int i = 0; i < 4; ++i) {
        const QColor at = shown.pixelColor(20 + 40 * i, 45);
        EXPECT_TRUE(near(at, kBands[c.bands[i]])) << "x " << 20 + 40 * i << ": " << text(at);
    }
    const QColor top = shown.pixelColor(80, 1);
    EXPECT_EQ(top.lightness() < 10, c.barsAbove) << text(top);
    // Its mirror changed under the picture it holds, it shows it the other
    // way at once, in the same place.
    const auto before = view->framesPainted();
    view->setMirrored(!c.mirrored);
    ASSERT_TRUE(waitFor([&] { return view->framesPainted() > before; }));
    keepGlDriverLoaded();
    const QImage turned = window.grab().toImage();
    for (int i = 0; i < 4; ++i) {
        const QColor at = turned.pixelColor(20 + 40 * i, 45);
        EXPECT_TRUE(near(at, kBands[c.bands[3 - i]])) << "turned, x " << 20 + 40 * i << ": " << text(at);
    }
    EXPECT_EQ(turned.pixelColor(80, 1).lightness() < 10, c.barsAbove);
    view->setMirrored(c.mirrored);

    // Forgotten, the picture goes and so does the view; a new one brings it back.
    view->clearFrame();
    EXPECT_TRUE(view->isHidden());
    std::thread([&] { view->pushFrame(picture); }).join();
    ASSERT_TRUE(waitFor([&] { return view->isVisible(); }));
    // Hidden by its layout, it stays hidden whatever comes.
    view->hide();
    std::thread([&] { view->pushFrame(picture); }).join();
    QTest::qWait(0);
    EXPECT_TRUE(view->isHidden());
}

// A 320 x 90 picture in a 160 x 90 view: fitted it is 160 x 45 between bars
// with all four bands; cropped it fills the view with the middle two;
// stretched, all four fill it.
INSTANTIATE_TEST_SUITE_P(
    Modes, PicturePlacement,
    ::testing::Combine(::testing::Values(Placement{"Fitted", 1, false, {0, 1, 2, 3}, true},
                                         Placement{"FittedMirrored", 1, true, {3, 2, 1, 0}, true},
                                         Placement{"Cropped", 2, false, {1, 1, 2, 2}, false},
                                         Placement{"CroppedMirrored", 2, true, {2, 2, 1, 1}, false},
                                         Placement{"Stretched", 0, false, {0, 1, 2, 3}, false}),
                       orvane::testing::bothDrawings()),
    [](const ::testing::TestParamInfo<std::tuple<Placement, Drawing>>& info) {
        return std::string(std::get<0>(info.param).name) + orvane::testing::drawingName(std::get<1>(info.param));
    });

// What the X server shows of the window: the window's compositor's work, not
// the view's own framebuffer (which grab() would read).
QImage onScreen(QWidget& window) { return window.screen()->grabWindow(window.winId()).toImage(); }

bool showsTheBands(const QImage& shown) {
    for (int i = 0; i < 4; ++i)
        if (!near(shown.pixelColor(20 + 40 * i, 45), kBands[i])) return false;
    return true;
}

// The camera off and on again while the layouts rebuild the tiles: the view
// is hidden, resized and put back to its size, then shown by its next
// picture. The screen shows that picture, not a black tile.
class ShownAgain : public LocalPicture, public ::testing::WithParamInterface<Drawing> {
    orvane::testing::ScopedDrawing drawing_{GetParam()};
};

TEST_P(ShownAgain, ResizedWhileHiddenTheViewShowsItsNextPictureOnTheScreen) {
    QWidget window;
    window.setFixedSize(160, 90);
    auto* view = new OVVideoRenderView(&window);
    ASSERT_EQ(view->drawsWithOpenGL(), GetParam() == Drawing::OpenGL);
    view->setGeometry(window.rect());
    view->setRenderMode(0);  // stretched: the four bands across the view
    window.show();
    ASSERT_TRUE(waitFor([&] { return window.isVisible(); }));
    const auto picture = bandedPicture();
    std::thread([&] { view->pushFrame(picture); }).join();
    ASSERT_TRUE(waitFor([&] { return view->isVisible() && showsTheBands(onScreen(window)); }))
        << "first picture: " << text(onScreen(window).pixelColor(20, 45));

    view->clearFrame();
    ASSERT_TRUE(view->isHidden());
    view->setGeometry(0, 0, 80, 45);
    QTest::qWait(0);
    view->setGeometry(window.rect());
    QTest::qWait(0);
    const auto painted = view->framesPainted();
    std::thread([&] { view->pushFrame(picture); }).join();
    ASSERT_TRUE(waitFor([&] { return view->isVisible() && view->framesPainted() > painted; }));
    keepGlDriverLoaded();
    QImage shown;
    EXPECT_TRUE(waitFor([&] {
        shown = onScreen(window);
        return showsTheBands(shown);
    })) << "shown again: "
        << text(shown.pixelColor(20, 45)) << " " << text(shown.pixelColor(140, 45));
}

INSTANTIATE_TEST_SUITE_P(Drawings, ShownAgain, orvane::testing::bothDrawings(),
                         [](const ::testing::TestParamInfo<Drawing>& info) {
                             return orvane::testing::drawingName(info.param);
                         });

// The four bands in an 80 x 45 NV12 picture, of either range.
platform::CVPixelBufferRef bandedNv12(std::uint32_t format) {
    const bool full = format == platform::kCVPixelFormatType_420YpCbCr8BiPlanarFullRange;
    platform::CVPixelBufferRef p;
    EXPECT_EQ(platform::CVPixelBuffer::create(80, 45, format, &p), platform::noErr);
    const auto level = [](double v) { return std::uint8_t(std::clamp(v + 0.5, 0.0, 255.0)); };
    for (int y = 0; y < 45; ++y)
        for (int x = 0; x < 80; ++x) {
            const QColor& c = kBands[x / 20];
            const double r = c.red(), g = c.green(), b = c.blue();
            const double luma =
                full ? 0.299 * r + 0.587 * g + 0.114 * b : 16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255;
            p->baseAddressOfPlane(0)[y * p->bytesPerRowOfPlane(0) + x] = level(luma);
            if (y % 2 || x % 2) continue;
            const double cb =
                full ? 128 - 0.168736 * r - 0.331264 * g + 0.5 * b : 128 + (-37.797 * r - 74.203 * g + 112 * b) / 255;
            const double cr =
                full ? 128 + 0.5 * r - 0.418688 * g - 0.081312 * b : 128 + (112 * r - 93.786 * g - 18.214 * b) / 255;
            std::uint8_t* pair = p->baseAddressOfPlane(1) + y / 2 * p->bytesPerRowOfPlane(1) + x;
            pair[0] = level(cb), pair[1] = level(cr);
        }
    return p;
}

// A camera picture smaller than its tile is made larger as it is converted;
// its colours and their places hold in either range.
TEST_F(LocalPicture, ACameraPictureShownLargerKeepsItsColours) {
    orvane::testing::ScopedDrawing raster(Drawing::Raster);
    for (const std::uint32_t format : {platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange,
                                       platform::kCVPixelFormatType_420YpCbCr8BiPlanarFullRange}) {
        SCOPED_TRACE(format);
        QWidget window;
        window.setFixedSize(160, 90);
        auto* view = new OVVideoRenderView(&window);
        view->setGeometry(window.rect());
        view->setRenderMode(0);
        window.show();
        ASSERT_TRUE(waitFor([&] { return window.isVisible(); }));
        const auto picture = bandedNv12(format);
        std::thread([&] { view->pushFrame(picture); }).join();
        ASSERT_TRUE(waitFor([&] { return view->isVisible() && view->framesPainted() >= 1; }));
        const QImage shown = window.grab().toImage();
        for (int i = 0; i < 4; ++i) {
            const QColor at = shown.pixelColor(20 + 40 * i, 45);
            EXPECT_TRUE(near(at, kBands[i])) << "x " << 20 + 40 * i << ": " << text(at);
        }
    }
}

// ---- the camera's frames through the tap ----

constexpr int W = 128, H = 96;

// A camera frame (NV12, video range): red on the left, blue on the right.
platform::CVPixelBufferRef redBlueCameraFrame() {
    return cameraFrame(
        W, H, [](int x, int) { return std::uint8_t(x < W / 2 ? 90 : 50); },
        [](int x, int) { return x < W / 4 ? std::pair(100, 210) : std::pair(210, 110); });  // Cb, Cr
}

TEST_F(LocalPicture, TheCameraFramesReachTheOwnViewBeforeAndAfterTheBeautyFilter) {
    OVVideoRenderView view;
    auto queue = platform::DispatchQueue::createSerial("bridge.localpicture");
    auto stage = std::make_shared<CameraPreviewFilter>(CGRect{{0, 0}, {W, H}}, queue);
    stage->setDownstream(std::make_shared<StageCollector>());
    auto tap = std::make_shared<OVLocalVideoTap>();
    auto forwarding = std::make_shared<EngineForwarding>();
    forwarding->observer = tap;
    stage->setVideoPreprocessor(forwarding);
    auto throughTheStage = [&] {
        auto frame = redBlueCameraFrame();
        queue->sync([&] { stage->processMediaSample(stageSample(frame, W, H), nullptr); });
        keepGlDriverLoaded();
    };
    auto redLeftBlueRight = [&](const QImage& p) {
        const QColor l = p.pixelColor(W / 4, H / 2), r = p.pixelColor(3 * W / 4, H / 2);
        return l.red() > l.blue() + 60 && r.blue() > r.red() + 60;
    };

    // No view: the frame passes and nothing is shown.
    throughTheStage();
    EXPECT_EQ(view.framesReceived(), 0u);

    // The pixel form: the frame as the camera gave it.
    tap->setView(&view);
    throughTheStage();
    ASSERT_EQ(view.framesReceived(), 1u);
    ASSERT_EQ(view.frameSize(), QSize(W, H));
    EXPECT_TRUE(redLeftBlueRight(view.picture()))
        << text(view.picture().pixelColor(W / 4, H / 2)) << " / " << text(view.picture().pixelColor(3 * W / 4, H / 2));

    // The texture form: the filter's picture, its colours where they were.
    auto beauty = OVBeautyPreprocessor::preprocessorWithVideoCaptureFrameDataType(1);
    tap->setPreprocessor(beauty);
    throughTheStage();
    ASSERT_EQ(view.framesReceived(), 2u);
    ASSERT_TRUE(beauty->beautyComponent().setContext()) << "the filter never ran";
    ASSERT_EQ(view.frameSize(), QSize(W, H));
    EXPECT_TRUE(redLeftBlueRight(view.picture()))
        << text(view.picture().pixelColor(W / 4, H / 2)) << " / " << text(view.picture().pixelColor(3 * W / 4, H / 2));

    // Taken from the tap, the view hears of no further frame.
    tap->setView(nullptr);
    throughTheStage();
    EXPECT_EQ(view.framesReceived(), 2u);

    // The effects engine goes on the thread whose context it used.
    queue->sync([&] {
        tap->setPreprocessor(nullptr);
        stage.reset();
        forwarding.reset();
        beauty.reset();
    });
}

}  // namespace
