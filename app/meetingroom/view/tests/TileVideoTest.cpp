// A member's video in his tile on a real X server (Xvfb, Mesa): a stream
// encoded with the real encoder is decoded by the video library for the
// member's stream; the pictures reach the tile's render view through the
// decode observer the media bridge registers, and the screen's pixels inside
// the tile are the member's picture. Cleared, the view steps aside and the
// tile shows its own ground again. Each case runs with the view drawing
// through GL and with the raster engine; and on this display, whose GL is
// Mesa's software renderer, the view made as the product chooses draws with
// the raster engine, no GL widget in the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QOpenGLWidget>
#include <QScreen>
#include <QVBoxLayout>
#include <cstdlib>
#include <libyuv.h>
#include <thread>

#include "app/bridge/OVVideoRenderView.h"
#include "app/bridge/tests/Drawings.h"
#include "app/bridge/tests/KeepGlDriverLoaded.h"
#include "app/meetingroom/view/OVMeetingGalleryMediaView.h"
#include "media/engine/nimbo/INimboServiceManager.h"
#include "media/sdk/facade/ZQVideoEngineImp.h"
#include "media/video/decode/ZQVideoLibTransMediator.h"
#include "media/video/decode/ZQVideolibView.h"
#include "media/video/testsupport/CodedFrameWriter.h"
#include "platform/coremedia/testsupport/TestVideoEncoder.h"
#include "platform/dispatch/MainLoop.h"
#include "testing/QtOnXvfb.h"

namespace ts = platform::testsupport;
namespace mvt = media_video_testsupport;
using namespace std::chrono_literals;
using Drawing = OVVideoRenderView::Drawing;

namespace {

class TileVideoOnX : public orvane::testing::QtOnXvfbTest {
protected:
    static void SetUpTestSuite() { orvane::testing::QtOnXvfb::start("800x600x24", "tile-video"); }
    explicit TileVideoOnX(Drawing drawing) : asked_(drawing), drawing_(drawing) {}
    void SetUp() override {
        QtOnXvfbTest::SetUp();
        if (IsSkipped()) return;
        INimboServiceManager::create();
        ZQVideoLibTransMediator::shareInstance().resetForTesting();
    }
    void TearDown() override {
        ZQVideoLibTransMediator::shareInstance().resetForTesting();
        keepGlDriverLoaded();
    }
    // The member's stream decoded into a tile of a window; the tile's
    // pixels on the screen are his picture.
    void decodedPicturesAppearInsideHisTile();
    // Runs the main queue and Qt's events until the condition holds.
    static bool pump(const std::function<bool()>& done, std::chrono::seconds bound = 30s) {
        return platform::drainMainQueueUntil(
            [&] {
                QApplication::processEvents();
                return done();
            },
            bound);
    }

    // Whether the views this test makes draw with GL.
    bool drawsWithGl() const {
        return asked_ == Drawing::OpenGL ||
               (asked_ == Drawing::Automatic && OVVideoRenderView::automaticDrawing() == Drawing::OpenGL);
    }

private:
    Drawing asked_;
    // The views this test makes draw so.
    orvane::testing::ScopedDrawing drawing_;
};

class TileVideo : public TileVideoOnX, public ::testing::WithParamInterface<Drawing> {
protected:
    TileVideo() : TileVideoOnX(GetParam()) {}
};

auto drawingCaseName = [](const ::testing::TestParamInfo<Drawing>& info) {
    return orvane::testing::drawingName(info.param);
};

// What the X server shows of the window: for a GL view the window's
// compositor's work, not the view's own framebuffer (which grab() reads).
QImage onScreen(QWidget& window) { return window.screen()->grabWindow(window.winId()).toImage(); }

double psnrAgainst(const ts::I420Picture& src, const QImage& shown) {
    const int w = src.width, h = src.height;
    std::vector<uint8_t> ref(size_t(w) * h * 4);
    libyuv::I420ToARGB(src.y.data(), w, src.u.data(), w / 2, src.v.data(), w / 2, ref.data(), w * 4, w, h);
    const QImage img = shown.convertToFormat(QImage::Format_RGB32);
    double se = 0;
    for (int y = 0; y < h; ++y) {
        const uint8_t* a = img.constScanLine(y);
        const uint8_t* b = ref.data() + size_t(y) * w * 4;
        for (int x = 0; x < w * 4; ++x) {
            if (x % 4 == 3) continue;
            const double d = double(a[x]) - b[x];
            se += d * d;
        }
    }
    const double mse = se / (double(w) * h * 3);
    return mse == 0 ? 100 : 10 * std::log10(255.0 * 255.0 / mse);
}

void TileVideoOnX::decodedPicturesAppearInsideHisTile() {
    ts::EncodeOptions o;
    o.width = 320;
    o.height = 240;
    o.frames = 24;
    const ts::EncodedStream encoded = ts::encodeStream(o);
    ASSERT_TRUE(encoded.error.empty()) << encoded.error;
    const std::vector<mvt::CodedFrame> frames = mvt::packStream(encoded, false);

    // The room: one tile of 320 x 240 at (40, 30) in a window.
    QWidget window;
    window.setFixedSize(400, 300);
    window.setStyleSheet("background: #202020");
    auto* tile = new OVMeetingGalleryMediaView(&window);
    tile->setGeometry(40, 30, 320, 240);
    auto* video = new OVVideoRenderView(tile->mediaView());
    video->setGeometry(tile->mediaView()->rect());
    window.show();
    ASSERT_TRUE(pump([&] { return window.isVisible(); }));
    ASSERT_EQ(video->drawsWithOpenGL(), drawsWithGl());
    EXPECT_EQ(window.findChildren<QOpenGLWidget*>().size(), drawsWithGl() ? 1 : 0);
    // No picture yet: the tile's ground, not a black box.
    EXPECT_TRUE(video->isHidden());
    const QColor ground = window.grab().toImage().pixelColor(200, 150);
    EXPECT_NE(ground, QColor(Qt::black));

    // The member's stream in the video library, its pictures observed for
    // the member as the bridge registers them.
    ZQVideoEngineImp imp;
    const std::string key = "15_cam";
    const uint64_t sid = (uint64_t(4242) << 32) | 7;
    ASSERT_EQ(imp.startPlarIvoduStreamWithStreamKey(key, nullptr, 2), 0);
    ASSERT_TRUE(pump([&] { return imp.viewForStreamKey(key) != nullptr; }));
    imp.onVideoStreamArrive(key, sid);
    ASSERT_TRUE(pump([&] { return imp.viewForStreamKey(key)->getStreamid() == sid; }));
    video->setUid("4242");
    ASSERT_EQ(imp.setDecodeFrameCallback(video->frameObserver(), "4242"), 0);
    std::thread([&] { ZQVideoLibLiveMediator::create(2000, sid, 0, false); }).join();
    std::thread([&] {
        for (const mvt::CodedFrame& c : frames)
            ZQVideoLibLiveMediator::decode(c.bytes.data(), uint32_t(c.bytes.size()), c.frameType, c.pts, c.dts, sid);
    }).join();
    ASSERT_TRUE(pump([&] { return video->framesReceived() >= frames.size() - 2 && video->framesPainted() > 0; }))
        << video->framesReceived() << " pictures";
    EXPECT_EQ(video->frameSize(), QSize(320, 240));
    // Whatever came last is painted.
    const uint64_t received = video->framesReceived();
    video->update();
    ASSERT_TRUE(pump([&] { return video->framesPainted() >= 2; }));

    // The screen's pixels inside the tile are the member's last picture
    // (once the window has reached the X server).
    QImage shot;
    double best = 0;
    pump([&] {
        shot = onScreen(window);
        const QImage inTile = shot.copy(QRect(40, 30, 320, 240));
        best = 0;
        for (const auto& src : encoded.sources) best = std::max(best, psnrAgainst(src, inTile));
        return best > 28.0;
    });
    EXPECT_GT(best, 28.0) << received << " pictures received";
    // Outside the tile: the window's ground.
    EXPECT_EQ(shot.pixelColor(10, 10), QColor("#202020"));

    // The pictures are shown by the tile's view alone: the library's own GL
    // layer, in no window, takes them in but draws none of them.
    EXPECT_GT(imp.viewForStreamKey(key)->uploads(), 0u);
    EXPECT_EQ(imp.viewForStreamKey(key)->shaderView()->drawCount(), 0u);

    imp.setDecodeFrameCallback(nullptr, "4242");
    video->clearFrame();
    EXPECT_TRUE(video->isHidden());
    const QImage cleared = window.grab().toImage().copy(QRect(40, 30, 320, 240));
    EXPECT_EQ(cleared.pixelColor(160, 120), ground);
    imp.stopPlarIvoduStreamWithStreamKey(key);
    ASSERT_TRUE(pump([&] { return imp.viewCount() == 0; }));
}

TEST_P(TileVideo, DecodedPicturesOfTheMemberAppearInsideHisTile) { decodedPicturesAppearInsideHisTile(); }

class TileVideoAsChosen : public TileVideoOnX {
protected:
    TileVideoAsChosen() : TileVideoOnX(Drawing::Automatic) {}
};

// Views made as the product chooses, on a display whose GL draws on the
// CPU: the window holds no GL widget, and the member's picture is on the
// screen in his tile all the same.
TEST_F(TileVideoAsChosen, WithoutAGpuTheMembersPictureIsDrawnInHisTileWithoutGl) {
    if (OVVideoRenderView::automaticDrawing() == Drawing::OpenGL) GTEST_SKIP() << "this display's GL has a GPU";
    ASSERT_NO_FATAL_FAILURE(decodedPicturesAppearInsideHisTile());
}

// A 1280 x 720 NV12 picture of one grey level with a white left half.
platform::CVPixelBufferRef picture720p(int luma) {
    platform::CVPixelBufferRef p;
    platform::CVPixelBuffer::create(1280, 720, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &p);
    p->lockBaseAddress();
    for (int row = 0; row < 720; ++row) {
        auto* y = p->baseAddressOfPlane(0) + row * p->bytesPerRowOfPlane(0);
        std::fill_n(y, 640, std::uint8_t(235));
        std::fill_n(y + 640, 640, std::uint8_t(luma));
    }
    for (int row = 0; row < 360; ++row)
        std::fill_n(p->baseAddressOfPlane(1) + row * p->bytesPerRowOfPlane(1), 1280, std::uint8_t(128));
    p->unlockBaseAddress();
    return p;
}

struct Placement {
    QSize tile;
    std::int64_t mode;
    QSize converted;  // the picture the view holds and draws
    // What the raster engine's view holds instead, where it differs: the
    // picture scaled up to the size it is drawn at.
    QSize convertedForRaster = {};
};

class TileVideoPlacement : public TileVideoOnX, public ::testing::WithParamInterface<std::tuple<Placement, Drawing>> {
protected:
    TileVideoPlacement() : TileVideoOnX(std::get<1>(GetParam())) {}
};

// A picture larger than its tile is converted at the size the tile draws it
// (fitted whole, or cropped to fill); a smaller one stays as it came for
// the GL view, which scales it up as it draws, and is scaled up to the
// drawn size for the raster engine's view, which would otherwise resample
// it on every paint. The view still knows the size it came in and places
// it by that.
TEST_P(TileVideoPlacement, APictureIsConvertedAtTheSizeItsTileDrawsIt) {
    const Placement c = std::get<0>(GetParam());
    QWidget window;
    window.setFixedSize(800, 600);
    auto* tile = new OVMeetingGalleryMediaView(&window);
    tile->setGeometry(QRect(QPoint(0, 0), c.tile));
    auto* video = new OVVideoRenderView(tile->mediaView());
    video->setRenderMode(c.mode);
    video->setGeometry(tile->mediaView()->rect());
    window.show();
    ASSERT_TRUE(pump([&] { return window.isVisible(); }));
    const qreal ratio = video->devicePixelRatioF();
    // The first picture shows the view; the next one knows its size.
    for (int luma : {40, 80}) {
        const auto p = picture720p(luma);
        std::thread([&] { video->pushFrame(p); }).join();
        ASSERT_TRUE(pump([&] { return video->isVisible() && video->framesPainted() > 0; }));
    }
    const bool raster = std::get<1>(GetParam()) == Drawing::Raster;
    const QSize expected = (raster && c.convertedForRaster.isValid() ? c.convertedForRaster : c.converted) * ratio;
    EXPECT_EQ(video->picture().size(), expected);
    EXPECT_EQ(video->frameSize(), QSize(1280, 720));
    // The picture is the one given: white on the left, the grey on the right.
    const QImage shown = video->picture();
    EXPECT_GT(qGray(shown.pixel(shown.width() / 4, shown.height() / 2)), 240);
    EXPECT_NEAR(qGray(shown.pixel(3 * shown.width() / 4, shown.height() / 2)), (80 - 16) * 255 / 219, 4);
}

INSTANTIATE_TEST_SUITE_P(
    Tiles, TileVideoPlacement,
    ::testing::Combine(::testing::Values(Placement{{640, 360}, 1, {640, 360}}, Placement{{320, 240}, 1, {320, 180}},
                                         Placement{{320, 240}, 2, {426, 240}}, Placement{{400, 225}, 0, {400, 225}},
                                         Placement{{320, 240}, 0, {320, 240}}, Placement{{800, 600}, 1, {800, 450}},
                                         Placement{{1600, 900}, 1, {1280, 720}, {1600, 900}}),
                       orvane::testing::bothDrawings()),
    [](const ::testing::TestParamInfo<std::tuple<Placement, Drawing>>& info) {
        const Placement& c = std::get<0>(info.param);
        return std::to_string(c.tile.width()) + "x" + std::to_string(c.tile.height()) + "Mode" +
               std::to_string(c.mode) + orvane::testing::drawingName(std::get<1>(info.param));
    });

// While his tile is hidden the member's pictures are kept as they came and
// not converted; shown again, the tile converts the newest one, once.
TEST_P(TileVideo, AHiddenTileConvertsNothingUntilItShowsAgain) {
    QWidget window;
    window.setFixedSize(800, 600);
    auto* tile = new OVMeetingGalleryMediaView(&window);
    tile->setGeometry(0, 0, 320, 180);
    auto* video = new OVVideoRenderView(tile->mediaView());
    video->setGeometry(tile->mediaView()->rect());
    window.show();
    ASSERT_TRUE(pump([&] { return window.isVisible(); }));
    auto push = [&](int luma) {
        const auto p = picture720p(luma);
        std::thread([&] { video->pushFrame(p); }).join();
    };
    push(40);
    ASSERT_TRUE(pump([&] { return video->framesPainted() > 0; }));
    ASSERT_EQ(video->framesConverted(), 1u);

    tile->hide();
    ASSERT_TRUE(pump([&] { return !video->isVisible(); }));
    for (int luma : {60, 90, 120, 150, 180}) push(luma);
    ASSERT_TRUE(pump([&] { return video->framesReceived() == 6; }));
    // Let the queued hand-overs of those pictures run.
    pump([] { return false; }, 1s);
    EXPECT_EQ(video->framesConverted(), 1u);
    const auto painted = video->framesPainted();
    EXPECT_EQ(video->frameSize(), QSize(1280, 720));

    tile->show();
    ASSERT_TRUE(pump([&] { return video->isVisible() && video->framesPainted() > painted; }));
    EXPECT_EQ(video->framesConverted(), 2u);
    const QImage shown = video->picture();
    ASSERT_FALSE(shown.isNull());
    EXPECT_NEAR(qGray(shown.pixel(3 * shown.width() / 4, shown.height() / 2)), (180 - 16) * 255 / 219, 4);
}

INSTANTIATE_TEST_SUITE_P(Drawings, TileVideo, orvane::testing::bothDrawings(), drawingCaseName);

}  // namespace
