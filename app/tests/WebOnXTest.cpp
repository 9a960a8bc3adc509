// The QR page on an X server, as a person's login window shows it: without
// a GPU (Qt's GL a software renderer) the page draws with Qt Quick's raster
// back end, its window stays a raster window, and the page still shows its
// code. Composed through the software renderer instead, the page made the
// window a GL window and left the renderer's compiler and buffers resident
// for the rest of the run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QQuickWindow>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QWindow>

#include "app/bridge/OVVideoRenderView.h"
#include "app/shell/OVWebViewHost.h"
#include "app/tests/ApplicationState.h"
#include "app/web/OVWebViewController.h"
#include "platform/capture/tests/XvfbServer.h"
#include "testing/HangReport.h"
#include "testing/TempDir.h"
#include "tools/app_pages/AppPeers.h"

namespace {

XvfbServer* gServer = nullptr;

// Dark and light pixels of a picture, a quarter of them sampled.
std::pair<int, int> darkAndLight(const QImage& picture) {
    int dark = 0, light = 0;
    for (int y = 0; y < picture.height(); y += 2)
        for (int x = 0; x < picture.width(); x += 2) {
            const int g = qGray(picture.pixel(x, y));
            dark += g < 64;
            light += g > 192;
        }
    return {dark, light};
}

TEST(WebOnX, WithoutAGpuTheQrPageDrawsWithTheRasterEngineAndShowsItsCode) {
    if (!qApp) GTEST_SKIP() << "Xvfb is not available";
    if (OVVideoRenderView::automaticDrawing() != OVVideoRenderView::Drawing::Raster)
        GTEST_SKIP() << "this machine's GL is not a software renderer";
    orvane::testing::TempDir dir("orvane-app-web-x");
    keepApplicationStateIn(dir.path());
    orvane::testing::AppPeers peers("1032837259");
    ASSERT_TRUE(peers.start());
    const auto settings = peers.environment();
    applySettingsOfTheWorld(settings);

    OVInstallLoginWebViews();
    EXPECT_FALSE(OVWebViewHost::pagesDrawWithOpenGL());
    {
        QWidget window;
        auto* host = new QWidget(&window);
        auto* l = new QVBoxLayout(&window);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(host);
        auto* page = OVWebViewHost::make(host, nullptr);
        ASSERT_NE(page, nullptr);
        auto* hostLayout = new QVBoxLayout(host);
        hostLayout->setContentsMargins(0, 0, 0, 0);
        hostLayout->addWidget(page);
        window.resize(420, 420);
        window.show();
        auto* qr = page->findChild<OVWebViewController*>();
        ASSERT_NE(qr, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return qr->title() == "微信登录"; }, 30000)) << qr->title().toStdString();
        EXPECT_EQ(QQuickWindow::sceneGraphBackend(), QStringLiteral("software"));
        ASSERT_NE(window.windowHandle(), nullptr);
        EXPECT_EQ(window.windowHandle()->surfaceType(), QSurface::RasterSurface);
        std::pair<int, int> seen;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                seen = darkAndLight(qr->webView()->grab().toImage());
                return seen.first > 500 && seen.second > 500;
            },
            10000))
            << seen.first << " dark, " << seen.second << " light";
    }
    peers.stop();
    forgetSettingsOfTheWorld(settings);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no server.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    // The run takes seconds; blocked in the web engine's start-up it would
    // only be killed at the runner's timeout, saying nothing of where.
    orvane::testing::reportStacksWhenStuck(std::chrono::seconds(150));
    gServer = new XvfbServer("800x600x24");
    int rc = 0;
    if (gServer->valid()) {
        setenv("DISPLAY", gServer->display().c_str(), 1);
        qputenv("QT_QPA_PLATFORM", "xcb");
        // Chromium refuses to run as root with its sandbox on (tests only).
        if (geteuid() == 0) qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox");
        // As the program starts: without a GPU's device, no GL context is
        // shared for the pages, and they draw without one.
        OVWebViewHost::prepareApplication();
        QApplication app(argc, argv);
        rc = RUN_ALL_TESTS();
    } else {
        rc = RUN_ALL_TESTS();
    }
    delete gServer;
    return rc;
}
