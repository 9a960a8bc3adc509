// The render view's test probe on a real X server (Xvfb, Mesa): once set,
// it hears of each picture the first time a paint draws it, with that
// picture and when the decode thread handed it over; repaints of a picture
// already drawn are not told again, and once cleared it hears nothing;
// whether the view draws through GL or with the raster engine.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <thread>

#include "app/bridge/OVVideoRenderView.h"
#include "app/bridge/tests/Drawings.h"
#include "app/bridge/tests/KeepGlDriverLoaded.h"
#include "testing/QtOnXvfb.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

class VideoRenderViewProbe : public orvane::testing::QtOnXvfbTest,
                             public ::testing::WithParamInterface<OVVideoRenderView::Drawing> {
    orvane::testing::ScopedDrawing drawing_{GetParam()};

protected:
    static void SetUpTestSuite() { orvane::testing::QtOnXvfb::start("640x480x24", "render-view-probe"); }
    static bool waitFor(const std::function<bool()>& p) { return QTest::qWaitFor(p, 30000); }

    // A 160 x 90 NV12 picture of one grey level, handed over on a thread of
    // its own as the decode thread does.
    static void pushGrey(OVVideoRenderView& view, int luma) {
        platform::CVPixelBufferRef p;
        ASSERT_EQ(
            platform::CVPixelBuffer::create(160, 90, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &p), 0);
        p->lockBaseAddress();
        for (int row = 0; row < 90; ++row)
            std::fill_n(p->baseAddressOfPlane(0) + row * p->bytesPerRowOfPlane(0), 160, std::uint8_t(luma));
        for (int row = 0; row < 45; ++row)
            std::fill_n(p->baseAddressOfPlane(1) + row * p->bytesPerRowOfPlane(1), 160, std::uint8_t(128));
        p->unlockBaseAddress();
        std::thread([&] { view.pushFrame(p); }).join();
    }
    // Repaints and waits until the paint ran.
    static bool repaint(OVVideoRenderView& view) {
        const auto before = view.paints();
        view.update();
        return waitFor([&] { return view.paints() > before; });
    }
};

// Converted pictures reuse their blocks from one picture to the next; a
// picture somebody still holds keeps its own, whatever came after it.
TEST_P(VideoRenderViewProbe, AHeldPictureKeepsItsPixelsWhileLaterOnesCome) {
    QWidget window;
    window.setFixedSize(320, 180);
    auto* view = new OVVideoRenderView(&window);
    view->setGeometry(window.rect());
    window.show();
    ASSERT_TRUE(waitFor([&] { return window.isVisible(); }));
    ASSERT_NO_FATAL_FAILURE(pushGrey(*view, 60));
    ASSERT_TRUE(waitFor([&] { return !view->picture().isNull(); }));
    keepGlDriverLoaded();
    const QImage held = view->picture();
    const int heldGrey = qGray(held.pixel(80, 45));
    int last = 0;
    for (int luma : {120, 180, 90, 200, 150, 100}) {
        ASSERT_NO_FATAL_FAILURE(pushGrey(*view, luma));
        const auto painted = view->framesPainted();
        ASSERT_TRUE(waitFor([&] { return view->framesPainted() > painted; }));
        const int now = qGray(view->picture().pixel(80, 45));
        EXPECT_GT(std::abs(now - last), 5) << "the newest picture shows an older one's pixels at luma " << luma;
        last = now;
        EXPECT_EQ(qGray(held.pixel(80, 45)), heldGrey) << "after luma " << luma;
    }
}

struct Heard {
    int red;
    Clock::time_point delivered, at;
};

TEST_P(VideoRenderViewProbe, TellsEachPictureOnceWhenFirstDrawn) {
    QWidget window;
    window.setFixedSize(320, 180);
    auto* view = new OVVideoRenderView(&window);
    ASSERT_EQ(view->drawsWithOpenGL(), GetParam() == OVVideoRenderView::Drawing::OpenGL);
    view->setGeometry(window.rect());
    window.show();
    ASSERT_TRUE(waitFor([&] { return window.isVisible(); }));

    // A picture drawn before the probe is set is not told later (the view
    // shows itself with its first picture).
    ASSERT_NO_FATAL_FAILURE(pushGrey(*view, 60));
    ASSERT_TRUE(waitFor([&] { return view->framesPainted() >= 1; }));
    keepGlDriverLoaded();
    std::vector<Heard> heard;
    view->setDrawnPictureProbe([&](const QImage& picture, Clock::time_point delivered) {
        heard.push_back({picture.pixelColor(80, 45).red(), delivered, Clock::now()});
    });
    ASSERT_TRUE(repaint(*view));
    EXPECT_TRUE(heard.empty());

    // A new picture: told once, as drawn, with when it came.
    const auto before = Clock::now();
    ASSERT_NO_FATAL_FAILURE(pushGrey(*view, 200));
    ASSERT_TRUE(waitFor([&] { return !heard.empty(); }));
    ASSERT_TRUE(repaint(*view));
    ASSERT_TRUE(repaint(*view));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_NEAR(heard[0].red, (200 - 16) * 255 / 219, 3);  // the grey, in full range
    EXPECT_GE(heard[0].delivered, before);
    EXPECT_LE(heard[0].delivered, heard[0].at);

    // The next one is told too.
    ASSERT_NO_FATAL_FAILURE(pushGrey(*view, 120));
    ASSERT_TRUE(waitFor([&] { return heard.size() == 2; }));
    EXPECT_NEAR(heard[1].red, (120 - 16) * 255 / 219, 3);
    EXPECT_GE(heard[1].delivered, heard[0].at);

    // Cleared: new pictures are drawn and nobody is told.
    view->setDrawnPictureProbe({});
    ASSERT_NO_FATAL_FAILURE(pushGrey(*view, 90));
    ASSERT_TRUE(repaint(*view));  // a paint after the picture came draws it
    EXPECT_EQ(heard.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Drawings, VideoRenderViewProbe, orvane::testing::bothDrawings(),
                         [](const ::testing::TestParamInfo<OVVideoRenderView::Drawing>& info) {
                             return orvane::testing::drawingName(info.param);
                         });

}  // namespace
