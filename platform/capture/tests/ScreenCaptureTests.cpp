#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>

#include "platform/capture/ScreenCapture.h"
#include "platform/capture/tests/XvfbServer.h"

using namespace platform;

namespace {

int lumaAt(const CVPixelBufferRef& pb, int x, int y) {
    return pb->baseAddressOfPlane(0)[y * pb->bytesPerRowOfPlane(0) + x];
}
std::pair<int, int> chromaAt(const CVPixelBufferRef& pb, int x, int y) {
    const std::uint8_t* p = pb->baseAddressOfPlane(1) + (y / 2) * pb->bytesPerRowOfPlane(1) + (x / 2) * 2;
    return {p[0], p[1]};
}

}  // namespace

TEST(ScreenCaptureSession, GrabsKnownRectanglesOfTheRootWindowAsNv12) {
    XvfbServer server("320x240x24");
    if (!server.valid()) GTEST_SKIP() << "Xvfb is not available";
    ASSERT_TRUE(fillRootRectangles(server.display(), {{{0, 0, 320, 240}, 0x000000},
                                                      {{40, 20, 60, 40}, 0xffffff},
                                                      {{200, 100, 50, 50}, 0xff0000},
                                                      {{120, 160, 30, 30}, 0x0000ff}}));
    auto session = ScreenCaptureSession::open(server.display());
    ASSERT_TRUE(session) << server.display();
    const auto displays = session->displays();
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0].bounds, (ScreenRect{0, 0, 320, 240}));
    // Xvfb offers RandR with one output lighting its screen: the display is
    // named after that output, not after the connection.
    EXPECT_EQ(displays[0].name, "screen");

    // The whole screen: white, red and blue where drawn, black elsewhere.
    auto full = session->grabNV12(0, {0, 0, 320, 240});
    ASSERT_TRUE(full);
    EXPECT_EQ(full->width(), 320);
    EXPECT_EQ(full->pixelFormatType(), kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
    struct Probe {
        int x, y;
        int luma;    // ±3
        int cb, cr;  // ±4
    };
    for (const Probe& p : {Probe{60, 30, 235, 128, 128}, Probe{10, 200, 16, 128, 128}, Probe{224, 124, 82, 90, 240},
                           Probe{134, 174, 41, 240, 110}}) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        EXPECT_NEAR(lumaAt(full, p.x, p.y), p.luma, 3);
        EXPECT_NEAR(chromaAt(full, p.x, p.y).first, p.cb, 4);
        EXPECT_NEAR(chromaAt(full, p.x, p.y).second, p.cr, 4);
    }

    // A region: coordinates become region-relative; edges land exactly.
    auto region = session->grabNV12(0, {30, 10, 80, 60});
    ASSERT_TRUE(region);
    EXPECT_EQ(region->width(), 80);
    EXPECT_EQ(region->height(), 60);
    EXPECT_NEAR(lumaAt(region, 10, 10), 235, 3);  // (40, 20): first white pixel
    EXPECT_NEAR(lumaAt(region, 9, 10), 16, 3);    // left of it
    EXPECT_NEAR(lumaAt(region, 10, 9), 16, 3);    // above it
    EXPECT_NEAR(lumaAt(region, 69, 49), 235, 3);  // (99, 59): last white pixel

    // Clipping and odd sizes; nothing left after clipping.
    auto clipped = session->grabNV12(0, {300, 230, 51, 31});
    ASSERT_TRUE(clipped);
    EXPECT_EQ(clipped->width(), 20);
    EXPECT_EQ(clipped->height(), 10);
    EXPECT_FALSE(session->grabNV12(0, {400, 10, 20, 20}));
    EXPECT_FALSE(session->grabNV12(3, {0, 0, 20, 20}));
}

TEST(ScreenCaptureSession, OpeningAMissingDisplayFails) { EXPECT_FALSE(ScreenCaptureSession::open(":4095")); }

TEST(ScreenCaptureSession, WindowsAreListedFrontToBackWithTheirApplication) {
    XvfbServer server("320x240x24");
    if (!server.valid()) GTEST_SKIP() << "Xvfb is not available";
    TestWindows windows(server.display());
    ASSERT_TRUE(windows.valid());
    windows.add(10, 10, 100, 80, "Editor");
    windows.add(150, 20, 60, 40, "Viewer");
    windows.add(0, 0, 50, 50, "Hidden", false);
    auto session = platform::ScreenCaptureSession::open(server.display());
    ASSERT_TRUE(session);
    const auto list = session->windows();
    ASSERT_EQ(list.size(), 2u);  // the unmapped window is not on screen
    EXPECT_EQ(list[0].owner, "Viewer");
    EXPECT_EQ(list[0].bounds, (platform::ScreenRect{150, 20, 60, 40}));
    EXPECT_EQ(list[1].owner, "Editor");
    EXPECT_EQ(list[1].display, 0u);
}

TEST(ScreenCaptureSession, DisplaysKeepTheConnectionNameWithoutRandr) {
    XvfbServer server("320x240x24", {"-extension", "RANDR"});
    if (!server.valid()) GTEST_SKIP() << "Xvfb is not available";
    auto session = ScreenCaptureSession::open(server.display());
    ASSERT_TRUE(session) << server.display();
    const auto displays = session->displays();
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0].name, server.display() + ".0");
    EXPECT_EQ(displays[0].bounds, (ScreenRect{0, 0, 320, 240}));
}
