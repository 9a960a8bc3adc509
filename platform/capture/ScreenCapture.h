#pragma once
// Screen capture on X11 with the shared-memory extension. A session connects
// to one X display (the DISPLAY environment variable when no name is given),
// answers its screens' bounds, and grabs rectangles of a screen's root window
// into pixel buffers through a shared-memory segment (no copy through the
// socket). Each X screen is one display: its bounds start at (0, 0) and are
// the root window's size, and it is named by the RandR output it shows on
// (the primary one when set), or "<display>.<screen>" without RandR.
//
// A session is used from one thread at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/coremedia/CoreMedia.h"

namespace platform {

struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ScreenRect&) const = default;
};

struct ScreenDisplay {
    std::uint32_t id = 0;  // the X screen number
    std::string name;      // its RandR output, else "<display name>.<screen>"
    ScreenRect bounds;
};

// A top-level window on screen: its owner (the application's class name, else
// its title) and its bounds in the coordinates of its display.
struct ScreenWindow {
    std::uint32_t display = 0;
    std::string owner;
    ScreenRect bounds;
};

class ScreenCaptureSession {
public:
    // Null when the display cannot be opened or has no shared-memory extension.
    static std::unique_ptr<ScreenCaptureSession> open(const std::string& displayName = {});
    ~ScreenCaptureSession();
    ScreenCaptureSession(const ScreenCaptureSession&) = delete;
    ScreenCaptureSession& operator=(const ScreenCaptureSession&) = delete;

    std::vector<ScreenDisplay> displays() const;
    // Mapped top-level windows, front to back, per display in display order.
    std::vector<ScreenWindow> windows() const;
    // Grabs `rect` (relative to the display, clipped to it) as video-range
    // NV12 with the BT.601 matrix attachment, the mouse pointer drawn in where
    // it is (when the server offers its picture). Null when nothing is left after
    // clipping or the grab fails. Odd sizes are rounded down to even.
    CVPixelBufferRef grabNV12(std::uint32_t display, ScreenRect rect);

private:
    ScreenCaptureSession() = default;
    bool ensureSegment(std::size_t bytes);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
