#pragma once
// The two ways a render view draws, for tables of cases run both ways: with
// its GL widget and with the raster engine, whatever this display's GL is.
#include <gtest/gtest.h>

#include <string>

#include "app/bridge/OVVideoRenderView.h"

namespace orvane::testing {

inline std::string drawingName(OVVideoRenderView::Drawing d) {
    switch (d) {
        case OVVideoRenderView::Drawing::OpenGL:
            return "OpenGL";
        case OVVideoRenderView::Drawing::Raster:
            return "Raster";
        case OVVideoRenderView::Drawing::Automatic:
            break;
    }
    return "Automatic";
}

inline auto bothDrawings() {
    return ::testing::Values(OVVideoRenderView::Drawing::OpenGL, OVVideoRenderView::Drawing::Raster);
}

// The views made while it lives draw as asked; the product's own choice
// comes back after it.
class ScopedDrawing {
public:
    explicit ScopedDrawing(OVVideoRenderView::Drawing d) { OVVideoRenderView::setDrawing(d); }
    ~ScopedDrawing() { OVVideoRenderView::setDrawing(OVVideoRenderView::Drawing::Automatic); }
    ScopedDrawing(const ScopedDrawing&) = delete;
    ScopedDrawing& operator=(const ScopedDrawing&) = delete;
};

}  // namespace orvane::testing
