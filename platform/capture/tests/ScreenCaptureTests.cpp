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

namespace {

// Gives the root window an 8 x 8 cursor of one colour with its hot spot at
// (2, 2) and moves the pointer to `at`; both hold while the object lives.
class SolidRootCursor {
public:
    SolidRootCursor(const std::string& display, std::uint16_t red, std::uint16_t green, std::uint16_t blue,
                    xcb_point_t at)
        : c_(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(c_)) return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        const xcb_pixmap_t bits = xcb_generate_id(c_);
        xcb_create_pixmap(c_, 1, bits, screen->root, 8, 8);
        const xcb_gcontext_t gc = xcb_generate_id(c_);
        const std::uint32_t one = 1;
        xcb_create_gc(c_, gc, bits, XCB_GC_FOREGROUND, &one);
        const xcb_rectangle_t all{0, 0, 8, 8};
        xcb_poly_fill_rectangle(c_, bits, gc, 1, &all);
        const xcb_cursor_t cursor = xcb_generate_id(c_);
        // Source and mask set everywhere: every pixel is the foreground.
        xcb_create_cursor(c_, cursor, bits, bits, red, green, blue, 0, 0, 0, 2, 2);
        xcb_change_window_attributes(c_, screen->root, XCB_CW_CURSOR, &cursor);
        xcb_warp_pointer(c_, XCB_NONE, screen->root, 0, 0, 0, 0, at.x, at.y);
        free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        valid_ = true;
    }
    ~SolidRootCursor() { xcb_disconnect(c_); }
    SolidRootCursor(const SolidRootCursor&) = delete;
    SolidRootCursor& operator=(const SolidRootCursor&) = delete;
    bool valid() const { return valid_; }

private:
    xcb_connection_t* c_;
    bool valid_ = false;
};

}  // namespace

TEST(ScreenCaptureSession, ThePointerIsDrawnIntoGrabbedPicturesAtItsHotSpot) {
    XvfbServer server("320x240x24");
    if (!server.valid()) GTEST_SKIP() << "Xvfb is not available";
    ASSERT_TRUE(fillRootRectangles(server.display(), {{{0, 0, 320, 240}, 0x808080}}));
    SolidRootCursor cursor(server.display(), 0xffff, 0, 0, {100, 80});
    ASSERT_TRUE(cursor.valid());
    auto session = ScreenCaptureSession::open(server.display());
    ASSERT_TRUE(session);

    // Hot spot (2, 2) at (100, 80): the red square covers (98..105, 78..85).
    auto full = session->grabNV12(0, {0, 0, 320, 240});
    ASSERT_TRUE(full);
    EXPECT_NEAR(lumaAt(full, 98, 78), 82, 3);
    EXPECT_NEAR(chromaAt(full, 98, 78).second, 240, 4);
    EXPECT_NEAR(lumaAt(full, 105, 85), 82, 3);
    EXPECT_NEAR(lumaAt(full, 106, 86), 126, 3);  // grey past the cursor
    EXPECT_NEAR(lumaAt(full, 97, 77), 126, 3);

    // A region: the pointer lands region-relative and is cut at its edges.
    auto region = session->grabNV12(0, {100, 82, 40, 40});
    ASSERT_TRUE(region);
    EXPECT_NEAR(lumaAt(region, 0, 0), 82, 3);
    EXPECT_NEAR(lumaAt(region, 5, 3), 82, 3);
    EXPECT_NEAR(lumaAt(region, 6, 4), 126, 3);

    // A region the pointer is outside of shows none of it.
    auto away = session->grabNV12(0, {200, 150, 40, 40});
    ASSERT_TRUE(away);
    EXPECT_NEAR(lumaAt(away, 0, 0), 126, 3);
}

TEST(ScreenCaptureSession, GrabsWithoutThePointerWhenTheServerHasNoPointerPictures) {
    XvfbServer server("320x240x24", {"-extension", "XFIXES"});
    if (!server.valid()) GTEST_SKIP() << "Xvfb is not available";
    ASSERT_TRUE(fillRootRectangles(server.display(), {{{0, 0, 320, 240}, 0x808080}}));
    auto session = ScreenCaptureSession::open(server.display());
    ASSERT_TRUE(session);
    auto full = session->grabNV12(0, {0, 0, 320, 240});
    ASSERT_TRUE(full);
    EXPECT_NEAR(lumaAt(full, 10, 10), 126, 3);
}
